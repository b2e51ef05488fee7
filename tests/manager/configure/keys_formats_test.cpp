/*
 * Follows the AVPH and CMAF parameters from a single key up to a whole play. The first tests apply
 * one key and inspect the working values it returns or the item's preferences, covering
 * truncation, saturation and values of the wrong kind. The last test puts the same kind of
 * parameters into stream data, starts a play and checks which of the collected values arrive as
 * options.
 */
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "manager/configure/sdk_keys.h"
#include "tests/manager/configure/sdk_key_story.h"

namespace brio::test {
namespace {

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

class FormatKeys : public SdkKeyStory<> {
 public:
  FormatKeys() { useURL(); }
};

TEST_F(FormatKeys, AvphValuesAreCollectedAsThirtyTwoBitIntegers) {
  // Numbers are truncated toward zero and saturate at the 32-bit limits: 0.9 gives 0, and 1e12
  // gives the largest int32_t instead of a wrapped number. A boolean true counts as 1.
  const struct {
    const char* key;
    Value value;
    // A pointer to member lets one loop check a different field of the returned working values on
    // each row.
    int32_t SdkWorkingValues::*field;
    int32_t collected;
  } kCases[] = {
      {"AVPHVideoProbesize", 8192, &SdkWorkingValues::avphVideoProbeSize, 8192},
      {"AVPHVideoProbesize", 1e12, &SdkWorkingValues::avphVideoProbeSize, kInt32Max},
      {"AVPHMaxAVDiff", -1e12, &SdkWorkingValues::avphMaxAVDiff, std::numeric_limits<int32_t>::min()},
      {"AVPHReadRetryCount", 0, &SdkWorkingValues::avphReadRetryCount, 0},
      {"AVPHOpenVideoFirst", 0.9, &SdkWorkingValues::avphOpenVideoFirst, 0},
      {"AVPHAutoExit", true, &SdkWorkingValues::avphAutoExit, 1},
      // A text is of the wrong kind: the default stays.
      {"AVPHReadErrorExit", "0", &SdkWorkingValues::avphReadErrorExit, 1},
      {"EnableSkipFindUnnecessaryStream", 1, &SdkWorkingValues::skipFindingUnnecessaryStreams, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.key << " " << c.value);
    EXPECT_EQ(apply(c.key, c.value).*c.field, c.collected);
  }
}

TEST_F(FormatKeys, AvphAndCmafParametersBecomeCompactText) {
  const struct {
    const char* key;
    Value parameters;
    // Empty for an empty dictionary: no text is collected then, not even "{}".
    std::optional<std::string> text;
  } kCases[] = {
      {"avph", {{"mode", "av"}, {"probe", 2}}, R"({"mode":"av","probe":2})"},
      {"avph", Value::object(), std::nullopt},
      {"cmaf", {{"fast_open", 1}}, R"({"fast_open":1})"},
      {"cmaf", Value::object(), std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.key << " " << c.parameters);
    const auto working = apply(c.key, c.parameters);
    // The key is a char pointer, so it is wrapped in a std::string to compare the characters and
    // not the addresses.
    EXPECT_EQ(std::string(c.key) == "avph" ? working.avphParams : working.cmafParams, c.text);
  }
}

TEST_F(FormatKeys, CmafStartTimeFollowsTheMeasuredConnectionType) {
  // Rules are looked up by the connection type written as text, so the number 3, and 3.7 once
  // truncated, both find "3". The entries "4" and "5" have the wrong shape, a start time as text
  // and a bare number, and yield 0 like a missing rule.
  const Value rules = {{"3", {{"live_start_fs_time_cmaf", 1500}}},
                       {"4", {{"live_start_fs_time_cmaf", "900"}}},
                       {"5", 2000},
                       {"6", {{"live_start_fs_time_cmaf", 1e12}}}};
  // Separates two outcomes: a numeric type without a usable rule writes 0, while a missing or
  // non-numeric type writes nothing and leaves 77.
  constexpr int32_t kUnchanged = 77;
  const struct {
    const char* name;
    Value quality;  // the player's network-quality information
    int32_t startTime;
  } kCases[] = {
      {"a rule for the type", {{"net_effective_connection_type", 3}}, 1500},
      {"a fractional type is truncated", {{"net_effective_connection_type", 3.7}}, 1500},
      {"no rule for the type", {{"net_effective_connection_type", 2}}, 0},
      {"a start time as text is absent", {{"net_effective_connection_type", 4}}, 0},
      {"a rule that is no dictionary", {{"net_effective_connection_type", 5}}, 0},
      {"a start time saturates", {{"net_effective_connection_type", 6}}, kInt32Max},
      {"a type as text is absent", {{"net_effective_connection_type", "3"}}, kUnchanged},
      {"no type", {{"net_quality", 3}}, kUnchanged},
      {"empty", Value::object(), kUnchanged},
      {"none", nullptr, kUnchanged},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    internals().NEQInfo = c.quality;
    // All rows work on the same item, so the start time is reset here; otherwise the result of the
    // row before would hide whether this one wrote anything.
    item()->preferences()->cmafAbrPts = kUnchanged;
    apply("RulesOfAdaptiveGopCacheForCmaf", rules);
    EXPECT_EQ(item()->preferences()->cmafAbrPts, c.startTime);
  }
}

TEST_F(FormatKeys, AnAvphPlaySendsTheCollectedValuesAndTheParameterTexts) {
  const Value params = {{"SuggestFormat", "avph"}, {"AVPHVideoProbesize", 8192}, {"AVPHReadRetryCount", 0},
                        {"AVPHAutoExit", 0},       {"avph", {{"mode", "av"}}},   {"cmaf", {{"fast_open", 1}}}};
  // The parameters travel as JSON text inside the stream data, which is why they are serialized
  // first instead of being nested as a dictionary.
  useStreamData({{"data", {{"origin", {{"main", {{"flv", kStreamURL}, {"sdk_params", writeJson(params)}}}}}}}});
  playUntilCoreHasItem();
  EXPECT_EQ(optionValue(option::AVPHVideoProbesize), 8192);
  EXPECT_FALSE(core()->intValue(static_cast<int32_t>(KRPOption::keyForIdentifier(option::AVPHReadRetryCount))))
      << "a count of 0 is not sent";
  EXPECT_EQ(optionValue(option::AVPHAutoExit), 0) << "an exit switch is sent whatever it is";
  // No parameter above sets this one, so the 1 is its default, sent without any key asking for it.
  EXPECT_EQ(optionValue(option::AVPHOpenVideoFirst), 1);
  EXPECT_EQ(optionValue(option::AvphParams), R"({"mode":"av"})");
  EXPECT_EQ(optionValue(option::CmafParams), R"({"fast_open":1})");
}

}  // namespace
}  // namespace brio::test
