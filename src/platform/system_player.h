#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <brio/error.h>
#include <brio/geometry.h>

#include "platform/clock.h"
#include "platform/observable.h"
#include "platform/picture.h"

namespace brio {

using Bytes = std::vector<uint8_t>;

/// A system player's request for a resource that it can't fetch itself, such as a content key. Any thread.
class ResourceLoadingRequest {
 public:
  virtual ~ResourceLoadingRequest() = default;

  virtual std::string url() const = 0;
  /// The message for the key server; nothing when it can't be made.
  virtual std::optional<Bytes> streamingContentKeyRequestData(const Bytes& certificate,
                                                              const Bytes& contentIdentifier) = 0;
  virtual void respondWithData(const Bytes& data) = 0;
  /// With no error, the request has succeeded.
  virtual void finishLoading(const std::optional<Error>& error) = 0;
};

/// Called on the high-priority global queue. Answering true is a promise to finish the request.
class ResourceLoaderDelegate {
 public:
  virtual ~ResourceLoaderDelegate() = default;
  virtual bool shouldWaitForLoadingOfRequestedResource(std::shared_ptr<ResourceLoadingRequest> request) = 0;
  virtual bool shouldWaitForRenewalOfRequestedResource(std::shared_ptr<ResourceLoadingRequest> request) = 0;
};

/// One URL for a system player. The player that holds it keeps the rest up to date, on the main thread.
struct SystemPlayerItem {
  enum class Status { Unknown = 0, ReadyToPlay = 1, Failed = 2 };

  struct Track {
    enum class Kind { Video, Audio };
    Kind kind = Kind::Video;
    /// The codec's four-character code, such as "avc1" or "hvc1".
    std::string mediaSubtype;
    Size naturalSize;
    float currentFrameRate = 0;
  };

  /// What one stretch of playback transferred and showed.
  struct AccessLogEvent {
    Seconds durationWatched{};
    Seconds segmentsDownloadedDuration{};
    /// Bits a second.
    double indicatedBitrate = 0;
    int64_t numberOfBytesTransferred = 0;
  };

  struct TimeRange {
    Seconds start{};
    Seconds duration{};
  };

  explicit SystemPlayerItem(std::string url) : url(std::move(url)) {}

  const std::string url;
  std::weak_ptr<ResourceLoaderDelegate> resourceLoaderDelegate;

  Observable<Status> status;
  /// Set before the status becomes `Failed`.
  std::optional<Error> error;
  /// Set before the status becomes `ReadyToPlay`.
  std::vector<Track> tracks;
  std::vector<AccessLogEvent> accessLog;
  Observable<bool> playbackBufferEmpty;
  Observable<bool> playbackLikelyToKeepUp;
  Observable<std::vector<TimeRange>> loadedTimeRanges;
  Signal<Error> failedToPlayToEnd;
  Signal<> didPlayToEnd;
};

/// The plain player that an operating system would offer: no options, no SEI, no taps. Main thread only.
class SystemPlayer {
 public:
  enum class TimeControlStatus { Paused = 0, Waiting = 1, Playing = 2 };

  virtual ~SystemPlayer() = default;

  /// Starts loading `item`, which may be null. A player that was playing goes on to play it.
  virtual void replaceCurrentItem(std::shared_ptr<SystemPlayerItem> item) = 0;
  virtual std::shared_ptr<SystemPlayerItem> currentItem() const = 0;

  virtual void play() = 0;
  virtual void pause() = 0;
  /// 1 after `play`; 0 before it, after `pause` and at the end of the item.
  virtual float rate() const = 0;
  virtual TimeControlStatus timeControlStatus() const = 0;

  virtual void setVolume(float volume) = 0;
  virtual float volume() const = 0;
  virtual void setMuted(bool muted) = 0;
  virtual bool isMuted() const = 0;

  /// Calls `tick` every `interval` for as long as the position advances.
  virtual Subscription addPeriodicTimeObserver(Seconds interval, std::function<void()> tick) = 0;

  const VideoOutput& videoOutput() const { return videoOutput_; }

 protected:
  VideoOutput videoOutput_;
};

}  // namespace brio
