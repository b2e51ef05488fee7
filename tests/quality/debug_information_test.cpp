/*
 * Drives an access log through a scripted play session and checks the debug dictionary, the
 * session summaries, the QUIC tags and the pull-restart records built from it. Time moves through
 * advance(), so durations and timestamps are exact numbers. Reading the dictionary must not
 * disturb the log: it publishes nothing and leaves the silence count alone. Published records land
 * in the fixture's list, which a test empties where earlier ones would get in the way.
 */
#include "quality/debug_information.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core_keys.h"
#include "platform/value.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "quality/access_log.h"
#include "quality/records/event_records.h"
#include "quality/stall_accounting.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/dictionary_accessors.h"
#include "support/tool.h"
#include "tests/support/access_log_story.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted/scripted_engine.h"

namespace brio {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;

constexpr int64_t kStart = test::ManualClock::kStartMs;

// The scripted core is told its answers by numeric option key, so the symbolic identifier is
// translated first.
int32_t keyOf(OptionId option) { return static_cast<int32_t>(KRPOption::keyForIdentifier(option)); }

class DebugInformation : public test::AccessLogStory {
 protected:
  DebugInformation() { collectRecords(); }

  KRPAccessLogDebugInfo& debug() { return log->debugInfo(); }
};

TEST_F(DebugInformation, BeforeTheFirstFrameAndAnyStall) {
  log->logPlaybackStartWithNEQInfo(Value());
  published.clear();
  // These 400 ms show up nowhere: play_time counts from the first frame, which hasn't come. Having
  // no stall reads as reason -1, since 0 is a real reason, and the missing frame's end time is
  // left out instead of set to 0.
  advance(400);
  Value info = debug().currentAccessLogDebugInfo();
  EXPECT_EQ(info["stall_reason"], -1);
  EXPECT_EQ(info["stall_count"], 0);
  EXPECT_EQ(info["stall_time"], 0);
  EXPECT_EQ(info["play_time"], 0);
  EXPECT_EQ(info["first_frame_cost"], 0);
  EXPECT_EQ(info["sei_fps"], 0);
  EXPECT_EQ(info["start"], kStart);
  EXPECT_FALSE(info.contains("first_frame_render_end"));
  for (const char* key : {"event_key", "index", "is_last"}) EXPECT_FALSE(info.contains(key)) << key;
  EXPECT_TRUE(published.empty());  // read, not published
}

TEST_F(DebugInformation, AfterAFirstFrameAndStalls) {
  log->logPlaybackStartWithNEQInfo(Value());
  log->stalls().logDNSResultWithCacheHitted(true);
  advance(300);
  log->logStartRender();
  advance(1000);
  log->stalls().logStallStartWithReason(0);
  // Timeline in ms: start 0, first frame 300, stall 1300 to 1750, reading at 2300. So play_time is
  // 2300 - 300 = 2000 with the stall's 450 included, and stall_reason is the 0 given at the
  // stall's start, not the 1 given at its end.
  advance(450);
  log->stalls().logStallEndWithReason(1);
  advance(550);
  facade->setSEI(SeiMessage(Value{{"real_video_framerate", 25}, {"real_bitrate", 1800}}));
  core().setSpeed(1.25f);
  core().answerInt(keyOf(option::AudioChannels), 2);
  core().answerInt(keyOf(option::AudioSampleRate), 44100);
  // One option answers for two entries, is_use_sr and is_use_sharpen.
  core().answerInt(keyOf(option::VideoProcessing), 1);

  Value info = debug().currentAccessLogDebugInfo();
  EXPECT_EQ(info["stall_count"], 1);
  EXPECT_EQ(info["stall_time"], 450);
  EXPECT_EQ(info["net_stall_count"], 1);
  EXPECT_EQ(info["net_stall_duration"], 450);
  EXPECT_EQ(info["stall_reason"], 0);
  EXPECT_EQ(info["retry_count"], 0);
  EXPECT_EQ(info["play_time"], 2000);
  EXPECT_EQ(info["first_frame_cost"], 300);
  EXPECT_EQ(info["hit_cache"], 1);
  EXPECT_EQ(info["play_speed"], 1.25);
  EXPECT_EQ(info["channels"], 2);
  EXPECT_EQ(info["samplerate"], 44100);
  EXPECT_EQ(info["is_use_sr"], 1);
  EXPECT_EQ(info["is_use_sharpen"], 1);
  EXPECT_EQ(info["sei_fps"], 25);
  EXPECT_EQ(info["sei_bitrate"], 1800);
  EXPECT_EQ(info["enable_volume_balance"], 0);
  EXPECT_EQ(info["start"], kStart);
}

TEST_F(DebugInformation, ReadingLeavesTheSilenceCountToThePlayingRecord) {
  log->logPlaybackStartWithNEQInfo(Value());
  log->logStartRender();
  log->silenceDetectedCount = 2;
  EXPECT_EQ(debug().currentAccessLogDebugInfo()["silence_detected_count"], 2);
  EXPECT_EQ(debug().currentAccessLogDebugInfo()["silence_detected_count"], 2);
  EXPECT_EQ(log->silenceDetectedCount, 2);
  // Taking the count into the playing record is what clears it; had a reading cleared it, the
  // record would lose the 2 silences.
  log->logPlaying();
  EXPECT_EQ(published.back()["silence_detected_count"], 2);
  EXPECT_EQ(log->silenceDetectedCount, 0);
}

TEST_F(DebugInformation, PlaySessionSummaries) {
  log->logPlaybackStartWithNEQInfo(Value());
  log->logStartRender();
  log->stalls().logStallStartWithReason(0);
  log->stalls().logStallEndWithReason(1);
  log->stalls().logRetryStart();
  // A retry counts as a stall too: one stall plus one retry gives 2. The start and stop summaries
  // spell the keys for the same numbers differently.
  EXPECT_EQ(debug().startPlaySessionInfo(), (Value{{"stall_total_count", 2}, {"retry_total_count", 1}}));
  EXPECT_EQ(debug().stopPlaySessionInfo(),
            (Value{{"sessionId", "none"}, {"stallTotalCount", 2}, {"retryTotalCount", 1}}));
}

TEST_F(DebugInformation, QuicHandshakeTags) {
  core().answerInt(keyOf(option::QuicReportCcreTagInChlo), 3);
  core().answerInt(keyOf(option::QuicReportJccoTagInChlo), 1);
  core().answerString(keyOf(option::QuicReportCctkTagInChlo), "bbr");
  Value record = Value{{"event_key", "first_frame"}};
  debug().setQuicReportTagsInHandshake(record);
  EXPECT_EQ(record["event_key"], "first_frame");
  EXPECT_EQ(record["quic_report_ccre_tag_in_chlo"], 3);
  EXPECT_EQ(record["quic_report_jcco_tag_in_chlo"], 1);
  EXPECT_EQ(record["quic_report_cctk_tag_in_chlo"], "bbr");
  EXPECT_EQ(record["quic_report_ntyp_tag_in_chlo"], "");
  EXPECT_EQ(record["quic_report_ccfb_tag_in_shlo"], "");
  // That is event_key plus seven tags. They are added to the caller's record in place, and a text
  // tag the core has no answer for is still written, as an empty string.
  EXPECT_EQ(record.size(), 8u);
}

TEST_F(DebugInformation, PullRestartPublishesItsThreeRecords) {
  log->logPlaybackStartWithNEQInfo(Value());
  log->logStartRender();
  published.clear();

  debug().logPullRestartRecvCmd(std::nullopt);
  EXPECT_TRUE(published.empty());
  debug().logPullRestartRecvCmd(R"({"cmd":"pull_restart"})");
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published.back()["event_key"], "pull_restart_recmd");
  EXPECT_EQ(published.back()["cmd"], R"({"cmd":"pull_restart"})");

