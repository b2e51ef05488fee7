#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <brio/subscription.h>

#include "platform/clock.h"
#include "platform/observable.h"
#include "platform/player_core.h"
#include "player/player_backend.h"

namespace brio {

/// The player of one manager: it owns one backend, chosen by the player type, forwards every player operation to
/// it and relays its events to the controller. Of its own it keeps the last SEI message with the end-to-end delay
/// worked out from it, the last error and a mirror of the backend's playback state, all three observable.
///
/// Made by `create` and shared by `shared_ptr`; the backend holds it weakly. Main thread only, except `SEI`, which
/// any thread may read. The backend lives exactly as long as the facade; destroying the facade doesn't close it:
/// that is the caller's or the pool's.
class KRPPlayer final : public KRPPlayerController,
                        public QzAVPlayerHLSChooseStreamProtocol,
                        public std::enable_shared_from_this<KRPPlayer> {
 public:
  /// Type 0 plays through the system player, any other through the player core.
  static std::shared_ptr<KRPPlayer> create(uint64_t playerType);
  static std::shared_ptr<KRPPlayer> createWithOwnPlayer(bool ownPlayer) { return create(ownPlayer ? 1 : 0); }
  /// Over a backend of the caller's, for hosts and tests that bring their own.
  static std::shared_ptr<KRPPlayer> createWithBackend(std::shared_ptr<KRPPlayerInternal> backend);

  ~KRPPlayer() override;
  KRPPlayer(const KRPPlayer&) = delete;
  KRPPlayer& operator=(const KRPPlayer&) = delete;

  const std::shared_ptr<KRPPlayerInternal>& player() const { return player_; }
  std::shared_ptr<KRPPlayerController> controller() const { return controller_.lock(); }
  void setController(std::weak_ptr<KRPPlayerController> controller) { controller_ = std::move(controller); }

  // What the facade keeps of its own.

  /// A copy of the last SEI message, or nothing. Any thread.
  std::optional<SeiMessage> SEI() const;
  void setSEI(std::optional<SeiMessage> sei);
  /// Heard on the thread that set the message.
  Subscription observeSEI(std::function<void(const std::optional<SeiMessage>&)> observer) const {
    return seiChanged_.subscribe(std::move(observer));
  }
  /// The end-to-end delay in milliseconds, from the last SEI; 0 without one.
  int64_t delay() const { return delay_; }
  void setDelay(int64_t delay) { delay_ = delay; }
  /// The push-side delay carried in the last SEI, in milliseconds; -1 when it carries none.
  int64_t pushStreamDelay() const { return pushStreamDelay_; }
  void setPushStreamDelay(int64_t delay) { pushStreamDelay_ = delay; }
  /// The backend's last error, until a later item status other than "failed".
  const Observable<std::optional<Error>>& error() const { return error_; }
  void setError(std::optional<Error> error) { error_.set(std::move(error)); }
  /// The backend's playback state, mirrored.
  const Observable<int64_t>& playbackState() const { return playbackState_; }
  void setPlaybackState(int64_t state) { playbackState_.set(state); }

  bool isClockSynchronizationEnabled() const { return false; }
  /// Only logs: clock synchronisation of its own is no more.
  void setClockSynchronizationEnabled(bool enabled);
  bool isNTPEnabled() const { return ntpEnabled_; }
  void setNtpEnabled(bool enabled) { ntpEnabled_ = enabled; }
  bool forceUseNTPTimeDiff() const { return forceUseNTPTimeDiff_; }
  void setForceUseNTPTimeDiff(bool force) { forceUseNTPTimeDiff_ = force; }
  /// Milliseconds to add to the local clock to read the pusher's.
  float appNTPTimeDiff() const { return appNTPTimeDiff_; }
  void setAppNTPTimeDiff(float milliseconds) { appNTPTimeDiff_ = milliseconds; }

  /// {"enable_hurry", "hurry_time", "catch_speed", "slow_play_time", "slow_speed", "hardware_decode"}
  Value settingsInfo();
  /// The time that the backend reports for an option, read as milliseconds since 1970.
  Date dateWithOptionIdentifier(OptionId identifier);

  // Forwarded to the backend as they are.

  void replaceCurrentURLWithPlayURL(const std::optional<Url>& url, const Headers& options) {
    player_->replaceCurrentURLWithPlayURL(url, options);
  }
  /// Also clears both delays.
  void prepareToPlay();
  void prepare() { player_->prepare(); }
  void play() { player_->play(); }
  void pause() { player_->pause(); }
  void stop() { player_->stop(); }
  void close() { player_->close(); }
  void close(bool async) { player_->close(async); }
  void reset() { player_->reset(); }
  void resetViewPlayer() { player_->resetViewPlayer(); }
  int64_t numberOfBytesPlayed() { return player_->numberOfBytesPlayed(); }
  int64_t numberOfBytesTransferred() { return player_->numberOfBytesTransferred(); }
  std::optional<std::string> playerCoreVersion() { return player_->playerCoreVersion(); }
  void setImageLayoutType(uint64_t type) { player_->setImageLayoutType(type); }
  void setRtsPreloadState(int32_t state) { player_->setRtsPreloadState(state); }
  void setMuted(bool muted) { player_->setMuted(muted); }
  bool isMuted() { return player_->isMuted(); }
  void setHardwareDecode(bool enabled) { player_->setHardwareDecode(enabled); }
  void takeScreenShot(ScreenShotCompletion completion) { player_->takeScreenShot(std::move(completion)); }
  bool isContainerOfPlayerCore(const void* object) { return player_->isContainerOfPlayerCore(object); }
  void setRecordPath(const std::string& path) { player_->setRecordPath(path); }
  void setValue(int32_t value, int32_t key) { player_->setValue(value, key); }
  int64_t getInt64ValueForKey(int32_t key) { return player_->getInt64ValueForKey(key); }
  int32_t getIntValueForKey(int32_t key) { return player_->getIntValueForKey(key); }
  std::optional<std::string> getIPAddress() { return player_->getIPAddress(); }
  std::optional<std::string> getPlayerVersion() { return player_->getPlayerVersion(); }
  int32_t getCurrentTime() { return player_->getCurrentTime(); }
  float getFloatValueForKey(int32_t key) { return player_->getFloatValueForKey(key); }
  void setFloatValue(float value, int32_t key) { player_->setFloatValue(value, key); }
  std::optional<std::string> getStringValueForKey(int32_t key) { return player_->getStringValueForKey(key); }
  void setOptionValue(const OptionValue& value, OptionId identifier) { player_->setOptionValue(value, identifier); }
  void setOptionValue(const OptionValue& value, OptionId identifier, bool shouldCache) {
    player_->setOptionValue(value, identifier, shouldCache);
  }
  void setGlobalValue(const Value& value, int32_t key) { player_->setGlobalValue(value, key); }
  Value getGlobalValue(int32_t key) { return player_->getGlobalValue(key); }
  std::shared_ptr<const KRPOption> optionForIdentifier(OptionId identifier) {
    return player_->optionForIdentifier(identifier);
  }
  Value versionInfo() { return player_->versionInfo(); }
  std::shared_ptr<PixelBuffer> copyPixelBuffer() { return player_->copyPixelBuffer(); }
  std::shared_ptr<PixelBuffer> cropCopyPixelBuffer(float topLeftX, float topLeftY, float cropW, float cropH) {
    return player_->cropCopyPixelBuffer(topLeftX, topLeftY, cropW, cropH);
  }
  int32_t getDecibelFromAudioStream() { return player_->getDecibelFromAudioStream(); }
  void drawBorderViewForTest() { player_->drawBorderViewForTest(); }
  void setEffect(const Value& effect) { player_->setEffect(effect); }
  void setViewPreviewSize(Size size) { player_->setViewPreviewSize(size); }
  void setInnerViewRotateType(int64_t degrees) { player_->setInnerViewRotateType(degrees); }
  int32_t getIntValueForKeyType(int32_t key, int32_t type) { return player_->getIntValueForKeyType(key, type); }
  std::optional<std::string> getStringValueForKeyType(int32_t key, int32_t type) {
    return player_->getStringValueForKeyType(key, type);
  }
  void rotateCamera(Point point) { player_->rotateCamera(point); }

  std::shared_ptr<KRPView> playerView() { return player_->playerView(); }
  bool isPlaying() { return player_->isPlaying(); }
  int64_t playerItemStatus() { return player_->playerItemStatus(); }
  uint64_t audioRenderDeviceType() { return player_->audioRenderDeviceType(); }
  void setAudioRenderDeviceType(uint64_t type) { player_->setAudioRenderDeviceType(type); }
  bool isHardwareDecodeEnabled() { return player_->isHardwareDecodeEnabled(); }
  void setHardwareDecodeEnabled(bool enabled) { player_->setHardwareDecodeEnabled(enabled); }
  /// Always false: the flag goes to the backend only.
  bool setupPlayerViewInAdvanceEnabled() const { return false; }
  void setSetupPlayerViewInAdvanceEnabled(bool enabled) { player_->setSetupPlayerViewInAdvanceEnabled(enabled); }
  Rect videoCropAreaFrame() { return player_->videoCropAreaFrame(); }
  void setVideoCropAreaFrame(Rect frame) { player_->setVideoCropAreaFrame(frame); }
  Rect videoAreaFrame() { return player_->videoAreaFrame(); }
  float volume() { return player_->volume(); }
  void setVolume(float volume) { player_->setVolume(volume); }
  int64_t playerViewAlignMode() { return player_->playerViewAlignMode(); }
  /// Forwarded only when it changes the backend's value.
  void setPlayerViewAlignMode(int64_t mode);
  int64_t playerViewScaleMode() { return player_->playerViewScaleMode(); }
  void setPlayerViewScaleMode(int64_t mode) { player_->setPlayerViewScaleMode(mode); }
  int64_t playerViewRotateType() { return player_->playerViewRotateType(); }
  /// Forwarded only when it changes the backend's value.
  void setPlayerViewRotateType(int64_t type);
  Value requestInfo() { return player_->requestInfo(); }
  std::optional<std::string> quicParams() { return player_->quicParams(); }
  void setQuicParams(std::optional<std::string> params) { player_->setQuicParams(std::move(params)); }
  std::optional<std::string> httpxParams() { return player_->httpxParams(); }
  void setHttpxParams(std::optional<std::string> params) { player_->setHttpxParams(std::move(params)); }
  std::optional<std::string> cmafParams() { return player_->cmafParams(); }
  void setCmafParams(std::optional<std::string> params) { player_->setCmafParams(std::move(params)); }

  // Events from the backend, relayed to the controller with the facade as sender.

  void playerVideoSizeDidChange(const void* sender, Size size) override;
  void playerDidStartStallingWithReason(const void* sender, int64_t reason) override;
  /// Clears the stored error unless the status is "failed".
  void playerItemStatusDidChange(const void* sender, int64_t status) override;
  void playerDidStopStalling(const void* sender) override;
  /// Stores the error first.
  void recieveError(const Error& error) override;
  void startVideoRender() override;
  void startAudioRender() override;
  void onStreamDryup(const Error& error) override;
  void onReceiveSeiMessage(const std::string& sei) override;
  void loadStateChanged(int64_t state) override;
  void handleRenderStall(const Notification& notification) override;
  void onReadyToPlay(const void* sender, int32_t videoCodecID, int32_t audioCodecID) override;
  std::optional<Bytes> getDRMCertificateData() override;
  std::optional<std::string> getDRMTokenUrl() override;
  void hlsChooseStreamOnStreamInfo(const Value& streamInfo) override;
  int32_t hlsStreamChooseVariantBandwidth() override;
  int32_t hlsStreamChooseRenditionInfoIdForVariant(int32_t variant) override;

 private:
  explicit KRPPlayer(std::shared_ptr<KRPPlayerInternal> backend);
  static std::shared_ptr<KRPPlayer> attach(std::shared_ptr<KRPPlayer> facade);

  void backendSEIDidChange(const std::optional<SeiMessage>& sei);

  std::shared_ptr<KRPPlayerInternal> player_;
  std::weak_ptr<KRPPlayerController> controller_;

  mutable std::mutex lock_;
  std::optional<SeiMessage> sei_;
  mutable Signal<std::optional<SeiMessage>> seiChanged_;

  int64_t delay_ = 0;
  int64_t pushStreamDelay_ = 0;
  Observable<std::optional<Error>> error_;
  Observable<int64_t> playbackState_{0};
  bool ntpEnabled_ = false;
  bool forceUseNTPTimeDiff_ = false;
  float appNTPTimeDiff_ = 0;

  Subscription playbackStateObservation_;
  Subscription seiObservation_;
};

}  // namespace brio
