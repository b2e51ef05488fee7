/*
 * Collects the playback quality figures of one player item and turns them into records handed to
 * observers through setCurrentAccessLogInfo. A play runs from logPlaybackStartWithNEQInfo through
 * logStartRender, which on the first attempt's render starts the periodic timers, to
 * logPlaybackStop, which stops those two timers and publishes the closing records. The figures
 * gather in one statistics object, made on demand and shared with the helpers for pull attempts,
 * stalls, bitrate sessions and record building. logLock_ guards the pointers and lists, and is
 * held only for short copies and swaps. The item and its player are held weakly, so methods here
 * fall back to zero or empty answers once they are gone.
 */
#include "quality/access_log.h"

#include <algorithm>
#include <utility>

#include <brio/media_vocabulary.h>

#include "platform/core_keys.h"
#include "platform/headers.h"
#include "platform/saturate.h"
#include "platform/value.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "quality/abr_accounting.h"
#include "quality/core_notifications.h"
#include "quality/debug_information.h"
#include "quality/records/event_records.h"
#include "quality/stall_accounting.h"
#include "settings/settings_manager.h"
#include "stream/playable_url.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/dictionary_accessors.h"
#include "support/log.h"
#include "support/monitor.h"
#include "support/tool.h"

namespace brio {

namespace {

constexpr std::string_view kClassName = "KRPPlayerItemAccessLog";
constexpr int64_t kDefaultPlayingIntervalSeconds = 60;
// Seconds between two samples of recordCurrentTimeSeriesInfo, independent of the playing interval.
constexpr Seconds kTimeSeriesInterval{5.0};
/// The stall counter never runs more often than this.
constexpr int64_t kLeastStallCounterIntervalMs = 2000;
/// The "code" of a "play_stop" record when the play stopped in a stall.
constexpr int64_t kStoppedInStallCode = -100015;

}  // namespace

// The log has to live in a shared_ptr: the timers and the keep-alive guards depend on
// weak_from_this(), which is empty for an object held any other way.
std::shared_ptr<KRPPlayerItemAccessLog> KRPPlayerItemAccessLog::initWithPlayerItem(
    std::weak_ptr<KRPPlayerItem> playerItem) {
  return std::make_shared<KRPPlayerItemAccessLog>(Passkey{}, std::move(playerItem));
}

// The helpers get a reference to a log that is still being built, and weak_from_this() is not
// usable yet, so timers are started by later calls and not here. playerItem_ is read by two of the
// other initialisers, so it has to be declared before them.
KRPPlayerItemAccessLog::KRPPlayerItemAccessLog(Passkey, std::weak_ptr<KRPPlayerItem> playerItem)
    : playerItem_(std::move(playerItem)),
      pullAttempts_(*this, playerItem_),
      records_(std::make_unique<KRPAccessLogRecords>(*this)),
      stalls_(std::make_unique<KRPAccessLogStalls>(*this)),
      abr_(std::make_unique<KRPAccessLogABR>(*this)),
      debugInfo_(std::make_unique<KRPAccessLogDebugInfo>(*this)),
      streamInputs_(*this, playerItem_),
      notifications_(std::make_unique<KRPAccessLogNotifications>(*this)) {}

// The body runs before any member is destroyed, so the notification helper goes first, while the
// statistics and the other helpers it could reach through its reference still exist. The timers
// are then stopped explicitly.
KRPPlayerItemAccessLog::~KRPPlayerItemAccessLog() {
  notifications_.reset();
  timer_.invalidate();
  timeSeriesTimer_.invalidate();
  invalidTimerStallCounterTimer();
  invalidSilenceLogTimer();
}

// The underlying observable passes two values; the observer gets only the second, the record now
// current.
Subscription KRPPlayerItemAccessLog::observeCurrentAccessLogInfo(std::function<void(const Value&)> observer) const {
  return currentAccessLogInfo_.observe(
      [observer = std::move(observer)](const Value&, const Value& record) { observer(record); });
}

// Null when either the item or its player is gone. The answer is a strong pointer, so a caller
// that keeps it in a local can use the player for the whole step.
std::shared_ptr<KRPPlayer> KRPPlayerItemAccessLog::player() const {
  const auto item = playerItem_.lock();
  return item ? item->player.lock() : nullptr;
}

// ---- Session statistics -------------------------------------------------------------------------------------------

KRPPlayerItemAccessLog::StatisticsPtr KRPPlayerItemAccessLog::statisticsData() {
  // The first read creates the statistics, so the answer is not null, and plain queries create
  // them too. Callers get their own shared pointer, which stays valid if removeAllEvents() drops
  // the statistics meanwhile; what they then write goes to the dropped object.
  bool created = false;
  StatisticsPtr statistics;
  {
    std::lock_guard lock(logLock_);
    if (!statisticsData_) {
      statisticsData_ = std::make_shared<KRPPlayerItemAccessLogOverallStatisticsData>();
      created = true;
    }
    statistics = statisticsData_;
  }
  // New statistics mean a new session, so the fallback mark of the previous one is cleared. This
  // happens only for the call that created them; installing statistics through setStatisticsData
  // leaves the mark alone.
  if (created) RTSDidFallbackToFLV_ = false;
  return statistics;
}

void KRPPlayerItemAccessLog::setStatisticsData(StatisticsPtr statistics) {
  std::lock_guard lock(logLock_);
  statisticsData_ = std::move(statistics);
}

KRPPlayerItemAccessLog::PullStreamEventPtr KRPPlayerItemAccessLog::firstFrameEvent() {
  return statisticsData()->firstFrameEvent();
}

KRPPlayerItemAccessLog::ObservedDataPtr KRPPlayerItemAccessLog::previousObservedData() {
  std::lock_guard lock(logLock_);
  return previousObservedData_;
}

void KRPPlayerItemAccessLog::setPreviousObservedData(ObservedDataPtr data) {
  std::lock_guard lock(logLock_);
  previousObservedData_ = std::move(data);
}

// Both pointers go under one lock, so no reader finds the old snapshot next to new statistics. The
// next statisticsData() call begins an empty set.
void KRPPlayerItemAccessLog::removeAllEvents() {
  std::lock_guard lock(logLock_);
  previousObservedData_.reset();
  statisticsData_.reset();
}

// ---- What the common record fields read ---------------------------------------------------------------------------

KRPPlayerItemAccessLog::PullStreamEventPtr KRPPlayerItemAccessLog::currentPullStreamEvent() {
  return statisticsData()->currentPullStreamEvent();
}

bool KRPPlayerItemAccessLog::hasRenderedFirstFrame() {
  const auto event = firstFrameEvent();
  return event && !event->isOngoing();
}

std::optional<std::string> KRPPlayerItemAccessLog::CDNPlayURL() { return statisticsData()->CDNPlayURL(); }

std::optional<std::string> KRPPlayerItemAccessLog::QzNetNQEInfo() { return statisticsData()->QzNetNQEInfo; }

int64_t KRPPlayerItemAccessLog::currentVideoBitrate() { return statisticsData()->currentVideoBitrate; }

std::optional<std::string> KRPPlayerItemAccessLog::currentSessionID() {
  const auto item = playerItem();
  if (!item) return std::nullopt;
  return item->currentLiveStreamSessionID();
}

// ---- Play start and first render ----------------------------------------------------------------------------------

void KRPPlayerItemAccessLog::logPlaybackStartWithNEQInfo(const Value& NEQInfo) {
  const auto statistics = statisticsData();
  // A null value clears the info of an earlier play; other values are kept as JSON text.
  statistics->QzNetNQEInfo = NEQInfo.is_null() ? std::nullopt : krp_JSONString(NEQInfo);
  rtsFallbackCode = -1;
  fallbackType_ = 0;
  if (vqscoreInfoList) vqscoreInfoList->clear();  // the VQ scores of an earlier play are not this one's
  // An attempt already present in these statistics is kept, so a second start does not replace the
  // one that first-frame times are measured from.
  if (!firstFrameEvent()) pullAttempts_.startFirstPullStreamEvent();
  // Published last, so the record is built with the resets done and the first attempt in place.
  setCurrentAccessLogInfo(records_->startPlayEvent());
}

void KRPPlayerItemAccessLog::logStartRender() {
  // A listener of a record may drop the item, and with it this log, while the step goes on.
  const auto keepAlive = weak_from_this().lock();
  // Only an attempt still under way can render. With no attempt, or one that has already ended,
  // nothing is stamped and no record goes out.
  const auto statistics = statisticsData();
  const auto current = statistics->currentPullStreamEvent();
  if (!current || !current->isOngoing()) {
    log::write(log::Trace, "{}: Pull stream event should be ongoing when render start.", kClassName);
    return;
  }
  pullAttempts_.updateCurrentPullStreamEvent();
  // One clock reading serves both dates, so the first frame and the start of room play coincide
  // exactly.
  const Date now = currentDate();
  current->firstFrameRenderedDate = now;
  if (inRoomPlayEnabled) current->roomPlayStartDate = now;

  const auto item = playerItem();
  // Compares pointers: true only while the current attempt is the session's first. A later
  // attempt, such as one after a retry, skips the first-frame record, the timers and the opening
  // bitrate session, and goes straight to the prepare record below.
  if (const auto firstFrame = firstFrameEvent(); firstFrame && firstFrame == current) {
    statistics->handlePreview(isPreview);
    if (item && item->isBackupOriginInDecodeErrorHappened) item->isBackupOriginInDecodeErrorHappened = false;
    logFirstFrame();
    if (isPullRestart) {
      isPullRestart = false;
      debugInfo_->logPullRestartSuccess();
    }
    // Stores a first snapshot before the timer starts, so the first tick already has one to follow
    // on from.
    observeAccessData();

    // The log owns these timers, so a strong pointer in their callbacks would form a cycle and
    // keep the log alive for good. A tick that arrives after the log has gone does nothing.
    const auto weakSelf = weak_from_this();
    timer_ = Timer(Seconds(static_cast<double>(playingInterval())), true, [weakSelf] {
      if (const auto self = weakSelf.lock()) self->playingTick();
    });
    timer_.schedule();
    timeSeriesTimer_ = Timer(kTimeSeriesInterval, true, [weakSelf] {
      if (const auto self = weakSelf.lock()) self->recordCurrentTimeSeriesInfo();
    });
    timeSeriesTimer_.schedule();

    const auto facade = player();
    // Read from the player once, at the first frame; 0 when there is no player.
    firstFrame->socketRecvBufferSize =
        facade
            ? facade->getIntValueForKey(saturate<int32_t>(KRPOption::keyForIdentifier(option::SocketReceiveBufferSize)))
            : 0;

    const auto preferences = item ? item->preferences() : nullptr;
    // Non-null preferences imply a non-null item, which is why the item is used below without a
    // check.
    if (preferences && preferences->formatType() == KRPMediaFormatTypeLLASH) {
      const auto& startupFlag = member(preferences->options, "ABROptimumStartupBiterateEnabled");
      // Only a numeric flag equal to 1 gives startup type 1; a missing flag, a non-number or a 2
      // gives 0. The values match kStartupOptimumBitrate and kStartupPlain.
      const uint64_t startupType = isNumber(startupFlag) && integerValue(startupFlag) == 1 ? 1 : 0;
      const int64_t bitrate = preferences->defaultVideoBitrate();
      // Nothing was played before this session, so the undefined type and a zero bitrate stand
      // where a previous resolution and bitrate would be.
      auto session = KRPPlayerItemAccessLogABRSessionEvent::ABRSessionWithStartupType(
          startupType, 0, item->resolutionWithVideoBitrate(bitrate), bitrate, std::string(kUndefinedTypeValue), 0);
      session->start();
      statistics->appendABRSessionEvent(std::move(session));
    }
    // Puts the starting bitrate into the list that the stop record averages, for all formats and
    // not just LLASH. The list is in kbps, hence the other getter than the one used for the
    // session above.
    if (preferences) abr_->logBitrateChange(preferences->defaultVideoBitrateInKbps());
  }

  // Every attempt that renders has prepared, the session's first included.
  setCurrentAccessLogInfo(records_->prepareResultEventWithError(nullptr));
  // A rendered frame shows that playback works again, so the latest error is closed unless it
  // already was.
  if (const auto error = statistics->latestErrorEvent(); error && !error->hasRecovered()) error->recover();
  const auto retry = statistics->latestRetryEvent();
  const auto stall = statistics->latestStallEvent();
  // An ongoing retry is enough on its own to end the stall accounting here, even if no stall event
  // is open.
  if ((retry && retry->isOngoing()) || (stall && stall->isOngoing())) stalls_->logStallEndWithReason(2);
}

void KRPPlayerItemAccessLog::logFirstFrame() { setCurrentAccessLogInfo(records_->firstFrameViewedEvent()); }

// Seconds between two playing records. Outside LLS, the default of 60 gives way to
// "PlayingIntervalMs", and a positive monitor interval overrides both. For LLS only
// "PlayingLogInterval", in seconds, can replace the default. Division drops fractions: 15000 ms
// gives 15, while 500 ms gives 0 and is raised to 1 at the end.
int64_t KRPPlayerItemAccessLog::playingInterval() const {
  int64_t interval = kDefaultPlayingIntervalSeconds;
  const auto item = playerItem_.lock();
  const auto preferences = item ? item->preferences() : nullptr;
  // The conditional yields a temporary whose life this reference extends to the end of the method.
  // The member() results below refer into it, so it must not be narrowed to an inner scope.
  const Value& options = preferences ? preferences->options : Value::object();
  if (const auto& playingMs = member(options, "PlayingIntervalMs"); isNumber(playingMs)) {
    interval = integerValue(playingMs) / 1000;
  }
  if (preferences && preferences->formatType() == KRPMediaFormatTypeLLS) {
    // Discards what "PlayingIntervalMs" may have set above.
    interval = kDefaultPlayingIntervalSeconds;
    const auto& config = member(options, "LLSConfig");
    if (config.is_object()) {
      if (const auto& seconds = member(config, "PlayingLogInterval"); isNumber(seconds)) {
        interval = integerValue(seconds);
      }
    }
    log::info(" RTS PlayingLogInterval: {}", interval);
  } else if (const double monitorInterval = KRPMonitor::defaultMonitor().playingEventTimeInterval;
             monitorInterval > 0) {
    interval = saturate<int64_t>(monitorInterval);
  }
  // A shorter interval would flood the record pipeline; a second is the least a timer is given.
  return std::max<int64_t>(interval, 1);
}

// ---- Periodic work ------------------------------------------------------------------------------------------------

void KRPPlayerItemAccessLog::playingTick() {
  const auto statistics = statisticsData();
  // The order matters: the count is raised before the record is built, and the record is built
  // while previousObservedData_ still describes the interval now ending. observeAccessData() then
  // replaces that snapshot with the next interval's.
  statistics->countOfObserving = saturatingAdd(statistics->countOfObserving, 1);
  logPlaying();
  observeAccessData();
}

void KRPPlayerItemAccessLog::logPlaying() {
  // A listener of a record may drop the item, and with it this log, while the step goes on.
  const auto keepAlive = weak_from_this().lock();
  setCurrentAccessLogInfo(records_->routinePlayingEvent());
  const auto facade = player();
  // Delay and byte count are saved after the record is out, so each playing record is built with
  // the values left by the one before it.
  lastSEIDelay = facade ? facade->delay() : 0;
  previousDownloadDataSizeInBytes = statisticsData()->downloadedDataSize();
}

void KRPPlayerItemAccessLog::recordCurrentTimeSeriesInfo() {
  // A sample is appended even without a player; its fields then keep their defaults, so the series
  // has no gaps.
  auto sample = std::make_shared<KRPPlayerItemAccessLogTimeSeriesEvent>();
  if (const auto facade = player()) {
    sample->audioBufferDuration = facade->getInt64ValueForKey(core_key::AudioBuffer);
    sample->renderingFrameRate = saturate<int64_t>(facade->getFloatValueForKey(core_key::RenderFps));
    // Times 8 and then divided by 1000, in whole numbers: a download speed of 250000 gives 2000.
    // The multiplication saturates, so a huge reading cannot overflow.
    sample->pullingBitrate = saturatingMul(facade->getInt64ValueForKey(core_key::DownloadSpeed), 8) / 1000;
    // The pushing side's figures come from the stream's own SEI data and stay at their defaults
    // until some has arrived.
    if (const auto SEI = facade->SEI()) {
      sample->pushingFrameRate = integerValue(member(SEI->dictionary(), "real_video_framerate"));
      sample->pushingBitrate = integerValue(member(SEI->dictionary(), "real_bitrate"));
    }
  }
  statisticsData()->appendTimeSeriesEvent(std::move(sample));
}

// Starts the snapshot for the next interval: play position, bytes played and speed as they are
// now. The lock is taken once to copy the old snapshot and once to install the new one, and is not
// held while the player is queried.
void KRPPlayerItemAccessLog::observeAccessData() {
  const auto first = firstFrameEvent();
  const bool beforeFirstFrame = first && first->isOngoing();
  std::optional<KRPPlayerItemAccessLogObservedData> previous;
  {
    std::lock_guard lock(logLock_);
    // The copy points to the same stall events as the stored snapshot, so ending one below ends it
    // for every holder.
    if (previousObservedData_) previous.emplace(*previousObservedData_);
  }
  auto observed = std::make_shared<KRPPlayerItemAccessLogObservedData>();
  observed->handlePreview(isPreview);
  const auto facade = player();
  observed->playPosition = facade ? facade->getCurrentTime() : 0;
  observed->playedSizeInBytes = facade ? facade->getInt64ValueForKey(core_key::BytesPlayed) : 0;
  // A stall that spans two intervals is cut in two so each interval counts its own share. With a
  // tick at 60 s, a stall from 50 s to 70 s becomes one event ending at 60 s and another starting
  // there.
  if (previous && !previous->stallEvents.empty() && previous->stallEvents.back()->isOngoing()) {
    log::write(log::Trace, "{}: stall event separating happened.", kClassName);
    previous->stallEvents.back()->end();
    auto stall = std::make_shared<KRPPlayerItemAccessLogStallEvent>();
    stall->isHappenedBeforeFirstFrame = beforeFirstFrame;
    stall->isHappenedInPreview = isPreview;
    stall->start();
    observed->stallEvents.push_back(std::move(stall));
  }
  observed->recordPlaySpeedChange(facade ? facade->getFloatValueForKey(core_key::PlaybackSpeed) : 0.0f);
  std::lock_guard lock(logLock_);
  previousObservedData_ = std::move(observed);
}

// ---- Stop ---------------------------------------------------------------------------------------------------------

void KRPPlayerItemAccessLog::logPlaybackStop() {
  // A listener of a record may drop the item, and with it this log, while the step goes on.
  const auto keepAlive = weak_from_this().lock();
  const auto statistics = statisticsData();
  // A stop before the first frame still has to bring the first attempt up to date before the
  // records below are built.
  if (const auto first = firstFrameEvent(); first && first->isOngoing()) pullAttempts_.updateCurrentPullStreamEvent();
  pullAttempts_.updateCurrentDownloadDataSize();
  // Stopped before the closing records, so no routine playing record or sample comes from a later
  // tick.
  timer_.invalidate();
  timeSeriesTimer_.invalidate();

  const auto ongoingStall = statistics->latestStallEvent();
  // Remembered now because logStallEndWithReason() below ends the stall, after which isOngoing()
  // could no longer tell; the stop code further down depends on it.
  const bool stoppedInStall = ongoingStall && ongoingStall->isOngoing();
  if (stoppedInStall) {
    stalls_->logStallEndWithReason(0);
    // Marks the stall as one that the stop cut short, not one that playback recovered from.
    if (const auto last = statistics->latestStallEvent()) last->hasEndedBeforeStop = false;
  }
  // A play that never showed a frame gets no last playing record, only the session and stop
  // records.
  if (const auto first = firstFrameEvent(); first && first->isFirstFrameViewed()) {
    statistics->countOfObserving = saturatingAdd(statistics->countOfObserving, 1);
    setCurrentAccessLogInfo(records_->lastPlayingEvent());
  }
  // Closed before the stop records are built, so the last bitrate session and the stalls within it
  // are already counted.
  abr_->closeCurrentABRSession();
  logSessionStop();
  Value stop = records_->stopEvent(false);
  // Set on the finished record, so it replaces any code the builder put there. The session stop
  // record, published just before, does not get it.
  if (stoppedInStall && stop.is_object()) stop["code"] = kStoppedInStallCode;
  setCurrentAccessLogInfo(std::move(stop));
  // Reset only after the stop record is built, because from here on calculatePreplayTime() answers
  // 0.
  preplayType_ = 0;
}

void KRPPlayerItemAccessLog::logSessionStop() {
  // The same builder as for the stop record, with its flag true; published only when the settings
  // ask for it.
  if (KRPSettingsManager::defaultManager().shouldReportSessionStop())
    setCurrentAccessLogInfo(records_->stopEvent(true));
}

// ---- Stall-counter and silence timers -----------------------------------------------------------------------------

void KRPPlayerItemAccessLog::startCounterStallTimerWithIntervalInMillSecond(int64_t milliseconds) {
  // Starting again replaces the running timer. The interval has a floor: 500 ms becomes 2 s, while
  // 3500 ms stays 3.5 s.
  invalidTimerStallCounterTimer();
  const Seconds interval{static_cast<double>(std::max(milliseconds, kLeastStallCounterIntervalMs)) / 1000.0};
  const auto weakSelf = weak_from_this();
  stallCounterTimer_ = Timer(interval, true, [weakSelf] {
    if (const auto self = weakSelf.lock()) self->stalls().logStallCounterIfNeeded();
  });
  stallCounterTimer_.schedule();
  // Has to follow the invalidation above, which clears it. An empty value means that no stall
  // counter is running.
  stallCounterInterval_ = interval;
}

void KRPPlayerItemAccessLog::invalidTimerStallCounterTimer() {
  stallCounterTimer_.invalidate();
  stallCounterTimer_ = Timer();
  stallCounterInterval_.reset();
}

void KRPPlayerItemAccessLog::startSilenceLogTimer() {
  const auto item = playerItem();
  // Without an item, or with silence logging off for it, no timer is started. The interval below
  // is taken from the item as whole seconds.
  if (!item || !item->isEnableLogVoiceSilence) return;
  invalidSilenceLogTimer();
  const auto weakSelf = weak_from_this();
  checkSilenceVoiceTimer_ = Timer(Seconds(static_cast<double>(item->checkSilenceVoiceInterval)), true, [weakSelf] {
    if (const auto self = weakSelf.lock()) self->checkSilence();
  });
  checkSilenceVoiceTimer_.schedule();
}

void KRPPlayerItemAccessLog::invalidSilenceLogTimer() {
  checkSilenceVoiceTimer_.invalidate();
  checkSilenceVoiceTimer_ = Timer();
}

void KRPPlayerItemAccessLog::checkSilence() {
  const auto item = playerItem();
  const auto facade = player();
  const int64_t level = facade ? facade->getDecibelFromAudioStream() : 0;
  const int64_t threshold = item ? item->SilenceVoiceThreshold : 0;
  // The comparison is strict, so a level equal to the threshold still counts as silence. With a
  // threshold of -50, a level of -40 ends the silence and -50 is logged as part of it. A missing
  // player reads as level 0 and a missing item as threshold 0.
  if (threshold < level) {
    stalls_->logSilenceStopEvent();
  } else {
    stalls_->logSilenceDBToEvent(level);
  }
}

// ---- Stream inputs and checkers -----------------------------------------------------------------------------------

KRPStreamCheckers KRPPlayerItemAccessLog::currentStreamCheckers() {
  // Fetched before locking because statisticsData(), which this goes through, takes logLock_
  // itself. The two checkers are then copied under one lock so that they belong together.
  const auto current = currentPullStreamEvent();
  if (!current) return {};
  std::lock_guard lock(logLock_);
  return {current->abnormalStreamChecker, current->SEIChecker};
}

std::optional<Date> KRPPlayerItemAccessLog::firstFrameRenderedDate() {
  const auto first = firstFrameEvent();
  return first ? first->firstFrameRenderedDate : std::nullopt;
}

int64_t KRPPlayerItemAccessLog::latestAudioPacketDTS() {
  const auto current = currentPullStreamEvent();
  // The sentinel tells "no packet seen" apart from a real timestamp, which may be 0.
  return current ? current->latestAudioPacketDTS() : kTimestampNoneYet;
}

void KRPPlayerItemAccessLog::setLatestAudioPacketDTS(int64_t DTS) {
  // Without a current attempt the timestamp is dropped, since it is kept per attempt.
  if (const auto current = currentPullStreamEvent()) current->setLatestAudioPacketDTS(DTS);
}

void KRPPlayerItemAccessLog::publishEvent(std::string_view eventKey, const Value& eventInfo) {
  // Two keys have record builders of their own; any other key becomes a common record carrying the
  // key and the info as given.
  if (eventKey == "link") {
    setCurrentAccessLogInfo(records_->linkEventWithUserInfo(eventInfo));
  } else if (eventKey == "timestamp_rollback") {
    setCurrentAccessLogInfo(records_->audioPacketDTSRollbackEventWithUserInfo(eventInfo));
  } else {
    setCurrentAccessLogInfo(commonRecordWithEvent(*this, eventKey, eventInfo));
  }
}

void KRPPlayerItemAccessLog::logPushStall(const KRPPushStall& stall) {
  // A listener of a record may drop the item, and with it this log, while the step goes on.
  const auto keepAlive = weak_from_this().lock();
  auto event = std::make_shared<KRPPlayerItemAccessLogPushStallEvent>(
      stall.audioSendStallTime, stall.videoSendStallTime, stall.durationSinceFirstFrame, stall.seiSource);
  // A null array leaves the event's own default in place.
  if (!stall.pushRetryArray.is_null()) event->pushRetryArray = stall.pushRetryArray;
  // Published before the event joins the statistics, so the record is built while the totals still
  // exclude this stall. Moving the additions up would change what it reports.
  setCurrentAccessLogInfo(records_->pushBufferStallEvent(event));
  const auto statistics = statisticsData();
  statistics->appendPushBufferStall(event);
  statistics->addPushStallTime(KRPPlayerItemAccessLogOverallStatisticsData::AudioSend, stall.audioSendStallTime);
  statistics->addPushStallTime(KRPPlayerItemAccessLogOverallStatisticsData::VideoSend, stall.videoSendStallTime);
}

void KRPPlayerItemAccessLog::logPushRenderStall(const KRPPushRenderStall& stall) {
  // A listener of a record may drop the item, and with it this log, while the step goes on.
  const auto keepAlive = weak_from_this().lock();
  auto event = std::make_shared<KRPPlayerItemAccessLogPushRenderStallEvent>(
      stall.audioSendStallTime, stall.videoSendStallTime, stall.durationSinceFirstFrame, stall.seiSource);
  event->initRenderStallTime(stall.audioCaptureStallTime, stall.videoCaptureStallTime, stall.videoDropStallTime);
  if (!stall.pushRetryArray.is_null()) event->pushRetryArray = stall.pushRetryArray;
  setCurrentAccessLogInfo(records_->pushRenderStallEvent(event));
  const auto statistics = statisticsData();
  statistics->appendPushRenderStall(event);
  using Kind = KRPPlayerItemAccessLogOverallStatisticsData::PushStallKind;
  // Only capture and drop times are added here. The send times travel with the event, but
  // logPushStall() is where they enter the totals.
  statistics->addPushStallTime(Kind::AudioCapture, stall.audioCaptureStallTime);
  statistics->addPushStallTime(Kind::VideoCapture, stall.videoCaptureStallTime);
  statistics->addPushStallTime(Kind::VideoDrop, stall.videoDropStallTime);
}

void KRPPlayerItemAccessLog::appendPushRetryStall(int64_t milliseconds) {
  statisticsData()->appendPushRetryStall(milliseconds);
}

// The inputs are handled alike whichever checker reports them, so the first argument is ignored.
void KRPPlayerItemAccessLog::checker(KRPChecker&, const std::string& eventKey, const Value& eventInfo) {
  streamInputs_.checkerHasDetectedEvent(eventKey, eventInfo);
}

// ---- Pull attempts ------------------------------------------------------------------------------------------------

KRPPullAttemptsHost::PullStreamEvents KRPPlayerItemAccessLog::pullStreamEvents() {
  return statisticsData()->pullStreamEvents();
}

// Stores an event that already exists. The overload without arguments below goes to pullAttempts_
// instead, which reaches the statistics through this log.
void KRPPlayerItemAccessLog::appendPullStreamEvent(PullStreamEventPtr event) {
  statisticsData()->appendPullStreamEvent(std::move(event));
}

void KRPPlayerItemAccessLog::appendPullStreamEvent() { pullAttempts_.appendPullStreamEvent(); }
void KRPPlayerItemAccessLog::updateCurrentPullStreamEvent() { pullAttempts_.updateCurrentPullStreamEvent(); }
void KRPPlayerItemAccessLog::updateCurrentDownloadDataSize() { pullAttempts_.updateCurrentDownloadDataSize(); }
void KRPPlayerItemAccessLog::updatePushClientMetaDataInfo() { pullAttempts_.updatePushClientMetaDataInfo(); }

std::shared_ptr<KRPSEIChecker> KRPPlayerItemAccessLog::SEICheckerWithConfiguration(const Value& configuration) {
  return pullAttempts_.SEICheckerWithConfiguration(configuration);
}

std::shared_ptr<KRPAbnormalStreamChecker> KRPPlayerItemAccessLog::abnormalStreamCheckerWithConfiguration(
    const Value& configuration) {
  return pullAttempts_.abnormalStreamCheckerWithConfiguration(configuration);
}

// ---- Event counter ------------------------------------------------------------------------------------------------

void KRPPlayerItemAccessLog::safeIncreaseEventCountFromPlayStartToPlayStop() {
  std::lock_guard lock(eventCountLock_);
  // Saturates at the int32_t maximum: a count of 2147483647 stays there and does not wrap to a
  // negative number. The counter has its own lock, so counting does not wait for users of
  // logLock_.
  eventCountFromPlayStartToPlayStop_ = saturate<int32_t>(saturatingAdd(eventCountFromPlayStartToPlayStop_, 1));
}

void KRPPlayerItemAccessLog::safeReSetEventCountFromPlayStartToPlayStopWitValue(int32_t value) {
  std::lock_guard lock(eventCountLock_);
  eventCountFromPlayStartToPlayStop_ = value;
}

int32_t KRPPlayerItemAccessLog::safeGetEventCountFromPlayStartToPlayStop() {
  std::lock_guard lock(eventCountLock_);
  return eventCountFromPlayStartToPlayStop_;
}

// ---- Queries ------------------------------------------------------------------------------------------------------

int64_t KRPPlayerItemAccessLog::currentVideoBufferInMilliSeconds() {
  const auto facade = player();
  // 0 means either an empty buffer or no player; callers cannot tell the two apart.
  return facade ? facade->getInt64ValueForKey(core_key::VideoBuffer) : 0;
}

int64_t KRPPlayerItemAccessLog::currentAudioBufferInMilliSeconds() {
  const auto facade = player();
  return facade ? facade->getInt64ValueForKey(core_key::AudioBuffer) : 0;
}

int64_t KRPPlayerItemAccessLog::currentTotalStallCount() { return statisticsData()->stallBaseInfomation().stall.count; }

int64_t KRPPlayerItemAccessLog::currentTotalStallTime() { return statisticsData()->stallBaseInfomation().stall.time; }

int64_t KRPPlayerItemAccessLog::playTimeInMilliseconds() {
  const auto first = firstFrameEvent();
  if (!first || !first->firstFrameRenderedDate) return 0;
  // Clock time since the first attempt's first frame, so stalls and later retries are included in
  // it.
  return krp_relativeTimestampSinceDate(currentDate(), first->firstFrameRenderedDate);
}

int64_t KRPPlayerItemAccessLog::startPlayTimeTs() {
  const auto first = firstFrameEvent();
  return first ? krp_timestamp(first->pullStreamStartDate) : 0;
}

// Milliseconds up to the moment the preplay was shown, or up to now if no moment was stamped.
// Before the first frame is viewed it counts from the current attempt's first decoded frame:
// decoded at 1000 and shown at 1400 gives 400. Afterwards it counts from the first pull start:
// 1000 and 2500 give 1500. A missing date, or a start later than the showing, gives 0.
int64_t KRPPlayerItemAccessLog::calculatePreplayTime() {
  if (preplayType_ == 0) return 0;
  const int64_t shown = preplayTimeMs_ != 0 ? preplayTimeMs_ : krp_currentTimestamp();
  const auto first = firstFrameEvent();
  if (!first) return 0;
  if (!first->isFirstFrameViewed()) {
    const auto current = statisticsData()->currentPullStreamEvent();
    if (!current || !current->firstVideoFrameDecodedDate) return 0;
    const int64_t decoded = krp_timestamp(current->firstVideoFrameDecodedDate);
    if (decoded > shown) return 0;
    // The stamp is used up here, so the next call measures up to the current time unless
    // setPreplayShow() stamps again. The early returns above and the branch below keep it.
    preplayTimeMs_ = 0;
    return saturatingSub(shown, decoded);
  }
  if (!first->pullStreamStartDate) return 0;
  const int64_t pullStart = krp_timestamp(first->pullStreamStartDate);
  return shown >= pullStart ? saturatingSub(shown, pullStart) : 0;
}

// ---- Setters ------------------------------------------------------------------------------------------------------

void KRPPlayerItemAccessLog::setPreplayShow(int64_t show) {
  // Only the first showing is stamped; repeats are ignored while a stamp is held, with 0 meaning
  // none. Without a preplay type the call does nothing.
  if (show == 1 && preplayType_ != 0 && preplayTimeMs_ == 0) preplayTimeMs_ = krp_currentTimestamp();
}

void KRPPlayerItemAccessLog::setLoundnessInof(float luft, float peakDB) {
  sourceLuft = luft;
  sourcePeakDB = peakDB;
}

std::vector<std::shared_ptr<KRPPlayerItemAccessLogStallEvent>> KRPPlayerItemAccessLog::abrSwtichStallEvents() {
  std::lock_guard lock(logLock_);
  // A copy of the list, so callers can walk it unlocked while stalls are appended; the events
  // themselves are shared.
  return abrSwtichStallEvents_;
}

void KRPPlayerItemAccessLog::appendAbrSwitchStallEvent(std::shared_ptr<KRPPlayerItemAccessLogStallEvent> event) {
  if (!event) return;
  std::lock_guard lock(logLock_);
  abrSwtichStallEvents_.push_back(std::move(event));
}

void KRPPlayerItemAccessLog::removeAllAbrSwtichStallEvents() {
  std::lock_guard lock(logLock_);
  abrSwtichStallEvents_.clear();
}

Value KRPPlayerItemAccessLog::bitrateList() {
  // This lock covers a single read or write. Appending means reading, changing and setting the
  // list again, which KRPAccessLogABR serialises with its own bitrateLock_.
  std::lock_guard lock(logLock_);
  return bitrateList_;
}

void KRPPlayerItemAccessLog::setBitrateList(Value list) {
  std::lock_guard lock(logLock_);
  bitrateList_ = std::move(list);
}

// ---- The item's access log ----------------------------------------------------------------------------------------
// Defined here, where the item and its log are both visible: the stream layer below knows the log by name only.

std::shared_ptr<KRPPlayerItemAccessLog> KRPPlayerItem::accessLog() {
  // Creation happens under the lock, so threads asking at once get the same log. The item owns the
  // log and the log holds the item weakly, which avoids a cycle; the item itself must be owned by
  // a shared_ptr.
  std::lock_guard lock(accessLogLock_);
  if (!accessLog_) accessLog_ = KRPPlayerItemAccessLog::initWithPlayerItem(weak_from_this());
  return accessLog_;
}

Value KRPPlayerItem::findHASSwitchControlParametersWithPreferences(const PreferencesPtr& preferences,
                                                                   std::string_view resolutionType) {
  // Candidates share the source and format type of the given preferences, and the first with the
  // wanted resolution type is taken. The answer is null if none matches, if the match has no
  // playable URL, or if the latest response headers carry no token.
  const auto equivalents = findEquivalentPreferencesWithPreferences(
      preferences, {KRPPlayerItemPreferencesPropertySourceType, KRPPlayerItemPreferencesPropertyFormatType});
  const auto target = std::ranges::find_if(
      equivalents, [&](const PreferencesPtr& candidate) { return candidate->resolutionType() == resolutionType; });
  const auto playable = target != equivalents.end() ? (*target)->playableURL() : nullptr;
  if (!playable) return nullptr;
  // The token comes from the most recent response this item's log has seen, so there is none until
  // a response with that header has arrived.
  const auto token = headerValue(accessLog()->records().latestReceivedResponseHeaders(), header_name::HasToken);
  if (!token) return nullptr;
  return Value{{"live_stream_session_id", currentLiveStreamSessionID()},
               {"play_url", playable->URL().absoluteString()},
               {"token", *token}};
}

}  // namespace brio
