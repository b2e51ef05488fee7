/*
 * Drives the stall accounting of an access log with a manual clock and a scripted player core, and
 * checks what it files and publishes. Errors, retries and stalls enter through stalls() or as
 * notifications posted by the core. Results are read from the session statistics, from the
 * interval's observed data and from the records given to an observer, which takeKeys() drains so
 * that each check sees just the new ones. The second fixture plays an RTM stream with the stall
 * fallback on, where too many render stalls within a time window send an error to the controller.
 */
#include "quality/stall_accounting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/media_vocabulary.h>
#include <brio/player_error.h>

#include "platform/core_keys.h"
#include "platform/value.h"
#include "player/player.h"
#include "quality/access_log.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/errors.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted/scripted_engine.h"

namespace brio {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

using RenderStall = KRPPlayerItemAccessLogRenderStallEvent;

/// The playback controller above the facade: keeps the errors it hears and runs `onError` in the call.
class RecordingController : public KRPPlayerController {
 public:
  void playerVideoSizeDidChange(const void*, Size) override {}
  void playerDidStartStallingWithReason(const void*, int64_t) override {}
  void playerItemStatusDidChange(const void*, int64_t) override {}
  void playerDidStopStalling(const void*) override {}
  void recieveError(const Error& error) override {
    errors.push_back(error);
    // Runs after the push, so the callback already finds the error in the list, and inside the
    // call, so it can drop objects the caller is still working with.
    if (onError) onError();
  }

  std::vector<Error> errors;
  std::function<void()> onError;
};

// Gives each test a prepared facade over a scripted core, a controller that records errors, and an
// access log whose start has already been logged, so one attempt is open and no frame has been
// shown.
class StallAccounting : public ::testing::Test {
 protected:
  StallAccounting() {
    // The scripted engine is shared by all tests in the process. It is reset before
    // prepareToPlay() makes this test's core, and again in the destructor, so no core or answer
    // passes between tests.
    test::scriptedEngine().reset();
    facade->replaceCurrentURLWithPlayURL(Url::parse("http://127.0.0.1/live/a.flv"), {});
    facade->prepareToPlay();
    facade->setController(controller);
    play(KRPMediaFormatTypeFLV);
  }
  ~StallAccounting() override { test::scriptedEngine().reset(); }

  // Replaces the item, its log and the observer but keeps the facade and its core, so a test can
  // begin again with another format. Settings made on the earlier log do not carry over and must
  // be set again.
  void play(const std::string& format) {
    item = KRPPlayerItem::initWithURL(Url::parse("http://127.0.0.1/live/a.flv"));
    item->preferences()->setFormatType(format);
    item->player = facade;
    log = KRPPlayerItemAccessLog::initWithPlayerItem(item);
    recording = log->observeCurrentAccessLogInfo([this](const Value& record) { records.push_back(record); });
    // Opens the first attempt, which is why one retry later makes two pull-stream events.
    log->logPlaybackStartWithNEQInfo(Value());
    records.clear();  // the play's own start
  }

  /// The controller's render step: the attempt shows its frame, which ends a stall or a retry wait.
  void render() {
    // The frame is logged before the stall ends, so its records come ahead of the stall's; the
    // retry test relies on this when it checks the last three keys.
    log->logStartRender();
    stalls().logStallEndWithReason(KRPAccessLogStalls::kStallEndRenderStarted);
  }

  KRPAccessLogStalls& stalls() { return log->stalls(); }
  // The first core after the reset is the one prepareToPlay() made for the facade. A player
  // prepared later adds its core behind it.
  test::ScriptedCore& core() { return *test::scriptedEngine().cores().front(); }
  void advance(int64_t ms) { clock.advance(milliseconds(ms)); }
  KRPPlayerItemAccessLog::StatisticsPtr statistics() { return log->statisticsData(); }

  /// Event keys published since the last call.
  std::vector<std::string> takeKeys() {
    std::vector<std::string> keys;
    // A record without a key shows up as a question mark, so it fails the comparison instead of
    // vanishing from it.
    for (const auto& record : records) keys.push_back(textAt(record, "event_key").value_or("?"));
    records.clear();
    return keys;
  }

