/*
 * Turns the happenings of a play into events filed in the log's shared state, then builds records
 * from that state and publishes them through the log. A stall is opened in the interval snapshot
 * and in the session statistics, closed in both by logStallEndWithReason, and may go on from there
 * as render stalls, which feed the RTM window and can end in an error to the controller. Errors
 * and retries open a waiting stall when nothing else is being waited for. Events are filed and
 * ended before their record is built, so that order has to stay. Publishing may cost the log its
 * last owner, hence the local references some methods hold.
 */
#include "quality/stall_accounting.h"

#include <functional>
#include <sstream>
#include <thread>
#include <utility>

#include <brio/media_vocabulary.h>
#include <brio/player_error.h>
#include <brio/run_loop.h>

#include "platform/clock.h"
#include "platform/core_notifications.h"
#include "platform/saturate.h"
#include "platform/value.h"
#include "player/player.h"
#include "quality/abr_accounting.h"
#include "quality/access_log.h"
#include "quality/records/event_records.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/errors.h"
#include "support/log.h"
#include "support/node_optimize_info.h"
#include "support/tool.h"

namespace brio {

namespace {

constexpr std::string_view kClassName = "KRPPlayerItemAccessLog";

using StallPtr = std::shared_ptr<KRPPlayerItemAccessLogStallEvent>;
using RenderStallPtr = std::shared_ptr<KRPPlayerItemAccessLogRenderStallEvent>;

// Null counts as not ongoing, so callers can pass the latest event of a list that may be empty
// without a check of their own.
template <class Event>
bool isOngoing(const std::shared_ptr<Event>& event) {
  return event && event->isOngoing();
}

/// The interval snapshot is shared with readers on other threads as an immutable value: a change is made to a
/// copy, which then replaces it. Without a snapshot nothing happens.
void changeSnapshot(KRPPlayerItemAccessLog& log,
                    const std::function<void(KRPPlayerItemAccessLogObservedData&)>& change) {
  const auto snapshot = log.previousObservedData();
  if (!snapshot) return;
  // The copy is shallow for events: old and new snapshot point at the same event objects, and just
  // the lists are separate.
  auto copy = std::make_shared<KRPPlayerItemAccessLogObservedData>(*snapshot);
  change(*copy);
  // Comes last, so that a reader gets either the old snapshot or the finished new one, but none
  // that is half changed.
  log.setPreviousObservedData(std::move(copy));
}

// Null for a missing snapshot as well as for one without stalls; isOngoing takes either as "no
// open stall".
StallPtr lastStallOf(const KRPPlayerItemAccessLog::ObservedDataPtr& snapshot) {
  return snapshot && !snapshot->stallEvents.empty() ? snapshot->stallEvents.back() : nullptr;
}

// Null once the item or its player is gone. The pointer returned keeps the player alive while the
// caller uses it.
std::shared_ptr<KRPPlayer> facadeOf(KRPPlayerItemAccessLog& log) {
  const auto item = log.playerItem();
  return item ? item->player.lock() : nullptr;
}

std::shared_ptr<KRPPlayerItemPreferences> preferencesOf(KRPPlayerItemAccessLog& log) {
  const auto item = log.playerItem();
  return item ? item->preferences() : nullptr;
}

// A missing date gives 0. For logOtherStall that means a limit of 0 ms: without a pull start, a
// stall time of 1 is already refused.
int64_t sinceInMilliseconds(const std::optional<Date>& date) {
  return date ? saturatingSub(krp_currentTimestamp(), krp_timestamp(*date)) : 0;
}

}  // namespace

// ---- Stalls -------------------------------------------------------------------------------------------------------

void KRPAccessLogStalls::logStallStartWithReason(int64_t reason) {
  // Both buffer levels are read once, up front, so that the snapshot's stall and the statistics'
  // stall start with the same numbers.
  const int64_t audioBuffer = log_.currentAudioBufferInMilliSeconds();
  const int64_t videoBuffer = log_.currentVideoBufferInMilliSeconds();
  // Before the session's first frame, whichever attempt will show it.
  const auto firstFrame = log_.firstFrameEvent();
  const bool beforeFirstFrame = firstFrame && firstFrame->isOngoing();
  const auto statistics = log_.statisticsData();

  auto latest = statistics->latestStallEvent();
  // A waiting stall has to be closed first, or the checks below would refuse the new one. This is
  // a full end: it publishes the waiting stall, files its two render stalls and closes an open
  // retry too. `latest` still points at the stall just ended, so the later check on it lets the
  // new stall in.
  if (latest && latest->reason == kStallReasonWaiting && latest->isOngoing()) {
    logStallEndWithReason(kStallEndForced);
  }

  // Starts a stall and writes the fields that both copies share; what differs between them is set
  // after the call.
  const auto fill = [&](KRPPlayerItemAccessLogStallEvent& stall) {
    stall.start();
    stall.isHappenedBeforeFirstFrame = beforeFirstFrame;
    stall.reason = reason;
    stall.startAudioBufferLength = audioBuffer;
    stall.startVideoBufferLength = videoBuffer;
    stall.isHappenedInPreview = log_.isPreview;
  };

  // Snapshot and statistics are checked separately, as either may hold an open stall while the
  // other has none. One can therefore take the new stall while the other refuses it.
  if (isOngoing(lastStallOf(log_.previousObservedData()))) {
    log::write(log::Trace, "{}: stall should not happen when previous stall is ongoing.", kClassName);
  } else {
    // A separate object from the one filed in the statistics below: this one carries the SEI
    // fields, the other the ABR mark. Ending a stall must therefore touch both.
    auto stall = std::make_shared<KRPPlayerItemAccessLogStallEvent>();
    fill(*stall);
    const auto facade = facadeOf(log_);
    if (const auto SEI = facade ? facade->SEI() : std::nullopt) {
      stall->subScene = SEI->subScene();
      stall->seiVersion = SEI->verValue();
    }
    // Without a snapshot this stall is dropped, and the statistics hold the sole copy.
    changeSnapshot(log_, [&](KRPPlayerItemAccessLogObservedData& snapshot) { snapshot.stallEvents.push_back(stall); });
  }

  if (isOngoing(latest)) {
    log::write(log::Trace, "{}: stall should not happen when previous stall is not end.", kClassName);
  } else {
    auto stall = std::make_shared<KRPPlayerItemAccessLogStallEvent>();
    fill(*stall);
    // A stall during an ABR switch is put on a second list of the log as the same object, so its
    // later end shows there too. This has to happen before the move below, which empties `stall`.
    if (const auto preferences = preferencesOf(log_); preferences && preferences->abrSwitchAction) {
      stall->happendInAbrSwitch = true;
      log_.appendAbrSwitchStallEvent(stall);
    }
    statistics->appendStallEvent(std::move(stall));
  }

  if (isOngoing(statistics->latestRetryEvent())) {
    log::write(log::Trace,
               "{}: from 1.4.96. wating time of a retry event should be count as a stall, if there is no stall "
               "ongoing",
               kClassName);
  }
}

// Closes up to three things in turn: the snapshot's stall, the statistics' stall and a running
// retry. Each is skipped if it isn't open, so a call with nothing open changes nothing.
void KRPAccessLogStalls::logStallEndWithReason(int64_t reason) {
  // A listener of a record may drop the log; what follows still uses it.
  const auto keepAlive = log_.weak_from_this().lock();
  const int64_t audioBuffer = log_.currentAudioBufferInMilliSeconds();
  const int64_t videoBuffer = log_.currentVideoBufferInMilliSeconds();
  const auto statistics = log_.statisticsData();

  if (const auto stall = lastStallOf(log_.previousObservedData()); isOngoing(stall)) {
    // The snapshot holds its events by pointer, so ending this one changes every copy alike.
    stall->end();
    stall->endAudioBufferLength = audioBuffer;
    stall->endVideoBufferLength = videoBuffer;
  }

  const auto latest = statistics->latestStallEvent();
  if (isOngoing(latest)) {
    // The end comes first because duration() is read a few lines on, and the fields are complete
    // before stallEvent() builds the record: it gets no argument and has to find the stall in the
    // log's state.
    latest->end();
    latest->endReason = reason;
    latest->endAudioBufferLength = audioBuffer;
    latest->endVideoBufferLength = videoBuffer;
    log_.streamInputs().addPushBufferTime(latest->duration());
    log_.setCurrentAccessLogInfo(log_.records().stallEvent());
    // The stall is filed once as video and once as audio. With reason 0 (forced) one "stall" and
    // two "render_stall" records go out; with reason 1 (resumed) just the "stall".
    if (reason != kStallEndPlayerResumed) {
      for (const int64_t type :
           {KRPPlayerItemAccessLogRenderStallEvent::kTypeVideo, KRPPlayerItemAccessLogRenderStallEvent::kTypeAudio}) {
        logRenderStallEvent(KRPPlayerItemAccessLogRenderStallEvent::renderStallEventWithStallEvent(*latest, type));
      }
    }
  }

  // The end of the wait also ends the retry. The counter goes up by one, and the latest stall's
  // length is added, whether it ended just now or earlier; a session without stalls adds 0.
  if (const auto retry = statistics->latestRetryEvent(); isOngoing(retry)) {
    retry->end();
    statistics->countOfStallTillRetryStarted = saturatingAdd(statistics->countOfStallTillRetryStarted, 1);
    const auto stall = statistics->latestStallEvent();
    statistics->totalDurationOfStallTillRetryStarted =
        saturatingAdd(statistics->totalDurationOfStallTillRetryStarted, stall ? stall->duration() : 0);
  }
}

void KRPAccessLogStalls::logOtherStall(const Notification& notification) {
  const auto facade = facadeOf(log_);
  // The notification may come from a core of another player, so the sender is checked before its
  // numbers are read.
  if (!facade || !facade->isContainerOfPlayerCore(notification.sender)) return;
  const int32_t type = intValue(member(notification.userInfo, core_notification::info::StreamType));
  const int32_t stallTime = intValue(member(notification.userInfo, core_notification::info::StallTime));

  const auto firstFrame = log_.firstFrameEvent();
  if (!firstFrame) return;
  // A stall can't be negative or outlast the session's pull so far. If pulling began 3000 ms ago,
  // 3000 is accepted and 3001 is logged and dropped.
  if (stallTime < 0 || stallTime > sinceInMilliseconds(firstFrame->pullStreamStartDate)) {
    log::write(log::Trace, "abnormal stalltime is:{}", stallTime);
    return;
  }

  auto stall = std::make_shared<KRPPlayerItemAccessLogRenderStallEvent>(type, stallTime);
  stall->isHappenedInPreview = log_.isPreview;
  // Render stalls take the common path and so reach the snapshot and the RTM window. Demux and
  // decode stalls go to the statistics and a record alone, and don't count towards the fallback.
  // Under another name the event is discarded.
  if (notification.name == core_notification::RenderStall) {
    log_.streamInputs().setIsHappenedRenderStall(true);
    logRenderStallEvent(std::move(stall));
  } else if (notification.name == core_notification::DemuxStall) {
    log_.statisticsData()->appendDemuxStallEvent(std::move(stall));
    log_.setCurrentAccessLogInfo(log_.records().demuxStallEvent());
  } else if (notification.name == core_notification::DecodeStall) {
    log_.statisticsData()->appendDecodeStallEvent(std::move(stall));
    log_.setCurrentAccessLogInfo(log_.records().decodeStallEvent());
  }
}

void KRPAccessLogStalls::logRenderStallEvent(RenderStallPtr event) {
  if (!event) return;
  // The window, the switch and the preferences are used after publishing, which may release the
  // log; this reference keeps it, and this object with it, until the method returns.
  const auto keepAlive = log_.weak_from_this().lock();
  // Unlike a stall, a render stall is one object shared by the snapshot, the statistics and the
  // window.
  changeSnapshot(log_,
                 [&](KRPPlayerItemAccessLogObservedData& snapshot) { snapshot.renderStallEvents.push_back(event); });
  log_.statisticsData()->appendRenderStallEvent(event);
  log_.setCurrentAccessLogInfo(log_.records().renderStallEvent());

  // The fallback check needs the switch on and an LLS stream. The stall has been filed and
  // published by now, whatever the outcome here.
  if (log_.stallFallbackSwitch == 0) return;
  const auto preferences = preferencesOf(log_);
  if (!preferences || preferences->formatType() != KRPMediaFormatTypeLLS) return;
  // Reported with the window unlocked: the controller may fall back, stop or drop the player in this call.
  if (const auto error = fillRTMStallWindow(event)) {
    const auto facade = facadeOf(log_);
    if (const auto controller = facade ? facade->controller() : nullptr) controller->recieveError(*error);
  }
}

// `event` must not be null; logRenderStallEvent has checked that. The window isn't emptied when it
// reports, so a further stall that finds it still full reports again.
std::optional<Error> KRPAccessLogStalls::fillRTMStallWindow(const RenderStallPtr& event) {
  std::lock_guard lock(windowLock_);
  stallEventsInLastGivenTime_.push_back(event);
  // Every stall that ended a whole window or more before this one leaves before the count: one burst must not keep
  // the window at its size, nor a later burst go uncounted behind it.
  const int64_t end = krp_timestamp(event->endDate());
  // With a threshold of 10000, a stall ending at 50000 removes those that ended at 40000 or before
  // and keeps one from 40001. The new stall is 0 ms away from itself, so it stays as long as the
  // threshold is above 0.
  std::erase_if(stallEventsInLastGivenTime_, [&](const RenderStallPtr& stall) {
    return saturatingSub(end, krp_timestamp(stall->endDate())) >= log_.stallFallbackDurationThreshold;
  });
  // A negative threshold is raised to 0 before the cast, which would otherwise turn -1 into a huge
  // count. At 0 each render stall reports; at 4 two stalls that end without a resume can be
  // enough, since each puts a video and an audio entry in the window.
  if (stallEventsInLastGivenTime_.size() < static_cast<size_t>(std::max(log_.stallFallbackCountThreshold, 0))) {
    return std::nullopt;
  }
  return errorWithCode(kRTMStallFallbackErrorCode,
                       Value{{kLocalizedDescriptionKey, "RTM stall count over CountThreshold."}});
}

// Answers a copy made under the lock, so the caller can walk it while the window changes. The
// events themselves are shared.
std::vector<RenderStallPtr> KRPAccessLogStalls::stallEventsInLastGivenTime() const {
  std::lock_guard lock(windowLock_);
  return stallEventsInLastGivenTime_;
}

// ---- Errors, retries and switches ---------------------------------------------------------------------------------

void KRPAccessLogStalls::logErrorReceived(const Error& error) {
  const auto keepAlive = log_.weak_from_this().lock();
  const auto statistics = log_.statisticsData();
  // A wait already running covers this error, so several errors in a row lie within one stall
  // instead of opening new ones.
  if (!isOngoing(statistics->latestStallEvent()) && !isOngoing(statistics->latestRetryEvent())) {
    logStallStartWithReason(kStallReasonWaiting);
  }
  auto event = std::make_shared<KRPPlayerItemAccessLogErrorEvent>();
  event->setError(error);
  // Filed before the records below are built, so that playErrorEvent(), which isn't handed the
  // error, can find it in the log's state.
  statistics->appendErrorEvent(std::move(event));
  log_.updateCurrentPullStreamEvent();
  log_.setCurrentAccessLogInfo(log_.records().playErrorEvent());
  if (std::string_view(krp_domain(error)) == QzVideoLiveErrorDomainCore) {
    log_.setCurrentAccessLogInfo(log_.records().prepareResultEventWithError(&error));
  }
}

void KRPAccessLogStalls::logRetryStart() {
  const auto keepAlive = log_.weak_from_this().lock();
  const auto statistics = log_.statisticsData();
  // The open ABR session is split at the retry: the old one is closed and a new one is opened from
  // it, before the new pull attempt is added.
  if (isOngoing(statistics->currentABRSessionEvent())) {
    if (const auto closed = log_.abr().closeCurrentABRSession()) log_.abr().reopenABRSessionAfterRetry(*closed);
  }
  log_.appendPullStreamEvent();
  log_.setCurrentAccessLogInfo(log_.records().retryEvent());

  // A retry that follows a running one ends it and opens no stall. The totals of stalls till retry
  // stay as they are here; logStallEndWithReason raises them.
  if (const auto retry = statistics->latestRetryEvent(); isOngoing(retry)) {
    retry->end();
  } else if (!isOngoing(statistics->latestStallEvent())) {
    logStallStartWithReason(kStallReasonWaiting);
  }
  auto retry = std::make_shared<KRPPlayerItemAccessLogRetryEvent>();
  retry->start();
  // Added after the stall above has started, so logStallStartWithReason doesn't meet this new
  // retry as one in progress. It runs until the next retry or the end of a stall.
  statistics->appendRetryEvent(std::move(retry));
}

void KRPAccessLogStalls::logPreferencesSwitchFrom(const std::shared_ptr<KRPPlayerItemPreferences>& from,
                                                  const std::shared_ptr<KRPPlayerItemPreferences>& to,
                                                  const Value& userInfo) {
  if (!from || !to) return;
  const auto keepAlive = log_.weak_from_this().lock();
  // Closing precedes opening, so a switch between two LLASH preferences ends the old session and
  // starts a fresh one.
  if (from->formatType() == KRPMediaFormatTypeLLASH) log_.abr().closeCurrentABRSession();
  if (to->formatType() == KRPMediaFormatTypeLLASH) log_.abr().openABRSessionForPreferences(*to);

  // Leaving LLS for another format counts as a fallback. The type is 2 if the first frame had been
  // seen by then, else 1, also when there is no first frame event.
  if (from->formatType() == KRPMediaFormatTypeLLS && to->formatType() != KRPMediaFormatTypeLLS) {
    log_.setRTSDidFallbackToFLV(true);
    const auto firstFrame = log_.firstFrameEvent();
    log_.setFallbackType(firstFrame && firstFrame->isFirstFrameViewed() ? 2 : 1);
  }
  log_.appendPullStreamEvent();

  auto event = std::make_shared<KRPPlayerItemAccessLogPreferencesSwitchEvent>();
  event->preferencesDidSwitchFrom(from, to);
  log_.statisticsData()->appendPreferenceSwitchEvent(std::move(event));
  log_.setCurrentAccessLogInfo(log_.records().switchEventWithFromPreferences(*from, *to, userInfo));
}

void KRPAccessLogStalls::logHASSwitchResolutionFrom(std::optional<std::string> from, std::optional<std::string> to,
                                                    std::optional<Error> error) {
  auto event = std::make_shared<KRPPlayerItemAccessLogHASSwitchEvent>();
  event->HASSwitchResolutionFrom(std::move(from), std::move(to), std::move(error));
  log_.statisticsData()->appendHASSwitchEvent(std::move(event));
}

void KRPAccessLogStalls::setRtcFallbackCode(int32_t code) {
  log_.rtsFallbackCode = code;
  // Other codes are stored but don't reset the flag: after 5, a later 3 leaves it true.
  if (code == 5 || code == 7 || code == 9 || code == 10) log_.setRTSDidFallbackToFLV(true);
}

// ---- Facts of the play and of its pull attempts -------------------------------------------------------------------

void KRPAccessLogStalls::handlePreviewStatusChange(bool preview) {
  // Set before the early return, because stalls that open from now on take their preview mark from
  // it even when no first frame has been shown.
  log_.isPreview = preview;
  const auto firstFrame = log_.firstFrameEvent();
  if (!firstFrame || firstFrame->isOngoing()) return;
  const auto statistics = log_.statisticsData();
  statistics->handlePreview(preview);
  changeSnapshot(log_, [&](KRPPlayerItemAccessLogObservedData& snapshot) { snapshot.handlePreview(preview); });
  // A stall open across the change is re-marked in both copies, so its whole length counts for the
  // new state. The snapshot is fetched again, since changeSnapshot has just replaced it.
  for (const auto& stall : {statistics->latestStallEvent(), lastStallOf(log_.previousObservedData())}) {
    if (isOngoing(stall) && stall->isHappenedInPreview != preview) stall->isHappenedInPreview = preview;
  }
}

void KRPAccessLogStalls::logDNSResultWithCacheHitted(bool hitted) {
  // The attempt that is resolving: once one has shown the session's first frame, a later attempt's lookup is that
  // attempt's and must not move the first frame's DNS time.
  const auto current = log_.currentPullStreamEvent();
  if (!current || current->isFirstFrameViewed()) return;
  current->SDKDNSFinishedDate = currentDate();
  current->isDNSCacheHitted = hitted;
}

// Without a current pull attempt the information is dropped; the four setters that follow do the
// same.
void KRPAccessLogStalls::logNodeOptimizeWithNodeOptimizeInfo(const Value& nodeOptimizeInfo, const Value& configInfo) {
  if (const auto current = log_.currentPullStreamEvent()) {
    current->nodeOptimizeInfo = KRPNodeOptimizeInfo::nodeOptimizeInfoWithOptimizeInfo(nodeOptimizeInfo, configInfo);
  }
}

void KRPAccessLogStalls::logMissOptimizeWithNodeOptimizeInfo(std::optional<std::string> info) {
  if (const auto current = log_.currentPullStreamEvent()) current->missOptimizeInfo = std::move(info);
}

void KRPAccessLogStalls::logPrepareStart() {
  if (const auto current = log_.currentPullStreamEvent()) current->prepareStartDate = currentDate();
}

void KRPAccessLogStalls::logPrepareEnd() {
  if (const auto current = log_.currentPullStreamEvent()) current->prepareEndDate = currentDate();
}

void KRPAccessLogStalls::logHostReplacement(std::optional<std::string> address) {
  if (const auto current = log_.currentPullStreamEvent()) current->setServerAddress(std::move(address));
}

void KRPAccessLogStalls::logCurrentBitrate(int64_t bitrate) { log_.statisticsData()->currentVideoBitrate = bitrate; }

void KRPAccessLogStalls::logAbrDecisionInfo(const Value& info) { log_.statisticsData()->appendAbrDecisionInfo(info); }

void KRPAccessLogStalls::logStrategyResults(Value results) { log_.strategyResults = std::move(results); }

void KRPAccessLogStalls::logRoomStateChange(const Value& state) {
  if (!isNumber(state)) return;
  const int64_t value = integerValue(state);
  if (value != 1 && value != 2) return;
  const auto firstFrame = log_.firstFrameEvent();
  const auto current = log_.currentPullStreamEvent();
  if (value == 1) {
    // A repeated 1 leaves the start date alone; otherwise the time played in the room so far would
    // be lost.
    if (firstFrame && !log_.inRoomPlayEnabled) {
      const Date now = currentDate();
      firstFrame->roomPlayStartDate = now;
      if (current) current->roomPlayStartDate = now;
    }
    log_.inRoomPlayEnabled = true;
    return;
  }
  if (firstFrame && log_.inRoomPlayEnabled) {
    const auto addRoomTime = [](KRPPlayerItemAccessLogPullStreamEvent& event) {
      if (!event.roomPlayStartDate) return;
      // Visits add up: 2000 ms and later 5000 ms give 7000. The start date isn't cleared, so it is
      // inRoomPlayEnabled that stops a second 2 from adding the same visit again.
      event.roomPlayTimeMs = saturatingAdd(event.roomPlayTimeMs, sinceInMilliseconds(event.roomPlayStartDate));
    };
    addRoomTime(*firstFrame);
    // While the first frame's attempt is still the current one, both pointers name the same event,
    // and without the comparison its time would be added twice.
    if (current && current != firstFrame) addRoomTime(*current);
  }
  log_.inRoomPlayEnabled = false;
}

std::optional<Value> KRPAccessLogStalls::logManagerDeallocContext() {
  // On the main loop there is nothing to report, and no record is made.
  if (main_loop::isCurrent()) return std::nullopt;
  std::ostringstream thread;
  thread << "thread " << std::this_thread::get_id();
  Value record =
      log_.records().illegalCallEventWithUserInfo(Value{{"api_name", "dealloc"}, {"context_info", thread.str()}});
  log_.setCurrentAccessLogInfo(record);
  return record;
}

void KRPAccessLogStalls::logBackgroundGPURenderStart() {
  log_.setCurrentAccessLogInfo(log_.records().startBackgroundGPUEvent());
}

void KRPAccessLogStalls::logBackgroundGPURenderStop() {
  log_.setCurrentAccessLogInfo(log_.records().stopBackgroundGPUEvent());
}

// ---- Timers of the log --------------------------------------------------------------------------------------------

void KRPAccessLogStalls::logStallCounterIfNeeded() {
  if (auto record = log_.records().stallCounterEventOrNil(); !record.is_null()) {
    log_.setCurrentAccessLogInfo(std::move(record));
  }
}

void KRPAccessLogStalls::logSilenceDBToEvent(int64_t decibel) {
  const auto statistics = log_.statisticsData();
  // Quiet samples in a row gather in one event until logSilenceStopEvent ends it; the next quiet
  // sample then opens a new one.
  if (const auto silence = statistics->currentSilenceEvent(); isOngoing(silence)) {
    silence->addSampleDBValue(decibel);
    return;
  }
  auto silence = std::make_shared<KRPPlayerItemAccessLogSilenceEvent>();
  silence->addSampleDBValue(decibel);
  statistics->appendSilenceEvent(std::move(silence));
}

void KRPAccessLogStalls::logSilenceStopEvent() {
  if (const auto silence = log_.statisticsData()->currentSilenceEvent(); isOngoing(silence)) silence->end();
}

uint64_t KRPAccessLogStalls::currentTotalDownloadSize() { return log_.statisticsData()->downloadedDataSize(); }

}  // namespace brio
