// The quality-record road from an item's access log to the app, and the statistics and debug views beside it.

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/event_log_reporter.h>
#include <brio/player.h>
#include <brio/services.h>
#include <brio/settings.h>

#include "manager/manager_internals.h"
#include "platform/core_keys.h"
#include "platform/value.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "quality/access_log.h"
#include "settings/settings_manager.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/monitor.h"
#include "support/tool.h"
#include "tests/support/manager_story.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted/scripted_engine.h"
#include "tests/support/switching_story.h"
#include "tests/support/wait.h"

namespace brio::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

/// Keeps every record it hears, from either listener.
class RecordListener : public BrioPlayerObserver, public KRPDelegate {
 public:
  void onMonitorLog(KRPManager&, const Value& record, const std::string& eventName) override {
    observed.push_back(record);
    eventNames.push_back(eventName);
  }
  void onMonitorLog(const Value& record) override { delegated.push_back(record); }
  void onStatistics(KRPManager&, const BrioPlayerStatistics& value) override { statistics.push_back(value); }

  /// The "event_key" of each record the observer heard.
  std::vector<std::string> keys() const {
    std::vector<std::string> found;
    for (const auto& record : observed) found.push_back(textAt(record, "event_key").value_or("-"));
    return found;
  }

  std::vector<Value> observed;
  std::vector<std::string> eventNames;
  std::vector<Value> delegated;
  std::vector<BrioPlayerStatistics> statistics;

  void clear() {
    observed.clear();
    eventNames.clear();
    delegated.clear();
  }
};

class ManagerMonitoring : public ManagerStory {
 protected:
  ManagerMonitoring() {
    player->setObserver(listener);
    player->setDelegate(listener);
  }
  ~ManagerMonitoring() override {
    registry::provide(kEventLogReporterComponent, nullptr);
    if (player) player->destroy();
  }

  void play(const std::string& url = "http://127.0.0.1:8080/live/stream-42.flv") { playURL(url); }

  /// A record as the access log publishes it.
  void publish(const std::string& eventKey, Value fields = Value::object()) {
    fields["event_key"] = eventKey;
    monitoring().currentAccessLogInfoDidChange(fields);
  }

  KRPManagerMonitoring& monitoring() { return internals().monitoring; }

  std::shared_ptr<RecordListener> listener = std::make_shared<RecordListener>();
};

TEST_F(ManagerMonitoring, APlaysRecordsReachBothListenersStampedAndNumberedInOrder) {
  play();
  core()->changeItemStatus(ItemStatus::FirstFrameRendered);
  player->stop();

  const auto keys = listener->keys();
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.front(), "start_play");
  EXPECT_EQ(keys.back(), "play_stop");
  EXPECT_EQ(listener->delegated, listener->observed);

  for (size_t i = 0; i < listener->observed.size(); ++i) {
    const Value& record = listener->observed[i];
    EXPECT_EQ(textAt(record, "log_type"), kClientMonitorLogType);
    EXPECT_EQ(textAt(record, "live_sdk_version"), KRPMonitor::liveSdkVersion());
    EXPECT_EQ(textAt(record, "app_session_uuid"), getAppSessionUUID());
    EXPECT_EQ(textAt(record, "product_line"), "live");
    EXPECT_EQ(listener->eventNames[i], "livesdk_live_client_tevrin_monitor_log");
    if (i > 0) {
      EXPECT_EQ(int64At(record, "event_index"), *int64At(listener->observed[i - 1], "event_index") + 1);
    }
  }
  EXPECT_EQ(int64At(listener->observed.back(), "log_total_count_when_playing"),
            static_cast<int64_t>(listener->observed.size()));
}

