/*
 * Checks how a player asks its core for another bitrate and follows the answer. A request goes out
 * as core options that carry the bitrate, the play time and a session identifier; it counts as
 * performed once the player's own core posts a notification with the same identifier, and until
 * then only the expected bitrate changes. Further tests cover the manifest's default entry, the
 * step down after a stall, the timed smooth switch and automatic switches. The last group switches
 * through a request that the delegate sends to a server, whose answer decides whether the
 * resolution changes.
 */
#include <limits>
#include <thread>

#include <brio/player_modules.h>
#include <brio/run_loop.h>
#include <brio/services.h>
#include <brio/settings.h>

#include "stream/player_item_internal.h"
#include "stream/stream_data.h"
#include "tests/support/switching_story.h"

namespace brio::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class LLASH : public SwitchingStory {
 public:
  KRPManagerLLASH& llash() { return internals().llash; }

  /// Plays the adaptive variant of a three-rung ladder and shows its first frame.
  void playAdaptive(const Value& options = {}) {
    playVariant(ladderStream({kHD, kSD, kLD}, true, options), "auto", KRPMediaFormatTypeLLASH);
    core()->changeItemStatus(ItemStatus::FirstFrameRendered);
  }

  /// The core reports the request of `identifier` performed.
  void perform(int64_t identifier) {
    // Give the value that updateLLASHTargetBitrate() returned: with one that no request is waiting
    // for, the item's session identifier becomes "none".
    core()->post("QzPlayerLLASHSwitchPerformedNotification", Value{{"identifier", identifier}});
  }
  /// The session identifier that option 50047 carries now.
  std::string requestedSession() {
    const auto params = coreText(option::LLASHRequestParams).value_or("");
    const auto start = params.find("_session_id=");
    if (start == std::string::npos) return {};
    const auto end = params.find('&', start);
    // 12 is the length of "_session_id=", so in "_session_id=ab&x=1" the characters from 12 up to
    // 14 give "ab". Without an ampersand the rest of the text is taken.
    return params.substr(start + 12, end == std::string::npos ? std::string::npos : end - start - 12);
  }
};

TEST_F(LLASH, ARequestPacksTheBitrateAboveThePlayTime) {
  playAdaptive();
  constexpr int64_t kLargest = std::numeric_limits<int32_t>::max();
  // The bitrate sits above the low 32 bits and the identifier in them: 1500 * 4294967296 + 12000 =
  // 6442450956000. A bitrate of zero or less makes the request 0, while the target option still
  // receives the value as given, such as -3.
  const struct {
    int64_t bitrate;
    int64_t identifier;
    int64_t request;
    int64_t sentBitrate;
  } kCases[] = {
      {1500, 12000, 6442450956000, 1500},
      {0, 12000, 0, 0},
      {-3, 12000, 0, -3},
      // Too large for the core's 32 bits: held at the largest that fits rather than wrapping or being cut.
      {int64_t{1} << 40, 7, (kLargest << 32) | 7, kLargest},
  };
  for (const auto& c : kCases) {
    llash().updatePlayerLLASHTargetBitrate(c.bitrate, c.identifier, true);
    EXPECT_EQ(coreInteger(option::LLASHSwitchRequest), c.request) << c.bitrate;
    EXPECT_EQ(coreInteger(option::LLASHTargetBitrate), c.sentBitrate) << c.bitrate;
  }
}

