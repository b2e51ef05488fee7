/*
 * Builds the player facade over one backend and carries traffic both ways between that backend and
 * the controller. Construction goes through a null check and then `attach`, which registers the
 * facade as the backend's controller and observes its playback state and SEI messages. Commands go
 * down to the backend, while events come up through the controller overrides and are passed on
 * only if the weakly held controller still exists. Each incoming SEI message also updates the
 * delays kept here before it is published to the facade's own observers.
 */
#include "player/player.h"

#include <utility>

#include "platform/saturate.h"
#include "platform/value.h"
#include "player/option_numbers.h"
#include "player/own_player.h"
#include "player/sys_player.h"
#include "support/log.h"
#include "support/tool.h"

namespace brio {

KRPPlayer::KRPPlayer(std::shared_ptr<KRPPlayerInternal> backend) : player_(std::move(backend)) {}

std::shared_ptr<KRPPlayer> KRPPlayer::create(uint64_t playerType) {
  std::shared_ptr<KRPPlayerInternal> backend;
  if (playerType == 0) {
    backend = KRPSysPlayer::create();
  } else {
    backend = KRPOwnPlayer::create(playerType);
  }
  return createWithBackend(std::move(backend));
}

std::shared_ptr<KRPPlayer> KRPPlayer::createWithBackend(std::shared_ptr<KRPPlayerInternal> backend) {
  // `attach` and every forwarding method dereference `player_` unchecked, so a missing backend has
  // to end here; the caller gets null instead of a facade.
  if (!backend) return nullptr;
  return attach(std::shared_ptr<KRPPlayer>(new KRPPlayer(std::move(backend))));
}

// Wiring is separate from the constructor because the backend needs a weak pointer to the facade,
// which exists only once a `shared_ptr` owns it. The observers capture a plain reference: an
// owning pointer would make the facade keep itself alive through its own subscriptions.
std::shared_ptr<KRPPlayer> KRPPlayer::attach(std::shared_ptr<KRPPlayer> facade) {
  KRPPlayer& self = *facade;
  self.player_->setController(facade);
  // The backend lives as long as the facade, so the observers' `this` never dangles.
  self.playbackStateObservation_ = self.player_->playbackState().observe(
      [&self](int64_t, int64_t) { self.setPlaybackState(self.player_->playbackState().get()); });
  self.seiObservation_ =
      self.player_->SEI().observe([&self](const std::optional<SeiMessage>&, const std::optional<SeiMessage>& sei) {
        self.backendSEIDidChange(sei);
      });
  return facade;
}

KRPPlayer::~KRPPlayer() {
  // Both observations end before any member is destroyed, since their callbacks write to
  // `playbackState_`, `sei_` and the delays.
  playbackStateObservation_ = {};
  seiObservation_ = {};
}

std::optional<SeiMessage> KRPPlayer::SEI() const {
  std::lock_guard lock(lock_);
  return sei_;
}

void KRPPlayer::setSEI(std::optional<SeiMessage> sei) {
  {
    std::lock_guard lock(lock_);
    // Copied rather than moved, because the same message is emitted below.
    sei_ = sei;
  }
  // Observers are told outside the lock: one may read the message again.
  seiChanged_.emit(sei);
}

// The delays are settled before `setSEI`, so an observer of the message reads values that match
// it. A message without a timestamp leaves both delays as they were but is still published.
void KRPPlayer::backendSEIDidChange(const std::optional<SeiMessage>& sei) {
  if (!sei) {
    delay_ = 0;
    pushStreamDelay_ = 0;
    setSEI(std::nullopt);
    return;
  }
  if (sei->hasTSValue()) {
    // The clock offset needs both the message's flag and the local one, unless forcing is on,
    // which suffices alone.
    const bool useOffset = (sei->isNTPEnabled() && ntpEnabled_) || forceUseNTPTimeDiff_;
    const int64_t offset = useOffset ? saturate<int64_t>(appNTPTimeDiff_) : 0;
    // Local time moved onto the pusher's clock, minus the time stamped in the message: with offset
    // 200, local time 10000 and stamp 9500, the delay is 700; with the offset unused it is 500.
    // Saturating arithmetic keeps extreme stamps from overflowing.
    delay_ = saturatingSub(saturatingAdd(offset, getTimeStamp()), sei->tsValue());
    pushStreamDelay_ = sei->pushStreamDelayValue();
  }
  setSEI(sei);
}

void KRPPlayer::setClockSynchronizationEnabled(bool /*enabled*/) {
  log::write(log::Trace, "{}: Own ClockSync has been deprecated.", "KRPPlayer");
}

Value KRPPlayer::settingsInfo() {
  const auto integer = [this](OptionId identifier) -> int64_t {
    const auto option = player_->optionForIdentifier(identifier);
    // A missing option, or one holding something other than a `Value`, reads as 0. The local
    // `option` keeps the object alive while `value` points into it.
    const auto* value = option ? std::get_if<Value>(&option->value()) : nullptr;
    return value ? integerValue(*value) : 0;
  };
  const auto floating = [this](OptionId identifier) -> double {
    const auto option = player_->optionForIdentifier(identifier);
    const auto* value = option ? std::get_if<Value>(&option->value()) : nullptr;
    return value ? floatValue(*value) : 0.0F;
  };
  // A positive millisecond option wins over its plain counterpart: `HurryMillisecond` 1500 with
  // `HurryTime` 2 reports 1500, while 0 with 2 reports 2. The slow-play pair follows the same
  // rule.
  const int64_t hurryMillisecond = integer(option::HurryMillisecond);
  const int64_t slowMillisecond = integer(option::SlowMillisecond);
  return Value{
      {"enable_hurry", integer(option::HurryType) == 0 ? 1 : 0},
      {"hurry_time", hurryMillisecond > 0 ? hurryMillisecond : integer(option::HurryTime)},
      {"catch_speed", floating(option::HurrySpeed)},
      {"slow_play_time", slowMillisecond > 0 ? slowMillisecond : integer(option::SlowTime)},
      {"slow_speed", floating(option::SlowSpeed)},
      {"hardware_decode", player_->isHardwareDecodeEnabled() ? 1 : 0},
  };
}

Date KRPPlayer::dateWithOptionIdentifier(OptionId identifier) {
  return krp_dateWithTimestamp(player_->getInt64ValueForKey(coreKeyOf(identifier)));
}

void KRPPlayer::prepareToPlay() {
  player_->prepareToPlay();
  // Cleared after the backend call, so a delay set while that call runs is dropped too. The stored
  // SEI message stays.
  delay_ = 0;
  pushStreamDelay_ = 0;
}

void KRPPlayer::setPlayerViewAlignMode(int64_t mode) {
  if (player_->playerViewAlignMode() != mode) player_->setPlayerViewAlignMode(mode);
}

void KRPPlayer::setPlayerViewRotateType(int64_t type) {
  if (player_->playerViewRotateType() != type) player_->setPlayerViewRotateType(type);
}

// Each relay holds the controller for the length of the call: it may drop the manager, and with it this facade,
// before returning, so nothing of the facade is touched after the relay.

void KRPPlayer::playerVideoSizeDidChange(const void* /*sender*/, Size size) {
  if (const auto listener = controller()) listener->playerVideoSizeDidChange(this, size);
}

void KRPPlayer::playerDidStartStallingWithReason(const void* /*sender*/, int64_t reason) {
  if (const auto listener = controller()) listener->playerDidStartStallingWithReason(this, reason);
}

void KRPPlayer::playerItemStatusDidChange(const void* /*sender*/, int64_t status) {
  // Any status but "failed" ends the stored error, before the relay, so the controller already
  // finds it cleared. With no error stored, nothing is set.
  if (status != static_cast<int64_t>(ItemStatus::Failed) && error_.get()) setError(std::nullopt);
  if (const auto listener = controller()) listener->playerItemStatusDidChange(this, status);
}

void KRPPlayer::playerDidStopStalling(const void* /*sender*/) {
  if (const auto listener = controller()) listener->playerDidStopStalling(this);
}

void KRPPlayer::recieveError(const Error& error) {
  // Fetched before `setError`, whose observers may drop this facade; the relay then needs only the
  // local pointer and the argument.
  const auto listener = controller();
  setError(error);
  if (listener) listener->recieveError(error);
}

void KRPPlayer::startVideoRender() {
  if (const auto listener = controller()) listener->startVideoRender();
}

void KRPPlayer::startAudioRender() {
  if (const auto listener = controller()) listener->startAudioRender();
}

void KRPPlayer::onStreamDryup(const Error& error) {
  if (const auto listener = controller()) listener->onStreamDryup(error);
}

void KRPPlayer::onReceiveSeiMessage(const std::string& sei) {
  if (const auto listener = controller()) listener->onReceiveSeiMessage(sei);
}

void KRPPlayer::loadStateChanged(int64_t state) {
  if (const auto listener = controller()) listener->loadStateChanged(state);
}

void KRPPlayer::handleRenderStall(const Notification& notification) {
  if (const auto listener = controller()) listener->handleRenderStall(notification);
}

void KRPPlayer::onReadyToPlay(const void* /*sender*/, int32_t videoCodecID, int32_t audioCodecID) {
  if (const auto listener = controller()) listener->onReadyToPlay(this, videoCodecID, audioCodecID);
}

std::optional<KRPPlayerController::Bytes> KRPPlayer::getDRMCertificateData() {
  // These queries need an answer at once, so with the controller gone they return the same empty
  // result as a controller that doesn't implement them.
  const auto listener = controller();
  return listener ? listener->getDRMCertificateData() : std::nullopt;
}

std::optional<std::string> KRPPlayer::getDRMTokenUrl() {
  const auto listener = controller();
  return listener ? listener->getDRMTokenUrl() : std::nullopt;
}

void KRPPlayer::hlsChooseStreamOnStreamInfo(const Value& streamInfo) {
  if (const auto listener = controller()) listener->hlsChooseStreamOnStreamInfo(streamInfo);
}

int32_t KRPPlayer::hlsStreamChooseVariantBandwidth() {
  const auto listener = controller();
  // Without a controller the answer is `kNoChoice`, so the caller always gets a value.
  return listener ? listener->hlsStreamChooseVariantBandwidth() : kNoChoice;
}

int32_t KRPPlayer::hlsStreamChooseRenditionInfoIdForVariant(int32_t variant) {
  const auto listener = controller();
  return listener ? listener->hlsStreamChooseRenditionInfoIdForVariant(variant) : kNoChoice;
}

}  // namespace brio
