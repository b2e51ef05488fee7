/*
 * Follows plays to their end and checks the summary event "play_stop" and, when a setting asks for
 * it, a "session_stop" for each pull attempt. Tests about publishing collect events with Published
 * and finish with logPlaybackStop; the others build the event through stopEvent, whose argument
 * selects the session form. Expected times are sums of the manual clock's steps, counted from the
 * playback start, an attempt or the first frame. Building a stop event also closes what is still
 * open, such as an error run or an out-of-sync period, so it changes the log.
 */
#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/media_vocabulary.h>
#include <brio/services.h>
#include <brio/settings.h>

#include "platform/core_keys.h"
#include "platform/value.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "quality/abr_accounting.h"
#include "quality/access_log.h"
#include "quality/debug_information.h"
#include "quality/records/event_records.h"
#include "quality/stall_accounting.h"
#include "settings/settings_manager.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "tests/support/access_log_story.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted/scripted_engine.h"

namespace brio {
namespace {

using std::chrono::milliseconds;

// Absolute times in the records are this start plus the milliseconds a test has advanced.
constexpr int64_t kStart = test::ManualClock::kStartMs;

int32_t keyOf(OptionId option) { return static_cast<int32_t>(KRPOption::keyForIdentifier(option)); }

/// Every record a log publishes, in order.
class Published {
 public:
  // The callback keeps a pointer to this object, so a Published must stay at one address while it
  // is subscribed. Null values are not counted as records.
  explicit Published(const KRPPlayerItemAccessLog& log)
      : subscription_(log.observeCurrentAccessLogInfo([this](const Value& record) {
          if (!record.is_null()) records_.push_back(record);
        })) {}
  std::vector<std::string> keys() const {
    std::vector<std::string> keys;
    for (const auto& record : records_) keys.push_back(textAt(record, "event_key").value_or("?"));
    return keys;
  }
  std::vector<Value> all(std::string_view key) const {
    std::vector<Value> found;
    for (const auto& record : records_)
      if (textAt(record, "event_key") == key) found.push_back(record);
    return found;
  }
  // Gives a null Value when no such event was published, so a test should check is_object before
  // it trusts single fields.
  Value last(std::string_view key) const {
    const auto found = all(key);
    return found.empty() ? Value() : found.back();
  }

 private:
  // Declared before subscription_, so the list exists before the callback can run and is destroyed
  // after the subscription.
  std::vector<Value> records_;
  Subscription subscription_;
};

// Holds a setting for the length of a scope. The settings manager is shared by the whole process,
// so a value left behind would reach later tests. The destructor writes a null value and does not
// bring back an earlier one, so two of these for the same key must not be nested.
class SettingForTest {
 public:
  SettingForTest(std::string_view key, Value value) : key_(key) {
    KRPSettingsManager::defaultManager().updateSettingValue(std::move(value), key_);
  }
  ~SettingForTest() { KRPSettingsManager::defaultManager().updateSettingValue(Value(), key_); }

