#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <brio/subscription.h>

#include "platform/observable.h"
#include "platform/player_core.h"
#include "player/player_backend.h"

namespace brio {

/// The backend that plays through the player core (platform/player_core.h, made by `mediaEngine()`).
///
/// It owns its view from construction, makes the core player at the first `prepareToPlay` and keeps it for life,
/// and installs a new core item at every `prepareToPlay`. Two caches outlive items: numbered options and the
/// configuration (values by core key, plus the mute and hardware-decode switches); both are applied at every
/// `prepareToPlay`, and again when the item becomes ready. Effects are cached apart and replayed on each new item.
///
/// Made by `create` and shared by `shared_ptr`; work it queues holds it weakly. Main thread, where the core also
/// reports its events (its notifications are brought there by the notification centre, wherever they are posted);
/// each event becomes a call on the controller (the facade) before the handler returns.
class KRPOwnPlayer final : public KRPPlayerInternal, public std::enable_shared_from_this<KRPOwnPlayer> {
 public:
  /// A configuration key: a core key, or one of the two switches.
  using ConfigurationKey = std::variant<int32_t, std::string>;
  /// A configuration value: an integer or a floating-point number.
  using ConfigurationValue = std::variant<int64_t, double>;
  using Configuration = std::map<ConfigurationKey, ConfigurationValue>;
  using Options = std::map<OptionId, std::shared_ptr<const KRPOption>>;

  static constexpr char kMutedKey[] = "setMuted:";
  static constexpr char kHardwareDecodeKey[] = "setHardwareDecodeEnabled:";

  /// The type is not used: every core player type behaves alike.
  static std::shared_ptr<KRPOwnPlayer> create(uint64_t playerType = 1);
  ~KRPOwnPlayer() override;

  /// The fourteen options and seven configuration entries that every backend starts from and `reset` restores.
  static const Options& kPlayerDefaultOptions();
  static const Configuration& kPlayerDefaultConfiguration();

  // Life cycle.
  void replaceCurrentURLWithPlayURL(const std::optional<Url>& url, const Headers& options) override;
  void prepareToPlay() override;
  void prepare() override;
  void play() override;
  void pause() override;
  void stop() override;
  void close() override;
  void close(bool async) override;
  void reset() override;
  void resetViewPlayer() override;

  // Options.
  void setOptionValue(const OptionValue& value, OptionId identifier) override;
  void setOptionValue(const OptionValue& value, OptionId identifier, bool shouldCache) override;
  void setOptionValue(const OptionValue& value, OptionId identifier, bool shouldCache, bool cacheOnly);
  /// The cached option, else one holding the core's current value for a known number (not cached), else null.
  std::shared_ptr<const KRPOption> optionForIdentifier(OptionId identifier) override;
  void configurePlayerWithOption(const std::shared_ptr<const KRPOption>& option);
  void configurePlayerWithOptions(const std::vector<std::shared_ptr<const KRPOption>>& options);
  /// Every cached option.
  void configurePlayerWithOptions();

  // Configuration.
  void setValue(int32_t value, int32_t key) override;
  void setFloatValue(float value, int32_t key) override;
  void setMuted(bool muted) override;
  bool isMuted() override;
  void setHardwareDecodeEnabled(bool enabled) override;
  bool isHardwareDecodeEnabled() override;
  void setImageLayoutType(uint64_t type) override;
  void setPlayerLayoutType(uint64_t type) { setImageLayoutType(type); }
  void setRtsPreloadState(int32_t state) override;
  bool setupPlayerViewInAdvanceEnabled() override { return playerSetupViewInAdvanced_; }
  void setSetupPlayerViewInAdvanceEnabled(bool enabled) override { playerSetupViewInAdvanced_ = enabled; }
  void configurePlayerWithConfiguration(const Configuration& configuration, bool async = false);
  Configuration configuration() const { return configuration_; }

  // Typed reads.
  int32_t getIntValueForKey(int32_t key) override;
  int64_t getInt64ValueForKey(int32_t key) override;
  float getFloatValueForKey(int32_t key) override;
  std::optional<std::string> getStringValueForKey(int32_t key) override;
  int32_t getIntValueForKeyType(int32_t key, int32_t type) override;
  std::optional<std::string> getStringValueForKeyType(int32_t key, int32_t type) override;
  int64_t numberOfBytesPlayed() override;
  int64_t numberOfBytesTransferred() override;
  int32_t getCurrentTime() override;
  std::optional<std::string> getIPAddress() override;
  std::optional<std::string> getPlayerVersion() override;
  std::optional<std::string> playerCoreVersion() override;
  bool isContainerOfPlayerCore(const void* object) override;
  void setGlobalValue(const Value& value, int32_t key) override;
  Value getGlobalValue(int32_t key) override;

  // View.
  std::shared_ptr<KRPView> playerView() override { return showView_; }
  const std::shared_ptr<QzPlayerView>& showView() const { return showView_; }
  int64_t playerViewScaleMode() override;
  void setPlayerViewScaleMode(int64_t mode) override;
  void setScalingMode(int64_t mode) { setPlayerViewScaleMode(mode); }
  int64_t playerViewAlignMode() override;
  void setPlayerViewAlignMode(int64_t mode) override;
  int64_t playerViewRotateType() override;
  void setPlayerViewRotateType(int64_t type) override;
  void setInnerViewRotateType(int64_t degrees) override;
  void setViewPreviewSize(Size size) override;
  void setRenderPaused(bool paused);
  void setVideoWindowInPresetView();
  void rotateCamera(Point point) override;
  Rect videoAreaFrame() override;
  Rect videoCropAreaFrame() override;
  void setVideoCropAreaFrame(Rect frame) override;
  void drawBorderViewForTest() override;
  void setRecordPath(const std::string& path) override;

