/*
 * Turns a playback error into an outcome for the player: the listeners are told first, then come a
 * fallback to other media, a retry, or nothing more. recieveError is the funnel, and it gives up
 * its later steps when a listener has stopped the player or changed its stream. Timed retries
 * share one retryer slot in the manager's internals, and their ticks return to onRetryTick, which
 * replays, changes variant or gives up. Address changes and network switches restart play by the
 * same steps: stop, notify the controller, play. Since a listener can drop the player, code that
 * goes on afterwards holds a strong reference first.
 */
#include "manager/recovery.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include <fmt/format.h>

#include <brio/log_manager.h>
#include <brio/media_vocabulary.h>
#include <brio/player_error.h>
#include <brio/player_stream.h>
#include <brio/run_loop.h>

#include "control/retryer.h"
#include "manager/manager_internals.h"
#include "net/network_tool.h"
#include "platform/core_keys.h"
#include "platform/saturate.h"
#include "platform/value.h"
#include "player/player.h"
#include "settings/setting_manager.h"
#include "settings/settings_manager.h"
#include "stream/player_item.h"
#include "stream/player_item_internal.h"
#include "stream/preferences.h"
#include "support/errors.h"
#include "support/log.h"
#include "support/tool.h"

namespace brio {

namespace {

constexpr std::string_view kClassName = "KRPManager";

// Compared with the codec ID that the controller reports once the stream is ready; any other ID
// skips the H.265 check.
constexpr int32_t kVideoCodecH265 = 1;

// Codes the recovery chain treats on its own.
constexpr int64_t kHDRFallbackErrors[] = {-499981, -499963, -499977};
// -499977 is also in the HDR list. The HDR fallback is tried first for it, and this list applies
// only if that one returns false.
constexpr int64_t kDecoderErrors[] = {-499978, -499977, -499899, -499898, -499897, -499896, -499894, -499893, -499892};
// The listeners still hear of these codes, but no variant change or retry follows.
constexpr int64_t kNoRecoveryErrors[] = {-100019, -100010};

// The array is taken by reference so that its length is deduced; the lists differ in length and
// need no separate count.
template <size_t N>
bool isOneOf(int64_t code, const int64_t (&codes)[N]) {
  return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

std::string lowercased(std::string text) {
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

/// Whether the user's options (or the settings they fall back to) turn hardware H.265 decoding off: the last entry
/// of the decoder list that names "h.265" with acceleration decides.
bool isH265HardwareDecodeOff(const Value& userOptions) {
  const Value options = BrioPlayerSettingManager::sharedInstance().getSettingOrOptions(userOptions);
  bool off = false;
  for (const auto& entry : arrayAt(options, BrioPlayerKeySetDecoder)) {
    if (!entry.is_object()) continue;
    const auto videoType = textAt(entry, "video_type");
    if (!videoType || lowercased(*videoType) != "h.265") continue;
    // An entry without acceleration is passed over and leaves the answer of an earlier entry as it
    // was.
    if (!boolAt(entry, "video_enable_accelera").value_or(false)) continue;
    // A missing "enable" counts as false, so it turns hardware decoding off. With two matching
    // entries, enable false and then enable true, off goes true and then false, and the result is
    // false.
    off = !boolAt(entry, "enable").value_or(false);
  }
  return off;
}

}  // namespace

// Remembers the current item and state at construction, so it has to be created before the first
// listener call whose effect it is to detect.
PlayBeforeListener::PlayBeforeListener(KRPManager& manager)
    : manager_(manager), item_(internalsOf(manager).currentItem()), state_(internalsOf(manager).state) {}

// True when the item was replaced, or when the state is now stopped or closed and differs from the
// remembered one. Playing to stopped counts, and so does stopped to closed; a player that was
// stopped before the call and still is does not.
bool PlayBeforeListener::ended() const {
  const auto& internals = internalsOf(manager_);
  if (internals.currentItem() != item_) return true;
  const bool stoppedNow = internals.state == KRPManagerStateStopped || internals.state == KRPManagerStateClosed;
  return stoppedNow && internals.state != state_;
}

// No error becomes internal code 0 without a message. Otherwise the code is kept and the message
// is the user info as JSON text, or absent when the user info is not an object.
BrioPlayerError publicErrorFrom(const std::optional<Error>& error) {
  if (!error) return BrioPlayerError(BrioPlayerError::InternalCode{0}, std::nullopt);
  const auto message = error->userInfo.is_object() ? krp_JSONString(error->userInfo) : std::nullopt;
  return BrioPlayerError(BrioPlayerError::InternalCode{error->code}, message);
}

// ---- Errors ---------------------------------------------------------------------------------------------------------

void KRPManagerRecovery::recieveError(const Error& error) {
  // A listener may stop, destroy or drop the player: hold it, and what is used after a listener call, to the end.
  const auto self = manager_.weak_from_this().lock();
  // Locking gives null once the last owner has let go, for instance during destruction; the error
  // is then dropped without any call.
  if (!self) return;
  auto& internals = internalsOf(manager_);
  // The session hears of every error that gets this far, including those that shouldReport keeps
  // from the delegate.
  internals.session.willReceiveError(error);
  const auto controller = internals.controller;
  const auto item = internals.currentItem();
  const PlayBeforeListener beforeListeners(manager_);
  constexpr std::string_view kOperation = "-[KRPManager recieveError:]";

  // This gate covers the delegate's error call only. The observer further down is told whatever
  // shouldReport answers.
  if (shouldReport(error)) {
    if (const auto delegate = internals.delegate.lock()) {
      internals.error = error;
      log::error("{}: {}", kOperation, error.description());
      delegate->recieveError(error);
    }
  }

  // A switch of variant was under way on this item, so the observer also learns that the switch
  // failed. The resolution falls back to an empty name when no variant is current.
  if (item && !item->preferencesSwitch.is_null()) {
    if (const auto observer = internals.observer.lock()) {
      const auto current = internals.preferences();
      const auto resolution =
          BrioPlayerStream::brioResolutionBykrpResolution(current ? current->resolutionType() : std::string());
      const auto reported = publicErrorFrom(error);
      observer->onResolutionSwitch(manager_, resolution, &reported, 1);
    }
  }

  if (internals.manualSwitchResolution.get() == KRPMediaResolutionTypeAudioOnly) {
    // Cleared before the delegate is called, so an error raised from inside that callback does not
    // report the audio-only switch a second time.
    internals.manualSwitchResolution.set(KRPMediaResolutionTypeUnknow);
    if (const auto delegate = internals.delegate.lock()) {
      const auto reported = publicErrorFrom(error);
      delegate->onResolutionSwitch(manager_, BrioPlayerResolutionAO, &reported, 1);
    }
  }

  if (const auto observer = internals.observer.lock()) {
    internals.error = error;
    log::error("{}: {}", kOperation, error.description());
    observer->onError(manager_, publicErrorFrom(error));
  }

  // A listener that stopped or closed the player, or gave it another stream, has decided for this error.
  if (beforeListeners.ended()) return;

  if (error.code == kPlayUrlEmpty) {
    log::info("{}:Play Url is null KRPManager is {} KRPOwnPlayer is {}", kOperation,
              static_cast<const void*>(&manager_), static_cast<const void*>(internals.player().get()));
  }

  auto& playback = internals.playback;
  // An error during preload ends the preload and returns here, so none of the fallbacks or retries
  // below run for it.
  if (playback.mIsPreloading) {
    log::error("RTM_TRACE_PRELOAD preloading error happens.err: {}, p: {}", error.description(),
               static_cast<const void*>(&manager_));
    playback.mPreloadFailed = true;
    playback.mPreloadSuccess = false;
    playback.setPreloadingState(false);
    playback.mCallPreload = false;
    if (playback.resetWhenPreloadError) {
      log::error("RTM_TRACE_PRELOAD resetWhenPreloadError p: {}", static_cast<const void*>(&manager_));
      playback.reset();
    }
    return;
  }

  auto& fallback = internals.fallback;
  // Each fallback in this chain returns true when it has taken over, which ends the handling. A
  // false result lets the next step try: code -499977 can fail here and still reach the fallback
  // to origin below.
  if (isOneOf(error.code, kHDRFallbackErrors) && fallback.fallbackHDR2SDRInCodecError()) return;
  if (error.code == kPlayUrlEmpty) {
    // The result is ignored on purpose of the flow: with an empty address the chain ends here
    // either way, unlike the decoder case below, which goes on after a false.
    fallback.fallbackToOrigin();
    return;
  }
  if (isOneOf(error.code, kDecoderErrors) && shouldBackupOriginInDecodeError && fallback.fallbackToOrigin()) return;
  // The codec check's own error comes here only when nothing else can be played; the check stops the player.
  if (isOneOf(error.code, kNoRecoveryErrors) || error.code == kH265NotSupported) return;
  // Lowering the start-up resolution is tried only until the first picture has rendered; after
  // that the error goes straight to the checks below.
  if (!internals.firstVideoFrameDidRender && internals.switching.startUpResolutionDegrade()) return;
  // Set by reportRetryFailed when the retries are used up. It is tested this late so that the
  // listeners and the specific fallbacks above still get their turn.
  if (controller->shouldStopRetry) return;
  fallback.retryWithReplaceCurrentPreferencesWithError(error);
}

void KRPManagerRecovery::onStreamDryup(const Error& error) {
  const auto self = manager_.weak_from_this().lock();
  if (!self) return;
  recieveError(error);
  // The delegate is looked up again after recieveError, because a listener may have replaced or
  // released it. This call is made even if a listener stopped the player in between.
  if (const auto delegate = internalsOf(manager_).delegate.lock()) delegate->onStreamDryup(error);
}

void KRPManagerRecovery::handlePlayerItemInfoRequestFailureWithError(const Error& error) {
  log::trace(kClassName, "-[KRPManager handlePlayerItemInfoRequestFailureWithError:]");
  recieveError(error);
}

// ---- Retry with the current variant ---------------------------------------------------------------------------------

void KRPManagerRecovery::retryWithCurrentPreferences() { retryWithCurrentPreferences(false); }

// The bounded series ends at retryMaximumTimesInError, fires at once and is refused after
// shouldStopRetry is set. The other has no such limit, and fires at once only when
// enableRetryFireImmediately is set.
void KRPManagerRecovery::retryWithCurrentPreferences(bool withMaxRetryTime) {
  if (withMaxRetryTime) {
    retryWithCurrentPreferencesWithMaxRetryTime();
  } else {
    retryWithCurrentPreferencesWithOriginRetryer();
  }
}

void KRPManagerRecovery::retryWithCurrentPreferencesWithOriginRetryer() {
  auto& internals = internalsOf(manager_);
  // A series that is still valid is left to run, so repeated errors do not start a second timer
  // beside it.
  if (internals.retryer && internals.retryer->isValid()) return;
  // The callback holds the player weakly: the retryer is stored in the player's own internals, and
  // a strong capture would keep both alive.
  const auto retryer = KRPRetryer::retryerWithTimeInterval(
      internals.retryTimeIntervalInError, [weak = manager_.weak_from_this()](int64_t tick, double /*seconds*/) {
        if (const auto manager = weak.lock()) internalsOf(*manager).recovery.onRetryTick(tick, /*bounded=*/false);
      });
  internals.retryer = retryer;
  retryer->start();
  if (enableRetryFireImmediately) retryer->fireImmediately();
}

void KRPManagerRecovery::retryWithCurrentPreferencesWithMaxRetryTime() {
  auto& internals = internalsOf(manager_);
  if (internals.controller->shouldStopRetry) return;
  if (internals.retryer && internals.retryer->isValid()) return;
  const auto retryer = KRPRetryer::retryerWithTimeInterval(
      internals.retryTimeIntervalInError, [weak = manager_.weak_from_this()](int64_t tick, double /*seconds*/) {
        if (const auto manager = weak.lock()) internalsOf(*manager).recovery.onRetryTick(tick, /*bounded=*/true);
      });
  // Stored before it starts and fires, because a tick that reaches the limit stops whichever
  // retryer is in the slot.
  internals.retryer = retryer;
  retryer->start();
  retryer->fireImmediately();
}

// Decides what one tick does, in this order: skip it, move an RTS stream to another variant,
// retry, or give up.
void KRPManagerRecovery::onRetryTick(int64_t tick, bool bounded) {
  const auto self = manager_.weak_from_this().lock();
  if (!self) return;
  auto& internals = internalsOf(manager_);
  // Only this tick is skipped; the timer keeps running, and later ticks retry if the state has
  // changed by then. Bounded ticks are not held back by a stopped or closed state.
  if (!bounded && KRPSettingsManager::defaultManager().enableUseStopState() &&
      (internals.state == KRPManagerStateStopped || internals.state == KRPManagerStateClosed)) {
    return;
  }
  if (internals.isRtsStream()) {
    internals.rtsRetryTimes = tick;
    // The RTS limit comes before the bounded one and also applies to unbounded series. With
    // rtsRetryMaxCount 3, ticks below 3 continue to the retry, while tick 3 replaces the variant,
    // using the stored rtsError.
    if (tick >= internals.rtsRetryMaxCount) {
      internals.fallback.retryWithReplaceCurrentPreferencesWithError(internals.fallback.rtsError);
      return;
    }
  }
  // With retryMaximumTimesInError 3, ticks below 3 retry, and tick 3 stops the timer and reports
  // the failure.
  if (!bounded || tick < internals.retryMaximumTimesInError) {
    retryStep();
    return;
  }
  // While it ticks, this tick's timer is the one in the slot.
  if (internals.retryer) internals.retryer->stop();
  // Comes after the timer is stopped, so the observer is not called while the series is still
  // live.
  reportRetryFailed();
}

void KRPManagerRecovery::retryStep() {
  auto& internals = internalsOf(manager_);
  const auto current = internals.preferences();
  // With no current variant, or one still at its initial resolution, the same stream is simply
  // played again.
  if (!current || current->actualResolutionType == current->initialResolutionType) {
    internalRetryWithCurrentPreferences();
    return;
  }
  // Back to the resolution the variant was listed under.
  const std::string resolution = current->actualResolutionType;
  // Both strings are copies, so the arguments stay unchanged even if the switch alters the variant
  // they came from.
  const std::string source = current->sourceType;
  internals.switching.switchCurrentItemResolution(resolution, source);
}

// Restarts the current address: the old run is stopped and the controller notified before play is
// called again. Timed ticks and network switches both end up here.
void KRPManagerRecovery::internalRetryWithCurrentPreferences() {
  const auto self = manager_.weak_from_this().lock();
  if (!self) return;
  auto& internals = internalsOf(manager_);
  internals.session.willRetry();
  log::trace(kClassName, "-[KRPManager internalRetryWithCurrentPreferences]");
  const auto controller = internals.controller;
  if (const auto player = internals.player()) player->stop();
  controller->notifyStopToFerrow();
  const auto item = internals.currentItem();
  // Without an item there is nothing to replay, and the player stays stopped.
  if (!item) return;
  // With this option on, the marks of loudness and balance handling are cleared, so the new run
  // does not start with those of the run just stopped.
  if (item->enableFixResetAudioLiveBalance) {
    if (const auto current = internals.preferences()) current->didOpenAudioLoudnessStrategy3 = false;
    item->didOpenAudioBalanceBySei = false;
    item->didOpenThirdPublishAudioBalanceBySei = false;
  }
  const auto strategy = item->internal();
  // An item without an internal strategy passes no address, and play receives nullopt.
  internals.playback.play(strategy ? strategy->currentURL() : std::nullopt);
}

void KRPManagerRecovery::reportRetryFailed() {
  const auto self = manager_.weak_from_this().lock();
  if (!self) return;
  auto& internals = internalsOf(manager_);
  // Set before the observer is called: if its callback leads to another error, recieveError stops
  // at this flag, and a new bounded series is refused. The observer is called directly, since
  // going through recieveError would enter the fallback chain again.
  internals.controller->shouldStopRetry = true;
  if (const auto observer = internals.observer.lock()) {
    observer->onError(manager_, BrioPlayerError(kRetryFailed, kRetryFailedMessage));
  }
}

// ---- Questions of the controller
// -------------------------------------------------------------------------------------

bool KRPManagerRecovery::playerControllerShouldRetryWithReason(KRPController& /*controller*/, int64_t reason,
                                                               int64_t times, double /*duration*/) {
  auto& internals = internalsOf(manager_);
  const auto current = internals.preferences();
  // Only the first stall retry (times 0) of an LLASH stream is replaced by a lower resolution, and
  // only with the option on. The answer is then false, so that the controller's retry does not run
  // on top of the change; at times 1 it is true.
  if (reason == KRPController::kRetryReasonStall && times == 0 && shouldDegradeResolutionWhenStallRetryWithLLASH &&
      current && current->formatType() == KRPMediaFormatTypeLLASH) {
    const auto self = manager_.weak_from_this().lock();
    if (!self) return false;
    internals.llash.degradeResolutionWhenStallRetryWithLLASH();
    return false;
  }
  return true;
}

// Any state but playing counts as interrupted, unless a preload is running or the player was
// created ahead of play, where not playing is expected.
bool KRPManagerRecovery::isPlaybackInterrupted() const {
  const auto& internals = internalsOf(manager_);
  return internals.state != KRPManagerStatePlaying && !internals.playback.mIsPreloading &&
         !internals.playback.preCreatedPlayer;
}

// Checks whether an H.265 stream can be decoded under the present settings. If neither decoder is
// allowed, it changes variant or stops; if only hardware is off, it may restart with the hardware
// option cleared.
void KRPManagerRecovery::playerControllerReadyToPlayVideoCodecID(KRPController& /*controller*/, int32_t videoCodecID,
                                                                 int32_t /*audioCodecID*/) {
  if (videoCodecID != kVideoCodecH265) return;
  const auto self = manager_.weak_from_this().lock();
  if (!self) return;
  auto& internals = internalsOf(manager_);
  const auto controller = internals.controller;

  const bool softwareForbidden = KRPSettingsManager::defaultManager().zephvc1SoftwareDecodeForbiden();
  const bool hardwareOff = isH265HardwareDecodeOff(internals.userSetOptionOrSettings);

  if (softwareForbidden && hardwareOff) {
    BrioPlayerLogManager::writeLogLevel(
        log::Error, kLogTag,
        fmt::format("{}: the device cannot decode this H.265 stream: software decoding is forbidden and hardware "
                    "decoding is off",
                    kClassName));
    auto& fallback = internals.fallback;
    const auto current = internals.preferences();
    // The two searches only tell whether another variant exists. The replacement below is given
    // the error alone, not what was found here.
    const auto backup = fallback.findBackupPreferencesIfPossibleWithPreferences(current);
    const auto other = fallback.findFallbackPreferencesWithPreferences(current, std::nullopt);
    const Error notSupported = errorWithCode(kH265NotSupported, Value{{kLocalizedDescriptionKey, "h265 not support"}});
    controller->stop();
    // A current variant that is itself a backup does not go on to a further one; it takes the path
    // that reports and stops.
    if (current && current->sourceType != KRPMediaSourceTypeBackup && (backup || other)) {
      fallback.retryWithReplaceCurrentPreferencesWithError(notSupported);
      return;
    }
    // Nothing here can be played: the listeners hear why, and the player stops, so that the app may play again. A
    // listener that stopped the player or gave it another stream has decided already.
    const PlayBeforeListener beforeListeners(manager_);
    // The snapshot above is taken after controller->stop(), so a state change from that stop is
    // not mistaken for a listener's decision.
    recieveError(notSupported);
    if (!beforeListeners.ended()) internals.playback.stop();
    return;
  }

  if (hardwareOff) {
    const auto player = internals.player();
    // A missing player reads as 0, which leaves playback as it is.
    const int32_t state = player ? player->getIntValueForKey(core_key::HardwareDecoderState) : 0;
    if (state == 1 || state == -1) {
      // Cleared before the retry, which fires at once, so that the restarted run already sees the
      // new option.
      internals.options.setHardwareDecode(false);
      retryWithCurrentPreferences(true);
    }
  }
}

bool KRPManagerRecovery::shouldTryNextURLs() { return internalsOf(manager_).fallback.shouldTryNextURLs(); }

// Plays the given address in place of the current one. Unlike internalRetryWithCurrentPreferences,
// it neither tells the session of a retry nor clears the item's audio marks.
void KRPManagerRecovery::degradeFromURL(const std::optional<Url>& /*from*/, const std::optional<Url>& to,
                                        int64_t /*reason*/) {
  const auto self = manager_.weak_from_this().lock();
  if (!self) return;
  auto& internals = internalsOf(manager_);
  const auto controller = internals.controller;
  if (const auto player = internals.player()) player->stop();
  controller->notifyStopToFerrow();
  internals.playback.play(to);
}

// ---- Suggestion hooks ---------------------------------------------------------------------------------------------

std::shared_ptr<KRPPlayerItemPreferences> KRPManagerRecovery::suggestedPreferencesWithUserInfo(
    const Value& /*userInfo*/) {
  return nullptr;
}

std::shared_ptr<KRPPlayerItemPreferences> KRPManagerRecovery::customizedPreferencesWithUserInfo(
    const Value& /*userInfo*/) {
  return nullptr;
}

bool KRPManagerRecovery::shouldReplaceCurrentPreferencesWithSuggestedPreferences(
    const std::shared_ptr<KRPPlayerItemPreferences>& /*preferences*/) {
  // The answer is yes for any argument, a null one included.
  return true;
}

// ---- Network switching ---------------------------------------------------------------------------------------------

void KRPManagerRecovery::setUsingCellular(const Value& request) {
  // Records the request on the item without restarting play, unlike the two switch methods below.
  log::info("{}:setUsingCellular", kClassName);
  processNetworkSwitchingRequest(request);
}

void KRPManagerRecovery::switchToCellular(const Value& request) {
  log::info("{}:switchToCellular", kClassName);
  // The request is recorded before the switch is tried, so the item has its reason and detail even
  // when the switch is then refused.
  processNetworkSwitchingRequest(request);
  switchToCellularNetworkInner();
}

void KRPManagerRecovery::switchToDefault(const Value& request) {
  log::info("{}:switchToDefault", kClassName);
  processNetworkSwitchingRequest(request);
  switchToDefaultNetworkInner();
}

void KRPManagerRecovery::processNetworkSwitchingRequest(const Value& request) {
  const auto item = internalsOf(manager_).currentItem();
  if (!item) return;
  // Counted before the text is parsed, so a malformed request counts as a try too. The count stays
  // at its maximum instead of overflowing.
  item->tryTimesOfNetworkSwitching = saturatingAdd(item->tryTimesOfNetworkSwitching, 1);
  // A request that is not text changes nothing but the count.
  if (const auto text = asText(request)) {
    const auto parsed = parseJson(*text);
    if (!parsed || !parsed->is_object()) {
      log::warning("{}: {}", kClassName,
                   parsed ? "the network-switching request is not a JSON object"
                          : "the network-switching request is not valid JSON");
      return;
    }
    item->usingCellular = true;
    // Fields that are missing keep their earlier values: {"reason": 3} sets the reason to 3 and
    // leaves the detail from the last request.
    if (isNumber(member(*parsed, "reason"))) item->reasonOfNetworkSwitching = integerValue(member(*parsed, "reason"));
    if (const auto detail = textAt(*parsed, "detail")) item->detailOfNetworkSwitching = *detail;
  }
  log::info("tryTimesOfNetworkSwitching is {}, reasonOfNetworkSwitching is {}, detailOfNetworkSwitching is {}",
            item->tryTimesOfNetworkSwitching, item->reasonOfNetworkSwitching,
            item->detailOfNetworkSwitching.value_or("(null)"));
}

namespace {

/// The retry that a network switch ends in, on the main loop once the caller has returned.
void postNetworkSwitchRetry(KRPManager& manager) {
  // Captured weakly, as the player may be gone before the main loop gets to the task; the retry is
  // then skipped.
  main_loop::post([weak = manager.weak_from_this()] {
    if (const auto player = weak.lock()) internalsOf(*player).recovery.internalRetryWithCurrentPreferences();
  });
}

}  // namespace

// Checks permission, then whether cellular is already in use, then whether there is a cellular
// interface. Only when all three pass are the item's marks changed and a retry posted.
int64_t KRPManagerRecovery::switchToCellularNetworkInner() {
  const auto item = internalsOf(manager_).currentItem();
  if (!item || !item->enableNetworkSwitching) {
    log::info("{}:enableNetworkSwitching is false", kClassName);
    return kNetworkSwitchDisabled;
  }
  // The mark makes a repeated request harmless: of two calls in a row, the first schedules a retry
  // and the second returns kNetworkSwitchAlreadyThere.
  if (item->switchedToCellularWithWifiOn || KRPNetworkTool::isCellularDefault()) {
    log::info("{}:cellular is default or already swithched to cellular", kClassName);
    return kNetworkSwitchAlreadyThere;
  }
  if (KRPNetworkTool::getCellularIndex() == 0) {
    log::info("{}:cellular is off, cannot get net_id", kClassName);
    return kNetworkSwitchNoCellular;
  }
  log::info("{}:begin to retry", kClassName);
  // Both marks are set before the retry is posted, so they are in place when the replay runs.
  item->switchedToCellularWithWifiOn = true;
  item->triggerRetryByNetworkSwitching = true;
  postNetworkSwitchRetry(manager_);
  return kNetworkSwitchScheduled;
}

int64_t KRPManagerRecovery::switchToDefaultNetworkInner() {
  const auto item = internalsOf(manager_).currentItem();
  if (!item || !item->enableNetworkSwitching) {
    log::info("{}:enableNetworkSwitching is false", kClassName);
    return kNetworkSwitchDisabled;
  }
  if (item->switchedToCellularWithWifiOn && !KRPNetworkTool::isWifiDefault()) {
    log::info("{}:begin to retry", kClassName);
    item->succeedTimesOfNetworkSwitching = saturatingAdd(item->succeedTimesOfNetworkSwitching, 1);
    // Clearing the mark lets a later switch to cellular pass its own check again.
    item->switchedToCellularWithWifiOn = false;
    item->triggerRetryByNetworkSwitching = true;
    postNetworkSwitchRetry(manager_);
    return kNetworkSwitchScheduled;
  }
  log::info("{}:wifi is default or did not swithched to cellular", kClassName);
  return kNetworkSwitchAlreadyThere;
}

}  // namespace brio
