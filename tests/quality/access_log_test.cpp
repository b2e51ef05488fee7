#include "quality/access_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/media_vocabulary.h>

#include "platform/core_keys.h"
#include "player/player.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/monitor.h"
#include "support/tool.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted/scripted_engine.h"

namespace brio {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int64_t kStart = test::ManualClock::kStartMs;

class AccessLog : public ::testing::Test {
 protected:
  AccessLog() {
    test::scriptedEngine().reset();
    facade->replaceCurrentURLWithPlayURL(Url::parse("http://127.0.0.1/live/a.flv"), {});
    facade->prepareToPlay();
    play("flv", Value::object());
  }
  ~AccessLog() override { test::scriptedEngine().reset(); }

  void play(const std::string& format, Value options) {
    item = KRPPlayerItem::initWithURL(Url::parse("http://127.0.0.1/live/a.flv"));
    item->preferences()->setFormatType(format);
    item->preferences()->options = std::move(options);
    item->player = facade;
    log = KRPPlayerItemAccessLog::initWithPlayerItem(item);
  }
  test::ScriptedCore& core() { return *test::scriptedEngine().lastCore(); }
  void advance(int64_t ms) { clock.advance(milliseconds(ms)); }
  KRPPlayerItemAccessLog::StatisticsPtr statistics() { return log->statisticsData(); }

