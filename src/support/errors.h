#pragma once

#include <cstdint>

#include <brio/error.h>
#include <brio/player_error.h>
#include <brio/value.h>

// The library's own errors, and how internal codes are classed. The domains are in <brio/player_error.h>.

namespace brio {

/// A code of the core's demuxing library: four bytes read as a little-endian number, negated.
constexpr int64_t demuxerErrorTag(unsigned char first, unsigned char second, unsigned char third,
                                  unsigned char fourth) {
  return -static_cast<int64_t>(uint32_t{first} | uint32_t{second} << 8 | uint32_t{third} << 16 |
                               uint32_t{fourth} << 24);
}

/// The demuxer was told to stop.
inline constexpr int64_t kDemuxerExitCode = demuxerErrorTag('E', 'X', 'I', 'T');
/// The demuxer met an HTTP 403 answer.
inline constexpr int64_t kHttpForbiddenDemuxerCode = demuxerErrorTag(0xF8, '4', '0', '3');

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
