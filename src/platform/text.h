#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Byte-wise text helpers. None of them depends on the locale.

namespace brio {

std::string lowercased(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
/// Whether `a` comes before `b` when the case of their letters is ignored.
bool lessIgnoringCase(std::string_view a, std::string_view b);
inline bool contains(std::string_view text, std::string_view piece) { return text.find(piece) != text.npos; }

/// Without the white space at both ends. The result points into `text`.
std::string_view trimmed(std::string_view text);

/// The pieces between separators, empty ones included: always one more than there are separators.
std::vector<std::string> split(std::string_view text, std::string_view separator);
std::string replacingAll(std::string_view text, std::string_view piece, std::string_view replacement);

/// The number that `text` begins with, after white space; 0 when it begins with none. "12px" is 12.
int64_t leadingInteger(std::string_view text);
double leadingDouble(std::string_view text);

}  // namespace brio
