#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value.h"

// The variants of an HLS master playlist, as the engine offers them to the library's variant choice before it
// plays one. Values, so any thread.

namespace brio::engine {

struct HlsVariant {
  /// Bits a second, from "BANDWIDTH"; 0 when absent.
  int64_t bandwidth = 0;
  /// From "RESOLUTION"; 0 when absent.
  int32_t width = 0;
  int32_t height = 0;
  /// Absolute, resolved against the playlist's own URL.
  std::string url;
};

/// The variants of a master playlist, in the order it lists them; none when `text` is not an HLS playlist or is
/// a media playlist. `playlistUrl` is where the text came from (after redirects); relative URIs resolve against it.
std::optional<std::vector<HlsVariant>> parseMasterPlaylist(std::string_view text, std::string_view playlistUrl);

/// What the variant-choice delegate is shown: {"variants": [{"bandwidth", "width", "height", "url"}, ...]}, where
/// "url" is the path and query of a variant that `playlistUrl`'s server serves itself, and the whole URL of one
/// that another server serves.
Value hlsStreamInfo(const std::vector<HlsVariant>& variants, std::string_view playlistUrl);

/// The variant of exactly `bandwidth`, else the highest below it, else the lowest. Without a choice (`bandwidth`
/// 0 or less), the first listed, which is where a playlist's author starts.
size_t chooseHlsVariant(const std::vector<HlsVariant>& variants, int64_t bandwidth);

/// `reference` resolved against the absolute URL `base` (RFC 3986, section 5.2).
std::string resolveUrlReference(std::string_view base, std::string_view reference);

}  // namespace brio::engine
