#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <brio/subscription.h>

#include "platform/observable.h"
#include "platform/player_core.h"
#include "platform/system_player.h"
#include "platform/timer.h"
#include "player/player_backend.h"
#include "player/sys_player_view.h"

namespace brio {

class BrioPlayerFairPlayLoaderDelegate;

/// The backend of player type 0: plays the URL in the system player rather than the player core.
///
/// The layers above were written for the core, so it answers the few core keys they read from what the system
/// player knows of the item (tracks, frame rate, bitrate, codec, cache), turns the item's status and buffer state
/// into the events the core backend sends, posts the core's video-size notification itself, and reports
/// -100003 when playback does not start, or stops advancing, in time. Protected streams get their keys from a
/// `BrioPlayerFairPlayLoaderDelegate`.
///
/// Made by `create` (it hands weak references to itself to its observers). Main thread only: the system player's
/// changes are handled on the main loop, one turn after they happen, and every event reaches the facade there.
class KRPSysPlayer final : public KRPPlayerInternal, public std::enable_shared_from_this<KRPSysPlayer> {
 public:
  /// How long a prepared item may take to start playing, and how long playing may go without advancing.
  static constexpr Seconds kStartTimeout{15};
  static constexpr Seconds kProgressTimeout{5};
  /// How often the position is checked while playing.
  static constexpr Seconds kProgressInterval{0.5};
  /// The code of the error reported when playback stalls for good.
  static constexpr int64_t kPlaybackStalledCode = -100003;

  static std::shared_ptr<KRPSysPlayer> create();
  ~KRPSysPlayer() override;
  KRPSysPlayer(const KRPSysPlayer&) = delete;
  KRPSysPlayer& operator=(const KRPSysPlayer&) = delete;

  /// Whether `isPlaying` follows the system player's time-control status rather than its rate. Process-wide, off
  /// by default; any thread.
  static void setPlayingFollowsTimeControlStatus(bool follows);

  // Life cycle. The request options of a URL are not used: the system player sends its own headers.
  void replaceCurrentURLWithPlayURL(const std::optional<Url>& url, const Headers& options) override;
  void prepareToPlay() override;
  void play() override;
  void pause() override;
  void stop() override;
  void close() override;
  void close(bool async) override;
  void reset() override;

  // Emulated core keys.
  /// 147: 0 with an audio track, else -1. 366: 1 with a video track, else -1. Others -1.
  int32_t getIntValueForKey(int32_t key) override;
  /// 65: the frame rate of the first video track. Others 0.
  float getFloatValueForKey(int32_t key) override;
  /// 24: `bitrate`. 63: 0 for H.264, 1 for H.265, -1 for neither. Any other key: the cached seconds.
  int64_t getInt64ValueForKey(int32_t key) override;
  int64_t numberOfBytesPlayed() override;
  int64_t numberOfBytesTransferred() override;
  /// Bytes a second over the downloaded segments of the current item; 0 without any.
  int64_t bitrate();
  std::optional<std::string> playerCoreVersion() override { return "system player"; }
  std::optional<std::string> getPlayerVersion() override { return "-1"; }
  Value versionInfo() override;
  Value requestInfo() override;
  bool isContainerOfPlayerCore(const void* object) override;

  // Sound and view.
  void setVolume(float volume) override;
  float volume() override;
  void setMuted(bool muted) override;
  bool isMuted() override;
  void setPlayerViewScaleMode(int64_t mode) override;
  void setInnerViewRotateType(int64_t degrees) override;
  std::shared_ptr<KRPView> playerView() override { return showView_; }
  const std::shared_ptr<KRPSysPlayerView>& showView() const { return showView_; }
  Rect videoCropAreaFrame() override { return Rect::null(); }
  void setVideoCropAreaFrame(Rect /*frame*/) override {}
  Rect videoAreaFrame() override { return Rect::null(); }

