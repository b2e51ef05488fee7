#include "engine/sei.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brio::engine {
namespace {

using Bytes = std::vector<uint8_t>;

// An H.264 SEI unit with one message of `type` whose payload is `payload` as written in the stream.
Bytes seiUnit(int type, const Bytes& payload) {
  Bytes unit{0x06, static_cast<uint8_t>(type), static_cast<uint8_t>(payload.size())};
  unit.insert(unit.end(), payload.begin(), payload.end());
  unit.push_back(0x80);
  return unit;
}

Bytes lengthPrefixed(const std::vector<Bytes>& units) {
  Bytes out;
  for (const Bytes& unit : units) {
    const auto size = static_cast<uint32_t>(unit.size());
    out.insert(out.end(), {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                           static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

TEST(Sei, FindsApplicationMessagesInLengthPrefixedUnitsAndSkipsOthers) {
  const Bytes slice{0x65, 0x88, 0x84};
  const Bytes data = lengthPrefixed({seiUnit(5, {1, 2, 3}), seiUnit(100, {'h', 'i'}), slice, seiUnit(101, {9})});
  const auto found = findApplicationSei(data, false, NalFormat::LengthPrefixed);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].payloadType, 100);
  EXPECT_EQ(found[0].payload, (Bytes{'h', 'i'}));
  EXPECT_EQ(found[1].payloadType, 101);
  EXPECT_EQ(found[1].payload, (Bytes{9}));
}

TEST(Sei, RemovesEmulationPreventionAndReadsAnnexBAndHevc) {
  // 00 00 03 01 in the stream is 00 00 01 in the payload; the unit's size counts the payload as decoded.
  Bytes unit{0x06, 100, 3, 0, 0, 3, 1, 0x80};
  Bytes annexB{0, 0, 0, 1};
  annexB.insert(annexB.end(), unit.begin(), unit.end());
  annexB.insert(annexB.end(), {0, 0, 1, 0x65, 0x88});
  const auto found = findApplicationSei(annexB, false, NalFormat::AnnexB);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].payload, (Bytes{0, 0, 1}));

  // H.265 prefix SEI: type 39 in a two-byte header.
  const Bytes hevc{0, 0, 1, 39 << 1, 1, 100, 1, 'x', 0x80};
  const auto inHevc = findApplicationSei(hevc, true, NalFormat::AnnexB);
  ASSERT_EQ(inHevc.size(), 1u);
  EXPECT_EQ(inHevc[0].payload, (Bytes{'x'}));

  EXPECT_EQ(removeEmulationPrevention(Bytes{0, 0, 3, 4}), (Bytes{0, 0, 3, 4}));
}

TEST(Sei, MalformedUnitsEndTheSearchWithoutReadingPastTheData) {
  const std::vector<Bytes> cases{
      {0, 0, 0, 50, 0x06, 100, 2, 'a'},  // a length beyond the data
      {0, 0, 0, 4, 0x06, 100, 9, 'a'},   // a payload size beyond the unit
      {0, 0, 0, 3, 0x06, 0xFF, 0xFF},    // a type that never ends
      {0, 0},                            // less than one length
  };
  for (const Bytes& data : cases) {
    EXPECT_TRUE(findApplicationSei(data, false, NalFormat::LengthPrefixed).empty());
  }
}

}  // namespace
}  // namespace brio::engine
