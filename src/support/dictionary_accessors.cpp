#include "support/dictionary_accessors.h"

#include <cstdint>
#include <limits>

#include "platform/value.h"

namespace brio {
namespace {

const Value& nullValue() {
  static const auto* const value = new Value;
  return *value;
}

Value parsedAppData(const Value& dictionary) {
  const auto text = textAt(dictionary, "app_data");
  return text ? parseJsonObject(*text) : Value();
}

}  // namespace

SeiMessage::SeiMessage(Value dictionary, int32_t seiPayLoadType)
    : dictionary_(dictionary.is_object() ? std::move(dictionary) : Value::object()),
      appData_(parsedAppData(dictionary_)),
      seiPayLoadType_(seiPayLoadType) {}

std::optional<std::string> SeiMessage::channelID() const { return textAt(appData_, "channel_id"); }

std::optional<std::string> SeiMessage::SEISource() const {
  if (hasMember(dictionary_, "source")) return textAt(dictionary_, "source");
  return textAt(appData_, "vendor");
}

bool SeiMessage::isFromQzLiveSDK() const {
  const auto source = SEISource();
  return source && source->starts_with("QzLiveSDK");
}

bool SeiMessage::isFromCorvo() const { return SEISource() == "Corvo"; }

const Value& SeiMessage::liveCrop() const { return objectAt(dictionary_, "live_crop"); }

const Value& SeiMessage::pushQos() const { return objectAt(dictionary_, "push_qos"); }

bool SeiMessage::hasTSValue() const { return hasMember(dictionary_, "ts"); }

int64_t SeiMessage::tsValue() const { return int64At(dictionary_, "ts").value_or(-1); }

int64_t SeiMessage::pushStreamDelayValue() const { return int64At(dictionary_, "stream_delay").value_or(-1); }

int64_t SeiMessage::topLevelOrAppData(std::string_view key) const {
  const Value& holder = hasMember(dictionary_, key) ? dictionary_ : appData_;
  return int64At(holder, key).value_or(-1);
}

int64_t SeiMessage::verValue() const { return topLevelOrAppData("ver"); }

int64_t SeiMessage::caeCategory() const { return topLevelOrAppData("cae_category"); }

int64_t SeiMessage::subScene() const { return topLevelOrAppData("sub_scene"); }

namespace live_crop {

const Value& numberForKey(const Value& crop, std::string_view key) {
  const Value& value = member(crop, key);
  return isNumber(value) ? value : nullValue();
}

}  // namespace live_crop

namespace video_processor {
namespace {

bool readsOne(const Value& config, std::string_view key) { return returnIntegerValue(config, key, 0) == 1; }

}  // namespace

int64_t returnIntegerValue(const Value& config, std::string_view key, int64_t dValue) {
  return int64At(config, key).value_or(dValue);
}

float returnFloatValue(const Value& config, std::string_view key, float dValue) {
  return floatAt(config, key).value_or(dValue);
}

Value returnDictValue(const Value& config, std::string_view key, Value dValue) {
  const Value& value = objectAt(config, key);
  return value.is_object() ? value : std::move(dValue);
}

std::optional<std::string> returnStringValue(const Value& config, std::string_view key,
                                             std::optional<std::string> dValue) {
  auto text = textAt(config, key);
  return text ? std::move(text) : std::move(dValue);
}

bool isEnabled(const Value& config) { return readsOne(config, "Enable") || readsOne(config, "Enabled"); }
float frameRateUpperBound(const Value& config) { return returnFloatValue(config, "FrameRateUpperBound", -1.0F); }
float frameRateLowerBound(const Value& config) { return returnFloatValue(config, "FrameRateLowerBound", -1.0F); }
int64_t longerSideUpperBound(const Value& config) { return returnIntegerValue(config, "LongerSideUpperBound", -1); }
int64_t shorterSideUpperBound(const Value& config) { return returnIntegerValue(config, "ShorterSideUpperBound", -1); }
int64_t vBitrateLowerBoundInKbps(const Value& config) {
  return returnIntegerValue(config, "VBitrateLowerBoundInKbps", -1);
}
std::optional<std::string> modelVersion(const Value& config) {
  return returnStringValue(config, "ModelVersion", std::nullopt);
}
std::optional<std::string> downloadHost(const Value& config) {
  return returnStringValue(config, "DownloadHost", std::nullopt);
}
std::optional<std::string> status(const Value& config) { return returnStringValue(config, "Status", std::nullopt); }
std::optional<std::string> algorithmName(const Value& config) {
  return returnStringValue(config, "AlgorithmName", std::nullopt);
}
int64_t useOCInterface(const Value& config) { return returnIntegerValue(config, "DownloadWithOC", -1); }
bool isEnableUsePXFConfig(const Value& config) { return readsOne(config, "EnableUsePXFConfig"); }
bool usePXF(const Value& config) { return readsOne(config, "UsePXF"); }
bool usePxfSrSync(const Value& config) { return readsOne(config, "PxfSrSync"); }
bool useSoftPXF(const Value& config) { return readsOne(config, "UseSoftPXF"); }
bool use15SR(const Value& config) { return readsOne(config, "Use15SR"); }
int64_t pxfAlgorithType(const Value& config) { return returnIntegerValue(config, "PxfAlgorithType", -1); }
int64_t pxfScaleType(const Value& config) { return returnIntegerValue(config, "PxfScaleType", -1); }
int64_t sharpLevel(const Value& config) {
  return returnIntegerValue(config, "SharpLevel", std::numeric_limits<int32_t>::min());
}
Value strategyConfig(const Value& config) { return returnDictValue(config, "StrategyConfig", Value()); }
Value mutilSharpConfig(const Value& config) { return returnDictValue(config, "MutilSharpConfig", Value()); }

}  // namespace video_processor

namespace pull_control {

std::optional<std::string> controlMsg_Command(const Value& message) { return textAt(message, "command"); }
std::optional<std::string> controlMsg_Params(const Value& message) { return textAt(message, "params"); }
std::optional<std::string> controlMsg_StreamData(const Value& message) { return textAt(message, "stream_data"); }

}  // namespace pull_control

}  // namespace brio