  // Properties.
  std::shared_ptr<KRPPlayerController> controller() const override { return controller_.lock(); }
  void setController(std::weak_ptr<KRPPlayerController> controller) override { controller_ = std::move(controller); }
  bool isPlaying() override;
  /// Always 0: the item's status is reported as events only.
  int64_t playerItemStatus() override { return 0; }
  /// Never set by this backend.
  const Observable<std::optional<SeiMessage>>& SEI() const override { return sei_; }
  void setSEI(std::optional<SeiMessage> sei) override { sei_.set(std::move(sei)); }
  uint64_t audioRenderDeviceType() override { return audioRenderDeviceType_; }
  void setAudioRenderDeviceType(uint64_t type) override { audioRenderDeviceType_ = type; }
  const Observable<int64_t>& playbackState() const override { return playbackState_; }
  bool isHardwareDecodeEnabled() override { return hardwareDecodeEnabled_; }
  void setHardwareDecodeEnabled(bool enabled) override { hardwareDecodeEnabled_ = enabled; }
  bool setupPlayerViewInAdvanceEnabled() override { return playerSetupViewInAdvanced_; }
  void setSetupPlayerViewInAdvanceEnabled(bool enabled) override { playerSetupViewInAdvanced_ = enabled; }
  int64_t playerViewAlignMode() override { return playerViewAlignMode_; }
  void setPlayerViewAlignMode(int64_t mode) override { playerViewAlignMode_ = mode; }

  /// The system player, made at the first prepare; null before it.
  const std::shared_ptr<SystemPlayer>& systemPlayer() const { return player_; }
  const std::shared_ptr<SystemPlayerItem>& playerItem() const { return playerItem_; }
  const std::shared_ptr<BrioPlayerFairPlayLoaderDelegate>& loaderDelegate() const { return loaderDelegate_; }
  const std::optional<std::string>& contentURL() const { return contentURL_; }
  Size videoSize() const { return videoSize_; }
  double videoCacheSeconds() const { return videoCacheSeconds_; }

 private:
  KRPSysPlayer();

  void setPlaybackState(PlaybackState state) { playbackState_.set(static_cast<int64_t>(state)); }
  void setVideoSize(Size size);
  void checkPlayStatus();
  void checkPlayStatus(Seconds delay);
  void handlePlayerStatusStop();
  void cancelCheckPlayStatus();
  void addPlayItemKVO(const std::shared_ptr<SystemPlayerItem>& item);
  void removePlayItemKVO(const std::shared_ptr<SystemPlayerItem>& item);
  void receivePlayError(const Error& error);
  void playerFinished();
  void timeObserverTick();
  /// Runs `handler` on the main loop one turn from now, if this backend still observes `item` then.
  void onMainForItem(const std::shared_ptr<SystemPlayerItem>& item, std::function<void(KRPSysPlayer&)> handler);
  void itemStatusDidChange(SystemPlayerItem& item, SystemPlayerItem::Status status);
  void relayErrorOnMain(Error error);
  std::shared_ptr<SystemPlayerItem> observedItem() const { return observedItem_.lock(); }
  const SystemPlayerItem::Track* firstTrack(SystemPlayerItem::Track::Kind kind) const;

  std::weak_ptr<KRPPlayerController> controller_;
  std::shared_ptr<SystemPlayer> player_;
  std::shared_ptr<KRPPlayerLayer> playerLayer_;
  const std::shared_ptr<KRPSysPlayerView> showView_;
  std::optional<std::string> contentURL_;
  std::shared_ptr<SystemPlayerItem> playerItem_;
  std::shared_ptr<BrioPlayerFairPlayLoaderDelegate> loaderDelegate_;
  Observable<int64_t> playbackState_{0};
  Size videoSize_;
  double videoCacheSeconds_ = 0;
  Observable<std::optional<SeiMessage>> sei_;
  uint64_t audioRenderDeviceType_ = 0;
  bool hardwareDecodeEnabled_ = false;
  bool playerSetupViewInAdvanced_ = false;
  int64_t playerViewAlignMode_ = 0;
  // Paused, stopped or played to the end since the latest prepare or play: the player stays still until told to
  // play, whatever its item reports, and its stillness is no stall.
  bool held_ = false;
  // Sound settings given before the system player exists; it starts with them.
  float pendingVolume_ = 1;
  bool pendingMuted_ = false;

  Subscription timeObserver_;
  Timer watchdog_;
  Timer fillModeTimer_;
  // The one item observed, and what observes it.
  std::weak_ptr<SystemPlayerItem> observedItem_;
  std::vector<Subscription> itemObservations_;
};

}  // namespace brio
