/*
 * Drives a manager through whole play sessions and checks what each start, stop, prepare and
 * pull-restart message leaves behind. The fixture takes the place of the app's strategy service:
 * requests made while a play starts or stops are written down and answered from a table, so
 * answers have to be filled in before the play that asks for them. Results are then read from the
 * current item, the manager's internals, the access log and the records sent to the observer.
 * Several tests run a table of cases through one player, which is stopped after each case so that
 * the next starts a session of its own.
 */
#include <algorithm>
#include <limits>
#include <map>

#include "quality/debug_information.h"
#include "tests/support/manager_story.h"

namespace brio::test {
namespace {

using ::testing::Contains;
using ::testing::Not;

/// The app's strategy request: writes down every command with its information and answers from a table.
struct StrategyRequests {
  std::vector<std::pair<std::string, Value>> asked;
  std::map<std::string, Value> answers;

  /// The information of the last request of `command`; null for none.
  Value last(const std::string& command) const {
    // The search runs from the back because several plays in one test repeat the same command, and
    // the latest information is the one wanted.
    for (auto request = asked.rbegin(); request != asked.rend(); ++request) {
      if (request->first == command) return request->second;
    }
    return nullptr;
  }
  size_t count(const std::string& command) const {
    return static_cast<size_t>(
        std::count_if(asked.begin(), asked.end(), [&](const auto& r) { return r.first == command; }));
  }
};

class Session : public ManagerStory {
 public:
  Session() {
    // The closure holds its own shared pointer to the table. The fixture's members are destroyed
    // before those of its base class, the player among them, so a request made while the player is
    // torn down still finds a live table.
    internals().strategyInfoRequest = [requests = requests](const std::string& command, const Value& info) {
      requests->asked.emplace_back(command, info);
      // A command without a prepared answer gets a null value, so a test lists just the answers it
      // cares about.
      const auto found = requests->answers.find(command);
      return found == requests->answers.end() ? Value() : found->second;
    };
  }

  std::shared_ptr<StrategyRequests> requests = std::make_shared<StrategyRequests>();
};

/// The host's settings source, in place of the library's for as long as it lives.
class HostSettings : public KRPSettingsManagerDataSource {
 public:
  explicit HostSettings(Value settings) : settings_(std::move(settings)) {}
  std::optional<Value> currentSettings() override { return settings_; }

