/*
 * Keeps headers in a map ordered without regard to case, so names that differ only in case share
 * an entry. Raw lines are split and trimmed, then merged into it; headerLines writes the map back
 * in name order.
 */
#include "platform/headers.h"

#include "platform/text.h"

namespace brio {

bool HeaderNameLess::operator()(std::string_view a, std::string_view b) const { return lessIgnoringCase(a, b); }

void appendHeader(Headers& headers, std::string name, std::string value) {
  // The value is passed as a copy because it is still needed when the name exists: "a" and then
  // "b" give "a, b".
  auto [entry, added] = headers.try_emplace(std::move(name), value);
  if (!added) entry->second += ", " + value;
}

std::optional<std::string> headerValue(const Headers& headers, std::string_view name) {
  const auto entry = headers.find(name);
  if (entry == headers.end()) return std::nullopt;
  return entry->second;
}

std::optional<std::pair<std::string, std::string>> headerOfLine(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == line.npos) return std::nullopt;
  const std::string_view name = trimmed(line.substr(0, colon));
  if (name.empty()) return std::nullopt;
  return std::pair(std::string(name), std::string(trimmed(line.substr(colon + 1))));
}

void appendHeaderLine(Headers& headers, std::string_view line) {
  if (auto header = headerOfLine(line)) appendHeader(headers, std::move(header->first), std::move(header->second));
}

std::string headerLines(const Headers& headers) {
  std::string text;
  for (const auto& [name, value] : headers) text += name + ": " + value + "\n";
  return text;
}

// The length 3 keeps the NUL in the set; without it the view would end before it.
bool isSafeHeaderText(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == text.npos; }

}  // namespace brio
