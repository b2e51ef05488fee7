/*
 * Drives a player on a scripted core, with a fake network where needed, and checks how the manager
 * recovers from errors, undecodable streams and network changes. A failure enters through the
 * core, or straight through a call on the recovery object; the outcome is read from the recording
 * observer and delegate, from the current item and internals, and from the number of plays
 * started. Reactions may be posted to the main loop or wait for a timer, so a test drains the loop
 * or advances the time before it looks. Play counts are compared with a baseline read once the
 * first play is running.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/media_vocabulary.h>

#include "platform/core_keys.h"
#include "platform/network_interfaces.h"
#include "platform/reachability.h"
#include "stream/fallback_info.h"
#include "support/errors.h"
#include "tests/support/fixed_network.h"
#include "tests/support/manager_story.h"

namespace brio::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Preferences = std::shared_ptr<KRPPlayerItemPreferences>;

/// An error that the controller leaves to the player at once.
constexpr int64_t kPlainErrorCode = -500001;

// Keeps the codes in the order they arrive and doesn't react, so what a test sees comes from the
// player alone. The lists grow until a test clears them, which matters where one test runs several
// rounds.
class RecordingDelegate : public KRPDelegate {
 public:
  void recieveError(const Error& error) override { errors.push_back(error.code); }
  void onStreamDryup(const Error& error) override { dryups.push_back(error.code); }
  void onResolutionSwitch(KRPManager&, int64_t resolution, const BrioPlayerError* error, int64_t reason) override {
    // A switch can be reported without an error; the null pointer is then recorded as code 0.
    resolutionSwitches.push_back({resolution, error ? error->code : 0, reason});
  }

  std::vector<int64_t> errors;
  std::vector<int64_t> dryups;
  std::vector<RecordingObserver::ResolutionSwitch> resolutionSwitches;
};

// Fixture for playing an item, making it fail and counting what starts afterwards. It shares the
// player, observer and scripted engine of ManagerStory.
class Recovery : public ManagerStory {
 protected:
  // The delegate member is declared further down but is already built here, since member
  // initializers run before the constructor body.
  Recovery() { player->setDelegate(delegate); }

  /// Installs an item of these variants, in this order, with the first current, and plays it.
  std::vector<Preferences> playVariants(const std::vector<VariantRow>& rows) {
    auto variants = useVariants(rows);
    playUntilCoreHasItem();
    return variants;
  }
  void failCore(int64_t code) {
    // The drain belongs to the failure: reactions posted to the main loop have run by the time
    // this returns, so a caller can check at once.
    core()->fail(Error{.domain = "test", .code = code});
    drainMainLoop();
  }
  /// Plays started on any core of the player.
  size_t starts() {
    // Summing over the cores keeps a replay in the count even when it runs on a different core.
    // The total includes the first play, so just the difference between two readings says
    // something.
    size_t plays = 0;
    for (const auto& core : scriptedEngine().cores()) plays += core->count("play");
    return plays;
  }
  KRPManagerRecovery& recovery() { return internals().recovery; }

  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(Recovery, BoundedRetryFiresAtOnceThenEveryIntervalUpToItsLimit) {
  playURL();
  // Read after the first play and before the failure, so that the difference counts retries alone.
  const size_t before = starts();
  failCore(kPlainErrorCode);
  EXPECT_THAT(observer->errors, ElementsAre(kPlainErrorCode));
  EXPECT_THAT(delegate->errors, ElementsAre(kPlainErrorCode));
  EXPECT_EQ(starts(), before + 1) << "tick 0 runs at once";

  // The default configuration: 5 retries, 5 s apart.
  advance(20);
  // Tick 0 ran with the error and four more came at 5, 10, 15 and 20 s, which makes the five
  // allowed plays.
  EXPECT_EQ(starts(), before + 5);
  EXPECT_THAT(observer->errors, ElementsAre(kPlainErrorCode));

  // The tick at 25 s finds the limit used up: it starts no play, reports kRetryFailed and ends the
  // timer.
  advance(5);
  EXPECT_THAT(observer->errors, ElementsAre(kPlainErrorCode, KRPManagerRecovery::kRetryFailed));
  EXPECT_TRUE(controller().shouldStopRetry);
  EXPECT_FALSE(internals().retryer->isValid());
  EXPECT_EQ(player->state(), KRPManagerStatePlaying) << "giving up doesn't stop the player";

  // Later errors are heard, and nothing more is tried.
  failCore(kPlainErrorCode);
  advance(60);
  EXPECT_EQ(starts(), before + 5);
}

TEST_F(Recovery, UnboundedRetryRunsUntilTheFirstFrame) {
  BrioPlayerConfiguration configuration;
  // Zero means no limit here, not no retries.
  configuration.retryMaxCount = 0;
  player->setConfig(configuration);
  playURL();
  const size_t before = starts();
  failCore(kPlainErrorCode);
  // Without a limit the first tick waits for a full interval, unlike the bounded retry, which
  // plays at once.
  EXPECT_EQ(starts(), before);
  advance(60);
  // 60 s at one tick per 5 s gives 12 plays.
  EXPECT_EQ(starts(), before + 12);
  EXPECT_THAT(observer->errors, ElementsAre(kPlainErrorCode));

  // A second error while the timer runs starts no second timer.
  failCore(kPlainErrorCode);
  advance(5);
  // One interval adds one play; a second timer beside the first would have made it two.
  EXPECT_EQ(starts(), before + 13);

  // A rendered frame proves that the stream plays again and ends the retry, so the next 60 s add
  // nothing.
  core()->changeItemStatus(ItemStatus::FirstFrameRendered);
  drainMainLoop();
  advance(60);
  EXPECT_EQ(starts(), before + 13);
}

TEST_F(Recovery, UnboundedRetryCanFireItsFirstTickAtOnce) {
  BrioPlayerConfiguration configuration;
  configuration.retryMaxCount = 0;
  player->setConfig(configuration);
  recovery().enableRetryFireImmediately = true;
  playURL();
  const size_t before = starts();
  failCore(kPlainErrorCode);
  EXPECT_EQ(starts(), before + 1);
}

TEST_F(Recovery, TheChainActsByCode) {
  // kOrigin moves to the origin variant and marks the item, kRetry plays the current variant
  // again, and kNothing just reports the error.
  enum Outcome { kOrigin, kRetry, kNothing };
  struct Case {
    int64_t code;
    bool backupOriginInDecodeError;
    Outcome outcome;
  };
  // The two rows for -499977 differ only in the flag: with it the origin variant takes over,
  // without it the current one is replayed. The row for -100020 reaches the origin variant with
  // the flag off, so that rule doesn't depend on it.
  const Case cases[] = {
      {-499977, true, kOrigin},   // an HDR code and a decoder code; not HDR here, so the decoder rule
      {-499977, false, kRetry},   // the general fallback, with nothing else to play
      {-499899, true, kOrigin},   // a decoder error
      {-499895, true, kRetry},    // not a decoder error
      {-100020, false, kOrigin},  // no URL to play
      {-100019, true, kNothing}, {-100010, true, kNothing},
  };
  for (const auto& [code, backupOrigin, outcome] : cases) {
    SCOPED_TRACE(code);
    // Both variants are on the main line, so there is no backup line to turn to and a change of
    // variant can only mean the origin.
    const auto variants = playVariants({{"main", "hd", "flv"}, {"main", "origin", "flv"}});
    recovery().shouldBackupOriginInDecodeError = backupOrigin;
    observer->errors.clear();
    delegate->errors.clear();
    const size_t before = starts();

    recovery().recieveError(errorWithCode(code));
    EXPECT_THAT(observer->errors, ElementsAre(code));
    // The observer hears all of these codes, while -100010 is kept from the delegate.
    EXPECT_EQ(delegate->errors.size(), code == -100010 ? 0u : 1u) << "the delegate hears what is to be reported";
    EXPECT_EQ(internals().preferences(), outcome == kOrigin ? variants[1] : variants[0]);
    // Moving to the origin variant and retrying both cost exactly one play.
    EXPECT_EQ(starts(), before + (outcome == kNothing ? 0 : 1));
    EXPECT_EQ(item()->isBackupOriginInDecodeErrorHappened, outcome == kOrigin);
    player->stop();
  }
}

TEST_F(Recovery, AListenerThatStopsOrReplacesTheStreamEndsTheRecovery) {
  // The observer is told of the error before the recovery acts, so its callback can change the
  // player in the middle of the work. The same player serves all the rounds, so destroy comes
  // last.
  const std::function<void(KRPManager&)> reactions[] = {
      [](KRPManager& player) { player.stop(); },
      [](KRPManager& player) { player.replaceCurrentItemWithURL("http://127.0.0.9/live/other.flv"); },
      [](KRPManager& player) { player.destroy(); },
  };
  for (size_t i = 0; i < std::size(reactions); ++i) {
    SCOPED_TRACE(i);
    const auto& react = reactions[i];
    playVariants({{"main", "hd", "flv"}, {"backup", "hd", "flv"}});
    const size_t before = starts();
    // The callback refers to locals of this round, so it is removed again before the round ends.
    observer->onEvent = [&](KRPManager& player, const std::string& event) {
      if (event == "onError") react(player);
    };
    failCore(kPlainErrorCode);
    observer->onEvent = nullptr;
    advance(30);
    // Holds for the replacement too: installing a new URL doesn't start a play by itself. A
    // recovery that went on would have moved to the backup line, which shows up here and in the
    // source switches.
    EXPECT_EQ(starts(), before);
    EXPECT_THAT(observer->sourceSwitches, IsEmpty());
    // The retryer may be absent, so the pointer is tested before its timer.
    EXPECT_FALSE(internals().retryer && internals().retryer->isValid());
  }
}

TEST_F(Recovery, AListenerThatStopsFromTheMainBackupReportEndsTheSwitch) {
  const auto variants = playVariants({{"main", "hd", "flv"}, {"backup", "hd", "flv"}});
  observer->onEvent = [](KRPManager& player, const std::string& event) {
    if (event == "onMainBackupSwitch") player.stop();
  };
  failCore(kPlainErrorCode);
  // Stopping inside the report leaves the main variant current; the switch that was being
  // announced doesn't take effect.
  EXPECT_EQ(internals().preferences(), variants[0]);
}

TEST_F(Recovery, ReportsAPendingSwitchAndARefusedAudioOnlySwitchWithTheError) {
  const auto variants = playVariants({{"main", "hd", "flv"}, {"main", "sd", "flv"}});
  // Sets up by hand a switch between HD and SD that hasn't finished when the error arrives.
  item()->preferencesSwitch = makePreferencesSwitch(*item(), variants[1], variants[0]);
  // A second, separate request: the user asked for audio only and the error comes before it is
  // met. The code used next starts no play and changes no variant, so both reports stem from the
  // error alone.
  internals().manualSwitchResolution.set(KRPMediaResolutionTypeAudioOnly);
  recovery().recieveError(errorWithCode(-100019));

  ASSERT_EQ(observer->resolutionSwitches.size(), 1u);
  // The report names HD, the variant that is still current, not the SD one of the pending switch.
  EXPECT_EQ(observer->resolutionSwitches[0].resolution, BrioPlayerResolutionHD);
  EXPECT_EQ(observer->resolutionSwitches[0].errorCode, -100019);
  EXPECT_EQ(observer->resolutionSwitches[0].reason, 1);
  EXPECT_FALSE(item()->preferencesSwitch.is_null()) << "the pending switch stays recorded";

  ASSERT_EQ(delegate->resolutionSwitches.size(), 1u);
  EXPECT_EQ(delegate->resolutionSwitches[0].resolution, BrioPlayerResolutionAO);
  // The request is cleared once reported, so a later error finds no audio-only request to refuse.
  // It went to the delegate alone, as the observer has just the one HD report.
  EXPECT_EQ(internals().manualSwitchResolution.get(), KRPMediaResolutionTypeUnknow);
}

TEST_F(Recovery, ADriedUpStreamIsAnErrorThenTheDelegateHearsIt) {
  playURL();
  recovery().onStreamDryup(errorWithCode(KRPManagerRecovery::kStreamDryup));
  EXPECT_THAT(observer->errors, ElementsAre(KRPManagerRecovery::kStreamDryup));
  EXPECT_THAT(delegate->dryups, ElementsAre(KRPManagerRecovery::kStreamDryup));
}

TEST_F(Recovery, AFailedPreloadEndsThePreloadAndNeverRecovers) {
  // The app's switch decides whether the failure also resets the player.
  for (const bool resetWhenPreloadError : {false, true}) {
    SCOPED_TRACE(resetWhenPreloadError);
    playURL();
    const size_t before = starts();
    auto& playback = internals().playback;
    // Set on top of a running play, so the player's state is still playing when the preload fails
    // and a reset shows up as a change to stopped.
    playback.setPreloadingState(true);
    player->setResetWhenPreloadError(resetWhenPreloadError);
    EXPECT_EQ(player->resetWhenPreloadError(), resetWhenPreloadError);
    // Drops the lines of the setup, so the log checks below see what the failure itself wrote.
    logs.clear();

    recovery().recieveError(errorWithCode(kPlainErrorCode));
    EXPECT_TRUE(playback.mPreloadFailed);
    EXPECT_FALSE(playback.mIsPreloading);
    EXPECT_EQ(logs.has(4, "RTM_TRACE_PRELOAD resetWhenPreloadError"), resetWhenPreloadError);
    EXPECT_EQ(logs.has(2, "-[KRPManager reset]"), resetWhenPreloadError);
    EXPECT_EQ(player->state(), resetWhenPreloadError ? KRPManagerStateStopped : KRPManagerStatePlaying);
    advance(30);
    // With or without the reset, 30 s pass without a retry, and no fallback is recorded.
    EXPECT_EQ(starts(), before);
    EXPECT_THAT(internals().fallbackInfoList, IsEmpty());
    player->stop();
  }
}

TEST_F(Recovery, OnlyTheFirstStallRetryOfAnLlashStreamIsRefused) {
  struct Case {
    const char* format;
    int64_t reason;
    int64_t times;
    bool answer;
  };
  // The last row is refused because three things meet: the LLASH format, a stall, and a count of
  // 0. Each row above it changes one or more of these and is allowed.
  const Case cases[] = {
      {KRPMediaFormatTypeFLV, KRPController::kRetryReasonStall, 0, true},
      {KRPMediaFormatTypeLLASH, KRPController::kRetryReasonError, 0, true},
      {KRPMediaFormatTypeLLASH, KRPController::kRetryReasonStall, 1, true},
      {KRPMediaFormatTypeLLASH, KRPController::kRetryReasonStall, 0, false},
  };
  useURL();
  recovery().shouldDegradeResolutionWhenStallRetryWithLLASH = true;
  for (const auto& [format, reason, times, answer] : cases) {
    SCOPED_TRACE(testing::Message() << format << " " << reason << " " << times);
    item()->preferences()->setFormatType(format);
    EXPECT_EQ(recovery().playerControllerShouldRetryWithReason(controller(), reason, times, 0), answer);
  }
  // The item still has the LLASH format from the last row, so the same question now gets the
  // opposite answer through this flag alone.
  recovery().shouldDegradeResolutionWhenStallRetryWithLLASH = false;
  EXPECT_TRUE(recovery().playerControllerShouldRetryWithReason(controller(), KRPController::kRetryReasonStall, 0, 0));
}

TEST_F(Recovery, PlaybackIsInterruptedUnlessPlayingPreloadingOrPreCreated) {
  auto& playback = internals().playback;
  EXPECT_TRUE(recovery().isPlaybackInterrupted());
  // Each condition is set with the others off, which shows that any one of them is enough to keep
  // playback from counting as interrupted.
  playback.preCreatedPlayer = true;
  EXPECT_FALSE(recovery().isPlaybackInterrupted());
  playback.preCreatedPlayer = false;
  playback.mIsPreloading = true;
  EXPECT_FALSE(recovery().isPlaybackInterrupted());
  playback.mIsPreloading = false;
  playURL();
  EXPECT_FALSE(recovery().isPlaybackInterrupted());
  player->stop();
  EXPECT_TRUE(recovery().isPlaybackInterrupted());
}

// Adds the check made once the core knows its codec: whether the stream can be decoded with the
// decoders that the settings and the user's list leave.
class CodecCheck : public Recovery {
 protected:
  /// The user's decoder list turns hardware H.265 decoding off.
  void turnHardwareH265Off() {
    player->setProperty(BrioPlayerKeySetDecoder,
                        Value::array({{{"video_type", "H.265"}, {"video_enable_accelera", 1}, {"enable", 0}}}));
  }
  void readyToPlayH265() {
    // The codec number 1 is checked as H.265; 0 stands for a codec that the check passes over.
    recovery().playerControllerReadyToPlayVideoCodecID(controller(), 1, 0);
    drainMainLoop();
  }
};

TEST_F(CodecCheck, AnUndecodableStreamFallsBackToH264) {
  // Together with the hardware decoder turned off below, this leaves no decoder for the first
  // variant.
  setting("live_sdk_zephvc1_software_decode_forbidden", 1);
  turnHardwareH265Off();
  const auto variants =
      playVariants({{"main", "hd", "flv", {{"VCodec", "zephvc1"}}}, {"backup", "hd", "flv", {{"VCodec", "h264"}}}});
  readyToPlayH265();
  EXPECT_EQ(internals().preferences(), variants[1]);
  // The move to the backup variant is recorded once, with the reason for leaving the first.
  ASSERT_EQ(internals().fallbackInfoList.size(), 1u);
  EXPECT_EQ(internals().fallbackInfoList[0]->error->code, KRPManagerRecovery::kH265NotSupported);
  EXPECT_EQ(internals().fallbackInfoList[0]->error->localizedDescription(), "h265 not support");
}

TEST_F(CodecCheck, AnUndecodableStreamWithNothingElseIsReportedAndStopsThePlayer) {
  setting("live_sdk_zephvc1_software_decode_forbidden", 1);
  turnHardwareH265Off();
  player->setDelegate(delegate);
  playVariants({{"main", "hd", "flv", {{"VCodec", "zephvc1"}}}});
  // The calls are cleared before the baseline is read, so both readings of starts() count from the
  // same point and the stop seen later isn't an old one.
  core()->clearCalls();
  const size_t before = starts();

  // The core tells the codec it found as it gets ready.
  core()->answerInt(core_key::VideoCodec, 1);
  core()->changeItemStatus(ItemStatus::ReadyToPlay);
  drainMainLoop();

  EXPECT_TRUE(core()->received("stop"));
  EXPECT_EQ(starts(), before) << "no retry of what cannot be decoded";
  EXPECT_THAT(observer->errors, ElementsAre(KRPManagerRecovery::kH265NotSupported));
  EXPECT_THAT(delegate->errors, ElementsAre(KRPManagerRecovery::kH265NotSupported));
  EXPECT_EQ(internals().state, KRPManagerStateStopped);
  EXPECT_EQ(observer->recordKeys().back(), "play_stop") << "the play ends with its error recorded before it";
  EXPECT_FALSE(logs.has(4, "cannot decode")) << "the line is the log writer's, not the app's callback's";

  // The app may play again at once.
  advance(60);
  // No timer survives the stop: a minute later nothing has been tried. The next play still works,
  // so the refusal ends that play and doesn't lock the player.
  EXPECT_EQ(starts(), before);
  playUntilCoreHasItem();
  EXPECT_EQ(internals().state, KRPManagerStatePlaying);
}

TEST_F(CodecCheck, HardwareOffWhileTheCoreDecodesInHardwareRetriesInSoftware) {
  turnHardwareH265Off();
  playURL();
  // Every play forbids the software decoder again; this device allows it.
  setting("live_sdk_zephvc1_software_decode_forbidden", 0);
  core()->answerInt(83, 1);
  core()->clearCalls();
  const size_t before = starts();
  readyToPlayH265();
  // Software decoding is still open here, so the check turns the core's hardware decoding off and
  // starts one replay instead of reporting an error.
  EXPECT_TRUE(core()->received("setHardwareDecode"));
  EXPECT_FALSE(core()->isHardwareDecode());
  EXPECT_EQ(starts(), before + 1);

  // Another codec is not checked.
  core()->clearCalls();
  recovery().playerControllerReadyToPlayVideoCodecID(controller(), 0, 0);
  EXPECT_FALSE(core()->received("setHardwareDecode"));
}

// ---- Network switching ------------------------------------------------------------------------------------------

class NetworkSwitching : public Recovery {
 protected:
  NetworkSwitching() { setReachability(std::make_shared<FixedReachability>(NetworkStatus::ReachableViaWiFi)); }
  ~NetworkSwitching() override {
    // The fakes are installed through free functions rather than on the player, so they would
    // outlast the fixture if they weren't withdrawn here.
    setReachability(nullptr);
    setNetworkInterfaceSource(nullptr);
  }
  /// A cellular interface "pdp_ip0" numbered 7, or none.
  void cellularAvailable(bool available) {
    setNetworkInterfaceSource(std::make_shared<CellularInterface>(available ? 7 : 0));
  }
};

TEST_F(NetworkSwitching, ARequestIsCountedAndReadWhenItIsAJsonObject) {
  struct Case {
    Value request;
    bool usingCellular;
    int64_t reason;
    std::optional<std::string> detail;
  };
  // Fields are read one by one, and a value of the wrong type falls back to its default: the text
  // "3" gives reason 0, and the number 5 gives no detail. A number too large for the type, such as
  // 1e300, is held at the maximum. Input that isn't an object leaves usingCellular false.
  const Case cases[] = {
      {"{\"reason\": 3, \"detail\": \"weak wifi\", \"other\": 1}", true, 3, "weak wifi"},
      {"{\"reason\": \"3\", \"detail\": 5}", true, 0, std::nullopt},
      {"{\"reason\": 1e300}", true, std::numeric_limits<int64_t>::max(), std::nullopt},
      {"not json", false, 0, std::nullopt},
      {"[1, 2]", false, 0, std::nullopt},
      {42, false, 0, std::nullopt},
  };
  for (const auto& [request, usingCellular, reason, detail] : cases) {
    SCOPED_TRACE(describe(request));
    // A new item for each row, so the try count starts from zero and must come out as 1, even for
    // input that can't be read.
    useURL();
    recovery().setUsingCellular(request);
    EXPECT_EQ(item()->tryTimesOfNetworkSwitching, 1);
    EXPECT_EQ(item()->usingCellular, usingCellular);
    EXPECT_EQ(item()->reasonOfNetworkSwitching, reason);
    EXPECT_EQ(item()->detailOfNetworkSwitching, detail);
  }
  logs.clear();
  // Broken JSON leaves a line at level 3 in place of the level 2 line with the count.
  recovery().setUsingCellular("{");
  EXPECT_TRUE(logs.has(3, "KRPManager: "));
  EXPECT_FALSE(logs.has(2, "tryTimesOfNetworkSwitching is"));
}

TEST_F(NetworkSwitching, SwitchesToCellularOnceAndBackToTheDefault) {
  cellularAvailable(true);
  playURL();
  item()->enableNetworkSwitching = true;
  const size_t before = starts();

  EXPECT_EQ(recovery().switchToCellularNetworkInner(), KRPManagerRecovery::kNetworkSwitchScheduled);
  // The flags change as soon as the switch is scheduled, before the replay has run, so code that
  // reads them in between already sees the new route.
  EXPECT_TRUE(item()->switchedToCellularWithWifiOn);
  EXPECT_TRUE(item()->triggerRetryByNetworkSwitching);
  EXPECT_EQ(starts(), before) << "the retry is posted to the main loop";
  drainMainLoop();
  EXPECT_EQ(starts(), before + 1);
  EXPECT_EQ(recovery().switchToCellularNetworkInner(), KRPManagerRecovery::kNetworkSwitchAlreadyThere);

  EXPECT_EQ(recovery().switchToDefaultNetworkInner(), KRPManagerRecovery::kNetworkSwitchAlreadyThere)
      << "Wi-Fi is the default route";
  // With cellular as the default route, going back to the default is no longer a no-op, although
  // the item was switched to cellular before.
  setReachability(std::make_shared<FixedReachability>(NetworkStatus::ReachableViaWWAN));
  EXPECT_EQ(recovery().switchToDefaultNetworkInner(), KRPManagerRecovery::kNetworkSwitchScheduled);
  EXPECT_FALSE(item()->switchedToCellularWithWifiOn);
  // One when the replay bound the play to the cellular interface, one for the way back.
  EXPECT_EQ(item()->succeedTimesOfNetworkSwitching, 2);
  drainMainLoop();
  EXPECT_EQ(starts(), before + 2);
  EXPECT_EQ(recovery().switchToDefaultNetworkInner(), KRPManagerRecovery::kNetworkSwitchAlreadyThere);
}

TEST_F(NetworkSwitching, RefusesWhenDisabledOrWithoutCellular) {
  cellularAvailable(false);
  playURL();
  // Cellular is missing as well, yet the answer is disabled, so the item's switch is looked at
  // first.
  EXPECT_EQ(recovery().switchToCellularNetworkInner(), KRPManagerRecovery::kNetworkSwitchDisabled);
  EXPECT_EQ(recovery().switchToDefaultNetworkInner(), KRPManagerRecovery::kNetworkSwitchDisabled);
  item()->enableNetworkSwitching = true;
  EXPECT_EQ(recovery().switchToCellularNetworkInner(), KRPManagerRecovery::kNetworkSwitchNoCellular);
  setReachability(std::make_shared<FixedReachability>(NetworkStatus::ReachableViaWWAN));
  // There is still no cellular interface, but the default route is checked before the interface,
  // so this isn't reported as missing cellular.
  EXPECT_EQ(recovery().switchToCellularNetworkInner(), KRPManagerRecovery::kNetworkSwitchAlreadyThere)
      << "cellular is the default route";
  EXPECT_FALSE(item()->switchedToCellularWithWifiOn);
}

TEST_F(NetworkSwitching, TheOptionRequestsCountTheTryAndSwitch) {
  cellularAvailable(true);
  playURL();
  item()->enableNetworkSwitching = true;
  // Unlike the inner call, the request first records the try and its reason, then switches.
  recovery().switchToCellular(R"({"reason": 2, "detail": "probe"})");
  EXPECT_EQ(item()->tryTimesOfNetworkSwitching, 1);
  EXPECT_EQ(item()->reasonOfNetworkSwitching, 2);
  EXPECT_TRUE(item()->switchedToCellularWithWifiOn);
  setReachability(std::make_shared<FixedReachability>(NetworkStatus::ReachableViaWWAN));
  // An empty request still counts as a try and still switches back; the content only describes the
  // request.
  recovery().switchToDefault(Value());
  EXPECT_EQ(item()->tryTimesOfNetworkSwitching, 2);
  EXPECT_FALSE(item()->switchedToCellularWithWifiOn);
}

}  // namespace
}  // namespace brio::test
