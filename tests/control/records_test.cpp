#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/media_vocabulary.h>

#include "platform/core_keys.h"
#include "quality/stall_accounting.h"
#include "tests/control/controller_story.h"

// Whole plays through the controller and the scripted core, read as the quality records they publish.

namespace brio::test {
namespace {

using ::testing::ElementsAre;

constexpr char kStreamURL[] = "http://live.test/live/stream.flv";
constexpr int64_t kStart = ManualClock::kStartMs;
/// An error that the controller retries with a reset player.
constexpr int64_t kPlainErrorCode = -499500;
/// An error of an FLV play that the controller reports at once.
constexpr int64_t kFatalErrorCode = -100;
constexpr int64_t kStoppedInStallCode = -100015;
/// An error of a connection, which the controller retries on the next address.
constexpr int64_t kConnectionErrorCode = -499988;

class Records : public ControllerStory {
 protected:
  Records() {
    controller->shouldUseLiveDNS = false;
    // The player object isn't here to relay the errors it hears; it would log each one before handling it.
    delegate->onError = [this](const Error& error) { item->accessLog()->stalls().logErrorReceived(error); };
  }

  // The player object's steps around play and stop are the access log's entry points; with no player object in
  // these stories, the test takes them itself.

  /// Plays `playing` (a new item by default) from the start, as the player object's play step does.
  void start(std::shared_ptr<KRPPlayerItem> playing = nullptr) {
    if (!playing) playing = KRPPlayerItem::initWithURL(Url::parse(kStreamURL));
    if (playing != item) {
      item = std::move(playing);
      subscription = item->accessLog()->observeCurrentAccessLogInfo([this](const Value& record) {
        if (!record.is_null()) published.push_back(record);
      });
    }
    // The item reaches the controller when it replaces the last one; its play starts afterwards.
    controller->setCurrentItem(item);
    item->accessLog()->removeAllEvents();
    item->accessLog()->logPlaybackStartWithNEQInfo(Value());
    controller->setPlayableURL(item->preferences()->playableURL());
    controller->play();
  }
  void stop() {
    item->accessLog()->logPlaybackStop();
    controller->stop();
  }
  void renderFirstFrame() { core()->changeItemStatus(ItemStatus::FirstFrameRendered); }
  void stall(CoreStallReason reason) { core()->changeStallReason(reason); }
  void answerDownloaded(int64_t bytes) { core()->answerInt(core_key::BytesTransferred, bytes); }

  /// The event keys published so far, oldest first; `since` skips the first ones.
  std::vector<std::string> keys(size_t since = 0) const {
    std::vector<std::string> keys;
    for (size_t i = since; i < published.size(); ++i) keys.push_back(textAt(published[i], "event_key").value_or("?"));
    return keys;
  }
  /// The `nth` published record of `key`, counting from 0; null when there is none.
  const Value& record(std::string_view key, size_t nth = 0) const {
    for (const auto& candidate : published) {
      if (textAt(candidate, "event_key") == key && nth-- == 0) return candidate;
    }
    static const Value none;
    return none;
  }
  /// A number of that record; nothing when the record or the field is missing.
  std::optional<int64_t> figure(std::string_view key, std::string_view field, size_t nth = 0) const {
    return int64At(record(key, nth), field);
  }

