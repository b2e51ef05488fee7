#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <brio/export.h>
#include <brio/value.h>

// Plain values that cross between an app and a player: the configuration an app hands to a player, and the
// statistics and stream information a player hands back. None of them has behaviour beyond reading its payload.

namespace brio {

/// What an app configures for a player. A new value holds the defaults; the player reads it at every play.
struct BRIO_EXPORT BrioPlayerConfiguration {
  /// SEI messages go to the observer.
  bool enableSei = false;
  /// SEI messages go to the observer as their bytes rather than as text.
  bool enableBinarySei = false;
  bool enableHardwareDecode = true;
  bool enableLiveDNS = true;
  bool enableStatisticsCallback = false;
  /// Seconds between two statistics callbacks.
  int64_t statisticsCallbackInterval = 5;
  int64_t networkTimeoutMs = 5000;
  int64_t retryIntervalTimeMs = 5000;
  int64_t retryMaxCount = 5;

  /// "enableSei : 0,enableLiveDNS : 1,...": every field but `enableBinarySei`, each followed by a comma.
  std::string description() const;
};

/// A player's statistics at one moment, read from its statistics dictionary. A value that the dictionary lacks
/// keeps its initial value: -1 for numbers, 0 for format and protocol, false, or nothing.
class BRIO_EXPORT BrioPlayerStatistics {
 public:
  /// All initial values.
  BrioPlayerStatistics() = default;
  /// Numbers may be numbers or numeric texts. A `data` that is no dictionary leaves the initial values.
  explicit BrioPlayerStatistics(const Value& data);

  /// The request URL without its session identifier, or else the play URL; nothing when neither is a URL.
  const std::optional<std::string>& url() const { return url_; }
  /// Both -1 unless the dictionary has both.
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  float fps() const { return fps_; }
  int64_t bitrate() const { return bitrate_; }
  int64_t bandwidthEstimation() const { return bandwidthEstimation_; }
  int64_t videoBufferMs() const { return videoBufferMs_; }
  int64_t audioBufferMs() const { return audioBufferMs_; }
  /// A `BrioPlayerFormat`.
  int64_t format() const { return format_; }
  /// A `BrioPlayerProtocol`.
  int64_t protocol() const { return protocol_; }
  bool isHardWareDecode() const { return isHardWareDecode_; }
  int32_t delayMs() const { return delayMs_; }
  int32_t stallTimeMs() const { return stallTimeMs_; }
  const std::optional<std::string>& videoCodec() const { return videoCodec_; }

 private:
  void parseData(const Value& data);

  std::optional<std::string> url_;
  int32_t width_ = -1;
  int32_t height_ = -1;
  float fps_ = -1.0F;
  int64_t bitrate_ = -1;
  int64_t bandwidthEstimation_ = -1;
  int64_t videoBufferMs_ = -1;
  int64_t audioBufferMs_ = -1;
  int64_t format_ = 0;
  int64_t protocol_ = 0;
  bool isHardWareDecode_ = false;
  int32_t delayMs_ = -1;
  int32_t stallTimeMs_ = -1;
  std::optional<std::string> videoCodec_;
};

/// The size and frame rate of the video being played.
class BRIO_EXPORT BrioPlayerVideoStreamInfo {
 public:
  BrioPlayerVideoStreamInfo(int32_t width, int32_t height, int32_t fps)
      : width_(width), height_(height), fps_(static_cast<float>(fps)) {}

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  /// A whole number.
  float fps() const { return fps_; }

 private:
  int32_t width_;
  int32_t height_;
  float fps_;
};

/// One variant of a playlist that offers several.
struct BRIO_EXPORT BrioPlayerStreamInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bandwidth = 0;
  std::string url;
};

}  // namespace brio
