/*
 * Takes an access log through plays, retries, stalls and stops on a manual clock with a scripted
 * core, and checks the statistics and the records that listeners hear. The order of calls matters:
 * a playback start opens the first attempt, appendPullStreamEvent adds one for a retry, the first
 * rendered frame arms the sampling and playing timers, and a stop ends them along with an open
 * stall or ABR session. Earlier tests mostly read the statistics directly, while the whole plays
 * further down collect records through a listener. Monitor and settings values are shared by the
 * process, so the tests that change them set them again at the end.
 */
#include "quality/access_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/media_vocabulary.h>
#include <brio/settings.h>

#include "platform/core_keys.h"
#include "platform/value.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "quality/stall_accounting.h"
#include "settings/settings_manager.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/monitor.h"
#include "support/tool.h"
#include "tests/support/access_log_story.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted/scripted_engine.h"

namespace brio {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The manual clock's first instant; expected times are written as offsets from it.
constexpr int64_t kStart = test::ManualClock::kStartMs;

class AccessLog : public test::AccessLogStory {
 protected:
  // Only replaces the item and its log; nothing plays until the test calls
  // logPlaybackStartWithNEQInfo.
  void play(const std::string& format, Value options) { newItem(format, std::move(options)); }
};

TEST_F(AccessLog, FirstFrameOfARetriedSessionBelongsToTheAttemptThatShowedIt) {
  log->logPlaybackStartWithNEQInfo(Value{{"net_effective_connection_type", 3}});
  EXPECT_EQ(statistics()->QzNetNQEInfo, R"({"net_effective_connection_type":3})");
  const auto failed = statistics()->currentPullStreamEvent();
  ASSERT_NE(failed, nullptr);

  // Timeline: first attempt at 0, retry at 2000, frame at 2500. The play therefore starts at
  // kStart + 2000, where the attempt that showed the frame began, and not with the one that
  // failed.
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
  // 5000 + 55000 reaches 60000 ms from the first frame. Had the second render restarted the timer,
  // its tick would come at 65000 and the count would still be 0.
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
  log->vqscoreInfoList.emplace().push_back(Value{{"score", 80}});
  log->logPlaybackStartWithNEQInfo(Value());
  EXPECT_EQ(statistics()->pullStreamEvents().size(), 1u);
  EXPECT_EQ(log->rtsFallbackCode, -1);
  // The comparison holds only for a list that is present and empty; an unset optional is unequal
  // to any vector.
  EXPECT_EQ(log->vqscoreInfoList, std::vector<Value>()) << "emptied, and still reported";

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
  // Rows in order: 60 seconds is the default; milliseconds are divided down, 1500 to 1; 300 would
  // give 0 and is held at 1; text instead of a number counts as unset; a positive monitor interval
  // beats the option, 2.9 cut to 2. For lls neither of these applies: PlayingLogInterval inside an
  // LLSConfig object does, already in seconds, and an LLSConfig that is text falls back to 60.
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
  // -1 means no interval from the monitor; left at 2.9, it would reach later tests in the process.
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
  // The stall began at 3000 and is cut by the tick at 10000, hence 7000. Its remainder goes on as
  // a separate ongoing stall in the next interval, so neither interval counts time of the other.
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
  // Called without a play or a timer. The speed is converted, 250000 x 8 / 1000 = 2000, and the
  // frame rate loses its fraction, 24.9 to 24; the pushing figures come from the SEI message
  // unchanged.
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
  // Taken after the stop, so a difference later can only come from a sampling timer still running.
  const size_t samplesAtStop = statistics()->timeSeriesEvents().size();

  EXPECT_FALSE(session->isOngoing());
  EXPECT_EQ(session->stallCount, 1);
  EXPECT_EQ(session->stallTime, 400);
  EXPECT_FALSE(stall->hasEndedBeforeStop);
  EXPECT_EQ(statistics()->countOfObserving, 1);  // the final interval
  EXPECT_EQ(log->preplayType(), 0);
  advance(120000);
  EXPECT_EQ(statistics()->countOfObserving, 1);
  EXPECT_EQ(statistics()->timeSeriesEvents().size(), samplesAtStop);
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

  // Decoded at 200 and shown at 500, so the pre-play took 300 ms. setPreplayShow(0) records no
  // time; setPreplayShow(1) records the present one, which the calculation uses up.
  attempt->firstVideoFrameDecodedDate = currentDate() + milliseconds(200);
  advance(500);
  log->setPreplayShow(0);
  EXPECT_EQ(log->preplayTimeMs(), 0);
  log->setPreplayShow(1);
  EXPECT_EQ(log->preplayTimeMs(), kStart + 500);
  EXPECT_EQ(log->calculatePreplayTime(), 300);
  EXPECT_EQ(log->preplayTimeMs(), 0);  // taken

  // The attempt began at 0 and 500 + 500 ms have passed, hence 1000; the decode time plays no part
  // in this result.
  advance(500);
  log->logStartRender();
  EXPECT_EQ(log->calculatePreplayTime(), 1000);  // from the pull start to now
}

// Notification is per assignment and not per change: an equal record and null are passed on as
// well, which is why `Records` below filters null.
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
  // The queries go through the item's player; once it is gone they answer 0.
  item->player.reset();
  EXPECT_EQ(log->currentVideoBufferInMilliSeconds(), 0);
}