 private:
  Value settings_;
};

TEST_F(Session, EveryPlayKeepsTheHostsSettingsAndAppliesWhatTheAppSet) {
  auto& store = KRPSettingsManager::defaultManager();
  // What the story changes process-wide goes back at its end, the app's override before the source is read again.
  struct Restore {
    std::shared_ptr<KRPSettingsManagerDataSource> source = KRPSettingsManager::defaultManager().dataSource();
    // As a destructor this also runs when a failed ASSERT leaves the test early, so the
    // process-wide store is not left changed for the tests that follow.
    ~Restore() {
      KRPSettingsManager::defaultManager().updateSettingValue(nullptr, KRPSettingsItemKeySlowPlaySpeed);
      settings::setDataSource(source);
      settings::updateCurrentSettings();
    }
  } restore;
  const auto host = std::make_shared<HostSettings>(
      Value{{KRPSettingsItemKeyPlayerLogCallbackEnabled, 1}, {KRPSettingsItemKeyCatchupSpeed, 1.5}});
  settings::setDataSource(host);
  settings::updateCurrentSettings();
  player->setProperty(BrioPlayerKeySetSlowSpeed, 0.8);

  // The second turn matters most: it would show if starting or stopping the first play had put the
  // settings back to their defaults.
  for (int play = 1; play <= 2; ++play) {
    SCOPED_TRACE(play);
    logs.clear();
    playURL();
    player->stop();
    EXPECT_TRUE(store.isPlayerLogCallbackEnabled());
    EXPECT_TRUE(logs.has(2, R"("event_key":"play_stop")")) << "the records reach the app's log callback";
    EXPECT_FLOAT_EQ(store.catchSpeed(), 1.5f);
    EXPECT_FLOAT_EQ(store.slowSpeed(), 0.8f) << "what the app set";
    // Where neither the host nor the app says anything, the settings keep their own defaults.
    EXPECT_FALSE(store.shouldUseTraitObjectInVideo());
    EXPECT_FALSE(store.zephvc1SoftwareDecodeForbiden());
    EXPECT_TRUE(store.formatFallbackList().is_null());
  }
}

TEST_F(Session, APlaySessionStartsWithTheStrategyAnswers) {
  requests->answers["updateValueForKey"] = {{"net_effective_connection_type", 4}};
  requests->answers["startPlaySession"] = {{"personalTransParams", {{"Bandwidth", 1}}}, {"dynamicSrType", 2}};
  // Left over from an earlier play, as it were: the new session must bring this flag back to false
  // and the retry limit of 3 back to 50.
  internals().playback.shouldPlayerCloseWithoutStop = true;
  internals().retryMaximumTimesInError = 3;
  internals().configuration.retryMaxCount = 0;  // so that the configuration leaves the retry values alone
  playURL();

  EXPECT_EQ(requests->last("updateValueForKey"), (Value{{"krp_strategy_info_request_key", "qznet_nqe_info"}}));
  EXPECT_EQ(internals().NEQInfo, (Value{{"net_effective_connection_type", 4}}));
  EXPECT_EQ(textAt(requests->last("startPlaySession"), "orrinName"), "live");
  EXPECT_TRUE(isNumber(member(requests->last("startPlaySession"), "vbitrate")));
  EXPECT_EQ(internals().orrinName, "live");
  EXPECT_EQ(item()->strategyBandWidth, 1024);
  EXPECT_EQ(item()->dynamicSrType, 2);
  EXPECT_EQ(item()->liveVVSessionID, item()->currentLiveStreamSessionID());
  EXPECT_FALSE(internals().playback.shouldPlayerCloseWithoutStop);
  EXPECT_EQ(internals().retryMaximumTimesInError, 50);
  EXPECT_EQ(optionValue(option::IgnoreAudioInterruption), Value(0));
  EXPECT_EQ(optionValue(option::BinarySei), Value(0));
}

TEST_F(Session, StrategyBandwidthIsKeptInThirtyTwoBitsWithoutWrapping) {
  const std::vector<std::pair<Value, int32_t>> cases = {
      {Value(1), 1024},
      {Value("1"), -1},
      {Value(int64_t{5'000'000'000}), std::numeric_limits<int32_t>::max()},
      {Value(int64_t{-5'000'000'000}), std::numeric_limits<int32_t>::min()},
  };
  // The figure is multiplied by 1024 and then held within 32 bits: 1 gives 1024, while
  // 5,000,000,000 ends at the largest value and its negative at the smallest. Text is not
  // converted, so "1" counts as no bandwidth and leaves -1.
  for (const auto& [bandwidth, expected] : cases) {
    requests->answers["startPlaySession"] = {{"personalTransParams", {{"Bandwidth", bandwidth}}}};
    playURL();
    EXPECT_EQ(item()->strategyBandWidth, expected) << bandwidth;
    player->stop();
  }
}

TEST_F(Session, TheApplicationNameIsTheFirstFolderOfTheStreamPath) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://127.0.0.1/live/stream.flv", "live"},
      {"http://127.0.0.1/stream.flv", "stream.flv"},
      {"http://127.0.0.1/", ""},
  };
  // The first part of the path counts even when it is no folder: with /stream.flv the file name
  // itself becomes the name, and a bare slash gives an empty one.
  for (const auto& [url, name] : cases) {
    playURL(url);
    EXPECT_EQ(internals().orrinName, name) << url;
    player->stop();
  }
}

TEST_F(Session, ThePreviewFlagComesFromTheMonitoringInformation) {
  const std::vector<std::pair<Value, bool>> cases = {{Value(1), true}, {Value(0), false}, {Value(), false}};
  for (const auto& [flag, preview] : cases) {
    internals().monitoringUserInfo = {{"product_line", "live"}};
    // A null flag stands for a missing entry, so the key is left out altogether. The line above
    // has already dropped the flag of the previous case.
    if (!flag.is_null()) internals().monitoringUserInfo["is_preview"] = flag;
    playURL();
    EXPECT_EQ(accessLog()->isPreview, preview) << flag;
    player->stop();
  }
}

TEST_F(Session, TheStopStepEndsTheSessionAtTheStrategyServiceOnce) {
  requests->answers["updateValueForKey"] = {{"net_effective_connection_type", 3}};
  const std::vector<std::pair<int64_t, int64_t>> speeds = {{1000, 8}, {124, 0}};
  // Bytes per second become whole kilobits of 1000 bits, cut off and not rounded: 1000 x 8 / 1000
  // is 8, while 124 x 8 is 992 bits and gives 0.
  for (const auto& [bytesPerSecond, kilobits] : speeds) {
    playURL();
    core()->answerInt(24, bytesPerSecond);
    accessLog()->startCounterStallTimerWithIntervalInMillSecond(2000);
    player->stop();
    const Value info = requests->last("stopPlaySession");
    EXPECT_EQ(int64At(info, "download_speed"), kilobits) << bytesPerSecond;
    EXPECT_EQ(int64At(info, "connect_type"), 3);
    EXPECT_FALSE(accessLog()->stallCounterInterval());
  }

  const size_t stops = requests->count("stopPlaySession");
  const auto records = observer->records.size();
  // Started again on a player that has already stopped, to show that the second stop still reaches
  // the timers although it sends no request and no records.
  accessLog()->startCounterStallTimerWithIntervalInMillSecond(2000);
  player->stop();
  EXPECT_EQ(requests->count("stopPlaySession"), stops) << "a second stop ends no session";
  EXPECT_EQ(observer->records.size(), records) << "nor writes final records";
  EXPECT_FALSE(accessLog()->stallCounterInterval()) << "its timers still stop";
}

TEST_F(Session, AnItemReplacedInsideTheFinalRecordsLeavesTheStopToThePlayItEnds) {
  playURL();
  core()->changeItemStatus(ItemStatus::FirstFrameRendered);
  // Inside the play's last "playing" record the app moves to another stream, one that the strategy module serves.
  observer->onEvent = [&](KRPManager&, const std::string& event) {
    if (event != "onMonitorLog" || textAt(observer->records.back(), "event_key") != "playing") return;
    observer->onEvent = nullptr;
    player->replaceCurrentItemWithURL("http://127.0.0.2/live/next.flv");
    item()->enableUseTzn = true;
  };
  player->stop();

  // By the time the stop step gets here the current item is the new one, which has enableUseTzn
  // set. The one request shows that the choice was made by the item whose play is ending.
  EXPECT_EQ(requests->count("stopPlaySession"), 1u) << "the stopped play's item asks the app";
  // The play's records from its start to its stop, both included, all counted on its own access log.
  const auto keys = observer->recordKeys();
  const auto start = std::ranges::find(keys, "start_play");
  const auto stop = std::ranges::find(keys, "play_stop");
  ASSERT_NE(stop, keys.end());
  // The positions in keys are used as positions in the records. Both ends count, hence the + 1: a
  // start at position 2 and a stop at 7 make 6 records.
  EXPECT_EQ(int64At(observer->records[static_cast<size_t>(stop - keys.begin())], "log_total_count_when_playing"),
            stop - start + 1);
}

TEST_F(Session, EveryPlayWithAURLRefreshesTheSessionAndStartsTheStallCounter) {
  internals().session.stallCounterEnable = true;
  internals().session.stallCounterIntervalInMillSeconds = 3000;
  internals().bizSessionId = "biz-1";
  useURL();
  item()->preferences()->enableSmoothlySwitch = true;
  player->play();
  ASSERT_TRUE(runUntil([&] { return core() != nullptr; }));
  EXPECT_EQ(accessLog()->stallCounterInterval(), Seconds(3.0));
  EXPECT_EQ(item()->bizSessionID, "biz-1");
  EXPECT_FALSE(item()->preferences()->enableSmoothlySwitch);

  // Playing again without a stop in between must still give the item a new session identifier, not
  // carry on under the old one.
  const auto before = item()->currentLiveStreamSessionID();
  internals().playback.play(std::nullopt);
  EXPECT_NE(item()->currentLiveStreamSessionID(), before);
}

TEST_F(Session, APreCreatedPlayerIsPreparedAndResumedByTheFirstPlay) {
  auto& session = internals().session;
  const auto prepared = KRPPlayerItem::playerItemWithURL(Url::parse(kStreamURL));

  session.prepare(nullptr);
  EXPECT_TRUE(logs.has(3, "Input item is null."));
  session.prepare(prepared);
  EXPECT_TRUE(logs.has(3, "Not enable Pre-Created player feature, should not call prepare."));
  EXPECT_EQ(player->state(), KRPManagerStateIdle);
  EXPECT_EQ(item(), nullptr);

  // The calls before this were refused and left neither a state nor an item behind. With the
  // settings on, the same item is accepted, and prepare brings up a core without playing it or
  // writing a start_play record.
  setting("live_sdk_enable_pre_created_player", 1);
  setting("live_sdk_enable_player_prepare_optimize", 1);
  session.prepare(prepared);
  EXPECT_TRUE(logs.has(2, "call KRPManager prepare."));
  EXPECT_EQ(player->state(), KRPManagerStatePrepared);
  ASSERT_TRUE(runUntil([&] { return core() && core()->received("prepare"); }));
  EXPECT_FALSE(core()->received("play"));
  EXPECT_THAT(observer->recordKeys(), Not(Contains("start_play")));

  session.prepare(prepared);
  EXPECT_TRUE(logs.has(3, "Player state:1, should not call prepare."));

  player->play();
  EXPECT_EQ(player->state(), KRPManagerStatePlaying);
  EXPECT_TRUE(core()->received("play"));
  EXPECT_THAT(observer->recordKeys(), Contains("start_play"));
}

TEST_F(Session, PrepareRefusesAnRtsStream) {
  // The feature has to be on, otherwise prepare would already refuse for that reason and the check
  // of the stream format would not be reached.
  setting("live_sdk_enable_pre_created_player", 1);
  const auto rts = KRPPlayerItem::playerItemWithURL(Url::parse(kStreamURL));
  rts->preferences()->options["SuggestFormat"] = KRPMediaFormatTypeLLS;
  internals().session.prepare(rts);
  EXPECT_TRUE(logs.has(3, "rts room, please not invoke prepare"));
  EXPECT_EQ(player->state(), KRPManagerStateIdle);
}

TEST_F(Session, MalformedPullControlMessagesAreRefused) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not json", "controlMessage, not json"},
      {R"({"command": "pull_stop", "params": "{}"})", "controlMessage, no pull restart cmd"},
      {R"({"command": "pull_restart"})", "controlMessage, no params"},
      {R"({"command": "pull_restart", "params": "[1]"})", "controlMessage, no params obj"},
  };
  // Each message gets one step further than the one before: it fails to parse, has the wrong
  // command, lacks params, or has params that parse to an array instead of a dictionary. The
  // distinct log line tells which step refused it.
  for (const auto& [message, line] : cases) {
    EXPECT_FALSE(player->setPullControlMessageInfo(message)) << message;
    EXPECT_TRUE(logs.has(1, line)) << message;
  }
  setting("live_sdk_enable_report_pull_restart", false);
  EXPECT_TRUE(player->setPullControlMessageInfo("not json"));
  EXPECT_TRUE(logs.has(2, "controlMessage disable by setting"));
}

TEST_F(Session, APullRestartReportsTheRenderTimesOfThePreviousPlay) {
  playURL();
  // The params are JSON text inside JSON and are parsed a second time. This message carries no
  // stream_data; it only asks that the next stop note the render times, so the core's answers must
  // be set before that stop.
  EXPECT_TRUE(player->setPullControlMessageInfo(R"({"command": "pull_restart", "params": "{\"a\": 1}"})"));
  EXPECT_TRUE(internals().session.recordLastRenderTsInStop);

  core()->answerInt(static_cast<int32_t>(KRPOption::keyForIdentifier(option::LastAudioRenderTimestamp)), 5000);
  core()->answerInt(static_cast<int32_t>(KRPOption::keyForIdentifier(option::LastVideoRenderTimestamp)), 6000);
  player->stop();
  EXPECT_EQ(internals().session.lastAudioRenderTs, 5000);
  EXPECT_EQ(internals().session.lastVideoRenderTs, 6000);

  // With stream_data present, the noted times of 5000 and 6000 pass to the item. The session then
  // goes back to -1 and stops recording, so they are not reported twice.
  EXPECT_TRUE(
      player->setPullControlMessageInfo(R"({"command": "pull_restart", "params": "{\"stream_data\": \"{}\"}"})"));
  EXPECT_EQ(item()->lastAudioRenderTs, 5000);
  EXPECT_EQ(item()->lastVideoRenderTs, 6000);
  EXPECT_TRUE(logs.has(2, "controlMessage, lastAudioRenderTime: 5000, lastVideoRenderTime: 6000"));
  EXPECT_FALSE(internals().session.recordLastRenderTsInStop);
  EXPECT_EQ(internals().session.lastAudioRenderTs, -1);
  EXPECT_THAT(observer->recordKeys(), Contains("pull_restart"));
}

// What the ticks hand the stream-IO module is told in stream_io_notices_test.cpp, with the module listening.
TEST_F(Session, EveryStopEndsTheStreamIoTimer) {
  playURL();
  auto& session = internals().session;
  session.startFerrowTask();
  // Checked first, so that the invalid timer at the end can be put down to the stop.
  EXPECT_TRUE(session.pcdnTaskTimer.isValid());
  player->stop();
  EXPECT_FALSE(session.pcdnTaskTimer.isValid());
}

TEST_F(Session, TheAutomaticSwitchRecordTellsTheExternalSmoothSwitch) {
  playURL();
  item()->preferences()->options["ReplaceABRSwitchReportingWithLLASHSwitch"] = false;
  Value published;
  const auto subscription = accessLog()->observeCurrentAccessLogInfo([&](const Value& record) { published = record; });
  const std::vector<std::pair<int64_t, int64_t>> reasons = {{-1, 0}, {0, 1}, {3, 2}};
  // The record does not carry the reason as it is: -1 means no external switch and gives 0, a
  // reason of 0 gives 1, and 3 gives 2.
  for (const auto& [reason, external] : reasons) {
    internals().smoothSwitchReason = reason;
    // Cleared each time, so that the record of the previous turn can't satisfy the checks if no
    // new one is published.
    published = nullptr;
    internals().session.willSwitchBitrateAutomatically(1000, 2000);
    EXPECT_EQ(int64At(published, "external_smooth_switch"), external) << reason;
    EXPECT_EQ(int64At(published, "smoothly_switch"), 0);
    EXPECT_THAT(textAt(published, "abr_switch_info").value_or(""), ::testing::StartsWith("abr_"));
  }

  item()->preferences()->options["ReplaceABRSwitchReportingWithLLASHSwitch"] = true;
  published = nullptr;
  internals().session.willSwitchBitrateAutomatically(2000, 1000);
  EXPECT_FALSE(hasMember(published, "external_smooth_switch")) << "the LLASH switch reports it instead";
}

}  // namespace
}  // namespace brio::test
