/*
 * Checks the figures of the "playing" event, once through the events published during a whole play
 * and otherwise by asking the record builder for single records. Tests move a manual clock, script
 * the core's answers and log playback steps, then compare fields. Figures such as play time and
 * video rate are differences against a snapshot that the first frame takes and the interval tick
 * renews, so the order of answers, first frame and record calls decides the expected numbers.
 */
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/media_vocabulary.h>
#include <brio/player_observer.h>

#include "platform/core_keys.h"
#include "platform/value.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "quality/access_log.h"
#include "quality/records/event_records.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "tests/support/access_log_story.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted/scripted_engine.h"

namespace brio {
namespace {

using std::chrono::milliseconds;
using PlayingRecordUse = KRPAccessLogRecords::PlayingRecordUse;

// The scripted core files its answers under numeric keys, so a test converts an option's
// identifier before it can script an answer for it.
int32_t optionKey(OptionId id) { return static_cast<int32_t>(KRPOption::keyForIdentifier(id)); }

// The constructor prepares an item but logs no playback start. Tests that need a running play call
// showFirstFrame first; the others see the state before any frame.
class PlayingRecord : public test::AccessLogStory {
 protected:
  // With an interval of 10000 ms, a test that stays under 10 s after the first frame meets no tick
  // and can build its records by hand.
  PlayingRecord() { play("flv", Value{{"PlayingIntervalMs", 10000}}); }

