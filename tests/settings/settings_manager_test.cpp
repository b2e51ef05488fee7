/*
 * Pins down where the settings store finds a value: an override, then the settings loaded from the
 * data source, then a nested block in them, then the getter's default. Settings are loaded at the
 * first need and kept; after that, a new source or new answers take effect only through
 * updateCurrentSettings(). Scripted sources supply the answers and count how often they are asked,
 * which shows when the store loads. The last tests run writers and updates on several threads and
 * reach the process-wide store through the public settings functions.
 */
#include "settings/settings_manager.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/settings.h>

#include "platform/guarded.h"
#include "support/tool.h"

namespace brio {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

/// A host source that answers what the test gives it and counts how often it is asked.
class ScriptedSource : public KRPSettingsManagerDataSource {
 public:
  // By default the source answers with an empty dictionary. That is a real answer and loads the
  // store, unlike the null value another test gives.
  explicit ScriptedSource(std::optional<Value> answer = Value::object()) : answer_(std::move(answer)) {}

  std::optional<Value> currentSettings() override {
    // Counted atomically, and the answer is guarded, because lookups and updates on different
    // threads may ask at the same time.
    ++asked;
    return answer_.get();
  }
  Value currentCommonParams() override { return Value{{"app", "demo"}}; }

  // Changes what the next question gets. The store is not told, so it goes on with the old values
  // until it asks again.
  void answer(std::optional<Value> settings) { answer_.set(std::move(settings)); }

  std::atomic<int> asked{0};

 private:
  Guarded<std::optional<Value>> answer_;
};

/// A source that implements neither operation.
class SilentSource : public KRPSettingsManagerDataSource {};

// Each test has a store of its own and leaves the process-wide one alone.
class SettingsStore : public testing::Test {
 protected:
  // The caller has to keep the returned pointer: the store holds its source weakly, so a dropped
  // result would take the source away at once.
  std::shared_ptr<ScriptedSource> use(std::optional<Value> answer) {
    auto source = std::make_shared<ScriptedSource>(std::move(answer));
    store.setDataSource(source);
    return source;
  }

