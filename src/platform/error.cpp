/*
 * Turns an Error into text: the message in its user information when there is one, else a sentence
 * built from domain and code, or a full dump.
 */
#include <fmt/format.h>

#include <brio/error.h>

#include "platform/value.h"

namespace brio {

std::string Error::localizedDescription() const {
  if (auto message = textAt(userInfo, kLocalizedDescriptionKey)) return *std::move(message);
  return fmt::format("The operation failed ({} error {}).", domain, code);
}

std::string Error::description() const {
  return fmt::format("Error Domain={} Code={} UserInfo={}", domain, code, describe(userInfo));
}

}  // namespace brio