  void play(const std::string& format, Value options) { newItem(format, std::move(options)); }
  /// Play start and the first frame `ms` later.
  void showFirstFrame(int64_t ms = 200) {
    log->logPlaybackStartWithNEQInfo(Value());
    advance(ms);
    log->logStartRender();
  }
  KRPAccessLogRecords& records() { return log->records(); }
};

TEST_F(PlayingRecord, RetriedPlayReportsEachIntervalOnce) {
  std::vector<Value> published;
  const auto subscription = log->observeCurrentAccessLogInfo([&](const Value& record) {
    const auto key = textAt(record, "event_key");
    if (key && (*key == "start_play" || *key == "first_frame" || *key == "playing")) published.push_back(record);
  });
  // In ms from here: second attempt at 1000, first frame at 1500, tick at 11500, stop at 14500.
  // The failed attempt must add no first_frame or playing record, which leaves four.
  log->logPlaybackStartWithNEQInfo(Value());
  advance(1000);
  log->appendPullStreamEvent();  // the first attempt failed and never shows a frame
  advance(500);
  log->logStartRender();
  advance(10000);  // one playing interval
  advance(3000);
  log->logPlaybackStop();

  ASSERT_EQ(published.size(), 4u);
  EXPECT_EQ(published[0]["event_key"], "start_play");
  EXPECT_EQ(published[1]["event_key"], "first_frame");
  EXPECT_EQ(published[1]["total_cost"], 1500);  // from the session's start
  EXPECT_EQ(published[1]["prepare_block_end"], 0);
  // The tick closes the first interval, 11500 - 1500 = 10000 ms. The stop reports just the 3000 ms
  // after it, so the two records add up to the 13000 ms played.
  const Value& routine = published[2];
  EXPECT_EQ(routine["is_last"], 0);
  EXPECT_EQ(routine["index"], 1);
  EXPECT_EQ(routine["play_time"], 10000);
  const Value& last = published[3];
  EXPECT_EQ(last["is_last"], 1);
  EXPECT_EQ(last["index"], 2);
  EXPECT_EQ(last["play_time"], 3000);
}

TEST_F(PlayingRecord, LastRecordAtStopCoversTheTimeSinceTheFirstFrame) {
  showFirstFrame();
  // first_sei_delay comes from this stored value and sei_delay from the player's current one; 650
  // and 720 differ so that a mix-up would show.
  log->lastSEIDelay = 650;  // as the first-frame record left it
  facade->setDelay(720);
  facade->setPushStreamDelay(1300);
  advance(4000);
  log->statisticsData()->countOfObserving = 1;  // the stop step counts the record it publishes

  const Value record = records().lastPlayingEvent();
  EXPECT_EQ(record["event_key"], "playing");
  EXPECT_EQ(record["is_last"], 1);
  EXPECT_EQ(record["index"], 1);
  // Counted from the first frame, so the 200 ms before it are left out.
  EXPECT_EQ(record["play_time"], 4000);
  EXPECT_EQ(record["first_sei_delay"], 650);
  EXPECT_EQ(record["sei_delay"], 720);
  EXPECT_EQ(record["push_stream_delay"], 1300);
  EXPECT_EQ(record["used_drm"], -1);
  EXPECT_EQ(record["rtc_stat_info"], "");
  EXPECT_EQ(record["audiometric_info_before"], "");
  EXPECT_FALSE(record.contains("sr_scale_type"));
  EXPECT_FALSE(record.contains("audio_outlet_db"));
}

TEST_F(PlayingRecord, WithoutAFirstFrameTheIntervalIsEmpty) {
  // With no first frame there is no snapshot to subtract from, and the figures must come out as 0.
  const Value record = records().routinePlayingEvent(PlayingRecordUse::ReadOnly);
  EXPECT_EQ(record["is_last"], 0);
  for (const char* key : {"video_rate", "play_time", "play_time_preview", "stall_count", "stall_time",
                          "stall_count_preview", "stall_time_preview", "speed_switch_count", "video_render_stall_time",
                          "video_render_stall_count", "audio_render_stall_time", "audio_render_stall_count",
                          "video_render_stall_time_preview", "video_render_stall_count_preview",
                          "audio_render_stall_time_preview", "audio_render_stall_count_preview", "ntp_sync"}) {
    EXPECT_EQ(record[key], 0) << key;
  }
  // Absence has several forms here: "none" for the speed switches, empty text for the SEI fields
  // while no SEI has arrived, and no key at all for av_out_sync_count.
  EXPECT_EQ(record["speed_switch_info"], "none");
  EXPECT_EQ(record["sei_source"], "");
  EXPECT_EQ(record["channel_id"], "");
  EXPECT_FALSE(record.contains("av_out_sync_count"));
}

TEST_F(PlayingRecord, AStallSpanningTwoRecordsIsSharedBetweenThem) {
  showFirstFrame();
  advance(3000);
  // The stall is never ended, so a record has to measure it up to the moment it is built.
  auto stall = std::make_shared<KRPPlayerItemAccessLogStallEvent>();
  stall->start();
  log->previousObservedData()->stallEvents.push_back(stall);

  advance(6999);  // just before the tick, which takes the next snapshot
  const Value first = records().routinePlayingEvent();
  EXPECT_EQ(first["stall_count"], 1);
  EXPECT_EQ(first["stall_time"], 6999);
  EXPECT_EQ(first["play_time"], 9999);

  // The 1 ms reaches the tick at 10000, and 2000 ms follow with the stall still open. The second
  // record counts the stall again but takes only the time after the tick; its full 9000 ms would
  // exceed the play time.
  advance(1 + 2000);
  const Value second = records().routinePlayingEvent();
  EXPECT_EQ(second["stall_count"], 1);
  EXPECT_EQ(second["stall_time"], 2000);
  EXPECT_EQ(second["play_time"], 2000);
}

TEST_F(PlayingRecord, VideoRateNeedsBothPositionAndBytesToAdvance) {
  struct Case {
    int64_t position;
    int64_t played;
    int64_t rate;
    int64_t previousPosition = 1000;
  };
  // Exactly 2000 ms below INT32_MAX: 10,000 ms further on, the position is held at INT32_MAX,
  // which gives the same 2 s as the first case.
  constexpr int64_t kLongPlay = INT32_MAX - 2000;  // a play of 24.8 days
  // 50,000 bytes are 400,000 bits, and over 2000 ms that makes 200 kilobits per second. The clock
  // does not move after the first frame, so the duration comes from the core's position.
  const Case cases[] = {
      {3000, 51'000, 200},  // 50,000 bytes over 2 s of play
      {500, 51'000, 0},     // the position went back
      {1000, 51'000, 0},    // it stood still
      {3000, 900, 0},       // fewer bytes than at the snapshot
      // The position passes what 32 bits hold: it stays at the largest, 2 s on, and never turns negative.
      {kLongPlay + 10'000, 51'000, 200, kLongPlay},
  };
  for (const Case& c : cases) {
    play("flv", Value::object());
    // These answers must be in place before the first frame, which takes them as the snapshot.
    // Those given after it form the end of the interval.
    core().answerCurrentTime(c.previousPosition);
    core().answerInt(core_key::BytesPlayed, 1000);
    showFirstFrame();
    core().answerCurrentTime(c.position);
    core().answerInt(core_key::BytesPlayed, c.played);
    const Value record = records().routinePlayingEvent();
    EXPECT_EQ(record["video_rate"], c.rate) << c.position << " " << c.played;
    EXPECT_EQ(record["video_play_size"], c.played);
  }
}

TEST_F(PlayingRecord, SeiSourceSurvivesAnSeiWithoutOne) {
  showFirstFrame();
  facade->setSEI(SeiMessage(Value{{"source", "obs"}, {"app_data", R"({"channel_id":"c7"})"}}));
  Value record = records().routinePlayingEvent();
  EXPECT_EQ(record["sei_source"], "obs");
  EXPECT_EQ(record["channel_id"], "c7");
  EXPECT_EQ(record["ntp_sync"], 0);
  EXPECT_EQ(item->realSeiSource, "obs");

  // This SEI has neither field. The source stays the "obs" of the earlier SEI, while the channel
  // is not carried over and reads "none".
  facade->setSEI(SeiMessage(Value{{"ts", 1}}));
  facade->setNtpEnabled(true);
  record = records().routinePlayingEvent();
  EXPECT_EQ(record["sei_source"], "obs");
  EXPECT_EQ(record["channel_id"], "none");
  // ntp_sync is 0 while NTP is off, 2 when it is enabled and 1 once the time difference is forced,
  // even with NTP enabled.
  EXPECT_EQ(record["ntp_sync"], 2);
  facade->setForceUseNTPTimeDiff(true);
  EXPECT_EQ(records().routinePlayingEvent()["ntp_sync"], 1);
}

TEST_F(PlayingRecord, SilenceCountIsResetOnlyByAPublishedRecord) {
  showFirstFrame();
  log->silenceDetectedCount = 3;
  // A read-only record must not use up the count meant for a published one. The default use
  // reports the 3 once and clears it.
  EXPECT_EQ(records().routinePlayingEvent(PlayingRecordUse::ReadOnly)["silence_detected_count"], 3);
  EXPECT_EQ(log->silenceDetectedCount, 3);
  EXPECT_EQ(records().routinePlayingEvent()["silence_detected_count"], 3);
  EXPECT_EQ(records().routinePlayingEvent()["silence_detected_count"], 0);
}

TEST_F(PlayingRecord, DownloadDeltaStartsAgainWhenTheItemIsPlayedAgain) {
  showFirstFrame();
  core().answerInt(core_key::BytesTransferred, 4096);
  log->previousDownloadDataSizeInBytes = 1000;
  Value record = records().routinePlayingEvent();
  EXPECT_EQ(record["download_size_delta"], 3096u);
  EXPECT_EQ(record["video_download_size"], 4096);

  // A second play: fresh statistics, while the log still remembers the first play's total.
  log->previousDownloadDataSizeInBytes = 4096;
  log->removeAllEvents();
  // Below the remembered 4096, so a plain subtraction would go negative or wrap around. As the
  // statistics are fresh, all 300 bytes count as the delta.
  core().answerInt(core_key::BytesTransferred, 300);
  showFirstFrame();
  record = records().routinePlayingEvent();
  EXPECT_EQ(record["download_size_delta"], 300u);
}

TEST_F(PlayingRecord, DownloadSpeedOfAnRtsPlayComesFromItsStatistics) {
  // The core's speed is in bytes: 250,000 * 8 / 1000 = 2000. The statistics are in bits: 800,000 /
  // 1000 = 800. The result therefore shows which source was used.
  core().answerInt(core_key::DownloadSpeed, 250'000);
  core().answerString(optionKey(option::RtcStatisticsInfo), R"({"video_recv_media_bps": 800000})");
  struct Case {
    std::string format;
    bool disableStatistics;
    int64_t speed;
    const char* statistics;
  };
  const Case cases[] = {
      {"flv", true, 2000, ""},
      {KRPMediaFormatTypeLLS, true, 2000, ""},
      {KRPMediaFormatTypeLLS, false, 800, R"({"video_recv_media_bps": 800000})"},
  };
  for (const Case& c : cases) {
    play(c.format, Value::object());
    log->disableRtcStatisicInfo = c.disableStatistics;
    const Value record = records().routinePlayingEvent();
    EXPECT_EQ(record["download_speed"], c.speed) << c.format;
    EXPECT_EQ(record["rtc_stat_info"], c.statistics) << c.format;
  }
  // The loop's last item, LLS with statistics on, is still in use. An entry missing from readable
  // statistics counts as 0, with no return to the core's 2000.
  core().answerString(optionKey(option::RtcStatisticsInfo), R"({"other": 1})");
  EXPECT_EQ(records().routinePlayingEvent()["download_speed"], 0);  // parsed, but without the entry
}

TEST_F(PlayingRecord, AudioLevelsAreReadAtMostEveryFiveSecondsAndToldToTheApp) {
  struct Listener : KRPAudioInfoObserver {
    std::vector<Value> heard;
    void onAudioVolume(const Value& levels) override { heard.push_back(levels); }
  };
  const auto listener = std::make_shared<Listener>();
  item->audioVolumeObserver = listener;
  item->enableAudioRMSMonitor = true;
  core().answerInt(optionKey(option::AudioOutletLevel), -20);
  core().answerInt(optionKey(option::AudioDecoderLevel), -30);
  showFirstFrame();
  Value record = records().routinePlayingEvent();
  EXPECT_EQ(record["audio_outlet_db"], -1);  // the first call only starts the clock
  EXPECT_EQ(record["audio_decoder_db"], -1);

  // The limit is exclusive: at exactly 5000 ms nothing is read, and 1 ms later the levels are.
  advance(5000);
  EXPECT_EQ(records().routinePlayingEvent()["audio_outlet_db"], -1);
  EXPECT_TRUE(listener->heard.empty());
  advance(1);
  record = records().routinePlayingEvent();
  EXPECT_EQ(record["audio_outlet_db"], -20);
  EXPECT_EQ(record["audio_decoder_db"], -30);
  ASSERT_EQ(listener->heard.size(), 1u);
  EXPECT_EQ(listener->heard[0], (Value{{"audio_outlet_db", -20}, {"audio_decoder_db", -30}}));

  // The core has a new level, but 4000 ms after the last read the record still repeats the stored
  // -20.
  core().answerInt(optionKey(option::AudioOutletLevel), -5);
  advance(4000);
  EXPECT_EQ(records().routinePlayingEvent()["audio_outlet_db"], -20);
  EXPECT_EQ(listener->heard.size(), 1u) << "no read, nothing to tell";
}

TEST_F(PlayingRecord, TheLastRecordTakesTheFinalAudioMetricsOfTheCore) {
  item->preferences()->enableAudioMetricDetect = true;
  core().answerString(optionKey(option::AudioMetricResultBeforeAE), R"({"anomaly_info": {"score": {"total": 3}}})");
  core().answerString(optionKey(option::AudioMetricResultAfterAE), R"({"loudness": {"integrated_loudness": -14}})");
  showFirstFrame();
  EXPECT_EQ(records().lastPlayingEvent()["audiometric_info_before"], "") << "only when the variant asks for it";

  item->preferences()->enableGetAudioMetricInStop = true;
  const Value record = records().lastPlayingEvent();
  EXPECT_EQ(record["is_last"], 1);
  // The field holds JSON as text. The content of anomaly_info is lifted to the top level, so score
  // appears without its wrapper, while loudness keeps its own key.
  const Value before = parseJsonObject(textAt(record, "audiometric_info_before").value_or(""));
  const Value after = parseJsonObject(textAt(record, "audiometric_info_after").value_or(""));
  EXPECT_EQ(before["score"], (Value{{"total", 3}}));
  EXPECT_EQ(after["loudness"]["integrated_loudness"], -14);
}

TEST_F(PlayingRecord, VariantFlagsAddTheirFields) {
  item->preferences()->usingFlexType = 3;
  item->preferences()->secretKey = "key";
  item->roiPxfSREnabled = true;
  core().answerFloat(optionKey(option::FlvTagBasedSpeed), 1234.9f);
  const Value record = records().routinePlayingEvent();
  EXPECT_EQ(record["sr_scale_type"], 3);
  EXPECT_EQ(record["used_drm"], 1);
  EXPECT_EQ(record["roi_pxf_enabled"], 1);
  // The fraction is cut off, not rounded.
  EXPECT_EQ(record["flvtag_based_speed"], 1234);
}

}  // namespace
}  // namespace brio