TEST_F(LLASH, RequestsShareASessionUntilTheirBitrateChanges) {
  playAdaptive();
  advance(12);
  const int64_t first = llash().updateLLASHTargetBitrate(1000000, false);
  EXPECT_EQ(first, 12000) << "identified by the play time";
  EXPECT_EQ(coreInteger(option::LLASHSwitchRequest), (int64_t{1000000} << 32) | 12000);
  const std::string firstSession = requestedSession();
  ASSERT_FALSE(firstSession.empty());

  perform(first);
  EXPECT_EQ(item()->currentLiveStreamSessionID(), firstSession);
  EXPECT_EQ(llash().LLASHCurrentBitrate(), 1000000);
  EXPECT_EQ(llash().LLASHCurrentSessionID(), firstSession);
  EXPECT_EQ(llash().latestLLASHSwitchFinishedTimestamp(), ManualClock::kStartMs + 12000);

  // The play time has moved on since the performed request, so it can't be what ties the two
  // together; the equal bitrate is what keeps the session.
  advance(1);
  llash().updateLLASHTargetBitrate(1000000, false);
  EXPECT_EQ(requestedSession(), firstSession) << "the same as the request performed";
  EXPECT_EQ(llash().LLASHExpectBitrate(), 1000000);

  advance(1);
  const int64_t lower = llash().updateLLASHTargetBitrate(500000, false);
  EXPECT_NE(requestedSession(), firstSession);
  EXPECT_EQ(llash().LLASHCurrentBitrate(), 1000000) << "not performed yet";
  EXPECT_EQ(llash().LLASHExpectBitrate(), 500000);

  const std::string lowerSession = requestedSession();
  perform(lower);
  EXPECT_EQ(item()->currentLiveStreamSessionID(), lowerSession);
  EXPECT_EQ(llash().LLASHCurrentBitrate(), 500000);

  perform(99);
  EXPECT_EQ(item()->currentLiveStreamSessionID(), "none") << "no request of that identifier is waiting";
}

TEST_F(LLASH, OnlyARequestThatCantShareASessionMakesANewOne) {
  // This identifier scheme numbers each one it makes from the process's play sessions.
  setting(KRPSettingsItemKeyEnableUseNewSessionId, 2);
  playAdaptive();
  perform(llash().updateLLASHTargetBitrate(1000000, false));

  // Reading the index takes a number itself. If before is n, the shared request takes none and the
  // next reading gives n + 1; the new session for 500000 takes n + 2, and the last reading gives n
  // + 3.
  const int32_t before = getPlaySessionIndex();
  llash().updateLLASHTargetBitrate(1000000, false);
  EXPECT_EQ(getPlaySessionIndex(), before + 1) << "a shared session uses up no play-session number";
  llash().updateLLASHTargetBitrate(500000, false);
  EXPECT_EQ(getPlaySessionIndex(), before + 3);
}

TEST_F(LLASH, AReportOfAnotherPlayersCoreIsIgnored) {
  playAdaptive();
  const int64_t identifier = llash().updateLLASHTargetBitrate(500000, false);
  // The notification is the right one and its identifier is waiting; only the sender differs, and
  // that alone must keep the bitrate at the variant's default.
  ScriptedCore other(nullptr);
  other.post("QzPlayerLLASHSwitchPerformedNotification", Value{{"identifier", identifier}});
  EXPECT_EQ(llash().LLASHCurrentBitrate(), item()->preferences()->defaultVideoBitrate());
}

TEST_F(LLASH, EmptyingTheListFallsBackToTheVariantsBitrate) {
  playAdaptive();
  perform(llash().updateLLASHTargetBitrate(500000, false));
  llash().removeAllSwitchInfo();
  // With no request left nothing is expected, which reads as -1. The core's options are reset too,
  // so that the last request doesn't stay set there.
  EXPECT_EQ(llash().LLASHExpectBitrate(), -1);
  EXPECT_EQ(llash().LLASHCurrentBitrate(), item()->preferences()->defaultVideoBitrate());
  EXPECT_EQ(llash().LLASHCurrentSessionID(), std::nullopt);
  EXPECT_EQ(coreInteger(option::LLASHSwitchRequest), 0);
  EXPECT_EQ(coreInteger(option::LLASHTargetBitrate), -1);
}