  test::ManualClock clock;
  std::shared_ptr<RecordingController> controller = std::make_shared<RecordingController>();
  std::shared_ptr<KRPPlayer> facade = KRPPlayer::create(1);
  std::shared_ptr<KRPPlayerItem> item;
  std::shared_ptr<KRPPlayerItemAccessLog> log;
  Subscription recording;
  std::vector<Value> records;
};

TEST_F(StallAccounting, PlayerStallReplacesTheWaitAfterAnError) {
  render();
  takeKeys();
  const Error error = errorWithCode(-100001);
  // The test needs an error of the SDK domain: one of the core domain would publish a
  // prepare_result as well.
  ASSERT_STREQ(krp_domain(error), QzVideoLiveErrorDomainSDK);
  // The error opens a stall with the waiting reason. A stall is published when it ends, so the
  // error is the sole record for now.
  stalls().logErrorReceived(error);
  EXPECT_THAT(takeKeys(), ElementsAre("play_error"));
  ASSERT_NE(statistics()->latestStallEvent(), nullptr);
  EXPECT_EQ(statistics()->latestStallEvent()->reason, KRPAccessLogStalls::kStallReasonWaiting);

  advance(2000);
  // The buffer length the core will report. The same 300 is read for the end of the old stall and
  // for the start of the new one.
  core().answerInt(core_key::AudioBuffer, 300);
  // The player's own stall takes over from the wait. The wait is ended by force after 2000 ms and
  // published, and a video and an audio render stall of the same length are derived from it. The
  // new stall is open and publishes nothing yet.
  stalls().logStallStartWithReason(KRPAccessLogStalls::kStallReasonNetwork);
  EXPECT_THAT(takeKeys(), ElementsAre("stall", "render_stall", "render_stall"));
  const auto stalled = statistics()->stallEvents();
  ASSERT_THAT(stalled, SizeIs(2));
  EXPECT_EQ(stalled[0]->endReason, KRPAccessLogStalls::kStallEndForced);
  EXPECT_EQ(stalled[0]->endAudioBufferLength, 300);
  EXPECT_TRUE(stalled[1]->isOngoing());
  EXPECT_EQ(stalled[1]->reason, KRPAccessLogStalls::kStallReasonNetwork);
  EXPECT_EQ(stalled[1]->startAudioBufferLength, 300);
  const auto derived = statistics()->renderStallEvents();
  ASSERT_THAT(derived, SizeIs(2));
  EXPECT_EQ(derived[0]->type, RenderStall::kTypeVideo);
  EXPECT_EQ(derived[1]->type, RenderStall::kTypeAudio);
  EXPECT_EQ(derived[0]->renderStallTime, 2000);
  EXPECT_EQ(log->streamInputs().pushBufferTime(), 2000);

  // The interval copy follows the session's: one ended, one open.
  const auto snapshot = log->previousObservedData();
  ASSERT_THAT(snapshot->stallEvents, SizeIs(2));
  EXPECT_FALSE(snapshot->stallEvents[0]->isOngoing());
  EXPECT_TRUE(snapshot->stallEvents[1]->isOngoing());
  EXPECT_THAT(snapshot->renderStallEvents, SizeIs(2));

  // A second start while the player's stall is open is dropped; the player's resume closes it without render stalls.
  stalls().logStallStartWithReason(KRPAccessLogStalls::kStallReasonDecode);
  EXPECT_THAT(statistics()->stallEvents(), SizeIs(2));
  advance(500);
  stalls().logStallEndWithReason(KRPAccessLogStalls::kStallEndPlayerResumed);
  EXPECT_THAT(takeKeys(), ElementsAre("stall"));
  EXPECT_EQ(statistics()->latestStallEvent()->endReason, KRPAccessLogStalls::kStallEndPlayerResumed);
  EXPECT_THAT(statistics()->renderStallEvents(), SizeIs(2));
  // The push buffer time adds up over both stalls: 2000 ms of waiting and 500 ms of the player's
  // stall.
  EXPECT_EQ(log->streamInputs().pushBufferTime(), 2500);
}

TEST_F(StallAccounting, ErrorsAndRetriesOpenOneWaitAndEachRetryHasItsOwn) {
  // An error of the core domain this time, which brings the additional prepare_result record
  // below.
  const Error coreError = errorWithCode(-499999);
  ASSERT_STREQ(krp_domain(coreError), QzVideoLiveErrorDomainCore);

  // A retry opens three things at once: a second pull-stream attempt, a retry event and the stall
  // for the wait.
  stalls().logRetryStart();
  EXPECT_THAT(takeKeys(), ElementsAre("retry"));
  EXPECT_THAT(statistics()->pullStreamEvents(), SizeIs(2));
  EXPECT_THAT(statistics()->stallEvents(), SizeIs(1));
  const auto firstRetry = statistics()->latestRetryEvent();
  ASSERT_TRUE(firstRetry && firstRetry->isOngoing());

  // An error during the retry opens no stall; one of the core also reports the prepare.
  stalls().logErrorReceived(coreError);
  EXPECT_THAT(takeKeys(), ElementsAre("play_error", "prepare_result"));
  EXPECT_THAT(statistics()->stallEvents(), SizeIs(1));

  advance(1000);
  // The second retry closes the first retry event and opens its own, but the wait is one stall
  // from the first retry until a frame is shown, so the stall count stays at 1.
  stalls().logRetryStart();
  EXPECT_THAT(takeKeys(), ElementsAre("retry"));
  EXPECT_FALSE(firstRetry->isOngoing());
  EXPECT_THAT(statistics()->retryEvents(), SizeIs(2));
  EXPECT_THAT(statistics()->stallEvents(), SizeIs(1));

  advance(1500);
  render();
  const auto keys = takeKeys();  // the first frame's records come first
  // Guards the iterator arithmetic on the next line, which steps back three places from the end.
  ASSERT_THAT(keys, SizeIs(::testing::Ge(3u)));
  EXPECT_THAT(std::vector(keys.end() - 3, keys.end()), ElementsAre("stall", "render_stall", "render_stall"));
  EXPECT_FALSE(statistics()->latestRetryEvent()->isOngoing());
  EXPECT_EQ(statistics()->latestStallEvent()->endReason, KRPAccessLogStalls::kStallEndRenderStarted);
  EXPECT_EQ(statistics()->countOfStallTillRetryStarted, 1);
  // The single stall spans both retries: 1000 ms before the second one and 1500 ms after it.
  EXPECT_EQ(statistics()->totalDurationOfStallTillRetryStarted, 2500);
}

TEST_F(StallAccounting, StallsAfterARetriedFirstFrameCountAsPlaying) {
  // The first attempt fails and never shows a frame; the retry does.
  stalls().logStallStartWithReason(KRPAccessLogStalls::kStallReasonNetwork);
  EXPECT_TRUE(statistics()->latestStallEvent()->isHappenedBeforeFirstFrame);
  stalls().logErrorReceived(errorWithCode(-100001));
  stalls().logRetryStart();
  advance(1000);
  render();
  // Makes sure the case is the intended one: the first attempt never ended, so judging by it alone
  // would mark the coming stall as before the first frame.
  ASSERT_TRUE(statistics()->firstPullStreamEvent()->isOngoing());

  advance(1000);
  stalls().logStallStartWithReason(KRPAccessLogStalls::kStallReasonNetwork);
  EXPECT_FALSE(statistics()->latestStallEvent()->isHappenedBeforeFirstFrame);
  // The interval's copy of the stall carries the same mark as the session's.
  EXPECT_FALSE(log->previousObservedData()->stallEvents.back()->isHappenedBeforeFirstFrame);
}

TEST_F(StallAccounting, CoreStallNotificationsOfTheOwnCore) {
  // The attempt is 3000 ms old when the notifications arrive, so a stall of 5000 ms cannot have
  // happened within it and is dropped.
  advance(3000);
  core().post("QzPlayerRenderStallNotification", Value{{"stream_type", 1}, {"stall_time", 5000}});
  core().post("QzPlayerRenderStallNotification", Value{{"stream_type", 1}, {"stall_time", -1}});
  EXPECT_THAT(takeKeys(), IsEmpty()) << "longer than the attempt so far, or negative";

  // The stalls that follow take their preview mark from the log at the time they arrive.
  log->isPreview = true;
  core().post("QzPlayerRenderStallNotification", Value{{"stream_type", 1}, {"stall_time", 800}});
  core().post("QzPlayerDemuxStallNotification", Value{{"stream_type", 0}, {"stall_time", 200}});
  core().post("QzPlayerDecodeStallNotification", Value{{"stream_type", 1}, {"stall_time", 300}});
  EXPECT_THAT(takeKeys(), ElementsAre("render_stall", "demux_stall", "decode_stall"));
  ASSERT_THAT(statistics()->renderStallEvents(), SizeIs(1));
  EXPECT_EQ(statistics()->renderStallEvents()[0]->renderStallTime, 800);
  EXPECT_TRUE(statistics()->renderStallEvents()[0]->isHappenedInPreview);
  EXPECT_TRUE(log->streamInputs().isHappenedRenderStall());
  ASSERT_THAT(statistics()->demuxStallEvents(), SizeIs(1));
  // The stream_type of the notification becomes the type of the event: 0 is audio and 1 is video.
  EXPECT_EQ(statistics()->demuxStallEvents()[0]->type, RenderStall::kTypeAudio);
  EXPECT_THAT(statistics()->decodeStallEvents(), SizeIs(1));

  // Another player's core stalls: not this log's.
  const auto other = KRPPlayer::create(1);
  other->replaceCurrentURLWithPlayURL(Url::parse("http://127.0.0.1/live/b.flv"), {});
  other->prepareToPlay();
  // The other player was prepared last, so the last core is its own. The same notification that
  // counted above must leave this log's single demux stall as it was.
  test::scriptedEngine().lastCore()->post("QzPlayerDemuxStallNotification",
                                          Value{{"stream_type", 0}, {"stall_time", 200}});
  EXPECT_THAT(takeKeys(), IsEmpty());
  EXPECT_THAT(statistics()->demuxStallEvents(), SizeIs(1));
}

// Plays an RTM stream with the fallback on: ten render stalls within 10000 ms are too many. The
// values are set after play(), because play() makes a new log.
class RTMStallFallback : public StallAccounting {
 protected:
  RTMStallFallback() {
    play(KRPMediaFormatTypeLLS);
    log->stallFallbackSwitch = 1;
    log->stallFallbackDurationThreshold = 10000;
    log->stallFallbackCountThreshold = 10;
  }
  // Adds one entry to the window at the present clock time, so tests shape a burst with advance()
  // between the calls.
  void renderStall() { stalls().logRenderStallEvent(std::make_shared<RenderStall>(RenderStall::kTypeVideo, 100)); }
};

TEST_F(RTMStallFallback, TooManyRenderStallsInTheWindowReportAnErrorEachTime) {
  // Nine stalls at 0, 1 and so on up to 8 s, one short of the limit; the loop leaves the clock at
  // 9 s.
  for (int i = 0; i < 9; ++i) {
    renderStall();
    advance(1000);
  }
  EXPECT_THAT(controller->errors, IsEmpty());
  renderStall();  // the tenth, 9 s after the oldest
  ASSERT_THAT(controller->errors, SizeIs(1));
  EXPECT_EQ(controller->errors[0].code, KRPAccessLogStalls::kRTMStallFallbackErrorCode);
  EXPECT_EQ(controller->errors[0].localizedDescription(), "RTM stall count over CountThreshold.");
  // The limit does not have to be reached anew: with the window still full, another stall reports
  // another error.
  renderStall();
  EXPECT_THAT(controller->errors, SizeIs(2));
  EXPECT_THAT(stalls().stallEventsInLastGivenTime(), SizeIs(11));

  // 10 s after the oldest: that one leaves, and the eleven of the last 10 s are still too many.
  advance(1000);
  // Left in the window are the eight stalls at 1 to 8 s and the two at 9 s, and this one makes 11.
  // The stall at 0 s is exactly 10000 ms old, which is already too old.
  renderStall();
  EXPECT_THAT(controller->errors, SizeIs(3));
  EXPECT_THAT(stalls().stallEventsInLastGivenTime(), SizeIs(11));

  // A stall long after the burst finds the window empty of it.
  advance(60000);
  renderStall();
  EXPECT_THAT(controller->errors, SizeIs(3));
  EXPECT_THAT(stalls().stallEventsInLastGivenTime(), SizeIs(1));
}

TEST_F(RTMStallFallback, ALaterBurstIsCountedOnItsOwn) {
  // Twenty stalls 50 ms apart fit well inside the window, so none leaves it. The tenth to the
  // twentieth each report, which makes 11 errors.
  for (int i = 0; i < 20; ++i) {
    renderStall();
    advance(50);
  }
  const size_t reported = controller->errors.size();
  EXPECT_EQ(reported, 11u) << "from the tenth stall of the burst on";

  advance(30000);
  // If the first burst still counted, these nine stalls would report at once. They stay silent
  // because 30 s have emptied the window.
  for (int i = 0; i < 9; ++i) {
    renderStall();
    advance(100);
  }
  EXPECT_THAT(controller->errors, SizeIs(reported));
  renderStall();  // the tenth within a second
  EXPECT_THAT(controller->errors, SizeIs(reported + 1));
  EXPECT_THAT(stalls().stallEventsInLastGivenTime(), SizeIs(10));
}

TEST_F(RTMStallFallback, AStallEndedByRenderStartCountsTwice) {
  log->stallFallbackCountThreshold = 2;
  // Ending this stall derives a video and an audio render stall, and both enter the window. One
  // stall therefore reaches the limit of 2, and the error comes once, with the second entry.
  stalls().logStallStartWithReason(KRPAccessLogStalls::kStallReasonNetwork);
  advance(300);
  stalls().logStallEndWithReason(KRPAccessLogStalls::kStallEndRenderStarted);
  EXPECT_THAT(controller->errors, SizeIs(1));
}

TEST_F(RTMStallFallback, TheControllerMayDropTheLogWhileHearingTheFallback) {
  log->stallFallbackCountThreshold = 1;
  size_t windowSeen = 0;
  // The callback does what a controller may do while it hears the error: it reads the window,
  // which would hang if its lock were still held, and then gives up the subscription and the log.
  controller->onError = [&] {
    windowSeen = stalls().stallEventsInLastGivenTime().size();  // the window is not locked any more
    recording = {};
    log.reset();
  };
  // Taken while the log still exists and not used after the call, since by then the callback has
  // reset the log.
  auto& accounting = stalls();
  accounting.logRenderStallEvent(std::make_shared<RenderStall>(RenderStall::kTypeVideo, 100));
  EXPECT_EQ(windowSeen, 1u);
  EXPECT_THAT(controller->errors, SizeIs(1));
  EXPECT_EQ(log, nullptr);
}

TEST_F(RTMStallFallback, OnlyRTMStreamsWithTheSwitchOnFillTheWindow) {
  // Each pair lacks one of the two conditions: FLV with the switch on, then RTM with it off. With
  // a limit of 1, a single stall entering the window would report at once.
  for (const auto& [format, enabled] : {std::pair{KRPMediaFormatTypeFLV, 1}, std::pair{KRPMediaFormatTypeLLS, 0}}) {
    play(format);
    log->stallFallbackSwitch = enabled;
    log->stallFallbackDurationThreshold = 10000;
    log->stallFallbackCountThreshold = 1;
    renderStall();
    EXPECT_THAT(stalls().stallEventsInLastGivenTime(), IsEmpty()) << format;
  }
  EXPECT_THAT(controller->errors, IsEmpty());
}

TEST_F(StallAccounting, SwitchesFromRTMRecordTheirFallback) {
  // Builds preferences that differ in their format, so the switches below are told apart by format
  // alone.
  const auto variant = [](const char* format) {
    auto preferences = KRPPlayerItemPreferences::defaultPreferences();
    preferences->setFormatType(format);
    return preferences;
  };
  stalls().logPreferencesSwitchFrom(variant(KRPMediaFormatTypeFLV), variant(KRPMediaFormatTypeLLS), Value::object());
  EXPECT_FALSE(log->RTSDidFallbackToFLV());
  EXPECT_EQ(log->fallbackType(), 0);

  // Going from RTM to FLV counts as a fallback, while the opposite direction above did not. The
  // type is 1 as no frame has been shown yet.
  stalls().logPreferencesSwitchFrom(variant(KRPMediaFormatTypeLLS), variant(KRPMediaFormatTypeFLV), Value::object());
  EXPECT_TRUE(log->RTSDidFallbackToFLV());
  EXPECT_EQ(log->fallbackType(), 1);
  // The attempt opened by play() and one for each of the two switches.
  EXPECT_THAT(statistics()->pullStreamEvents(), SizeIs(3));
  EXPECT_THAT(statistics()->preferencesSwitchEvents(), SizeIs(2));
  EXPECT_THAT(takeKeys(), ElementsAre("switch_url", "switch_url"));

  render();
  stalls().logPreferencesSwitchFrom(variant(KRPMediaFormatTypeLLS), variant(KRPMediaFormatTypeFLV), Value::object());
  // The same switch after a frame has been shown is recorded as type 2.
  EXPECT_EQ(log->fallbackType(), 2);
}

TEST_F(StallAccounting, RtcFallbackCodes) {
  // Each code is kept as given, but of these three only 7 marks a fallback to FLV. It comes last
  // so that the mark cannot already be set when 6 and 11 are checked.
  for (const int32_t code : {6, 11, 7}) {
    stalls().setRtcFallbackCode(code);
    EXPECT_EQ(log->RTSFallbackCode(), code);
    EXPECT_EQ(log->RTSDidFallbackToFLV(), code == 7) << code;
  }
}

TEST_F(StallAccounting, ALaterAttemptKeepsItsDNSResultToItself) {
  advance(100);
  stalls().logDNSResultWithCacheHitted(true);
  render();
  const auto shown = log->firstFrameEvent();
  const auto resolved = shown->SDKDNSFinishedDate;
  ASSERT_TRUE(resolved);

  // The retry opens a new attempt, and the second DNS result belongs to that one. The attempt that
  // showed the frame must keep its own date and its cache hit.
  advance(5000);
  stalls().logRetryStart();
  stalls().logDNSResultWithCacheHitted(false);
  EXPECT_EQ(log->firstFrameEvent(), shown);
  EXPECT_EQ(shown->SDKDNSFinishedDate, resolved);
  EXPECT_TRUE(shown->isDNSCacheHitted);
  const auto retried = statistics()->currentPullStreamEvent();
  ASSERT_NE(retried, shown);
  EXPECT_FALSE(retried->isDNSCacheHitted);
  EXPECT_TRUE(retried->SDKDNSFinishedDate);
}

TEST_F(StallAccounting, PreviewChangesReachTheStatisticsOnlyAfterTheFirstFrame) {
  // Before the first frame the change reaches the log's flag but starts no preview time in the
  // statistics.
  stalls().handlePreviewStatusChange(true);
  EXPECT_TRUE(log->isPreview);
  EXPECT_FALSE(statistics()->startPreviewDate());

  // Turned off again so that the call after the frame is a real change.
  stalls().handlePreviewStatusChange(false);
  render();
  stalls().logStallStartWithReason(KRPAccessLogStalls::kStallReasonNetwork);
  stalls().handlePreviewStatusChange(true);
  EXPECT_TRUE(statistics()->startPreviewDate());
  // A stall already open when the preview begins is marked too, in the session and in the
  // interval's copy.
  EXPECT_TRUE(statistics()->latestStallEvent()->isHappenedInPreview);
  EXPECT_TRUE(log->previousObservedData()->stallEvents.back()->isHappenedInPreview);
}

TEST_F(StallAccounting, RoomPlayTimeAccumulatesOnTheFirstFrameAttempt) {
  render();
  const auto shown = log->firstFrameEvent();
  stalls().logRoomStateChange(Value(1));
  const auto entered = shown->roomPlayStartDate;
  advance(4000);
  stalls().logRoomStateChange(Value(1));  // already in the room
  // Entering again does not restart the period, so the 4000 ms already spent are not lost.
  EXPECT_EQ(shown->roomPlayStartDate, entered);
  stalls().logRetryStart();
  const auto retried = statistics()->currentPullStreamEvent();
  advance(6000);
  stalls().logRoomStateChange(Value(2));
  // The retry does not interrupt the room time of the attempt that showed the frame: 4000 ms
  // before it and 6000 ms after it.
  EXPECT_EQ(shown->roomPlayTimeMs, 10000);
  EXPECT_FALSE(log->inRoomPlayEnabled);
  EXPECT_EQ(retried->roomPlayTimeMs, 6000) << "a later attempt starts its room time at its pull start";

  // State 1 enters the room and 2 leaves it; 7 is neither and leaves the flag off.
  stalls().logRoomStateChange(Value(7));
  EXPECT_FALSE(log->inRoomPlayEnabled);
}

TEST_F(StallAccounting, SilenceSamplesGatherInOnePeriod) {
  // The first sample opens a period and the next one joins it, giving an average of (-60 - 70) / 2
  // = -65. After the stop, a new sample opens a second period instead of reopening the first.
  stalls().logSilenceDBToEvent(-60);
  stalls().logSilenceDBToEvent(-70);
  stalls().logSilenceStopEvent();
  stalls().logSilenceDBToEvent(-80);
  const auto periods = statistics()->silenceEvents();
  ASSERT_THAT(periods, SizeIs(2));
  EXPECT_EQ(periods[0]->averageDBValue(), -65);
  EXPECT_FALSE(periods[0]->isOngoing());
  EXPECT_TRUE(periods[1]->isOngoing());
}

}  // namespace
}  // namespace brio