  test::ManualClock clock;
  std::shared_ptr<KRPPlayer> facade = KRPPlayer::create(1);
  std::shared_ptr<KRPPlayerItem> item;
  std::shared_ptr<KRPPlayerItemAccessLog> log;
};

TEST_F(AccessLog, FirstFrameOfARetriedSessionBelongsToTheAttemptThatShowedIt) {
  log->logPlaybackStartWithNEQInfo(Value{{"net_effective_connection_type", 3}});
  EXPECT_EQ(statistics()->QzNetNQEInfo, R"({"net_effective_connection_type":3})");
  const auto failed = statistics()->currentPullStreamEvent();
  ASSERT_NE(failed, nullptr);

  advance(2000);
  log->appendPullStreamEvent();  // the retry
  const auto retried = statistics()->currentPullStreamEvent();
  ASSERT_NE(retried, failed);
  EXPECT_EQ(log->firstFrameEvent(), retried);  // no frame yet: the current attempt
  EXPECT_EQ(log->playTimeInMilliseconds(), 0);
  EXPECT_THAT(statistics()->pullingBitrateSeries(), ::testing::IsEmpty());

  advance(500);
  log->logStartRender();
  EXPECT_TRUE(failed->isOngoing());
  EXPECT_EQ(log->firstFrameEvent(), retried);
  EXPECT_EQ(log->startPlayTimeTs(), kStart + 2000);
  ASSERT_NE(log->previousObservedData(), nullptr);

  advance(5000);  // the time-series timer ticked once
  EXPECT_EQ(log->playTimeInMilliseconds(), 5000);
  EXPECT_THAT(statistics()->pullingBitrateSeries(), ::testing::SizeIs(1));

  // A later attempt renders: no new session start, and the first frame stays the retried attempt's.
  log->appendPullStreamEvent();
  log->logStartRender();
  EXPECT_EQ(log->firstFrameEvent(), retried);
  advance(55000);  // one playing interval after the first frame
  EXPECT_EQ(statistics()->countOfObserving, 1);
}

TEST_F(AccessLog, RenderStartWithoutAnOngoingAttemptChangesNothing) {
  log->logStartRender();  // no attempt at all
  EXPECT_EQ(log->firstFrameEvent(), nullptr);
  log->logPlaybackStartWithNEQInfo(Value());
  EXPECT_FALSE(statistics()->QzNetNQEInfo);
  log->logStartRender();
  const auto observed = log->previousObservedData();
  const Date rendered = *statistics()->currentPullStreamEvent()->firstFrameRenderedDate;
  advance(100);
  log->logStartRender();
  EXPECT_EQ(*statistics()->currentPullStreamEvent()->firstFrameRenderedDate, rendered);
  EXPECT_EQ(log->previousObservedData(), observed);
}

TEST_F(AccessLog, ASecondPlayStartKeepsTheSessionsAttempt) {
  log->logPlaybackStartWithNEQInfo(Value());
  log->rtsFallbackCode = 7;
  log->vqscoreInfoList.push_back(Value{{"score", 80}});
  log->logPlaybackStartWithNEQInfo(Value());
  EXPECT_EQ(statistics()->pullStreamEvents().size(), 1u);
  EXPECT_EQ(log->rtsFallbackCode, -1);
  EXPECT_TRUE(log->vqscoreInfoList.empty());

  log->setRTSDidFallbackToFLV(true);
  log->removeAllEvents();
  EXPECT_TRUE(statistics()->pullStreamEvents().empty());
  EXPECT_FALSE(log->RTSDidFallbackToFLV());
  EXPECT_EQ(log->previousObservedData(), nullptr);
}

TEST_F(AccessLog, PlayingIntervalFollowsTheVariantAndTheMonitor) {
  struct Case {
    std::string format;
    Value options;
    double monitorInterval;
    int64_t seconds;
  };
  const Case cases[] = {
      {"flv", Value::object(), -1, 60},
      {"flv", Value{{"PlayingIntervalMs", 1500}}, -1, 1},
      {"flv", Value{{"PlayingIntervalMs", 300}}, -1, 1},
      {"flv", Value{{"PlayingIntervalMs", "1500"}}, -1, 60},
      {"flv", Value{{"PlayingIntervalMs", 1500}}, 2.9, 2},
      {"lls", Value{{"PlayingIntervalMs", 1500}}, 2.9, 60},
      {"lls", Value{{"LLSConfig", "PlayingLogInterval"}}, -1, 60},
      {"lls", Value{{"LLSConfig", {{"PlayingLogInterval", 5}}}}, 2.9, 5},
  };
  auto& monitor = KRPMonitor::defaultMonitor();
  for (const auto& c : cases) {
    monitor.playingEventTimeInterval = c.monitorInterval;
    play(c.format, c.options);
    EXPECT_EQ(log->playingInterval(), c.seconds) << c.format << " " << c.options.dump() << " " << c.monitorInterval;
  }
  monitor.playingEventTimeInterval = -1.0;
}

TEST_F(AccessLog, PlayingTickSplitsAStallAcrossIntervals) {
  play("flv", Value{{"PlayingIntervalMs", 10000}});
  log->logPlaybackStartWithNEQInfo(Value());
  log->logStartRender();
  facade->setDelay(800);
  core().answerInt(core_key::BytesTransferred, 4096);

  advance(3000);
  auto stall = std::make_shared<KRPPlayerItemAccessLogStallEvent>();
  stall->start();
  const auto interval = log->previousObservedData();
  interval->stallEvents.push_back(stall);

  log->updateCurrentDownloadDataSize();
  advance(7000);  // the tick
  EXPECT_EQ(statistics()->countOfObserving, 1);
  EXPECT_EQ(log->lastSEIDelay, 800);
  EXPECT_EQ(log->previousDownloadDataSizeInBytes, 4096u);
  EXPECT_FALSE(stall->isOngoing());
  EXPECT_EQ(interval->durationOfStalls(), 7000);
  const auto next = log->previousObservedData();
  ASSERT_NE(next, interval);
  EXPECT_EQ(next->timestamp(), kStart + 10000);
  ASSERT_EQ(next->stallEvents.size(), 1u);
  EXPECT_TRUE(next->stallEvents[0]->isOngoing());
  EXPECT_FALSE(next->stallEvents[0]->isHappenedBeforeFirstFrame);
}

TEST_F(AccessLog, TimeSeriesSampleReadsTheCore) {
  core().answerInt(core_key::AudioBuffer, 1200);
  core().answerFloat(core_key::RenderFps, 24.9f);
  core().answerInt(core_key::DownloadSpeed, 250000);
  facade->setSEI(SeiMessage(Value{{"real_video_framerate", 30}, {"real_bitrate", 2500}}));
  log->recordCurrentTimeSeriesInfo();
  const auto samples = statistics()->timeSeriesEvents();
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0]->audioBufferDuration, 1200);
  EXPECT_EQ(samples[0]->renderingFrameRate, 24);
  EXPECT_EQ(samples[0]->pullingBitrate, 2000);
  EXPECT_EQ(samples[0]->pushingFrameRate, 30);
  EXPECT_EQ(samples[0]->pushingBitrate, 2500);
}

