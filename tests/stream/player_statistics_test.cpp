/*
 * Builds BrioPlayerStatistics from loosely typed Value dictionaries and checks what the accessors
 * answer for absent, textual and mistyped members. expectInitial holds the picture of a record
 * that took nothing from its input. The tests after it cover reading numbers and choosing between
 * the two URLs.
 */
#include <gtest/gtest.h>

#include <brio/player_configuration.h>
#include <brio/player_stream.h>

namespace brio {
namespace {

// Unset numbers read as -1, format and protocol as 0, hardware decoding as false, and both texts
// as nullopt. A default changed in the class has to be changed here as well.
void expectInitial(const BrioPlayerStatistics& statistics) {
  EXPECT_EQ(statistics.url(), std::nullopt);
  EXPECT_EQ(statistics.width(), -1);
  EXPECT_EQ(statistics.height(), -1);
  EXPECT_EQ(statistics.fps(), -1.0F);
  EXPECT_EQ(statistics.bitrate(), -1);
  EXPECT_EQ(statistics.bandwidthEstimation(), -1);
  EXPECT_EQ(statistics.videoBufferMs(), -1);
  EXPECT_EQ(statistics.audioBufferMs(), -1);
  EXPECT_EQ(statistics.format(), 0);
  EXPECT_EQ(statistics.protocol(), 0);
  EXPECT_FALSE(statistics.isHardWareDecode());
  EXPECT_EQ(statistics.delayMs(), -1);
  EXPECT_EQ(statistics.stallTimeMs(), -1);
  EXPECT_EQ(statistics.videoCodec(), std::nullopt);
}

TEST(PlayerStatistics, KeepsInitialValuesForWhatIsMissing) {
  expectInitial(BrioPlayerStatistics(Value::object()));
  // Null and an array have no members to look up, so they must act like an empty object.
  expectInitial(BrioPlayerStatistics(Value()));
  expectInitial(BrioPlayerStatistics(Value::array({1, 2})));
  // A width alone is no size.
  const BrioPlayerStatistics widthOnly(Value{{"width", 1280}});
  EXPECT_EQ(widthOnly.width(), -1);
  EXPECT_EQ(widthOnly.height(), -1);
}

TEST(PlayerStatistics, ReadsNumbersAndNumericTexts) {
  // Numeric text is converted: "1280" gives 1280 and "29.5" gives 29.5F. The bitrate of
  // 6'000'000'000 does not fit in 32 bits, so a narrower accessor would fail here. The text
  // "quicu" reads as the public QUIC value.
  const BrioPlayerStatistics statistics(Value{{"width", "1280"},
                                              {"height", 720},
                                              {"render_fps", "29.5"},
                                              {"bitrate", 6'000'000'000},
                                              {"bandwidthEstimation", "2500000"},
                                              {"video_buffer_time", 1200},
                                              {"audio_buffer_time", 900},
                                              {"format", "hls"},
                                              {"protocol", "quicu"},
                                              {"hardware", 1},
                                              {"sei_delay", 350},
                                              {"stall_time", "40"},
                                              {"codec_type", "h264"}});
  EXPECT_EQ(statistics.width(), 1280);
  EXPECT_EQ(statistics.height(), 720);
  EXPECT_EQ(statistics.fps(), 29.5F);
  EXPECT_EQ(statistics.bitrate(), 6'000'000'000);
  EXPECT_EQ(statistics.bandwidthEstimation(), 2'500'000);
  EXPECT_EQ(statistics.videoBufferMs(), 1200);
  EXPECT_EQ(statistics.audioBufferMs(), 900);
  EXPECT_EQ(statistics.format(), BrioPlayerFormatHLS);
  EXPECT_EQ(statistics.protocol(), BrioPlayerProtocolQUIC);
  EXPECT_TRUE(statistics.isHardWareDecode());
  EXPECT_EQ(statistics.delayMs(), 350);
  EXPECT_EQ(statistics.stallTimeMs(), 40);
  EXPECT_EQ(statistics.videoCodec(), "h264");

  // Only exactly 1 is hardware decoding; a codec that is no text is written out.
  const BrioPlayerStatistics other(Value{{"hardware", 2}, {"codec_type", 7}});
  EXPECT_FALSE(other.isHardWareDecode());
  EXPECT_EQ(other.videoCodec(), "7");
}

TEST(PlayerStatistics, TakesTheRequestUrlWithoutItsSessionElseThePlayUrl) {
  // The request URL wins although url is present too. Just the _session_id item leaves the query;
  // token=t stays.
  EXPECT_EQ(BrioPlayerStatistics(Value{{"request_url", "http://10.0.0.1/live/a.flv?_session_id=abc&token=t"},
                                       {"url", "http://cdn.example.com/live/a.flv"}})
                .url(),
            "http://10.0.0.1/live/a.flv?token=t");
  // The play URL is returned as written, session included, so stripping belongs to the request URL
  // alone.
  EXPECT_EQ(BrioPlayerStatistics(Value{{"url", "http://cdn.example.com/live/a.flv?_session_id=abc"}}).url(),
            "http://cdn.example.com/live/a.flv?_session_id=abc");
  // A request URL that is no URL leaves the play URL to stand in.
  EXPECT_EQ(BrioPlayerStatistics(Value{{"request_url", "not a url"}, {"url", "http://cdn.example.com/b.flv"}}).url(),
            "http://cdn.example.com/b.flv");
  // The space in the host keeps the URL from parsing, and no other URL can stand in.
  EXPECT_EQ(BrioPlayerStatistics(Value{{"url", "http://bad host/"}}).url(), std::nullopt);
}

}  // namespace
}  // namespace brio
