#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <brio/error.h>
#include <brio/export.h>

namespace brio {

// Domains of the errors that the library makes (the internal delegate receives them as they are) and of those its
// records report, by the kind of their code.
inline constexpr char QzVideoLiveErrorDomainUndefined[] = "QzVideoLiveErrorDomainUndefined";
inline constexpr char QzVideoLiveErrorDomainSDK[] = "QzVideoLiveErrorDomainSDK";
inline constexpr char QzVideoLiveErrorDomainCore[] = "QzVideoLiveErrorDomainCore";
/// The domain of the host resolver's errors, and the member of their user information that holds the message.
inline constexpr char kLiveErrorDomain[] = "LiveErrorDomain";
inline constexpr char kLiveErrorMessageKey[] = "LiveErrorMessage";

/// The error that a player's observer receives: a small public code and a message.
///
/// Made from an internal code (of the library, the player core or its demuxer), it keeps that code as `code` and
/// carries its public counterpart as `errorCode`; made from a public code, both are that code.
class BRIO_EXPORT BrioPlayerError : public Error {
 public:
  inline static constexpr char kDomain[] = "BrioPlayerError";

  /// Names a code as internal, where the constructors would otherwise look alike.
  struct InternalCode {
    int64_t value = 0;
  };

  /// From a public code.
  BrioPlayerError(int64_t code, std::optional<std::string> errorMessage);
  /// From an internal code, mapped by BrioPlayerErrorMapOption.
  BrioPlayerError(InternalCode internalCode, std::optional<std::string> errorMessage);

  int64_t errorCode() const { return errorCode_; }
  /// As given: nothing stays nothing, while the localized description is then empty.
  const std::optional<std::string>& errorMsg() const { return errorMsg_; }

 private:
  BrioPlayerError(int64_t code, int64_t errorCode, std::optional<std::string> errorMessage);

  int64_t errorCode_ = 0;
  std::optional<std::string> errorMsg_;
};

/// The table from internal error codes to public ones. Built once; lookups are safe from any thread.
class BRIO_EXPORT BrioPlayerErrorMapOption {
 public:
  static const BrioPlayerErrorMapOption& sharedInstance();

  /// The public code of an internal one; -999 for a code the table doesn't hold.
  int64_t brioPlayerErrorCode(int64_t internalCode) const;

  BrioPlayerErrorMapOption(const BrioPlayerErrorMapOption&) = delete;
  BrioPlayerErrorMapOption& operator=(const BrioPlayerErrorMapOption&) = delete;

 private:
  BrioPlayerErrorMapOption() = default;
};

}  // namespace brio
