/*
 * Turns loosely typed stream dictionaries into small value records and gives each a one-line
 * description for the log. Factories reject input that can't make a record, while constructors
 * replace missing fields with fixed markers such as -1 or `kTimestampNoneYet`. An SEI record comes
 * first in the chain: the transfer information is looked up in its data and takes over its PTS.
 * Packets and rendered frames are built straight from their own dictionaries.
 */
#include "quality/records/stream_records.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "platform/saturate.h"
#include "platform/value.h"
#include "support/tool.h"

namespace brio {

namespace {

// What a log line shows of the object itself, before its fields.
template <class Record>
std::string objectDescription(const char* className, const Record* record) {
  // The cast to `const void*` makes fmt print an address; fmt doesn't format pointers to other
  // object types.
  return fmt::format("<{}: {}>", className, static_cast<const void*>(record));
}

}  // namespace

std::string streamTypeDescription(int64_t streamType) {
  switch (streamType) {
    case kStreamTypeAudio: return "audio";
    case kStreamTypeVideo: return "video";
    default: return "unknown";
  }
}

std::string pictureTypeDescription(uint64_t pictureType) {
  static constexpr std::array<const char*, 8> kNames = {"None", "I", "P", "B", "S", "SI", "SP", "BI"};
  // The type is unsigned, so one upper bound check covers the whole range: 2 gives "P", 8 gives
  // "Undefined".
  return pictureType < kNames.size() ? kNames[pictureType] : "Undefined";
}

// ---- SEI ----------------------------------------------------------------------------------------------------------

std::optional<KRPSEI> KRPSEI::SEIWithData(const Value& data, int64_t DTS, int64_t PTS) {
  if (data.is_string()) {
    Value parsed = KRPTool::parse_SEI(data.get_ref<const std::string&>());
    // Text that parses to a list or a number is rejected here; the constructor would turn it into
    // an empty dictionary and hide the failure.
    if (!parsed.is_object()) return std::nullopt;
    return KRPSEI(std::move(parsed), DTS, PTS);
  }
  if (data.is_object()) return KRPSEI(data, DTS, PTS);
  return std::nullopt;
}

KRPSEI::KRPSEI(Value data, int64_t DTS, int64_t PTS)
    : data_(data.is_object() ? std::move(data) : Value::object()), DTS_(DTS), PTS_(PTS) {
  index_ = int64At(data_, "sei_index").value_or(kTimestampNoneYet);
  // Pass the member, not the parameter: `data` may already have been moved from in the initializer
  // list.
  updateAppDataWithData(data_);
}

void KRPSEI::updateAppDataWithData(const Value& data) {
  const std::optional<std::string> text = textAt(data, "app_data");
  if (!text) return;
  Value parsed = parseJsonObject(*text);
  // `appData_` is replaced only by a dictionary, so it stays null after text that gives anything
  // else.
  if (parsed.is_object()) appData_ = std::move(parsed);
}

std::optional<std::string> KRPSEI::source() const {
  // A source of another kind counts as none, so the vendor stands in for it.
  if (std::optional<std::string> source = textAt(data_, "source")) return source;
  return textAt(appData_, "vendor");
}

std::string KRPSEI::description() const {
  return fmt::format("{}, DTS: {}, PTS: {}, data: {}", objectDescription("KRPSEI", this), DTS_, PTS_, describe(data_));
}

// ---- Transfer information -----------------------------------------------------------------------------------------

std::optional<KRPTransInfo> KRPTransInfo::transInfoWithSEI(const KRPSEI& sei) {
  // A pointer is used because the second lookup has to re-seat it. It refers to data outside the
  // result, but the constructor takes its value by copy, so the record doesn't depend on the SEI's
  // lifetime.
  const Value* raw = &objectAt(sei.formattedData(), "trans_info");
  if (raw->is_null()) raw = &objectAt(sei.formattedData(), "tans_info");
  if (raw->is_null()) return std::nullopt;
  return KRPTransInfo(*raw, sei.PTS());
}

KRPTransInfo::KRPTransInfo(Value rawData, int64_t PTS) : rawData_(std::move(rawData)), PTS_(PTS) {}

// These three look the key up in `rawData_` on each call, unlike `KRPPacket`, which reads its
// fields once.
int64_t KRPTransInfo::index() const { return int64At(rawData_, "index").value_or(-1); }
int64_t KRPTransInfo::checkedDTS() const { return int64At(rawData_, "checked_dts").value_or(-1); }
int64_t KRPTransInfo::sentFrames() const { return int64At(rawData_, "sent_frames").value_or(-1); }

std::string KRPTransInfo::description() const { return fmt::format("trans info: {}", describe(rawData_)); }

// ---- Packet -------------------------------------------------------------------------------------------------------

std::optional<KRPPacket> KRPPacket::packetWithInfo(const Value& info) {
  if (info.is_null()) return std::nullopt;
  return KRPPacket(info);
}

KRPPacket::KRPPacket(Value info) : info_(std::move(info)) {
  // -1 is neither audio nor video, so it is described as "unknown". Timestamps get their own
  // marker, which leaves 0 and -1 usable as real values.
  streamType_ = int64At(info_, KRPPacketInfoStreamType).value_or(-1);
  DTS_ = int64At(info_, KRPPacketInfoDTS).value_or(kTimestampNoneYet);
  PTS_ = int64At(info_, KRPPacketInfoPTS).value_or(kTimestampNoneYet);
  containsKeyframe_ = asBool(member(info_, KRPPacketInfoContainsKeyframe)).value_or(false);
}

std::string KRPPacket::description() const {
  return fmt::format("{}, type: {}, DTS: {}, PTS: {}, contains keyframe: {}", objectDescription("KRPPacket", this),
                     streamTypeDescription(streamType_), DTS_, PTS_, containsKeyframe_ ? 1 : 0);
}

// ---- Rendering information ----------------------------------------------------------------------------------------

KRPRenderingInfo KRPRenderingInfo::renderingInfoWithFrameInfo(const Value& frameInfo) {
  KRPRenderingInfo info;
  // Unlike a packet, a missing stream type becomes 0, which is `kStreamTypeAudio`, and missing
  // timestamps become 0 instead of `kTimestampNoneYet`.
  info.streamType = integerValue(member(frameInfo, KRPRenderingFrameInfoStreamType));
  info.PTS = integerValue(member(frameInfo, KRPRenderingFrameInfoPTS));
  info.DTS = integerValue(member(frameInfo, KRPRenderingFrameInfoDTS));
  // The text "2" gives 2, described as "P"; a plain number is ignored and leaves the default 0,
  // "None".
  if (const Value& type = member(frameInfo, KRPRenderingFrameInfoPictureType); type.is_string()) {
    info.pictureType = saturate<uint64_t>(integerValue(type));
  }
  return info;
}

std::string KRPRenderingInfo::description() const {
  return fmt::format("{}, type: {}, DTS: {}, PTS: {}, picture type: {}", objectDescription("KRPRenderingInfo", this),
                     streamTypeDescription(streamType), DTS, PTS, pictureTypeDescription(pictureType));
}

}  // namespace brio
