#pragma once

#include <cstdint>

#include <brio/error.h>
#include <brio/value.h>

// The library's own errors, and how internal codes are classed.

namespace brio {

inline constexpr char QzVideoLiveErrorDomainUndefined[] = "QzVideoLiveErrorDomainUndefined";
inline constexpr char QzVideoLiveErrorDomainSDK[] = "QzVideoLiveErrorDomainSDK";
inline constexpr char QzVideoLiveErrorDomainCore[] = "QzVideoLiveErrorDomainCore";
inline constexpr char kLiveErrorDomain[] = "LiveErrorDomain";
inline constexpr char kLiveErrorMessageKey[] = "LiveErrorMessage";

/// Every library error is made here, in the undefined domain. `userInfo` is a dictionary or null.
Error errorWithCode(int64_t code, Value userInfo = {});

/// 1 and 2: the core's; 3: the demuxer was told to stop; 0: anything else. Kinds 2 and 3 make the controller
/// try another address.
unsigned type(const Error& error);
unsigned errorKind(int64_t code);
/// QzVideoLiveErrorDomainCore for kinds 1 and 2, QzVideoLiveErrorDomainSDK otherwise.
const char* krp_domain(const Error& error);
/// False only for -100002 and -100010: those reach the public observer but not the internal delegate.
bool shouldReport(const Error& error);

}  // namespace brio
