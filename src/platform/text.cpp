/*
 * Compares, trims, splits and parses text byte by byte. Only the letters A to Z are folded, so the
 * bytes of other UTF-8 characters pass unchanged. Both number parsers prepare their input with
 * numberText and ignore whatever follows the number.
 */
#include "platform/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace brio {
namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// std::from_chars takes neither white space nor a plus sign.
std::string_view numberText(std::string_view text) {
  text = trimmed(text);
  // The plus of "+-5" stays, so that parsing fails and gives 0 instead of -5.
  if (text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);
  return text;
}

}  // namespace

std::string lowercased(std::string_view text) {
  std::string result(text);
  std::ranges::transform(result, result.begin(), lower);
  return result;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) { return std::ranges::equal(a, b, {}, lower, lower); }

bool lessIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::lexicographical_compare(a, b, {}, lower, lower);
}

std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == text.npos) return {};
  return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  // An empty separator would match at 0 for ever, so the text then comes back whole. Splitting
  // "a,b," at "," gives "a", "b" and "".
  for (size_t end; !separator.empty() && (end = text.find(separator)) != text.npos;) {
    pieces.emplace_back(text.substr(0, end));
    text.remove_prefix(end + separator.size());
  }
  pieces.emplace_back(text);
  return pieces;
}

std::string replacingAll(std::string_view text, std::string_view piece, std::string_view replacement) {
  std::string result;
  // The search resumes after each match and never rereads a replacement: "aaa" with "aa" replaced
  // by "a" gives "aa".
  for (size_t at; !piece.empty() && (at = text.find(piece)) != text.npos;) {
    result.append(text.substr(0, at)).append(replacement);
    text.remove_prefix(at + piece.size());
  }
  return result.append(text);
}

int64_t leadingInteger(std::string_view text) {
  text = numberText(text);
  int64_t number = 0;
  if (std::from_chars(text.data(), text.data() + text.size(), number).ec == std::errc::result_out_of_range) {
    // An out-of-range number is not stored, so the sign picks the limit. Text without digits keeps
    // the initial 0.
    return text.starts_with('-') ? INT64_MIN : INT64_MAX;
  }
  return number;
}

double leadingDouble(std::string_view text) {
  text = numberText(text);
  double number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);
  // "inf" and "nan" do parse, hence the check. "1e999" gives 0 too, unlike an integer out of
  // range, which is clamped.
  return std::isfinite(number) ? number : 0;
}

}  // namespace brio
