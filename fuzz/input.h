#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brio::fuzz {

/// The fuzzer's input as text, for the targets whose input is text.
inline std::string_view textOf(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }

}  // namespace brio::fuzz
