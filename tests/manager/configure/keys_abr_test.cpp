/*
 * Checks what the SDK parameter keys for adaptive bitrate change once applied: engine options,
 * fields of the current item or variant, and the state kept by the player's events and recovery
 * objects. The table tests set up conditions, apply one key and compare its targets; several first
 * plant a marker, so that a key which writes nothing shows as the marker left in place. Cases
 * mostly share one player, so flags and marks are set again before each apply. The last test sends
 * such keys through a play, a first picture and a retry.
 */
#include <cstdint>
#include <limits>
#include <string>

#include "manager/configure/sdk_keys.h"
#include "platform/core_keys.h"
#include "stream/playable_url_forms.h"
#include "tests/manager/configure/sdk_key_story.h"
#include "tests/support/switching_story.h"

namespace brio::test {
namespace {

using ::testing::HasSubstr;

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

class AbrKeys : public SdkKeyStory<SwitchingStory> {
 public:
  /// Installs `stream` and makes its main FLV variant at `resolution` the current one, without playing.
  std::shared_ptr<KRPPlayerItemPreferences> useVariant(const Value& stream, std::string_view resolution = "hd") {
    // The stream goes in before the lookup, so that the variant comes from the new data. A
    // resolution it doesn't offer returns null and leaves the item's preferences alone; callers
    // check for that.
    useStreamData(stream);
    const auto chosen = variant("main", resolution);
    if (chosen) item()->setPreferences(chosen);
    return chosen;
  }
  /// An adaptive ladder whose default is "sd", played on its FLV "hd" variant, which has the manifest to switch
  /// smoothly through.
  std::shared_ptr<KRPPlayerItemPreferences> useAdaptiveHD() { return useVariant(ladderStream({kSD, kHD}, true)); }

  /// A player that has kept no option yet.
  void freshPlayer() {
    // The old player goes first and the loop is drained, so that work it left queued is done
    // before the next one exists. The new player has no stream: call useURL() before touching
    // item().
    player.reset();
    drainMainLoop();
    player = KRPManager::initWithPlayerType(1);
    player->setObserver(observer);
    player->setDelegate(delegate);
  }
  /// The engine holds a callback for its ABR decisions.
  bool holdsDecisionCallback() {
    // False when the option was never set, when it holds something other than a text callback, or
    // when the callback is an empty function. std::get_if gives null on the wrong alternative, so
    // each step checks the one before.
    const auto option = internals().player()->optionForIdentifier(option::AbrDecisionInfo);
    const auto* callback = option ? std::get_if<CoreCallback>(&option->value()) : nullptr;
    const auto* text = callback ? std::get_if<TextCallback>(callback) : nullptr;
    return text && *text;
  }

