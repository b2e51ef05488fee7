/*
 * Pulls application messages out of the raw bytes of an access unit. `findApplicationSei` cuts the
 * data into units, by length fields or by start codes, and hands them to `readUnit`, which ignores
 * units that aren't SEI, strips emulation prevention and passes the body to `readMessages`. One
 * vector goes through by reference, so messages keep their stream order.
 */
#include "engine/sei.h"

#include "platform/core_taps.h"

namespace brio::engine {
namespace {

constexpr int kH264Sei = 6;
constexpr int kHevcPrefixSei = 39;
constexpr int kHevcSuffixSei = 40;

// Reads the messages of one SEI unit's body (after its header), which has no emulation prevention any more.
void readMessages(std::span<const uint8_t> body, std::vector<SeiMessage>& found) {
  size_t at = 0;
  // The last byte is the trailing bits; a message never starts there.
  while (at + 1 < body.size()) {
    // A byte of FF adds 255 and goes on; the first other byte ends the number. The size below is
    // coded alike: FF 2D is 300.
    int type = 0;
    while (at < body.size() && body[at] == 0xFF) type += body[at++];
    if (at >= body.size()) return;
    type += body[at++];
    size_t size = 0;
    while (at < body.size() && body[at] == 0xFF) size += body[at++];
    if (at >= body.size()) return;
    size += body[at++];
    // An overrunning size gives up the rest of this unit only; messages already found stay.
    if (size > body.size() - at) return;
    if (type == kSeiTextPayloadType || type == kSeiBinaryPayloadType) {
      found.push_back({type, std::vector<uint8_t>(body.begin() + static_cast<ptrdiff_t>(at),
                                                  body.begin() + static_cast<ptrdiff_t>(at + size))});
    }
    at += size;
  }
}

void readUnit(std::span<const uint8_t> unit, bool hevc, std::vector<SeiMessage>& found) {
  const size_t headerSize = hevc ? 2 : 1;
  if (unit.size() <= headerSize) return;
  // A first byte of 0x4E gives 39 for H.265; 0x06 gives 6 for H.264.
  const int type = hevc ? (unit[0] >> 1) & 0x3F : unit[0] & 0x1F;
  const bool sei = hevc ? (type == kHevcPrefixSei || type == kHevcSuffixSei) : type == kH264Sei;
  if (!sei) return;
  // Message sizes count bytes without the inserted 03s, so these must go before parsing.
  const auto body = removeEmulationPrevention(unit.subspan(headerSize));
  readMessages(body, found);
}

}  // namespace

std::vector<uint8_t> removeEmulationPrevention(std::span<const uint8_t> data) {
  std::vector<uint8_t> out;
  out.reserve(data.size());
  int zeros = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    // 00 00 03 01 becomes 00 00 01, while a 03 that ends the data is kept.
    if (zeros >= 2 && data[i] == 3 && i + 1 < data.size() && data[i + 1] <= 3) {
      zeros = 0;
      continue;
    }
    out.push_back(data[i]);
    zeros = data[i] == 0 ? zeros + 1 : 0;
  }
  return out;
}

std::vector<SeiMessage> findApplicationSei(std::span<const uint8_t> data, bool hevc, NalFormat format, int lengthSize) {
  std::vector<SeiMessage> found;
  if (format == NalFormat::LengthPrefixed) {
    if (lengthSize < 1 || lengthSize > 4) return found;
    size_t at = 0;
    // `at` never passes the end, so the unsigned subtraction can't wrap.
    while (data.size() - at >= static_cast<size_t>(lengthSize)) {
      size_t length = 0;
      for (int i = 0; i < lengthSize; ++i) length = (length << 8) | data[at++];
      if (length > data.size() - at) break;
      readUnit(data.subspan(at, length), hevc, found);
      at += length;
    }
    return found;
  }
  // Annex B: units lie between start codes.
  size_t start = SIZE_MAX;
  for (size_t i = 0; i + 2 < data.size(); ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      if (start != SIZE_MAX) {
        // The code 00 00 00 01 matches at its second zero; the first would otherwise count as part
        // of the previous unit.
        size_t end = i;
        while (end > start && data[end - 1] == 0) --end;
        readUnit(data.subspan(start, end - start), hevc, found);
      }
      start = i + 3;
      i += 2;
    }
  }
  if (start != SIZE_MAX && start < data.size()) readUnit(data.subspan(start), hevc, found);
  return found;
}

}  // namespace brio::engine
