/*
 * Checks how a session's statistics object files playback events, sums them and renders them as
 * report values. The shared fixture runs on a manual clock, so durations and timestamps in the
 * expectations follow exactly from the advance() calls. Tests build events, open or close them at
 * chosen times, append them, and then read the session totals or the attempt that was current at
 * the append. An attempt has to be appended before events can reach it, and ending an attempt is
 * what marks its first frame. Some reads empty what they report, so their tests read twice.
 */
#include "quality/session_statistics.h"

#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/value.h"
#include "support/tool.h"
#include "tests/support/manual_clock.h"

namespace brio {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The time a fresh clock shows before the first advance(). Expected timestamps are written as
// offsets from it, so a test stays readable whatever the absolute value is.
constexpr int64_t kStart = test::ManualClock::kStartMs;

// GoogleTest builds a new fixture for each test, so neither clock time nor appended events carry
// over from one test to the next.
class SessionStatistics : public ::testing::Test {
 protected:
  void advance(int64_t ms) { clock.advance(milliseconds(ms)); }
  // Appending makes the attempt the current one and leaves it ongoing. The returned pointer shares
  // the object held by the statistics, so a test can end it later, or read the events it gathered,
  // without asking the statistics for it.
  std::shared_ptr<KRPPlayerItemAccessLogPullStreamEvent> startAttempt() {
    auto attempt = std::make_shared<KRPPlayerItemAccessLogPullStreamEvent>();
    attempt->start();
    statistics.appendPullStreamEvent(attempt);
    return attempt;
  }
  // The stall starts at the present clock time but is not appended, so a test can still set its
  // flags, let time pass or end it first.
  static std::shared_ptr<KRPPlayerItemAccessLogStallEvent> startedStall() {
    auto stall = std::make_shared<KRPPlayerItemAccessLogStallEvent>();
    stall->start();
    return stall;
  }