TEST_F(AccessLog, TimersDieWithTheLog) {
  log->logPlaybackStartWithNEQInfo(Value());
  log->logStartRender();
  // If a timer held an owning reference, dropping `log` wouldn't destroy the object and `weak`
  // would not expire.
  const std::weak_ptr<KRPPlayerItemAccessLog> weak = log;
  log.reset();
  EXPECT_TRUE(weak.expired());
  advance(120000);  // nothing left to tick
}

/// Where the core answers the level of the sound.
const int32_t decibelKey = static_cast<int32_t>(KRPOption::keyForIdentifier(option::AudioDecibel));

// ---- Whole plays, as the records show them ------------------------------------------------------------------------

/// Every record a log publishes, in order.
class Records {
 public:
  // Hears just what is published after construction, so a test makes it before the first step it
  // wants to see. Null assignments are dropped. The listener captures `this`, so the object has to
  // stay where it was built.
  explicit Records(const KRPPlayerItemAccessLog& log)
      : subscription_(log.observeCurrentAccessLogInfo([this](const Value& record) {
          if (!record.is_null()) records_.push_back(record);
        })) {}

  std::vector<std::string> keys() const {
    std::vector<std::string> keys;
    for (const auto& record : records_) keys.push_back(textAt(record, "event_key").value_or("?"));
    return keys;
  }
  /// The last record of `key`; null without one.
  Value last(std::string_view key) const {
    for (auto record = records_.rbegin(); record != records_.rend(); ++record) {
      if (textAt(*record, "event_key") == key) return *record;
    }
    return nullptr;
  }
  const std::vector<Value>& all() const { return records_; }
  void clear() { records_.clear(); }

 private:
  // Has to stay declared before `subscription_`: members are built in declaration order and
  // destroyed in reverse, so the vector exists before the listener is registered and outlives the
  // subscription.
  std::vector<Value> records_;
  Subscription subscription_;
};

/// Turns the session-stop record on for one test.
class SessionStopReported {
 public:
  SessionStopReported() { set(true); }
  // Runs even when an ASSERT leaves the test early. It writes false and doesn't bring back an
  // earlier value, so two of these can't be nested.
  ~SessionStopReported() { set(false); }

 private:
  static void set(bool on) {
    KRPSettingsManager::defaultManager().updateSettingValue(Value(on), KRPSettingsItemKeyShouldReportSessionStop);
  }
};

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::Not;

TEST_F(AccessLog, CleanPlayPublishesItsRecordsInOrder) {
  const SessionStopReported sessionStop;
  play("flv", Value{{"PlayingIntervalMs", 10000}});
  Records records(*log);
  log->logPlaybackStartWithNEQInfo(Value());
  log->isPullRestart = true;  // the stream's control message asked for this play
  advance(300);
  log->logStartRender();
  EXPECT_FALSE(log->isPullRestart);
  EXPECT_EQ(log->bitrateList().size(), 1u);
  // The timer ticks at exactly this point and the stop adds the final interval, which explains the
  // two playing records in a row.
  advance(10000);
  log->logPlaybackStop();

  EXPECT_THAT(records.keys(), ElementsAre("start_play", "first_frame", "pull_restart_success", "prepare_result",
                                          "playing", "playing", "session_stop", "play_stop"));
  EXPECT_NE(records.last("play_stop")["code"], -100015);
  advance(60000);  // the timers are gone with the stop
  EXPECT_EQ(records.all().size(), 8u);
}

