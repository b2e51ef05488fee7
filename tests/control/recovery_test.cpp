/*
 * Checks how the controller recovers when the core fails or stalls: it resets the player and
 * retries, moves to another address, or reports the error to its delegate. The tests inject errors
 * and status changes, advance the clock, then read the calls the core received and what the
 * delegate recorded. Timed retries come 5 seconds apart here, so the seconds passed to advance
 * decide how many have run. Call records are cleared partway through some tests, so that later
 * checks cover only what follows.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/media_vocabulary.h>

#include "platform/saturate.h"
#include "tests/control/controller_story.h"

namespace brio::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;
using ::testing::Pair;
using ::testing::StartsWith;

constexpr char kStreamURL[] = "http://live.test/live/stream.flv";
/// Codes of the kinds that the controller treats differently.
constexpr int64_t kPlainErrorCode = -499500;
constexpr int64_t kConnectionErrorCode = -499988;

class Recovery : public ControllerStory {
 protected:
  size_t resets() { return core() ? core()->count("replaceCurrentItem") : 0; }
  // Hands over the recorded (reason, count) pairs and leaves the list empty, so each check sees
  // only the questions asked since the previous one.
  std::vector<std::pair<int64_t, int64_t>> takeRetryQuestions() { return std::exchange(delegate->retryQuestions, {}); }
};

TEST_F(Recovery, RetriesAPlainErrorThreeTimesWithAResetPlayerThenGivesUp) {
  controller->shouldUseLiveDNS = false;
  // Set high so that the number of retries, not the time spent, ends the series.
  controller->retryMaximumDuration = 1000;
  play(kStreamURL);
  const size_t attempts = pullAttempts();
  fail(kPlainErrorCode);
  EXPECT_THAT(delegate->errors, IsEmpty());
  EXPECT_THAT(delegate->debugErrors, ElementsAre(kPlainErrorCode));

  // An error while the retry is pending belongs to it.
  advance(2);
  // This second error comes 2 s into the 5 s wait. It must neither restart the wait nor add a
  // retry: after 3 more seconds exactly one question has been asked.
  fail(kPlainErrorCode);
  core()->clearCalls();

  advance(3);
  EXPECT_THAT(takeRetryQuestions(), ElementsAre(Pair(KRPController::kRetryReasonError, 0)));
  // Without a first frame the core is closed too.
  EXPECT_THAT(core()->calls(), IsSupersetOf({"stop", "closeWithoutRelease", "replaceCurrentItem", "play"}));
  EXPECT_EQ(pullAttempts(), attempts + 1);

  // No new error is needed to go on: the second and third retries follow at 10 s and 15 s.
  advance(10);
  EXPECT_EQ(pullAttempts(), attempts + 3);
  EXPECT_THAT(delegate->errors, IsEmpty());

  // At 20 s the retries are used up, and the delegate gets the code for giving up rather than the
  // core's own error code.
  advance(5);
  EXPECT_THAT(delegate->errors, ElementsAre(-100014));
  EXPECT_EQ(pullAttempts(), attempts + 3);
  EXPECT_FALSE(controller->retryer()->isValid());
}

TEST_F(Recovery, RetriesAStallUpToItsOwnCountAndStopsAtItsEnd) {
  controller->shouldUseLiveDNS = false;
  controller->retryMaximumTimesInStall = 2;
  play(kStreamURL);
  core()->changeItemStatus(ItemStatus::FirstFrameRendered);

  core()->changeStallReason(CoreStallReason::Network);
  // A change from one stall reason to another continues the same stall, so the delegate hears a
  // single stallStart.
  core()->changeStallReason(CoreStallReason::Decode);
  EXPECT_THAT(delegate->events, ElementsAre("startVideoRender", "stallStart"));
  EXPECT_EQ(controller->playerDebugState(), KRPController::kDebugStateStalling);

  core()->clearCalls();
  // Two retry periods pass, at 5 s and 10 s; the second number in each pair is the count of
  // retries already made.
  advance(10);
  EXPECT_THAT(takeRetryQuestions(),
              ElementsAre(Pair(KRPController::kRetryReasonStall, 0), Pair(KRPController::kRetryReasonStall, 1)));
  // After a first frame the core only stops: its connection is worth keeping.
  EXPECT_EQ(core()->count("stop"), 2u);
  EXPECT_EQ(core()->count("closeWithoutRelease"), 0u);
  EXPECT_EQ(core()->count("replaceCurrentItem"), 2u);
  // The delegate is still asked at 15 s, with count 2, but the limit of 2 is reached: the error
  // follows instead of a third reset.
  advance(5);
  EXPECT_THAT(takeRetryQuestions(), ElementsAre(Pair(KRPController::kRetryReasonStall, 2)));
  EXPECT_THAT(delegate->errors, ElementsAre(-100014));

  delegate->events.clear();
  play(kStreamURL);
  core()->changeStallReason(CoreStallReason::Network);
  core()->changeStallReason(CoreStallReason::None);
  EXPECT_THAT(delegate->events, ElementsAre("stallStart", "stallEnd"));
  EXPECT_FALSE(controller->isStalling());
  // Far longer than one 5 s period, so a retry left over from the ended stall would show up as a
  // question.
  advance(60);
  EXPECT_THAT(takeRetryQuestions(), IsEmpty());
}

TEST_F(Recovery, AVideoFrameDuringAStallEndsIt) {
  controller->shouldUseLiveDNS = false;
  play(kStreamURL);
  core()->changeItemStatus(ItemStatus::FirstFrameRendered);
  core()->changeStallReason(CoreStallReason::Network);
  // The frame alone ends the stall, with no change of stall reason from the core; the delegate
  // hears of the frame before the end of the stall.
  core()->changeItemStatus(ItemStatus::FirstFrameRendered);
  EXPECT_THAT(delegate->events, ElementsAre("startVideoRender", "stallStart", "startVideoRender", "stallEnd"));
  EXPECT_FALSE(controller->retryer()->isValid());
}

TEST_F(Recovery, AnErrorDuringAStallReplacesTheStallRetry) {
  controller->shouldUseLiveDNS = false;
  play(kStreamURL);
  core()->changeStallReason(CoreStallReason::Network);
  fail(kPlainErrorCode);
  // Both retries would fall due at 5 s, so a stall retry left running would add a second pair.
  advance(5);
  EXPECT_THAT(takeRetryQuestions(), ElementsAre(Pair(KRPController::kRetryReasonError, 0)));
}

TEST_F(Recovery, ReportsAtOnceWhatTheControllerCannotMend) {
  struct Case {
    const char* format;
    int64_t code;
  };
  // The outcome depends on format as well as code: the plain error is retried for the FLV stream
  // in the first test, yet reported at once for LLASH.
  const Case cases[] = {
      {KRPMediaFormatTypeLLS, kConnectionErrorCode},
      {KRPMediaFormatTypeLLASH, kPlainErrorCode},
      {KRPMediaFormatTypeFLV, -100},
      {KRPMediaFormatTypeFLV, -500001},
  };
  controller->shouldUseLiveDNS = false;
  for (const auto& [format, code] : cases) {
    SCOPED_TRACE(code);
    delegate->errors.clear();
    useItem(kStreamURL);
    item->preferences()->setFormatType(format);
    controller->play();
    // Counted after the play has begun, so that only a retry could raise the number during the
    // next 30 s.
    const size_t starts = resets();
    fail(code);
    EXPECT_THAT(delegate->errors, ElementsAre(code));
    advance(30);
    EXPECT_EQ(resets(), starts);
  }
}

TEST_F(Recovery, TriesEachResolvedAddressThenTheUnresolvedURLThenReports) {
  controller->shouldTryAllResolvedIPAddresses = true;
  resolver.answer("live.test", {.addresses = {"192.0.2.1", "192.0.2.2"}});
  play(kStreamURL);
  EXPECT_THAT(playedURL(), StartsWith("http://192.0.2.1/"));
  const size_t attempts = pullAttempts();

  fail(kConnectionErrorCode);
  EXPECT_THAT(playedURL(), StartsWith("http://192.0.2.2/"));
  // The URL now holds a bare address, so the host name has to travel in the header; it is dropped
  // again once the URL carries the name itself.
  EXPECT_EQ(playedHeader("Host"), "live.test");
  EXPECT_EQ(pullAttempts(), attempts + 1);

  fail(kConnectionErrorCode);
  EXPECT_THAT(playedURL(), StartsWith(kStreamURL));
  EXPECT_EQ(playedHeader("Host"), std::nullopt);
  EXPECT_TRUE(controller->hasTriedOriginalURL());
  EXPECT_THAT(delegate->errors, IsEmpty());

  core()->clearCalls();
  fail(kConnectionErrorCode);
  EXPECT_THAT(delegate->errors, ElementsAre(kConnectionErrorCode));
  EXPECT_THAT(core()->calls(), ElementsAre("stop"));
  // Moving between addresses uses the list from the first lookup and doesn't resolve again.
  EXPECT_EQ(resolver.lookups().size(), 1u);
}

TEST_F(Recovery, ReportsAConnectionErrorAfterStoppingWhenNoOtherAddressMayBeTried) {
  struct Case {
    bool tryAll;
    bool delegateAllows;
  };
  // Either refusal is enough: the first case turns the controller's setting off, the second has
  // the delegate decline.
  for (const auto& [tryAll, delegateAllows] : {Case{false, true}, Case{true, false}}) {
    delegate->errors.clear();
    controller->shouldTryAllResolvedIPAddresses = tryAll;
    delegate->tryNextURLs = delegateAllows;
    resolver.answer("live.test", {.addresses = {"192.0.2.1", "192.0.2.2"}});
    play(kStreamURL);
    core()->clearCalls();
    fail(kConnectionErrorCode);
    EXPECT_THAT(delegate->errors, ElementsAre(kConnectionErrorCode));
    EXPECT_THAT(core()->calls(), ElementsAre("stop"));
  }
}

TEST_F(Recovery, CachesThePlayedAddressAfterTheFirstFrameUnlessRedirected) {
  const auto cached = [] { return KRPDNSCacheManager::defaultManager()->cachedIPAddressesForHost("live.test"); };
  resolver.answer("live.test", {.addresses = {"192.0.2.1"}});

  play(kStreamURL);
  core()->answerIPAddress("192.0.2.1");
  core()->answerInt(saturate<int32_t>(KRPOption::keyForIdentifier(option::Redirected)), 1);
  core()->changeItemStatus(ItemStatus::FirstFrameRendered);
  // The core says the stream was redirected, so the address isn't stored under the requested host.
  EXPECT_EQ(cached(), std::nullopt);

  // A first frame counts once until the controller is reset.
  controller->reset();
  play(kStreamURL);
  core()->answerInt(saturate<int32_t>(KRPOption::keyForIdentifier(option::Redirected)), 0);
  core()->changeItemStatus(ItemStatus::FirstFrameRendered);
  EXPECT_EQ(cached(), IPAddresses{"192.0.2.1"});

  // An address already cached stays; a start served from the cache doesn't run the resolver.
  controller->reset();
  play(kStreamURL);
  core()->answerIPAddress("198.51.100.1");
  core()->changeItemStatus(ItemStatus::FirstFrameRendered);
  EXPECT_EQ(cached(), IPAddresses{"192.0.2.1"});
  // Only the first two plays looked the host up; the third found it in the cache.
  EXPECT_EQ(resolver.lookups().size(), 2u);
}

TEST_F(Recovery, StopsRetryingWhenTheDelegateOrTheStopStateSaysSo) {
  controller->shouldUseLiveDNS = false;
  play(kStreamURL);
  delegate->allowRetry = false;
  fail(kPlainErrorCode);
  // The error only schedules the retry; the delegate's refusal takes effect when it falls due, 5 s
  // later, and ends the retryer without a reset.
  const size_t starts = resets();
  advance(5);
  EXPECT_EQ(resets(), starts);
  EXPECT_FALSE(controller->retryer()->isValid());

  // A stall that the core reports after the stop starts a retry that the stop state ends.
  KRPSettingsManager::defaultManager().updateSettingValue(Value(1), KRPSettingsItemKeyEnableUseStopState);
  delegate->allowRetry = true;
  play(kStreamURL);
  controller->stop();
  core()->changeStallReason(CoreStallReason::Network);
  // Proves that a retry was pending, so that the invalid retryer below shows it was ended and not
  // merely never started.
  ASSERT_TRUE(controller->retryer()->isValid());
  const size_t stopped = resets();
  advance(5);
  EXPECT_EQ(resets(), stopped);
  EXPECT_FALSE(controller->retryer()->isValid());
  KRPSettingsManager::defaultManager().updateSettingValue(nullptr, KRPSettingsItemKeyEnableUseStopState);
}

TEST_F(Recovery, RelaysADryUpWithoutRetrying) {
  controller->shouldUseLiveDNS = false;
  play(kStreamURL);
  core()->changeItemStatus(ItemStatus::DriedUp);
  ASSERT_EQ(delegate->debugErrors.size(), 1u);
  EXPECT_THAT(delegate->errors, IsEmpty());
  advance(30);
  EXPECT_THAT(takeRetryQuestions(), IsEmpty());
  EXPECT_EQ(controller->hlsStreamChooseRenditionInfoIdForVariant(3), 0);
}

/// A listener may stop the player, or drop it, from inside any call.
TEST_F(Recovery, AListenerMayStopOrDropThePlayerInsideEachCall) {
  enum class Reaction { Stop, Drop };
  struct Case {
    const char* call;  // "error", or the event the listener reacts in
    std::function<void(Recovery&)> trigger;
  };
  const Case cases[] = {
      {"error", [](Recovery& story) { story.fail(-100); }},
      {"error",
       [](Recovery& story) {
         story.fail(kPlainErrorCode);
         // Covers the retries at 5, 10 and 15 s and the report at 20 s, which is the call the
         // listener reacts in.
         story.advance(20);
       }},
      {"stallStart", [](Recovery& story) { story.core()->changeStallReason(CoreStallReason::Network); }},
      {"startVideoRender", [](Recovery& story) { story.core()->changeItemStatus(ItemStatus::FirstFrameRendered); }},
      {"stallEnd",
       [](Recovery& story) {
         story.core()->changeStallReason(CoreStallReason::Network);
         story.core()->changeStallReason(CoreStallReason::None);
       }},
  };
  for (const Reaction reaction : {Reaction::Stop, Reaction::Drop}) {
    for (const auto& [call, trigger] : cases) {
      SCOPED_TRACE(call);
      // Each pass needs a new controller, since the Drop reaction leaves the pointer null.
      controller = KRPController::initWithPlayerType(1);
      controller->setDelegate(delegate);
      controller->shouldUseLiveDNS = false;
      play(kStreamURL);
      bool reacted = false;
      const auto react = [&, call = std::string(call)](const std::string& what) {
        // Reacts only once, and only to the call under test; other events of the same story pass
        // through.
        if (what != call || reacted) return;
        reacted = true;
        if (reaction == Reaction::Stop) return controller->stop();
        // Lets go of the controller while its own call to the listener is still on the stack.
        controller.reset();
      };
      delegate->onError = [&](const Error&) { react("error"); };
      delegate->onEvent = react;
      trigger(*this);
      // Both handlers refer to locals of this pass, so they must be cleared before those go out of
      // scope.
      delegate->onError = nullptr;
      delegate->onEvent = nullptr;
      EXPECT_TRUE(reacted);
      EXPECT_EQ(controller == nullptr, reaction == Reaction::Drop);
      // Gives any timer left behind time to fire, also after the controller was dropped.
      advance(60);
      if (controller) {
        EXPECT_FALSE(controller->retryer() && controller->retryer()->isValid());
      }
    }
  }
}

}  // namespace
}  // namespace brio::test