  KRPManagerEvents& events() { return *internals().events; }
  /// Marks the stall-degrade state, so that a case that changes nothing shows it.
  void markDegradeState() {
    // No case asks for a count of 99, so finding it afterwards proves that nothing was written.
    // The flag alone can't prove that, because many cases expect true anyway.
    events().allowsResolutionDegrade = true;
    events().resolutionDegradeConditionStallCount = 99;
  }
};

// With "enable" at 1 the count is taken whatever the method, but the flag needs the method to be
// the number 3: method 5 with a count of 3 gives false and 3. When off, both marks stay. A
// demotion or count of the wrong kind writes 0 instead of keeping the mark.
TEST_F(AbrKeys, DegradeOnStallsNeedsTheStallMethodInTheLowerCaseForm) {
  const struct {
    const char* name;
    Value parameters;
    Value method;  // the top-level "ABRMethod"; null for none
    bool allows;
    int64_t stallCount;
  } kCases[] = {
      {"stall method", {{"enable", 1}, {"demotion", {{"stall_count", 3}}}}, 3, true, 3},
      {"another method writes both, disallowed", {{"enable", 1}, {"demotion", {{"stall_count", 3}}}}, 5, false, 3},
      {"no method", {{"enable", 1}, {"demotion", {{"stall_count", 2}}}}, nullptr, false, 2},
      {"method as text is absent", {{"enable", 1}, {"demotion", {{"stall_count", 2}}}}, "3", false, 2},
      {"off", {{"enable", 0}, {"demotion", {{"stall_count", 3}}}}, 3, true, 99},
      {"enable as text is absent", {{"enable", "1"}, {"demotion", {{"stall_count", 3}}}}, 3, true, 99},
      {"demotion of the wrong kind", {{"enable", 1}, {"demotion", 3}}, 3, true, 0},
      {"stall count as text", {{"enable", 1}, {"demotion", {{"stall_count", "4"}}}}, 3, true, 0},
      {"stall count saturates", {{"enable", 1}, {"demotion", {{"stall_count", 1e30}}}}, 3, true, kInt64Max},
  };
  useURL();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    markDegradeState();
    Value options = {{"auto", c.parameters}};
    // A null method is left out altogether, so the case tests a missing "ABRMethod" and not one
    // present as null.
    if (!c.method.is_null()) options["ABRMethod"] = c.method;
    apply("auto", c.parameters, options);
    EXPECT_EQ(events().allowsResolutionDegrade, c.allows);
    EXPECT_EQ(events().resolutionDegradeConditionStallCount, c.stallCount);
  }
}

// "Strategy" is the gate here: a missing one counts as "rad", while another text or a number
// leaves both marks. Past the gate both fields are written even when off, unlike "auto", so
// "Enable" 0 with a count of 4 gives false and 4.
TEST_F(AbrKeys, DegradeOnStallsInTheUpperCaseFormBelongsToTheRadStrategy) {
  const struct {
    const char* name;
    Value parameters;
    bool allows;
    int64_t stallCount;
  } kCases[] = {
      {"no strategy", {{"Enable", 1}}, true, 0},
      {"rad", {{"Strategy", "rad"}, {"Enable", 1}, {"Demotion", {{"StallCount", 2}}}}, true, 2},
      {"off still writes both", {{"Strategy", "rad"}, {"Enable", 0}, {"Demotion", {{"StallCount", 4}}}}, false, 4},
      {"another strategy", {{"Strategy", "abr"}, {"Enable", 1}, {"Demotion", {{"StallCount", 2}}}}, true, 99},
      {"strategy not text", {{"Strategy", 1}, {"Enable", 1}}, true, 99},
      {"enable as text is absent", {{"Enable", "1"}, {"Demotion", {{"StallCount", 2}}}}, false, 2},
      {"stall count saturates",
       {{"Enable", 1}, {"Demotion", {{"StallCount", -1e30}}}},
       true,
       std::numeric_limits<int64_t>::min()},
  };
  useURL();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    markDegradeState();
    apply("Auto", c.parameters);
    EXPECT_EQ(events().allowsResolutionDegrade, c.allows);
    EXPECT_EQ(events().resolutionDegradeConditionStallCount, c.stallCount);
  }
}

// Before the picture the switch is cut to a whole number, so 2 writes 1 and 0.5 writes 0, and the
// threshold passes through up to the 64-bit limit. Afterwards the requested value no longer
// counts, and the keys write 0 and -1.
TEST_F(AbrKeys, StartUpChoicesAreOffOnceAPictureWasShown) {
  const struct {
    const char* key;
    Value value;
    bool firstFrameShown;
    OptionId option;
    Value written;
  } kCases[] = {
      {"ABROptimumStartupBiterateEnabled", 2, false, option::ABROptimumStartupBiterateEnabled, 1},
      {"ABROptimumStartupBiterateEnabled", 0.5, false, option::ABROptimumStartupBiterateEnabled, 0},
      {"ABROptimumStartupBiterateEnabled", 1, true, option::ABROptimumStartupBiterateEnabled, 0},
      {"ABRUpgradeTimeThresholdInMilliseconds", 8000, false, option::ABRUpgradeTimeThresholdInMilliseconds, 8000},
      {"ABRUpgradeTimeThresholdInMilliseconds", 8000, true, option::ABRUpgradeTimeThresholdInMilliseconds, -1},
      {"ABRUpgradeTimeThresholdInMilliseconds", 1e30, false, option::ABRUpgradeTimeThresholdInMilliseconds, kInt64Max},
  };
  useURL();
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.key << " " << c.value << (c.firstFrameShown ? " after" : " before"));
    internals().firstVideoFrameDidRender = c.firstFrameShown;
    apply(c.key, c.value);
    EXPECT_EQ(optionValue(c.option), c.written);
  }
}