TEST_F(AccessLog, AnItemPlayedTwiceStartsAFreshSessionWithOnePlayingTimer) {
  play("flv", Value{{"PlayingIntervalMs", 10000}});
  log->logPlaybackStartWithNEQInfo(Value());
  log->logStartRender();
  advance(1000);
  log->logPlaybackStop();

  Records records(*log);
  // Has to precede the start, because a second start alone keeps the session's existing attempt.
  log->removeAllEvents();  // the next play's set-up
  log->logPlaybackStartWithNEQInfo(Value());
  advance(200);
  log->logStartRender();
  EXPECT_THAT(records.keys(), ElementsAre("start_play", "first_frame", "prepare_result"));
  EXPECT_EQ(log->playTimeInMilliseconds(), 0);
  records.clear();
  // The second play's frame came at 1200, so this window ends at 11200. A timer left from the
  // first play would be due at 10000 and add a second playing record.
  advance(10000);
  EXPECT_THAT(records.keys(), ElementsAre("playing"));
  EXPECT_EQ(statistics()->countOfObserving, 1);
}

TEST_F(AccessLog, RetriedSessionPublishesItsFirstFrameOnceAndEndsTheWaitAtEachRender) {
  Records records(*log);
  log->logPlaybackStartWithNEQInfo(Value());
  advance(1000);
  log->stalls().logStallStartWithReason(1001);  // waiting for the retry
  log->appendPullStreamEvent();
  advance(500);
  log->logStartRender();
  EXPECT_FALSE(statistics()->latestStallEvent()->isOngoing());
  EXPECT_THAT(records.keys(), IsSupersetOf({"start_play", "first_frame", "prepare_result"}));

  // A retry after the first frame: its render ends the wait but is no new first frame and arms no timer.
  records.clear();
  advance(2000);
  log->stalls().logStallStartWithReason(1001);
  log->appendPullStreamEvent();
  advance(700);
  log->logStartRender();
  EXPECT_FALSE(statistics()->latestStallEvent()->isOngoing());
  EXPECT_THAT(records.keys(), Contains("prepare_result"));
  EXPECT_THAT(records.keys(), Not(Contains("first_frame")));
  records.clear();
  // 2000 + 700 ms have passed since the first frame, so this lands on its tick. A timer restarted
  // by the later render would not be due yet and the list would stay empty.
  advance(60000 - 2700);  // one playing interval after the first frame: one timer, one record
  EXPECT_THAT(records.keys(), ElementsAre("playing"));
}

TEST_F(AccessLog, StopInAStallEndsItAndSaysSo) {
  Records records(*log);
  log->logPlaybackStartWithNEQInfo(Value());
  log->logStartRender();
  advance(1000);
  log->stalls().logStallStartWithReason(0);
  // Held so that its state can be read after the stop has ended it. hasEndedBeforeStop stays
  // false, which tells a stall cut off by the stop from one that was over earlier.
  const auto stall = statistics()->latestStallEvent();
  advance(800);
  log->logPlaybackStop();
  EXPECT_FALSE(stall->isOngoing());
  EXPECT_FALSE(stall->hasEndedBeforeStop);
  EXPECT_EQ(records.last("play_stop")["code"], -100015);
}

TEST_F(AccessLog, StopBeforeTheFirstFramePublishesNoPlayingRecord) {
  {
    // The inner scope ends the subscription before play() puts another log in place.
    Records records(*log);
    log->logPlaybackStartWithNEQInfo(Value());
    log->logPlaybackStop();
    EXPECT_THAT(records.keys(), ElementsAre("start_play", "play_stop"));
  }
  const SessionStopReported sessionStop;
  // An LLASH session opens at the first frame, so this stop reports no abr_session either.
  play(KRPMediaFormatTypeLLASH, Value::object());
  Records records(*log);
  log->logPlaybackStartWithNEQInfo(Value());
  log->logPlaybackStop();
  EXPECT_THAT(records.keys(), ElementsAre("start_play", "session_stop", "play_stop"));
}

TEST_F(AccessLog, StopOfAnAbrSessionPublishesIt) {
  play(KRPMediaFormatTypeLLASH, Value::object());
  Records records(*log);
  log->logPlaybackStartWithNEQInfo(Value());
  log->logStartRender();
  log->logPlaybackStop();
  // The stop publishes the final interval, then the ABR session, then play_stop. session_stop is
  // absent because its setting is off.
  EXPECT_THAT(records.keys(),
              ElementsAre("start_play", "first_frame", "prepare_result", "playing", "abr_session", "play_stop"));
}

