#pragma once

#include <cstdint>
#include <string>

#include <brio/export.h>
#include <brio/value.h>

namespace brio {

/// The member of `Error::userInfo` that holds the message.
inline constexpr char kLocalizedDescriptionKey[] = "NSLocalizedDescription";

/// A failure. Errors reach the app as listener calls; the library throws no exceptions of its own.
struct BRIO_EXPORT Error {
  std::string domain;
  int64_t code = 0;
  /// A dictionary, or null.
  Value userInfo;

  /// The message, or a sentence naming the domain and the code when there is none.
  std::string localizedDescription() const;
  /// Domain, code and user information on one line, for logs.
  std::string description() const;

  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace brio
