#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <brio/export.h>
#include <brio/value.h>

namespace brio {

/// A super-resolution or sharpening configuration. The library itself reads none of these: they are
/// for hosts and optional modules (<brio/player_modules.h>). Any thread. The generic reads answer `dValue` for a
/// missing key or another kind; a boolean counts as the number 0 or 1.
namespace video_processor {
BRIO_EXPORT int64_t returnIntegerValue(const Value& config, std::string_view key, int64_t dValue);
BRIO_EXPORT float returnFloatValue(const Value& config, std::string_view key, float dValue);
BRIO_EXPORT Value returnDictValue(const Value& config, std::string_view key, Value dValue);
BRIO_EXPORT std::optional<std::string> returnStringValue(const Value& config, std::string_view key,
                                                         std::optional<std::string> dValue);

/// "Enable" reads 1, or else "Enabled" does.
BRIO_EXPORT bool isEnabled(const Value& config);
BRIO_EXPORT float frameRateUpperBound(const Value& config);
BRIO_EXPORT float frameRateLowerBound(const Value& config);
BRIO_EXPORT int64_t longerSideUpperBound(const Value& config);
BRIO_EXPORT int64_t shorterSideUpperBound(const Value& config);
BRIO_EXPORT int64_t vBitrateLowerBoundInKbps(const Value& config);
BRIO_EXPORT std::optional<std::string> modelVersion(const Value& config);
BRIO_EXPORT std::optional<std::string> downloadHost(const Value& config);
BRIO_EXPORT std::optional<std::string> status(const Value& config);
BRIO_EXPORT std::optional<std::string> algorithmName(const Value& config);
BRIO_EXPORT int64_t useOCInterface(const Value& config);
BRIO_EXPORT bool isEnableUsePXFConfig(const Value& config);
BRIO_EXPORT bool usePXF(const Value& config);
BRIO_EXPORT bool usePxfSrSync(const Value& config);
BRIO_EXPORT bool useSoftPXF(const Value& config);
BRIO_EXPORT bool use15SR(const Value& config);
BRIO_EXPORT int64_t pxfAlgorithType(const Value& config);
BRIO_EXPORT int64_t pxfScaleType(const Value& config);
/// The smallest 32-bit integer when missing.
BRIO_EXPORT int64_t sharpLevel(const Value& config);
BRIO_EXPORT Value strategyConfig(const Value& config);
BRIO_EXPORT Value mutilSharpConfig(const Value& config);
}  // namespace video_processor

}  // namespace brio
