#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <brio/error.h>
#include <brio/geometry.h>
#include <brio/notification_center.h>
#include <brio/option_value.h>
#include <brio/value.h>

#include "platform/observable.h"
#include "platform/url.h"
#include "player/option.h"
#include "player/player_view.h"
#include "support/dictionary_accessors.h"

// The player interface that every backend implements, the events that flow back from a backend, and the abstract
// backend that answers fixed defaults.
//
// A backend is driven by its facade (player/player.h) on the main loop and reports to it on the main loop: the
// engine posts its events there. Whoever receives an event may call anything on the player from inside it,
// including closing it or dropping the last reference to the facade.

namespace brio {

class PixelBuffer;

/// The events of a backend, received by the facade and relayed by it to the playback controller.
///
/// `sender` is an identity to compare, never to dereference: the backend (or, for the video size, the core player
/// that posted it) when a backend calls the facade; the facade when the facade calls its controller. The
/// operations with a body are optional: the default stands for "not implemented", and its answer says so.
class KRPPlayerController {
 public:
  using Bytes = std::vector<uint8_t>;

  virtual ~KRPPlayerController() = default;

  virtual void playerVideoSizeDidChange(const void* sender, Size size) = 0;
  /// `reason` 1 for a decode stall, 0 for a network one.
  virtual void playerDidStartStallingWithReason(const void* sender, int64_t reason) = 0;
  /// The core's item status: 1 ready, 2 first frame, 3 failed, 4 dried up.
  virtual void playerItemStatusDidChange(const void* sender, int64_t status) = 0;
  virtual void playerDidStopStalling(const void* sender) = 0;

  virtual void recieveError(const Error& /*error*/) {}
  virtual void startVideoRender() {}
  virtual void startAudioRender() {}
  virtual void onStreamDryup(const Error& /*error*/) {}
  virtual void onReceiveSeiMessage(const std::string& /*sei*/) {}
  virtual void loadStateChanged(int64_t /*state*/) {}
  /// The whole render-stall notification of the core.
  virtual void handleRenderStall(const Notification& /*notification*/) {}
  virtual void onReadyToPlay(const void* /*sender*/, int32_t /*videoCodecID*/, int32_t /*audioCodecID*/) {}
  virtual std::optional<Bytes> getDRMCertificateData() { return std::nullopt; }
  virtual std::optional<std::string> getDRMTokenUrl() { return std::nullopt; }
  virtual void hlsChooseStreamOnStreamInfo(const Value& /*streamInfo*/) {}
  /// -1: no choice.
  virtual int32_t hlsStreamChooseVariantBandwidth() { return -1; }
  virtual int32_t hlsStreamChooseRenditionInfoIdForVariant(int32_t /*variant*/) { return -1; }
};

/// Called with the picture taken, or never by a backend that can't take one.
using ScreenShotCompletion = std::function<void(std::shared_ptr<PixelBuffer> picture)>;

/// The keys of a backend's `requestInfo`. Quality records carry that dictionary as it is, so these are record keys
/// too, read back by whatever reads a record's URL and host.
namespace request_info {
/// The last URL the backend was handed, as text; "none" without.
inline constexpr char RequestURL[] = "request_url";
/// The "Host" header sent with it; "none" (or "" for the system player) without.
inline constexpr char HeadersHost[] = "headers_host";
}  // namespace request_info

/// What the facade asks of a backend. Keys are core keys (platform/core_keys.h), option numbers those of
/// player/option_numbers.h. Main thread.
class KRPPlayerBackend {
 public:
  virtual ~KRPPlayerBackend() = default;

