/*
 * Checks that the key exists before reading it, so an entry that holds null is written out as text
 * rather than replaced by the default.
 */
#include "player/string_value_for_key.h"

#include "platform/value.h"

namespace brio {

std::optional<std::string> stringValueForKey(const Value& dictionary, std::string_view key,
                                             std::optional<std::string> defaultValue) {
  if (!hasMember(dictionary, key)) return defaultValue;
  const Value& entry = member(dictionary, key);
  if (auto text = asText(entry)) return text;
  return describe(entry);
}

}  // namespace brio
