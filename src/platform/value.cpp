/*
 * Reads, merges, parses and writes JSON values without letting a wrong kind throw. The strict
 * readers answer nothing for a wrong kind, and the lenient ones also take numbers written as text
 * and fall back on zero or false. Lookups return references, with one shared null for whatever is
 * absent, so they can be chained. Narrower numbers are read through the 64-bit readers and then
 * limited to their range.
 */
#include "platform/value.h"

#include <algorithm>
#include <cfloat>

#include "platform/saturate.h"
#include "platform/text.h"

namespace brio {
namespace {

const Value& null() {
  // Never freed, so references to it stay valid even while static objects are being destroyed.
  static const Value& value = *new Value;
  return value;
}

const std::string* textOf(const Value& value) { return value.get_ptr<const std::string*>(); }

// Converting a double beyond float's range is undefined, so it is clamped first: 1e300 and
// infinity become FLT_MAX. A NaN passes through.
float toFloat(double number) { return static_cast<float>(std::clamp<double>(number, -FLT_MAX, FLT_MAX)); }

// A flat scan that runs before the parser and uses no recursion itself. It only counts brackets;
// whether they match is left to the parser.
bool isNestedTooDeeply(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skips the escaped character, so the quote in \" doesn't end the string and brackets after
      // it still count as text.
      if (c == '\\') ++i;
      inString = c != '"';
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // 128 open levels pass; the 129th is refused.
      if (++depth > kMaxJsonDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

bool isNumber(const Value& value) { return value.is_number() || value.is_boolean(); }

std::optional<int64_t> asInt64(const Value& value) {
  switch (value.type()) {
    case Value::value_t::boolean: return value.get<bool>() ? 1 : 0;
    case Value::value_t::number_integer: return value.get<int64_t>();
    // Unsigned values above the int64 maximum become that maximum instead of turning negative.
    case Value::value_t::number_unsigned: return saturate<int64_t>(value.get<uint64_t>());
    case Value::value_t::number_float: return saturate<int64_t>(value.get<double>());
    default: return std::nullopt;
  }
}

std::optional<int32_t> asInt32(const Value& value) {
  if (const auto number = asInt64(value)) return saturate<int32_t>(*number);
  return std::nullopt;
}

std::optional<double> asDouble(const Value& value) {
  // Booleans come first because the library's `is_number` is false for them.
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number()) return value.get<double>();
  return std::nullopt;
}

std::optional<float> asFloat(const Value& value) {
  if (const auto number = asDouble(value)) return toFloat(*number);
  return std::nullopt;
}

std::optional<bool> asBool(const Value& value) {
  // Goes through double so that 0.5 is true; as an integer it would be cut to 0.
  if (const auto number = asDouble(value)) return *number != 0;
  return std::nullopt;
}

std::optional<std::string> asText(const Value& value) {
  if (const std::string* text = textOf(value)) return *text;
  return std::nullopt;
}

std::vector<std::string> textsIn(const Value& array) {
  std::vector<std::string> texts;
  if (!array.is_array()) return texts;
  for (const Value& entry : array) {
    if (const std::string* text = textOf(entry)) texts.push_back(*text);
  }
  return texts;
}

bool hasMember(const Value& object, std::string_view key) { return object.contains(key); }

const Value& member(const Value& object, std::string_view key) {
  // `find` answers `end()` for anything but an object, so a null from an earlier lookup is fine
  // here.
  const auto found = object.find(key);
  return found != object.end() ? *found : null();
}

const Value& objectAt(const Value& object, std::string_view key) {
  const Value& value = member(object, key);
  return value.is_object() ? value : null();
}

const Value& arrayAt(const Value& object, std::string_view key) {
  const Value& value = member(object, key);
  return value.is_array() ? value : null();
}

const Value& element(const Value& array, size_t index) {
  return array.is_array() && index < array.size() ? array[index] : null();
}

int64_t integerValue(const Value& value) {
  const std::string* text = textOf(value);
  return text ? leadingInteger(*text) : asInt64(value).value_or(0);
}

// The number 5000000000 reads as 2147483647 rather than wrapping round.
int32_t intValue(const Value& value) { return saturate<int32_t>(integerValue(value)); }

double doubleValue(const Value& value) {
  const std::string* text = textOf(value);
  return text ? leadingDouble(*text) : asDouble(value).value_or(0);
}

float floatValue(const Value& value) { return toFloat(doubleValue(value)); }

bool boolValue(const Value& value) {
  const std::string* text = textOf(value);
  if (!text) return asBool(value).value_or(false);
  // The position must be 0: a Y or T further on doesn't count, and an empty text gives npos.
  return trimmed(*text).find_first_of("YyTt") == 0 || leadingInteger(*text) != 0;
}

void mergeInto(Value& target, const Value& source) {
  if (!target.is_object()) target = Value::object();
  // `update` throws when its argument is no object, hence the test. Members that are objects
  // themselves are replaced, not merged.
  if (source.is_object()) target.update(source);
}

std::optional<Value> parseJson(std::string_view text) {
  if (isNestedTooDeeply(text)) return std::nullopt;
  // With exceptions off, a syntax error yields a discarded value, which must not leave this
  // function.
  Value value = Value::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return std::make_optional(std::move(value));
}

Value parseJsonObject(std::string_view text) {
  auto value = parseJson(text);
  return value && value->is_object() ? std::move(*value) : Value();
}

// An indent of -1 keeps the text on one line. The library's default error handler would throw on
// bytes that are not UTF-8.
std::string writeJson(const Value& value) { return value.dump(-1, ' ', false, Value::error_handler_t::replace); }

std::string describe(const Value& value) {
  if (const std::string* text = textOf(value)) return *text;
  return value.is_null() ? "(null)" : writeJson(value);
}

}  // namespace brio
