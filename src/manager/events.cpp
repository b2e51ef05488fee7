/*
 * Receives what the controller and the core report during a play and turns it into calls to the
 * app's delegate and observer and into work for the manager's other concerns. The manager is held
 * only weakly: a handler that needs it locks the reference first, and does nothing or gives a
 * neutral answer once it is gone. The first video frame leaves a timestamp that the stall handling
 * later measures against before it lowers the resolution. A variant switch is noted on the item as
 * a pair of list positions and announced to the app when a video frame is next rendered. Errors,
 * retries, monitoring and module requests are passed straight to the concern that owns them.
 */
#include "manager/events.h"

#include <brio/global_manager.h>
#include <brio/player_modules.h>
#include <brio/player_stream.h>

#include "manager/manager_internals.h"
#include "platform/core_keys.h"
#include "platform/core_notifications.h"
#include "platform/saturate.h"
#include "platform/value.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "quality/access_log.h"
#include "stream/playable_url.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/log.h"
#include "support/monitor.h"
#include "support/tool.h"

namespace brio {
namespace {

constexpr std::string_view kClassName = "KRPManager";

// What the stream-IO module is told of a play, by the moment it is told: option numbers of its own numbering, each
// sent with the value 1.
constexpr OptionId kStreamIOVideoRenderNotices[] = {50013, 50012};
constexpr OptionId kStreamIOStallStartNotice = option::FerrowStallStart;
constexpr OptionId kStreamIOStallEndNotice = option::FerrowStallEnd;

/// The item status of a core item that is ready to play, and the public status it becomes.
constexpr int64_t kItemStatusReadyToPlay = 1;
constexpr int64_t kPublicStatusPrepared = 0;

/// "stream_type" of a render stall.
constexpr int64_t kRenderStallVideo = 1;
constexpr int64_t kRenderStallAudio = 0;

constexpr int64_t kNetworkQualityBad = -2;
// Added to the item's threshold after each report, so that the app is not told again at every
// stall. With a threshold of 4, a total of 5 stalls reports and raises it to 6; the next report
// needs a total of 7.
constexpr int64_t kStallCountThresholdStep = 2;
constexpr uint32_t kStallTimeThresholdStepMs = 2000;

/// The public resolution of the audio-only variant.
constexpr int64_t kPublicAudioOnlyResolution = 7;

/// Tells the stream-IO module of a play event of the item's session.
void tellFerrow(OptionId identifier, const KRPPlayerItem& item) {
  const KRPOption option(int64_t{1}, identifier);
  BrioPlayerGlobalManager::defaultManager().hook_ferrowSetValue(option, item.currentLiveStreamSessionID());
}

}  // namespace

// The manager must already be owned by a shared pointer here. Before that, as inside its own
// constructor, weak_from_this() gives an empty reference, and the handlers would find no manager
// for as long as this object lives.
KRPManagerEvents::KRPManagerEvents(KRPManager& manager) : manager_(manager.weak_from_this()) {}

// ---- Controller events ------------------------------------------------------------------------------------------

void KRPManagerEvents::startVideoRender() {
  log::trace(kClassName, "-[KRPManager startVideoRender]");
  // A listener may drop or destroy the player: hold it, and what is used after a listener call, until the end.
  const auto self = manager_.lock();
  if (!self) return;
  auto& internals = internalsOf(*self);
  const auto controller = internals.controller;

  // A frame that the engine rendered for a play stopped since (a preload plays outside the playing state) starts
  // nothing: its timers would run on, and restore what the stop put back.
  const bool stopped = internals.state == KRPManagerStateStopped || internals.state == KRPManagerStateClosed;
  // mCallPreload is the exception: while it is set, a frame is accepted even in the stopped or
  // closed state.
  if (stopped && !internals.playback.mCallPreload) {
    log::write(log::Trace, "ignore video render of a stopped play");
    return;
  }

  // A rendered frame ends the recovery in progress: the retryer stops, retrying is permitted again
  // for later errors and the main-to-back count restarts at 0. This comes before the listeners are
  // called, so it holds even when one of them ends the play, and it applies to ignored frames too.
  if (internals.retryer) internals.retryer->stop();
  controller->shouldStopRetry = false;
  internals.currentMainToBackCount = 0;

  const auto player = internals.player();
  const bool hasVideo = player && player->getIntValueForKey(core_key::HasVideo) != 0;
  const bool videoDisabled = player && player->getIntValueForKey(core_key::VideoDisabled) != 0;
  // Without a player hasVideo is false, so with the switch on the frame counts as ignored. An
  // ignored frame skips the observer's first-frame call, the timestamp and the first-frame flag;
  // the delegate and the steps after it still run.
  const bool ignored = enableIgnoreVideoRenderWhenAudioStream && (!hasVideo || videoDisabled);

  // A listener that stops the player from inside its call (or destroys it, or replaces its item) has ended this
  // play: the rest of the frame's work, its timers included, would run on a play that no longer exists.
  const uint64_t stopsBefore = internals.playback.stopsBegun();
  // Compares a count rather than the state, because a listener could stop and start again inside
  // its call and leave a state that looks like playing. If the count was 3 before and is 4 now,
  // this play is over.
  const auto stoppedInside = [&] { return internals.playback.stopsBegun() != stopsBefore; };

  if (!ignored) {
    if (const auto observer = internals.observer.lock()) {
      // The flag is set further down, after this call, so the last argument is true for the first
      // frame and false for later ones.
      observer->onFirstVideoFrameRender(*self, !internals.firstVideoFrameDidRender);
    }
    if (stoppedInside()) return;
  } else {
    log::write(log::Trace, "ignore video callback when only audio stream");
  }

  // Read only after the observer has returned, since the observer may have replaced the item.
  const auto item = internals.currentItem();
  const auto preferences = item ? item->preferences() : nullptr;

  // Remembers that this very call took the first frame. The flag in internals is already true by
  // the time the quality score task is decided on below, so it could not tell.
  bool tookFirstFrame = false;
  if (!ignored && !internals.firstVideoFrameDidRender) {
    tookFirstFrame = true;
    // Start of the window in which stallStart() holds back the resolution degrade.
    firstFrameRenderTimestamp = krp_currentTimestamp();
    internals.firstVideoFrameDidRender = true;
    if (player &&
        player->getInt64ValueForKey(static_cast<int32_t>(KRPOption::keyForIdentifier(option::RtsPreloadResult))) == 1) {
      const auto playableURL = preferences ? preferences->playableURL() : nullptr;
      const auto streamName =
          playableURL ? getStreamName(playableURL->URL().absoluteString()) : std::optional<std::string>{};
      const auto& preloading = internals.playback.preloadingStream;
      // The check for a preloading stream has to come first: two absent names compare equal, and
      // the log line would then read a name that is not there. A match only writes to the log.
      if (preloading && streamName == preloading) {
        log::warning("RTM_TRACE_PRELOAD Got 1st frame, hit preload, stream: {},p: {}", *preloading,
                     static_cast<const void*>(self.get()));
      }
    }
  }

  // Told for ignored frames as well. The delegate can stop the player just as the observer can,
  // hence the second check after it.
  if (const auto delegate = internals.delegate.lock()) delegate->startRender();
  if (stoppedInside()) return;

  if (item && item->isEnableLogVoiceSilence) {
    if (const auto accessLog = item->accessLog()) accessLog->startSilenceLogTimer();
  }

  // Runs on every accepted render start, not just the first frame of a play. The notices go out in
  // the order of the array, before the task starts.
  if (item && preferences && preferences->enableFerrow) {
    for (const OptionId notice : kStreamIOVideoRenderNotices) tellFerrow(notice, *item);
    internals.session.startFerrowTask();
  }

  internals.modules.hooking_startRenderVROutlet();
  internals.llash.autoSmoothSwitchAfterNSeconds();
  if (internals.enableUseRealAutoResolution) internals.modules.hooking_runStratgyInPlaying();

  if (item && item->enableUseTzn) {
    internals.modules.hooking_strategyInfoRequest(
        "getConfigAndStrategyByIntKey",
        Value{{"sdkType", 2}, {"stream_session_vv_id", valueOrNull(item->liveVVSessionID)}});
  }

  if (tookFirstFrame && preferences && !preferences->vqscoreConfig.is_null()) {
    internals.modules.hooking_runVQScoreTask(preferences->vqscoreConfig);
  }

  if (item && !item->preferencesSwitch.is_null()) {
    // The pending change is taken off the item before any listener hears of it. A listener that
    // leads back here finds nothing to announce twice, and a new switch noted during the calls is
    // not wiped afterwards.
    const auto change = readPreferencesSwitch(*item, std::exchange(item->preferencesSwitch, nullptr));
    // The delegate needs both variants. If either position no longer leads to one, it is left out,
    // while the observer below is still told of the resolution.
    if (const auto delegate = internals.delegate.lock(); delegate && change.previous && change.current) {
      delegate->playerItemDidSwitchFromPreviousPreferences(*item, *change.previous, *change.current);
    }
    if (const auto observer = internals.observer.lock()) {
      // Read again because the delegate call just above may have changed the variant. Without a
      // variant an empty resolution name is mapped.
      const auto current = item->preferences();
      const auto resolution = BrioPlayerStream::brioResolutionBykrpResolution(current ? current->resolutionType() : "");
      observer->onResolutionSwitch(*self, resolution, nullptr, 1);
    }
  }
}

void KRPManagerEvents::startAudioRender() {
  log::trace(kClassName, "-[KRPManager startAudioRender]");
  const auto self = manager_.lock();
  if (!self) return;
  auto& internals = internalsOf(*self);
  const auto controller = internals.controller;

  if (controller->shouldStopRetry) controller->shouldStopRetry = false;
  if (const auto observer = internals.observer.lock()) {
    observer->onFirstAudioFrameRender(*self, !internals.firstAudioFrameDidRender);
  }
  // Set after the observer call, which passes the negated flag: the observer gets true for the
  // first audio frame and false from then on.
  internals.firstAudioFrameDidRender = true;
  internals.taps.startAudioMetricDetect();

  // A resolution chosen by hand may still be waiting for its confirmation. The first audio frame
  // clears it whichever it is, but only audio-only is announced from here.
  const std::string pending = internals.manualSwitchResolution.get();
  if (pending != KRPMediaResolutionTypeUnknow) {
    // Cleared before the delegate is called, so that a new choice made inside the call is not
    // overwritten.
    internals.manualSwitchResolution.set(KRPMediaResolutionTypeUnknow);
    if (pending == KRPMediaResolutionTypeAudioOnly) {
      if (const auto delegate = internals.delegate.lock()) {
        // Code 0 stands for success. The object lives on this stack frame, so the pointer passed
        // on is valid only during the call.
        const BrioPlayerError success(int64_t{0}, std::nullopt);
        delegate->onResolutionSwitch(*self, kPublicAudioOnlyResolution, &success, 1);
      }
    }
  }
}

void KRPManagerEvents::stallStart() {
  log::trace(kClassName, "-[KRPManager stallStart]");
  const auto self = manager_.lock();
  if (!self) return;
  auto& internals = internalsOf(*self);

  if (const auto delegate = internals.delegate.lock()) delegate->stallStart();
  if (const auto observer = internals.observer.lock()) observer->onStallStart(*self);

  internals.modules.hooking_setEventInfoTZN(Value{{"event_key", "stall_start"}});
  // Counted before the checks below, so stalls inside the delay window or without an item still
  // move the count towards the next degrade.
  internals.stallCount = saturatingAdd(internals.stallCount, int64_t{1});

  const auto item = internals.currentItem();
  if (!item) return;
  const int64_t delay = item->abrStrategyDelaySwitchTime;
  const int64_t elapsed = saturatingSub(krp_currentTimestamp(), firstFrameRenderTimestamp);
  // Soon after the first frame a stall does not lower the resolution. With a delay of 5000, an
  // elapsed time of 3000 returns here and one of 5000 goes on. A negative delay or a negative
  // first-frame timestamp switches the window off, and an elapsed time below 1 does not count as
  // inside it. Returning here also leaves out the stream-IO notice at the end.
  if (delay >= 0 && firstFrameRenderTimestamp >= 0 && elapsed >= 1 && elapsed < delay) return;

  const int64_t every = resolutionDegradeConditionStallCount;
  // -1 lets every stall qualify and 0 none; 3 lets the 3rd, 6th and 9th through. The test for 0
  // must stand before the remainder, which would otherwise divide by zero.
  const bool qualifies = every == -1 || (every != 0 && internals.stallCount % every == 0);
  const auto preferences = item->preferences();
  if (qualifies && allowsResolutionDegrade && !internals.shouldForbidResolutionDegrade && preferences) {
    // The automatic variant, or one with smooth switching whose target address still exists,
    // changes through the adaptive switch. Any other has its variant replaced outright.
    if (preferences->resolutionType() == KRPMediaResolutionTypeAuto ||
        (preferences->enableSmoothlySwitch && preferences->smoothlyPlayableURL.lock())) {
      internals.switching.performABRSwitchAction(1);
    } else {
      internals.switching.replaceCurrentPreferencesWithResolutionDegrade();
    }
  }

  // The degrade may have replaced the variant; the notice is about the one now current.
  const auto current = item->preferences();
  if (current && current->enableFerrow) tellFerrow(kStreamIOStallStartNotice, *item);
}

void KRPManagerEvents::stallEnd() {
  log::trace(kClassName, "-[KRPManager stallEnd]");
  const auto self = manager_.lock();
  if (!self) return;
  auto& internals = internalsOf(*self);
  // Taken before the listeners are called, so the thresholds below are checked and raised on the
  // item that stalled, even if a listener replaces it.
  const auto item = internals.currentItem();

  if (const auto delegate = internals.delegate.lock()) delegate->stallEnd();
  if (const auto observer = internals.observer.lock()) observer->onStallEnd(*self);
  if (!item) return;

  const auto accessLog = item->accessLog();
  // Count and time are judged separately, so one stall end can report both. Each threshold rises
  // by a single step per stall end: a time total of 9000 against 3000 reports now, raises it to
  // 5000 and reports again at the next stall end.
  if (accessLog && accessLog->currentTotalStallCount() > item->thresholdOfStallCount) {
    if (const auto delegate = internals.delegate.lock()) {
      delegate->onNetworkQualityChanged(*self, kNetworkQualityBad, "too_much_stall");
    }
    item->thresholdOfStallCount = saturatingAdd(item->thresholdOfStallCount, kStallCountThresholdStep);
  }
  if (accessLog && static_cast<uint32_t>(accessLog->currentTotalStallTime()) > item->thresholdOfStallTime) {
    if (const auto delegate = internals.delegate.lock()) {
      delegate->onNetworkQualityChanged(*self, kNetworkQualityBad, "too_long_stall");
    }
    item->thresholdOfStallTime += kStallTimeThresholdStepMs;
  }

  const auto preferences = item->preferences();
  if (preferences && preferences->enableFerrow) tellFerrow(kStreamIOStallEndNotice, *item);
}

void KRPManagerEvents::handleRenderStall(const Notification& notification) {
  const auto self = manager_.lock();
  if (!self) return;
  const auto observer = internalsOf(*self).observer.lock();
  if (!observer) return;
  // A missing type becomes -1, which matches neither stream, so nothing is reported. A missing
  // duration is reported as 0.
  const int64_t type = int64At(notification.userInfo, core_notification::info::StreamType).value_or(-1);
  const int32_t stallTime = int32At(notification.userInfo, core_notification::info::StallTime).value_or(0);
  if (type == kRenderStallVideo) {
    observer->onVideoRenderStall(*self, stallTime);
  } else if (type == kRenderStallAudio) {
    observer->onAudioRenderStall(*self, stallTime);
  }
}

void KRPManagerEvents::loadStateChanged(int64_t state) {
  const auto self = manager_.lock();
  if (!self) return;
  // The delegate is told before the new state is stored; code that reads playerLoadState during
  // the call still sees the previous one.
  if (const auto delegate = internalsOf(*self).delegate.lock()) delegate->loadStateChanged(state);
  playerLoadState = state;
}

// Passes the raw status on and nothing more. The observer's public status comes from
// playerControllerPlayerItemStatusDidChange().
void KRPManagerEvents::itemStatusChanged(int64_t status) {
  const auto self = manager_.lock();
  if (!self) return;
  if (const auto delegate = internalsOf(*self).delegate.lock()) delegate->itemStatusChanged(status);
}

void KRPManagerEvents::playerControllerVideoSizeDidChange(KRPController& /*controller*/, Size size) {
  const auto self = manager_.lock();
  if (!self) return;
  auto& internals = internalsOf(*self);
  const int32_t width = saturate<int32_t>(size.width);
  const int32_t height = saturate<int32_t>(size.height);

  // The modules get the size as text, such as "1280x720".
  internals.modules.hooking_setupVideoProcessingWithUserInfo(
      Value{{KRPModuleUserInfoSRVideoFrameResolution, fmt::format("{}x{}", width, height)}});
  if (const auto delegate = internals.delegate.lock()) delegate->managerVideoSizeDidChange(*self, size);
  // A size of 0 by 0 reaches the modules and the delegate but not the observer. One zero side
  // alone is still reported.
  if (width == 0 && height == 0) return;
  if (const auto observer = internals.observer.lock()) observer->onVideoSizeChanged(*self, width, height);
}

void KRPManagerEvents::playerControllerPlayerItemStatusDidChange(KRPController& /*controller*/, int64_t status) {
  const auto self = manager_.lock();
  if (!self) return;
  auto& internals = internalsOf(*self);
  if (const auto delegate = internals.delegate.lock()) delegate->managerPlayerItemStatusDidChange(*self, status);
  // Only the ready status goes further: core status 1 reaches the observer as public status 0.
  if (status != kItemStatusReadyToPlay) return;
  internals.modules.hooking_readyToPlayVROutlet();
  if (const auto observer = internals.observer.lock()) observer->onPlayerStatusUpdate(*self, kPublicStatusPrepared);
}

void KRPManagerEvents::onReceiveSeiMessage(const std::string& message) {
  log::trace(kClassName, "-[KRPManager onReceiveSeiMessage:]");
  const auto self = manager_.lock();
  if (!self) return;
  auto& internals = internalsOf(*self);
  if (!internals.configuration.enableSei) return;
  // Text messages are delivered only while SEI is enabled and its binary form is not; with both
  // on, this path stays silent.
  if (internals.configuration.enableBinarySei) return;
  if (const auto observer = internals.observer.lock()) observer->onReceiveSeiMessage(*self, message);
}

void KRPManagerEvents::receivePlayerErrorForDebug(const Error& error) {
  const auto self = manager_.lock();
  if (!self) return;
  if (const auto delegate = internalsOf(*self).delegate.lock()) delegate->receivePlayerErrorForDebug(error);
}

std::optional<KRPPlayerControllerDelegate::Bytes> KRPManagerEvents::getDRMCertificateData() {
  const auto self = manager_.lock();
  if (!self) return std::nullopt;
  const auto observer = internalsOf(*self).observer.lock();
  // An absent value means that there is no manager, no observer or no certificate from the app;
  // the caller cannot tell these apart.
  return observer ? observer->getDrmResourceLoaderCertificateData(*self) : std::nullopt;
}

std::optional<std::string> KRPManagerEvents::getDRMTokenUrl() {
  const auto self = manager_.lock();
  if (!self) return std::nullopt;
  const auto observer = internalsOf(*self).observer.lock();
  return observer ? observer->getDrmResourceLoaderLicenseUrl(*self) : std::nullopt;
}

void KRPManagerEvents::playerControllerHlsChooseStreamOnStreamInfo(KRPController& /*controller*/,
                                                                   const Value& streamInfo) {
  const auto self = manager_.lock();
  if (!self) return;
  auto& internals = internalsOf(*self);
  const auto item = internals.currentItem();
  const auto preferences = item ? item->preferences() : nullptr;
  const auto playableURL = preferences ? preferences->playableURL() : nullptr;
  // Variant addresses are resolved against the address of the current variant. Without one the
  // base is empty, and every address in the list comes out empty.
  const std::string base = playableURL ? playableURL->URL().absoluteString() : std::string{};

  std::vector<BrioPlayerStreamInfo> list;
  {
    for (const Value& variant : arrayAt(streamInfo, "variants")) {
      BrioPlayerStreamInfo info;
      info.width = int32At(variant, "width").value_or(0);
      info.height = int32At(variant, "height").value_or(0);
      info.bandwidth = int32At(variant, "bandwidth").value_or(0);
      // An address that cannot be resolved becomes an empty string, but the entry stays, so the
      // list keeps the length and order of the "variants" it was read from.
      info.url = makeAbsoluteURLWithBase(base, textAt(variant, "url").value_or("")).value_or("");
      list.push_back(std::move(info));
    }
  }
  // Replaces the earlier list as a whole; nothing of a previous stream's variants remains.
  brioPlayerSteamList = std::move(list);
}

int32_t KRPManagerEvents::hlsStreamChooseVariantBandwidthWithPlayerController(KRPController& /*controller*/) {
  return 0;
}

int32_t KRPManagerEvents::playerControllerHlsStreamChooseRenditionInfoIdForVariant(KRPController& /*controller*/,
                                                                                   int32_t /*variant*/) {
  return 0;
}

// ---- Handed to the concern that owns them -----------------------------------------------------------------------
//
// Without a player nothing plays: no retry, no next address, and playback counts as interrupted.

void KRPManagerEvents::recieveError(const Error& error) {
  if (const auto self = manager_.lock()) internalsOf(*self).recovery.recieveError(error);
}

void KRPManagerEvents::onStreamDryup(const Error& error) {
  if (const auto self = manager_.lock()) internalsOf(*self).recovery.onStreamDryup(error);
}

void KRPManagerEvents::onMonitorLog(const Value& record) {
  if (const auto self = manager_.lock()) internalsOf(*self).monitoring.onMonitorLog(record);
}

bool KRPManagerEvents::playerControllerShouldRetryWithReason(KRPController& controller, int64_t reason, int64_t times,
                                                             double duration) {
  const auto self = manager_.lock();
  return self && internalsOf(*self).recovery.playerControllerShouldRetryWithReason(controller, reason, times, duration);
}

bool KRPManagerEvents::shouldTryNextURLs() {
  const auto self = manager_.lock();
  return self && internalsOf(*self).recovery.shouldTryNextURLs();
}

bool KRPManagerEvents::isPlaybackInterrupted() const {
  const auto self = manager_.lock();
  return !self || internalsOf(*self).recovery.isPlaybackInterrupted();
}

void KRPManagerEvents::playerControllerReadyToPlayVideoCodecID(KRPController& controller, int32_t videoCodecID,
                                                               int32_t audioCodecID) {
  if (const auto self = manager_.lock()) {
    internalsOf(*self).recovery.playerControllerReadyToPlayVideoCodecID(controller, videoCodecID, audioCodecID);
  }
}

void KRPManagerEvents::initLutFilterWhenNeeded() {
  if (const auto self = manager_.lock()) internalsOf(*self).modules.initLutFilterWhenNeeded();
}

Value KRPManagerEvents::nodeInfoWithHostFromTzn(const std::string& host) {
  const auto self = manager_.lock();
  // Without a manager the answer is a null value, not an empty dictionary.
  return self ? internalsOf(*self).modules.nodeInfoWithHostFromTzn(host) : Value();
}

Value KRPManagerEvents::nodeInfoWithHostFromTzn(const std::string& host, const Value& extraInfo) {
  const auto self = manager_.lock();
  return self ? internalsOf(*self).modules.nodeInfoWithHostFromTzn(host, extraInfo) : Value();
}

void KRPManagerEvents::preconnectWithStreamData(const Value& streamData) {
  if (const auto self = manager_.lock()) internalsOf(*self).modules.preconnectWithStreamData(streamData);
}

Value KRPManagerEvents::getFerrowParamsIfNeeded() {
  const auto self = manager_.lock();
  return self ? internalsOf(*self).configure.getFerrowParamsIfNeeded() : Value();
}

// ---- Core notifications -----------------------------------------------------------------------------------------

void KRPManagerEvents::handleRtcTraceInfoDidReceiveNotification(const Notification& notification) {
  const auto self = manager_.lock();
  if (!self) return;
  auto& internals = internalsOf(*self);
  // The notification names the player that sent it, and one from another player must not be logged
  // under this manager. The handlers below make the same check.
  if (!internals.controller->isControllerOfPlayer(notification.sender)) return;
  const auto trace = textAt(notification.userInfo, core_notification::info::Trace);
  if (!trace) return;
  const Value record = KRPMonitor::defaultMonitor().reportDataWithLogType(
      kWebRtcMonitorLogType, Value{{"product_line", "rts"}, {"rtc_trace_info", *trace}});
  // Takes the same way as the records the core itself sends through onMonitorLog().
  internals.monitoring.onMonitorLog(record);
}

// Chooses the handler by the notification's name; other names are ignored. Whether the sender is
// this manager's player is checked in the handlers.
void KRPManagerEvents::handleDummyPlayerNotification(const Notification& notification) {
  if (notification.name == core_notification::DummySessionDidStop) {
    handleDummySessionDidStopNotification(notification);
  } else if (notification.name == core_notification::DummyLiveMessage) {
    handleDummyLiveMessageNotification(notification);
  }
}

void KRPManagerEvents::handleDummySessionDidStopNotification(const Notification& notification) {
  const auto self = manager_.lock();
  if (!self) return;
  auto& internals = internalsOf(*self);
  if (!internals.controller->isControllerOfPlayer(notification.sender)) return;
  internals.playback.stop();
}

void KRPManagerEvents::handleDummyLiveMessageNotification(const Notification& notification) {
  const auto self = manager_.lock();
  if (!self) return;
  auto& internals = internalsOf(*self);
  if (!internals.controller->isControllerOfPlayer(notification.sender)) return;
  // Message 0 sets the preview flag and 1 clears it. A missing number is read as -1 and, like any
  // other number, changes nothing.
  switch (int64At(notification.userInfo, core_notification::info::MessageId).value_or(-1)) {
    case 0: internals.monitoring.setPreviewFlag(true); break;
    case 1: internals.monitoring.setPreviewFlag(false); break;
    default: break;
  }
}

// ---- Helpers ----------------------------------------------------------------------------------------------------

namespace {

constexpr char kChangeOldKey[] = "old";
constexpr char kChangeNewKey[] = "new";

// Compares by identity, not by content: an equal copy of a variant is not found. Null and variants
// outside the list give -1, which atPosition() turns back into null.
int64_t positionOf(const std::vector<std::shared_ptr<KRPPlayerItemPreferences>>& list,
                   const std::shared_ptr<KRPPlayerItemPreferences>& preferences) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (preferences && list[i] == preferences) return static_cast<int64_t>(i);
  }
  return -1;
}