TEST_F(ManagerMonitoring, CountsTheRecordsFromStartPlayThroughPlayStop) {
  play();
  listener->clear();
  for (const char* key : {"start_play", "first_frame", "playing", "playing", "playing", "play_stop", "playing"}) {
    publish(key);
  }
  ASSERT_EQ(listener->observed.size(), 7u);
  EXPECT_EQ(int64At(listener->observed[5], "log_total_count_when_playing"), 6);
  EXPECT_FALSE(hasMember(listener->observed[4], "log_total_count_when_playing"));
  EXPECT_EQ(accessLog()->safeGetEventCountFromPlayStartToPlayStop(), KRPPlayerItemAccessLogCountingStateNotStart);

  // A "play_stop" without a "start_play" before it is counted from -1.
  publish("play_stop");
  EXPECT_EQ(int64At(listener->observed.back(), "log_total_count_when_playing"), 0);
}

TEST_F(ManagerMonitoring, AStoppedPlayerDropsAllButStartPlayWhenTheSettingSaysSo) {
  setting(KRPSettingsItemKeyEnableUseStopState, true);
  play();
  player->stop();
  listener->clear();

  publish("playing");
  monitoring().currentAccessLogInfoDidChange(Value{{"request_url", "none"}});
  EXPECT_THAT(listener->observed, IsEmpty());

  publish("start_play");
  publish("start_play");
  ASSERT_EQ(listener->observed.size(), 2u);
  // Dropped records consumed no number.
  EXPECT_EQ(int64At(listener->observed[1], "event_index"), *int64At(listener->observed[0], "event_index") + 1);
}

TEST_F(ManagerMonitoring, PerKeyNumbersOnlyForTheKeysThatHaveThem) {
  setting(KRPSettingsItemKeyEnableUseNewEventIndex, true);
  play();
  listener->clear();
  publish("first_frame");
  publish("stall");
  publish("first_frame");

  ASSERT_EQ(listener->observed.size(), 3u);
  const auto first = int64At(listener->observed[0], "event_key_index");
  ASSERT_TRUE(first.has_value());
  EXPECT_GT(*first, 0);
  EXPECT_FALSE(hasMember(listener->observed[1], "event_key_index"));
  EXPECT_EQ(int64At(listener->observed[2], "event_key_index"), *first + 1);
}

TEST_F(ManagerMonitoring, TwoPlayersShareOneNumbering) {
  play();
  const auto other = KRPManager::create();
  const auto otherListener = std::make_shared<RecordListener>();
  other->setObserver(otherListener);
  other->setPlayUrl("http://127.0.0.1:8080/live/stream-43.flv");
  other->play();
  listener->clear();
  otherListener->observed.clear();

  publish("playing");
  internalsOf(*other).monitoring.currentAccessLogInfoDidChange(Value{{"event_key", "playing"}});
  publish("playing");

  ASSERT_EQ(listener->observed.size(), 2u);
  ASSERT_EQ(otherListener->observed.size(), 1u);
  const int64_t first = *int64At(listener->observed[0], "event_index");
  EXPECT_EQ(int64At(otherListener->observed[0], "event_index"), first + 1);
  EXPECT_EQ(int64At(listener->observed[1], "event_index"), first + 2);
  other->destroy();
}

TEST_F(ManagerMonitoring, MonitoringInformationOverridesTheRecordsOwnKeys) {
  play();
  monitoring().setCommonTag("tag-1");
  listener->clear();
  publish("playing", Value{{"common_tag", "from the record"}, {"product_line", "x"}});

  ASSERT_EQ(listener->observed.size(), 1u);
  EXPECT_EQ(textAt(listener->observed[0], "common_tag"), "tag-1");
  EXPECT_EQ(textAt(listener->observed[0], "product_line"), "live");
  EXPECT_TRUE(hasMember(listener->observed[0], "settings_info"));
}

