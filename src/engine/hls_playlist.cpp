/*
 * Parses the text of an HLS master playlist into variants with resolved URLs, describes them for a
 * choice, and writes the chosen one back out as a small playlist. Parsing collects variants and
 * renditions separately and joins them at the end; the two choosing functions then work on that
 * result, and their picks are what the writer takes. A variant is chosen by index and a rendition
 * by the id given while parsing, so both have meaning only against the same parsed list. The
 * functions keep no state between calls.
 */
#include "engine/hls_playlist.h"

#include <algorithm>

#include "platform/text.h"

namespace brio::engine {
namespace {

// The colon belongs to the tag, so cutting the tag's length off a line leaves just the attribute
// list.
constexpr std::string_view kStreamInfTag = "#EXT-X-STREAM-INF:";
constexpr std::string_view kMediaTag = "#EXT-X-MEDIA:";
/// The rendition types that the engine plays; subtitles and captions it doesn't show.
constexpr std::string_view kRenditionTypes[] = {"AUDIO", "VIDEO"};

/// The value of `name` in an attribute list (`NAME=value,NAME="quoted, value"`), without quotes.
std::optional<std::string_view> attribute(std::string_view list, std::string_view name) {
  // The result is a view into `list`, so it lives only as long as that text. The first attribute
  // of a matching name wins.
  size_t at = 0;
  while (at < list.size()) {
    const size_t equals = list.find('=', at);
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = trimmed(list.substr(at, equals - at));
    size_t valueStart = equals + 1;
    size_t valueEnd;
    size_t next;
    // A quoted value ends at its closing quote, not at a comma. In `CODECS="a,b",BANDWIDTH=5` the
    // value is `a,b`, and the search for the next comma starts at the closing quote, so the next
    // key read is `BANDWIDTH`. A missing closing quote makes the value run to the end of the list.
    if (valueStart < list.size() && list[valueStart] == '"') {
      ++valueStart;
      valueEnd = list.find('"', valueStart);
      if (valueEnd == std::string_view::npos) valueEnd = list.size();
      next = list.find(',', valueEnd);
    } else {
      valueEnd = list.find(',', valueStart);
      if (valueEnd == std::string_view::npos) valueEnd = list.size();
      // For the last attribute this is the list's size, so `at` lands one past it and the loop
      // ends.
      next = valueEnd;
    }
    if (key == name) return list.substr(valueStart, valueEnd - valueStart);
    if (next == std::string_view::npos) return std::nullopt;
    at = next + 1;
  }
  return std::nullopt;
}

/// Where the scheme and authority of an absolute URL end: the index of its path.
size_t pathStart(std::string_view url) {
  const size_t scheme = url.find("://");
  // Zero makes the caller's origin empty, which `hlsStreamInfo` takes as "no server to compare
  // with".
  if (scheme == std::string_view::npos) return 0;
  const size_t path = url.find_first_of("/?#", scheme + 3);
  return path == std::string_view::npos ? url.size() : path;
}

/// RFC 3986, 5.2.4.
std::string removeDotSegments(std::string_view path) {
  std::vector<std::string_view> kept;
  size_t at = 0;
  const bool absolute = !path.empty() && path[0] == '/';
  if (absolute) at = 1;
  bool trailingSlash = false;
  // `<=` lets a path that ends in a slash yield one last empty segment. For `/a/`, `at` reaches 3,
  // the path's size, and that empty segment sets `trailingSlash`; with `<` the result would be
  // `/a`.
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(at, end - at);
    const bool last = end == path.size();
    trailingSlash = false;
    if (segment == "..") {
      // A `..` above the root has nothing to remove and is dropped: `/../a` becomes `/a`.
      if (!kept.empty()) kept.pop_back();
      trailingSlash = true;
    } else if (segment == ".") {
      trailingSlash = true;
    } else if (!last || !segment.empty()) {
      // Empty segments in the middle are kept, so `/a//b` stays as it is.
      kept.push_back(segment);
    } else {
      trailingSlash = true;
    }
    at = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  // With nothing kept, an absolute path is already `/`, and another slash would double it.
  if (trailingSlash && !kept.empty()) out += '/';
  return out;
}

}  // namespace

std::string resolveUrlReference(std::string_view base, std::string_view reference) {
  const size_t colon = reference.find(':');
  const size_t delimiter = reference.find_first_of("/?#");
  // A colon before any `/`, `?` or `#` ends a scheme, so the reference is already absolute. In
  // `a/b:c` the slash comes first, and the reference is relative.
  if (colon != std::string_view::npos && colon > 0 && (delimiter == std::string_view::npos || colon < delimiter)) {
    return std::string(reference);
  }
  const size_t schemeEnd = base.find("://");
  if (schemeEnd == std::string_view::npos) return std::string(reference);
  // `schemeEnd + 1` takes the colon along, so the base gives `https:` and the reference brings its
  // own slashes and host.
  if (reference.starts_with("//")) return std::string(base.substr(0, schemeEnd + 1)) + std::string(reference);
  const size_t pathAt = pathStart(base);
  const std::string_view origin = base.substr(0, pathAt);
  std::string_view basePath = base.substr(pathAt);
  // The base's query must go before the search for the last slash below, since a query may contain
  // slashes too.
  basePath = basePath.substr(0, std::min(basePath.find_first_of("?#"), basePath.size()));
  if (reference.empty()) return std::string(base.substr(0, std::min(base.find('#'), base.size())));
  if (reference[0] == '/') {
    // Only the path has its dot segments removed; dots and slashes in a query are data.
    const size_t query = std::min(reference.find_first_of("?#"), reference.size());
    return std::string(origin) + removeDotSegments(reference.substr(0, query)) + std::string(reference.substr(query));
  }
  if (reference[0] == '?' || reference[0] == '#') {
    std::string path(basePath.empty() ? "/" : basePath);
    return std::string(origin) + path + std::string(reference);
  }
  const size_t slash = basePath.rfind('/');
  // The reference replaces what follows the base path's last slash. Base path `/v/master.m3u8`
  // with `../low/i.m3u8?k=2` merges to `/v/../low/i.m3u8`, which becomes `/low/i.m3u8`, and `?k=2`
  // is put back after it.
  std::string merged = slash == std::string_view::npos ? "/" : std::string(basePath.substr(0, slash + 1));
  const size_t query = std::min(reference.find_first_of("?#"), reference.size());
  merged += reference.substr(0, query);
  return std::string(origin) + removeDotSegments(merged) + std::string(reference.substr(query));
}

std::optional<std::vector<HlsVariant>> parseMasterPlaylist(std::string_view text, std::string_view playlistUrl) {
  // A byte order mark would otherwise stand before `#EXTM3U` and fail the check below.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!trimmed(text).starts_with("#EXTM3U")) return std::nullopt;
  std::vector<HlsVariant> variants;
  /// The groups each variant names, by rendition type; renditions may be listed after the variants that use them.
  std::vector<std::vector<std::pair<std::string, std::string>>> groups;
  std::vector<HlsRendition> renditions;
  std::optional<HlsVariant> pending;
  std::vector<std::pair<std::string, std::string>> pendingGroups;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trimmed(text.substr(at, end - at));
    at = end + 1;
    if (line.empty()) continue;
    if (line.starts_with(kMediaTag)) {
      const std::string_view attributes = line.substr(kMediaTag.size());
      HlsRendition rendition;
      // Renditions of every type are counted, even those never played, so the ids of a variant's
      // renditions can have gaps.
      rendition.id = static_cast<int32_t>(std::min<size_t>(renditions.size(), INT32_MAX));
      rendition.type = std::string(attribute(attributes, "TYPE").value_or(""));
      rendition.groupId = std::string(attribute(attributes, "GROUP-ID").value_or(""));
      rendition.name = std::string(attribute(attributes, "NAME").value_or(""));
      rendition.language = std::string(attribute(attributes, "LANGUAGE").value_or(""));
      rendition.isDefault = attribute(attributes, "DEFAULT") == "YES";
      rendition.autoselect = attribute(attributes, "AUTOSELECT") == "YES";
      if (const auto uri = attribute(attributes, "URI"); uri && !uri->empty()) {
        rendition.url = resolveUrlReference(playlistUrl, *uri);
      }
      renditions.push_back(std::move(rendition));
      continue;
    }
    if (line.starts_with(kStreamInfTag)) {
      const std::string_view attributes = line.substr(kStreamInfTag.size());
      HlsVariant variant;
      if (const auto bandwidth = attribute(attributes, "BANDWIDTH")) variant.bandwidth = leadingInteger(*bandwidth);
      if (const auto resolution = attribute(attributes, "RESOLUTION")) {
        const size_t x = resolution->find_first_of("xX");
        if (x != std::string_view::npos) {
          variant.width =
              static_cast<int32_t>(std::clamp<int64_t>(leadingInteger(resolution->substr(0, x)), 0, INT32_MAX));
          variant.height =
              static_cast<int32_t>(std::clamp<int64_t>(leadingInteger(resolution->substr(x + 1)), 0, INT32_MAX));
        }
      }
      if (const auto codecs = attribute(attributes, "CODECS")) variant.codecs = std::string(*codecs);
      pendingGroups.clear();
      for (const std::string_view type : kRenditionTypes) {
        if (const auto group = attribute(attributes, type)) pendingGroups.emplace_back(type, *group);
      }
      // A second stream tag before any URI line replaces the first, which then yields no variant.
      pending = std::move(variant);
      continue;
    }
    // Other tags and comments leave `pending` alone, so they may stand between a stream tag and
    // its URI.
    if (line[0] == '#') continue;
    // A URI line: the variant that the tag before it described, or a segment of a media playlist.
    if (!pending) continue;
    pending->url = resolveUrlReference(playlistUrl, line);
    variants.push_back(std::move(*pending));
    // Pushed together with the variant, so `groups[i]` belongs to `variants[i]`; the join below
    // relies on it.
    groups.push_back(std::move(pendingGroups));
    pending.reset();
    pendingGroups.clear();
  }
  // The URI lines of a media playlist have no stream tag before them, so it ends up here with no
  // variants.
  if (variants.empty()) return std::nullopt;
  for (size_t i = 0; i < variants.size(); ++i) {
    for (const HlsRendition& rendition : renditions) {
      const bool named = std::ranges::any_of(groups[i], [&](const auto& group) {
        // The type counts as well as the id, since an audio and a video group may share a name.
        return group.first == rendition.type && group.second == rendition.groupId;
      });
      if (named) variants[i].renditions.push_back(rendition);
    }
  }
  return variants;
}

