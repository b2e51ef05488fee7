/*
 * Turns the JSON carried in a manifest URL's path into a list of renditions and picks among them
 * by bitrate. Parsing fills the list and the default index, and the lookups then only read them,
 * answering with positions in that list. The list keeps the manifest's order, so the lookups
 * compare bitrates and never rely on sorting. A separate helper adds request parameters to a URL.
 */
#include "engine/llash.h"

#include <algorithm>

#include "platform/url.h"
#include "platform/value.h"

namespace brio::engine {

std::optional<LLASHManifest> LLASHManifest::parse(std::string_view text) {
  const auto url = Url::parse(text);
  if (!url || url->scheme() != "mem" || url->host() != "llash") return std::nullopt;
  std::string path = url->path();
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  const Value manifest = parseJsonObject(path);
  const Value& set = member(manifest, "adaptationSet");
  const Value& list = member(set, "representation");
  if (!list.is_array()) return std::nullopt;

  LLASHManifest result;
  std::optional<size_t> selected;
  for (const Value& entry : list) {
    const auto location = asText(member(entry, "url"));
    if (!location || location->empty()) continue;
    // The index counts kept entries, not JSON ones: if the first entry has no url and the second
    // is marked, the default is 0. The first mark wins.
    if (!selected && asInt64(member(entry, "defaultSelect")).value_or(0) == 1) {
      selected = result.representations_.size();
    }
    result.representations_.push_back({*location, std::max<int64_t>(asInt64(member(entry, "bitrate")).value_or(0), 0),
                                       asText(member(entry, "qualityType")).value_or("")});
  }
  if (result.representations_.empty()) return std::nullopt;
  // A declared index outside the kept list is ignored, which leaves the default at 0.
  const auto declared = asInt64(member(set, "defaultIndex"));
  if (selected) {
    result.defaultIndex_ = *selected;
  } else if (declared && *declared >= 0 && static_cast<size_t>(*declared) < result.representations_.size()) {
    result.defaultIndex_ = static_cast<size_t>(*declared);
  }
  return result;
}

size_t LLASHManifest::indexForBitrate(int64_t bitrate) const {
  std::optional<size_t> below;
  // With 500, 1000 and 2000, asking for 1500 gives the 1000 entry, while 300 has nothing below it
  // and falls back to 500.
  size_t lowest = 0;
  for (size_t i = 0; i < representations_.size(); ++i) {
    const int64_t candidate = representations_[i].bitrate;
    if (candidate == bitrate) return i;
    if (candidate < representations_[lowest].bitrate) lowest = i;
    if (candidate < bitrate && (!below || candidate > representations_[*below].bitrate)) below = i;
  }
  return below.value_or(lowest);
}

// Comparisons are strict, so a rendition of equal bitrate is no neighbour, and among equal
// candidates the earliest is kept.
std::optional<size_t> LLASHManifest::neighbour(size_t index, int step) const {
  if (index >= representations_.size() || step == 0) return std::nullopt;
  const int64_t from = representations_[index].bitrate;
  std::optional<size_t> best;
  for (size_t i = 0; i < representations_.size(); ++i) {
    const int64_t candidate = representations_[i].bitrate;
    const bool onSide = step < 0 ? candidate < from : candidate > from;
    if (!onSide) continue;
    const bool closer =
        !best || (step < 0 ? candidate > representations_[*best].bitrate : candidate < representations_[*best].bitrate);
    if (closer) best = i;
  }
  return best;
}

std::string withRequestParams(const std::string& url, std::string_view params) {
  while (!params.empty() && (params.front() == '&' || params.front() == '?')) params.remove_prefix(1);
  if (params.empty()) return url;
  const size_t fragment = url.find('#');
  const std::string head = url.substr(0, fragment);
  const std::string tail = fragment == std::string::npos ? "" : url.substr(fragment);
  // Searched before the fragment only, so a '?' after '#' doesn't count: "a?x=1#t" with "b=2"
  // becomes "a?x=1&b=2#t".
  const size_t query = head.find('?');
  std::string separator = "&";
  if (query == std::string::npos)
    separator = "?";
  else if (query + 1 == head.size() || head.back() == '&')
    separator = "";
  return head + separator + std::string(params) + tail;
}

}  // namespace brio::engine