TEST_F(LLASH, RequestParametersCarrySvcSeiAndTheAppsOwn) {
  playAdaptive(Value{{"SVCEnabled", 1}});
  const auto current = item()->preferences();
  ASSERT_TRUE(current->isSVCAvailable());
  EXPECT_EQ(llash().generateLLASHReqParamsWithoutSessionID(), std::nullopt);

  llash().updateSVCParamsWithEnabled(true, 2, -1);
  EXPECT_EQ(llash().generateLLASHReqParamsWithoutSessionID(), "discard_max_temporal_id_offset=2");
  const std::string params = coreText(option::LLASHRequestParams).value_or("");
  EXPECT_EQ(params, "_session_id=" + requestedSession() + "&discard_max_temporal_id_offset=2")
      << "a new SVC value is sent at once";

  llash().updateSVCParamsWithEnabled(true, 2, 4);
  llash().requiredReqParams = "tier=gold";
  EXPECT_EQ(llash().generateLLASHReqParamsWithoutSessionID(),
            "discard_max_temporal_id_offset=2&discard_interval=4&tier=gold");

  // The app's own parameter was set after the last request, so a further request would carry it
  // and change this text.
  const auto before = coreText(option::LLASHRequestParams);
  llash().updateSVCParamsWithEnabled(true, 2, 4);
  EXPECT_EQ(coreText(option::LLASHRequestParams), before) << "unchanged values make no request";
}

TEST_F(LLASH, TheManifestDefaultFollowsThePlayedBitrate) {
  const Value manifest = {{"adaptationSet",
                           {{"defaultIndex", 0},
                            {"representation",
                             {{{"qualityType", "origin"}, {"bitrate", 4000}, {"defaultSelect", 1}},
                              {{"qualityType", "hd"}, {"bitrate", 2000}, {"defaultSelect", 0}},
                              {{"qualityType", "sd"}, {"bitrate", 1000}, {"defaultSelect", 0}},
                              {{"qualityType", "ld"}, {"bitrate", 500}, {"defaultSelect", 0}}}}}}};
  const auto url = KRPStreamData::LLASHURLWithMPD(manifest);
  ASSERT_TRUE(url);

  EXPECT_EQ(llash().changeDefaultSelectedResolutionIfNeed(url), url) << "the bitrate is unknown";
  // 1000 is the bitrate of entry 2, so both the index and the flags have to move there: the first
  // entry loses its flag and the third gains it.
  internals().setCurrentVideoBitrate(1000);
  const auto changed = llash().changeDefaultSelectedResolutionIfNeed(url);
  ASSERT_TRUE(changed);
  const Value set = objectAt(llashMPDData(*changed), "adaptationSet");
  EXPECT_EQ(member(set, "defaultIndex"), 2);
  std::vector<int64_t> selected;
  for (const Value& representation : arrayAt(set, "representation")) {
    selected.push_back(integerValue(member(representation, "defaultSelect")));
  }
  EXPECT_EQ(selected, (std::vector<int64_t>{0, 0, 1, 0}));

  // 700 lies between two entries, and the nearest one isn't picked: without an equal bitrate the
  // default stays where it was.
  internals().setCurrentVideoBitrate(700);
  const Value unmatched = objectAt(llashMPDData(*llash().changeDefaultSelectedResolutionIfNeed(url)), "adaptationSet");
  EXPECT_EQ(member(element(arrayAt(unmatched, "representation"), 0), "defaultSelect"), 1)
      << "no match: the manifest's own default";

  const auto plain = Url::parse("http://127.0.0.1/live/stream.flv");
  EXPECT_EQ(llash().changeDefaultSelectedResolutionIfNeed(plain), plain);
  const auto broken = Url::parse("mem://llash/%7Bnot-json");
  EXPECT_EQ(llash().changeDefaultSelectedResolutionIfNeed(broken), broken);
}