TEST_F(ManagerMonitoring, TheSessionIdentifierIsTakenFromTheRequestURL) {
  const Value fromURL{{"play_format", "flv"},
                      {"request_url", "http://cdn.example.com/live/stream-1.flv?_session_id=abc"},
                      {"live_stream_session_id", "old"}};
  EXPECT_EQ(textAt(monitoring().tryCorrectLiveStreamSessionID(fromURL), "live_stream_session_id"), "abc");

  for (const char* format : {"flv", "llash"}) {
    const Value without{{"play_format", format},
                        {"request_url", "http://cdn.example.com/live/stream-1.flv"},
                        {"live_stream_session_id", "own"}};
    // No switch is running, so even an "llash" record keeps its own.
    EXPECT_EQ(monitoring().tryCorrectLiveStreamSessionID(without), without) << format;
  }
}

class MonitoringOfAdaptiveStream : public SwitchingStory {};

TEST_F(MonitoringOfAdaptiveStream, AnLlashRecordWithoutASessionTakesTheSwitchesOwn) {
  playVariant(ladderStream({{"hd", 2000000, "1280x720"}, {"sd", 1000000, "854x480"}}, true), "auto",
              KRPMediaFormatTypeLLASH);
  core()->changeItemStatus(ItemStatus::FirstFrameRendered);
  advance(5);
  auto& llash = internals().llash;
  core()->post("QzPlayerLLASHSwitchPerformedNotification",
               Value{{"identifier", llash.updateLLASHTargetBitrate(1000000, false)}});
  const auto session = llash.LLASHCurrentSessionID();
  ASSERT_TRUE(session);

  auto& road = internals().monitoring;
  const std::string url = "http://cdn.example.com/live/stream-1.flv";
  const Value llashRecord{{"play_format", "llash"}, {"request_url", url}, {"live_stream_session_id", "own"}};
  EXPECT_EQ(textAt(road.tryCorrectLiveStreamSessionID(llashRecord), "live_stream_session_id"), *session);
  const Value flvRecord{{"play_format", "flv"}, {"request_url", url}, {"live_stream_session_id", "own"}};
  EXPECT_EQ(road.tryCorrectLiveStreamSessionID(flvRecord), flvRecord);
  // The URL's own identifier comes first.
  const Value withOwn{{"play_format", "llash"}, {"request_url", url + "?_session_id=abc"}};
  EXPECT_EQ(textAt(road.tryCorrectLiveStreamSessionID(withOwn), "live_stream_session_id"), "abc");
}

TEST_F(ManagerMonitoring, RtcTracesGoUnderTheirOwnEventName) {
  play();
  listener->clear();
  internals().events->handleRtcTraceInfoDidReceiveNotification(
      {"QzPlayerRtcTraceInfoDidReceiveNotification", core(), Value{{"trace", "t1"}}});
  // Another player's trace, and one without a text, are ignored.
  internals().events->handleRtcTraceInfoDidReceiveNotification(
      {"QzPlayerRtcTraceInfoDidReceiveNotification", this, Value{{"trace", "t2"}}});
  internals().events->handleRtcTraceInfoDidReceiveNotification(
      {"QzPlayerRtcTraceInfoDidReceiveNotification", core(), Value{{"trace", 3}}});

  ASSERT_EQ(listener->observed.size(), 1u);
  const Value& record = listener->observed[0];
  EXPECT_EQ(listener->eventNames[0], "livesdk_live_client_tevrin_webrtc_monitor_log");
  EXPECT_EQ(textAt(record, "log_type"), kWebRtcMonitorLogType);
  EXPECT_EQ(textAt(record, "rtc_trace_info"), "t1");
  EXPECT_EQ(textAt(record, "product_line"), "rts");
  EXPECT_FALSE(hasMember(record, "live_sdk_version"));
  EXPECT_TRUE(hasMember(record, "event_index"));
}

class Reporter : public KRPEventLogReporter {
 public:
  void reportTEVRIN(const std::string& eventName, const Value& params) override {
    reports.emplace_back(eventName, params);
  }
  std::vector<std::pair<std::string, Value>> reports;
};

