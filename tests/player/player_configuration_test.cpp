/*
 * Checks the configuration's text form, the reading of values as strings and the getters of the
 * video stream info.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/player_configuration.h>

#include "player/string_value_for_key.h"

namespace brio {
namespace {

TEST(PlayerConfiguration, DescribesEveryFieldButBinarySei) {
  BrioPlayerConfiguration configuration;
  EXPECT_EQ(configuration.description(),
            "enableSei : 0,enableLiveDNS : 1,enableHardwareDecode : 1,enableStatisticsCallback : 0,"
            "statisticsCallbackInterval : 5,networkTimeoutMs : 5000,retryIntervalTimeMs : 5000,retryMaxCount : 5,");
  EXPECT_FALSE(configuration.enableBinarySei);

  configuration.enableBinarySei = true;
  configuration.enableSei = true;
  // Too large for 32 bits, so the count has to be held and printed as a 64-bit number.
  configuration.retryMaxCount = 8'000'000'000;
  EXPECT_THAT(configuration.description(), testing::StartsWith("enableSei : 1,enableLiveDNS : 1,"));
  EXPECT_THAT(configuration.description(), testing::EndsWith("retryMaxCount : 8000000000,"));
}

TEST(StringValueForKey, ReadsTextsAndWritesOutTheRest) {
  const Value data = {{"text", "flv"}, {"number", 1080}, {"list", {1, "a"}}, {"null", nullptr}};
  EXPECT_EQ(stringValueForKey(data, "text", "x"), "flv");
  EXPECT_EQ(stringValueForKey(data, "number", std::nullopt), "1080");
  EXPECT_EQ(stringValueForKey(data, "list", std::nullopt), R"([1,"a"])");
  // A key that holds null counts as present: it gives the text "(null)" and not the default "x",
  // which is for a missing key.
  EXPECT_EQ(stringValueForKey(data, "null", "x"), "(null)");
  EXPECT_EQ(stringValueForKey(data, "missing", "x"), "x");
  EXPECT_EQ(stringValueForKey(data, "missing", std::nullopt), std::nullopt);
  // Data that is a bare string has no keys to look up, so the default comes back even though its
  // text equals the key.
  EXPECT_EQ(stringValueForKey(Value("text"), "text", "x"), "x");
}

TEST(VideoStreamInfo, KeepsAWholeFrameRate) {
  const BrioPlayerVideoStreamInfo info(1280, 720, 29);
  EXPECT_EQ(info.width(), 1280);
  EXPECT_EQ(info.height(), 720);
  EXPECT_EQ(info.fps(), 29.0F);
}

}  // namespace
}  // namespace brio