  /// `options` are the request's headers, such as "Host".
  virtual void replaceCurrentURLWithPlayURL(const std::optional<Url>& url, const Headers& options) = 0;
  virtual void prepareToPlay() = 0;
  virtual void prepare() = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual void close() = 0;
  virtual void close(bool async) = 0;
  virtual void reset() = 0;
  virtual void resetViewPlayer() = 0;
  virtual int64_t numberOfBytesPlayed() = 0;
  virtual int64_t numberOfBytesTransferred() = 0;
  virtual std::optional<std::string> playerCoreVersion() = 0;
  virtual void setImageLayoutType(uint64_t type) = 0;
  virtual void setRtsPreloadState(int32_t state) = 0;
  virtual void setMuted(bool muted) = 0;
  virtual bool isMuted() = 0;
  virtual void setHardwareDecode(bool enabled) = 0;
  virtual void takeScreenShot(ScreenShotCompletion completion) = 0;
  /// True when `object` is the core player that this backend plays through.
  virtual bool isContainerOfPlayerCore(const void* object) = 0;
  virtual void setRecordPath(const std::string& path) = 0;
  virtual void setValue(int32_t value, int32_t key) = 0;
  virtual int64_t getInt64ValueForKey(int32_t key) = 0;
  virtual int32_t getIntValueForKey(int32_t key) = 0;
  virtual std::optional<std::string> getIPAddress() = 0;
  virtual std::optional<std::string> getPlayerVersion() = 0;
  virtual int32_t getCurrentTime() = 0;
  virtual float getFloatValueForKey(int32_t key) = 0;
  virtual void setFloatValue(float value, int32_t key) = 0;
  virtual std::optional<std::string> getStringValueForKey(int32_t key) = 0;
  virtual void setOptionValue(const OptionValue& value, OptionId identifier) = 0;
  virtual void setOptionValue(const OptionValue& value, OptionId identifier, bool shouldCache) = 0;
  virtual void setGlobalValue(const Value& value, int32_t key) = 0;
  virtual Value getGlobalValue(int32_t key) = 0;
  virtual std::shared_ptr<const KRPOption> optionForIdentifier(OptionId identifier) = 0;
  virtual Value versionInfo() = 0;
  /// A picture that the caller owns, or null.
  virtual std::shared_ptr<PixelBuffer> copyPixelBuffer() = 0;
  /// The part of the current picture given in fractions of its width and height, or null.
  virtual std::shared_ptr<PixelBuffer> cropCopyPixelBuffer(float topLeftX, float topLeftY, float cropW,
                                                           float cropH) = 0;
  virtual int32_t getDecibelFromAudioStream() = 0;
  virtual void drawBorderViewForTest() = 0;
  virtual void setEffect(const Value& effect) = 0;
  virtual void setViewPreviewSize(Size size) = 0;
  /// Degrees: 0, 90, 180 or 270.
  virtual void setInnerViewRotateType(int64_t degrees) = 0;
  virtual int32_t getIntValueForKeyType(int32_t key, int32_t type) = 0;
  virtual std::optional<std::string> getStringValueForKeyType(int32_t key, int32_t type) = 0;
  /// Only the core backend turns a camera.
  virtual void rotateCamera(Point point) = 0;