std::shared_ptr<KRPPlayerItemPreferences> atPosition(const std::vector<std::shared_ptr<KRPPlayerItemPreferences>>& list,
                                                     const Value& position) {
  const auto index = asInt64(position);
  // The range is checked before the cast to an unsigned index. std::cmp_greater_equal compares the
  // signed index with the unsigned size by value, so neither is converted first.
  if (!index || *index < 0 || std::cmp_greater_equal(*index, list.size())) return nullptr;
  return list[static_cast<size_t>(*index)];
}

}  // namespace

// Notes the change as positions in the item's original list, not as pointers. A switch from the
// third variant to the first is kept as old 2 and new 0. The positions mean something only as long
// as that list keeps its order until readPreferencesSwitch() reads them.
Value makePreferencesSwitch(const KRPPlayerItem& item, const std::shared_ptr<KRPPlayerItemPreferences>& previous,
                            const std::shared_ptr<KRPPlayerItemPreferences>& current) {
  const auto& list = item.originSupportedPreferences();
  return Value{{kChangeOldKey, positionOf(list, previous)}, {kChangeNewKey, positionOf(list, current)}};
}

// The reverse of makePreferencesSwitch(), for the same item. Either side may come back null, so
// callers have to check both.
KRPPreferencesSwitch readPreferencesSwitch(const KRPPlayerItem& item, const Value& change) {
  const auto& list = item.originSupportedPreferences();
  return {atPosition(list, member(change, kChangeOldKey)), atPosition(list, member(change, kChangeNewKey))};
}

// Joins the scheme and host of the base with a path that starts at the root. Anything that does
// not begin with a slash, full addresses included, gives no result, as does a base without a
// scheme.
std::optional<std::string> KRPManagerEvents::makeAbsoluteURLWithBase(const std::string& base,
                                                                     const std::string& relative) {
  if (base.empty() || relative.empty() || relative.front() != '/') return std::nullopt;
  const auto schemeEnd = base.find("://");
  if (schemeEnd == std::string::npos) return std::nullopt;
  // The search starts behind the three characters of "://", or it would stop at the scheme's own
  // slashes: for "https" that is position 5 + 3 = 8. If the base has no path, nothing is found and
  // substr() keeps the whole base.
  const auto pathStart = base.find('/', schemeEnd + 3);
  return base.substr(0, pathStart) + relative;
}

}  // namespace brio
