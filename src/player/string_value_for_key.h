#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <brio/value.h>

namespace brio {

/// The text of a dictionary entry: the entry itself when it is a text, written out when it is anything else
/// (a null entry reads "(null)"), and `defaultValue` when the dictionary has no such key or is no dictionary.
std::optional<std::string> stringValueForKey(const Value& dictionary, std::string_view key,
                                             std::optional<std::string> defaultValue);

}  // namespace brio
