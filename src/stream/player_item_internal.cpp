/*
 * Supplies the strategy base's default answers: no URL, a request that succeeds immediately, and a
 * fallback that changes nothing.
 */
#include "stream/player_item_internal.h"

namespace brio {

std::optional<Url> KRPPlayerItemInternal::URLWithPreferences(const std::shared_ptr<KRPPlayerItemPreferences>&) {
  return std::nullopt;
}

void KRPPlayerItemInternal::requestItemInfoWithCompletion(const Completion& completion) {
  // Calling an empty std::function would throw, hence the test.
  if (completion) completion(true, std::nullopt);
}

void KRPPlayerItemInternal::fallbackPreferences(std::string_view) {}

}  // namespace brio