// Milliseconds become whole seconds, so 2500 gives 2 and -2500 gives -2. A target missing from the
// ladder, "ld" against sd and hd, ends half-way: the interval and the other fields are written,
// but the switch is off and the planted bitrate of 5 stays.
TEST_F(AbrKeys, SmoothSwitchingTakesTheStrategyWhereTheLadderAllowsIt) {
  const Value full = {{"Enable", 1},
                      {"TargetResolution", "sd"},
                      {"UseExternalResolutionAsDefault", 1},
                      {"SmoothSwitchInterval", 2500},
                      {"DisableAlgorithm", 1}};
  const auto with = [&](const char* key, Value value) {
    Value strategy = full;
    strategy[key] = std::move(value);
    return strategy;
  };
  // The defaults describe a setup that allows the switch and a result where nothing was taken, so
  // a case names just what departs from that. In the last case the current smooth resolution
  // already equals the target "sd", which outweighs the item's refusal.
  const struct {
    const char* name;
    Value strategy;
    bool adaptive = true;
    bool itemTakesParameters = true;
    const char* currentSmooth = KRPMediaResolutionTypeUnknow;
    const char* suggestedFormat = nullptr;
    // What the variant ends with; an interval of -1 means the strategy was not taken at all.
    bool enabled = false;
    int64_t interval = -1;
    bool useExternal = false;
  } kCases[] = {
      {.name = "taken", .strategy = full, .enabled = true, .interval = 2, .useExternal = true},
      {.name = "interval truncates toward zero",
       .strategy = with("SmoothSwitchInterval", -2500),
       .enabled = true,
       .interval = -2,
       .useExternal = true},
      {.name = "the ladder's own default",
       .strategy = with("UseExternalResolutionAsDefault", 0),
       .enabled = true,
       .interval = 2},
      {.name = "target outside the ladder turns it off again",
       .strategy = with("TargetResolution", "ld"),
       .interval = 2,
       .useExternal = true},
      {.name = "enable as text is absent", .strategy = with("Enable", "1")},
      {.name = "no manifest to switch through", .strategy = full, .adaptive = false},
      {.name = "another suggested format", .strategy = full, .suggestedFormat = "hls"},
      {.name = "item refuses the parameters", .strategy = full, .itemTakesParameters = false},
      {.name = "back at the switch's target, the ladder's default",
       .strategy = full,
       .itemTakesParameters = false,
       .currentSmooth = "sd",
       .enabled = true,
       .interval = 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new stream for each case brings a variant with its default fields; an interval of 2 left
    // by one case would hide that the next took nothing.
    const auto current = useVariant(ladderStream({kSD, kHD}, c.adaptive));
    ASSERT_NE(current, nullptr);
    if (c.suggestedFormat) current->options["SuggestFormat"] = c.suggestedFormat;
    item()->shouldUseSmoothlySwitchParams = c.itemTakesParameters;
    internals().currentSmoothResolution = c.currentSmooth;
    // A leftover request, planted so that a reset to -1 can be told from an option left alone.
    internals().options.setOptionValue(Value(5), option::LLASHTargetBitrate);

    apply("SmoothSwitchStrategy", c.strategy);
    EXPECT_EQ(current->enableSmoothlySwitch, c.enabled);
    EXPECT_EQ(current->smoothlySwitchInterval, c.interval);
    EXPECT_EQ(current->useExternalResolutionAsDefault, c.useExternal);
    if (c.interval != -1) {
      EXPECT_EQ(current->abrTargetSmoothlyResolution, textAt(c.strategy, "TargetResolution"));
      EXPECT_TRUE(current->disableABRAlgorithm);
    }
    // A switch that stays on starts from a clean slate: no request of an earlier switch is left with the core.
    EXPECT_EQ(optionValue(option::LLASHTargetBitrate), c.enabled ? -1 : 5);
  }
}

// The switch and the external default go on together, for the value 1 on an adaptive ladder with
// no other format suggested. The manifest's first stream depends on time as well: hd before the
// picture, but after it sd stays first while the player's automatic choice is on.
TEST_F(AbrKeys, ExternalSmoothSwitchingMakesTheVariantTheManifestDefault) {
  const struct {
    const char* name;
    Value value;
    bool adaptive = true;
    const char* suggestedFormat = nullptr;
    bool firstFrameShown = false;
    bool realAutoResolution = true;
    bool enabled = false;
    const char* manifestDefault = "_sd.flv";  // the stream the manifest names first
  } kCases[] = {
      {.name = "before the picture", .value = 1, .enabled = true, .manifestDefault = "_hd.flv"},
      {.name = "after the picture, the player's automatic choice stays",
       .value = 1,
       .firstFrameShown = true,
       .enabled = true},
      {.name = "after the picture without the automatic choice",
       .value = 1,
       .firstFrameShown = true,
       .realAutoResolution = false,
       .enabled = true,
       .manifestDefault = "_hd.flv"},
      {.name = "only 1 turns it on", .value = 2},
      {.name = "another suggested format", .value = 1, .suggestedFormat = "hls"},
      {.name = "no ladder", .value = 1, .adaptive = false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto current = useVariant(ladderStream({kSD, kHD}, c.adaptive));
    ASSERT_NE(current, nullptr);
    if (c.suggestedFormat) current->options["SuggestFormat"] = c.suggestedFormat;
    internals().firstVideoFrameDidRender = c.firstFrameShown;
    internals().enableUseRealAutoResolution = c.realAutoResolution;

    apply("EnableExternalSmoothSwitch", c.value);
    EXPECT_EQ(current->enableSmoothlySwitch, c.enabled);
    EXPECT_EQ(current->useExternalResolutionAsDefault, c.enabled);
    // The default shows in the manifest that the variant's URL carries. Cases that stay off skip
    // this check, so their manifestDefault isn't compared.
    if (c.enabled) {
      EXPECT_THAT(krp_CDNPlayURL(current->playableURL()->URL()), HasSubstr(c.manifestDefault));
    }
  }
}

// Turning it on sets the item's flag, hands over the callback and writes the count, as 0 when that
// is absent or text. Turning it off writes no count, so the 7 stays.
TEST_F(AbrKeys, DecisionLoggingHandsTheEngineTheCallbackAndABoundedCount) {
  const struct {
    const char* name;
    Value series;
    bool logged;
    Value maxCount;  // option 291; 7 is the mark the case starts from
  } kCases[] = {
      {"on", {{"Enable", 1}, {"MaxRecordCount", 20}}, true, 20},
      {"count absent", {{"Enable", 1}}, true, 0},
      {"count as text is absent", {{"Enable", 1}, {"MaxRecordCount", "20"}}, true, 0},
      {"count saturates at 32 bits", {{"Enable", 1}, {"MaxRecordCount", 1e12}}, true, kInt32Max},
      {"off", {{"Enable", 0}, {"MaxRecordCount", 20}}, false, 7},
      {"enable as text is absent", {{"Enable", "1"}}, false, 7},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Without a new player, a callback handed over by an earlier case could still be found in the
    // cases that expect none.
    freshPlayer();
    useURL();
    internals().options.setOptionValue(Value(7), option::AbrDecisionMaxRecordCount);

    apply("ABRSeriesInfo", c.series);
    EXPECT_EQ(item()->isEnableLogAbrDecisionInfo, c.logged);
    EXPECT_EQ(holdsDecisionCallback(), c.logged);
    EXPECT_EQ(optionValue(option::AbrDecisionMaxRecordCount), c.maxCount);
  }
}

// Numbers aren't converted on the way: 2.5 arrives as 2.5. The text "9000" isn't parsed, and its
// option stays null like that of the absent "LowerBound", so null means not written, not 0.
TEST_F(AbrKeys, TagBasedSpeedPassesOnlyItsNumbersAsTheyCame) {
  useURL();
  apply("FLVTagBaseSpeed", {{"Enable", 1}, {"UpperBound", "9000"}, {"WindowLength", 2.5}, {"Other", 3}});
  EXPECT_EQ(optionValue(option::FLVTagBaseSpeedEnable), 1);
  EXPECT_TRUE(optionValue(option::FLVTagBaseSpeedUpperBound).is_null());
  EXPECT_EQ(optionValue(option::FLVTagBaseSpeedWindowLength), 2.5);
  EXPECT_TRUE(optionValue(option::FLVTagBaseSpeedLowerBound).is_null());
}

// The keys end in the current variant, the recovery state and the item, and they read fractions
// differently. 1.9 is cut to 1 and turns the variant's retry on, while 0.5 turns the stall degrade
// on and so isn't cut to 0 first.
TEST_F(AbrKeys, PropertyKeysReachTheOwnersThatReadThem) {
  const auto current = useAdaptiveHD();
  ASSERT_NE(current, nullptr);
  apply("DisableAlgorithm", 1);
  apply("EnableRetryWithAbrSwitchRes", 1.9);
  apply("ABREnableDegradeWhenStallTimeOut", 0.5);
  apply("AbrStrategyDelaySwitchTime", 1e30);
  apply("LowNetTypeDisableSwitchList", Value::array({1, 4}));
  EXPECT_TRUE(current->disableABRAlgorithm);
  EXPECT_TRUE(current->enableRetryWithAbrRes);
  EXPECT_TRUE(internals().recovery.shouldDegradeResolutionWhenStallRetryWithLLASH);
  EXPECT_EQ(item()->abrStrategyDelaySwitchTime, kInt64Max);
  EXPECT_EQ(item()->disableNetSwitchList, Value::array({1, 4}));

  // Only the integer 1 turns the variant's switches on; anything else turns them off again.
  apply("DisableAlgorithm", 2);
  apply("EnableRetryWithAbrSwitchRes", 0);
  apply("ABREnableDegradeWhenStallTimeOut", 0);
  EXPECT_FALSE(current->disableABRAlgorithm);
  EXPECT_FALSE(current->enableRetryWithAbrRes);
  EXPECT_FALSE(internals().recovery.shouldDegradeResolutionWhenStallRetryWithLLASH);
}

// The keys come from the stream's own parameters here, to show that a retry applies them again.
// The first item gets 1 and 8000; for the second a picture was already shown, so the same
// parameters give 0 and -1.
TEST_F(AbrKeys, ARetryAfterThePictureTurnsTheStartUpChoicesOff) {
  const Value params = {{"ABROptimumStartupBiterateEnabled", 1},
                        {"ABRUpgradeTimeThresholdInMilliseconds", 8000},
                        {"auto", {{"enable", 1}, {"demotion", {{"stall_count", 3}}}}},
                        {"ABRMethod", 3}};
  useStreamData({{"data", {{"origin", {{"main", {{"flv", kStreamURL}, {"sdk_params", writeJson(params)}}}}}}}});
  playUntilCoreHasItem();
  EXPECT_EQ(optionValue(option::ABROptimumStartupBiterateEnabled), 1);
  EXPECT_EQ(optionValue(option::ABRUpgradeTimeThresholdInMilliseconds), 8000);
  EXPECT_EQ(optionValue(option::ABRMethod), 3);
  EXPECT_TRUE(events().allowsResolutionDegrade);
  EXPECT_EQ(events().resolutionDegradeConditionStallCount, 3);

  core()->answerInt(core_key::HasVideo, 1);
  core()->answerInt(core_key::VideoDisabled, 0);
  core()->changeItemStatus(ItemStatus::FirstFrameRendered);
  drainMainLoop();
  ASSERT_TRUE(internals().firstVideoFrameDidRender);
  // Counted before the failure, so that an item handed over during fail() itself is noticed too.
  const size_t before = itemsGivenToCores();
  core()->fail(Error{.domain = "test", .code = -500001});
  ASSERT_TRUE(runUntil([&] { return itemsGivenToCores() > before; })) << "the error is retried at once";
  EXPECT_EQ(optionValue(option::ABROptimumStartupBiterateEnabled), 0);
  EXPECT_EQ(optionValue(option::ABRUpgradeTimeThresholdInMilliseconds), -1);
}

}  // namespace
}  // namespace brio::test