TEST_F(LLASH, AStallRetryStepsDownOneBitrateAndReplaysFromIt) {
  playAdaptive();
  internals().setCurrentVideoBitrate(2000000);
  // The record is emptied so that the stop and the replacement found below belong to this replay
  // and not to the start of the playback.
  core()->clearCalls();

  llash().degradeResolutionWhenStallRetryWithLLASH();
  EXPECT_EQ(internals().currentVideoBitrate, 1000000);
  EXPECT_TRUE(core()->received("stop"));
  EXPECT_TRUE(core()->received("replaceCurrentItem"));
  EXPECT_THAT(playedStream(), HasSubstr("_sd.flv")) << "the replay starts from the lower bitrate";

  internals().setCurrentVideoBitrate(500000);
  llash().degradeResolutionWhenStallRetryWithLLASH();
  EXPECT_EQ(internals().currentVideoBitrate, 500000) << "the lowest stays";

  // An unknown bitrate skips the step-down but still replays.
  internals().setCurrentVideoBitrate(-1);
  core()->clearCalls();
  llash().degradeResolutionWhenStallRetryWithLLASH();
  EXPECT_EQ(internals().currentVideoBitrate, -1);
  EXPECT_TRUE(core()->received("replaceCurrentItem"));
}

TEST_F(LLASH, TheSmoothSwitchTimerFiresOnceAfterTheFirstFrame) {
  playVariant(ladderStream({kHD, kSD, kLD}, true), "hd");
  const auto current = item()->preferences();
  current->enableSmoothlySwitch = true;
  current->smoothlySwitchInterval = 5;
  current->abrTargetSmoothlyResolution = "sd";
  // The current network type is 3 and the list has it, so the first frame arms no timer. That
  // frame has passed by the time the list drops 3, which is why the test then calls the arming
  // method itself.
  internals().NEQInfo = Value{{"net_effective_connection_type", 3}};
  item()->disableNetSwitchList = Value::array({2, 3});

  core()->changeItemStatus(ItemStatus::FirstFrameRendered);
  EXPECT_FALSE(internals().smoothlySwitchTimer.isValid());
  EXPECT_TRUE(logs.has(2, "Current Network type is in disable net list"));

  item()->disableNetSwitchList = Value::array({2});
  llash().autoSmoothSwitchAfterNSeconds();
  ASSERT_TRUE(internals().smoothlySwitchTimer.isValid());
  const int64_t before = llash().LLASHExpectBitrate();
  advance(4.9);
  EXPECT_EQ(llash().LLASHExpectBitrate(), before);
  advance(0.1);
  EXPECT_EQ(llash().LLASHExpectBitrate(), 1000000);
  EXPECT_EQ(coreInteger(option::SmoothSwitching), 1) << "then the smooth switch itself";
  EXPECT_FALSE(internals().smoothlySwitchTimer.isValid());
}

TEST_F(LLASH, AReplayKeepsTheSmoothSwitchWithoutArmingTheAutomaticOneAgain) {
  // The strategy gives its interval in milliseconds: 5000 makes the timer fire after advance(5),
  // the same wait that the variant's own field holds as 5 in the test above.
  const Value strategy = {
      {"SmoothSwitchStrategy", {{"Enable", 1}, {"SmoothSwitchInterval", 5000}, {"TargetResolution", "sd"}}}};
  playVariant(ladderStream({kHD, kSD, kLD}, true, strategy), "hd");
  const auto current = item()->preferences();
  ASSERT_TRUE(current->enableSmoothlySwitch) << "the stream's strategy turns the smooth switch on";

  core()->changeItemStatus(ItemStatus::FirstFrameRendered);
  ASSERT_TRUE(internals().smoothlySwitchTimer.isValid());
  advance(5);
  EXPECT_EQ(llash().LLASHExpectBitrate(), kSD.bitrate);
  EXPECT_EQ(internals().currentSmoothResolution, "sd");

  // A retry plays the variant again and comes back to where the smooth switch is: the switch holds, and the
  // automatic one has done its work.
  internals().recovery.internalRetryWithCurrentPreferences();
  EXPECT_TRUE(current->enableSmoothlySwitch);
  core()->changeItemStatus(ItemStatus::FirstFrameRendered);
  EXPECT_FALSE(internals().smoothlySwitchTimer.isValid());
}

