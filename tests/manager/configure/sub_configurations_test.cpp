/*
 * Hands parameter dictionaries straight to the steps of KRPManagerConfigure and checks what each
 * step leaves in the options, the player item, the preferences, the log or the parameters
 * themselves. Options are often filled with a marker text first, so that one left alone can be
 * told from one written as zero. Model lookups go to a scripted store that gives a prepared answer
 * and records what it was asked. Environment variables and the process-wide settings source are
 * put back by the test that changes them, so the tests do not depend on their order.
 */
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/player_observer.h>
#include <brio/settings.h>

#include "manager/configure/configuration.h"
#include "player/option.h"
#include "tests/support/manager_story.h"

namespace brio::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

/// The app's model store: answers every request with `answer` and writes the requests down.
class ModelStore : public KRPAppInfoFetcher {
 public:
  std::optional<Value> getEffectModel(int64_t kind, const std::string& name) override {
    requests.emplace_back(kind, name);
    return answer;
  }
  // Empty until a test sets it, so by default a request is recorded but gets no model.
  std::optional<Value> answer;
  std::vector<std::pair<int64_t, std::string>> requests;
};

/// The host's settings source, here only for its common parameters.
class CommonParameters : public KRPSettingsManagerDataSource {
 public:
  explicit CommonParameters(Value common) : common_(std::move(common)) {}
  Value currentCommonParams() override { return common_; }

 private:
  Value common_;
};

