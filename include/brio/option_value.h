#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <brio/geometry.h>
#include <brio/value.h>

namespace brio {

class QzAVTraitObject;

// The callbacks that a player core takes as options. It calls them on the main loop.
// A stream type is 0 for video and 1 for audio; time stamps are in milliseconds.

using PacketCallback = std::function<void(int32_t streamType, int64_t dts, int64_t pts)>;
/// For a packet received or a frame about to be rendered, with a dictionary that describes it.
using MediaInfoCallback = std::function<void(int32_t streamType, int64_t dts, int64_t pts, const Value& info)>;
using BinarySeiCallback = std::function<void(std::span<const uint8_t> payload)>;
/// For ABR decisions, SEI text and the core's log lines; `kind` is the decision kind, SEI kind or log level.
using TextCallback = std::function<void(int64_t kind, std::string_view text)>;
using StrategyParamsCallback = std::function<std::optional<std::string>(std::string_view key)>;

using CoreCallback =
    std::variant<PacketCallback, MediaInfoCallback, BinarySeiCallback, TextCallback, StrategyParamsCallback>;

/// What a numbered option carries. Nearly all take a number or a text; a null `Value` is "nothing".
using OptionValue = std::variant<Value, Rect, void*, CoreCallback, std::shared_ptr<QzAVTraitObject>>;

}  // namespace brio
