#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <brio/export.h>
#include <brio/value.h>
#include <brio/video_processing.h>

#include "platform/core_taps.h"

// Typed reads of the JSON-shaped messages that travel through the library: SEI messages, their live-crop block
// and pull-control messages (video-processing configurations: <brio/video_processing.h>). Each read answers a fixed
// default for a key that is missing or of another kind, so callers never test kinds themselves.

namespace brio {

/// One SEI message: the dictionary parsed from the stream, with the payload type the core gave it.
///
/// A value, safe to share between threads once made. Its application data is parsed once, here.
class SeiMessage {
 public:
  /// What a message carries unless the core says otherwise; `kSeiBinaryPayloadType` marks the newer kind.
  static constexpr int32_t kDefaultPayloadType = kSeiTextPayloadType;

  SeiMessage() = default;
  /// `dictionary` should be a dictionary; anything else reads as an empty message.
  explicit SeiMessage(Value dictionary, int32_t seiPayLoadType = kDefaultPayloadType);

  const Value& dictionary() const { return dictionary_; }

  /// "app_data", a JSON text, as a dictionary; null when it is no text, doesn't parse or isn't a dictionary.
  const Value& appData() const { return appData_; }
  std::optional<std::string> channelID() const;
  /// The top-level "source", or without one the application data's "vendor"; nothing when the one found first
  /// is no text.
  std::optional<std::string> SEISource() const;
  bool isKeyFrameSEI() const { return SEISource().has_value(); }
  bool isFromQzLiveSDK() const;
  bool isFromCorvo() const;
  /// Null when missing or no dictionary.
  const Value& liveCrop() const;
  const Value& pushQos() const;
  bool isNTPEnabled() const { return true; }
  /// Also true when "ts" is null.
  bool hasTSValue() const;
  /// -1 when missing or no number.
  int64_t tsValue() const;
  int64_t pushStreamDelayValue() const;
  /// Each of these three reads the top level first and the application data only when the key is missing
  /// there; a top-level value that is no number gives -1.
  int64_t verValue() const;
  int64_t caeCategory() const;
  int64_t subScene() const;

  int32_t seiPayLoadType() const { return seiPayLoadType_; }
  void setSeiPayLoadType(int32_t type) { seiPayLoadType_ = type; }

  friend bool operator==(const SeiMessage& a, const SeiMessage& b) {
    return a.dictionary_ == b.dictionary_ && a.seiPayLoadType_ == b.seiPayLoadType_;
  }

 private:
  int64_t topLevelOrAppData(std::string_view key) const;

  Value dictionary_ = Value::object();
  Value appData_;
  int32_t seiPayLoadType_ = kDefaultPayloadType;
};

/// The "live_crop" block of an SEI message. Each read is the number, or null for a missing key or another kind.
namespace live_crop {
const Value& numberForKey(const Value& crop, std::string_view key);
inline const Value& cropX(const Value& crop) { return numberForKey(crop, "crop_x"); }
inline const Value& cropY(const Value& crop) { return numberForKey(crop, "crop_y"); }
inline const Value& cropW(const Value& crop) { return numberForKey(crop, "crop_w"); }
inline const Value& cropH(const Value& crop) { return numberForKey(crop, "crop_h"); }
inline const Value& strideW(const Value& crop) { return numberForKey(crop, "stride_w"); }
inline const Value& strideH(const Value& crop) { return numberForKey(crop, "stride_h"); }
}  // namespace live_crop

/// A pull-control message. Each read is the text, or nothing.
namespace pull_control {
std::optional<std::string> controlMsg_Command(const Value& message);
std::optional<std::string> controlMsg_Params(const Value& message);
std::optional<std::string> controlMsg_StreamData(const Value& message);
}  // namespace pull_control

}  // namespace brio