// Asked as an outside ABR strategy asks, through the public hooks.
TEST_F(LLASH, AutomaticSwitchesAskTheDelegateAndFollowTheBitrateMap) {
  playAdaptive();
  // 2 is the result without a suggested resolution, and the delegate isn't asked then: the list of
  // questions below holds just the two for "sd". A delegate that agrees gives 1, one without an
  // answer gives 0.
  EXPECT_EQ(shouldAutomaticallySwitchCurrentResolutionToSuggestedResolution(*player, std::nullopt, {}), 2u);
  delegate->answer = true;
  EXPECT_EQ(shouldAutomaticallySwitchCurrentResolutionToSuggestedResolution(*player, "sd", {}), 1u);
  delegate->answer = std::nullopt;
  EXPECT_EQ(shouldAutomaticallySwitchCurrentResolutionToSuggestedResolution(*player, "sd", {}), 0u);
  EXPECT_EQ(delegate->asked, (std::vector<std::string>{"sd", "sd"}));

  // On the adaptive variant a suggestion becomes a request for the bitrate of that resolution; on
  // the fixed variant below the played address itself changes.
  performAutomaticallySwitchWithSuggestedResolution(*player, "ld", Value{{"why", "bandwidth"}});
  EXPECT_EQ(llash().LLASHExpectBitrate(), 500000);

  // A fixed variant switches for real.
  item()->setPreferences(variant("main", "hd"));
  performAutomaticallySwitchWithSuggestedResolution(*player, "sd", {});
  EXPECT_THAT(playedURL(), HasSubstr("main/stream-77_sd.flv"));
}

// Switches a fixed variant by asking the server. The stream carries a control path, the response
// headers that the core reports supply the token, and the delegate sends the request and passes
// the answer back.
class ServerSideSwitch : public LLASH {
 public:
  void SetUp() override {
    playVariant(ladderStream({kHD, kSD}, false, Value{{"HASSessionPath", "/has/switch"}}), "hd");
    core()->post("QzPlayerResponseHeadersDidGetNotification", Value{{"info", "X-Has-Token: t0k\n"}});
  }

  struct Outcome {
    bool success = false;
    std::optional<Error> error;
    Value answer;
  };
  // Empty if the completion hasn't run by the time the switch method returns. The completion
  // writes to a local of this function, so use it only with a delegate that answers at once; the
  // test with a thread calls the switch directly.
  std::optional<Outcome> switchTo(const std::string& resolution) {
    std::optional<Outcome> outcome;
    llash().switchToResolution(resolution, [&](bool success, const std::optional<Error>& error, const Value& answer) {
      outcome = Outcome{success, error, answer};
    });
    return outcome;
  }
  void answerWith(Value answer) {
    delegate->respond = [answer](const KRPDelegate::RequestCompletion& completion) {
      completion(answer, std::nullopt);
    };
  }
};

TEST_F(ServerSideSwitch, TheSameResolutionIsRefusedWithoutARequest) {
  const auto outcome = switchTo("hd");
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->success);
  // A missing control address gives the same code further down, so only the message tells the two
  // refusals apart.
  EXPECT_EQ(outcome->error->code, -299999);
  EXPECT_EQ(outcome->error->localizedDescription(),
            "Try To Switch Same Resolution. To Avoid Redundant Request, This Switch Will Be Passed.");
  EXPECT_THAT(delegate->requests, IsEmpty());
}

TEST_F(ServerSideSwitch, TheServersCodeDecides) {
  answerWith(Value{{"result", {{"code", 0}}}});
  const auto outcome = switchTo("sd");
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->success);
  EXPECT_EQ(outcome->error, std::nullopt);
  EXPECT_EQ(item()->preferences()->actualResolutionType, "sd");
  ASSERT_EQ(delegate->requests.size(), 1u);
  // The option holds just a path; the switch completes it with a host, which also goes into the
  // header.
  EXPECT_EQ(delegate->requests[0].url, "http://127.0.0.1/has/switch");
  EXPECT_EQ(delegate->requests[0].method, "POST");
  EXPECT_EQ(delegate->requests[0].headers, (Value{{"Host", "127.0.0.1"}}));
  EXPECT_EQ(textAt(delegate->requests[0].params, "token"), "t0k");
  EXPECT_THAT(textAt(delegate->requests[0].params, "play_url").value_or(""), HasSubstr("_sd.flv"));
}

