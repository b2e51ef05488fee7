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

/// An alternative rendition (EXT-X-MEDIA) that a variant names through its "AUDIO" or "VIDEO" group.
struct HlsRendition {
  /// Its place among the playlist's renditions, counted from 0: what the library's rendition choice answers.
  int32_t id = 0;
  /// "AUDIO" or "VIDEO".
  std::string type;
  std::string groupId;
  std::string name;
  std::string language;
  bool isDefault = false;
  bool autoselect = false;
  /// Absolute; empty when the variant's own stream carries this rendition.
  std::string url;

  bool operator==(const HlsRendition&) const = default;
};

struct HlsVariant {
  /// Bits a second, from "BANDWIDTH"; 0 when absent.
  int64_t bandwidth = 0;
  /// From "RESOLUTION"; 0 when absent.
  int32_t width = 0;
  int32_t height = 0;
  /// Absolute, resolved against the playlist's own URL.
  std::string url;
  /// From "CODECS"; empty when absent.
  std::string codecs;
  /// The renditions of the groups it names, in the order the playlist lists them.
  std::vector<HlsRendition> renditions;
};

/// The variants of a master playlist, in the order it lists them; none when `text` is not an HLS playlist or is
/// a media playlist. `playlistUrl` is where the text came from (after redirects); relative URIs resolve against it.
std::optional<std::vector<HlsVariant>> parseMasterPlaylist(std::string_view text, std::string_view playlistUrl);

/// What the variant-choice delegate is shown: {"variants": [{"bandwidth", "width", "height", "url"}, ...]}, where
/// "url" is the path and query of a variant that `playlistUrl`'s server serves itself, and the whole URL of one
/// that another server serves. A variant with alternative renditions also has "renditions": [{"id", "type",
/// "group", "name", "language", "default"}, ...].
Value hlsStreamInfo(const std::vector<HlsVariant>& variants, std::string_view playlistUrl);

/// The variant of exactly `bandwidth`, else the highest below it, else the lowest. Without a choice (`bandwidth`
/// 0 or less), the first listed, which is where a playlist's author starts.
size_t chooseHlsVariant(const std::vector<HlsVariant>& variants, int64_t bandwidth);

/// The renditions to play with `variant`: one of each type it names a group of, the one of id `chosenId` where the
/// group has it, else the group's default, else its first. Only those the variant's own stream doesn't carry.
std::vector<HlsRendition> chooseHlsRenditions(const HlsVariant& variant, int32_t chosenId);

/// A master playlist of `variant` alone with `renditions`, every URI absolute: what the demuxer is given to play a
/// variant whose sound or picture comes from playlists of their own.
std::string hlsMasterPlaylist(const HlsVariant& variant, const std::vector<HlsRendition>& renditions);

/// `reference` resolved against the absolute URL `base` (RFC 3986, section 5.2).
std::string resolveUrlReference(std::string_view base, std::string_view reference);

}  // namespace brio::engine
