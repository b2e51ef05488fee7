#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <brio/export.h>
#include <brio/media_info_keys.h>
#include <brio/value.h>

// The small records that carry what the core tells the access log while a stream plays: one SEI message, the
// sender's transfer information in it, one received packet and one frame about to be rendered. All of it comes from
// the stream, so every read tolerates a missing key or a value of another kind. Records are values: make them on
// any thread, copy them freely.

namespace brio {

/// Stream types of packets and frames.
inline constexpr int64_t kStreamTypeAudio = 0;
inline constexpr int64_t kStreamTypeVideo = 1;

/// A packet or frame timestamp that has not been set.
inline constexpr int64_t kTimestampNoneYet = std::numeric_limits<int64_t>::min();

/// "audio", "video" or "unknown".
std::string streamTypeDescription(int64_t streamType);
/// "None", "I", "P", "B", "S", "SI", "SP", "BI", or "Undefined" for any other type.
std::string pictureTypeDescription(uint64_t pictureType);

/// One SEI message with the timestamps of the frame that carried it.
class KRPSEI {
 public:
  /// `data` is SEI text (parsed, a leading "JSON" dropped) or a dictionary taken as it is; anything else, or text
  /// that doesn't give a dictionary, gives nothing.
  static std::optional<KRPSEI> SEIWithData(const Value& data, int64_t DTS, int64_t PTS);

  /// `data` should be a dictionary; anything else reads as an empty one.
  KRPSEI(Value data, int64_t DTS, int64_t PTS);

  const Value& data() const { return data_; }
  const Value& formattedData() const { return data_; }
  /// "app_data" parsed from its JSON text; null when it is no text or doesn't give a dictionary.
  const Value& appData() const { return appData_; }
  int64_t DTS() const { return DTS_; }
  int64_t PTS() const { return PTS_; }

  /// The text "source", else the application data's text "vendor", else nothing.
  std::optional<std::string> source() const;
  /// "sei_index" when it is a number, else `kTimestampNoneYet`.
  int64_t index() const { return index_; }
  bool isIndexAvailable() const { return index_ != kTimestampNoneYet; }
  /// Has an index or a source.
  bool isReliable() const { return isIndexAvailable() || source().has_value(); }

  std::string description() const;

 private:
  void updateAppDataWithData(const Value& data);

  Value data_;
  Value appData_;
  int64_t DTS_ = kTimestampNoneYet;
  int64_t PTS_ = kTimestampNoneYet;
  int64_t index_ = kTimestampNoneYet;
};

/// The sender's transfer information from one SEI: how many frames it sent up to a checked point.
class KRPTransInfo {
 public:
  /// "trans_info", else "tans_info", of the SEI's data; nothing when neither is a dictionary.
  static std::optional<KRPTransInfo> transInfoWithSEI(const KRPSEI& sei);

  explicit KRPTransInfo(Value rawData, int64_t PTS = kTimestampNoneYet);

  const Value& rawData() const { return rawData_; }
  int64_t PTS() const { return PTS_; }
  void setPTS(int64_t PTS) { PTS_ = PTS; }
  /// Each -1 when missing or no number.
  int64_t index() const;
  int64_t checkedDTS() const;
  int64_t sentFrames() const;

  std::string description() const;

 private:
  Value rawData_;
  int64_t PTS_ = kTimestampNoneYet;
};

/// One received packet, answering from its information dictionary.
class KRPPacket {
 public:
  /// Nothing for a null dictionary.
  static std::optional<KRPPacket> packetWithInfo(const Value& info);

  explicit KRPPacket(Value info);

  const Value& info() const { return info_; }
  /// -1 when missing or no number.
  int64_t streamType() const { return streamType_; }
  /// `kTimestampNoneYet` when missing or no number.
  int64_t DTS() const { return DTS_; }
  int64_t PTS() const { return PTS_; }
  bool containsKeyframe() const { return containsKeyframe_; }

  std::string description() const;

 private:
  Value info_;
  int64_t streamType_ = -1;
  int64_t DTS_ = kTimestampNoneYet;
  int64_t PTS_ = kTimestampNoneYet;
  bool containsKeyframe_ = false;
};

/// One frame about to be rendered.
class KRPRenderingInfo {
 public:
  /// Stream type, PTS and DTS read as integers (a missing key reads 0); the picture type only from text.
  static KRPRenderingInfo renderingInfoWithFrameInfo(const Value& frameInfo);

  int64_t streamType = -1;
  int64_t DTS = kTimestampNoneYet;
  int64_t PTS = kTimestampNoneYet;
  uint64_t pictureType = 0;

  std::string description() const;
};

}  // namespace brio