Value hlsStreamInfo(const std::vector<HlsVariant>& variants, std::string_view playlistUrl) {
  const std::string_view origin = playlistUrl.substr(0, pathStart(playlistUrl));
  Value list = Value::array();
  for (const HlsVariant& variant : variants) {
    std::string_view url = variant.url;
    // The prefix alone isn't enough: an origin on host `cdn` is also a prefix of a URL on host
    // `cdn2`. Comparing where the path starts tells them apart.
    if (!origin.empty() && url.starts_with(origin) && pathStart(url) == origin.size()) url.remove_prefix(origin.size());
    Value entry = Value::object();
    entry["bandwidth"] = variant.bandwidth;
    entry["width"] = variant.width;
    entry["height"] = variant.height;
    entry["url"] = std::string(url.empty() ? "/" : url);
    if (!variant.renditions.empty()) {
      Value renditions = Value::array();
      for (const HlsRendition& rendition : variant.renditions) {
        renditions.push_back(Value{{"id", rendition.id},
                                   {"type", rendition.type},
                                   {"group", rendition.groupId},
                                   {"name", rendition.name},
                                   {"language", rendition.language},
                                   {"default", rendition.isDefault}});
      }
      entry["renditions"] = std::move(renditions);
    }
    list.push_back(std::move(entry));
  }
  Value info = Value::object();
  info["variants"] = std::move(list);
  return info;
}

