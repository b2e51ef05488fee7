/*
 * Reads and edits URLs that carry other URLs: a manifest with JSON in its path, and a local-proxy
 * URL with an escaped stream URL in its query. The readers unwrap these forms towards a stream
 * URL. The editors look at the scheme first and then change either the URL itself or the URL of
 * each rendition in the manifest. A manifest edit parses the path, changes a copy of the JSON and
 * writes the text back into the path, so a failed parse or serialisation has to be handled at both
 * ends.
 */
#include "stream/playable_url_forms.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "platform/text.h"
#include "platform/value.h"
#include "support/tool.h"

namespace brio {
namespace {

// Proxy and manifest URLs can be nested in each other. Each level is longer than the one inside it, so the walk
// ends by itself; the bound keeps a hostile URL from costing more than a few parses.
constexpr int kMaxNestedURLs = 32;

// Looks at the scheme alone and doesn't lowercase it; the host plays no part in whether an edit
// takes the manifest branch.
bool isManifestComponents(const Url& components) { return components.scheme() == kLLASHScheme; }

/// The manifest in the path without its first character, or null.
Value manifestInPath(const Url& url) {
  const std::string path = url.path();
  // `substr(1)` on an empty view throws `std::out_of_range`, so an empty path has to leave before
  // it.
  if (path.empty()) return nullptr;
  return parseJsonObject(std::string_view(path).substr(1));
}

/// The rendition marked as the default, or null.
const Value& defaultRendition(const Value& representations) {
  for (const Value& rendition : representations) {
    // The first marked rendition wins if several are marked. The reference points into
    // `representations`, which must outlive its use.
    if (int64At(rendition, "defaultSelect") == 1) return rendition;
  }
  // Static, because the function returns a reference and a local null would be gone by the time
  // the caller reads it.
  static const Value none;
  return none;
}

/// The URL that one proxy or manifest level stands for, or nothing at the innermost level.
std::optional<Url> innerURL(const Url& url) {
  const std::string scheme = lowercased(url.scheme());
  const std::string host = lowercased(url.host());
  if (scheme == kFerrowScheme && host == kFerrowHost) {
    // The query value is decoded once, which undoes the one escaping of `makeFerrowUrl` exactly; decoding again
    // would change escapes of the stream URL itself.
    const auto inner = url.queryValue(kFerrowURLQueryName);
    // A missing or unparsable value gives nothing, which `krp_remoteResponseURL` takes as the end
    // of the walk: it then answers the proxy URL itself.
    return inner ? Url::parse(*inner) : std::nullopt;
  }
  if (scheme == kLLASHScheme && host == kLLASHHost) {
    // The parsed manifest is a temporary that lives until the end of this statement, so the text
    // must be taken out of it here. Only a marked rendition is followed; there is no fallback to
    // the first one as in `krp_CDNPlayURL`.
    const auto inner =
        textAt(defaultRendition(arrayAt(objectAt(llashMPDData(url), "adaptationSet"), "representation")), "url");
    return inner ? Url::parse(*inner) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> editedRenditionURL(const std::optional<std::string>& url, LLashContentEdit edit,
                                              const LLashContentValue& value) {
  // A value of the wrong kind breaks out of the switch to the empty result below, and
  // `modifyLLashContent` then keeps the rendition's text.
  switch (edit) {
    case LLashContentEdit::AppendQueryItems:
      if (const auto* items = std::get_if<QueryItems>(&value)) return modifyUrlWithQueryItems(url, *items);
      break;
    case LLashContentEdit::HostIp:
      if (const auto* host = std::get_if<std::string>(&value)) return modifyUrlWithHostIp(url, *host);
      break;
    case LLashContentEdit::Protocol:
      if (const auto* scheme = std::get_if<std::string>(&value)) return modifyUrlWithProtocol(url, *scheme);
      break;
    case LLashContentEdit::Port:
      if (const auto* port = std::get_if<int64_t>(&value)) return modifyUrlWithPort(url, *port);
      break;
  }
  return std::nullopt;
}

/// Gives `url` the scheme a protocol suggestion names, except that a URL over TLS is never moved to plain HTTP: the
/// suggestion is only a default, and following it would send the stream and its headers in the clear, unverified.
void suggestScheme(Url& url, std::string_view scheme) {
  // With "http" suggested, an "https" URL stays "https"; with "https" suggested, an "http" URL is
  // moved up.
  if (scheme == "http" && lowercased(url.scheme()) == "https") return;
  url.setScheme(scheme);
}

/// Applies `edit` to the text of a URL; nothing for nothing or for text that is no URL.
template <class Edit>
std::optional<std::string> editedText(const std::optional<std::string>& text, Edit edit) {
  if (!text) return std::nullopt;
  auto url = Url::parse(*text);
  if (!url) return std::nullopt;
  // The edit changes the parsed copy in place, so the `modifyUrlWith...` functions differ only in
  // the lambda they pass.
  edit(*url);
  return url->absoluteString();
}

}  // namespace

std::string krp_CDNPlayURL(const Url& url) {
  const Value representations = llashRepresentationList(url);
  if (representations.is_null()) return url.absoluteString();
  const Value& marked = defaultRendition(representations);
  // `front()` needs an element, which `llashRepresentationList` guarantees: it answers null rather
  // than an empty array.
  return textAt(marked.is_null() ? representations.front() : marked, "url").value_or("");
}

std::string krp_host(const Url& url) {
  // The play URL can be empty text when the chosen rendition has no URL; then the parse or the
  // host check fails and the URL's own host is used.
  const auto cdn = Url::parse(krp_CDNPlayURL(url));
  if (cdn && !cdn->host().empty()) return cdn->host();
  return url.host();
}

// For a manifest whose default rendition is a proxy URL, the first pass gives the proxy URL, the
// second the stream URL, and the third finds nothing and stops.
Url krp_remoteResponseURL(const Url& url) {
  Url current = url;
  for (int level = 0; level < kMaxNestedURLs; ++level) {
    auto inner = innerURL(current);
    if (!inner) break;
    current = std::move(*inner);
  }
  return current;
}

std::optional<std::string> krp_liveStreamSessionID(const Url& url) {
  return krp_remoteResponseURL(url).queryValue(kSessionIDQueryName);
}

Value llashMPDData(const Url& url) {
  const std::string path = url.path();
  // The slash is required here, so the text after it is exactly what `llashURLReplacingManifest`
  // wrote behind its "/".
  if (!path.starts_with('/')) return nullptr;
  return parseJsonObject(std::string_view(path).substr(1));
}

Value llashRepresentationList(const Url& url) {
  if (lowercased(url.host()) != kLLASHHost) return nullptr;
  const Value mpd = llashMPDData(url);
  const Value& representations = arrayAt(objectAt(mpd, "adaptationSet"), "representation");
  if (representations.empty()) return nullptr;
  // Returned by value, since `representations` refers into the local `mpd`.
  return representations;
}

Value changeLLashContent(const Url& url, const Value& representations) {
  Value mpd = llashMPDData(url);
  if (!mpd.is_object()) return nullptr;
  Value adaptationSet = objectAt(mpd, "adaptationSet");
  // A missing or unusable "adaptationSet" is replaced by an empty object, so the new list has a
  // place to go.
  if (!adaptationSet.is_object()) adaptationSet = Value::object();
  adaptationSet["representation"] = representations;
  mpd["adaptationSet"] = std::move(adaptationSet);
  return mpd;
}

Url makeFerrowUrl(const Url& url, const QueryItems& items, int32_t port) {
  Url stream = url;
  for (const QueryItem& item : items) stream.appendQueryItem(item);
  // -1 means that the stream keeps its own port. The change applies to the inner stream URL, not
  // to the proxy's address.
  if (port != -1) stream.setPort(port);
  // Only letters, digits and "-._~" stay as they are, so the stream URL is one opaque query value.
  const std::string text =
      fmt::format("{}?{}={}", kFerrowProxyPrefix, kFerrowURLQueryName, percentEncoded(stream.absoluteString()));
  // If the built text doesn't parse, the answer is the URL as it came in, without `items` or the
  // port.
  return Url::parse(text).value_or(url);
}

Url krp_urlWithFerrow(const Url& url, bool perRendition, const QueryItems& items, int32_t port) {
  if (!perRendition) return makeFerrowUrl(url, items, port);

  std::optional<int64_t> abrPts;
  QueryItems rest;
  for (const QueryItem& item : items) {
    if (item.name == kAbrPtsQueryName) {
      // "abr_pts" is taken out of the items so that it lands in the manifest and not in the query
      // of each stream. If it occurs twice, the last one counts.
      abrPts = leadingInteger(item.value.value_or(""));
    } else {
      rest.push_back(item);
    }
  }

  Value representations = llashRepresentationList(url);
  if (representations.is_null()) return url;
  for (Value& rendition : representations) {
    if (!rendition.is_object()) continue;
    const auto text = textAt(rendition, "url");
    const auto rendered = text ? Url::parse(*text) : std::nullopt;
    // A rendition without a readable URL is left unwrapped, and the others are still wrapped.
    if (rendered) rendition["url"] = makeFerrowUrl(*rendered, rest, port).absoluteString();
  }
  Value mpd = changeLLashContent(url, representations);
  if (abrPts) {
    Value adaptationSet = objectAt(mpd, "adaptationSet");
    adaptationSet["defaultAbrPts"] = *abrPts;
    // Builds a new object around "adaptationSet", which drops the manifest's other top-level
    // members.
    mpd = Value{{"adaptationSet", std::move(adaptationSet)}};
  }
  const auto text = krp_JSONString(mpd);
  if (!text) return url;
  Url proxied = url;
  proxied.setPath("/" + *text);
  return proxied;
}

std::optional<Url> krp_URLWithQueryItems(const Url& components, const QueryItems& items) {
  if (isManifestComponents(components)) {
    return modifyLLashContent(components, LLashContentEdit::AppendQueryItems, items);
  }
  Url url = components;
  const QueryItems current = components.queryItems();
  auto added = items.begin();
  // With a=1 in the URL and a=1, b=2 in `items`, the front matches and only b=2 is appended, so
  // the bytes of a=1 aren't written again. With b=2 alone the query is cleared and rebuilt from
  // `items`.
  if (items.size() >= current.size() && std::equal(current.begin(), current.end(), items.begin())) {
    added += static_cast<std::ptrdiff_t>(current.size());
  } else {
    url.setQuery(std::nullopt);
  }
  for (; added != items.end(); ++added) url.appendQueryItem(*added);
  return url;
}

std::optional<Url> krp_replaceHostWithIp(const Url& components, std::string_view ip) {
  if (isManifestComponents(components)) {
    return modifyLLashContent(components, LLashContentEdit::HostIp, std::string(ip));
  }
  Url url = components;
  url.setHost(ip);
  return url;
}

std::optional<Url> krp_replaceProtocolWithTarget(const Url& components, std::string_view scheme) {
  if (isManifestComponents(components)) {
    return modifyLLashContent(components, LLashContentEdit::Protocol, std::string(scheme));
  }
  Url url = components;
  suggestScheme(url, scheme);
  return url;
}

std::optional<Url> krp_replacePort(const Url& components, int64_t port) {
  if (isManifestComponents(components)) return modifyLLashContent(components, LLashContentEdit::Port, port);
  Url url = components;
  url.setPort(port);
  return url;
}

std::optional<Url> modifyLLashContent(const Url& components, LLashContentEdit edit, const LLashContentValue& value) {
  Value mpd = manifestInPath(components);
  if (!mpd.is_object()) return std::nullopt;
  if (Value adaptationSet = objectAt(mpd, "adaptationSet"); adaptationSet.is_object()) {
    // Both levels are edited as copies and stored back from the inside out; without the two
    // assignments below, the edits would be lost.
    if (Value representations = arrayAt(adaptationSet, "representation"); representations.is_array()) {
      for (Value& rendition : representations) {
        const auto url = textAt(rendition, "url");
        if (!url) continue;
        if (auto edited = editedRenditionURL(url, edit, value)) rendition["url"] = std::move(*edited);
      }
      adaptationSet["representation"] = std::move(representations);
    }
    mpd["adaptationSet"] = std::move(adaptationSet);
  }
  return llashURLReplacingManifest(components, mpd);
}

std::optional<std::string> modifyUrlWithQueryItems(const std::optional<std::string>& url, const QueryItems& items) {
  return editedText(url, [&](Url& edited) {
    for (const QueryItem& item : items) edited.appendQueryItem(item);
  });
}

std::optional<std::string> modifyUrlWithHostIp(const std::optional<std::string>& url, std::string_view hostIp) {
  return editedText(url, [&](Url& edited) { edited.setHost(hostIp); });
}

std::optional<std::string> modifyUrlWithProtocol(const std::optional<std::string>& url, std::string_view scheme) {
  return editedText(url, [&](Url& edited) { suggestScheme(edited, scheme); });
}

std::optional<std::string> modifyUrlWithPort(const std::optional<std::string>& url, int64_t port) {
  return editedText(url, [&](Url& edited) { edited.setPort(port); });
}

std::optional<Url> llashURLReplacingManifest(const Url& url, const Value& manifest) {
  const auto text = krp_JSONString(manifest);
  if (!text) return std::nullopt;
  // Starting from a copy keeps the port and the query; only scheme, host and path are replaced.
  Url edited = url;
  edited.setScheme(kLLASHScheme);
  edited.setHost(kLLASHHost);
  edited.setPath("/" + *text);
  return edited;
}

}  // namespace brio
