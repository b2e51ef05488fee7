#pragma once

#include <memory>
#include <optional>
#include <string>

#include <brio/error.h>

namespace brio {

class KRPPlayerItemPreferences;

/// One fallback: the error that caused it, the variant that failed and the variant chosen instead. It decides
/// whether the suggestions of the chosen variant's options still apply afterwards.
///
/// A value the manager keeps in its fallback history and hands to the item's suggestion. Main loop only.
class KRPFallbackInfo {
 public:
  /// Null unless both variants are given; the error may be absent.
  static std::shared_ptr<KRPFallbackInfo> fallbackInfoWithError(
      std::optional<Error> error, std::shared_ptr<KRPPlayerItemPreferences> originalPreferences,
      std::shared_ptr<KRPPlayerItemPreferences> fallbackPreferences);

  KRPFallbackInfo(std::optional<Error> error, std::shared_ptr<KRPPlayerItemPreferences> originalPreferences,
                  std::shared_ptr<KRPPlayerItemPreferences> fallbackPreferences);

  std::optional<Error> error;
  std::shared_ptr<KRPPlayerItemPreferences> originalPreferences;
  std::shared_ptr<KRPPlayerItemPreferences> fallbackPreferences;

  /// True when the settings' format fallback list names the failed variant's format and the fallback is FLV:
  /// the fallback was a format fallback, so the options' suggested format must not lead back.
  bool shouldIgnoreSuggestedFormatType() const;
  /// True for the two protocol errors, and for any error of an "lls" variant.
  bool shouldIgnoreSuggestedProtocolType() const;

  std::string description() const;
};

}  // namespace brio