class AppInfo : public KRPAppInfoFetcher {
 public:
  std::optional<Value> getAppInfo() override { return Value{{"app_name", "demo"}}; }
};

TEST_F(ManagerMonitoring, TheHostsReporterGetsEachRecordWithTheAppInformation) {
  const auto reporter = std::make_shared<Reporter>();
  const auto appInfo = std::make_shared<AppInfo>();
  registry::provide(kEventLogReporterComponent, [reporter] { return reporter; });
  player->setAppInfoFetcher(appInfo);
  play();
  listener->clear();

  setting(KRPSettingsItemKeyShouldReportByTevrin, false);
  reporter->reports.clear();
  publish("playing");
  EXPECT_THAT(reporter->reports, IsEmpty()) << "reports only while the setting is on";

  setting(KRPSettingsItemKeyShouldReportByTevrin, true);
  publish("playing");
  ASSERT_EQ(reporter->reports.size(), 1u);
  EXPECT_EQ(reporter->reports[0].first, "livesdk_live_client_tevrin_monitor_log");
  EXPECT_EQ(textAt(reporter->reports[0].second, "app_name"), "demo");
  EXPECT_EQ(reporter->reports[0].second, listener->observed.back());

  // Without a reporter the listeners are served as usual, and each record costs one warning.
  registry::provide(kEventLogReporterComponent, nullptr);
  logs.clear();
  publish("playing");
  EXPECT_EQ(listener->observed.size(), 3u);
  EXPECT_EQ(logs.count(3, "tracker not found."), 1u);
}

TEST_F(ManagerMonitoring, TheAppsLogCallbackHearsTheCountedRecordBeforeItIsNumbered) {
  // Without an app's callback the text goes to the library's log, where the story hears it. The process takes only
  // its first callback, and another story may have set that one.
  if (KRPManager::logCallback()) GTEST_SKIP() << "an app's log callback, set earlier in this process, hears them";
  const auto records = [&] {
    std::vector<Value> found;
    for (const auto& line : logs.lines()) {
      const Value record = parseJsonObject(line.message);
      if (line.level == 2 && hasMember(record, "event_key")) found.push_back(record);
    }
    return found;
  };
  play();

  setting(KRPSettingsItemKeyPlayerLogCallbackEnabled, false);
  logs.clear();
  publish("start_play");
  EXPECT_THAT(records(), IsEmpty()) << "only while the setting is on";

  setting(KRPSettingsItemKeyPlayerLogCallbackEnabled, true);
  publish("playing");
  publish("play_stop");

  const auto heard = records();
  ASSERT_EQ(heard.size(), 2u);
  const Value& stop = heard.back();
  EXPECT_EQ(textAt(stop, "event_key"), "play_stop");
  EXPECT_EQ(int64At(stop, "log_total_count_when_playing"), 3);
  EXPECT_EQ(textAt(stop, "log_type"), kClientMonitorLogType);
  EXPECT_FALSE(hasMember(stop, "event_index"));
  EXPECT_FALSE(hasMember(stop, "app_session_uuid"));
  EXPECT_TRUE(hasMember(listener->observed.back(), "event_index")) << "the listeners get the numbered copy";
}