TEST_F(ServerSideSwitch, AFailureCarriesTheServersCodeAndMessage) {
  // The first answer is JSON text rather than a dictionary and is parsed, the second has no
  // message of its own, and the third isn't JSON at all. The last gives code 0, which in a result
  // means success, so callers must go by the flag and not by the code.
  const struct {
    Value answer;
    int64_t code;
    const char* message;
  } kCases[] = {
      {Value(writeJson(Value{{"result", {{"code", 3}, {"msg", "busy"}}}})), 3, "busy"},
      {Value{{"result", {{"code", 5}}}}, 5, "Unknown error."},
      {Value("<html>"), 0, "Unknown error."},
  };
  for (const auto& c : kCases) {
    answerWith(c.answer);
    const auto outcome = switchTo("sd");
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->success);
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->code, c.code) << describe(c.answer);
    EXPECT_EQ(outcome->error->localizedDescription(), c.message);
    // Staying at hd matters for the next round too: had the resolution become sd, the following
    // request would be refused as a switch to the same one.
    EXPECT_EQ(item()->preferences()->actualResolutionType, "hd");
  }
  EXPECT_EQ(switchTo("sd")->answer, (Value{{"response", "<html>"}})) << "an answer that is no dictionary is wrapped";

  delegate->respond = [](const KRPDelegate::RequestCompletion& completion) {
    completion(nullptr, Error{"NSURLErrorDomain", -1001, Value{{kLocalizedDescriptionKey, "timed out"}}});
  };
  const auto timedOut = switchTo("sd");
  EXPECT_EQ(timedOut->error->code, -1001) << "the request's own error comes first";
  EXPECT_EQ(timedOut->answer, (Value{{"response", "none"}}));
}

TEST_F(ServerSideSwitch, AnAnswerFromAnotherThreadIsTakenOnTheMainLoop) {
  delegate->respond = [](const KRPDelegate::RequestCompletion& completion) {
    // The thread is joined before the delegate returns, so the completion must hand the answer
    // over without waiting for the main loop.
    std::thread([completion] { completion(Value{{"result", {{"code", 0}}}}, std::nullopt); }).join();
  };
  std::optional<bool> onMainLoop;
  llash().switchToResolution("sd", [&](bool success, const std::optional<Error>&, const Value&) {
    EXPECT_TRUE(success);
    onMainLoop = main_loop::isCurrent();
  });
  ASSERT_TRUE(runUntil([&] { return onMainLoop.has_value(); }));
  EXPECT_TRUE(*onMainLoop);
  EXPECT_EQ(item()->preferences()->actualResolutionType, "sd");
}

TEST_F(ServerSideSwitch, WithoutADelegateThatSendsItTheSwitchFails) {
  // The delegate declines the request, so the switch itself has to report the failure, and it does
  // so before the method returns.
  delegate->performsRequests = false;
  const auto outcome = switchTo("sd");
  ASSERT_TRUE(outcome) << "the caller hears an answer";
  EXPECT_FALSE(outcome->success);
  EXPECT_EQ(item()->preferences()->actualResolutionType, "hd");
}

TEST_F(ServerSideSwitch, AStreamWithoutAControlURLIsRefused) {
  // Removed from the playing variant itself, since the fixture has already started the stream with
  // it. The target differs from hd, so this isn't the refusal for an unchanged resolution.
  item()->preferences()->options.erase("HASSessionPath");
  const auto outcome = switchTo("sd");
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->error->code, -299999);
  EXPECT_THAT(outcome->error->localizedDescription(), HasSubstr("Control URL doesn't exist or invalid"));
  EXPECT_THAT(delegate->requests, IsEmpty());
}

}  // namespace
}  // namespace brio::test
