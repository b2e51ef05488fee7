/*
 * Checks how loosely typed stream data turns into small typed records: SEI, trans info, packets
 * and rendering info. Each factory is fed values of the right kind, of the wrong kind or missing,
 * and the tests tell apart two outcomes: no record at all when the input as a whole is unusable,
 * and a record with a default in the place of a single bad field.
 */
#include "quality/records/stream_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brio {
namespace {

// One input with its expected reading. When made is false, no record exists and the remaining
// fields are not compared.
struct SEICase {
  const char* name;
  Value data;
  bool made;
  bool reliable;
  std::optional<std::string> source;
  int64_t index;
};

TEST(SEIRecord, ReadsOnlyWhatHasTheRightKind) {
  // A record is reliable once it has a usable index or source. A source that is not text gives way
  // to the vendor in app_data, which itself must be JSON text and not an object.
  const SEICase cases[] = {
      {"number", 5, false, false, std::nullopt, kTimestampNoneYet},
      {"unparsable text", "JSON{not json", false, false, std::nullopt, kTimestampNoneYet},
      {"text of an array", "[1,2]", false, false, std::nullopt, kTimestampNoneYet},
      {"index", {{"sei_index", 7}}, true, true, std::nullopt, 7},
      {"index as text", {{"sei_index", "7"}}, true, false, std::nullopt, kTimestampNoneYet},
      {"source", {{"source", "pusher"}}, true, true, "pusher", kTimestampNoneYet},
      {"vendor in app data", {{"app_data", R"({"vendor":"cam"})"}}, true, true, "cam", kTimestampNoneYet},
      {"source of another kind",
       {{"source", 3}, {"app_data", R"({"vendor":"cam"})"}},
       true,
       true,
       "cam",
       kTimestampNoneYet},
      {"app data not text", {{"app_data", {{"vendor", "cam"}}}}, true, false, std::nullopt, kTimestampNoneYet},
      {"SEI text", R"(JSON{"sei_index":3,"source":"pusher"})", true, true, "pusher", 3},
      {"neither", {{"ts", 1}}, true, false, std::nullopt, kTimestampNoneYet},
  };
  for (const SEICase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<KRPSEI> sei = KRPSEI::SEIWithData(c.data, 10, 20);
    ASSERT_EQ(sei.has_value(), c.made);
    if (!sei) continue;
    EXPECT_EQ(sei->isReliable(), c.reliable);
    EXPECT_EQ(sei->source(), c.source);
    EXPECT_EQ(sei->index(), c.index);
    EXPECT_EQ(sei->isIndexAvailable(), c.index != kTimestampNoneYet);
    EXPECT_EQ(sei->DTS(), 10);
    EXPECT_EQ(sei->PTS(), 20);
  }
}

TEST(SEIRecord, SurvivesDeeplyNestedText) {
  // 100,000 levels could exhaust the stack of a recursive parser. Inside app_data such text spoils
  // just that field and the SEI is still made; as the whole input it yields no SEI.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(KRPSEI::SEIWithData(R"({"app_data":")" + deep + R"("})", 0, 0)->appData().is_object());
  EXPECT_FALSE(KRPSEI::SEIWithData(deep, 0, 0));
}

TEST(TransInfoRecord, TakesEitherSpellingAndMarksMissingNumbers) {
  // Dereferences without a check, so the data passed in must be an object that makes an SEI.
  const auto sei = [](Value data) { return *KRPSEI::SEIWithData(data, 0, 90); };

  const auto misspelt = KRPTransInfo::transInfoWithSEI(sei({{"tans_info", {{"index", 4}, {"sent_frames", 30}}}}));
  ASSERT_TRUE(misspelt);
  EXPECT_EQ(misspelt->index(), 4);
  EXPECT_EQ(misspelt->sentFrames(), 30);
  EXPECT_EQ(misspelt->checkedDTS(), -1);
  EXPECT_EQ(misspelt->PTS(), 90);

  // The correct spelling wins as a whole: its index is text and becomes -1, and the 9 under the
  // other spelling is not used to fill it.
  const auto preferred = KRPTransInfo::transInfoWithSEI(
      sei({{"trans_info", {{"index", "4"}, {"checked_dts", 12}}}, {"tans_info", {{"index", 9}}}}));
  ASSERT_TRUE(preferred);
  EXPECT_EQ(preferred->index(), -1);
  EXPECT_EQ(preferred->checkedDTS(), 12);

  EXPECT_FALSE(KRPTransInfo::transInfoWithSEI(sei({{"trans_info", "index:4"}})));
  EXPECT_FALSE(KRPTransInfo::transInfoWithSEI(sei({{"source", "pusher"}})));
}

TEST(PacketRecord, ReadsItsInformation) {
  EXPECT_FALSE(KRPPacket::packetWithInfo(Value()));

  const auto packet = KRPPacket::packetWithInfo({{"StreamType", 1}, {"PTS", 40}, {"contains_keyframe", true}});
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->streamType(), kStreamTypeVideo);
  EXPECT_EQ(packet->PTS(), 40);
  EXPECT_EQ(packet->DTS(), kTimestampNoneYet);
  EXPECT_TRUE(packet->containsKeyframe());
  EXPECT_THAT(packet->description(), testing::HasSubstr("type: video, DTS: -9223372036854775808, PTS: 40"));