TEST_F(ManagerMonitoring, BandwidthFiguresAreAbsentUntilTheEngineHasAnEstimate) {
  play();
  EXPECT_EQ(monitoring().estimatedBandwidthInKbps(), -1);
  EXPECT_EQ(monitoring().bandwidthEstimationSamplesAverage(), -1);
  const auto key = [](OptionId identifier) { return static_cast<int32_t>(KRPOption::keyForIdentifier(identifier)); };
  core()->answerFloat(key(option::EstimatedBandwidth), 2'500'000);
  core()->answerFloat(key(option::FlvTagBasedSpeed), 812.9F);
  core()->answerInt(core_key::DownloadSpeed, 250'000);

  EXPECT_EQ(monitoring().estimatedBandwidthInKbps(), 2500);
  EXPECT_EQ(monitoring().downloadSpeedBasedFLVTagInKbps(), 812);
  EXPECT_EQ(monitoring().downloadSpeedInKbps(), 2000);
  // A speed from outside that would overflow on the way to bits stays the largest figure.
  core()->answerInt(core_key::DownloadSpeed, INT64_MAX / 2);
  EXPECT_EQ(monitoring().downloadSpeedInKbps(), INT64_MAX / 1000);
}

TEST_F(ManagerMonitoring, FormattedDebugInformation) {
  play();
  core()->postVideoSize(720, 1280);
  const Value items = monitoring().formattedDebugInfoItems();

  EXPECT_EQ(member(items, keyDescription("video_resolution")), "720p");
  EXPECT_EQ(member(items, keyDescription("stall_reason")), "no stall");
  EXPECT_FALSE(hasMember(items, keyDescription("width")));
  EXPECT_FALSE(hasMember(items, keyDescription("height")));
  EXPECT_THAT(monitoring().formattedDebugInfo(), ::testing::HasSubstr(keyDescription("video_resolution") + ": 720p\n"));
}

TEST_F(ManagerMonitoring, LiveInformation) {
  play();
  core()->answerIPAddress("127.0.0.1");
  core()->answerInt(core_key::VideoBuffer, 900);
  const Value items = monitoring().liveInfoItems();

  EXPECT_EQ(items.size(), 14u);
  EXPECT_EQ(member(items, "cdn_ip"), "127.0.0.1");
  EXPECT_EQ(member(items, "video_buffer_time"), 900);
  EXPECT_EQ(member(items, "stream_name"), "stream-42");
  EXPECT_EQ(member(items, "push_client_width"), 0);
}

TEST_F(ManagerMonitoring, ConnectionInformationOnlyWhenTheVariantAsks) {
  play();
  EXPECT_EQ(monitoring().connectionInfo(), Value::object());
  internals().preferences()->enableGetConnectionInfo = true;
  EXPECT_EQ(monitoring().connectionInfo(), (Value{{"connectEnd", -1}}));
}

TEST_F(ManagerMonitoring, StatisticsSnapshot) {
  play();
  core()->answerInt(core_key::DownloadSpeed, 125'000);
  monitoring().onPlayerStaticData();

  ASSERT_EQ(listener->statistics.size(), 1u);
  EXPECT_EQ(listener->statistics[0].bitrate(), 1000);
  EXPECT_EQ(listener->statistics[0].bandwidthEstimation(), -1);
  EXPECT_EQ(listener->statistics[0].url(), "http://127.0.0.1:8080/live/stream-42.flv");
}

TEST(LiveStreamInfo, OfARecordsURL) {
  struct Case {
    Value record;
    std::optional<Value> expected;
  };
  const std::string proxied =
      "live://127.0.0.1:1234/play?u0=" + std::string("http%3A%2F%2Fcdn.example.com%2Flive%2Fstream-123_hd.flv%3Fa%3D1");
  const std::vector<Case> cases = {
      {Value{{"request_url", proxied}, {"play_format", "flv"}}, Value{{"scheme", "http"},
                                                                      {"domain", "cdn.example.com"},
                                                                      {"app", "live"},
                                                                      {"id", "123"},
                                                                      {"suffix", "hd"},
                                                                      {"play_format", "flv"}}},
      {Value{{"request_url", "none"},
             {"cdn_play_url", "https://cdn.example.com/stream-123.flv"},
             {"headers_host", "origin.example.com"}},
       Value{{"scheme", "https"},
             {"domain", "origin.example.com"},
             {"app", "none"},
             {"id", "123"},
             {"suffix", "none"},
             {"play_format", "none"}}},
      {Value{{"request_url", "https://cdn.example.com/live/a_b.flv"}}, Value{{"scheme", "https"},
                                                                             {"domain", "cdn.example.com"},
                                                                             {"app", "live"},
                                                                             {"id", "none"},
                                                                             {"suffix", "none"},
                                                                             {"play_format", "none"}}},
      {Value{{"play_format", "flv"}}, std::nullopt},
      {Value{{"request_url", "::not a url"}}, std::nullopt},
  };
  for (const auto& [record, expected] : cases) {
    EXPECT_EQ(KRPManager::liveStreamInfoWithMonitorLog(record), expected) << writeJson(record);
  }
}

TEST_F(ManagerMonitoring, MonitoringSetters) {
  monitoring().setCommonTag(std::nullopt);
  monitoring().setProjectKey(std::nullopt);
  EXPECT_EQ(monitoring().commonTag(), "none");
  EXPECT_EQ(member(internals().monitoringUserInfo, "project_key"), "-1");
  monitoring().setCommonTag("a");
  monitoring().setProjectKey("k");
  EXPECT_EQ(monitoring().commonTag(), "a");
  EXPECT_EQ(member(internals().monitoringUserInfo, "project_key"), "k");

  play();
  monitoring().setPreviewFlag(true);
  EXPECT_EQ(member(internals().monitoringUserInfo, "is_preview"), 1);
  EXPECT_TRUE(accessLog()->isPreview);

  const bool before = monitoring().shouldReportTimeSeries();
  monitoring().setShouldReportTimeSeries(!before);
  EXPECT_EQ(KRPMonitor::defaultMonitor().shouldReportTimeSeries.load(), !before);
  monitoring().setShouldReportTimeSeries(before);
}

/// Ends its player from inside every record it hears.
class Ender : public BrioPlayerObserver {
 public:
  enum class How { StopEachTime, DestroyAndDrop };
  explicit Ender(How how) : how_(how) {}
  void onMonitorLog(KRPManager& player, const Value&, const std::string&) override {
    ++calls;
    if (how_ == How::StopEachTime) {
      player.stop();
    } else if (const auto held = std::exchange(this->player, nullptr)) {
      held->destroy();
    }
  }
  std::shared_ptr<KRPManager> player;
  int calls = 0;

 private:
  How how_;
};

// The stop step publishes the final records while the state still reads playing; a stop from inside each of them
// must not run that step again.
TEST_F(ManagerMonitoring, AListenerThatStopsInsideEveryRecordCall) {
  const auto ender = std::make_shared<Ender>(Ender::How::StopEachTime);
  play();
  player->setObserver(ender);
  publish("playing");
  player->stop();
  EXPECT_GE(ender->calls, 2);
  EXPECT_EQ(player->state(), KRPManagerStateStopped);

  // Stopped already: a second stop publishes no final records.
  const int callsAfterStop = ender->calls;
  player->stop();
  EXPECT_EQ(ender->calls, callsAfterStop);
}

TEST_F(ManagerMonitoring, AListenerThatDestroysInsideAStopsFinalRecordLeavesThePlayerClosed) {
  const auto ender = std::make_shared<Ender>(Ender::How::DestroyAndDrop);
  play();
  player->setObserver(ender);
  ender->player = player;
  player->stop();
  EXPECT_GE(ender->calls, 1);
  EXPECT_EQ(player->state(), KRPManagerStateClosed);
}

TEST_F(ManagerMonitoring, AListenerThatDestroysAndDropsThePlayerInsideARecordCall) {
  const auto ender = std::make_shared<Ender>(Ender::How::DestroyAndDrop);
  play();
  player->setObserver(ender);
  ender->player = std::exchange(player, nullptr);
  const std::weak_ptr<KRPManager> weak = ender->player;
  auto& road = internalsOf(*ender->player).monitoring;

  road.currentAccessLogInfoDidChange(Value{{"event_key", "playing"}});
  EXPECT_TRUE(weak.expired());
  EXPECT_GE(ender->calls, 1);
}

}  // namespace
}  // namespace brio::test
