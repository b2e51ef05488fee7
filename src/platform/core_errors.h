#pragma once

#include <cstdint>

// Codes of the player core's errors that the library acts on, for the core that fails with one and whoever reads
// it. The core's errors come in the domain `QzVideoLiveErrorDomainCore` of <brio/player_error.h>.

namespace brio::core_error {

/// The core can't carry the stream over the URL's protocol; the library tries it again over a lower one.
inline constexpr int64_t ProtocolUnsupported = -499494;
/// The protocol failed on the way; the library tries a lower one, as for `ProtocolUnsupported`.
inline constexpr int64_t ProtocolFailed = -499495;

/// The errors after which a play goes on over a lower protocol.
inline constexpr int64_t kProtocolDowngradeCodes[] = {ProtocolFailed, ProtocolUnsupported};

}  // namespace brio::core_error
