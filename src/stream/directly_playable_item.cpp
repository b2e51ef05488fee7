/*
 * Chooses the current variant from a fixed list and finds the URL to play for it. currentURL and
 * URI go through preferences, which makes a default choice while none is set, and then through
 * URLWithPreferences, which looks the variant up in the list.
 */
#include "stream/directly_playable_item.h"

#include <algorithm>
#include <utility>

#include <brio/media_vocabulary.h>

#include "stream/playable_url.h"
#include "stream/preferences.h"

namespace brio {

KRPDirectlyPlayableItem::KRPDirectlyPlayableItem(std::vector<std::shared_ptr<KRPPlayableURL>> playableURLs)
    : playableURLs_(std::move(playableURLs)) {
  // The loops below dereference every entry unchecked, so null ones must go first.
  std::erase(playableURLs_, nullptr);
}

std::shared_ptr<KRPPlayerItemPreferences> KRPDirectlyPlayableItem::preferences() {
  if (preferences_) return preferences_;
  const auto& supported = supportedPreferences();
  if (supported.size() == 1) preferences_ = supported.front();
  // Runs even after a single variant was taken. Without a match it leaves the choice as it is,
  // possibly null, and the next call tries again.
  fallbackPreferences(KRPMediaResolutionTypeOrigin);
  return preferences_;
}

void KRPDirectlyPlayableItem::setPreferences(std::shared_ptr<KRPPlayerItemPreferences> preferences) {
  preferences_ = std::move(preferences);
}

const std::vector<std::shared_ptr<KRPPlayerItemPreferences>>& KRPDirectlyPlayableItem::supportedPreferences() {
  // An empty optional means not collected yet, so an empty list is remembered too.
  if (!supportedPreferences_) {
    std::vector<std::shared_ptr<KRPPlayerItemPreferences>> list;
    list.reserve(playableURLs_.size());
    for (const auto& url : playableURLs_) {
      if (url->preferences()) list.push_back(url->preferences());
    }
    supportedPreferences_ = std::move(list);
  }
  return *supportedPreferences_;
}

std::optional<Url> KRPDirectlyPlayableItem::currentURL() { return URLWithPreferences(preferences()); }

std::optional<std::string> KRPDirectlyPlayableItem::URI() {
  const auto url = currentURL();
  if (!url) return std::nullopt;
  return url->absoluteString();
}

std::optional<Url> KRPDirectlyPlayableItem::URLWithPreferences(
    const std::shared_ptr<KRPPlayerItemPreferences>& preferences) {
  if (!preferences) return std::nullopt;
  for (const auto& url : playableURLs_) {
    if (!url->preferences() || !url->preferences()->isEqual(preferences.get())) continue;
    if (!preferences->enableSmoothlySwitch) return url->URL();
    // A smoothly switching variant plays the manifest of its source.
    const auto own = preferences->playableURL();
    // No fallback to the matched entry's own URL: without a source there is no URL.
    if (!own) return std::nullopt;
    return own->URL();
  }
  return std::nullopt;
}

void KRPDirectlyPlayableItem::fallbackPreferences(std::string_view resolution) {
  const auto& supported = supportedPreferences();
  // Looks at all variants, whatever their resolution or source. With main "origin" variants in LLS
  // and then FLV, the LLS one is skipped and the FLV one becomes current.
  const bool hasFLV =
      std::ranges::any_of(supported, [](const auto& p) { return p->formatType() == KRPMediaFormatTypeFLV; });
  for (const auto& candidate : supported) {
    if (candidate->sourceType != KRPMediaSourceTypeMain || candidate->resolutionType() != resolution) continue;
    if (hasFLV && candidate->formatType() != KRPMediaFormatTypeFLV) continue;
    preferences_ = candidate;
    fallbackSetResolution_ = true;
    return;
  }
}

}  // namespace brio
