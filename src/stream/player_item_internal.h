#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <brio/error.h>

#include "platform/url.h"

namespace brio {

class KRPPlayerItemPreferences;

/// The strategy behind a player item: which variants it offers, which one is current and what URL a variant plays.
///
/// Abstract; `KRPDirectlyPlayableItem` is the strategy over a fixed list of playable URLs. The item owns its
/// strategy and calls it on the main loop only.
class KRPPlayerItemInternal {
 public:
  using Completion = std::function<void(bool success, const std::optional<Error>& error)>;

  virtual ~KRPPlayerItemInternal() = default;

  /// The current variant, or null.
  virtual std::shared_ptr<KRPPlayerItemPreferences> preferences() = 0;
  virtual void setPreferences(std::shared_ptr<KRPPlayerItemPreferences> preferences) = 0;
  /// Every variant, in the order of the stream description.
  virtual const std::vector<std::shared_ptr<KRPPlayerItemPreferences>>& supportedPreferences() = 0;
  /// The URL of the current variant.
  virtual std::optional<Url> currentURL() = 0;
  /// The text of `currentURL`.
  virtual std::optional<std::string> URI() = 0;

  /// The URL a variant plays; nothing here.
  virtual std::optional<Url> URLWithPreferences(const std::shared_ptr<KRPPlayerItemPreferences>& preferences);
  /// A strategy that knows its variants up front has nothing to fetch: completes at once, successfully.
  virtual void requestItemInfoWithCompletion(const Completion& completion);
  virtual void cancel() {}
  /// Makes the main variant of `resolution` current, when there is one. Nothing here.
  virtual void fallbackPreferences(std::string_view resolution);
  /// Whether a fallback by resolution has chosen a variant. Never, here.
  virtual bool fallbackWithoutSetResolution() const { return false; }
};

}  // namespace brio
