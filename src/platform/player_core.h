#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <brio/error.h>
#include <brio/geometry.h>
#include <brio/option_value.h>

#include "platform/core_taps.h"
#include "platform/observable.h"
#include "platform/picture.h"
#include "platform/url.h"

namespace brio {

enum class PlaybackState : int64_t { NotStarted = 0, Stopped = 1, Playing = 2, Paused = 3, Failed = 4 };
enum class ItemStatus : int64_t { Unknown = 0, ReadyToPlay = 1, FirstFrameRendered = 2, Failed = 3, DriedUp = 4 };
enum class CoreStallReason : int64_t { None = 0, Network = 1, Decode = 2 };

/// One URL for a core to play. The core that holds it sets `error`, then `status`.
struct QzAVPlayerItem {
  explicit QzAVPlayerItem(std::optional<std::string> url) : url(std::move(url)) {}

  const std::optional<std::string> url;
  Observable<ItemStatus> status;
  std::optional<Error> error;
};

/// Lets the library choose among the variants of an HLS master playlist.
class QzAVPlayerHLSChooseStreamProtocol {
 public:
  static constexpr int32_t kNoChoice = -1;

  virtual ~QzAVPlayerHLSChooseStreamProtocol() = default;
  virtual void hlsChooseStreamOnStreamInfo(const Value& streamInfo) = 0;
  virtual int32_t hlsStreamChooseVariantBandwidth() = 0;
  virtual int32_t hlsStreamChooseRenditionInfoIdForVariant(int32_t variant) = 0;
};

/// The player core: fetches, decodes and renders one item at a time. Keys are those of platform/core_keys.h.
///
/// Main thread only, and that is also where its values change, its notifications are posted and its callbacks are
/// called; any of those may call back into it or release it. An item that has been stopped or replaced causes no
/// further event. Its notifications name it as sender by its `QzAVPlayer*`.
class QzAVPlayer {
 public:
  /// What `getIntValueForKeyType` answers when it has no value.
  static constexpr int32_t kNoValue = INT32_MIN;

  virtual ~QzAVPlayer() = default;

  /// Starts fetching the current item, without rendering it.
  virtual void prepare() = 0;
  /// Starts or resumes rendering, after `prepare` if that is still to do.
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void stop(bool async) = 0;
  /// Stops, and lets go of the last picture and of every tap and callback.
  virtual void close(bool async = false) = 0;
  virtual void closeWithoutRelease() = 0;

  /// `item` may be null. `options` are the request's headers.
  virtual void replaceCurrentItemWithPlayerItem(std::shared_ptr<QzAVPlayerItem> item, const Headers& options = {}) = 0;
  virtual std::shared_ptr<QzAVPlayerItem> currentItem() const = 0;
  virtual void setHLSChooseStreamDelegate(std::weak_ptr<QzAVPlayerHLSChooseStreamProtocol> delegate) = 0;

  virtual void setValue(int32_t value, int32_t key) = 0;
  virtual void setFloatValue(float value, int32_t key) = 0;
  virtual void setValueString(const std::string& value, int32_t key) = 0;
  /// For whatever the three above can't carry: a 64-bit number, a rectangle, a function record or a callback.
  virtual void setValueVoidPTR(const OptionValue& value, int32_t key) = 0;
  virtual void setTraitObject(TraitType type, std::shared_ptr<QzAVTraitObject> object) = 0;

  virtual int32_t getIntValue(int32_t fallback, int32_t key) const = 0;
  virtual int64_t getInt64Value(int64_t fallback, int32_t key) const = 0;
  /// 0 when there is no value.
  virtual float getFloatValueForKey(int32_t key) const = 0;
  virtual std::optional<std::string> getStringValueForKey(int32_t key) const = 0;
  virtual int32_t getIntValueForKeyType(int32_t key, int32_t type) const = 0;
  virtual std::optional<std::string> getStringValueForKeyType(int32_t key, int32_t type) const = 0;
  /// The address of the server that the item comes from.
  virtual std::optional<std::string> getIPAddress() const = 0;
  /// The position in milliseconds.
  virtual int64_t currentTime() const = 0;

  virtual void setSpeed(float speed) = 0;
  virtual float speed() const = 0;
  virtual void setMuted(bool muted) = 0;
  virtual bool isMuted() const = 0;
  virtual void setVolume(float volume) = 0;
  virtual float volume() const = 0;
  virtual void setHardwareDecode(bool enabled) = 0;
  virtual bool isHardwareDecode() const = 0;
  virtual void setCacheFile(const std::string& path, int32_t mode) = 0;
  virtual void rotateCamera(Point point) = 0;
  /// False when this core takes no effects.
  virtual bool setEffect(const Value& effect) = 0;

  /// The picture being shown, as "420v"; null before the first.
  virtual std::shared_ptr<PixelBuffer> copyPixelBuffer() const = 0;

  const Observable<PlaybackState>& playbackState() const { return playbackState_; }
  const Observable<CoreStallReason>& stallReason() const { return stallReason_; }
  const Observable<int64_t>& loadState() const { return loadState_; }
  const VideoOutput& videoOutput() const { return videoOutput_; }

 protected:
  Observable<PlaybackState> playbackState_;
  Observable<CoreStallReason> stallReason_;
  Observable<int64_t> loadState_;
  VideoOutput videoOutput_;
};

}  // namespace brio