  KRPSettingsManager store;
};

TEST_F(SettingsStore, TheBuiltInSourceLeavesEveryGetterAtItsDefault) {
  // No source has been set, so these values are the getters' own defaults over an empty
  // dictionary.
  EXPECT_TRUE(store.isFastOpenEnabled());
  EXPECT_FALSE(store.isH264HardwareDecodeEnabled());
  EXPECT_TRUE(store.shouldConfigPlayerAsynchronously());
  EXPECT_TRUE(store.isAvoidUnnecessarySettingsConfigureEnabled());
  EXPECT_TRUE(store.shouldTryCorrectLiveStreamSessionID());
  EXPECT_FALSE(store.shouldLogToConsole());
  EXPECT_EQ(store.maxCacheDurationInSeconds(), 10);
  EXPECT_EQ(store.hurryTime(), 2000);
  EXPECT_EQ(store.playerViewRenderType(), -1);
  EXPECT_EQ(store.audioRenderDeviceType(), 1);
  EXPECT_EQ(store.newSessionIdVersion(), 1);
  EXPECT_EQ(store.forceUseMetalRender(), 2);
  EXPECT_EQ(store.stallRetryTimeIntervalInMilliseconds(), 5000);
  EXPECT_EQ(store.drmKeyRequestFailRetryTimes(), 5);
  EXPECT_EQ(store.catchSpeed(), 1.0f);
  EXPECT_EQ(store.ntpTimeDiffByApp(), 0.0f);
  // An absent text or optional number is nullopt, while an absent list or dictionary is a null
  // Value.
  EXPECT_EQ(store.HTTPDNSServerHost(), std::nullopt);
  EXPECT_TRUE(store.formatFallbackList().is_null());
  EXPECT_TRUE(store.autoTestScript().is_null());
  EXPECT_EQ(store.audioVolumeBalancePregain(), std::nullopt);
  EXPECT_FALSE(store.hasSettingsForKey(KRPSettingsItemKeyQzPlayerAudioVolumeBalancePregain));
  EXPECT_THAT(store.recommendedResolutionDegradeSequence(), ElementsAre("origin", "uhd", "fhd", "hd", "sd", "ld"));

  ASSERT_NE(store.currentSettings(), nullptr) << "the built-in source loads the empty dictionary";
  EXPECT_EQ(*store.currentSettings(), Value::object());
  EXPECT_EQ(store.currentSettingsInfo(), "none");
  EXPECT_EQ(store.settingsInfo(), (Value{{"settings_info", "none"}}));
  EXPECT_TRUE(store.currentCommonParams().is_null());
}

TEST_F(SettingsStore, AnOverrideBeatsTheSourceWhichBeatsItsNestedBlock) {
  auto source = use(Value{{"live_krp_settings", {{"live_max_cache_seconds", 20}}}});
  EXPECT_EQ(store.maxCacheDurationInSeconds(), 20) << "the nested block drops the sdk_";

  // The same setting in both places with different numbers: the top-level 20 wins over the nested
  // 25. The update is needed because the lookup above has already loaded the store.
  source->answer(Value{{"live_sdk_max_cache_seconds", 20}, {"live_krp_settings", {{"live_max_cache_seconds", 25}}}});
  store.updateCurrentSettings();
  EXPECT_EQ(store.maxCacheDurationInSeconds(), 20);

  store.updateSettingValue(30, KRPSettingsItemKeyMaxCacheSeconds);
  EXPECT_EQ(store.maxCacheDurationInSeconds(), 30) << "without an update";
  EXPECT_EQ(store.settingForKey(KRPSettingsItemKeyMaxCacheSeconds), 30);

  // A null value removes the override. No update ran while it was set, so the loaded settings
  // still hold the source's 20.
  store.updateSettingValue(nullptr, KRPSettingsItemKeyMaxCacheSeconds);
  EXPECT_EQ(store.maxCacheDurationInSeconds(), 20);
}

TEST_F(SettingsStore, ScalarsConvertNumbersAndTheirTextsWhileContainersMustBeOfTheirKind) {
  // Each entry has a form its getter must either convert or refuse. Numbers may come as text and
  // the other way round for booleans and counts, but a list, a dictionary or a text is not made
  // from something else.
  const auto source = use(Value{
      {KRPSettingsItemKeyIsHurryEnabled, "1"},
      {KRPSettingsItemKeyIsHTTPDNSEnabled, true},
      {KRPSettingsItemKeyIsFastOpenEnabled, "0"},
      {KRPSettingsItemKeyShouldUseAudioPool, Value::object()},  // neither number nor text: the default, true
      {KRPSettingsItemKeyHurryTime, "15"},
      {KRPSettingsItemKeySlowPlayTime, 2.9},
      {KRPSettingsItemKeyCatchupSpeed, "1.5"},
      {KRPSettingsItemKeyQzPlayerAudioVolumeBalanceRatio, 3},
      {KRPSettingsItemKeyFormatFallbackList, "flv"},
      {KRPSettingsItemKeySRResolutionBlockList, {"hd", "sd"}},
      {KRPSettingsItemKeyAutoTestScript, {1, 2}},
      {KRPSettingsItemKeyHTTPDNSServerHost, 7},
      {KRPSettingsItemKeyNTPServerName, "ntp.example"},
  });

  EXPECT_TRUE(store.isHurryEnabled());
  EXPECT_TRUE(store.isHTTPDNSEnabled());
  EXPECT_FALSE(store.isFastOpenEnabled());
  EXPECT_TRUE(store.shouldUseAudioPool());
  EXPECT_EQ(store.hurryTime(), 15);
  // A fraction is cut, not rounded: 2.9 becomes 2.
  EXPECT_EQ(store.slowPlayTime(), 2);
  EXPECT_EQ(store.catchSpeed(), 1.5f);
  EXPECT_EQ(store.audioVolumeBalanceRatio(), 3.0f);
  // A plain text is not wrapped into a list; the getter answers as if the setting were absent.
  EXPECT_TRUE(store.formatFallbackList().is_null());
  EXPECT_EQ(store.SRResolutionBlockList(), (Value{"hd", "sd"}));
  EXPECT_TRUE(store.autoTestScript().is_null());
  // The number 7 is not turned into the text of a host name.
  EXPECT_EQ(store.HTTPDNSServerHost(), std::nullopt);
  EXPECT_EQ(store.NTPServerName(), "ntp.example");

  EXPECT_EQ(store.floatSettingForKey("live_sdk_unknown", 4), 4.0f);
  EXPECT_EQ(store.stringSettingForKey("live_sdk_unknown", "fallback"), "fallback");
  // The stored value is the text flv, not a dictionary, so the default passed in is returned.
  EXPECT_EQ(store.dictionarySettingForKey(KRPSettingsItemKeyFormatFallbackList, Value{{"a", 1}}), (Value{{"a", 1}}));
}

TEST_F(SettingsStore, TheListingShowsEveryKeyButTheStrategyMap) {
  const auto source = use(
      Value{{"live_sdk_b", 1}, {"live_sdk_a", "x"}, {KRPSettingsItemKeyLowLatencyFLVDefaultStrategyMap, {{"k", 1}}}});
  // Set before the update, since the listing is made during an update and would otherwise lack
  // this key.
  store.updateSettingValue(true, "live_sdk_c");
  store.updateCurrentSettings();
  // Entries are sorted by key whatever their order in the source, and the override's true is
  // listed as 1.
  EXPECT_EQ(store.currentSettingsInfo(), "live_sdk_a:x, live_sdk_b:1, live_sdk_c:1");
  EXPECT_EQ(store.settingsInfo(), (Value{{"settings_info", "live_sdk_a:x, live_sdk_b:1, live_sdk_c:1"}}));
}

TEST_F(SettingsStore, OnceLoadedOnlyAnUpdateTakesANewSourceOrNewValues) {
  // This lookup loads the built-in source's empty settings, so the store counts as loaded before
  // the new source arrives.
  EXPECT_EQ(store.hurryTime(), 2000);
  auto source = use(Value{{KRPSettingsItemKeyHurryTime, 100}});
  EXPECT_EQ(store.hurryTime(), 2000);
  EXPECT_EQ(source->asked, 0);

  store.updateCurrentSettings();
  EXPECT_EQ(store.hurryTime(), 100);
  source->answer(Value{{KRPSettingsItemKeyHurryTime, 200}});
  EXPECT_EQ(store.hurryTime(), 100);
  // Two lookups followed the update and neither asked the source; the one question came from the
  // update itself.
  EXPECT_EQ(source->asked, 1);
}

TEST_F(SettingsStore, ASourceWithNoAnswerIsAskedAtEveryLookupUntilAnOverrideLoadsTheStore) {
  // A null value is no answer, so the store stays unloaded and each of the two lookups asks again.
  auto source = use(Value());
  EXPECT_EQ(store.hurryTime(), 2000);
  EXPECT_EQ(store.slowPlayTime(), 0);
  EXPECT_EQ(source->asked, 2);
  EXPECT_EQ(store.currentSettings(), nullptr);

  store.updateSettingValue(5, KRPSettingsItemKeySlowPlayTime);
  EXPECT_EQ(store.hurryTime(), 2000);
  ASSERT_NE(store.currentSettings(), nullptr);
  EXPECT_EQ(*store.currentSettings(), (Value{{KRPSettingsItemKeySlowPlayTime, 5}}));
  EXPECT_EQ(store.slowPlayTime(), 5);
  // One more question in all since the override. The settings now consist of the override alone,
  // and having them stops the asking.
  EXPECT_EQ(source->asked, 3);
}

TEST_F(SettingsStore, ARemovedOverrideStillAnswersFromTheSettingsItWasMergedInto) {
  const auto source = use(Value{{KRPSettingsItemKeyHurryTime, 100}});
  store.updateSettingValue(300, KRPSettingsItemKeyHurryTime);
  // The update merges the override into the loaded settings. Removing it afterwards takes away the
  // override but not the merged 300, which stays until the next update builds the settings from
  // the source again.
  store.updateCurrentSettings();
  store.updateSettingValue(nullptr, KRPSettingsItemKeyHurryTime);
  EXPECT_EQ(store.hurryTime(), 300);
  store.updateCurrentSettings();
  EXPECT_EQ(store.hurryTime(), 100);
}

TEST_F(SettingsStore, WithoutAnAnsweringSourceTheSettingsTakenBeforeStay) {
  const auto source = use(Value{{KRPSettingsItemKeyHurryTime, 100}});
  store.updateCurrentSettings();

  // Held in a local so that the store meets a living source without an answer, not one that has
  // expired.
  const auto silent = std::make_shared<SilentSource>();
  store.setDataSource(silent);
  store.updateCurrentSettings();
  EXPECT_EQ(store.hurryTime(), 100);
  EXPECT_TRUE(store.currentCommonParams().is_null());

  { auto released = use(Value{{KRPSettingsItemKeyHurryTime, 200}}); }
  // The source with 200 ended with its block, before any update could ask it, so the 100 loaded
  // earlier is still the answer below.
  EXPECT_EQ(store.dataSource(), nullptr) << "the store holds its source weakly";
  store.updateCurrentSettings();
  EXPECT_EQ(store.hurryTime(), 100);
  EXPECT_EQ(store.currentSettingsInfo(), "none") << "the listing is made anew at every update";
}

TEST_F(SettingsStore, AnEmptyKeyChangesNothing) {
  // The empty key is refused as an override, so the loaded settings remain the empty dictionary.
  store.updateSettingValue(1, "");
  EXPECT_FALSE(store.hasSettingsForKey(""));
  EXPECT_EQ(*store.currentSettings(), Value::object());
}

TEST_F(SettingsStore, HandsOnTheSourcesCommonParameters) {
  const auto source = use(Value::object());
  EXPECT_EQ(store.currentCommonParams(), (Value{{"app", "demo"}}));
}

// The console switch is the log entry point's; the test puts it back as it found it.
TEST_F(SettingsStore, AnUpdatePushesTheConsoleSwitchIntoTheLogEntryPoint) {
  // The log level belongs to the whole process, so it is saved here and put back once the output
  // has been captured.
  const unsigned long level = shouldLogToConsoleLevel;
  KRPTool::setLogLevel(5);
  auto source = use(Value{{KRPSettingsItemKeyShouldLogToConsole, 1}});
  store.updateCurrentSettings();
  // Capturing begins after the switch is on and spans both reports, so a single text shows that
  // the first came through and the second did not.
  testing::internal::CaptureStderr();
  KRPTool::reportOrva(1, kLogTag, "console is on");
  source->answer(Value{{KRPSettingsItemKeyShouldLogToConsole, 0}});
  store.updateCurrentSettings();
  KRPTool::reportOrva(1, kLogTag, "console is off");
  const std::string console = testing::internal::GetCapturedStderr();
  KRPTool::setLogLevel(level);

  EXPECT_THAT(console, HasSubstr("console is on"));
  EXPECT_THAT(console, Not(HasSubstr("console is off")));
}

TEST_F(SettingsStore, OverridesLookupsAndUpdatesMayRunOnAnyThread) {
  auto source = use(Value{{KRPSettingsItemKeyHurryTime, 100}});
  constexpr int kWriters = 4;
  constexpr int kRounds = 200;
  // The threads only set this flag, and the main thread checks it once after they have all joined.
  std::atomic<bool> wrong{false};
  std::vector<std::thread> threads;
  for (int writer = 0; writer < kWriters; ++writer) {
    threads.emplace_back([&, writer] {
      // Each writer has its own key, so whatever it reads back must be the round it has just
      // written, however the threads interleave.
      const std::string key = "live_sdk_writer_" + std::to_string(writer);
      for (int round = 1; round <= kRounds; ++round) {
        store.updateSettingValue(round, key);
        if (store.integerSettingForKey(key, 0) != round) wrong = true;
        // The source's value must stay readable throughout, even while an update is replacing the
        // settings.
        if (store.hurryTime() != 100) wrong = true;
      }
    });
  }
  // Rebuilds the settings and the listing over and over while overrides arrive; an override lost
  // in a merge would show up as a wrong read in its writer.
  threads.emplace_back([&] {
    for (int round = 0; round < kRounds; ++round) {
      store.updateCurrentSettings();
      (void)store.currentSettingsInfo();
    }
  });
  for (auto& thread : threads) thread.join();

  EXPECT_FALSE(wrong) << "a thread read back something other than what it last wrote";
  for (int writer = 0; writer < kWriters; ++writer) {
    // Each writer's last override, 200, has outlived all the updates.
    EXPECT_EQ(store.integerSettingForKey("live_sdk_writer_" + std::to_string(writer), 0), kRounds);
  }
}

// Works on the one store of the process. The local source goes away at the end of the test, but
// the settings loaded from it stay, so a later test using this store would still find 42.
TEST(ProcessSettings, TheHostsSourceReachesTheSharedStore) {
  auto source = std::make_shared<ScriptedSource>(Value{{KRPSettingsItemKeyMaxCacheSeconds, 42}});
  settings::setDataSource(source);
  settings::updateCurrentSettings();
  EXPECT_EQ(KRPSettingsManager::defaultManager().maxCacheDurationInSeconds(), 42);
  EXPECT_EQ(settings::settingsInfo(), (Value{{"settings_info", "live_sdk_max_cache_seconds:42"}}));
  EXPECT_EQ(&KRPSettingsManager::defaultManager(), &KRPSettingsManager::defaultManager());
}

}  // namespace
}  // namespace brio
