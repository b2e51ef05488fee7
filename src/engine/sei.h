#pragma once

#include <cstdint>
#include <span>
#include <vector>

// SEI messages that a stream carries for the application, found in the video packets as they are demuxed.

namespace brio::engine {

struct SeiMessage {
  int payloadType = 0;
  /// Without emulation-prevention bytes.
  std::vector<uint8_t> payload;
};

enum class NalFormat {
  /// Start codes (00 00 01), as in MPEG-TS.
  AnnexB,
  /// Big-endian lengths of `lengthSize` bytes, as in FLV and MP4.
  LengthPrefixed,
};

/// The application messages (payload types 100 and 101) of one H.264 (`hevc` false) or H.265 access unit. Malformed
/// units end the search; they never read outside `data`.
std::vector<SeiMessage> findApplicationSei(std::span<const uint8_t> data, bool hevc, NalFormat format,
                                           int lengthSize = 4);

/// Drops the emulation-prevention byte from every 00 00 03 followed by a byte of 0 to 3.
std::vector<uint8_t> removeEmulationPrevention(std::span<const uint8_t> data);

}  // namespace brio::engine