size_t chooseHlsVariant(const std::vector<HlsVariant>& variants, int64_t bandwidth) {
  // An empty list also gives 0, so the caller must check for one before indexing.
  if (variants.empty() || bandwidth <= 0) return 0;
  std::optional<size_t> below;
  size_t lowest = 0;
  for (size_t i = 0; i < variants.size(); ++i) {
    const int64_t candidate = variants[i].bandwidth;
    if (candidate == bandwidth) return i;
    // With 800, 2000 and 5000 listed, a wish for 3000 gives index 1; a wish for 500 leaves `below`
    // unset and gives the lowest, index 0. The strict comparisons keep the first listed of equals.
    if (candidate < bandwidth && (!below || candidate > variants[*below].bandwidth)) below = i;
    if (candidate < variants[lowest].bandwidth) lowest = i;
  }
  return below.value_or(lowest);
}

std::vector<HlsRendition> chooseHlsRenditions(const HlsVariant& variant, int32_t chosenId) {
  std::vector<HlsRendition> chosen;
  for (const std::string_view type : kRenditionTypes) {
    const HlsRendition* pick = nullptr;
    for (const HlsRendition& rendition : variant.renditions) {
      if (rendition.type != type) continue;
      // Ids are unique within a playlist, so `chosenId` settles at most one type; the other falls
      // back to its default or first.
      if (rendition.id == chosenId) {
        pick = &rendition;
        break;
      }
      if (!pick || (rendition.isDefault && !pick->isDefault)) pick = &rendition;
    }
    // The URL is checked only after the pick. If the pick is carried by the variant's own stream,
    // the type is left out rather than given to another rendition that has a URL.
    if (pick && !pick->url.empty()) chosen.push_back(*pick);
  }
  return chosen;
}

