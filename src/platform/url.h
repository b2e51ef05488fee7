#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headers.h"

namespace brio {

/// One `name=value` of a query, without percent-encoding.
struct QueryItem {
  std::string name;
  /// Nothing when the item has no "=".
  std::optional<std::string> value;

  friend bool operator==(const QueryItem&, const QueryItem&) = default;
};
using QueryItems = std::vector<QueryItem>;

/// A URL or a relative reference, in parts.
///
/// CDN URLs are often signed, so an edit leaves every byte it doesn't concern as it was. Setters escape what
/// they are given: no argument can spill into another part.
class Url {
 public:
  /// Nothing for an empty text or one that breaks RFC 3986.
  static std::optional<Url> parse(std::string_view text);

  std::string absoluteString() const;

  /// As written; empty when there is none.
  const std::string& scheme() const { return scheme_; }
  /// Decoded, and without the brackets of an IPv6 address; empty when there is none.
  std::string host() const;
  std::optional<int> port() const;
  /// Decoded.
  std::string path() const;
  /// The decoded pieces of the path between slashes, led by "/" when it is absolute: "/", "live", "a.flv".
  std::vector<std::string> pathComponents() const;
  /// Still encoded, without the "?".
  const std::optional<std::string>& query() const { return query_; }
  QueryItems queryItems() const;
  /// The value of the first item of that name.
  std::optional<std::string> queryValue(std::string_view name) const;

  void setScheme(std::string_view scheme);
  void setHost(std::string_view host);
  /// A number that is no port leaves the port as it is; nothing removes it.
  void setPort(std::optional<int64_t> port);
  void setPath(std::string_view path);
  /// Takes text that is already encoded; only bytes that no query may hold are escaped.
  void setQuery(std::optional<std::string_view> query);
  void appendQueryItem(const QueryItem& item);
  /// Removes every item of that name, and the "?" with the last item.
  void removeQueryItems(std::string_view name);
  /// Replaces the first item of that name in place and removes the others; appends when there is none.
  void setQueryItem(const QueryItem& item);

  friend bool operator==(const Url&, const Url&) = default;

 private:
  Url() = default;

  std::vector<std::string> encodedItems() const;
  void setEncodedItems(const std::vector<std::string>& items);

  // All as they appear in the text.
  std::string scheme_;
  std::optional<std::string> userInfo_;
  std::optional<std::string> host_;
  std::optional<std::string> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

/// Escapes every byte but letters, digits, "-._~" and those in `alsoAllowed`.
std::string percentEncoded(std::string_view text, std::string_view alsoAllowed = {});
/// Escapes what a query item's name or value may not hold as it is, "&", "=" and "+" among them.
std::string percentEncodedQueryItem(std::string_view text);
/// A "%" that no two hexadecimal digits follow stays as it is, and so does a "+".
std::string percentDecoded(std::string_view text);

}  // namespace brio
