#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stream/player_item_internal.h"

namespace brio {

class KRPPlayableURL;

/// The strategy over a fixed list of playable URLs, one per variant, in the order of the stream description.
///
/// The list never changes; the current variant changes by `setPreferences` and by the default rules of
/// `preferences` until then. Main loop only.
class KRPDirectlyPlayableItem final : public KRPPlayerItemInternal {
 public:
  explicit KRPDirectlyPlayableItem(std::vector<std::shared_ptr<KRPPlayableURL>> playableURLs);

  const std::vector<std::shared_ptr<KRPPlayableURL>>& playableURLs() const { return playableURLs_; }

  /// The current variant. Until one is set, a list of one variant makes it current, and then the main "origin"
  /// variant is chosen when there is one.
  std::shared_ptr<KRPPlayerItemPreferences> preferences() override;
  void setPreferences(std::shared_ptr<KRPPlayerItemPreferences> preferences) override;
  /// The playable URLs' preferences, collected at the first call.
  const std::vector<std::shared_ptr<KRPPlayerItemPreferences>>& supportedPreferences() override;
  std::optional<Url> currentURL() override;
  std::optional<std::string> URI() override;

  /// The URL of the first playable URL whose variant equals `preferences`; for a smoothly switching variant, the
  /// URL of the manifest it switches through. Nothing when no variant equals it.
  std::optional<Url> URLWithPreferences(const std::shared_ptr<KRPPlayerItemPreferences>& preferences) override;
  /// Makes the first main variant of `resolution` current, preferring FLV when the stream has any FLV variant.
  void fallbackPreferences(std::string_view resolution) override;
  bool fallbackWithoutSetResolution() const override { return fallbackSetResolution_; }

 private:
  std::vector<std::shared_ptr<KRPPlayableURL>> playableURLs_;
  std::optional<std::vector<std::shared_ptr<KRPPlayerItemPreferences>>> supportedPreferences_;
  std::shared_ptr<KRPPlayerItemPreferences> preferences_;
  bool fallbackSetResolution_ = false;
};

}  // namespace brio