/// Sets an environment variable, or removes it for nothing, until the scope ends.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    // The old value has to be read before set() and copied into a string, because a later setenv
    // or unsetenv may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  // An empty old_ means that the variable did not exist before, so it is removed again instead of
  // being left behind as an empty text.
  ~ScopedEnvironment() { set(old_ ? old_->c_str() : nullptr); }
  // A copy would restore the variable a second time, whenever that copy happened to end.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  void set(const char* value) {
    if (value) {
      // The final 1 lets setenv overwrite a variable that already exists; with 0 the old value
      // would stay.
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

class SubConfigurations : public ManagerStory {
 protected:
  // Members are initialised before this body runs, so `models` already exists when it is handed to
  // the player.
  SubConfigurations() {
    useURL();
    player->setAppInfoFetcher(models);
  }

  KRPManagerConfigure& configure() { return internals().configure; }
  // Puts the marker into each option, also over a value that an earlier round of a loop wrote
  // there.
  void mark(std::initializer_list<OptionId> identifiers) {
    for (const auto identifier : identifiers) internals().options.setOptionValue(kUntouched, identifier);
  }

  // No step under test produces this text, so an option that still holds it has not been written
  // since mark().
  const Value kUntouched = "untouched";
  std::shared_ptr<ModelStore> models = std::make_shared<ModelStore>();
};

// ---- Latency catch-up
// ------------------------------------------------------------------------------------------------

TEST_F(SubConfigurations, LatencyCatchUpOffSwitchesTheCoresHurryTypeOffAndWritesNothingElse) {
  // The same option is watched from two sides here: by the core's key in the player and by its
  // identifier among the options. Switching off must show under the key only, while the value
  // under the identifier keeps the marker.
  const auto hurryTypeKey = static_cast<int32_t>(KRPOption::keyForIdentifier(option::HurryType));
  // Three ways of being off: an explicit false, no "Enabled" at all, and a text, which does not
  // count as true even when it says "yes".
  for (const Value& off : {Value{{"Enabled", false}}, Value::object(), Value{{"Enabled", "yes"}}}) {
    // Set anew in every round, so the -1 expected below cannot be left over from the round before.
    internals().options.setValue(7, hurryTypeKey);
    mark({option::HurryTime, option::HurryType});
    configure().configNetworkAdaptiveWithSDKParameters(off);
    EXPECT_EQ(internals().player()->getInt64ValueForKey(hurryTypeKey), -1) << writeJson(off);
    EXPECT_EQ(optionValue(option::HurryTime), kUntouched);
    EXPECT_EQ(optionValue(option::HurryType), kUntouched);
  }
}

TEST_F(SubConfigurations, LatencyCatchUpOnWritesEveryOptionAbsentAndMistypedOnesAsZero) {
  configure().configNetworkAdaptiveWithSDKParameters({{"Enabled", 1},
                                                      {"HurryTime", 1800},
                                                      {"HurrySpeed", 1.1},
                                                      {"SlowSpeed", "0.9"},
                                                      {"SlowTime", 2.7},
                                                      {"HurryInterval", 1e12},
                                                      {"MinBufferStopDrop", Value{{"ms", 3}}},
                                                      {"HurryDelayIncThreshold", -5}});
  // Numbers are cut to whole ones and held within 32 bits, except for the speeds: SlowTime 2.7
  // becomes 2 and HurryInterval 1e12 becomes INT32_MAX, while -5 stays negative. The text "0.9"
  // and the dictionary for MinBufferStopDrop are of the wrong kind and become 0, just like the
  // keys that are absent. The speeds are expected as 32-bit floats, and 1.1F is about 1.10000002,
  // not the double 1.1 that was passed in.
  const std::pair<OptionId, Value> expected[] = {
      {option::HurryTime, 1800},
      {option::HurryMillisecond, 0},
      {option::HurrySpeed, 1.1F},
      {option::SlowTime, 2},
      {option::SlowMillisecond, 0},
      {option::SlowSpeed, 0.0F},
      {option::HurryType, 0},
      {option::HurryInterval, INT32_MAX},
      {option::HurryOnceMax, 0},
      {option::HurryCacheType, 0},
      {option::HurrySkipStart, 0},
      {option::HurryStopType, 0},
      {option::MinBufferStopDrop, 0},
      {option::MaxDropFrameCost, 0},
      {option::EnableSkipOnBufferingEnd, 0},
      {option::EnableCheckDropTimeCost, 0},
      {option::BufferingStartIDLTime, 0},
      {option::EnableFixPtsShift, 0},
      {option::HurryDelayIncThreshold, -5},
  };
  for (const auto& [identifier, value] : expected) {
    EXPECT_EQ(writeJson(optionValue(identifier)), writeJson(value)) << identifier;
  }
}

// ---- Start-up degrade
// ------------------------------------------------------------------------------------------------

TEST_F(SubConfigurations, StartUpDegradeIsWrittenWholeEveryTime) {
  struct Case {
    Value parameters;
    bool enabled;
    int32_t thresholdMs;
    int32_t shortEdge;
  };
  // The third case mixes the kinds: a text "1" does not enable the degrade, 1e12 saturates at
  // INT32_MAX and the text "720" counts as 0. The empty dictionary shows that absent keys reset
  // the fields and do not leave the old values in place.
  const Case cases[] = {
      {{{"Enabled", 1}, {"StartUpResolutionDegradeTimeThresh", 3000}, {"StartUpResolutionDegradeShortEdge", 720}},
       true,
       3000,
       720},
      {Value::object(), false, 0, 0},
      {{{"Enabled", "1"}, {"StartUpResolutionDegradeTimeThresh", 1e12}, {"StartUpResolutionDegradeShortEdge", "720"}},
       false,
       INT32_MAX,
       0},
  };
  auto& switching = internals().switching;
  for (const auto& c : cases) {
    // Each field starts with a value that its case does not expect, the flag reversed and both
    // numbers 1, so a field the call passed over would fail the check.
    switching.enableStartUpResolutionDegrade = !c.enabled;
    switching.startUpResolutionDegradeTimeThreshMs = 1;
    switching.startUpResolutionDegradeShortEdge = 1;
    configure().configResolutionDegrade(c.parameters);
    EXPECT_EQ(switching.enableStartUpResolutionDegrade, c.enabled) << writeJson(c.parameters);
    EXPECT_EQ(switching.startUpResolutionDegradeTimeThreshMs, c.thresholdMs) << writeJson(c.parameters);
    EXPECT_EQ(switching.startUpResolutionDegradeShortEdge, c.shortEdge) << writeJson(c.parameters);
  }
  configure().configResolutionDegrade(Value::array({1}));
  EXPECT_EQ(switching.startUpResolutionDegradeShortEdge, 0) << "anything but a dictionary changes nothing";
}

// ---- Direct option lists
// ---------------------------------------------------------------------------------------------

Value entry(const std::string& key, Value value) { return {{"key", key}, {"value", std::move(value)}}; }

// A key is split at "_" and must give exactly two pieces; the second one names the option, so
// "HurryTime_187" and "x_187" mean the same. A key that cannot be read this way stops the walk,
// and the entries after it are lost. An entry that is no dictionary, or whose value is no number,
// costs only itself.
TEST_F(SubConfigurations, ADirectListWritesNumbersUntilAnEntryItCannotReadEndsIt) {
  struct Case {
    const char* why;
    Value list;
    std::vector<std::pair<OptionId, Value>> after;  // kUntouched: not written
  };
  const Value untouched = kUntouched;
  // In the first case 500 goes to option 187, then the key "HurrySpeed" has no "_" and ends the
  // walk, so the 2 meant for option 188 is never written. Reading the number skips leading blanks,
  // takes a sign and stops at the first character that is no digit: " 187ms" gives 187, "+188"
  // gives 188 and "abc" gives 0.
  const Case cases[] = {
      {"a key without \"_\" ends the list",
       Value::array({entry("HurryTime_187", 500), Value{{"key", "HurrySpeed"}}, entry("HurrySpeed_188", 2)}),
       {{187, 500}, {188, untouched}}},
      {"three pieces end it",
       Value::array({entry("a_b_187", 1), entry("x_188", 2)}),
       {{187, untouched}, {188, untouched}}},
      {"-1 ends it", Value::array({entry("x_-1", 1), entry("x_188", 2)}), {{188, untouched}}},
      {"a key of another kind ends it",
       Value::array({Value{{"key", 187}, {"value", 1}}, entry("x_188", 2)}),
       {{187, untouched}, {188, untouched}}},
      {"an entry that is no dictionary is passed over", Value::array({5, "x_187", entry("x_188", 2)}), {{188, 2}}},
      {"a value that is no number is passed over",
       Value::array({entry("x_187", "1"), entry("x_188", 2.5)}),
       {{187, untouched}, {188, 2.5}}},
      {"no leading digits is option 0", Value::array({entry("x_abc", 9)}), {{0, 9}}},
      {"the number is read as a number text begins",
       Value::array({entry("x_ 187ms", 1), entry("x_+188", 2)}),
       {{187, 1}, {188, 2}}},
      {"a number beyond 32 bits saturates, and no option has it",
       Value::array({entry("x_99999999999", 1)}),
       {{INT32_MAX, 1}}},
  };
  for (const auto& c : cases) {
    // The cases share their options, so each one marks its own again: the first leaves 500 in
    // option 187, which the second expects to find untouched.
    for (const auto& [identifier, value] : c.after) mark({identifier});
    configure().configDirectlyKey(c.list);
    for (const auto& [identifier, value] : c.after) {
      EXPECT_EQ(writeJson(optionValue(identifier)), writeJson(value)) << c.why << ": option " << identifier;
    }
  }
}

TEST_F(SubConfigurations, ADirectListNeverWritesANumberWhereTheCoreTakesAnAddress) {
  const OptionId addresses[] = {option::VideoCropArea, option::PacketDidReceive, option::FrameWillRender,
                                option::CoreLogHook, option::LiveCallback};
  Value list = Value::array();
  for (const auto identifier : addresses) {
    // Stops the test at once if one of these options no longer takes an address, since the checks
    // below would then prove nothing about addresses.
    ASSERT_THAT(KRPOption::valueTypeForIdentifier(identifier),
                ::testing::AnyOf(OptionType::Pointer, OptionType::TraitObject))
        << identifier;
    // The value is a plain number with a well-formed key, so the option's type is the only reason
    // left for passing the entry over.
    list.push_back(entry(fmt::format("x_{}", identifier), 4096));
    mark({identifier});
  }
  list.push_back(entry("x_187", 1));
  configure().configDirectlyKey(list);
  for (const auto identifier : addresses) EXPECT_EQ(optionValue(identifier), kUntouched) << identifier;
  EXPECT_EQ(optionValue(option::HurryTime), 1) << "the list goes on past them";

  mark({option::CoreLogHook});
  // The dictionary form has to keep the same rule as the list form.
  configure().configDirectlyKeyJson({{"hook", entry(fmt::format("x_{}", option::CoreLogHook), 1)}});
  EXPECT_EQ(optionValue(option::CoreLogHook), kUntouched);
}

TEST_F(SubConfigurations, ADirectDictionaryIsWalkedOverItsValuesInItsOwnOrder) {
  mark({option::HurryTime, option::HurrySpeed});
  // Keys enumerate in their sorted order: "a" ends the walk before "b" is seen.
  configure().configDirectlyKeyJson({{"b", entry("x_187", 1)}, {"a", Value{{"key", "bad"}}}});
  EXPECT_EQ(optionValue(option::HurryTime), kUntouched);
  // With "a" readable the walk goes on: "a" writes option 188, "b" writes option 187, and "c", a
  // bare 3, is passed over as it would be in a list.
  configure().configDirectlyKeyJson({{"b", entry("x_187", 1)}, {"a", entry("x_188", 2)}, {"c", 3}});
  EXPECT_EQ(optionValue(option::HurryTime), 1);
  EXPECT_EQ(optionValue(option::HurrySpeed), 2);
}

// ---- The engine's configuration file ------------------------------------------------------------------------------

TEST_F(SubConfigurations, TheEngineConfigurationFileIsAddedOnlyWhereAskedFor) {
  // The expected path lies in the data directory, so that directory is fixed for this test and
  // does not depend on the machine.
  const ScopedEnvironment dataHome("XDG_DATA_HOME", "/var/lib/brio-test");
  const Value file = {{"SCFGPath", "/var/lib/brio-test/lspullstream.scfg"}};
  struct Case {
    Value given;
    Value after;
  };
  // Only the number 1 and true ask for the file here; the text "1" and the number 2 leave the
  // parameters as they were. A dictionary under "LSEngineParamJson" keeps its entries and gains
  // "SCFGPath", whereas a text there is replaced by a new dictionary that holds nothing else.
  const Case cases[] = {
      {{{"UseLSQUIC", 1}, {"LSEngineParamJson", "text"}}, {{"UseLSQUIC", 1}, {"LSEngineParamJson", file}}},
      {{{"UseLSQUIC", 1}, {"LSEngineParamJson", {{"Cc", "bbr"}}}},
       {{"UseLSQUIC", 1}, {"LSEngineParamJson", {{"Cc", "bbr"}, {"SCFGPath", file["SCFGPath"]}}}}},
      {{{"UseLSQUIC", true}}, {{"UseLSQUIC", true}, {"LSEngineParamJson", file}}},
      {{{"UseLSQUIC", "1"}}, {{"UseLSQUIC", "1"}}},
      {{{"UseLSQUIC", 2}, {"LSEngineParamJson", "text"}}, {{"UseLSQUIC", 2}, {"LSEngineParamJson", "text"}}},
  };
  for (const auto& c : cases) {
    // The method changes its argument in place, so it works on a copy and `given` stays whole for
    // the failure message.
    Value parameters = c.given;
    configure().addTZNcfgForParams(parameters);
    EXPECT_EQ(parameters, c.after) << writeJson(c.given);
  }
}

TEST(DocumentsDirectory, IsTheUsersDataDirectory) {
  struct Case {
    const char* dataHome;
    const char* home;
    std::optional<std::string> directory;
  };
  // An absolute XDG_DATA_HOME wins over HOME. A relative one counts as not set, which leads to
  // .local/share below HOME, and with neither variable there is no directory at all.
  const Case cases[] = {
      {"/data", "/home/u", "/data"},
      {"relative", "/home/u", "/home/u/.local/share"},
      {nullptr, "/home/u", "/home/u/.local/share"},
      {nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    // Both variables are put back at the end of each round, so no case sees the values of the one
    // before.
    const ScopedEnvironment dataHome("XDG_DATA_HOME", c.dataHome);
    const ScopedEnvironment home("HOME", c.home);
    EXPECT_EQ(KRPManagerConfigure::documentsDirectory(), c.directory) << (c.dataHome ? c.dataHome : "none");
  }
}

// ---- Audio models
// ----------------------------------------------------------------------------------------------------

TEST_F(SubConfigurations, AReadyLoudnessModelTurnsTheModelBasedBalanceOn) {
  // A status of 1 together with a path is what makes a model ready; the next test takes away one
  // or the other.
  models->answer = Value{{"status", 1}, {"path", "/models/balance.bin"}};
  item()->audioBalanceTargetLuft = -14.0F;
  // "Enable" is left out on purpose: for this model a missing switch counts as on, unlike the
  // audio metric, which stays off without it.
  configure().configLumoCoreNewLiveBalance({{"ModelName", "balance"}, {"UsePoolHandle", 1}});
  // The first number is the kind of model: 1 asks for the loudness model, while the audio metric
  // asks with 2.
  EXPECT_THAT(models->requests, ElementsAre(std::pair<int64_t, std::string>{1, "balance"}));
  EXPECT_EQ(optionValue(option::LiveBalanceModelPath), "/models/balance.bin");
  EXPECT_EQ(optionValue(option::AudioBalanceType), 8);
  EXPECT_EQ(optionValue(option::AudioBalanceTargetLufs), -14.0F) << "handed to the core, past the item";
  EXPECT_EQ(optionValue(option::LiveBalanceUsePoolHandle), 1);
  EXPECT_TRUE(internals().preferences()->didOpenLumoCoreNewBalance);
  EXPECT_TRUE(logs.has(2, "configLumoCoreNewLiveBalance is 1, /models/balance.bin"));
}

TEST_F(SubConfigurations, ALoudnessModelThatIsOffMissingOrNotReadyWritesNothing) {
  struct Case {
    const char* why;
    Value parameters;
    std::optional<Value> answer;
    size_t requests;
    const char* line;  // with its level below
    unsigned long level;
  };
  // The first three cases carry an answer that would be ready, so only the switch or the name can
  // be what stops them, and they stop before the store is asked. In the later ones the store is
  // asked once. A ready status without a path is still logged as 1, so the log line alone does not
  // show that the model was put to use.
  const Case cases[] = {
      {"off",
       {{"Enable", 0}, {"ModelName", "m"}},
       Value{{"status", 1}, {"path", "/p"}},
       0,
       "LumoCore LiveBalance config not enabled",
       2},
      {"no name", {{"Enable", 1}}, Value{{"status", 1}, {"path", "/p"}}, 0, "LumoCore LiveBalance modelName is nil", 4},
      {"a name of another kind",
       {{"ModelName", 7}},
       Value{{"status", 1}, {"path", "/p"}},
       0,
       "LumoCore LiveBalance modelName is nil",
       4},
      {"not ready",
       {{"ModelName", "m"}},
       Value{{"status", 0}, {"path", "/p"}},
       1,
       "configLumoCoreNewLiveBalance is 0, /p",
       2},
      {"a status of another kind",
       {{"ModelName", "m"}},
       Value{{"status", "1"}, {"path", "/p"}},
       1,
       "configLumoCoreNewLiveBalance is 0, /p",
       2},
      {"ready without a path",
       {{"ModelName", "m"}},
       Value{{"status", 1}},
       1,
       "configLumoCoreNewLiveBalance is 1, (null)",
       2},
      {"no answer", {{"ModelName", "m"}}, std::nullopt, 1, nullptr, 0},
  };
  for (const auto& c : cases) {
    models->answer = c.answer;
    models->requests.clear();
    logs.clear();
    mark({option::LiveBalanceModelPath, option::AudioBalanceType});
    configure().configLumoCoreNewLiveBalance(c.parameters);
    EXPECT_EQ(models->requests.size(), c.requests) << c.why;
    // The case without an answer names no line, so nothing is claimed about the log there.
    if (c.line) {
      EXPECT_TRUE(logs.has(c.level, c.line)) << c.why;
    }
    EXPECT_EQ(optionValue(option::LiveBalanceModelPath), kUntouched) << c.why;
    EXPECT_EQ(optionValue(option::AudioBalanceType), kUntouched) << c.why;
    // The test does not reset this flag between rounds, so a single case that set it would show up
    // here.
    EXPECT_FALSE(internals().preferences()->didOpenLumoCoreNewBalance) << c.why;
  }

  // A player whose app keeps no model store asks nobody.
  player->setAppInfoFetcher({});
  configure().configLumoCoreNewLiveBalance({{"ModelName", "m"}});
  EXPECT_EQ(optionValue(option::AudioBalanceType), kUntouched);
}

TEST_F(SubConfigurations, TheLoudnessModelIsSetUpAfterEveryKeySoItsBalanceTypeWins) {
  models->answer = Value{{"status", 1}, {"path", "/models/balance.bin"}};
  // Both entries bear on the balance type: the compressor asks for 2 and the loudness model brings
  // 8. The 8 has to remain, whatever order the keys are walked in.
  internals().preferences()->options = {{"AudioEffectCompressor", {{"Enable", 1}, {"Type", 2}}},
                                        {"LumoLiveBalanceConfig", {{"ModelName", "balance"}}}};
  configure().configPlayerWithSDKParameters();
  EXPECT_EQ(optionValue(option::AudioBalanceType), 8);
}

TEST_F(SubConfigurations, TheAudioMetricSwitchesStayEvenWhenTheModelCannotBeHad) {
  const Value switches = {
      {"Enable", 1},           {"EnableDetectBeforeAE", 0}, {"EnableDetectAfterAE", 1}, {"EnableGetResInStop", 1},
      {"ModelName", "metric"}, {"Interval", 1500},          {"DelayTime", 999},         {"DetectBufferTime", 300},
      {"UsePoolHandle", 2}};
  // Without a store the model cannot be had, which separates the plain switches from the settings
  // that wait for the model.
  player->setAppInfoFetcher({});
  configure().configLumoCoreAudioMetric(switches);
  const auto preferences = internals().preferences();
  EXPECT_EQ(optionValue(option::AudioMetricBeforeAE), 0);
  EXPECT_EQ(optionValue(option::AudioMetricAfterAE), 1);
  EXPECT_TRUE(preferences->enableAudioMetricDetect) << "either side turns detection on";
  EXPECT_TRUE(preferences->enableGetAudioMetricInStop);
  // Nothing marked this option beforehand, so null means that it has never been written.
  EXPECT_TRUE(optionValue(option::AudioMetricModelPath).is_null());
  // The interval of 1500 was passed in, yet 60 seconds still stands, because the interval is taken
  // over only along with a ready model.
  EXPECT_DOUBLE_EQ(preferences->audioMetricDetectInterval, 60.0);

  player->setAppInfoFetcher(models);
  models->answer = Value{{"status", 1}, {"path", "/models/metric.bin"}};
  configure().configLumoCoreAudioMetric(switches);
  // One request in all, since the first call had no store to ask.
  EXPECT_THAT(models->requests, ElementsAre(std::pair<int64_t, std::string>{2, "metric"}));
  EXPECT_EQ(optionValue(option::AudioMetricModelPath), "/models/metric.bin");
  // The interval and the delay come in milliseconds and lose their fraction when turned into
  // seconds: 1500 becomes 1 and 999 becomes 0. The buffer time below is passed on unchanged as
  // 300.
  EXPECT_DOUBLE_EQ(preferences->audioMetricDetectInterval, 1.0) << "whole seconds";
  EXPECT_DOUBLE_EQ(preferences->audioMetricDetectDelayTime, 0.0);
  EXPECT_EQ(optionValue(option::AudioMetricDetectBufferTime), 300);
  EXPECT_EQ(optionValue(option::AudioMetricUsePoolHandle), 2);
  EXPECT_TRUE(logs.has(2, "configLumoCoreAudioMetric is 1, /models/metric.bin"));
}

TEST_F(SubConfigurations, TheAudioMetricDoesNothingUnlessEnabledAndNothingOfTheModelUntilReady) {
  // No value, 0 and the text "1" all leave the metric off, so not even the detection switches are
  // written.
  for (const Value& enable : {Value(), Value(0), Value("1")}) {
    mark({option::AudioMetricBeforeAE});
    configure().configLumoCoreAudioMetric({{"Enable", enable}, {"EnableDetectBeforeAE", 1}, {"ModelName", "m"}});
    EXPECT_EQ(optionValue(option::AudioMetricBeforeAE), kUntouched) << writeJson(enable);
  }
  EXPECT_THAT(models->requests, IsEmpty());

  // The path is there but the status is 0, so neither the path nor the buffer time may reach the
  // options.
  models->answer = Value{{"status", 0}, {"path", "/models/metric.bin"}};
  mark({option::AudioMetricModelPath, option::AudioMetricDetectBufferTime});
  configure().configLumoCoreAudioMetric({{"Enable", 1}, {"ModelName", "m"}, {"DetectBufferTime", 300}});
  EXPECT_EQ(optionValue(option::AudioMetricModelPath), kUntouched);
  EXPECT_EQ(optionValue(option::AudioMetricDetectBufferTime), kUntouched);

  configure().configLumoCoreAudioMetric({{"Enable", 1}});
  EXPECT_TRUE(logs.has(4, "LumoCore AudioMetric modelName is nil"));
}

// ---- Watermark
// -------------------------------------------------------------------------------------------------------

TEST_F(SubConfigurations, TheWatermarkNeedsSomeoneToShow) {
  struct Case {
    Value common;
    bool applied;
  };
  // Either a user or a device is enough to show; an app id alone is not, and neither are common
  // parameters that are null.
  const Case cases[] = {
      {{{"user_id", "u1"}, {"device_id", "d1"}}, true},
      {{{"device_id", "d1"}}, true},
      {{{"app_id", "a1"}}, false},
      {nullptr, false},
  };
  // The default manager is shared by the whole process, so its source is kept here and put back
  // after the loop.
  const auto previous = KRPSettingsManager::defaultManager().dataSource();
  for (const auto& c : cases) {
    // The local pointer keeps the source alive for the whole round, whoever else holds it.
    const auto source = std::make_shared<CommonParameters>(c.common);
    KRPSettingsManager::defaultManager().setDataSource(source);
    useURL();
    logs.clear();
    configure().configQvlContent({{"Enable", 1}, {"Alpha", 0.5}});
    EXPECT_EQ(item()->isEnableUseQvlWater, c.applied) << writeJson(c.common);
    // This line appears although the test loads no filter, so it shows that the step got past the
    // check of the ids.
    EXPECT_EQ(logs.has(1, "QVL Filter unloaded"), c.applied) << writeJson(c.common);
  }
  KRPSettingsManager::defaultManager().setDataSource(previous);
}

}  // namespace
}  // namespace brio::test