  std::vector<Value> published;
  Subscription subscription;
};

TEST_F(Records, ACleanPlayReportsItsStartFirstFramePlayingIntervalsAndStop) {
  start();
  advance(0.3);
  renderFirstFrame();
  advance(60);  // one playing interval
  advance(5);
  stop();

  EXPECT_THAT(keys(), ElementsAre("start_play", "first_frame", "prepare_result", "playing", "playing", "play_stop"));
  EXPECT_EQ(figure("start_play", "start_play_time"), kStart);
  EXPECT_EQ(figure("start_play", "first_screen"), 0);
  EXPECT_EQ(figure("first_frame", "total_cost"), 300);
  EXPECT_EQ(figure("first_frame", "first_screen"), 1);
  EXPECT_EQ(figure("prepare_result", "result"), 0);
  EXPECT_EQ(figure("prepare_result", "is_first_success"), 1);
  EXPECT_EQ(figure("playing", "play_time"), 60000);
  EXPECT_EQ(figure("playing", "is_last"), 0);
  EXPECT_EQ(figure("playing", "play_time", 1), 5000);
  EXPECT_EQ(figure("playing", "is_last", 1), 1);
  EXPECT_EQ(figure("play_stop", "code"), 0);
  EXPECT_EQ(figure("play_stop", "play_time"), 65000);
  EXPECT_EQ(figure("play_stop", "is_stream_received"), 1);
  EXPECT_EQ(figure("play_stop", "first_frame_retry_count"), 0);
  EXPECT_EQ(figure("play_stop", "first_stall_time"), 0);
  EXPECT_EQ(figure("play_stop", "first_stall_duration"), 0);
}

TEST_F(Records, AFailedFirstAttemptAndItsRetryMakeOneSessionWhoseLaterStallsFollowTheFirstFrame) {
  start();
  advance(0.2);
  fail(kPlainErrorCode);
  advance(5);  // the controller's retry
  advance(0.3);
  renderFirstFrame();
  advance(3);
  stall(CoreStallReason::Network);
  advance(1);
  stall(CoreStallReason::None);
  advance(6);  // a time-series sample
  stop();

  // The retry's wait is a stall until the frame shows: one "stall" and a video and an audio render stall.
  EXPECT_THAT(keys(), ElementsAre("start_play", "retry", "first_frame", "prepare_result", "stall", "render_stall",
                                  "render_stall", "stall", "playing", "play_stop"));
  EXPECT_EQ(pullAttempts(), 2u);
  EXPECT_EQ(figure("retry", "reason"), -1000);
  EXPECT_EQ(figure("first_frame", "total_cost"), 5500);
  EXPECT_EQ(figure("first_frame", "session_start"), kStart);
  EXPECT_EQ(figure("prepare_result", "is_first_success"), 1);
  EXPECT_EQ(figure("stall", "reason"), KRPAccessLogStalls::kStallReasonWaiting);
  EXPECT_EQ(figure("stall", "recover_reason"), KRPAccessLogStalls::kStallEndRenderStarted);
  EXPECT_EQ(figure("render_stall", "stall_time"), 300);
  // The player's stall after the frame of the retried attempt counts from that frame.
  EXPECT_EQ(figure("stall", "reason", 1), KRPAccessLogStalls::kStallReasonNetwork);
  EXPECT_EQ(figure("stall", "start_time_after_first_frame", 1), 3000);
  // The playing interval began at the frame: the retry's wait is not in it.
  EXPECT_EQ(figure("playing", "stall_count"), 1);
  EXPECT_EQ(figure("playing", "stall_time"), 1000);
  EXPECT_EQ(figure("playing", "play_time"), 10000);
  EXPECT_EQ(figure("play_stop", "first_frame_retry_count"), 1);
  EXPECT_EQ(figure("play_stop", "first_frame_retry_duration"), 5200);
  EXPECT_EQ(figure("play_stop", "bufferring_count_before_first_frame"), 1);
  EXPECT_EQ(figure("play_stop", "first_stall_time"), -300);  // the retry's wait began before the frame
  EXPECT_EQ(figure("play_stop", "play_time"), 10000);
  EXPECT_EQ(figure("play_stop", "is_stream_received"), 1);
  // Series count from the retried attempt's frame: the wait from -300 to 0, the player's stall from 3 s to 4 s.
  const Value& series = objectAt(record("play_stop"), "session_time_series");
  EXPECT_EQ(member(series, "stall_series"), (Value{-300, 0, 3000, -4000}));
  EXPECT_EQ(member(series, "download_bitrate_series").size(), 2u);
}

TEST_F(Records, StallsAreReportedWhenTheyEndAndAStopInAStallEndsItByForce) {
  start();
  advance(0.2);
  renderFirstFrame();
  advance(3);
  stall(CoreStallReason::Network);
  advance(1);
  stall(CoreStallReason::None);
  advance(4);
  stall(CoreStallReason::Decode);
  advance(2);
  stop();

  EXPECT_THAT(keys(), ElementsAre("start_play", "first_frame", "prepare_result", "stall", "stall", "render_stall",
                                  "render_stall", "playing", "play_stop"));
  EXPECT_EQ(figure("stall", "reason"), KRPAccessLogStalls::kStallReasonNetwork);
  EXPECT_EQ(figure("stall", "recover_reason"), KRPAccessLogStalls::kStallEndPlayerResumed);
  EXPECT_EQ(figure("stall", "stall_start"), kStart + 3200);
  EXPECT_EQ(figure("stall", "stall_end"), kStart + 4200);
  EXPECT_EQ(figure("stall", "start_time_after_first_frame"), 3000);
  EXPECT_EQ(figure("stall", "reason", 1), KRPAccessLogStalls::kStallReasonDecode);
  EXPECT_EQ(figure("stall", "recover_reason", 1), KRPAccessLogStalls::kStallEndForced);
  EXPECT_EQ(figure("render_stall", "stall_time"), 2000);
  EXPECT_EQ(figure("playing", "stall_count"), 2);
  EXPECT_EQ(figure("playing", "stall_time"), 3000);
  EXPECT_EQ(figure("play_stop", "code"), kStoppedInStallCode);
  EXPECT_EQ(figure("play_stop", "first_stall_time"), 3000);
  EXPECT_EQ(figure("play_stop", "first_stall_duration"), 1000);
}

TEST_F(Records, AVariantSwitchStartsAnAttemptAndKeepsTheFirstFrame) {
  const auto variant = [](std::string resolution) {
    auto preferences = KRPPlayerItemPreferences::defaultPreferences();
    preferences->sourceType = KRPMediaSourceTypeMain;
    preferences->setFormatType(KRPMediaFormatTypeFLV);
    preferences->initialResolutionType = preferences->actualResolutionType = std::move(resolution);
    return preferences;
  };
  const auto sd = variant(KRPMediaResolutionTypeSD);
  const auto hd = variant(KRPMediaResolutionTypeHD);
  const auto switching = KRPPlayerItem::initWithInfoData(
      {{*Url::parse("http://live.test/live/a_sd.flv"), sd}, {*Url::parse("http://live.test/live/a_hd.flv"), hd}});
  switching->setPreferences(sd);
  start(switching);
  advance(0.2);
  renderFirstFrame();
  advance(10);

  // The player object's switch step: the log hears of it before the item takes the new variant.
  item->accessLog()->stalls().logPreferencesSwitchFrom(sd, hd, Value::object());
  item->setPreferences(hd);
  controller->setPlayableURL(item->preferences()->playableURL());
  controller->play();
  advance(0.4);
  renderFirstFrame();
  advance(5);
  stop();

  EXPECT_THAT(keys(), ElementsAre("start_play", "first_frame", "prepare_result", "switch_url", "prepare_result",
                                  "playing", "play_stop"));
  EXPECT_EQ(pullAttempts(), 2u);
  EXPECT_EQ(textAt(record("switch_url"), "last_cdn_play_url"), "http://live.test/live/a_sd.flv");
  EXPECT_EQ(textAt(record("switch_url"), "next_cdn_play_url"), "http://live.test/live/a_hd.flv");
  EXPECT_EQ(textAt(record("switch_url"), "reason"), "sd_to_hd");
  EXPECT_EQ(figure("prepare_result", "is_first_success", 1), 0);
  EXPECT_EQ(figure("first_frame", "total_cost"), 200);
  EXPECT_EQ(figure("play_stop", "play_time"), 15400);
  EXPECT_EQ(figure("play_stop", "first_frame_retry_count"), 0);
  EXPECT_THAT(playedURL(), ::testing::HasSubstr("a_hd.flv"));
}

TEST_F(Records, ARetryWithTheUnresolvedURLReportsTheAddressTheCoreTells) {
  controller->shouldUseLiveDNS = true;
  controller->shouldTryAllResolvedIPAddresses = true;
  resolver.answer("live.test", {.addresses = {"192.0.2.1"}});
  start();
  ASSERT_TRUE(runUntil([&] { return playedURL().starts_with("http://192.0.2.1/"); }));
  fail(kConnectionErrorCode);
  ASSERT_THAT(playedURL(), ::testing::StartsWith(kStreamURL)) << "the retry keeps the host name";
  core()->answerIPAddress("192.0.2.9");
  advance(0.2);
  renderFirstFrame();

  const Value& firstFrame = record("first_frame");
  EXPECT_EQ(firstFrame["cdn_ip"], "192.0.2.9");
  EXPECT_EQ(firstFrame["ip_from_player_core"], 1);
  // The start had no node information, so there is no reason to give for not using one.
  EXPECT_EQ(firstFrame["strategy_node_optimizer_infos"], "none");
}

TEST_F(Records, AStopBeforeAnyFrameReportsNothingPlayed) {
  start();
  advance(0.5);
  fail(kFatalErrorCode);
  advance(1.5);
  stop();

  // The error opened a waiting stall, which the stop ends by force.
  EXPECT_THAT(delegate->errors, ElementsAre(kFatalErrorCode));
  EXPECT_THAT(keys(), ElementsAre("start_play", "play_error", "stall", "render_stall", "render_stall", "play_stop"));
  EXPECT_EQ(figure("play_error", "code"), kFatalErrorCode);
  EXPECT_EQ(figure("stall", "reason"), KRPAccessLogStalls::kStallReasonWaiting);
  EXPECT_EQ(figure("stall", "recover_reason"), KRPAccessLogStalls::kStallEndForced);
  EXPECT_EQ(figure("stall", "start_time_after_first_frame"), -1);
  EXPECT_EQ(figure("render_stall", "stall_time"), 1500);
  EXPECT_EQ(figure("play_stop", "code"), kStoppedInStallCode);
  EXPECT_EQ(figure("play_stop", "is_stream_received"), 0);
  EXPECT_EQ(figure("play_stop", "first_screen"), 0);
  EXPECT_EQ(figure("play_stop", "play_time"), 0);
  EXPECT_EQ(figure("play_stop", "first_stall_time"), 0);
  EXPECT_EQ(figure("play_stop", "play_time_on_no_frame"), 2000);
}

TEST_F(Records, ASecondPlayOfTheItemStartsAFreshSession) {
  start();
  advance(0.2);
  renderFirstFrame();
  answerDownloaded(50000);
  advance(20);
  stop();
  const size_t firstPlay = published.size();

  start(item);
  advance(0.4);
  renderFirstFrame();
  answerDownloaded(8000);  // the core counts from 0 again
  advance(8);
  stop();

  EXPECT_THAT(keys(firstPlay), ElementsAre("start_play", "first_frame", "prepare_result", "playing", "play_stop"));
  EXPECT_EQ(figure("first_frame", "total_cost", 1), 400);
  EXPECT_EQ(figure("playing", "play_time", 1), 8000);
  EXPECT_EQ(figure("playing", "download_size_delta", 1), 8000);
  EXPECT_EQ(figure("play_stop", "play_time", 1), 8000);
  EXPECT_EQ(figure("play_stop", "first_frame_retry_count", 1), 0);
  EXPECT_EQ(pullAttempts(), 1u);
}

TEST_F(Records, TwoItemsPlayingAtOnceKeepTheirRecordsApart) {
  start();
  ScriptedCore& mine = *core();
  auto otherDelegate = std::make_shared<RecordingDelegate>();
  auto otherController = KRPController::initWithPlayerType(1);
  otherController->shouldUseLiveDNS = false;
  otherController->setDelegate(otherDelegate);
  const auto other = KRPPlayerItem::initWithURL(Url::parse("http://live.test/live/other.flv"));
  std::vector<std::string> otherKeys;
  const auto otherSubscription = other->accessLog()->observeCurrentAccessLogInfo([&otherKeys](const Value& record) {
    if (!record.is_null()) otherKeys.push_back(textAt(record, "event_key").value_or("?"));
  });
  otherController->setCurrentItem(other);
  other->accessLog()->logPlaybackStartWithNEQInfo(Value());
  otherController->setPlayableURL(other->preferences()->playableURL());
  otherController->play();
  ScriptedCore& theirs = *core();
  ASSERT_NE(&mine, &theirs);

  advance(0.3);
  theirs.changeItemStatus(ItemStatus::FirstFrameRendered);
  advance(1);
  theirs.changeStallReason(CoreStallReason::Network);
  advance(1);
  mine.changeItemStatus(ItemStatus::FirstFrameRendered);
  theirs.changeStallReason(CoreStallReason::None);
  advance(3);
  stop();
  other->accessLog()->logPlaybackStop();
  otherController->stop();

  EXPECT_THAT(keys(), ElementsAre("start_play", "first_frame", "prepare_result", "playing", "play_stop"));
  EXPECT_EQ(figure("first_frame", "total_cost"), 2300);
  EXPECT_EQ(figure("play_stop", "first_stall_duration"), 0);
  EXPECT_THAT(otherKeys, ElementsAre("start_play", "first_frame", "prepare_result", "stall", "playing", "play_stop"));
  EXPECT_EQ(other->accessLog()->firstFrameEvent()->duration(), 300);
}

}  // namespace
}  // namespace brio::test
