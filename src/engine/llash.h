#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The synthetic adaptive manifest "mem://llash/<JSON>": one source in several renditions, each a URL of its own
// with its bitrate. The engine reads it itself; only "adaptationSet"."representation" (with "url", "bitrate",
// "qualityType" and "defaultSelect") and "adaptationSet"."defaultIndex" matter to it. Values, so any thread.

namespace brio::engine {

struct LLASHRepresentation {
  std::string url;
  /// Bits a second; 0 when the manifest gives none.
  int64_t bitrate = 0;
  std::string qualityType;
};

class LLASHManifest {
 public:
  /// The manifest of a "mem://llash" URL; none for any other URL, or for one without a playable rendition.
  static std::optional<LLASHManifest> parse(std::string_view url);

  const std::vector<LLASHRepresentation>& representations() const { return representations_; }
  /// The rendition marked "defaultSelect", else the one at "defaultIndex", else the first.
  size_t defaultIndex() const { return defaultIndex_; }

  /// The rendition of exactly `bitrate`, else the highest below it, else the lowest.
  size_t indexForBitrate(int64_t bitrate) const;
  /// The rendition of the next lower (`step` < 0) or higher bitrate than `index`'s; none at either end.
  std::optional<size_t> neighbour(size_t index, int step) const;

 private:
  std::vector<LLASHRepresentation> representations_;
  size_t defaultIndex_ = 0;
};

/// `url` with `params` ("name=value&name=value") appended to its query; `url` itself when `params` is empty.
std::string withRequestParams(const std::string& url, std::string_view params);

}  // namespace brio::engine
