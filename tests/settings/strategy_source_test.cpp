/*
 * Checks how the texts a host stores become remote settings. A fake store registered under the
 * network manager component holds raw strings; the delegate implementation reads them through the
 * registry, parses them and answers null for what it cannot use. Some tests put that
 * implementation behind a setting manager to show the resulting order: remote values over the
 * app's, and those over the defaults. The fixture registers the store for each test and withdraws
 * it afterwards, which the last test needs, as it runs without any store.
 */
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <brio/registry.h>
#include <brio/strategy_source.h>

#include "platform/value.h"
#include "settings/setting_manager.h"
#include "tests/support/child_process.h"

namespace brio {
namespace {

/// Remote texts as a test sets them, and the named-strategy questions asked.
struct FakeStore : ZyLSNetworkManager {
  std::string rtm, quic, abr, livePlayer;
  std::map<std::string, std::string> strategies;

  struct Question {
    int64_t intKey;
    int64_t key;
    std::string defaultValue;
    Value sdkInfo;
  };
  std::vector<Question> questions;

  std::string GetRTMPlayer() override { return rtm; }
  std::string GetQuicSettings() override { return quic; }
  std::string GetAbrAutoSettings() override { return abr; }
  std::string GetLivePlayerSettings() override { return livePlayer; }
  // Records the question first, then looks up the strategy name found in sdkInfo. A name with no
  // entry gives back the caller's default, so a test sees the same result as from a store that
  // knows nothing.
  std::string getConfigAndStrategyByIntKey(int64_t intKey, int64_t key, const std::string& defaultValue,
                                           const Value& sdkInfo) override {
    questions.push_back({intKey, key, defaultValue, sdkInfo});
    const auto found = strategies.find(textAt(sdkInfo, "strategyName").value_or(""));
    return found != strategies.end() ? found->second : defaultValue;
  }
};

Value json(std::string_view text) { return parseJson(text).value_or(Value("not JSON")); }

class StrategySource : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda holds a copy of the shared pointer, so texts a test sets later are seen through
    // the registry. The implementation under test is built with the fixture, before this runs, so
    // it has to look up the store when it is asked for a value.
    registry::provide<ZyLSNetworkManager>(kNetworkManagerComponent, [store = store] { return store; });
  }
  void TearDown() override { registry::provide<ZyLSNetworkManager>(kNetworkManagerComponent, nullptr); }

  std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
  BrioPlayerSettingManagerImpl impl;
};

TEST_F(StrategySource, ARemoteTextCountsOnlyAsAJSONDictionary) {
  // Text that parses is not enough: arrays and strings are valid JSON and still count as no
  // answer. The row of 100,000 brackets is a balanced array, which must come out as null without
  // exhausting the stack.
  const struct {
    std::string text;
    Value expected;
  } cases[] = {
      {"", Value()},
      {"not json", Value()},
      {"[1, 2]", Value()},
      {"\"text\"", Value()},
      {R"({"a": "\xff"})", Value()},
      {std::string(100000, '[') + std::string(100000, ']'), Value()},
      {R"({"a": {"b": [1]}})", json(R"({"a": {"b": [1]}})")},
  };
  for (const auto& each : cases) {
    store->rtm = each.text;
    // The cut to 40 characters keeps the failure message short for the row that is 200,000
    // characters long.
    EXPECT_EQ(impl.getRTMConfig(), each.expected) << each.text.substr(0, 40);
  }
}

TEST_F(StrategySource, EachFeatureReadsItsOwnText) {
  store->rtm = R"({"from": "rtm"})";
  store->quic = R"({"from": "quic"})";
  store->abr = R"({"from": "abr"})";
  // Super resolution and low latency FLV have no text of their own: each reads one entry of the
  // live-player dictionary, and super resolution finds its entry under "SRConfig".
  store->livePlayer = R"({"SRConfig": {"from": "sr"}, "LowLatencyFLV": 5, "BrioPlayerKeySetHurryTime": 1500})";

  EXPECT_EQ(impl.getRTMConfig(), json(R"({"from": "rtm"})"));
  EXPECT_EQ(impl.getQuicConfig(), json(R"({"from": "quic"})"));
  EXPECT_EQ(impl.getABRSDKParamsConfig(), json(R"({"from": "abr"})"));
  EXPECT_EQ(impl.getLivePlayerSetting(), json(store->livePlayer));
  EXPECT_EQ(impl.getPXFConfig(), json(R"({"from": "sr"})"));
  EXPECT_TRUE(impl.getLowLatencyFLVConfig().is_null()) << "an entry that is no dictionary";
}

