/*
 * Checks how the audio keys turn JSON parameters into engine options, item fields and the working
 * values that apply() returns. Options are set to a marker before a key runs, so the tests can
 * tell a value written as 0 from one never written. Three reading rules recur: a member of the
 * wrong kind counts as absent, a number out of range saturates, and a switch is on when its whole
 * part is exactly 1. The order of keys within one run matters where two of them write the same
 * option.
 */
#include <cfloat>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "manager/configure/sdk_keys.h"
#include "tests/manager/configure/sdk_key_story.h"

namespace brio::test {
namespace {

/// A player with an item of the default stream; keys are applied one at a time, or several in one run.
class AudioKeys : public SdkKeyStory<> {
 protected:
  AudioKeys() { useURL(); }
};

/// What an option holds before a case, to tell an option left alone from one written.
constexpr int64_t kUntouched = 777;

// The options a compressor case may leave alone. The on/off option isn't among them, because each
// case writes it; it gets its own mark, 7, which is neither 0 nor 1.
constexpr OptionId kCompressorOptions[] = {
    option::AudioBalanceType,           option::AudioBalanceTargetLufs,      option::AudioBalanceKnee,
    option::AudioVolumeBalancePregain,  option::AudioVolumeBalanceThreshold, option::AudioVolumeBalanceRatio,
    option::AudioVolumeBalancePredelay,
};

// Type 2 writes the normalisation options, type 0 or none the plain compressor's, and another type
// just turns the balance on. A chosen group is written whole, with 0 for members that are absent.
// The engine keeps the target's fraction while the item cuts it: -16.5 stays -16.5 in the option
// and becomes -16 on the item. 4294967298 is 2 to the 32nd plus 2, hence the danger of wrapping to
// 2.
TEST_F(AudioKeys, CompressorChoosesLoudnessNormalisationOrThePlainCompressorByType) {
  struct Case {
    const char* name;
    Value parameters;
    Value enabled;  // option 82
    bool opensBalance;
    /// The options of the compressor the case writes; the others stay untouched.
    std::map<OptionId, Value> written;
    int32_t itemType;
    int32_t itemTargetLufs;
  };
  const Case cases[] = {
      {"off", {{"Enable", 0}, {"Type", 2}, {"TargetLufs", -16}}, 0, false, {}, 0, -1},
      {"normalisation",
       {{"Enable", 1}, {"Type", 2}, {"TargetLufs", -16.5}, {"Knee", 3}},
       1,
       true,
       {{option::AudioBalanceType, 2}, {option::AudioBalanceTargetLufs, -16.5}, {option::AudioBalanceKnee, 3.0}},
       2,
       -16},
      {"a type of its own", {{"Enable", 1}, {"Type", 1}}, 1, true, {}, 0, -1},
      {"compressor when the type is missing",
       {{"Enable", 1}, {"Predelay", 0.5}, {"Pregain", 2}, {"Ratio", 4}, {"Threshold", -30}},
       1,
       true,
       {{option::AudioBalanceType, 0},
        {option::AudioVolumeBalancePredelay, 0.5},
        {option::AudioVolumeBalancePregain, 2.0},
        {option::AudioVolumeBalanceRatio, 4.0},
        {option::AudioVolumeBalanceThreshold, -30.0}},
       0,
       -1},
      // A member of the wrong kind is absent, so it reads as 0: a text "1" does not enable, a text gain is 0.
      {"text switch", {{"Enable", "1"}, {"Type", 2}}, 0, false, {}, 0, -1},
      {"text parameter",
       {{"Enable", 1}, {"Type", 0}, {"Pregain", "6"}, {"Ratio", {1, 2}}},
       1,
       true,
       {{option::AudioBalanceType, 0},
        {option::AudioVolumeBalancePredelay, 0.0},
        {option::AudioVolumeBalancePregain, 0.0},
        {option::AudioVolumeBalanceRatio, 0.0},
        {option::AudioVolumeBalanceThreshold, 0.0}},
       0,
       -1},
      // Out of range, a type saturates rather than wrapping round to 2, and so asks for nothing more.
      {"huge type", {{"Enable", 1}, {"Type", 4294967298.0}}, 1, true, {}, 0, -1},
      {"huge target",
       {{"Enable", 1}, {"Type", 2}, {"TargetLufs", -1e40}},
       1,
       true,
       {{option::AudioBalanceType, 2}, {option::AudioBalanceTargetLufs, -FLT_MAX}, {option::AudioBalanceKnee, 0.0}},
       2,
       std::numeric_limits<int32_t>::min()},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The URL is set again for each case, since the item's type and target are expected back at 0
    // and -1 after a case that set 2 and -16.
    useURL();
    internals().options.setOptionValue(Value(7), option::AudioVolumeBalance);
    for (const auto identifier : kCompressorOptions)
      internals().player()->setOptionValue(Value(kUntouched), identifier);

    apply("AudioEffectCompressor", test.parameters);

    EXPECT_EQ(optionValue(option::AudioVolumeBalance), test.enabled);
    for (const auto identifier : kCompressorOptions) {
      const auto written = test.written.find(identifier);
      EXPECT_EQ(optionValue(identifier), written == test.written.end() ? Value(kUntouched) : written->second)
          << "option " << identifier;
    }
    EXPECT_EQ(item()->isOpenGlobalVolumeBalance, test.opensBalance);
    EXPECT_EQ(item()->volumeBalanceType, test.itemType);
    EXPECT_EQ(item()->volumeBalanceTargetLufs, test.itemTargetLufs);
    // The normalisation target goes to the engine only: the item's SEI-driven target is decided after the keys.
    EXPECT_FLOAT_EQ(item()->audioBalanceTargetLuft, -1.0F);
  }
}

// An external value enabled on the item beats the parameter of the same name, so the pregain is 9
// and not 2. The ratio has no external value set and keeps the 4 from the key.
TEST_F(AudioKeys, CompressorParametersGiveWayToTheItemsExternalValues) {
  item()->enableAudioVolumeBalancePregainExternal = true;
  item()->audioVolumeBalancePregainExternal = 9.0F;
  apply("AudioEffectCompressor", {{"Enable", 1}, {"Pregain", 2}, {"Ratio", 4}});
  EXPECT_EQ(optionValue(option::AudioVolumeBalancePregain), 9.0);
  EXPECT_EQ(optionValue(option::AudioVolumeBalanceRatio), 4.0);
}

// The interval comes in milliseconds and is cut to seconds: 2500 gives 2 and 999 gives 0. 1e30
// first saturates at the 64-bit limit and is then divided, hence the maximum over 1000. When off,
// the item keeps 10 and -91 and the voice level option isn't written at all, not even as 0.
TEST_F(AudioKeys, SilenceLoggingTakesWholeSecondsAndTurnsTheVoiceLevelOn) {
  struct Case {
    const char* name;
    Value parameters;
    bool logs;
    int64_t interval;   // seconds
    int64_t threshold;  // dB
  };
  const Case cases[] = {
      {"on", {{"Enable", 1}, {"CheckInterval", 2500}, {"SilenceVoiceThreshold", -60}}, true, 2, -60},
      {"under a second", {{"Enable", 1}, {"CheckInterval", 999}}, true, 0, 0},
      {"off", {{"Enable", 0}, {"CheckInterval", 2500}, {"SilenceVoiceThreshold", -60}}, false, 10, -91},
      {"enabled by 2", {{"Enable", 2}}, false, 10, -91},
      {"texts are absent", {{"Enable", 1}, {"CheckInterval", "2500"}, {"SilenceVoiceThreshold", "-60"}}, true, 0, 0},
      // The threshold is a 32-bit number: out of range it saturates there.
      {"out of range",
       {{"Enable", 1}, {"CheckInterval", 1e30}, {"SilenceVoiceThreshold", -1e12}},
       true,
       std::numeric_limits<int64_t>::max() / 1000,
       std::numeric_limits<int32_t>::min()},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    useURL();
    internals().player()->setOptionValue(Value(kUntouched), option::StreamVoiceDBEnable);

    apply("LogSilentVoice", test.parameters);

    EXPECT_EQ(item()->isEnableLogVoiceSilence, test.logs);
    EXPECT_EQ(item()->checkSilenceVoiceInterval, test.interval);
    EXPECT_EQ(item()->SilenceVoiceThreshold, test.threshold);
    EXPECT_EQ(optionValue(option::StreamVoiceDBEnable), test.logs ? 1 : kUntouched);
  }
}

// Both keys write the same option and run in the order listed, so the later one decides. Sorting
// the keys before applying them would break this.
TEST_F(AudioKeys, TheVoiceLevelKeyListedLastWins) {
  const Value silence = {{"Enable", 1}, {"CheckInterval", 5000}};
  apply({{"StreamVoiceDBEnable", 0}, {"LogSilentVoice", silence}});
  EXPECT_EQ(optionValue(option::StreamVoiceDBEnable), 1);
  apply({{"LogSilentVoice", silence}, {"StreamVoiceDBEnable", 0}});
  EXPECT_EQ(optionValue(option::StreamVoiceDBEnable), 0);
}

// The target loudness ends in the returned values while the item's own target stays at -1. The
// second run uses the same item, so it also shows that a 2 turns the item's switch off again. The
// text "-16" isn't parsed and leaves the working target at -1.
TEST_F(AudioKeys, TargetLoudnessKeysOnlyCollectWorkingValues) {
  const auto working = apply({{"AudioBalanceTargetLuft", -16.25},
                              {"EnableExternalAETargetLufs", 1},
                              {"EnableHandleExternalNotSetTargetLuft", 1}});
  EXPECT_FLOAT_EQ(working.targetLoudness, -16.25F);
  EXPECT_TRUE(working.externalAETargetLoudness);
  EXPECT_TRUE(working.handleExternalTargetNotSet);
  EXPECT_TRUE(item()->enableUseExternalAeTargetLufts);
  EXPECT_FLOAT_EQ(item()->audioBalanceTargetLuft, -1.0F);

  const auto untouched = apply({{"AudioBalanceTargetLuft", "-16"}, {"EnableExternalAETargetLufs", 2}});
  EXPECT_FLOAT_EQ(untouched.targetLoudness, -1.0F);
  EXPECT_FALSE(untouched.externalAETargetLoudness);
  EXPECT_FALSE(item()->enableUseExternalAeTargetLufts);
}

// The value is cut to a whole number and compared with 1, so 1.9 is on, 2 and -1 are off, and a
// JSON true counts as 1.
TEST_F(AudioKeys, SwitchesAreOnExactlyAtOne) {
  struct Case {
    Value value;
    bool on;
  };
  const Case cases[] = {{1, true},
                        {1.9, true},
                        {true, true},
                        {2, false},
                        {-1, false},
                        {0, false},
                        // Read whole, not cut to 32 bits, where it would be 1.
                        {4294967297.0, false}};
  for (const auto& [value, on] : cases) {
    SCOPED_TRACE(value.dump());
    apply({{"EnableSkipLoudnorm", value},
           {"EnableUseNewSeiTypeInLoudness", value},
           {"EnableReleasAudioWrapperInStop", value},
           {"AudioRMSMonitorEnable", value}});
    EXPECT_EQ(item()->enableSkipLoudnorm, on);
    EXPECT_EQ(item()->preferences()->enableUseNewSeiInLoudness, on);
    EXPECT_EQ(item()->preferences()->enableReleaseAudioWrapperInStop, on);
    EXPECT_EQ(optionValue(option::AudioProcessorInPlaying), on ? 1 : 0);
    EXPECT_EQ(item()->enableAudioRMSMonitor, on);
  }
}

// Here the number itself is passed on, cut to an integer: 3.7 arrives as 3, and 2 isn't reduced to
// 0 or 1. The session check goes to a global value of the engine instead of a player option.
TEST_F(AudioKeys, TheMonitorSwitchAndTheSessionCheckPassTheIntegerOn) {
  apply({{"AudioRMSMonitorEnable", 3.7}, {"EnableCheckAudioSession", 2}});
  EXPECT_EQ(optionValue(option::AudioRMSMonitor), 3);
  EXPECT_EQ(scriptedEngine().getGlobalValue(29), 2);
}

// The test for positive looks at the whole part, but the value is written uncut. So 0.5 counts as
// 0 and is ignored, while 1.5 passes and arrives as 1.5. The text "20" is ignored as well.
TEST_F(AudioKeys, SilenceCheckIntervalNeedsAPositiveNumber) {
  struct Case {
    Value value;
    Value written;
  };
  // Null: the key is ignored.
  const Case cases[] = {{0, nullptr}, {-5, nullptr}, {"20", nullptr}, {0.5, nullptr}, {20, 20}, {1.5, 1.5}};
  for (const auto& [value, written] : cases) {
    SCOPED_TRACE(value.dump());
    internals().player()->setOptionValue(Value(kUntouched), option::CheckSilenceInterval);
    apply("CheckSilenceInterval", value);
    EXPECT_EQ(optionValue(option::CheckSilenceInterval), written.is_null() ? Value(kUntouched) : written);
  }
}

}  // namespace
}  // namespace brio::test
