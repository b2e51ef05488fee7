/*
 * Splits a URL into parts, edits them and joins them again. The parts are held as they stand in
 * the text, still encoded: getters decode on the way out and setters encode on the way in. Query
 * edits work on the raw pieces between "&" and decode them just to compare names, so the items
 * they don't touch keep their exact bytes.
 */
#include "platform/url.h"

#include <algorithm>
#include <charconv>

#include <arpa/inet.h>
#include <fmt/format.h>
#include <uriparser/Uri.h>

#include "platform/text.h"

namespace brio {
namespace {

constexpr int kHighestPort = 65535;

// What each part may hold besides letters, digits and "-._~".
constexpr std::string_view kHostBytes = "!$&'()*+,;=";
constexpr std::string_view kPathBytes = "!$&'()*+,;=:@/";
constexpr std::string_view kQueryBytes = "!$&'()*+,;=:@/?";
// Lacks "&" and "=", which delimit items, and "+", which form decoding reads as a space.
constexpr std::string_view kQueryItemBytes = "!$'()*,;:@/?";

bool isUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || contains("-._~", {&c, 1});
}

/// The byte that a "%XX" at the start of `text` stands for.
std::optional<char> leadingEscape(std::string_view text) {
  if (text.size() < 3 || text[0] != '%') return std::nullopt;
  unsigned char byte = 0;
  // Both digits must be consumed: for "%4G" the conversion stops after the 4, so this is no
  // escape.
  if (std::from_chars(text.data() + 1, text.data() + 3, byte, 16).ptr != text.data() + 3) return std::nullopt;
  return static_cast<char>(byte);
}

std::optional<std::string> textOf(const UriTextRangeA& range) {
  if (!range.first) return std::nullopt;
  return std::string(range.first, range.afterLast);
}

QueryItem decodedItem(std::string_view item) {
  // Only the first "=" separates, so "a=b=c" is the name "a" with the value "b=c". Splitting comes
  // before decoding, so an escaped "=" stays part of its name or value.
  const size_t equals = item.find('=');
  if (equals == item.npos) return {percentDecoded(item), std::nullopt};
  return {percentDecoded(item.substr(0, equals)), percentDecoded(item.substr(equals + 1))};
}

std::string encodedItem(const QueryItem& item) {
  std::string text = percentEncodedQueryItem(item.name);
  if (item.value) text += "=" + percentEncodedQueryItem(*item.value);
  return text;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  UriUriA uri;
  if (text.empty() || uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), nullptr) != URI_SUCCESS) {
    return std::nullopt;
  }
  Url url;
  url.scheme_ = textOf(uri.scheme).value_or("");
  url.userInfo_ = textOf(uri.userInfo);
  url.host_ = textOf(uri.hostText);
  // The parser's host text comes without the brackets of an IP literal. They are put back so that
  // the joined text stays valid.
  if (uri.hostData.ip6 || uri.hostData.ipFuture.first) url.host_ = "[" + url.host_.value_or("") + "]";
  url.port_ = textOf(uri.portText);
  url.query_ = textOf(uri.query);
  url.fragment_ = textOf(uri.fragment);
  uriFreeUriMembersA(&uri);

  // The parser hands out the path in segments; cutting it from the text keeps it exact.
  text = text.substr(0, text.find_first_of("?#"));
  if (!url.scheme_.empty()) text.remove_prefix(url.scheme_.size() + 1);
  if (text.starts_with("//")) {
    text.remove_prefix(std::min(text.find('/', 2), text.size()));
    if (!url.host_) url.host_.emplace();
  }
  url.path_ = text;

  // The grammar accepts any run of digits, so a port such as 70000 gets past the parser and is
  // refused here.
  if (url.port_ && leadingInteger(*url.port_) > kHighestPort) return std::nullopt;
  return url;
}

std::string Url::absoluteString() const {
  std::string text;
  if (!scheme_.empty()) text += scheme_ + ":";
  if (host_) {
    text += "//";
    if (userInfo_) text += *userInfo_ + "@";
    text += *host_;
    if (port_) text += ":" + *port_;
    // After `setPath("a")` on host "h", this gives "//h/a"; without the slash the path would run
    // into the host.
    if (!path_.empty() && !path_.starts_with('/')) text += "/";
  }
  text += path_;
  if (query_) text += "?" + *query_;
  if (fragment_) text += "#" + *fragment_;
  return text;
}

std::string Url::host() const {
  if (!host_) return {};
  // A leading "[" has its closing partner, because `setHost` escapes the brackets of anything but
  // an IPv6 address.
  return host_->starts_with('[') ? host_->substr(1, host_->size() - 2) : percentDecoded(*host_);
}

std::optional<int> Url::port() const {
  if (!port_ || port_->empty()) return std::nullopt;
  return static_cast<int>(leadingInteger(*port_));
}

