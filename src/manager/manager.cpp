/*
 * Implements the public face of the player, which holds almost no logic itself: calls go through
 * `internals_` to the concern that does the work, or set and read a value shared there. A factory
 * function builds the player in a fixed order, from modules to controller, events, retry limit and
 * finally the playback concern's own set-up. Lookups run from the controller to its current item
 * and on to that item's preferences or access log, and give null as soon as one link is missing.
 * Operations that may reach a listener hold a strong reference to the player while they run. The
 * log callback is the exception to per-player state: one is kept for the whole process.
 */
#include <brio/player.h>
#include <brio/player_modules.h>

#include "manager/manager_internals.h"
#include "platform/media_engine.h"
#include "platform/value.h"
#include "player/player.h"
#include "quality/access_log.h"
#include "quality/stall_accounting.h"
#include "settings/settings_manager.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/tool.h"

namespace brio {

// Runs while `internals_` of the owner is still unset, because `make_unique` has not returned yet.
// A concern's constructor may therefore keep the reference but must not reach through it to the
// shared state or to another concern. The controller and the events object stay null until
// `initWithPlayerType` fills them in.
KRPManager::Internals::Internals(KRPManager& owner)
    : manager(owner),
      modules(owner),
      options(owner),
      configure(owner),
      session(owner),
      playback(owner),
      recovery(owner),
      fallback(owner),
      switching(owner),
      llash(owner),
      sei(owner),
      monitoring(owner),
      taps(owner) {}

// Members go in reverse order of declaration: the events object first, then the concerns, then the
// subscriptions and the rest of the state. The controller, declared near the top, outlives the
// concerns, so their destructors still find the pointer set.
KRPManager::Internals::~Internals() = default;

// Null while the modules are being installed, since the controller is made only after that step.
std::shared_ptr<KRPPlayer> KRPManager::Internals::player() const { return controller ? controller->player() : nullptr; }

std::shared_ptr<KRPPlayerItem> KRPManager::Internals::currentItem() const {
  return controller ? controller->currentItem() : nullptr;
}

// Reads the current item once into a local strong reference, so the null check and the use concern
// the same item even if it is replaced in between.
std::shared_ptr<KRPPlayerItemPreferences> KRPManager::Internals::preferences() const {
  const auto item = currentItem();
  return item ? item->preferences() : nullptr;
}

std::shared_ptr<KRPPlayerItemAccessLog> KRPManager::Internals::accessLog() const {
  const auto item = currentItem();
  return item ? item->accessLog() : nullptr;
}

// Also false when there is no current item, so a false result does not prove that another format
// is playing.
bool KRPManager::Internals::isRtsStream() const {
  const auto current = preferences();
  return current && current->formatType() == KRPMediaFormatTypeLLS;
}

// The value is kept even without an item; only the log entry is skipped then, and it is not
// written later when an item arrives.
void KRPManager::Internals::setCurrentVideoBitrate(int64_t bitrate) {
  currentVideoBitrate = bitrate;
  if (const auto log = accessLog()) log->stalls().logCurrentBitrate(bitrate);
}

// ---- Construction ---------------------------------------------------------------------------------------------------

KRPManager::KRPManager() : internals_(std::make_unique<Internals>(*this)) {}

// Tear-down has to happen here, while `internals_` and its concerns are still whole. No strong
// reference can be had any more: `weak_from_this().lock()` gives null and `shared_from_this()`
// throws `std::bad_weak_ptr`, so tear-down must not go through the public operations that take
// one.
KRPManager::~KRPManager() { internals_->playback.tearDown(); }

// The new player is owned by a `shared_ptr` before any set-up step runs, so the steps may already
// take strong or weak references to it.
std::shared_ptr<KRPManager> KRPManager::initWithPlayerType(uint64_t playerType) {
  std::shared_ptr<KRPManager> manager(new KRPManager());
  auto& internals = *manager->internals_;
  // The optional modules are installed by the first player of the process, before its controller exists.
  internals.modules.installModules();
  internals.controller = KRPController::initWithPlayerType(playerType);
  internals.events = std::make_shared<KRPManagerEvents>(*manager);
  // The controller holds its delegate weakly, so the events object must first be stored in
  // `internals`, which keeps it alive.
  internals.controller->setDelegate(internals.events);
  // Copied once, here. A later change to the configuration's retry count does not reach this limit
  // by itself.
  internals.maxMainToBackCount = internals.configuration.retryMaxCount;
  // Comes last so that it finds the controller, its delegate and the switch limit in place.
  internals.playback.didConstruct();
  return manager;
}

// Maps the flag to a player type: false gives 0; true gives 2 when the settings ask for the rear
// player core and 1 otherwise. The setting is not read at all for false.
std::shared_ptr<KRPManager> KRPManager::initWithOwnPlayer(bool ownPlayer) {
  if (!ownPlayer) return initWithPlayerType(0);
  return initWithPlayerType(KRPSettingsManager::defaultManager().useRearPlayerCore() ? 2 : 1);
}

// ---- Process-wide -------------------------------------------------------------------------------------------------

namespace {

// A function-local static is built on first use, and that is thread-safe in C++, so a callback can
// be set at any point of start-up.
Guarded<KRPManager::LogCallback>& storedLogCallback() {
  static Guarded<KRPManager::LogCallback> callback;
  return callback;
}

// Needs a non-empty callback, because the lambda calls it unchecked and an empty `std::function`
// throws. The callback ends up in two places: the stored one answers `logCallback()`, the one in
// the lambda receives the messages.
void takeLogCallback(KRPManager::LogCallback callback) {
  // Must stay ahead of the next statement, which moves `callback` away; in the other order an
  // emptied function could be stored.
  storedLogCallback().set(callback);
  KRPTool::setOrvaCallback(
      [callback = std::move(callback)](unsigned long level, const std::string& tag, const std::string& message) {
        callback(level, tag, message);
      });
}

}  // namespace

// An empty callback is ignored, so this cannot remove one already set. When the settings allow
// changes, each call replaces the callback; otherwise the first call to get this far wins. With
// changes disallowed, setting A and then B leaves A in place.
void KRPManager::setLogCallback(LogCallback callback) {
  if (!callback) return;
  if (KRPSettingsManager::defaultManager().allowToChangeLogCallbackValue()) {
    takeLogCallback(std::move(callback));
    return;
  }
  static std::once_flag first;
  // The flag is used up only on this path. A callback taken through the branch above leaves it
  // unused, so one more callback is still accepted if the setting is later turned off.
  std::call_once(first, [&] { takeLogCallback(std::move(callback)); });
}

// Gives an empty function until a callback has been accepted, so test it before calling it.
KRPManager::LogCallback KRPManager::logCallback() { return storedLogCallback().get(); }

void KRPManager::startOpenGLESActivity() { mediaEngine().startOpenGLActivity(); }

void KRPManager::stopOpenGLESActivity() { mediaEngine().stopOpenGLActivity(); }

// ---- Listeners ----------------------------------------------------------------------------------------------------

void KRPManager::setObserver(std::weak_ptr<BrioPlayerObserver> observer) {
  internals_->observer.set(std::move(observer));
}

// Null once the app has released its observer, since the slot does not keep it alive.
std::shared_ptr<BrioPlayerObserver> KRPManager::observer() const { return internals_->observer.lock(); }

void KRPManager::setDelegate(std::weak_ptr<KRPDelegate> delegate) {
  // Goes through the options concern instead of writing the slot directly, while `delegate()`
  // reads the slot itself.
  internals_->options.setDelegate(std::move(delegate));
}

std::shared_ptr<KRPDelegate> KRPManager::delegate() const { return internals_->delegate.lock(); }

void KRPManager::setAppInfoFetcher(std::weak_ptr<KRPAppInfoFetcher> fetcher) {
  internals_->appInfoFetcher.set(std::move(fetcher));
}

void KRPManager::setLoudnessObserver(std::weak_ptr<KRPLoudnessObserver> observer) {
  // A plain weak pointer without the lock of the listener slots, so it belongs to the main loop.
  // An empty pointer clears the observer.
  internals_->loudnessObserver = std::move(observer);
}

void KRPManager::setAudioVolumeObserver(std::weak_ptr<KRPAudioInfoObserver> observer) {
  // An empty or expired pointer is ignored and the earlier observer stays, unlike in the setter
  // above.
  if (!observer.expired()) internals_->audioVolumeObserver = std::move(observer);
}

void KRPManager::setStrategyInfoRequest(StrategyInfoRequest request) {
  internals_->strategyInfoRequest = std::move(request);
}

void KRPManager::setIsRtsChoosenByLOB(RtsChoice choice) { internals_->isRtsChoosenByLOB = std::move(choice); }

// ---- Playback -------------------------------------------------------------------------------------------------------
//
// Each operation keeps the player alive until it returns: a listener called on the way may drop the app's last
// reference.

void KRPManager::play() {
  // Throws `std::bad_weak_ptr` unless a `shared_ptr` owns the player, which the factory functions
  // ensure. If this turns out to be the last reference, the player is destroyed at the closing
  // brace, so nothing may use it after that.
  const auto keep = shared_from_this();
  internals_->playback.play();
}

void KRPManager::pause() {
  const auto keep = shared_from_this();
  internals_->playback.pause();
}

void KRPManager::stop() {
  const auto keep = shared_from_this();
  internals_->playback.stop();
}

void KRPManager::close() {
  const auto keep = shared_from_this();
  internals_->playback.close();
}

void KRPManager::reset() {
  const auto keep = shared_from_this();
  internals_->playback.reset();
}

KRPManagerState KRPManager::state() const { return internals_->state; }

bool KRPManager::videoFrameDidRender() { return internals_->playback.videoFrameDidRender(); }

void KRPManager::updateProgress() {
  const auto keep = shared_from_this();
  internals_->playback.updateProgress();
}

void KRPManager::replaceCurrentItemWithURL(const std::string& url) {
  const auto keep = shared_from_this();
  internals_->playback.replaceCurrentItemWithURL(Url::parse(url));
}

bool KRPManager::setPullControlMessageInfo(const std::string& message) {
  const auto keep = shared_from_this();
  return internals_->session.setPullControlMessageInfo(message);
}

void KRPManager::prepare(const BrioPlayerStreamData& streamData) {
  const auto keep = shared_from_this();
  // The item is generated from a local copy, so changes the call makes to the description's own
  // fields do not reach the caller's object. Options the app has set by key so far go into the
  // item.
  BrioPlayerStreamData description = streamData;
  internals_->session.prepare(description.generatePlayerItemWithUserSettings(internals_->userSetOptionOrSettings));
}

// Builds the item just as `prepare` does, but hands it to the playback concern instead of the
// session.
void KRPManager::preload(const BrioPlayerStreamData& streamData) {
  const auto keep = shared_from_this();
  BrioPlayerStreamData description = streamData;
  internals_->playback.preload(description.generatePlayerItemWithUserSettings(internals_->userSetOptionOrSettings));
}

// ---- Resolution ---------------------------------------------------------------------------------------------------

void KRPManager::switchToResolution(const std::string& resolution, SwitchCompletion completion) {
  const auto keep = shared_from_this();
  internals_->llash.switchToResolution(resolution, std::move(completion));
}

// Runs through the switching concern, whereas `switchToResolution` runs through `llash`. The
// shared state keeps -1 for "no smooth switch running", so -1 is no use as a reason.
void KRPManager::smoothlySwitchCurrentItemResolution(const std::string& resolution, int64_t reason,
                                                     SwitchCompletion completion) {
  const auto keep = shared_from_this();
  internals_->switching.smoothlySwitchCurrentItemResolution(resolution, reason, std::move(completion));
}

void KRPManager::switchToZephVC1URLIfPossible() { internals_->switching.switchToZephVC1URLIfPossible(); }

void KRPManager::setRequiredReqParams(const std::optional<std::string>& params) {
  // Only stores the value, and an empty optional clears it. No listener is called, so no strong
  // reference is needed.
  internals_->llash.requiredReqParams = params;
}

std::optional<std::string> KRPManager::requiredReqParams() const { return internals_->llash.requiredReqParams; }

void KRPManager::updateSVCParamsWithEnabled(bool enabled, int64_t discardMaxTemporalIdOffset, int64_t discardInterval) {
  const auto keep = shared_from_this();
  internals_->llash.updateSVCParamsWithEnabled(enabled, discardMaxTemporalIdOffset, discardInterval);
}

// The reference is passed straight through without a copy, so the list must not be a temporary in
// the switching concern.
const std::vector<std::string>& KRPManager::recommendedResolutionDegradeSequence() {
  return KRPManagerSwitching::recommendedResolutionDegradeSequence();
}

// Differs from the function above by one letter and forwards to a different function, so the two
// are not interchangeable.
const std::vector<std::string>& KRPManager::recommendedrResolutionDegradeSequence() {
  return KRPManagerSwitching::recommendedrResolutionDegradeSequence();
}

std::vector<std::string> KRPManager::sortedResolutionsInDegradeOrderWithResolutions(
    const std::vector<std::string>& resolutions) {
  return KRPManagerSwitching::sortedResolutionsInDegradeOrderWithResolutions(resolutions);
}

// ---- Taps and mute -------------------------------------------------------------------------------------------------

void KRPManager::setShouldUseVideoFrameInViceView(bool use) { internals_->taps.setShouldUseVideoFrameInViceView(use); }

void KRPManager::setEnableAudioProcessorInPlaying(bool enable) {
  // Turning the tap on replays the sound's format to the delegate first.
  const auto keep = shared_from_this();
  internals_->taps.setEnableAudioProcessorInPlaying(enable);
}

void KRPManager::setEnableAudioRecording(bool enable) {
  // The delegate hears the format before this returns, and may act on the player from there.
  const auto keep = shared_from_this();
  internals_->taps.setEnableAudioRecording(enable);
}

void KRPManager::setMuted(bool muted) { internals_->taps.setMuted(muted); }

// ---- Clock synchronisation ----------------------------------------------------------------------------------------

void KRPManager::setAppNTPEnabled(bool enabled) { internals_->sei.setAppNTPEnabled(enabled); }

bool KRPManager::isAppNTPEnabled() const { return internals_->sei.isAppNTPEnabled(); }

// A float holds whole milliseconds exactly up to 16,777,216, about 4.66 hours. Beyond that the
// value is rounded: 16,777,217 becomes 16,777,216.
void KRPManager::setNtpTimeDiffByApp(float milliseconds) { internals_->sei.setNtpTimeDiffByApp(milliseconds); }

float KRPManager::ntpTimeDiffByApp() const { return internals_->sei.ntpTimeDiffByApp(); }

// ---- Monitoring and debug information -----------------------------------------------------------------------------

int64_t KRPManager::downloadSpeedInKbps() { return internals_->monitoring.downloadSpeedInKbps(); }

int64_t KRPManager::downloadSpeedBasedFLVTagInKbps() { return internals_->monitoring.downloadSpeedBasedFLVTagInKbps(); }

int64_t KRPManager::estimatedBandwidthInKbps() { return internals_->monitoring.estimatedBandwidthInKbps(); }

int64_t KRPManager::bandwidthEstimationSamplesAverage() {
  return internals_->monitoring.bandwidthEstimationSamplesAverage();
}

int64_t KRPManager::estimatedBandwidthStandardDeviation() {
  return internals_->monitoring.estimatedBandwidthStandardDeviation();
}

int64_t KRPManager::bandwidthEstimationSamplesStandardDeviation() {
  return internals_->monitoring.bandwidthEstimationSamplesStandardDeviation();
}

int64_t KRPManager::currentBufferInMilliSeconds() { return internals_->monitoring.currentBufferInMilliSeconds(); }

int64_t KRPManager::maxCacheDurationInSeconds() { return internals_->monitoring.maxCacheDurationInSeconds(); }

bool KRPManager::isBufferingQueueFull() { return internals_->monitoring.isBufferingQueueFull(); }

bool KRPManager::shouldReportTimeSeries() const { return internals_->monitoring.shouldReportTimeSeries(); }

void KRPManager::setShouldReportTimeSeries(bool report) { internals_->monitoring.setShouldReportTimeSeries(report); }

std::optional<std::string> KRPManager::commonTag() const { return internals_->monitoring.commonTag(); }

void KRPManager::setCommonTag(const std::optional<std::string>& tag) { internals_->monitoring.setCommonTag(tag); }

void KRPManager::setProjectKey(const std::optional<std::string>& key) { internals_->monitoring.setProjectKey(key); }

// The flag belongs to the "is_preview" entry of `monitoringUserInfo`, which is merged into the
// quality records.
void KRPManager::setPreviewFlag(bool preview) { internals_->monitoring.setPreviewFlag(preview); }

Value KRPManager::debugInfoItems() { return internals_->monitoring.debugInfoItems(); }

Value KRPManager::formattedDebugInfoItems() { return internals_->monitoring.formattedDebugInfoItems(); }

std::string KRPManager::formattedDebugInfo() { return internals_->monitoring.formattedDebugInfo(); }

Value KRPManager::connectionInfo() { return internals_->monitoring.connectionInfo(); }

Value KRPManager::liveInfoItems() { return internals_->monitoring.liveInfoItems(); }

// ---- For an outside ABR strategy -----------------------------------------------------------------------------------

uint64_t shouldAutomaticallySwitchCurrentResolutionToSuggestedResolution(
    KRPManager& player, const std::optional<std::string>& suggestedResolution, const Value& userInfo) {
  const auto keep = player.shared_from_this();  // the delegate asked may drop the player
  // The result is computed before `keep` is released. A caller that goes on using `player`
  // afterwards needs a reference of its own, because the last one may go when this returns.
  return internalsOf(player).llash.shouldAutomaticallySwitchCurrentResolutionToSuggestedResolution(suggestedResolution,
                                                                                                   userInfo);
}

// Does not ask the question above again, so a strategy that depends on the answer has to ask
// first. A missing suggestion is passed on as it is.
void performAutomaticallySwitchWithSuggestedResolution(KRPManager& player,
                                                       const std::optional<std::string>& suggestedResolution,
                                                       const Value& userInfo) {
  const auto keep = player.shared_from_this();
  internalsOf(player).llash.performAutomaticallySwitchWithSuggestedResolution(suggestedResolution, userInfo);
}

// ---- For modules ----------------------------------------------------------------------------------------------------

void hooking_enableVideoFilterByType(KRPManager& player, int64_t type, bool enable) {
  // Takes no strong reference, unlike the two strategy functions, so the caller must keep the
  // player alive until this returns.
  internalsOf(player).modules.hooking_enableVideoFilterByType(type, enable);
}

Value hooking_getConfigAndStrategyByKey(KRPManager& player, const Value& key, const Value& defaultValue,
                                        const Value& sdkInfo) {
  return internalsOf(player).modules.hooking_getConfigAndStrategyByKey(key, defaultValue, sdkInfo);
}

}  // namespace brio