TEST_F(AccessLog, StopClosesTheAbrSessionAndTheTimers) {
  play(KRPMediaFormatTypeLLASH, Value{{"ABROptimumStartupBiterateEnabled", 1}});
  log->logPlaybackStartWithNEQInfo(Value());
  advance(100);
  log->logStartRender();
  const auto session = statistics()->currentABRSessionEvent();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->startupType, 1u);
  EXPECT_EQ(session->previousResolution, kUndefinedTypeValue);

  advance(1000);
  auto stall = std::make_shared<KRPPlayerItemAccessLogStallEvent>();
  stall->start();
  statistics()->appendStallEvent(stall);
  advance(400);
  log->setPreplayType(2);
  log->logPlaybackStop();

  EXPECT_FALSE(session->isOngoing());
  EXPECT_EQ(session->stallCount, 1);
  EXPECT_EQ(session->stallTime, 400);
  EXPECT_FALSE(stall->hasEndedBeforeStop);
  EXPECT_EQ(statistics()->countOfObserving, 1);  // the final interval
  EXPECT_EQ(log->preplayType(), 0);
  advance(120000);
  EXPECT_EQ(statistics()->countOfObserving, 1);
  EXPECT_TRUE(statistics()->timeSeriesEvents().empty());
}

TEST_F(AccessLog, StopBeforeTheFirstFrameCountsNoInterval) {
  log->logPlaybackStartWithNEQInfo(Value());
  log->logPlaybackStop();
  EXPECT_EQ(statistics()->countOfObserving, 0);
}

TEST_F(AccessLog, PreplayTime) {
  EXPECT_EQ(log->calculatePreplayTime(), 0);  // no pre-play type
  log->setPreplayType(1);
  EXPECT_EQ(log->calculatePreplayTime(), 0);  // no attempt
  log->logPlaybackStartWithNEQInfo(Value());
  const auto attempt = statistics()->currentPullStreamEvent();
  EXPECT_EQ(log->calculatePreplayTime(), 0);  // nothing decoded yet

  attempt->firstVideoFrameDecodedDate = currentDate() + milliseconds(200);
  advance(500);
  log->setPreplayShow(0);
  EXPECT_EQ(log->preplayTimeMs(), 0);
  log->setPreplayShow(1);
  EXPECT_EQ(log->preplayTimeMs(), kStart + 500);
  EXPECT_EQ(log->calculatePreplayTime(), 300);
  EXPECT_EQ(log->preplayTimeMs(), 0);  // taken

  advance(500);
  log->logStartRender();
  EXPECT_EQ(log->calculatePreplayTime(), 1000);  // from the pull start to now
}

TEST_F(AccessLog, EveryAssignmentIsHeard) {
  std::vector<Value> heard;
  const auto subscription = log->observeCurrentAccessLogInfo([&](const Value& record) { heard.push_back(record); });
  const Value record{{"event_key", "playing"}};
  log->setCurrentAccessLogInfo(record);
  log->setCurrentAccessLogInfo(record);
  log->setCurrentAccessLogInfo(Value());
  EXPECT_THAT(heard, ::testing::ElementsAre(record, record, Value()));
  EXPECT_TRUE(log->currentAccessLogInfo().is_null());
}

TEST_F(AccessLog, EventCounterAndBufferQueries) {
  EXPECT_EQ(log->safeGetEventCountFromPlayStartToPlayStop(), KRPPlayerItemAccessLogCountingStateNotStart);
  log->safeReSetEventCountFromPlayStartToPlayStopWitValue(1);
  log->safeIncreaseEventCountFromPlayStartToPlayStop();
  EXPECT_EQ(log->safeGetEventCountFromPlayStartToPlayStop(), 2);

  core().answerInt(core_key::VideoBuffer, 900);
  core().answerInt(core_key::AudioBuffer, 700);
  EXPECT_EQ(log->currentVideoBufferInMilliSeconds(), 900);
  EXPECT_EQ(log->currentAudioBufferInMilliSeconds(), 700);
  item->player.reset();
  EXPECT_EQ(log->currentVideoBufferInMilliSeconds(), 0);
}

TEST_F(AccessLog, TimersDieWithTheLog) {
  log->logPlaybackStartWithNEQInfo(Value());
  log->logStartRender();
  const std::weak_ptr<KRPPlayerItemAccessLog> weak = log;
  log.reset();
  EXPECT_TRUE(weak.expired());
  advance(120000);  // nothing left to tick
}

}  // namespace
}  // namespace brio