TEST_F(StrategySource, RemoteLivePlayerSettingsWinOverTheAppsOptions) {
  store->livePlayer = R"({"BrioPlayerKeySetHurryTime": 1500})";
  const Value user = json(R"({"BrioPlayerKeySetHurryTime": 3000, "BrioPlayerKeySetSlowTime": 100})");

  // The implementation merges only the user's options and the remote ones, with 1500 winning over
  // 3000. The defaults are added underneath by the manager.
  EXPECT_EQ(impl.getSettingOrOptions(user),
            json(R"({"BrioPlayerKeySetHurryTime": 1500, "BrioPlayerKeySetSlowTime": 100})"));
  EXPECT_EQ(impl.getSettingOrOptions(Value(5)), json(R"({"BrioPlayerKeySetHurryTime": 1500})"));

  const BrioPlayerSettingManager manager(std::make_shared<BrioPlayerSettingManagerImpl>());
  EXPECT_EQ(member(manager.getSettingOrOptions(user), "BrioPlayerKeySetHurryTime"), 1500);

  store->livePlayer = "[1]";
  // Without a remote dictionary the answer is null, not an echo of the user's options. The manager
  // then applies those options itself, so 3000 comes through.
  EXPECT_TRUE(impl.getSettingOrOptions(user).is_null()) << "no remote live-player settings";
  EXPECT_EQ(member(manager.getSettingOrOptions(user), "BrioPlayerKeySetHurryTime"), 3000);
}

TEST_F(StrategySource, NamedStrategiesAreAnsweredWhateverTheirKind) {
  store->strategies = {
      {"live_stream_strategy_pull_ntp", "[\"ntp\"]"},
      {"live_stream_strategy_pxf_sharpen", R"({"PXFASF": {"Enabled": 0}})"},
      {"live_stream_strategy_flv_bandwidth_estimation", "{broken"},
  };

  // A named strategy is passed on in whatever JSON kind it has, even an array; only text that does
  // not parse, like the "{broken" entry, becomes null.
  EXPECT_EQ(impl.getNTPConfig(), json("[\"ntp\"]"));
  EXPECT_EQ(impl.getPXFSharpenConfig(), json(R"({"PXFASF": {"Enabled": 0}})"));
  EXPECT_TRUE(impl.getFLVBandwidthEstimatedConfig().is_null());
  EXPECT_TRUE(BrioPlayerSettingManagerImpl::fetchStrategyWithName("unknown").is_null());

  // One question for each of the four calls above, so no call asks twice and none is answered
  // without asking the store.
  ASSERT_EQ(store->questions.size(), 4u);
  const auto& asked = store->questions.front();
  EXPECT_EQ(asked.intKey, 2);
  EXPECT_EQ(asked.key, 0);
  EXPECT_EQ(asked.defaultValue, "");
  EXPECT_EQ(asked.sdkInfo, json(R"({"strategyName": "live_stream_strategy_pull_ntp"})"));
}

TEST_F(StrategySource, AStrategyThatIsNoDictionaryLeavesTheFeatureToItsDefaults) {
  store->strategies = {{"live_stream_strategy_pxf_sharpen", "[1]"},
                       {"live_stream_strategy_flv_bandwidth_estimation", R"({"FLVTagBaseSpeed": {"Enable": 0}})"}};
  const BrioPlayerSettingManager manager(std::make_shared<BrioPlayerSettingManagerImpl>());

  // The implementation would hand on the array; it is the manager that turns it down. The
  // dictionary below is taken instead of the whole default tree, although it has a single entry.
  EXPECT_EQ(manager.getPXFSharpenWithUserConfig(Value()), BrioPlayerSettingManager::defaultPXFSharpenConfig());
  EXPECT_EQ(manager.getFLVBandwidthEstimatedWithUserConfig(Value()), json(R"({"FLVTagBaseSpeed": {"Enable": 0}})"));
}

// The shared instance is made once per process: in a process of its own.
TEST_F(StrategySource, WithoutADelegateOfTheHostsTheSharedInstanceReadsTheHostsTexts) {
  test::expectCleanInChildProcess([&] {
    store->rtm = R"({"from": "rtm"})";
    store->livePlayer = R"({"BrioPlayerKeySetHurryTime": 1500})";
    // No delegate is registered, so the shared instance has to get its remote values from the
    // store's texts.
    const BrioPlayerSettingManager& shared = BrioPlayerSettingManager::sharedInstance();

    EXPECT_EQ(shared.getRTMConfigWith(json(R"({"user": 1})")), json(R"({"from": "rtm"})"));
    EXPECT_EQ(member(shared.getSettingOrOptions(Value()), "BrioPlayerKeySetHurryTime"), 1500);
    // Emptying the text changes the very next answer, which shows that the shared instance reads
    // the store on each call and keeps no copy.
    store->rtm.clear();
    EXPECT_EQ(shared.getRTMConfigWith(Value()), BrioPlayerSettingManager::defaultRTMConfig());
  });
}

TEST(StrategySourceAbsent, WithoutAStoreEveryRemoteValueIsNone) {
  BrioPlayerSettingManagerImpl impl;
  for (const Value& answer :
       {impl.getRTMConfig(), impl.getQuicConfig(), impl.getABRSDKParamsConfig(), impl.getLivePlayerSetting(),
        impl.getSettingOrOptions(json(R"({"a": 1})")), impl.getPXFConfig(), impl.getLowLatencyFLVConfig(),
        impl.getNTPConfig(), impl.getPXFSharpenConfig(), impl.getFLVBandwidthEstimatedConfig()}) {
    // This holds for the option set too: it was given a user value and still answers null.
    EXPECT_TRUE(answer.is_null()) << answer;
  }
}

}  // namespace
}  // namespace brio