  test::ManualClock clock;
  KRPPlayerItemAccessLogOverallStatisticsData statistics;
};

TEST_F(SessionStatistics, AppendsReachTheCurrentAttemptToo) {
  statistics.appendStallEvent(startedStall());  // no attempt yet: the session alone keeps it
  const auto attempt = startAttempt();
  statistics.appendStallEvent(startedStall());
  // A null event is ignored: the total below is 2, one stall before the attempt and one during it,
  // not 3.
  statistics.appendStallEvent(nullptr);
  statistics.appendErrorEvent(std::make_shared<KRPPlayerItemAccessLogErrorEvent>());
  // Type 1 is video, so the 40 ms turn up under video_demux_stall_time.
  statistics.appendDemuxStallEvent(std::make_shared<KRPPlayerItemAccessLogRenderStallEvent>(1, 40));
  auto bitrateSwitch = std::make_shared<KRPPlayerItemAccessLogVideoBitrateSwitchEvent>();
  statistics.appendBitrateSwitchEvent(bitrateSwitch);

  EXPECT_EQ(statistics.totalStallCount(), 2);
  EXPECT_EQ(attempt->stallEvents().size(), 1u);
  EXPECT_EQ(attempt->errorEvents().size(), 1u);
  EXPECT_THAT(attempt->videoBitrateSwitchEvents(), ElementsAre(bitrateSwitch));
  EXPECT_EQ(statistics.demuxStallEvents().size(), 1u);
  EXPECT_EQ(statistics.stallEventsInfo()["video_demux_stall_time"], 40);
}

TEST_F(SessionStatistics, FirstFrameEventSurvivesLaterAttempts) {
  EXPECT_EQ(statistics.firstFrameEvent(), nullptr);
  const auto failed = startAttempt();
  const auto retried = startAttempt();
  // Neither attempt has ended yet, and the answer is the newer of the two.
  EXPECT_EQ(statistics.firstFrameEvent(), retried);
  retried->end();
  const auto later = startAttempt();
  // Ending an attempt settles the answer: retried stays the first-frame event although later is
  // now the current attempt. The first pull-stream event goes by append order instead, so it is
  // still the failed one.
  EXPECT_EQ(statistics.firstFrameEvent(), retried);
  EXPECT_EQ(statistics.firstPullStreamEvent(), failed);
  EXPECT_EQ(statistics.currentPullStreamEvent(), later);
}

TEST_F(SessionStatistics, StallWindowIncludesItsStartOnly) {
  const auto atStart = startedStall();
  advance(300);
  atStart->end();
  advance(700);
  // Starts at 300 + 700 = 1000 ms, exactly the end of the window asked for below.
  const auto atEnd = startedStall();
  advance(50);
  atEnd->end();
  statistics.appendStallEvent(atStart);
  statistics.appendStallEvent(atEnd);

  // The window is half open and goes by a stall's start. atStart begins at offset 0 and counts
  // with its 300 ms; atEnd begins at offset 1000 and is left out, so two adjoining windows would
  // not count it twice.
  const auto window = statistics.stallStatisticsData(kStart, kStart + 1000);
  EXPECT_EQ(window.count, 1);
  EXPECT_EQ(window.time, 300);
}

TEST_F(SessionStatistics, StallSumsSplitByFirstFrameReasonAndPreview) {
  // Both stalls last the same 200 ms and differ in their flags, so a sum that took in both would
  // show 400 ms or a count of 2.
  auto before = startedStall();
  before->isHappenedBeforeFirstFrame = true;
  before->reason = 0;
  auto after = startedStall();
  after->isHappenedInPreview = true;
  advance(200);
  before->end();
  after->end();
  statistics.appendStallEvent(before);
  statistics.appendStallEvent(after);
  // Type 0 is audio, so the 90 ms go to the audio sums and the video count stays 0.
  auto render = std::make_shared<KRPPlayerItemAccessLogRenderStallEvent>(0, 90);
  render->isHappenedInPreview = true;
  statistics.appendRenderStallEvent(render);

  const auto info = statistics.stallBaseInfomation();
  // The plain stall sum leaves out the one that happened before the first frame; that one is
  // reported in stallBeforeFirstFrame instead.
  EXPECT_EQ(info.stall.count, 1);
  EXPECT_EQ(info.stallBeforeFirstFrame.time, 200);
  EXPECT_EQ(info.networkStall.count, 1);
  EXPECT_EQ(info.stallInPreview.time, 200);
  EXPECT_EQ(info.audioRenderStall.time, 90);
  EXPECT_EQ(info.audioRenderStallInPreview.count, 1);
  EXPECT_EQ(info.videoRenderStall.count, 0);
}

TEST_F(SessionStatistics, BitrateSwitchText) {
  EXPECT_EQ(statistics.videoBitrateSwitchInfo(), "");
  for (int64_t bitrate : {2000, 1000}) {
    // Time moves before each switch so that the two entries get different timestamps, kStart + 10
    // and kStart + 20.
    advance(10);
    auto event = std::make_shared<KRPPlayerItemAccessLogVideoBitrateSwitchEvent>();
    event->bitrateDidSwitchFrom(0, bitrate);
    statistics.appendBitrateSwitchEvent(event);
  }
  // Each entry is the new bitrate and its time, in append order, and the last one keeps its
  // trailing comma.
  EXPECT_EQ(statistics.videoBitrateSwitchInfo(), fmt::format("2000:{},1000:{},", kStart + 10, kStart + 20));
}

TEST_F(SessionStatistics, PushStalls) {
  // Neither 0 nor 6 adds to a sum: of the three 100 ms calls only the VideoDrop one shows in the
  // result, as push_video_stall_time_1. Sums without a stall are still listed, as 0.
  statistics.addPushStallTime(0, 100);
  statistics.addPushStallTime(6, 100);
  statistics.addPushStallTime(KRPPlayerItemAccessLogOverallStatisticsData::VideoDrop, 100);
  statistics.appendPushRetryStall(30);
  EXPECT_EQ(statistics.pushStallBaseInfo(), (Value{{"push_audio_stall_time_0", 0},
                                                   {"push_audio_stall_time_2", 0},
                                                   {"push_video_stall_time_0", 0},
                                                   {"push_video_stall_time_1", 100},
                                                   {"push_video_stall_time_2", 0},
                                                   {"push_retry_stall", 30}}));

  auto render = std::make_shared<KRPPlayerItemAccessLogPushRenderStallEvent>(300, 100, 12000, std::nullopt);
  render->initRenderStallTime(0, 200, 0);
  statistics.appendPushRenderStall(render);
  statistics.appendPushBufferStall(
      std::make_shared<KRPPlayerItemAccessLogPushStallEvent>(10, 0, 8000, std::string("sdk")));
  // One render event feeds both the audio and the video text, each led by its third constructor
  // argument, 12000. The buffer event gives its own third argument, 8000, to a numeric list.
  EXPECT_EQ(statistics.pushStallSeriesInfo(), (Value{{"push_stall_series", {8000}},
                                                     {"push_audio_stall_series", "12000:2"},
                                                     {"push_video_stall_series", "12000:02"}}));
}

TEST_F(SessionStatistics, ConsumingReads) {
  statistics.appendAbrDecisionInfo(Value{{"offset_time", 5}, {"buffer_len", 1.5}, {"is_buffering", 1}});
  // A value that is not an object is dropped, so each list read below holds one entry, not two.
  statistics.appendAbrDecisionInfo(Value("not a decision"));
  const auto first = statistics.abrSwitchSeriesInfoData();
  EXPECT_EQ(first["abr_time_offset_set"], Value({5}));
  EXPECT_EQ(first["abr_player_buffer_set"], Value({1.5}));
  EXPECT_EQ(first["abr_stall_status_set"], Value({1}));
  // The decision named no current bitrate. The missing field is reported as 0, so this list keeps
  // an entry for the decision like the others.
  EXPECT_EQ(first["abr_cur_bitrate_set"], Value({0}));
  // The first read emptied the lists. The seven keys stay, each with an empty list, so a reader
  // need not test whether a key exists.
  const auto second = statistics.abrSwitchSeriesInfoData();
  ASSERT_EQ(second.size(), 7u);
  for (const auto& [key, list] : second.items()) EXPECT_THAT(list, IsEmpty()) << key;

  auto silence = std::make_shared<KRPPlayerItemAccessLogSilenceEvent>();
  silence->addSampleDBValue(-95);
  advance(1500);
  silence->end();
  statistics.appendSilenceEvent(silence);
  // The start is given in whole seconds as text while the duration is in milliseconds. The text is
  // parsed before comparing, so the order of keys in it does not matter.
  EXPECT_EQ(parseJsonObject(statistics.silenceVoiceData()),
            (Value{{"0", {{"start_time", "1700000000"}, {"duration", 1500}, {"average_db", -95}}}}));
  // The read above consumed the period, and with nothing left the answer is the word none, not an
  // empty JSON object.
  EXPECT_EQ(statistics.silenceVoiceData(), "none");
}

TEST_F(SessionStatistics, SeriesAreRelativeToTheFirstFrame) {
  // Without events the list reads give empty containers and the text reads give empty strings.
  EXPECT_THAT(statistics.stallEventsTimestampSeries(), IsEmpty());
  EXPECT_THAT(statistics.errorInfoSeries(), IsEmpty());
  EXPECT_EQ(statistics.videoRenderStallEventsTimestampSeries(), "");
  EXPECT_EQ(statistics.playSpeedChangeEventsTimestampSeries(), "");

  startAttempt();  // fails and stays ongoing
  advance(1000);
  const auto retried = startAttempt();
  statistics.appendTimeSeriesEvent(std::make_shared<KRPPlayerItemAccessLogTimeSeriesEvent>());
  EXPECT_THAT(statistics.audioBufferDurationSeries(), IsEmpty());  // no frame yet

  advance(1000);
  retried->end();  // first frame at +2000
  advance(500);
  auto stall = startedStall();
  advance(250);
  stall->end();
  statistics.appendStallEvent(stall);
  statistics.appendRenderStallEvent(std::make_shared<KRPPlayerItemAccessLogRenderStallEvent>(1, 40));
  auto error = std::make_shared<KRPPlayerItemAccessLogErrorEvent>();
  error->setError(Error{.domain = "test", .code = -5});
  statistics.appendErrorEvent(error);
  auto speed = std::make_shared<KRPPlayerItemAccessLogPlaySpeedChangeEvent>();
  speed->logPlaySpeedChange(1.5f);
  statistics.appendPlaySpeedChangeEvent(speed);

  // The stall runs from +2500 to +2750 and the first frame came at +2000. The start is written as
  // 500 and the end as 750 with a minus sign, which is how a reader tells the two apart.
  EXPECT_EQ(statistics.stallEventsTimestampSeries(), Value({500, -750}));
  EXPECT_EQ(statistics.videoRenderStallEventsTimestampSeries(), "750:40");
  EXPECT_EQ(statistics.audioRenderStallEventsTimestampSeries(), "");
  // Errors and speed changes count from the session's first attempt, not from the first frame: the
  // same instant that reads 750 in the render stall text is 2750 here.
  EXPECT_EQ(statistics.errorInfoSeries(), Value::array({{{"2750", -5}}}));
  EXPECT_EQ(statistics.playSpeedChangeEventsTimestampSeries(), "2750:1.50");
  // The sample appended before the first frame was held back, not lost; now that a frame exists it
  // is reported, with its default duration of 0.
  EXPECT_EQ(statistics.audioBufferDurationSeries(), Value({0}));
  // Keys that name no series, even the bare word Series, give an empty list.
  EXPECT_THAT(statistics.timeSeriesForKey("Series"), IsEmpty());
  EXPECT_THAT(statistics.timeSeriesForKey("unknownSeries"), IsEmpty());
}

TEST_F(SessionStatistics, PreviewTimeCountsClosedAndRunningPeriods) {
  const auto attempt = startAttempt();
  statistics.handlePreview(true);
  EXPECT_EQ(attempt->startPreviewDate(), statistics.startPreviewDate());
  advance(300);
  statistics.handlePreview(false);
  EXPECT_EQ(attempt->getPlayTimePreview(), 300);
  advance(100);
  statistics.handlePreview(true);
  advance(50);
  // The closed period gives 300 ms and the one still running gives 50 ms up to now; the 100 ms
  // between them do not count.
  EXPECT_EQ(statistics.getPlayTimePreview(), 350);
}

TEST_F(SessionStatistics, OutOfSyncSummaries) {
  KRPPlayerItemAccessLogObservedData interval;
  // With no period recorded, the interval answers null while the session answers an empty object.
  EXPECT_TRUE(interval.avOutSyncInfo().is_null());
  EXPECT_EQ(statistics.avOutSyncInfo(), Value::object());

  auto period = std::make_shared<KRPPlayerItemAccessLogAvOutSyncEvent>();
  period->start();
  advance(80);
  period->end();
  statistics.appendAVOutSyncEvent(period);
  interval.appendAVOutSyncEvent(period);
  const auto session = statistics.avOutSyncInfo();
  EXPECT_EQ(session["av_out_sync_count"], 1);
  EXPECT_EQ(session["av_out_sync_duration"], 80);
  // av_out_sync_info is itself JSON text, hence the parsing. The session leaves the info key out;
  // the interval writes it with an empty string.
  EXPECT_FALSE(parseJsonObject(session["av_out_sync_info"].get<std::string>()).contains("info"));
  EXPECT_EQ(parseJsonObject(interval.avOutSyncInfo()["av_out_sync_info"].get<std::string>())["info"], "");
}

TEST_F(SessionStatistics, SnapshotSpeedEntriesAndCopies) {
  KRPPlayerItemAccessLogObservedData interval;
  EXPECT_EQ(interval.timestamp(), kStart);
  interval.recordPlaySpeedChange(1.0f);
  // The first recorded speed is kept as an entry but is not counted as a change. With the second
  // speed there are two entries and a count of 1.
  EXPECT_EQ(interval.playSpeedChangeCount(), 0);
  advance(10);
  interval.recordPlaySpeedChange(1.5f);
  EXPECT_EQ(interval.playSpeedChangeCount(), 1);
  EXPECT_EQ(interval.playSpeedChangeInfo(), fmt::format("1.000000:{},1.500000:{}", kStart, kStart + 10));

  interval.stallEvents.push_back(startedStall());
  KRPPlayerItemAccessLogObservedData copy(interval);
  // Copying duplicates the list but shares the events in it: appending to the copy leaves the
  // original at one stall, while element 0 is the same object in both.
  copy.stallEvents.push_back(startedStall());
  EXPECT_EQ(interval.stallEvents.size(), 1u);
  EXPECT_EQ(copy.stallEvents[0], interval.stallEvents[0]);
  EXPECT_EQ(copy.playSpeedChangeInfo(), interval.playSpeedChangeInfo());
}

TEST_F(SessionStatistics, AppendsFromAnotherThreadWhileRecordsRead) {
  const auto attempt = startAttempt();
  attempt->end();
  // The writer appends while the main thread reads. Nothing advances the clock meanwhile, so both
  // threads may read it freely.
  std::thread writer([this] {
    for (int i = 0; i < 200; ++i) {
      statistics.appendTimeSeriesEvent(std::make_shared<KRPPlayerItemAccessLogTimeSeriesEvent>());
      statistics.appendStallEvent(startedStall());
      statistics.appendAbrDecisionInfo(Value{{"offset_time", i}});
    }
  });
  int64_t decisions = 0;
  for (int i = 0; i < 200; ++i) {
    statistics.stallBaseInfomation();
    statistics.pullingBitrateSeries();
    decisions += static_cast<int64_t>(statistics.abrSwitchSeriesInfoData()["abr_time_offset_set"].size());
  }
  writer.join();
  // The read consumes decisions, so the reads inside the loop each take a share. This last one,
  // after the join, collects what the writer added since; a lost or doubly reported decision would
  // move the sum away from 200.
  decisions += static_cast<int64_t>(statistics.abrSwitchSeriesInfoData()["abr_time_offset_set"].size());
  EXPECT_EQ(decisions, 200);  // each decision reported exactly once
  EXPECT_EQ(statistics.totalStallCount(), 200);
  EXPECT_EQ(attempt->stallEvents().size(), 200u);
}

}  // namespace
}  // namespace brio