  advance(1000);
  // Video was last shown at kStart + 1000 - 700 = kStart + 300. The item keeps this across the
  // restart; the new first frame comes at kStart + 1300, hence the stall time of 1000 below.
  item->lastVideoRenderTs = krp_currentTimestamp() - 700;
  debug().logPullRestart();
  EXPECT_TRUE(log->isPullRestart);
  EXPECT_EQ(published.back()["event_key"], "pull_restart");
  EXPECT_EQ(published.back()["start_play_time"], kStart + 1000);
  EXPECT_EQ(published.back()["stream_data"], item->rawDataString());

  // The restarted session's first frame reports the time since video was last shown, once.
  log->removeAllEvents();
  log->logPlaybackStartWithNEQInfo(Value());
  advance(300);
  log->logStartRender();
  EXPECT_FALSE(log->isPullRestart);
  const auto seen = keys();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "pull_restart_success"), 1);
  const auto success = std::find_if(published.rbegin(), published.rend(),
                                    [](const Value& r) { return textAt(r, "event_key") == "pull_restart_success"; });
  ASSERT_NE(success, published.rend());
  EXPECT_EQ(int64At(*success, "stall_time"), 1000);

  // 0 stands for no frame shown and must give -1; subtracted from the clock it would read as a
  // stall as long as the whole timestamp.
  item->lastVideoRenderTs = 0;
  debug().logPullRestartSuccess();
  EXPECT_EQ(published.back()["stall_time"], -1);
}

}  // namespace
}  // namespace brio