std::string Url::path() const { return percentDecoded(path_); }

std::vector<std::string> Url::pathComponents() const {
  std::vector<std::string> components;
  if (path_.starts_with('/')) components.emplace_back("/");
  // Splitting before decoding keeps "%2F" inside its piece. Empty pieces are dropped:
  // "/live//a.flv" gives "/", "live" and "a.flv".
  for (const std::string& piece : split(path_, "/")) {
    if (!piece.empty()) components.push_back(percentDecoded(piece));
  }
  return components;
}

QueryItems Url::queryItems() const {
  QueryItems items;
  for (const std::string& item : encodedItems()) items.push_back(decodedItem(item));
  return items;
}

std::optional<std::string> Url::queryValue(std::string_view name) const {
  for (QueryItem& item : queryItems()) {
    // An item without "=" answers nothing, just as a missing one does.
    if (item.name == name) return std::move(item.value);
  }
  return std::nullopt;
}

void Url::setScheme(std::string_view scheme) { scheme_ = percentEncoded(scheme, "+"); }

void Url::setHost(std::string_view host) {
  std::string bare(host);
  if (bare.starts_with('[') && bare.ends_with(']')) bare = bare.substr(1, bare.size() - 2);
  in6_addr address;
  // `inet_pton` stops at the first NUL, so without the search a host with a valid address before a
  // NUL would pass as a whole.
  const bool isIPv6 = bare.find('\0') == bare.npos && inet_pton(AF_INET6, bare.c_str(), &address) == 1;
  host_ = isIPv6 ? "[" + bare + "]" : percentEncoded(host, kHostBytes);
}

void Url::setPort(std::optional<int64_t> port) {
  if (!port) {
    port_.reset();
  } else if (*port >= 0 && *port <= kHighestPort) {
    port_ = std::to_string(*port);
  }
}

// Takes unencoded text: "%" is escaped too, so "a%20b" becomes "a%2520b".
void Url::setPath(std::string_view path) { path_ = percentEncoded(path, kPathBytes); }

void Url::setQuery(std::optional<std::string_view> query) {
  if (!query) return query_.reset();
  std::string text;
  for (size_t i = 0; i < query->size(); ++i) {
    // A "%" that starts a valid escape passes, and its digits follow as ordinary characters; any
    // other becomes "%25". So "a%20b%" turns into "a%20b%25".
    text += leadingEscape(query->substr(i)) ? "%" : percentEncoded(query->substr(i, 1), kQueryBytes);
  }
  query_ = std::move(text);
}

void Url::appendQueryItem(const QueryItem& item) {
  // An empty query counts as none, which avoids a leading "&".
  query_ = query_.value_or("").empty() ? encodedItem(item) : *query_ + "&" + encodedItem(item);
}

void Url::removeQueryItems(std::string_view name) {
  auto items = encodedItems();
  // Writing back only after a removal leaves an empty query, and its "?", in place.
  if (std::erase_if(items, [&](const std::string& item) { return decodedItem(item).name == name; }) > 0) {
    setEncodedItems(items);
  }
}

void Url::setQueryItem(const QueryItem& item) {
  const auto hasName = [&](const std::string& other) { return decodedItem(other).name == item.name; };
  auto items = encodedItems();
  const auto first = std::ranges::find_if(items, hasName);
  if (first == items.end()) return appendQueryItem(item);
  *first = encodedItem(item);
  // Setting "a" to 9 in "a=1&b=2&a=3" gives "a=9&b=2".
  items.erase(std::remove_if(first + 1, items.end(), hasName), items.end());
  setEncodedItems(items);
}

std::vector<std::string> Url::encodedItems() const {
  if (!query_ || query_->empty()) return {};
  return split(*query_, "&");
}

void Url::setEncodedItems(const std::vector<std::string>& items) {
  if (items.empty()) return query_.reset();
  query_ = fmt::to_string(fmt::join(items, "&"));
}

std::string percentEncoded(std::string_view text, std::string_view alsoAllowed) {
  std::string encoded;
  for (const char c : text) {
    if (isUnreserved(c) || contains(alsoAllowed, {&c, 1})) {
      encoded += c;
    } else {
      // The cast keeps bytes from 0x80 up from being formatted as negative numbers where char is
      // signed.
      fmt::format_to(std::back_inserter(encoded), "%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return encoded;
}

std::string percentEncodedQueryItem(std::string_view text) { return percentEncoded(text, kQueryItemBytes); }

// Decodes in a single pass, so "%2541" becomes "%41" and not "A".
std::string percentDecoded(std::string_view text) {
  std::string decoded;
  while (!text.empty()) {
    const auto byte = leadingEscape(text);
    decoded += byte.value_or(text.front());
    text.remove_prefix(byte ? 3 : 1);
  }
  return decoded;
}

}  // namespace brio