  /// The facade; held weakly.
  virtual std::shared_ptr<KRPPlayerController> controller() const = 0;
  virtual void setController(std::weak_ptr<KRPPlayerController> controller) = 0;
  virtual std::shared_ptr<KRPView> playerView() = 0;
  virtual bool isPlaying() = 0;
  virtual int64_t playerItemStatus() = 0;
  /// The last SEI message; every change is heard by the facade.
  virtual const Observable<std::optional<SeiMessage>>& SEI() const = 0;
  virtual void setSEI(std::optional<SeiMessage> sei) = 0;
  virtual uint64_t audioRenderDeviceType() = 0;
  virtual void setAudioRenderDeviceType(uint64_t type) = 0;
  /// 0 not started, 1 stopped, 2 playing, 3 paused, 4 failed; every change is heard by the facade.
  virtual const Observable<int64_t>& playbackState() const = 0;
  virtual bool isHardwareDecodeEnabled() = 0;
  virtual void setHardwareDecodeEnabled(bool enabled) = 0;
  virtual bool setupPlayerViewInAdvanceEnabled() = 0;
  virtual void setSetupPlayerViewInAdvanceEnabled(bool enabled) = 0;
  virtual Rect videoCropAreaFrame() = 0;
  virtual void setVideoCropAreaFrame(Rect frame) = 0;
  virtual Rect videoAreaFrame() = 0;
  virtual float volume() = 0;
  virtual void setVolume(float volume) = 0;
  virtual int64_t playerViewAlignMode() = 0;
  virtual void setPlayerViewAlignMode(int64_t mode) = 0;
  virtual int64_t playerViewScaleMode() = 0;
  virtual void setPlayerViewScaleMode(int64_t mode) = 0;
  virtual int64_t playerViewRotateType() = 0;
  virtual void setPlayerViewRotateType(int64_t type) = 0;
  /// {`request_info::RequestURL`: ..., `request_info::HeadersHost`: ...}
  virtual Value requestInfo() = 0;
  virtual std::optional<std::string> quicParams() = 0;
  virtual void setQuicParams(std::optional<std::string> params) = 0;
  virtual std::optional<std::string> httpxParams() = 0;
  virtual void setHttpxParams(std::optional<std::string> params) = 0;
  virtual std::optional<std::string> cmafParams() = 0;
  virtual void setCmafParams(std::optional<std::string> params) = 0;
};

/// The abstract backend: every operation does nothing or answers a fixed default. A backend derives from it and
/// overrides what it supports, and supplies the properties, which have no default.
class KRPPlayerInternal : public KRPPlayerBackend {
 public:
  void replaceCurrentURLWithPlayURL(const std::optional<Url>& /*url*/, const Headers& /*options*/) override {}
  void prepareToPlay() override {}
  void prepare() override {}
  void play() override {}
  void pause() override {}
  void stop() override {}
  void close() override {}
  void close(bool /*async*/) override {}
  void reset() override {}
  void resetViewPlayer() override {}
  int64_t numberOfBytesPlayed() override { return 0; }
  int64_t numberOfBytesTransferred() override { return 0; }
  std::optional<std::string> playerCoreVersion() override { return std::nullopt; }
  void setImageLayoutType(uint64_t /*type*/) override {}
  void setRtsPreloadState(int32_t /*state*/) override {}
  void setMuted(bool /*muted*/) override {}
  bool isMuted() override { return false; }
  void setHardwareDecode(bool /*enabled*/) override {}
  void takeScreenShot(ScreenShotCompletion /*completion*/) override {}
  bool isContainerOfPlayerCore(const void* /*object*/) override { return false; }
  void setRecordPath(const std::string& /*path*/) override {}
  void setValue(int32_t /*value*/, int32_t /*key*/) override {}
  int64_t getInt64ValueForKey(int32_t /*key*/) override { return -1; }
  int32_t getIntValueForKey(int32_t /*key*/) override { return -1; }
  std::optional<std::string> getIPAddress() override { return std::nullopt; }
  std::optional<std::string> getPlayerVersion() override { return std::nullopt; }
  int32_t getCurrentTime() override { return 0; }
  float getFloatValueForKey(int32_t /*key*/) override { return 0; }
  void setFloatValue(float /*value*/, int32_t /*key*/) override {}
  std::optional<std::string> getStringValueForKey(int32_t /*key*/) override { return std::nullopt; }
  void setOptionValue(const OptionValue& /*value*/, OptionId /*identifier*/) override {}
  void setOptionValue(const OptionValue& /*value*/, OptionId /*identifier*/, bool /*shouldCache*/) override {}
  void setGlobalValue(const Value& /*value*/, int32_t /*key*/) override {}
  Value getGlobalValue(int32_t /*key*/) override { return nullptr; }
  std::shared_ptr<const KRPOption> optionForIdentifier(OptionId /*identifier*/) override { return nullptr; }
  Value versionInfo() override { return nullptr; }
  std::shared_ptr<PixelBuffer> copyPixelBuffer() override { return nullptr; }
  std::shared_ptr<PixelBuffer> cropCopyPixelBuffer(float, float, float, float) override { return nullptr; }
  int32_t getDecibelFromAudioStream() override { return 0; }
  void drawBorderViewForTest() override {}
  void setEffect(const Value& /*effect*/) override {}
  void setViewPreviewSize(Size /*size*/) override {}
  void setInnerViewRotateType(int64_t /*degrees*/) override {}
  int32_t getIntValueForKeyType(int32_t /*key*/, int32_t /*type*/) override { return -1; }
  std::optional<std::string> getStringValueForKeyType(int32_t /*key*/, int32_t /*type*/) override {
    return std::string();
  }
  void rotateCamera(Point /*point*/) override {}
  int64_t playerViewScaleMode() override { return 0; }
  void setPlayerViewScaleMode(int64_t /*mode*/) override {}
  int64_t playerViewRotateType() override { return 0; }
  void setPlayerViewRotateType(int64_t /*type*/) override {}
  /// Not part of the interface; kept for callers that still set a delegate.
  void setDelegate(const void* /*delegate*/) {}
  // Properties without storage, which each backend supplies: the QUIC, HTTPX and CMAF strings answer nothing here.
  std::optional<std::string> quicParams() override { return std::nullopt; }
  void setQuicParams(std::optional<std::string> /*params*/) override {}
  std::optional<std::string> httpxParams() override { return std::nullopt; }
  void setHttpxParams(std::optional<std::string> /*params*/) override {}
  std::optional<std::string> cmafParams() override { return std::nullopt; }
  void setCmafParams(std::optional<std::string> /*params*/) override {}
};

}  // namespace brio