TEST_F(AccessLog, StallCounterRunsAtLeastEveryTwoSeconds) {
  // Milliseconds in, seconds out, with a floor of 2: 1500 gives 2.0 and 3500 gives 3.5. Each start
  // replaces the interval of the one before, with no cancel in between.
  const std::pair<int64_t, double> cases[] = {{0, 2.0}, {1500, 2.0}, {2000, 2.0}, {3500, 3.5}};
  for (const auto& [milliseconds, seconds] : cases) {
    log->startCounterStallTimerWithIntervalInMillSecond(milliseconds);
    ASSERT_TRUE(log->stallCounterInterval()) << milliseconds;
    EXPECT_DOUBLE_EQ(log->stallCounterInterval()->count(), seconds) << milliseconds;
  }
  log->invalidTimerStallCounterTimer();
  EXPECT_FALSE(log->stallCounterInterval());
}

TEST_F(AccessLog, SilenceCheckRunsOnlyForAnItemThatLogsSilence) {
  core().answerInt(decibelKey, -95);  // at or below the threshold of -91 dB: silent
  log->startSilenceLogTimer();
  // The item doesn't log silence yet, so the first start records nothing, and the timer is started
  // again once the flag and interval are set.
  advance(30000);
  EXPECT_TRUE(statistics()->silenceEvents().empty());

  item->isEnableLogVoiceSilence = true;
  item->checkSilenceVoiceInterval = 2;
  log->startSilenceLogTimer();
  // One check interval of 2 seconds: -95 is under the threshold and opens an event, then -40
  // closes it at the next check.
  advance(2000);
  const auto silence = statistics()->currentSilenceEvent();
  ASSERT_NE(silence, nullptr);
  EXPECT_TRUE(silence->isOngoing());
  core().answerInt(decibelKey, -40);
  advance(2000);
  EXPECT_FALSE(silence->isOngoing());

  log->invalidSilenceLogTimer();
  core().answerInt(decibelKey, -95);
  // Five intervals at a silent level; a timer still running would have opened a second event.
  advance(10000);
  EXPECT_EQ(statistics()->silenceEvents().size(), 1u);
}

TEST_F(AccessLog, CheckerDetectionsAndStreamInputsArePublished) {
  Records records(*log);
  log->logPlaybackStartWithNEQInfo(Value());
  EXPECT_EQ(log->checkerDelegate().lock(), log);

  const auto checker = KRPSEIChecker::checkerWithConfiguration(Value{{"SEICheck", {{"Enabled", 1}}}});
  ASSERT_NE(checker, nullptr);
  log->checker(*checker, "stream_abnormal", Value{{"abnormal_type", 2}});
  EXPECT_EQ(records.last("stream_abnormal")["abnormal_type"], 2);

  // A timestamp lower than the last one publishes a rollback with both values. The lower one is
  // still adopted as the latest, here 900.
  log->streamInputs().updateLatestAudioPacketDTS(1000);
  log->streamInputs().updateLatestAudioPacketDTS(900);
  const Value rollback = records.last("timestamp_rollback");
  EXPECT_EQ(rollback["latest_ts"], 900);
  EXPECT_EQ(rollback["previous_ts"], 1000);
  EXPECT_EQ(log->latestAudioPacketDTS(), 900);
}

TEST_F(AccessLog, TwoItemsPlayingAtOnceKeepTheirOwnRecords) {
  const auto otherFacade = KRPPlayer::create(1);
  otherFacade->replaceCurrentURLWithPlayURL(Url::parse("http://127.0.0.1/live/b.flv"), {});
  // Prepared after the fixture's player, so its core is the one lastCore() returns further down.
  otherFacade->prepareToPlay();
  const auto otherItem = KRPPlayerItem::initWithURL(Url::parse("http://127.0.0.1/live/b.flv"));
  otherItem->player = otherFacade;
  otherItem->updateLiveStreamSessionID(std::string("session-b"));
  item->updateLiveStreamSessionID(std::string("session-a"));
  const auto otherLog = otherItem->accessLog();

  Records records(*log);
  Records otherRecords(*otherLog);
  log->logPlaybackStartWithNEQInfo(Value());
  otherLog->logPlaybackStartWithNEQInfo(Value());
  log->logStartRender();
  advance(1000);
  otherLog->stalls().logStallStartWithReason(0);
  advance(500);
  // The core's notifications reach every log in the process; only the log of the posting core's item counts it.
  test::scriptedEngine().lastCore()->post("QzPlayerDecodeStallNotification", {{"stream_type", 0}, {"stall_time", 100}});
  otherLog->logPlaybackStop();
  log->logPlaybackStop();

  EXPECT_THAT(records.keys(), ElementsAre("start_play", "first_frame", "prepare_result", "playing", "play_stop"));
  EXPECT_THAT(otherRecords.keys(), IsSupersetOf({"stall", "decode_stall"}));
  EXPECT_THAT(otherRecords.keys(), Not(Contains("first_frame")));
  EXPECT_EQ(otherRecords.keys().front(), "start_play");
  EXPECT_EQ(otherRecords.keys().back(), "play_stop");
  for (const auto& record : records.all()) EXPECT_EQ(record["live_stream_session_id"], "session-a");
  for (const auto& record : otherRecords.all()) EXPECT_EQ(record["live_stream_session_id"], "session-b");
  EXPECT_NE(records.last("play_stop")["code"], -100015);
  // This play's stall was still open at the stop, hence the code; the other log stopped at the
  // same instant outside a stall.
  EXPECT_EQ(otherRecords.last("play_stop")["code"], -100015);
  EXPECT_EQ(statistics()->stallEvents().size(), 0u);
}

