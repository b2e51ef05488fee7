/*
 * Checks the parameters for monitoring, time and watermark, whose results end up in the player,
 * its configuration, the item or the variant's preferences. Most tests apply one key per row and
 * read the property it controls; the quality score also needs a second parameter beside it, and
 * its log line is counted. The watermark test replaces the data source of the shared settings
 * manager and has to put the default back before it ends.
 */
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/settings.h>

#include "manager/configure/sdk_keys.h"
#include "support/log.h"
#include "tests/manager/configure/sdk_key_story.h"

namespace brio::test {
namespace {

/// A player with an item of the default stream; one key at a time applied to it, beside the rest of `options`.
class MonitoringKeys : public SdkKeyStory<> {
 protected:
  MonitoringKeys() { useURL(); }
};

TEST_F(MonitoringKeys, VideoQualityScoreNeedsAnEnabledConfigurationBesideIt) {
  struct Case {
    const char* name;
    Value switchValue;
    // Kept apart from the switch because the two arrive as separate parameters, and a null one has
    // to be left out of the options entirely, not passed as null.
    Value config;  // "VQScoreConfig" beside the switch; null: not there
    bool enables;
  };
  // The entries beside "Enable" play no part in switching on; they are there to show that the
  // configuration is stored whole, nested dictionaries included.
  const Value enabled = {{"Enable", 1}, {"ReportInterval", 30}, {"Model", {{"Name", "vq"}}}};
  // Both conditions must hold: a non-zero switch, for which 0.5 is enough, and a dictionary whose
  // own "Enable" is the number 1. A list around a valid dictionary does not count.
  const Case cases[] = {
      {"enabled", 1, enabled, true},
      {"any non-zero switch", 0.5, enabled, true},
      {"switch off", 0, enabled, false},
      {"no configuration", 1, nullptr, false},
      {"configuration off", 1, {{"Enable", 0}}, false},
      {"configuration without a switch", 1, {{"ReportInterval", 30}}, false},
      {"configuration as a list", 1, Value::array({Value{{"Enable", 1}}}), false},
      {"text switch", 1, {{"Enable", "1"}}, false},
      // A 32-bit reading saturates: a number past its range is not 1 wrapped round.
      {"huge switch", 1, {{"Enable", 4294967297.0}}, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    useURL();
    // Logs accumulate over the rows, so without clearing them the count of 1 below would already
    // be exceeded by the second row that enables.
    logs.clear();
    Value options = Value::object();
    if (!test.config.is_null()) options["VQScoreConfig"] = test.config;

    apply("EnableVQScore", test.switchValue, options);

    // The whole configuration is kept, its further entries included.
    EXPECT_EQ(item()->preferences()->vqscoreConfig, test.enables ? test.config : Value());
    EXPECT_EQ(logs.count(log::Info, "enable vqscore"), test.enables ? 1U : 0U);
  }
}

TEST_F(MonitoringKeys, NumbersReachThePlayerTheItemAndTheVariantSaturated) {
  constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
  struct Case {
    const char* key;
    Value value;
    // Reads the property that the key fills, widened to 64 bits so that 32-bit and 64-bit
    // destinations fit one table.
    std::function<int64_t(MonitoringKeys&)> read;
    int64_t expected;
  };
  const auto algoSei = [](MonitoringKeys& t) -> int64_t { return t.internals().enableReportAlgoSei; };
  const auto bizSession = [](MonitoringKeys& t) -> int64_t { return t.item()->enableBizSessionID; };
  const auto pcdnAdapt = [](MonitoringKeys& t) -> int64_t { return t.item()->preferences()->enablePcdnAndFlvAdapt; };
  const auto dtsMaxDiff = [](MonitoringKeys& t) -> int64_t { return t.internals().configure.frameDroppingDTSMaxDiff; };
  // Fractions are cut toward zero, so -3.7 becomes -3 and not -4. The first three keys saturate at
  // the 32-bit limits, while the DTS difference keeps the 64-bit range and turns 1e30 into the
  // int64_t maximum.
  const Case cases[] = {
      {"EnableUpdateAlgoSei", 2, algoSei, 2},
      {"EnableUpdateAlgoSei", 1e12, algoSei, kMax32},
      {"EnableBizSessionId", 1.9, bizSession, 1},
      {"EnableBizSessionId", -1e12, bizSession, kMin32},
      {"EnableAdaptOfP2pAndLowLatency", 3, pcdnAdapt, 3},
      {"EnableAdaptOfP2pAndLowLatency", 4294967297.0, pcdnAdapt, kMax32},
      {"DroppingRepeatingDataDTSMaxDiff", -3.7, dtsMaxDiff, -3},
      {"DroppingRepeatingDataDTSMaxDiff", 1e30, dtsMaxDiff, std::numeric_limits<int64_t>::max()},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(::testing::Message() << test.key << " " << test.value.dump());
    apply(test.key, test.value);
    EXPECT_EQ(test.read(*this), test.expected);
  }
}

TEST_F(MonitoringKeys, EndOfStreamNotificationIsAWorkingValue) {
  EXPECT_EQ(apply("NotifyCompletedImmediately", 0).notifyCompletedImmediately, 0);
  EXPECT_EQ(apply("NotifyCompletedImmediately", 1e10).notifyCompletedImmediately, std::numeric_limits<int32_t>::max());
  // Text does not set the value, so the default of 1 is returned. The maximum from the call before
  // is gone because each run begins with new working values.
  EXPECT_EQ(apply("NotifyCompletedImmediately", "0").notifyCompletedImmediately, 1);
}

TEST_F(MonitoringKeys, PacketAndFrameCallbacksAreOnExactlyAtOne) {
  auto& configure = internals().configure;
  // The first key governs the packet callback and the second the frame callback; the differing
  // results after the second round show that they are independent.
  apply("DTSCheckEnabled", 1);
  apply("DroppingRepeatingDataEnabled", 1);
  EXPECT_TRUE(configure.allowsReceivePacketCallback);
  EXPECT_TRUE(configure.allowsRenderFrameCallback);
  // Both flags are on at this point, so the 2 has to switch one off actively, while the text "1"
  // leaves the other on.
  apply("DTSCheckEnabled", 2);
  apply("DroppingRepeatingDataEnabled", "1");
  EXPECT_FALSE(configure.allowsReceivePacketCallback);
  EXPECT_TRUE(configure.allowsRenderFrameCallback);
}

TEST_F(MonitoringKeys, AppNtpFollowsAnyNonZeroNumber) {
  // Truncated to an integer, 0.25 would be 0; the raw number is what counts here.
  apply("EnableNTPByApp", 0.25);
  EXPECT_TRUE(player->isAppNTPEnabled());
  apply("EnableNTPByApp", 0);
  EXPECT_FALSE(player->isAppNTPEnabled());
}

/// A host that hands the common parameters a watermark needs for its identity.
class CommonParamsSource : public KRPSettingsManagerDataSource {
 public:
  Value currentCommonParams() override { return {{"user_id", "u-42"}}; }
};

TEST_F(MonitoringKeys, WatermarkRunsOnlyWhenItsSwitchIsOne) {
  const auto source = std::make_shared<CommonParamsSource>();
  // The manager is one shared instance, so the source reaches everything that uses it until it is
  // replaced. It is installed before the first row applies the key.
  KRPSettingsManager::defaultManager().setDataSource(source);
  struct Case {
    Value parameters;
    bool uses;
  };
  // Only the number 1 switches the watermark on. The text "1", the number 2 and a missing "Enable"
  // all leave it off.
  const Case cases[] = {{{{"Enable", 0}}, false},
                        {{{"Enable", "1"}}, false},
                        {{{"Enable", 2}}, false},
                        {Value::object(), false},
                        {{{"Enable", 1}, {"Text", "live"}}, true}};
  for (const auto& [parameters, uses] : cases) {
    SCOPED_TRACE(parameters.dump());
    // The flag belongs to the item, so each row starts over with the URL before applying its
    // parameters.
    useURL();
    apply("QVLWaterMark", parameters);
    EXPECT_EQ(item()->isEnableUseQvlWater, uses);
  }
  // The manager outlives the test, and "u-42" would otherwise leak into later ones. A failed
  // EXPECT does not leave the function, so a failing row still gets here.
  KRPSettingsManager::defaultManager().setDataSource(KRPDefaultSettingsDataSource::defaultDataSource());
}

}  // namespace
}  // namespace brio::test
