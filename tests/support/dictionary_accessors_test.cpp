/*
 * Checks how typed readers pick values out of JSON dictionaries that may lack a key or hold the
 * wrong kind of value. Each test parses a small JSON text and queries it, either through a
 * SeiMessage, which can also look inside the JSON text nested under `app_data`, or through free
 * functions that take the dictionary as an argument. An unusable value gives a null value, an
 * empty optional, false or a numeric default, depending on the reader.
 */
#include "support/dictionary_accessors.h"

#include <gmock/gmock.h>

#include "platform/value.h"

namespace brio {
namespace {

// The outer text must parse, because the result is unwrapped unchecked; malformed JSON is tried
// only inside `app_data`.
SeiMessage sei(std::string_view json) { return SeiMessage(parseJson(json).value()); }

TEST(SeiMessage, ReadsItsApplicationDataOnlyFromJsonText) {
  const SeiMessage message = sei(R"({"app_data": "{\"channel_id\": \"c1\", \"vendor\": \"QzLiveSDK-ios\"}"})");
  EXPECT_EQ(message.appData(), Value({{"channel_id", "c1"}, {"vendor", "QzLiveSDK-ios"}}));
  EXPECT_EQ(message.channelID(), "c1");
  EXPECT_EQ(message.SEISource(), "QzLiveSDK-ios");
  EXPECT_TRUE(message.isKeyFrameSEI());
  EXPECT_TRUE(message.isFromQzLiveSDK());

  // In order: an object instead of text, text that holds an array, text that doesn't parse, and no
  // key at all.
  for (const char* appData :
       {R"({"app_data": {"channel_id": "c1"}})", R"({"app_data": "[1]"})", R"({"app_data": "{nope"})", "{}"}) {
    const SeiMessage other = sei(appData);
    EXPECT_TRUE(other.appData().is_null()) << appData;
    EXPECT_EQ(other.channelID(), std::nullopt) << appData;
    EXPECT_FALSE(other.isKeyFrameSEI()) << appData;
  }
}

TEST(SeiMessage, FallsBackToTheApplicationDataOnlyForAMissingKey) {
  const SeiMessage topLevel = sei(R"({"source": "Corvo", "ver": 2, "app_data": "{\"vendor\": \"x\", \"ver\": 3}"})");
  EXPECT_EQ(topLevel.SEISource(), "Corvo");
  EXPECT_TRUE(topLevel.isFromCorvo());
  EXPECT_FALSE(topLevel.isFromQzLiveSDK());
  EXPECT_EQ(topLevel.verValue(), 2);

  // A key present at the top level blocks the fallback even when its value is unusable: `ver` is
  // the text "2", so the answer is -1 and not the nested 3, and a null `sub_scene` hides the
  // nested 4.
  const SeiMessage mistyped = sei(R"({"source": 5, "ver": "2", "sub_scene": null,
      "app_data": "{\"vendor\": \"x\", \"ver\": 3, \"sub_scene\": 4, \"cae_category\": 6}"})");
  EXPECT_EQ(mistyped.SEISource(), std::nullopt);
  EXPECT_EQ(mistyped.verValue(), -1);
  EXPECT_EQ(mistyped.subScene(), -1);
  EXPECT_EQ(mistyped.caeCategory(), 6);

  const SeiMessage nested = sei(R"({"app_data": "{\"ver\": 3, \"sub_scene\": \"4\"}"})");
  EXPECT_EQ(nested.verValue(), 3);
  EXPECT_EQ(nested.subScene(), -1);
  EXPECT_EQ(nested.caeCategory(), -1);
}

TEST(SeiMessage, ReadsTimestampsAndBlocksByKind) {
  const SeiMessage none = sei(R"({"live_crop": [1], "stream_delay": "5"})");
  EXPECT_FALSE(none.hasTSValue());
  EXPECT_EQ(none.tsValue(), -1);
  EXPECT_EQ(none.pushStreamDelayValue(), -1);
  EXPECT_TRUE(none.liveCrop().is_null());
  EXPECT_TRUE(none.pushQos().is_null());

  // Presence of the key is enough for hasTSValue, so a null `ts` counts as present and still reads
  // as -1.
  const SeiMessage null = sei(R"({"ts": null})");
  EXPECT_TRUE(null.hasTSValue());
  EXPECT_EQ(null.tsValue(), -1);

  const SeiMessage full = sei(R"({"ts": 1700000000123, "stream_delay": 80, "live_crop": {"crop_x": 1},
      "push_qos": {"fps": 30}})");
  EXPECT_EQ(full.tsValue(), 1700000000123);
  EXPECT_EQ(full.pushStreamDelayValue(), 80);
  EXPECT_EQ(full.liveCrop(), Value({{"crop_x", 1}}));
  EXPECT_EQ(full.pushQos(), Value({{"fps", 30}}));
  EXPECT_TRUE(full.isNTPEnabled());
}

TEST(SeiMessage, CarriesThePayloadTypeTheCoreGaveIt) {
  SeiMessage message = sei("{}");
  EXPECT_EQ(message.seiPayLoadType(), 100);
  message.setSeiPayLoadType(101);
  EXPECT_EQ(message.seiPayLoadType(), 101);
  // A payload that is not a dictionary is replaced by an empty one.
  EXPECT_EQ(SeiMessage(Value::array({1})).dictionary(), Value::object());
}

TEST(LiveCrop, AnswersNumbersOnly) {
  // Booleans pass as numbers here, while the text "1" reads as null.
  const Value crop = parseJson(R"({"crop_x": 0.25, "crop_y": "1", "crop_w": true, "stride_h": 720})").value();
  EXPECT_EQ(live_crop::cropX(crop), 0.25);
  EXPECT_TRUE(live_crop::cropY(crop).is_null());
  EXPECT_EQ(live_crop::cropW(crop), true);
  EXPECT_TRUE(live_crop::cropH(crop).is_null());
  EXPECT_TRUE(live_crop::strideW(crop).is_null());
  EXPECT_EQ(live_crop::strideH(crop), 720);
}

TEST(VideoProcessor, ReadsOneByKindWithItsDefault) {
  using namespace video_processor;
  struct Case {
    const char* config;
    bool enabled;
  };
  // Either key can switch it on, and a 0 in `Enable` doesn't override a 1 in `Enabled`; the number
  // 2 and the text "1" don't count as true.
  for (const Case c : {Case{R"({"Enable": 0, "Enabled": 1})", true}, Case{R"({"Enable": true})", true},
                       Case{R"({"Enable": "1"})", false}, Case{R"({"Enabled": 2})", false}, Case{"{}", false}}) {
    EXPECT_EQ(isEnabled(parseJson(c.config).value()), c.enabled) << c.config;
  }

  const Value empty = Value::object();
  EXPECT_EQ(frameRateUpperBound(empty), -1.0F);
  EXPECT_EQ(longerSideUpperBound(empty), -1);
  EXPECT_EQ(sharpLevel(empty), INT32_MIN);
  EXPECT_EQ(modelVersion(empty), std::nullopt);
  EXPECT_TRUE(strategyConfig(empty).is_null());
  EXPECT_FALSE(usePXF(empty));

  const Value config = parseJson(R"({"FrameRateLowerBound": 24, "SharpLevel": 3.7, "Status": "ready",
      "AlgorithmName": 7, "UsePXF": 1, "Use15SR": 1.0, "MutilSharpConfig": {"a": 1}, "StrategyConfig": "x",
      "PxfScaleType": "2"})")
                           .value();
  EXPECT_EQ(frameRateLowerBound(config), 24.0F);
  // The fraction is cut off, not rounded: 3.7 gives 3.
  EXPECT_EQ(sharpLevel(config), 3);
  EXPECT_EQ(status(config), "ready");
  EXPECT_EQ(algorithmName(config), std::nullopt);
  EXPECT_TRUE(usePXF(config));
  EXPECT_TRUE(use15SR(config));
  EXPECT_EQ(mutilSharpConfig(config), Value({{"a", 1}}));
  EXPECT_TRUE(strategyConfig(config).is_null());
  EXPECT_EQ(pxfScaleType(config), -1);
  EXPECT_EQ(returnStringValue(config, "Missing", "fallback"), "fallback");
}

TEST(PullControl, AnswersTextsOnly) {
  // `params` is an object here, so it isn't answered as text, and the `stream_data` inside it
  // isn't found either.
  const Value message = parseJson(R"({"command": "pull_restart", "params": {"stream_data": "x"}})").value();
  EXPECT_EQ(pull_control::controlMsg_Command(message), "pull_restart");
  EXPECT_EQ(pull_control::controlMsg_Params(message), std::nullopt);
  EXPECT_EQ(pull_control::controlMsg_StreamData(message), std::nullopt);
}

}  // namespace
}  // namespace brio