  // Values of the wrong kind are not converted: the text "1" is no stream type and "yes" is not
  // true, but the packet is still made.
  const auto untyped = KRPPacket::packetWithInfo({{"StreamType", "1"}, {"contains_keyframe", "yes"}});
  EXPECT_EQ(untyped->streamType(), -1);
  EXPECT_FALSE(untyped->containsKeyframe());
}

TEST(RenderingInfoRecord, ReadsThePictureTypeOnlyFromText) {
  const KRPRenderingInfo fromText =
      KRPRenderingInfo::renderingInfoWithFrameInfo({{"StreamType", 1}, {"PTS", 7}, {"PictType", "2"}});
  EXPECT_EQ(fromText.streamType, kStreamTypeVideo);
  EXPECT_EQ(fromText.PTS, 7);
  // A DTS missing from the frame information reads as 0, whereas a fresh object starts with
  // kTimestampNoneYet as its PTS.
  EXPECT_EQ(fromText.DTS, 0);
  EXPECT_EQ(fromText.pictureType, 2U);
  EXPECT_THAT(fromText.description(), testing::EndsWith("type: video, DTS: 0, PTS: 7, picture type: P"));

  // The opposite of StreamType: here a number is ignored and text is required. Negative text also
  // ends as 0 and does not wrap to a huge unsigned value.
  EXPECT_EQ(KRPRenderingInfo::renderingInfoWithFrameInfo({{"PictType", 2}}).pictureType, 0U);
  EXPECT_EQ(KRPRenderingInfo::renderingInfoWithFrameInfo({{"PictType", "-3"}}).pictureType, 0U);

  const KRPRenderingInfo fresh;
  EXPECT_EQ(fresh.streamType, -1);
  EXPECT_EQ(fresh.PTS, kTimestampNoneYet);
}

TEST(RecordDescriptions, NameEveryPictureAndStreamType) {
  const std::pair<uint64_t, const char*> pictures[] = {{0, "None"}, {1, "I"},  {2, "P"},  {3, "B"},        {4, "S"},
                                                       {5, "SI"},   {6, "SP"}, {7, "BI"}, {8, "Undefined"}};
  for (const auto& [type, name] : pictures) EXPECT_EQ(pictureTypeDescription(type), name);
  EXPECT_EQ(streamTypeDescription(0), "audio");
  EXPECT_EQ(streamTypeDescription(1), "video");
  EXPECT_EQ(streamTypeDescription(-1), "unknown");
}

}  // namespace
}  // namespace brio