std::string hlsMasterPlaylist(const HlsVariant& variant, const std::vector<HlsRendition>& renditions) {
  // Quotes can't stand inside a quoted attribute; a URI line ends at its line break.
  const auto quoted = [](std::string_view text) {
    std::string out;
    for (const char c : text) {
      if (c != '"' && c != '\r' && c != '\n') out += c;
    }
    return "\"" + out + "\"";
  };
  std::string text = "#EXTM3U\n";
  std::string groups;
  for (const HlsRendition& rendition : renditions) {
    text += "#EXT-X-MEDIA:TYPE=" + rendition.type + ",GROUP-ID=" + quoted(rendition.groupId) +
            ",NAME=" + quoted(rendition.name.empty() ? rendition.groupId : rendition.name) +
            ",DEFAULT=YES,AUTOSELECT=YES,URI=" + quoted(rendition.url) + "\n";
    // Each rendition adds a group attribute to the variant's tag. `chooseHlsRenditions` gives at
    // most one per type, so neither attribute is repeated.
    groups += "," + rendition.type + "=" + quoted(rendition.groupId);
  }
  // The tag requires a bandwidth, so an unknown one, 0, is written as 1.
  text += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(std::max<int64_t>(variant.bandwidth, 1));
  if (variant.width > 0 && variant.height > 0) {
    text += ",RESOLUTION=" + std::to_string(variant.width) + "x" + std::to_string(variant.height);
  }
  if (!variant.codecs.empty()) text += ",CODECS=" + quoted(variant.codecs);
  text += groups + "\n";
  std::string uri = variant.url;
  std::erase_if(uri, [](char c) { return c == '\r' || c == '\n'; });
  return text + uri + "\n";
}

}  // namespace brio::engine