  // Pixels.
  std::shared_ptr<PixelBuffer> copyPixelBuffer() override;
  std::shared_ptr<PixelBuffer> cropCopyPixelBuffer(float topLeftX, float topLeftY, float cropW, float cropH) override;
  /// Logs that this backend takes no screen shots; never calls `completion`.
  void takeScreenShot(ScreenShotCompletion completion) override;

  // Effects.
  /// Cached unless its "ShouldCacheEffectParam" is a number that reads false.
  void setEffect(const Value& effect) override;
  void setEffect(const Value& effect, bool shouldCache);
  void removeAllCachedParams();
  void setupEffectWithCachedParams();
  std::vector<Value> effectParamsArray() const;

  // Audio and status.
  float volume() override;
  void setVolume(float volume) override;
  uint64_t audioRenderDeviceType() override;
  void setAudioRenderDeviceType(uint64_t type) override;
  int32_t getDecibelFromAudioStream() override;
  Value versionInfo() override;
  bool isPlaying() override;
  int64_t playerItemStatus() override;

  // Plain properties.
  std::shared_ptr<KRPPlayerController> controller() const override { return controller_.lock(); }
  void setController(std::weak_ptr<KRPPlayerController> controller) override { controller_ = std::move(controller); }
  const Observable<std::optional<SeiMessage>>& SEI() const override { return sei_; }
  void setSEI(std::optional<SeiMessage> sei) override { sei_.set(std::move(sei)); }
  const Observable<int64_t>& playbackState() const override { return playbackState_; }
  void setPlaybackState(int64_t state) { playbackState_.set(state); }
  Value requestInfo() override { return requestInfo_; }
  std::optional<std::string> quicParams() override { return quicParams_; }
  void setQuicParams(std::optional<std::string> params) override { quicParams_ = std::move(params); }
  std::optional<std::string> httpxParams() override { return httpxParams_; }
  void setHttpxParams(std::optional<std::string> params) override { httpxParams_ = std::move(params); }
  std::optional<std::string> cmafParams() override { return cmafParams_; }
  void setCmafParams(std::optional<std::string> params) override { cmafParams_ = std::move(params); }
  const std::optional<std::string>& contentURL() const { return contentURL_; }
  const std::optional<std::string>& streamName() const { return streamName_; }
  const std::optional<std::string>& sessionID() const { return sessionID_; }
  const Headers& options() const { return options_; }
  Options playerOptions() const;

  /// The core player, null until the first `prepareToPlay`.
  const std::shared_ptr<QzAVPlayer>& player() const { return player_; }
  /// Stops observing the current core player and observes `player` instead.
  void setPlayer(std::shared_ptr<QzAVPlayer> player);

  /// Four signed 16-bit fields, from the top: x, y, width, height.
  static Rect rectWithFramePattern(int64_t pattern);

 private:
  KRPOwnPlayer();

  void _configurePlayerWithOption(const KRPOption& option);
  void _configurePlayerWithConfiguration(const Configuration& configuration);
  std::shared_ptr<const KRPOption> cachedOption(OptionId identifier) const;

  // Observation of the core player and its item.
  void addPlayerKVO(const std::shared_ptr<QzAVPlayer>& player);
  void removePlayerKVO();
  void observeItemStatus(const std::shared_ptr<QzAVPlayerItem>& item);
  void playerItemStatusDidChange(const std::shared_ptr<QzAVPlayerItem>& item, ItemStatus status);
  void playerStallReasonDidChange(CoreStallReason reason);
  void playerLoadStateDidChange(int64_t previous, int64_t current);
  void playerPlaybackStateDidChange(PlaybackState state);
  void handleVideoMetaInfoNotification(const Notification& notification);
  void handleVideoSizeChangeNotification(const Notification& notification);
  void handleAudioRenderStartNotification(const Notification& notification);
  void handleRenderStallNotification(const Notification& notification);
  void startRenderWithUserInfo();

  std::weak_ptr<KRPPlayerController> controller_;
  Observable<std::optional<SeiMessage>> sei_;
  Observable<int64_t> playbackState_{0};
  bool playerSetupViewInAdvanced_ = false;
  Value requestInfo_ = Value::object();
  std::optional<std::string> httpxParams_, quicParams_, cmafParams_;
  /// The app's volume, kept for the core that each prepare makes; nothing until the app sets one.
  std::optional<float> volume_;
  std::optional<std::string> contentURL_, streamName_, sessionID_;
  Headers options_;

  /// The 64-bit numbers handed to the core by address, by core key. Declared before the core player so that
  /// they outlive it; map nodes never move.
  std::map<int32_t, int64_t> addressedValues_;
  /// Guards the swap of the core player and the parsing of SEI messages.
  std::recursive_mutex monitor_;
  std::shared_ptr<QzAVPlayer> player_;
  std::vector<Subscription> playerObservations_;
  Subscription itemStatusObservation_;
  std::shared_ptr<QzPlayerView> showView_;

  mutable std::recursive_mutex optionsLock_;
  Options playerOptions_;
  Configuration configuration_;
  mutable std::recursive_mutex effectsLock_;
  std::vector<Value> effectParamsArray_;
};

}  // namespace brio
