/*
 * Records a switch from one variant to another and answers, from the error, the two formats and
 * the settings' fallback list, which suggestions should be ignored afterwards. The answers are
 * worked out at each call, so a changed setting or field takes effect at once.
 */
#include "stream/fallback_info.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include <brio/media_vocabulary.h>

#include "platform/core_errors.h"
#include "platform/value.h"
#include "settings/settings_manager.h"
#include "stream/preferences.h"

namespace brio {

std::shared_ptr<KRPFallbackInfo> KRPFallbackInfo::fallbackInfoWithError(
    std::optional<Error> error, std::shared_ptr<KRPPlayerItemPreferences> originalPreferences,
    std::shared_ptr<KRPPlayerItemPreferences> fallbackPreferences) {
  if (!originalPreferences || !fallbackPreferences) return nullptr;
  return std::make_shared<KRPFallbackInfo>(std::move(error), std::move(originalPreferences),
                                           std::move(fallbackPreferences));
}

// Accepts null variants, unlike the factory, and the fields stay writable; the methods below
// therefore check the pointers again.
KRPFallbackInfo::KRPFallbackInfo(std::optional<Error> error,
                                 std::shared_ptr<KRPPlayerItemPreferences> originalPreferences,
                                 std::shared_ptr<KRPPlayerItemPreferences> fallbackPreferences)
    : error(std::move(error)),
      originalPreferences(std::move(originalPreferences)),
      fallbackPreferences(std::move(fallbackPreferences)) {}

bool KRPFallbackInfo::shouldIgnoreSuggestedFormatType() const {
  if (!originalPreferences || !fallbackPreferences) return false;
  const std::vector<std::string> formats = textsIn(KRPSettingsManager::defaultManager().formatFallbackList());
  if (formats.empty()) return false;
  // With the list {"lls"}, a switch from LLS to FLV gives true, while FLV to FLV gives false
  // because "flv" is not listed.
  return std::ranges::find(formats, originalPreferences->formatType()) != formats.end() &&
         fallbackPreferences->formatType() == KRPMediaFormatTypeFLV;
}

bool KRPFallbackInfo::shouldIgnoreSuggestedProtocolType() const {
  // Without an error the answer is false, even for an LLS variant.
  if (!error) return false;
  if (std::ranges::find(core_error::kProtocolDowngradeCodes, error->code) !=
      std::end(core_error::kProtocolDowngradeCodes)) {
    return true;
  }
  return originalPreferences && originalPreferences->formatType() == KRPMediaFormatTypeLLS;
}

std::string KRPFallbackInfo::description() const {
  const auto describe = [](const std::shared_ptr<KRPPlayerItemPreferences>& p) {
    return p ? p->description() : std::string("(null)");
  };
  return fmt::format("KRPFallbackInfo: {} original preferences {}, fallback preferences {}",
                     static_cast<const void*>(this), describe(originalPreferences), describe(fallbackPreferences));
}

}  // namespace brio
