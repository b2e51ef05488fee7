/*
 * Checks the rendering parameters at the places they reach: the core's own layout key, the
 * player's options, its flags and the variant's preferences. Most tests apply single keys in a
 * table, but the wrapper release is tested with whole configuration runs, because its flag must
 * also fall back when the key is absent. The last test applies keys through a run built without an
 * item, to separate what needs one from what does not.
 */
#include <cstdint>
#include <optional>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "manager/configure/configuration.h"
#include "manager/configure/sdk_keys.h"
#include "tests/manager/configure/sdk_key_story.h"

namespace brio::test {
namespace {

/// A player with an item of the default stream, and one key at a time applied to it as a variant's parameter.
class RenderingKeys : public SdkKeyStory<> {
 protected:
  RenderingKeys() { useURL(); }
};

TEST_F(RenderingKeys, LayoutTypeKnowsOneAndTwoAndTakesTheDefaultForAnythingElse) {
  // The core's own configuration key of the layout.
  constexpr int32_t kLayoutTypeCoreKey = 29;
  // The layout is read back from the core itself, so the core must exist and hold the item before
  // the first key is applied.
  playUntilCoreHasItem();
  // Nothing is reset between the rows, so their order matters: 5 follows a 1 and must bring the
  // layout back to 0, and the second 2 shows that it can be set again afterwards. 1.9 is read as
  // 1.
  const std::pair<Value, int32_t> cases[] = {{2, 2}, {1, 1}, {5, 0}, {2, 2}, {-1, 0}, {1.9, 1}, {1e30, 0}};
  for (const auto& [value, layout] : cases) {
    SCOPED_TRACE(value.dump());
    apply("ImageLayoutType", value);
    EXPECT_EQ(core()->intValue(kLayoutTypeCoreKey), layout);
  }
}

TEST_F(RenderingKeys, HdrTenIsSwitchedOnForAnHdrVariantOrByTheConversionAndNeverOff) {
  struct Case {
    const char* key;
    const char* dynamicRange;  // the variant's "drType"; null for none
    Value value;
    bool switchesOn;
  };
  // "EnableHDR10" needs both the value 1 and a variant marked "hdr". "EnableSDR2HDR10" needs no
  // such mark: at 1 it switches on for "sdr" and for a variant without a type.
  const Case cases[] = {
      {"EnableHDR10", "hdr", 1, true},       {"EnableHDR10", "sdr", 1, false},     {"EnableHDR10", nullptr, 1, false},
      {"EnableHDR10", "hdr", 0, false},      {"EnableHDR10", "hdr", 2, false},     {"EnableSDR2HDR10", "sdr", 1, true},
      {"EnableSDR2HDR10", nullptr, 1, true}, {"EnableSDR2HDR10", "hdr", 0, false},
  };
  // A value no key writes, to tell an option left alone from one written with 0.
  const Value untouched = 7;
  for (const auto& [key, dynamicRange, value, switchesOn] : cases) {
    SCOPED_TRACE(::testing::Message() << key << " " << (dynamicRange ? dynamicRange : "none") << " " << value.dump());
    useURL();
    // Set before the key is applied, because "EnableHDR10" consults the variant's range at that
    // moment.
    if (dynamicRange) internals().preferences()->options["drType"] = dynamicRange;
    internals().options.setOptionValue(untouched, option::Hdr10Render);
    internals().options.setOptionValue(untouched, option::Hdr10ViewRender);
    // The keys never clear this flag, so a row that switched it on would make the following ones
    // look switched on too.
    internals().didUseHDR10Render = false;

    apply(key, value);
    const Value expected = switchesOn ? Value(1) : untouched;
    EXPECT_EQ(optionValue(option::Hdr10Render), expected);
    EXPECT_EQ(optionValue(option::Hdr10ViewRender), expected);
    EXPECT_EQ(internals().didUseHDR10Render, switchesOn);
  }
}

TEST_F(RenderingKeys, VideoRenderingSwitchReachesTheCore) {
  const std::pair<Value, bool> cases[] = {{0, false}, {0.5, true}, {1, true}, {false, false}, {-2, true}};
  for (const auto& [value, allows] : cases) {
    SCOPED_TRACE(value.dump());
    apply("AllowsVideoRendering", value);
    EXPECT_EQ(internals().allowsVideoRendering, allows);
    // The option states the opposite of the parameter: 0.5 allows rendering and therefore writes
    // 0, while 0 and false write 1.
    EXPECT_EQ(optionValue(option::VideoRenderingDisabled), allows ? 0 : 1);
  }
}

TEST_F(RenderingKeys, NewSuperResolutionInterfaceMarksTheVariantAndTellsTheCore) {
  // The integer part must be exactly 1, so 1.5 is on and 2 is off. Unlike the HDR keys, an off
  // value is written as 0 and not skipped.
  const std::pair<Value, bool> cases[] = {{1, true}, {0, false}, {2, false}, {1.5, true}, {true, true}};
  for (const auto& [value, enabled] : cases) {
    SCOPED_TRACE(value.dump());
    apply("PXFSRNewInterface", value);
    EXPECT_EQ(internals().preferences()->enableUsePXFNewInterface, enabled);
    EXPECT_EQ(optionValue(option::PXFSRNewInterface), enabled ? 1 : 0);
  }
}

TEST_F(RenderingKeys, ReleasingTheVideoWrapperInCallbackHoldsOnlyForARunThatAsksForIt) {
  auto& taps = internals().taps;
  // Replaces all of the variant's options and runs the complete configuration. Applying a single
  // key could not show what happens when the key is missing from a run.
  const auto runWith = [&](const Value& options) {
    internals().preferences()->options = options;
    internals().configure.configPlayerWithSDKParameters();
  };
  runWith({{"EnableReleaseVideoWrapperInCallback", 1}});
  EXPECT_TRUE(taps.allowsReleaseVideoWrapperInCallback);
  runWith({{"EnableReleaseVideoWrapperInCallback", 2}});
  EXPECT_FALSE(taps.allowsReleaseVideoWrapperInCallback);
  // Switches the flag on again, so that the empty run after it has something to clear.
  runWith({{"EnableReleaseVideoWrapperInCallback", 1}});
  runWith(Value::object());
  EXPECT_FALSE(taps.allowsReleaseVideoWrapperInCallback);
}

TEST_F(RenderingKeys, WithoutAnItemTheVariantsKeysChangeNothingAndTheOptionsStillGo) {
  const Value options = Value::object();
  // The null pointers leave the run without an item or variant, although the player itself still
  // has the item from the fixture.
  SdkRun run{*player, options, nullptr, nullptr};
  applySdkKey(run, "PXFSRNewInterface", 1);
  applySdkKey(run, "EnableHDR10", 1);
  // No result is checked for this key; the call only has to return normally without an item.
  applySdkKey(run, "ForceUseMetalRenderType", 1);
  EXPECT_EQ(optionValue(option::PXFSRNewInterface), 1);
  // Without a variant there is no "drType" that could be "hdr", so the value 1 is not enough.
  EXPECT_FALSE(internals().didUseHDR10Render);
}

}  // namespace
}  // namespace brio::test
