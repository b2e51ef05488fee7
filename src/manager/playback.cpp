/*
 * Drives one player through preload, play, pause, stop, close and reset, and through the
 * replacement of its item. A normal start runs from play() through playInternal() and
 * requestItemInfo() to play(url), which gives the controller its address; an RTS preload skips the
 * item request and goes to play(url) directly. Stop, close and reset end in stopfastModeEnabled(),
 * unless an answered preload or a setting holds them back, and it puts the play's state back to
 * its start values. The steps share internals.state, callPlay and the preload flags, so the order
 * in which these are written decides which branch a later call takes. didConstruct() has to come
 * first and tearDown() last.
 */
#include "manager/playback.h"

#include <limits>

#include "manager/manager_internals.h"
#include "manager/public_api.h"
#include "platform/core_keys.h"
#include "platform/core_notifications.h"
#include "platform/core_taps.h"
#include "platform/value.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "player/player_pool.h"
#include "quality/access_log.h"
#include "quality/stall_accounting.h"
#include "settings/settings_manager.h"
#include "stream/playable_url.h"
#include "stream/player_item.h"
#include "stream/player_item_internal.h"
#include "stream/preferences.h"
#include "support/dictionary_accessors.h"
#include "support/log.h"
#include "support/tool.h"

namespace brio {

namespace {

constexpr std::string_view kClassName = "KRPManager";
// The lowest 64-bit value stands for "no timestamp yet": no real DTS is below it, so the first
// packet or frame after a reset never looks older than the one before.
constexpr int64_t kMinimumDTS = std::numeric_limits<int64_t>::min();

// Options every stop puts back to 0, in the order they are written; their meaning is the core's.
constexpr OptionId kOptionsClearedAtStop[] = {124, 156};
constexpr OptionId kOptionClearedToMinusOneAtStop = 157;
constexpr OptionId kMoreOptionsClearedAtStop[] = {346, 345, 313, 314, 26, 282};
// Written -1 when the user caches are cleared.
constexpr OptionId kOptionResetWithUserCache = 379;

KRPSettingsManager& settingsStore() { return KRPSettingsManager::defaultManager(); }

// The type is tested before the conversion, so a missing entry or a text "1" counts as no, while 1
// and 1.0 both count as yes.
bool isNumberOne(const Value& value) { return isNumber(value) && doubleValue(value) == 1.0; }

/// The stream name of a variant's playable URL.
std::optional<std::string> streamNameOf(const std::shared_ptr<KRPPlayerItemPreferences>& preferences) {
  // Missing preferences, a missing playable URL and an unreadable stream name all come out as an
  // empty optional. Callers that compare two names must therefore check that one exists first.
  const auto playable = preferences ? preferences->playableURL() : nullptr;
  return playable ? getStreamName(playable->URL().absoluteString()) : std::nullopt;
}

std::string describeItem(const std::shared_ptr<KRPPlayerItem>& item) {
  return item ? fmt::format("<KRPPlayerItem: {}>", static_cast<const void*>(item.get())) : "(null)";
}

std::string describePreferences(const std::shared_ptr<KRPPlayerItemPreferences>& preferences) {
  return preferences ? preferences->description() : "(null)";
}

}  // namespace

// ---- Life of the player -------------------------------------------------------------------------------------------

void KRPManagerPlayback::didConstruct() {
  auto& internals = internalsOf(manager_);
  // weak_from_this() is empty until a shared_ptr owns the manager, so this can't be done in the
  // constructor. The callbacks hold the weak pointer because the observations live inside the
  // manager's own internals; a strong one would keep the manager alive for ever.
  const std::weak_ptr<KRPManager> weak = manager_.weak_from_this();

  registersObservations();
  if (const auto player = internals.player()) player->setGlobalValue(Value(1), global_key::IgnoreGLActive);

  // The notifications of every player reach every manager; each handler keeps those of its own facade.
  const auto subscribe = [&](std::string_view name, void (*handler)(KRPManager&, const Notification&)) {
    internals.notificationObservations.push_back(
        notification_center::observe(name, [weak, handler](const Notification& notification) {
          // The lock keeps the manager alive for the length of the handler, and a notification
          // that arrives after its destruction is dropped here.
          if (const auto manager = weak.lock()) handler(*manager, notification);
        }));
  };
  subscribe(core_notification::VideoBitrateChanged, [](KRPManager& manager, const Notification& notification) {
    internalsOf(manager).switching.handleVideoBitrateDidChangeNotification(notification);
  });
  subscribe(core_notification::RtcTraceInfoDidReceive, [](KRPManager& manager, const Notification& notification) {
    internalsOf(manager).events->handleRtcTraceInfoDidReceiveNotification(notification);
  });
  subscribe(core_notification::AudioDevice, [](KRPManager& manager, const Notification& notification) {
    internalsOf(manager).taps.handleAudioDevice(notification);
  });
  subscribe(core_notification::LLASHSwitchPerformed, [](KRPManager& manager, const Notification& notification) {
    internalsOf(manager).llash.handleLLASHSwitchPerformedNotification(notification);
  });
  subscribe(core_notification::DummySessionDidStop, [](KRPManager& manager, const Notification& notification) {
    internalsOf(manager).events->handleDummyPlayerNotification(notification);
  });
  subscribe(core_notification::DummyLiveMessage, [](KRPManager& manager, const Notification& notification) {
    internalsOf(manager).events->handleDummyPlayerNotification(notification);
  });
}

void KRPManagerPlayback::registersObservations() {
  auto& internals = internalsOf(manager_);
  const std::weak_ptr<KRPManager> weak = manager_.weak_from_this();
  const auto player = internals.player();
  // Without a facade nothing is observed, the controller's prepared flag included.
  if (!player) return;

  internals.playbackStateObservation = player->playbackState().observe([weak](const int64_t&, const int64_t& state) {
    const auto manager = weak.lock();
    if (!manager) return;
    auto& internals = internalsOf(*manager);
    if (internals.isRtsStream() && internals.playbackState == 2) internals.rtsRetryTimes = 0;
    // The backend sets its state again at each step of a stop, close and reset; the observer hears changes only.
    const bool changed = std::exchange(internals.playbackState, state) != state;
    // The new state is stored by the exchange before this call, so an observer that asks the
    // player from inside the callback reads the state it is being told about. Setting 2 over 2
    // reports nothing.
    if (changed) internals.playback.onBrioPlayerStatusUpdate(state);
  });
  // The facade tells only the new message; the previous one is kept here for the SEI concern.
  internals.SEIObservation = player->observeSEI(
      [weak, previous = std::make_shared<std::optional<SeiMessage>>()](const std::optional<SeiMessage>& current) {
        // The previous message sits behind a shared_ptr because a lambda that isn't mutable can't
        // change its own captures, but can change what a captured pointer refers to. The first
        // message is passed on with an empty "before".
        const auto manager = weak.lock();
        if (!manager) return;
        auto& internals = internalsOf(*manager);
        // The delay is refreshed before the SEI concern runs, so what it reads belongs to the same
        // moment as the message.
        if (const auto player = internals.player()) internals.delay = player->delay();
        const auto before = std::exchange(*previous, current);
        internals.sei.SEIDidUpdateFrom(before, current);
      });
  internals.errorObservation =
      player->error().observe([weak](const std::optional<Error>&, const std::optional<Error>& error) {
        if (const auto manager = weak.lock()) internalsOf(*manager).error = error;
      });
  internals.isPreparedObservation = internals.controller->observeIsPrepared([weak](bool, bool prepared) {
    const auto manager = weak.lock();
    // Only a change to prepared counts, and only under the setting. The trait objects are then
    // written with the current reporting choices, before the engine plays; the live callback needs
    // a second setting as well.
    if (!manager || !prepared || !settingsStore().updateTraitObjectOptionsBeforePlay()) return;
    auto& taps = internalsOf(*manager).taps;
    taps.setTraitObjectWithType(static_cast<int64_t>(TraitType::DrawByPass), taps.shouldReportVideoFrame(), false);
    taps.setTraitObjectWithType(static_cast<int64_t>(TraitType::ProxyAudio), taps.shouldReportAudioFrame(), false);
    if (settingsStore().shouldUseLiveCallbackTraitObject()) {
      taps.setTraitObjectWithType(static_cast<int64_t>(TraitType::LiveCallback), true, false);
    }
  });
}

void KRPManagerPlayback::onBrioPlayerStatusUpdate(int64_t playbackState) {
  const auto observer = internalsOf(manager_).observer.lock();
  if (!observer) return;
  int64_t status = 0;
  // The facade and the observer number the states differently: 1 becomes 3, 2 becomes 1, 3 becomes
  // 2 and 4 stays 4. Another state, such as 0, isn't reported at all.
  switch (playbackState) {
    case 1: status = 3; break;
    case 2: status = 1; break;
    case 3: status = 2; break;
    case 4: status = 4; break;
    default: return;
  }
  observer->onPlayerStatusUpdate(manager_, status);
}

void KRPManagerPlayback::tearDown() {
  auto& internals = internalsOf(manager_);
  const auto player = internals.player();

  // This must be settled before the wrappers are released and before the pool check below reads
  // the flag. A facade in state 2 that still reports video frames, and whose wrapper may be
  // released in the callback, is kept out of the pool.
  if (internals.playbackState == 2 && internals.taps.shouldReportVideoFrame() &&
      internals.taps.allowsReleaseVideoWrapperInCallback) {
    internals.configure.allowsUsePlayerPool = false;
  }
  internals.taps.releaseAudioWrapper();
  internals.taps.releaseVideoWrapper();
  internals.taps.setShouldReportAudioFrame(false);
  // State 2 here means the player goes away without a stop or close. closeAsync() writes 1 into
  // playbackState so that a facade it is closing fails this test.
  if (internals.playbackState == 2 && internals.configure.allowsUsePlayerPool && player) {
    log::info("Player Dealloc without close");
    KRPPlayerPool::sharedInstance().recylePlayer(player);
  }
  // This writes an engine option and the access log's preload state, so it runs while both can
  // still be reached and before the log's last record is made.
  setPreloadingState(false);
  if (const auto log = internals.accessLog()) {
    // The access log's link to the record road holds the player weakly, and a player in its destructor can't be
    // locked: this record is carried from here, while all that it reads still stands.
    if (const auto record = log->stalls().logManagerDeallocContext()) {
      internals.monitoring.carryRecordOfTearDown(*record);
    }
  }

  // The handles are dropped only after the last record is carried. From here on a change in the
  // facade or the controller no longer reaches this manager.
  internals.playbackStateObservation = {};
  internals.SEIObservation = {};
  internals.errorObservation = {};
  internals.isPreparedObservation = {};
  if (const auto item = internals.currentItem()) item->krp_cancel();
  internals.accessLogObservation = {};
  internals.notificationObservations.clear();
  session().inValidTaskTimer();
  // The NTP client would otherwise poll for ever.
  internals.sei.stopNtpServer();
  internals.modules.hooking_deallocRTCEngine();
  internals.modules.hooking_deallocVROutlet();
  internals.modules.hooking_deallocExternalRender();
  internals.modules.hooking_releaseEffect();
}

// ---- Playback -----------------------------------------------------------------------------------------------------

void KRPManagerPlayback::play() {
  auto& internals = internalsOf(manager_);
  // The session may refuse the play. Nothing has been changed at that point, so a refused call
  // leaves the state and callPlay as they were.
  if (!internals.session.willPlay()) return;
  log::info("<KRPManager: {}> will play, playerItem: {}, preference: {}", static_cast<const void*>(&manager_),
            describeItem(internals.currentItem()), describePreferences(internals.preferences()));
  // callPlay separates a play the app asked for from the work done ahead of it. preload() calls
  // playInternal() directly and leaves it false; it decides below whether the state becomes
  // playing and whether the controller plays or only prepares.
  internals.callPlay = true;
  playInternal();
}

void KRPManagerPlayback::playInternal() {
  auto& internals = internalsOf(manager_);
  const auto item = internals.currentItem();
  const auto preferences = internals.preferences();
  log::info("<KRPManager: {}> will play internally, playerItem: {}, preference: {}",
            static_cast<const void*>(&manager_), describeItem(item), describePreferences(preferences));

  // While a preload is open this branch handles the call and returns, whatever the outcome. With
  // an answer the preload turns into the real play; without one the first call starts the preload,
  // and later calls do nothing because mCallPreload is already set.
  if (mIsPreloading) {
    if (preloadHasAnswer()) {
      // The result flags go first because setPreloadingState() hands getPreloadState() to the
      // access log. With mCallPreload and mPreloadSuccess both true, the log gets 1; in the other
      // order it would get 0.
      mPreloadSuccess = true;
      mPreloadFailed = false;
      log::warning("RTM_TRACE_PRELOAD Preload rts hit, prepareToPlay. p: {}", static_cast<const void*>(&manager_));
      setPreloadingState(false);
      // The item request is skipped on this path, so the start-up steps of the normal path that
      // are still needed are repeated here before the URL is played.
      internals.state = KRPManagerStatePlaying;
      internals.options.setVideoCropAreaFrame(Rect::null());
      resetFrameState();
      if (!internals.allowsAudioRendering) internals.taps.setAllowsAudioRendering(false);
      if (preferences) internals.setCurrentVideoBitrate(preferences->defaultVideoBitrate());
      if (internals.enableUseRealAutoResolution) internals.modules.hooking_runStratgyInStartup();
      play(item ? item->internal()->currentURL() : std::nullopt);
    } else if (!mCallPreload) {
      // This flag also opens the gate in play(url): the state isn't playing during a preload, and
      // without the flag the call below would return before it reached the controller.
      mCallPreload = true;
      internals.firstVideoFrameDidRender = false;
      mPreloadSuccess = false;
      mPreloadFailed = false;
      log::warning("RTM_TRACE_PRELOAD start preloading... p: {}", static_cast<const void*>(&manager_));
      // Kept so that preloadForRts() can tell whether the item set next is for the stream already
      // being fetched.
      preloadingStream = streamNameOf(preferences);
      play(item ? item->internal()->currentURL() : std::nullopt);
    }
    return;
  }

  if (internals.state == KRPManagerStatePlaying || !item || !preferences) {
    log::warning("{}: Current player item is nil or superfluous play calling happened, and it will not be performed.",
                 kClassName);
    return;
  }
  // A player created ahead of time has been prepared, so the app's play only resumes it. Both
  // callPlay and the prepared state are needed: before preparation has finished, the call goes on
  // to the branches below.
  if (preCreatedPlayer && internals.callPlay && internals.state == KRPManagerStatePrepared) {
    internals.state = KRPManagerStatePlaying;
    internals.controller->resume();
    return;
  }
  // Resuming from a pause keeps the frame state, the configuration and the item's information;
  // only a start from another state rebuilds them.
  if (internals.state == KRPManagerStatePaused) {
    log::info("State change from pause to start.");
    internals.state = KRPManagerStatePlaying;
    internals.controller->play();
  } else {
    resetFrameState();
    internals.firstVideoFrameDidRender = false;
    internals.firstAudioFrameDidRender = false;
    log::info("State change from stop to start.");
    // A player created ahead of time arrives here without callPlay and keeps its state. play(url)
    // lets it through by preCreatedPlayer instead, and then prepares it without playing.
    if (internals.callPlay) internals.state = KRPManagerStatePlaying;
    // Audio rendering that was switched off earlier is applied again for the new play; when it is
    // allowed nothing needs to be written.
    if (!internals.allowsAudioRendering) internals.taps.setAllowsAudioRendering(false);
    public_api::configConfiguration(manager_);
    internals.setCurrentVideoBitrate(preferences->defaultVideoBitrate());
    if (internals.enableUseRealAutoResolution) internals.modules.hooking_runStratgyInStartup();
    // The start goes on in the completion, through play(url). The bitrate and configuration above
    // are therefore set first, since they must stand by the time the answer is handled.
    requestItemInfo();
    internals.options.setVideoCropAreaFrame(Rect::null());
  }
  internals.shouldForbidResolutionDegrade = false;
  // The option is a "disabled" switch, so the user's choice is inverted: super resolution turned
  // on writes 0, turned off writes 1.
  setOption(Value(internals.userOpenPXFSr ? 0 : 1), option::SuperResolutionDisabled);
}

void KRPManagerPlayback::requestItemInfo() {
  const auto item = internalsOf(manager_).currentItem();
  if (!item) return;
  const std::weak_ptr<KRPManager> weak = manager_.weak_from_this();
  item->krp_requestItemInfoWithCompletion([weak](bool success, const std::optional<Error>& error) {
    const auto manager = weak.lock();
    if (!manager) return;
    auto& internals = internalsOf(*manager);
    // The item is read again when the answer arrives, not captured with the request, so the URL
    // comes from the item that is current by then.
    const auto item = internals.currentItem();
    const auto url = item ? item->internal()->currentURL() : std::nullopt;
    // There are three outcomes: success with a URL plays it, success without one stops and only
    // logs, and a failure stops and goes to recovery.
    if (success && url) {
      internals.playback.play(url);
      if (item) item->shouldUseSmoothlySwitchParams = false;
    } else if (success) {
      log::warning(
          "{}: Playback interrupted. Please confirm you have set preferences of player item, and a Main, Origin and "
          "FLV stream exists.",
          kClassName);
      internals.playback.stop();
    } else {
      // stop() halts the retryer and clears callPlay, so it has to come before recovery. In the
      // other order it would undo what recovery had set up.
      internals.playback.stop();
      internals.recovery.handlePlayerItemInfoRequestFailureWithError(error.value_or(Error{}));
      if (item) item->shouldUseSmoothlySwitchParams = false;
    }
  });
}

void KRPManagerPlayback::play(const std::optional<Url>& /*url*/) {
  auto& internals = internalsOf(manager_);
  internals.session.willPlayURL();
  log::trace(kClassName, "-[KRPManager play:]");
  // A stop clears mCallPreload and preCreatedPlayer and leaves the playing state, so an item
  // answer that comes in after it ends here and doesn't restart the play.
  if (!mCallPreload && !preCreatedPlayer && internals.state != KRPManagerStatePlaying) return;

  // The start-up downgrade and the protocol hint below both come before playableURL() is read. The
  // controller takes its address from the preferences at that point, not from the argument.
  internals.switching.processStartUpDeGrade();
  internals.stallCount = 0;
  const auto preferences = internals.preferences();
  if (preferences) preferences->resetActualResolutionType();
  const auto item = internals.currentItem();
  // The modules are asked only when the item enables it and the preferences carry the number 1 for
  // the protocol switch. Otherwise TZNSuggestQuic keeps the value it had.
  if (item && item->enableUseTzn && preferences &&
      isNumberOne(member(preferences->options, "EnableTZNSuggestProtocol"))) {
    const Value answer = internals.modules.hooking_getConfigAndStrategyByIntKey(14, Value(0), nullptr);
    preferences->TZNSuggestQuic = isNumberOne(answer);
  }
  internals.controller->setPlayableURL(preferences ? preferences->playableURL() : nullptr);
  // A player created ahead of time is only prepared while the app hasn't called play; once
  // callPlay is set, the same path plays.
  if (!internals.callPlay && preCreatedPlayer) {
    internals.controller->prepare();
  } else {
    internals.controller->play();
  }
}

void KRPManagerPlayback::pause() {
  auto& internals = internalsOf(manager_);
  log::trace(kClassName, "-[KRPManager pause]");
  // An RTS stream isn't paused but fully stopped, so the next play() is a new start with a new
  // item request, not a resume.
  if (internals.isRtsStream()) {
    log::warning("replace pause with stop in rts!");
    stop();
    return;
  }
  if (internals.state != KRPManagerStatePlaying) return;
  // Even when the controller is stopped in place of a pause, the manager's state becomes paused.
  // The next play() then takes the resume branch and calls the controller's play() without asking
  // for the item again.
  if (replacePauseWithStop) {
    internals.controller->stop();
  } else {
    internals.controller->pause();
  }
  if (internals.retryer) internals.retryer->stop();
  log::info("State change to pause.");
  internals.state = KRPManagerStatePaused;
}

void KRPManagerPlayback::stop() {
  internalsOf(manager_).sei.stopNtpServer();
  // The last render timestamps are taken before the engine is touched by the stop.
  if (session().recordLastRenderTsInStop) session().recordLastAVRenderTs();
  if (mIsPreloading) {
    // An answered preload survives a stop: the flags and the connection are left for the play()
    // that will use them. Only the NTP client has been stopped by then, and the timestamps taken
    // if the session asks for it. An unanswered preload is closed and the full stop follows.
    if (preloadHasAnswer()) {
      log::warning("RTM_TRACE_PRELOAD preload answer got! no need call stop! p: {}",
                   static_cast<const void*>(&manager_));
      return;
    }
    log::warning("RTM_TRACE_PRELOAD preloading, but no result, no need wait, just stop it! p: {}",
                 static_cast<const void*>(&manager_));
    setPreloadingState(false);
  }
  stopfastModeEnabled(false);
}

void KRPManagerPlayback::stopfastModeEnabled(bool fast) {
  auto& internals = internalsOf(manager_);
  log::trace(kClassName, "-[KRPManager stopfastModeEnabled:]");
  // A listener may drop the player from inside the final records; the rest of the stop still runs on it. Null
  // during the player's destruction, when no listener can drop it any more.
  const auto keepAlive = manager_.weak_from_this().lock();
  // Counted before the check below, so a stop requested from inside another one is counted too.
  ++stops_;
  // The stop step publishes the play's final records while the state still reads playing. A listener that stops
  // (closes, resets, replaces the item) from one of them would run that step again, and again: the stop already
  // under way finishes the work instead.
  if (stopping_) {
    log::info("{}: stop requested while stopping; the stop under way ends the play.", kClassName);
    return;
  }
  // Taken before the stop step, because afterwards a close made by a listener can't be told from a
  // player that was closed all along. From playing to closed counts as closed inside and stays
  // closed; closed at the start becomes stopped.
  const auto stateAtStart = internals.state;
  {
    // The guard covers just the step that publishes records. The resets after this block run with
    // the stop no longer marked as under way.
    const StopInProgress inProgress(stopping_);
    // The retryer and the item request are halted first, so that neither starts the play again
    // while the controller is being stopped.
    if (internals.retryer) internals.retryer->stop();
    const auto item = internals.currentItem();
    if (item) item->krp_cancel();
    internals.taps.stopAudioMetricDetect();
    stop(item, fast);
  }
  // When a listener replaces the item during the step, internalReplaceItem() moves the old log
  // observation here. It can go now that the step is over.
  stoppingItemObservation_ = {};
  internals.fallbackInfoList.clear();
  log::info("State change to stop.");
  // A close from a listener inside the step above has already ended in the closed state.
  const bool closedInside = internals.state == KRPManagerStateClosed && stateAtStart != KRPManagerStateClosed;
  if (!closedInside) internals.state = KRPManagerStateStopped;
  internals.manualSwitchResolution.set(KRPMediaResolutionTypeUnknow);
  session().stopFerrowTask();
  removeUserCache();
  resetInitialParams();
  stopStrategyTimer();
  // Together with preCreatedPlayer and callPlay below, this closes the gate in play(url) and makes
  // the next playInternal() a plain start. It comes after the final records, which may still read
  // these values.
  mCallPreload = false;
  internals.enableReportAlgoSei = 0;
  preCreatedPlayer = false;
  internals.callPlay = false;
}

void KRPManagerPlayback::stop(const std::shared_ptr<KRPPlayerItem>& item, bool skip) {
  auto& internals = internalsOf(manager_);
  session().willStop(item);
  const auto preferences = internals.preferences();
  // The fast way leaves the controller's stop out: closeAsync() relies on the controller's close
  // that follows. At most the stop notice is sent, when the preferences ask for it.
  if (skip) {
    if (preferences && preferences->enableNotifyFerrowFinishInAsync) {
      log::info("nofify ferrow finish in async close mode");
      std::lock_guard lock(internals.stopLock);
      internals.controller->notifyStopToFerrow();
    }
    return;
  }
  // The stop lock is taken before the effect lock. Code that needs both must keep this order, or
  // two threads could wait for each other.
  std::lock_guard lock(internals.stopLock);
  // Only a playing or paused player with an item reaches the controller, so a second stop in a row
  // skips it. This is also why the caller changes the state after this step and not before.
  if (item && (internals.state == KRPManagerStatePlaying || internals.state == KRPManagerStatePaused)) {
    withEffectLock([&] { internals.controller->stop(); });
    internals.controller->notifyStopToFerrow();
  }
}

void KRPManagerPlayback::close() {
  auto& internals = internalsOf(manager_);
  if (internals.state == KRPManagerStateClosed) return;
  if (mIsPreloading) {
    if (preloadHasAnswer()) {
      log::warning("RTM_TRACE_PRELOAD preload answer got! no need call close! p: {}",
                   static_cast<const void*>(&manager_));
      return;
    }
    log::warning("RTM_TRACE_PRELOAD preloading, but no result, no need wait, just close it! p: {}",
                 static_cast<const void*>(&manager_));
    setPreloadingState(false);
  }
  // A close ends the play as a stop does, and the NTP client's rounds with it.
  internals.sei.stopNtpServer();
  const auto preferences = internals.preferences();
  // The facade is reset before the stop and close steps below, and only if the current preferences
  // ask for it.
  if (preferences && preferences->enableResetPlayerInClose) {
    if (const auto player = internals.player()) player->reset();
  }
  if (enableCloseAsync) {
    closeAsync();
  } else {
    closeSync();
  }
  // The asynchronous close is a one-time request: the next close is synchronous unless the flag is
  // set again. The state is written last because the stop inside has just set it to stopped.
  enableCloseAsync = false;
  internals.state = KRPManagerStateClosed;
}

void KRPManagerPlayback::closeSync() {
  auto& internals = internalsOf(manager_);
  // The flag is passed on as the fast mode, so when it is set the controller is closed without a
  // stop before it.
  stopfastModeEnabled(shouldPlayerCloseWithoutStop);
  withEffectLock([&] { internals.controller->close(); });
}

void KRPManagerPlayback::closeAsync() {
  auto& internals = internalsOf(manager_);
  // Not playing any more as far as tear-down is concerned: the facade is closing, not to be pooled.
  internals.playbackState = 1;
  stopfastModeEnabled(true);
  internals.controller->close(true);
}

void KRPManagerPlayback::reset() {
  auto& internals = internalsOf(manager_);
  log::info("{}: {}", kClassName, "-[KRPManager reset]");
  if (mIsPreloading) {
    if (preloadHasAnswer()) {
      log::warning("RTM_TRACE_PRELOAD preload answer got! no need call reset! p: {}",
                   static_cast<const void*>(&manager_));
      return;
    }
    log::warning("RTM_TRACE_PRELOAD preloading, but no result, no need wait, just reset it! p: {}",
                 static_cast<const void*>(&manager_));
    setPreloadingState(false);
  }
  // These per-use settings return to their defaults only past the preload check, so a reset
  // ignored for an answered preload leaves them alone.
  internals.specifiedSceneByLOB = 0;
  internals.isUserFreeFlowInCellular = false;
  internals.rtsRetryMaxCount = -1;
  if (!settingsStore().disableStopInReset()) stop();
  withEffectLock([&] { internals.controller->reset(); });
  resetCache();
  // The events are removed last, since the stop above still adds the play's final records to the
  // log.
  if (const auto log = internals.accessLog()) log->removeAllEvents();
}

void KRPManagerPlayback::resetCache() {
  if (const auto player = internalsOf(manager_).player()) player->setViewPreviewSize(Size{});
}

void KRPManagerPlayback::updateProgress() { internalsOf(manager_).controller->updateProgress(); }

bool KRPManagerPlayback::videoFrameDidRender() {
  // The engine is asked for its own value; the manager's firstVideoFrameDidRender isn't used.
  // Without a facade the answer is no.
  const auto player = internalsOf(manager_).player();
  return player && player->getInt64ValueForKey(keyOf(option::VideoFrameRendered)) > 0;
}

// ---- Item replacement ---------------------------------------------------------------------------------------------

void KRPManagerPlayback::replaceCurrentItemWithURL(const std::optional<Url>& url) {
  replaceCurrentItemWithPlayerItem(KRPPlayerItem::playerItemWithURL(url));
}

void KRPManagerPlayback::replaceCurrentItemWithPlayerItem(std::shared_ptr<KRPPlayerItem> item) {
  log::trace(kClassName, "-[KRPManager replaceCurrentItemWithPlayerItem:]");
  // The stop publishes the play's last records, and a listener may drop the player from inside one of them.
  const auto keepAlive = manager_.weak_from_this().lock();
  // Asked before the stop, because this call may also close the preload. When it returns true the
  // item already being fetched stays; when it returns false the preload is over, and stop() runs
  // in full instead of returning early.
  if (preloadForRts(item)) {
    log::warning("RTS_Preload same stream is preloading, no need replace item again.");
    return;
  }
  stop();
  internalReplaceItem(std::move(item));
}

void KRPManagerPlayback::internalReplaceItem(std::shared_ptr<KRPPlayerItem> item) {
  auto& internals = internalsOf(manager_);
  // The stop before a replacement is ignored while an RTS preload holds its answer.
  session().endOpenPlay();
  // A replacement made from inside a stop runs while the old log may still be publishing. Moving
  // the observation keeps it alive until stopfastModeEnabled() drops it; destroying it here would
  // cut off the records still to come.
  if (stopping_) stoppingItemObservation_ = std::move(internals.accessLogObservation);
  internals.accessLogObservation = {};
  log::info("CurrentItem changed.");
  if (item) {
    const std::weak_ptr<KRPManager> weak = manager_.weak_from_this();
    const auto accessLog = item->accessLog();
    // The log is held weakly: it holds this observation.
    internals.accessLogObservation =
        accessLog->observeCurrentAccessLogInfo([weak, source = std::weak_ptr(accessLog)](const Value& record) {
          const auto manager = weak.lock();
          if (!manager) return;
          internalsOf(*manager).monitoring.currentAccessLogInfoDidChange(record, source.lock());
        });
  }
  internals.options.setCurrentItem(item);
  if (item) {
    // These two belong to the player and outlive an item, so each new item is given them again.
    item->bizSessionID = internals.bizSessionId;
    item->audioVolumeObserver = internals.audioVolumeObserver;
  }
}

// ---- RTS preload --------------------------------------------------------------------------------------------------

void KRPManagerPlayback::preload(std::shared_ptr<KRPPlayerItem> item) {
  auto& internals = internalsOf(manager_);
  const void* self = &manager_;
  if (internals.state == KRPManagerStatePlaying) {
    log::warning("RTM_TRACE_PRELOAD play state now, should not invoke preload .{}", self);
    return;
  }
  const auto preferences = item ? item->preferences() : nullptr;
  if (!preferences || preferences->suggestedFormatType() != KRPMediaFormatTypeLLS) {
    log::warning("RTM_TRACE_PRELOAD not rts room, should not invoke preload.{}", self);
    return;
  }
  if (mIsPreloading) {
    log::warning("RTM_TRACE_PRELOAD preloading now, should not invoke preload {}", self);
    return;
  }
  // A missing entry and a number other than 1 both mean that preloading isn't supported.
  const auto enablePreload = int64At(objectAt(preferences->options, "LLSConfig"), "EnablePreload");
  if (!enablePreload || *enablePreload != 1) {
    log::warning("RTM_TRACE_PRELOAD not support preload {}", self);
    return;
  }
  log::error("RTM_TRACE_PRELOAD prepare preload rts:{}, p: {}", streamNameOf(preferences).value_or("(null)"), self);
  // The order matters: replacing the item runs a stop that clears mCallPreload, then the
  // preloading state is set, and only then does playInternal() find it and take the preload
  // branch. Setting the state first would make preloadForRts() judge the new item against a
  // preload that hasn't begun.
  replaceCurrentItemWithPlayerItem(std::move(item));
  setPreloadingState(true);
  playInternal();
}

bool KRPManagerPlayback::preloadForRts(const std::shared_ptr<KRPPlayerItem>& item) {
  const auto preferences = item ? item->preferences() : nullptr;
  if (!preferences || preferences->suggestedFormatType() != KRPMediaFormatTypeLLS || !mIsPreloading) return false;
  const void* self = &manager_;
  const bool answered = preloadHasAnswer();
  // The name must exist before it is compared, as two empty optionals would be equal. With "a"
  // being preloaded, an item for "a" with an answer returns true; "a" without an answer, or "b",
  // ends the preload and returns false.
  if (preloadingStream && preloadingStream == streamNameOf(preferences)) {
    if (answered) return true;
    log::warning("RTM_TRACE_PRELOAD no result,p: {}", self);
    mPreloadSuccess = false;
    mPreloadFailed = true;
    setPreloadingState(false);
    return false;
  }
  log::warning("RTM_TRACE_PRELOAD not same stream. p: {}", self);
  // For another stream the flags still record whether the preload had its answer, so the access
  // log gets 1 or 0 for it although the result isn't used. They are set before
  // setPreloadingState(), which reads them.
  mPreloadSuccess = answered;
  mPreloadFailed = !answered;
  setPreloadingState(false);
  return false;
}

void KRPManagerPlayback::setPreloadingState(bool preloading) {
  if (mIsPreloading != preloading) mIsPreloading = preloading;
  // The option is written even if the state hasn't changed, so repeated calls bring the engine
  // back in line. Ending a preload also forgets its stream name, so callers compare names before
  // calling this.
  if (preloading) {
    setOption(Value(1), option::RtsPreloading);
  } else {
    preloadingStream.reset();
    setOption(Value(0), option::RtsPreloading);
  }
  if (const auto log = internalsOf(manager_).accessLog()) log->setPreloadingState(getPreloadState());
  log::warning("RTM_TRACE_PRELOAD set accessLog preloadState: {},p: {}", getPreloadState(),
               static_cast<const void*>(&manager_));
}

int32_t KRPManagerPlayback::getPreloadState() const {
  // -1 means no preload was started since the last full stop, 1 that it succeeded, and 0 that it
  // is still open or failed. A started preload without success thus gives 0.
  if (!mCallPreload) return -1;
  return mPreloadSuccess ? 1 : 0;
}

bool KRPManagerPlayback::preloadHasAnswer() {
  // The engine is asked on each call, so two calls in one method may differ; preloadForRts()
  // therefore reads the answer once and keeps it.
  const auto player = internalsOf(manager_).player();
  return player && player->getInt64ValueForKey(keyOf(option::RtsPreloadResult)) == 1;
}

void KRPManagerPlayback::resetPreloadPlayer() {
  const void* self = &manager_;
  log::warning("RTM_TRACE_PRELOAD {}: {}", "-[KRPManager resetPreloadPlayer]", self);
  if (!mIsPreloading) return;
  log::warning("RTM_TRACE_PRELOAD resetPreloadPlayer {}", self);
  // The facade's preload state is cleared and the preloading state ended before reset() is called.
  // While a preload still holds its answer, reset() would return early and do nothing.
  if (const auto player = internalsOf(manager_).player()) player->setRtsPreloadState(0);
  mPreloadFailed = true;
  mPreloadSuccess = false;
  setPreloadingState(false);
  reset();
}

// ---- What every stop puts back ------------------------------------------------------------------------------------

void KRPManagerPlayback::removeUserCache() {
  auto& internals = internalsOf(manager_);
  internals.controller->extraRequestHeaderByUser.reset();
  internals.switching.resetSmoothSwitch();
  // The view and the two options are put back only if HDR10 was really used, so an ordinary stop
  // doesn't touch the view. The flag is cleared so that the next stop skips this.
  if (internals.didUseHDR10Render) {
    if (const auto player = internals.player()) player->resetViewPlayer();
    setOption(Value(0), option::Hdr10Render);
    setOption(Value(0), option::Hdr10ViewRender);
    internals.didUseHDR10Render = false;
  }
  internals.shouldForbidHDR10Render = false;
  internals.taps.resetAudioProcessFormat();
  internals.pxfSREnable = false;
  // In these fields -1 means "not known" or "not chosen", since 0 could be read as a real value.
  internals.currentSrStreamWidth = -1;
  internals.currentSrStreamHeight = -1;
  internals.pxfKernalRunningType = -1;
  internals.pxfKernalOriginalType = -1;
  internals.pxfFlexSrType = -1;
  internals.externalPxfKernalType = -1;
  internals.externalPxfSrType = -1;
  setOption(Value(-1), kOptionResetWithUserCache);
  // Each filter already in the map is switched back to 1 and its key is kept. A map that was never
  // filled isn't an object and is left alone.
  internals.videoFilterEnableMap.with([](Value& map) {
    if (!map.is_object()) return;
    for (auto& [key, value] : map.items()) value = 1;
  });
}

void KRPManagerPlayback::resetInitialParams() {
  auto& internals = internalsOf(manager_);
  for (const auto identifier : kOptionsClearedAtStop) setOption(Value(0), identifier);
  setOption(Value(-1), kOptionClearedToMinusOneAtStop);
  for (const auto identifier : kMoreOptionsClearedAtStop) setOption(Value(0), identifier);
  // Video processing is the one option here written under the effect lock, so under that setting
  // it can't change in the middle of an effect call.
  withEffectLock([&] { setOption(Value(0), option::VideoProcessing); });
  internals.srWorkCondition = false;
}

void KRPManagerPlayback::stopStrategyTimer() {
  auto& internals = internalsOf(manager_);
  if (internals.smoothlySwitchTimer.isValid()) internals.smoothlySwitchTimer.invalidate();
  internals.smoothlySwitchTimer = Timer();
  internals.statisticsTimer.invalidate();
  internals.statisticsTimer = Timer();
  internals.modules.hooking_stopStrategyList();
  internals.modules.hooking_stopVQScoreTask();
}

// ---- Helpers ------------------------------------------------------------------------------------------------------

KRPManagerSession& KRPManagerPlayback::session() { return internalsOf(manager_).session; }

void KRPManagerPlayback::setOption(const Value& value, OptionId identifier) {
  // This is the overload with caching on, and it goes through the dispatcher, so numbers the
  // player handles itself are handled here as well.
  internalsOf(manager_).options.setOptionValue(value, identifier);
}

int32_t KRPManagerPlayback::keyOf(OptionId identifier) {
  // The facade's getters take the engine's key, not the option number, so a number has to be
  // translated before a value is read.
  return static_cast<int32_t>(KRPOption::keyForIdentifier(identifier));
}

void KRPManagerPlayback::resetFrameState() {
  auto& internals = internalsOf(manager_);
  internals.delay = 0;
  internals.previousAudioPacketDTS = kMinimumDTS;
  internals.previousRenderingAudioFrameDTS = kMinimumDTS;
  internals.controller->frameDroppingTerminatedDTS = kMinimumDTS;
  internals.currentSmoothResolution = KRPMediaResolutionTypeUnknow;
}

void KRPManagerPlayback::withEffectLock(const std::function<void()>& work) {
  // The same setting governs the lock in setEffect(), so both sides either take it or don't. The
  // work runs in either case, on the caller's thread and before this returns.
  if (settingsStore().enableSetEffectUseLock()) {
    std::lock_guard lock(internalsOf(manager_).effectLock);
    work();
  } else {
    work();
  }
}

}  // namespace brio
