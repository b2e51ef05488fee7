#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <brio/value.h>

#include "platform/url.h"

// The URL forms that the library builds and reads besides a stream's own URL, and the edits the controller makes
// to a URL before it plays it:
//
// - A synthetic manifest, "mem://llash/<JSON>": several renditions of one source in one URL. The path holds the
//   compact JSON text of the manifest object, percent-encoded as a path requires; reading the path gives the text
//   back. Its "adaptationSet"."representation" lists the renditions, each with at least "url", "qualityType" and
//   "defaultSelect" (0 or 1); the edits here change those and pass every other member through.
// - A local-proxy URL, "live://127.0.0.1?u0=<escaped stream URL>", through which the stream-IO module serves a
//   stream.
//
// The edits of a manifest apply to each rendition's URL. Every edit leaves the bytes and the order of the query
// items it doesn't touch as they were, since CDN URLs are often signed. Free functions over values, so any thread.

namespace brio {

inline constexpr char kLLASHScheme[] = "mem";
inline constexpr char kLLASHHost[] = "llash";
inline constexpr char kFerrowProxyPrefix[] = "live://127.0.0.1";
inline constexpr char kFerrowScheme[] = "live";
inline constexpr char kFerrowHost[] = "127.0.0.1";
/// The query item of a local-proxy URL that carries the stream URL.
inline constexpr char kFerrowURLQueryName[] = "u0";
inline constexpr char kAbrPtsQueryName[] = "abr_pts";
inline constexpr char kSessionIDQueryName[] = "_session_id";

// Reading.

/// For a manifest URL (host "llash" with at least one rendition) the "url" of the rendition marked as the
/// default, else of the first one; empty when that rendition has no URL text. For any other URL its text.
std::string krp_CDNPlayURL(const Url& url);
/// The host of `krp_CDNPlayURL`, or the URL's own host when that has none.
std::string krp_host(const Url& url);
/// The stream URL behind a local-proxy URL or behind the default rendition of a manifest, however deeply they are
/// nested; the URL itself when there is nothing behind it.
Url krp_remoteResponseURL(const Url& url);
/// The "_session_id" of `krp_remoteResponseURL`.
std::optional<std::string> krp_liveStreamSessionID(const Url& url);

/// The manifest object in the path, or null when the path holds no JSON object.
Value llashMPDData(const Url& url);
/// "adaptationSet"."representation" of a URL whose host is "llash" (in any case), when it is an array of at least
/// one element; null otherwise.
Value llashRepresentationList(const Url& url);
/// A copy of the manifest with "adaptationSet"."representation" replaced by `representations`; null without a
/// manifest.
Value changeLLashContent(const Url& url, const Value& representations);

// Local-proxy URLs.

/// The proxy form of `url` once `items` are appended to its query and, unless `port` is -1, its port changed.
Url makeFerrowUrl(const Url& url, const QueryItems& items, int32_t port);
/// Without `perRendition`, the proxy form of the URL itself. With it, each rendition of a manifest is wrapped
/// instead (a URL without renditions is answered as it is), and an "abr_pts" among `items` becomes the
/// manifest's "defaultAbrPts": the manifest then keeps "adaptationSet" alone.
Url krp_urlWithFerrow(const Url& url, bool perRendition, const QueryItems& items, int32_t port);

// Edits. A URL whose scheme is exactly "mem" is a manifest: its renditions change, while it stays "mem://llash" and
// keeps its own port and query. A manifest whose path holds no JSON object gives nothing. Any other URL is edited
// itself. The argument is left as it is; the edited URL is the answer.

/// A manifest's renditions each get `items` after their own. Any other URL's items become exactly `items`: those
/// it already had, in front, keep their bytes.
std::optional<Url> krp_URLWithQueryItems(const Url& components, const QueryItems& items);
std::optional<Url> krp_replaceHostWithIp(const Url& components, std::string_view ip);
std::optional<Url> krp_replaceProtocolWithTarget(const Url& components, std::string_view scheme);
std::optional<Url> krp_replacePort(const Url& components, int64_t port);

/// What `modifyLLashContent` does to each rendition's URL.
enum class LLashContentEdit {
  AppendQueryItems = 1,
  HostIp = 2,
  Protocol = 3,
  Port = 5,
};
/// Query items for `AppendQueryItems`, text for `HostIp` and `Protocol`, a number for `Port`. A value of another
/// kind leaves the renditions as they are.
using LLashContentValue = std::variant<QueryItems, std::string, int64_t>;

/// The manifest with every rendition URL edited; nothing when the path holds no JSON object. A rendition whose URL
/// the edit can't read keeps it.
std::optional<Url> modifyLLashContent(const Url& components, LLashContentEdit edit, const LLashContentValue& value);

// The edits of one rendition URL's text; nothing for nothing or for text that is no URL.

std::optional<std::string> modifyUrlWithQueryItems(const std::optional<std::string>& url, const QueryItems& items);
std::optional<std::string> modifyUrlWithHostIp(const std::optional<std::string>& url, std::string_view hostIp);
std::optional<std::string> modifyUrlWithProtocol(const std::optional<std::string>& url, std::string_view scheme);
std::optional<std::string> modifyUrlWithPort(const std::optional<std::string>& url, int64_t port);

/// `url` with its path set to "/" and the compact JSON text of `manifest` (no spaces, CR or LF, also none inside
/// texts), and its scheme and host those of a manifest; nothing when `manifest` is no dictionary.
std::optional<Url> llashURLReplacingManifest(const Url& url, const Value& manifest);

}  // namespace brio