 private:
  std::string key_;
};

class StopRecords : public test::AccessLogStory {
 protected:
  // Logs a complete stall and moves the clock by its length, so the caller must add ms to its own
  // timeline.
  void stall(int64_t ms) {
    log->stalls().logStallStartWithReason(0);
    advance(ms);
    log->stalls().logStallEndWithReason(1);
  }
};

TEST_F(StopRecords, CleanPlaySummarisesTheWholePlay) {
  Published published(*log);
  // In ms from here: first frame at 300, stall from 2300 to 3100, stop at 4300. The play time is
  // 4300 - 300 = 4000 and includes the stall; first_stall_time is counted from the first frame,
  // 2300 - 300 = 2000.
  log->logPlaybackStartWithNEQInfo(Value());
  advance(300);
  log->logStartRender();
  advance(2000);
  stall(800);
  advance(1200);
  log->logPlaybackStop();

  Value stop = published.last("play_stop");
  ASSERT_TRUE(stop.is_object());
  EXPECT_EQ(stop["stop_time"], kStart + 4300);
  EXPECT_EQ(stop["is_stream_received"], 1);
  EXPECT_EQ(stop["code"], 0);
  EXPECT_EQ(stop["play_time"], 4000);
  EXPECT_EQ(stop["play_time_on_no_frame"], 0);
  EXPECT_EQ(stop["stall_time"], 800);
  EXPECT_EQ(stop["stall_count"], 1);
  EXPECT_EQ(stop["first_stall_time"], 2000);
  EXPECT_EQ(stop["first_stall_duration"], 800);
  EXPECT_EQ(stop["retry_count"], 0);
  EXPECT_EQ(stop["first_frame_retry_count"], 0);
  EXPECT_EQ(stop["first_frame_retry_duration"], 0);
  EXPECT_EQ(stop["error_recover_count"], 0);
  // Absent texts and figures read as dashboards expect them.
  EXPECT_EQ(stop["channel_id"], "none");
  EXPECT_EQ(stop["sdk_params"], kUndefinedTypeValue);  // a variant made from a URL is given none
  EXPECT_EQ(stop["strategy_settings_params"], "none");
  EXPECT_EQ(stop["strategy_common_trace"], "");
  EXPECT_EQ(stop["abr_switch_count_info"], "");
  EXPECT_EQ(stop["used_drm"], -1);
  EXPECT_EQ(stop["volume_balance_type"], -1);
  EXPECT_EQ(stop["source_stream_luft"], -1.0);
  EXPECT_EQ(stop["player_render_type"], -1);
  // The index belongs to session_stop, where it numbers the attempts.
  EXPECT_FALSE(stop.contains("index"));
  EXPECT_FALSE(stop.contains("vqscore_error"));

  Value& series = stop["session_time_series"];
  EXPECT_EQ(series["start_time"], kStart);
  EXPECT_EQ(series["duration"], 4300);
  for (const char* key : {"render_fps_series", "download_bitrate_series", "play_buffer_series", "stall_series",
                          "error_series", "push_stall_series"}) {
    EXPECT_TRUE(series.contains(key)) << key;
  }
  // The bitrate of the variant logged at the first frame.
  EXPECT_TRUE(stop["average_bitrate"].is_number());
  EXPECT_THAT(published.keys(), ::testing::Contains("play_stop"));
}

TEST_F(StopRecords, StopBeforeAnyFrameHasNoPlayTime) {
  log->logPlaybackStartWithNEQInfo(Value());
  advance(700);
  // Runs from 700 to 2000 ms with no frame shown. It goes into the bufferring fields and leaves
  // stall_count at 0, while the whole 2000 ms become play_time_on_no_frame.
  log->stalls().logStallStartWithReason(0);  // a stall before the first frame
  advance(1300);
  log->stalls().logStallEndWithReason(1);
  Value stop = log->records().stopEvent(false);
  EXPECT_EQ(stop["is_stream_received"], 0);
  EXPECT_EQ(stop["play_time"], 0);
  EXPECT_EQ(stop["play_time_preview"], 0);
  EXPECT_EQ(stop["play_time_on_no_frame"], 2000);
  EXPECT_EQ(stop["first_stall_time"], 0);
  EXPECT_EQ(stop["bufferring_time_before_first_frame"], 1300);
  EXPECT_EQ(stop["bufferring_count_before_first_frame"], 1);
  EXPECT_EQ(stop["stall_count"], 0);
}

TEST_F(StopRecords, WithoutAnyPullAttemptEveryTimeIsZero) {
  // No playback start was logged, so there is no time to count from. The play form still yields a
  // full record with zeros.
  Value stop = log->records().stopEvent(false);
  for (const char* key : {"is_stream_received", "play_time", "play_time_on_no_frame", "first_stall_time",
                          "first_frame_retry_duration", "room_play_time_ms"}) {
    EXPECT_EQ(stop[key], 0) << key;
  }
  EXPECT_EQ(stop["session_time_series"]["duration"], 0);
  EXPECT_EQ(stop["event_key"], "play_stop");
  // A session stop needs an attempt.
  EXPECT_EQ(log->records().stopEvent(true), Value::object());
}

TEST_F(StopRecords, RetriedPlayReportsEachSessionAndTheRetriesOfTheFirstFrame) {
  const SettingForTest sessionStop(KRPSettingsItemKeyShouldReportSessionStop, Value(true));
  Published published(*log);
  // In ms from here: retries at 1000 and 2500, first frame at 2700, stop at 5700. That makes three
  // attempts, of which two are retries, and the last retry began 2500 ms after the start, which is
  // the first_frame_retry_duration.
  log->logPlaybackStartWithNEQInfo(Value());
  advance(1000);
  log->stalls().logRetryStart();
  advance(1500);
  log->stalls().logRetryStart();
  advance(200);
  log->logStartRender();
  advance(3000);
  log->logPlaybackStop();

  auto sessions = published.all("session_stop");
  ASSERT_EQ(sessions.size(), 3u);
  for (size_t k = 0; k < sessions.size(); ++k) {
    EXPECT_EQ(sessions[k]["index"], k + 1);
    EXPECT_FALSE(sessions[k].contains("session_time_series"));
  }
  EXPECT_EQ(sessions[0]["start"], kStart);
  EXPECT_EQ(sessions[1]["start"], kStart + 1000);
  // The first attempt never showed a frame, so it has no play time even though it lasted 1000 ms.
  EXPECT_EQ(sessions[0]["play_time"], 0);
  EXPECT_EQ(sessions[2]["play_time"], 3000);  // since the last attempt's own first frame

  Value stop = published.last("play_stop");
  EXPECT_EQ(stop["first_frame_retry_count"], 2);
  EXPECT_EQ(stop["first_frame_retry_duration"], 2500);
  EXPECT_EQ(stop["retry_count"], 2);
  EXPECT_EQ(stop["play_time"], 3000);
  EXPECT_EQ(published.keys().back(), "play_stop");
}

TEST_F(StopRecords, WithoutTheSettingNoSessionStopIsPublished) {
  Published published(*log);
  log->logPlaybackStartWithNEQInfo(Value());
  // The second attempt makes this a play that would have sessions to report if the setting were
  // on.
  log->appendPullStreamEvent();
  log->logStartRender();
  log->logPlaybackStop();
  EXPECT_TRUE(published.all("session_stop").empty());
  EXPECT_EQ(published.all("play_stop").size(), 1u);
}

TEST_F(StopRecords, ErrorRunsCloseAtTheirRecoveryAndTheLastAtTheStop) {
  log->logPlaybackStartWithNEQInfo(Value());
  const auto error = [&](int64_t code) {
    auto event = std::make_shared<KRPPlayerItemAccessLogErrorEvent>();
    event->setError(Error{"test", code});
    statistics()->appendErrorEvent(event);
    return event;
  };
  // In ms from the start: e1 at 0, e2 at 100, recovery at 300, e3 at 500, stop at 900. An error
  // run begins with its first unrecovered error, so e2's recovery closes a run of 300 ms that e1
  // opened. The stop closes the second run after 400 ms.
  error(1);  // e1, never recovered
  advance(100);
  const auto e2 = error(2);
  advance(200);
  e2->recover();
  advance(200);
  const auto e3 = error(3);
  advance(400);
  Value stop = log->records().stopEvent(false);
  EXPECT_EQ(stop["error_recover_count"], 2);
  EXPECT_EQ(stop["error_recover_time"], 300 + 400);
  // Building the record marks the open error as recovered, so stopEvent is no mere read.
  EXPECT_TRUE(e3->hasRecovered());
  // The keys are milliseconds since the start, written as text, and the values are the error
  // codes.
  EXPECT_EQ(stop["session_time_series"]["error_series"], (Value{{"0", 1}, {"100", 2}, {"500", 3}}));
}

TEST_F(StopRecords, WaitOfTheCoreAndItsDirection) {
  log->logPlaybackStartWithNEQInfo(Value());
  // The sign carries the direction: a negative figure means is_waiting is 1, and wait_time holds
  // the amount without the sign.
  core().answerInt(core_key::WaitedAfterFirstFrame, -1500);
  Value stop = log->records().stopEvent(false);
  EXPECT_EQ(stop["wait_time"], 1500);
  EXPECT_EQ(stop["is_waiting"], 1);
  core().answerInt(core_key::WaitedAfterFirstFrame, 900);
  stop = log->records().stopEvent(false);
  EXPECT_EQ(stop["wait_time"], 900);
  EXPECT_EQ(stop["is_waiting"], 0);
}

TEST_F(StopRecords, VQScoreStateBecomesAnError) {
  item->preferences()->vqscoreConfig = Value{{"EnableReportInstantly", 0}};
  log->logPlaybackStartWithNEQInfo(Value());
  EXPECT_FALSE(log->records().stopEvent(false).contains("vqscore_series")) << "no list kept yet";
  log->vqscoreInfoList.emplace();
  EXPECT_EQ(log->records().stopEvent(false)["vqscore_series"], Value::array()) << "a kept list, even empty";
  log->vqscoreInfoList->push_back(Value{{"score", 71}});
  // The message stays available for all the states below, so its absence from a record comes from
  // the state and not from a silent core. The type passed here has to match the one the record
  // asks with.
  core().answerStringForType(keyOf(option::VQScoreErrorMessage), 18, "model missing");
  struct Case {
    int32_t state;
    int32_t error;
  };
  // Three states map to an error code of their own. The others, here 0 and 9, give 0 and leave the
  // message out.
  for (const Case c : {Case{3, -101}, Case{8, -102}, Case{10, -100}, Case{0, 0}, Case{9, 0}}) {
    core().answerIntForType(keyOf(option::VQScoreState), 18, c.state);
    Value stop = log->records().stopEvent(false);
    EXPECT_EQ(stop["vqscore_error"], c.error) << c.state;
    EXPECT_EQ(stop.contains("vqscore_error_msg"), c.error != 0) << c.state;
    EXPECT_EQ(stop["vqscore_series"], Value::array({Value{{"score", 71}}}));
  }
}

TEST_F(StopRecords, SuperResolutionFiguresOnlyWhenBothAreFinite) {
  log->logPlaybackStartWithNEQInfo(Value());
  core().answerFloat(keyOf(option::SuperResolutionCost), 4.5f);
  core().answerFloat(keyOf(option::SuperResolutionSuccessRate), 0.75f);
  Value stop = log->records().stopEvent(false);
  EXPECT_EQ(stop["sr_processor_cost"], 4.5);
  EXPECT_EQ(stop["sr_processor_success_rate"], 0.75);
  // The cost is still a valid 4.5, yet both fields go: one figure that is not finite removes the
  // pair.
  core().answerFloat(keyOf(option::SuperResolutionSuccessRate), std::numeric_limits<float>::infinity());
  stop = log->records().stopEvent(false);
  EXPECT_FALSE(stop.contains("sr_processor_cost"));
  EXPECT_FALSE(stop.contains("sr_processor_success_rate"));
}

TEST_F(StopRecords, FormatAndProtocolAddTheirFields) {
  newItem(KRPMediaFormatTypeCMAF);
  log->logPlaybackStartWithNEQInfo(Value());
  core().answerInt(keyOf(option::AudioRequestCdnCached), 1);
  Value stop = log->records().stopEvent(false);
  EXPECT_EQ(stop["audio_request_cdn_cached"], 1);
  EXPECT_FALSE(stop.contains("quic_report_cctk_tag_in_chlo"));

  // The new item has another format and protocol, so the two fields change places: the CMAF one
  // must vanish and the QUIC one appear.
  newItem("flv");
  item->preferences()->options = Value{{"SuggestProtocol", KRPMediaProtocolTypeQUIC}};
  // Makes sure the option really selects QUIC, as the checks below would otherwise fail for an
  // unrelated reason.
  ASSERT_EQ(item->preferences()->protocolType(), KRPMediaProtocolTypeQUIC);
  log->logPlaybackStartWithNEQInfo(Value());
  stop = log->records().stopEvent(false);
  EXPECT_EQ(stop["quic_report_cctk_tag_in_chlo"], "");
  EXPECT_FALSE(stop.contains("audio_request_cdn_cached"));
}

TEST_F(StopRecords, StopMovesAnOngoingOutOfSyncPeriodIntoTheStatistics) {
  log->logPlaybackStartWithNEQInfo(Value());
  // The period is still running when the record is built. The stop must end it and move it to the
  // statistics before counting, or its 600 ms would be missing. Clearing the pointer keeps a later
  // stop from adding it twice.
  log->avOutSyncEvent = std::make_shared<KRPPlayerItemAccessLogAvOutSyncEvent>();
  log->avOutSyncEvent->start();
  advance(600);
  Value stop = log->records().stopEvent(false);
  EXPECT_EQ(log->avOutSyncEvent, nullptr);
  EXPECT_EQ(statistics()->avOutSyncEvents().size(), 1u);
  EXPECT_EQ(stop["av_out_sync_count"], 1);
  EXPECT_EQ(stop["av_out_sync_duration"], 600);
}

TEST_F(StopRecords, PlayedTwiceCountsOnlyTheSecondPlay) {
  Published published(*log);
  log->logPlaybackStartWithNEQInfo(Value());
  log->logStartRender();
  stall(500);
  log->logPlaybackStop();
  EXPECT_EQ(published.last("play_stop")["stall_count"], 1);

  // Empties the first play's statistics, or its stall would be counted again. The second play
  // starts at 500 + 10000 = 10500 ms, shows its frame 400 ms later and stops 1000 ms after that.
  log->removeAllEvents();
  advance(10000);
  log->logPlaybackStartWithNEQInfo(Value());
  advance(400);
  log->logStartRender();
  advance(1000);
  log->logPlaybackStop();
  auto stops = published.all("play_stop");
  ASSERT_EQ(stops.size(), 2u);
  Value& second = stops[1];
  EXPECT_EQ(second["stall_count"], 0);
  EXPECT_EQ(second["stall_time"], 0);
  EXPECT_EQ(second["retry_count"], 0);
  EXPECT_EQ(second["first_stall_time"], 0);
  EXPECT_EQ(second["play_time"], 1000);
  EXPECT_EQ(second["session_time_series"]["start_time"], kStart + 10500);
  EXPECT_EQ(second["abr_switch_total_stall_time"], 0);
}

TEST_F(StopRecords, TracesAndLoudnessReachTheStopRecord) {
  log->logPlaybackStartWithNEQInfo(Value());
  log->debugInfo().logStrategyCommonTraceInfo("s1,s2");
  // A missing trace must leave the earlier one standing, not clear it.
  log->debugInfo().logStrategyCommonTraceInfo(std::nullopt);
  log->debugInfo().logOrrinCommonTraceInfo("o7");
  log->setLoundnessInof(-14.5f, -1.0f);
  // Set after the playback start, which shows that the record takes these values from the item
  // when it is built.
  item->tznSettingParams = "tzn";
  item->isOpenGlobalVolumeBalance = true;
  item->volumeBalanceType = 2;
  Value stop = log->records().stopEvent(false);
  EXPECT_EQ(stop["strategy_common_trace"], "s1,s2");
  EXPECT_EQ(stop["orrin_common_trace"], "o7");
  EXPECT_EQ(stop["source_stream_luft"], -14.5);
  EXPECT_EQ(stop["strategy_settings_params"], "tzn");
  EXPECT_EQ(stop["enable_global_volume_balance"], 1);
  EXPECT_EQ(stop["volume_balance_type"], 2);
}

TEST_F(StopRecords, TheProcessWideDummyVoiceIsReported) {
  log->logPlaybackStartWithNEQInfo(Value());
  EXPECT_EQ(member(log->records().stopEvent(false), "enable_global_dummy_voice"), 0);
  // A global of the process, so it is put back as soon as the record is built; otherwise later
  // tests would start with it on.
  kKRPEnableGloablDummyVoice = true;
  const Value stop = log->records().stopEvent(false);
  kKRPEnableGloablDummyVoice = false;
  EXPECT_EQ(member(stop, "enable_global_dummy_voice"), 1);
}

}  // namespace
}  // namespace brio
