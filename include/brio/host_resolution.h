#pragma once

#include <cstdint>

#include <brio/export.h>

// What a host-name resolution of the system reports to its client, and the library's client callback of a local
// resolution.

namespace brio {

class HostResolution;

/// What a resolution reports when it ends. Both fields are 0 for success.
struct HostStreamError {
  /// One of the domains below.
  int64_t domain = 0;
  int32_t code = 0;

  friend bool operator==(const HostStreamError&, const HostStreamError&) = default;
};

/// `code` is a getaddrinfo code (EAI_...).
inline constexpr int64_t kHostErrorDomainAddressInfo = 12;
/// `code` is an errno value.
inline constexpr int64_t kHostErrorDomainPOSIX = 1;

/// What a resolution was asked to find out.
enum class HostInfoType { Addresses = 0 };

/// The client callback of a local resolution: `info` is the library's local resolver that started it, which it marks
/// as succeeded exactly when the error's domain and code are both 0 (a null error counts as 0). Called on the
/// resolver's own background thread; a null `info` does nothing.
BRIO_EXPORT void KRPResolutionHostClientCallBack(HostResolution* host, HostInfoType type, const HostStreamError* error,
                                                 void* info);

}  // namespace brio