TEST_F(AccessLog, AListenerMayDropTheLogWhileItPublishes) {
  std::weak_ptr<KRPPlayerItemAccessLog> weak = log;
  log->logPlaybackStartWithNEQInfo(Value());
  std::vector<std::string> heard;
  const auto subscription = log->observeCurrentAccessLogInfo([&](const Value& record) {
    heard.push_back(textAt(record, "event_key").value_or("?"));
    // Drops log and item inside the notification, while logStartRender is still running. The log
    // has to stay alive until that call is done, because prepare_result is still to be published
    // after first_frame.
    if (heard.back() == "first_frame") {
      log.reset();
      item.reset();
    }
  });
  log->logStartRender();
  EXPECT_TRUE(weak.expired());
  EXPECT_THAT(heard, IsSupersetOf({"first_frame", "prepare_result"}));
}

// ---- The item's access log ----------------------------------------------------------------------------------------

TEST_F(AccessLog, TheItemMakesItsLogOnceAndHoldsIt) {
  const auto first = item->accessLog();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(item->accessLog(), first);
  EXPECT_EQ(first->playerItem(), item);
}

TEST_F(AccessLog, ServerSideSwitchParametersNeedTheTokenOfTheLatestResponse) {
  const auto variant = [](std::string resolution) {
    auto preferences = KRPPlayerItemPreferences::defaultPreferences();
    preferences->sourceType = KRPMediaSourceTypeMain;
    preferences->setFormatType(KRPMediaFormatTypeFLV);
    // Assignment runs right to left: the string is moved into actualResolutionType and then copied
    // from there, so both fields hold it.
    preferences->initialResolutionType = preferences->actualResolutionType = std::move(resolution);
    return preferences;
  };
  const auto sd = variant(KRPMediaResolutionTypeSD);
  const auto hd = variant(KRPMediaResolutionTypeHD);
  const auto switching = KRPPlayerItem::initWithInfoData(
      {{*Url::parse("http://127.0.0.1/live/a_sd.flv"), sd}, {*Url::parse("http://127.0.0.1/live/a_hd.flv"), hd}});
  switching->player = facade;
  switching->setPreferences(sd);
  switching->updateLiveStreamSessionID(std::string("session-1"));
  const auto switchLog = switching->accessLog();
  // Opens the attempt whose response headers supply the token; the parameters stay null until that
  // header is set.
  switchLog->logPlaybackStartWithNEQInfo(Value());
  const auto attempt = switchLog->currentPullStreamEvent();
  ASSERT_NE(attempt, nullptr);

  EXPECT_TRUE(switching->findHASSwitchControlParametersWithPreferences(sd, KRPMediaResolutionTypeHD).is_null());
  attempt->responseHeaders = Headers{{"x-has-token", "t:1"}};
  EXPECT_EQ(
      switching->findHASSwitchControlParametersWithPreferences(sd, KRPMediaResolutionTypeHD),
      (Value{
          {"live_stream_session_id", "session-1"}, {"play_url", "http://127.0.0.1/live/a_hd.flv"}, {"token", "t:1"}}));
  EXPECT_TRUE(switching->findHASSwitchControlParametersWithPreferences(sd, KRPMediaResolutionTypeUHD).is_null());
}

}  // namespace
}  // namespace brio
