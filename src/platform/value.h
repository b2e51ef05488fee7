#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <brio/value.h>

// The one way to read a Value. A boolean is a number, a wrong kind is absent, conversions saturate and nothing
// throws. Value's own get<T>(), at(), value(), dump() and const operator[] do throw or assert: leave them alone.

namespace brio {

// A value as one kind, or nothing.

bool isNumber(const Value& value);
std::optional<int64_t> asInt64(const Value& value);
std::optional<int32_t> asInt32(const Value& value);
std::optional<double> asDouble(const Value& value);
std::optional<float> asFloat(const Value& value);
/// Any number but 0 is true.
std::optional<bool> asBool(const Value& value);
std::optional<std::string> asText(const Value& value);
/// The texts in an array, in order; empty for anything but an array.
std::vector<std::string> textsIn(const Value& array);

// A member of a dictionary. A reference points into the dictionary, or at a null that is always there, so
// lookups chain: int64At(objectAt(data, "common"), "port").

/// Also true for a member that is null.
bool hasMember(const Value& object, std::string_view key);
const Value& member(const Value& object, std::string_view key);
/// Null unless the member is of that kind. Iterating over null visits nothing.
const Value& objectAt(const Value& object, std::string_view key);
const Value& arrayAt(const Value& object, std::string_view key);
/// Null for anything but an array, and past its end.
const Value& element(const Value& array, size_t index);

inline std::optional<int64_t> int64At(const Value& object, std::string_view key) {
  return asInt64(member(object, key));
}
inline std::optional<int32_t> int32At(const Value& object, std::string_view key) {
  return asInt32(member(object, key));
}
inline std::optional<double> doubleAt(const Value& object, std::string_view key) {
  return asDouble(member(object, key));
}
inline std::optional<float> floatAt(const Value& object, std::string_view key) { return asFloat(member(object, key)); }
inline std::optional<bool> boolAt(const Value& object, std::string_view key) { return asBool(member(object, key)); }
inline std::optional<std::string> textAt(const Value& object, std::string_view key) {
  return asText(member(object, key));
}

// For values that may arrive as a number or as its text. Anything else reads as 0 or false.

int64_t integerValue(const Value& value);
int32_t intValue(const Value& value);
double doubleValue(const Value& value);
float floatValue(const Value& value);
/// A text is true when it begins with Y, y, T, t or a number other than 0.
bool boolValue(const Value& value);

/// Copies the members of `source` over those of `target`, one level deep. A target that is no dictionary becomes
/// one; a source that is none adds nothing.
void mergeInto(Value& target, const Value& source);

/// The value, or null for nothing.
template <class T>
Value valueOrNull(const std::optional<T>& value) {
  return value ? Value(*value) : Value();
}

/// Copying, comparing and writing a Value recurse, so deeper text is refused.
inline constexpr int kMaxJsonDepth = 128;

/// Nothing for text that is not JSON or is nested too deeply.
std::optional<Value> parseJson(std::string_view text);
/// Null unless the text is a JSON object.
Value parseJsonObject(std::string_view text);
/// Compact JSON text. Bytes that are not UTF-8 come out as U+FFFD.
std::string writeJson(const Value& value);

/// For log lines: a text as it is, nothing as "(null)", anything else as JSON.
std::string describe(const Value& value);

}  // namespace brio
