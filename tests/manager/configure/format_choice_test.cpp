/*
 * Checks which variant a play ends up with when useSuggestedFormatOrProtocolTypeIfPossible weighs
 * time shift, the suggested format and the latest fallback. A story installs a list of variants,
 * runs that method, and the tests compare the current variant, its ignoreSuggestedProtocolType
 * flag, the access log's fallback code and the log lines. A suggestion of RTS, the format "lls",
 * has to pass a row of conditions, each with its own refusal code. The conditions answered by the
 * RTM module are tested in one child process, where static answers are changed from case to case.
 */
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/media_vocabulary.h>
#include <brio/player_modules.h>
#include <brio/registry.h>

#include "platform/reachability.h"
#include "stream/fallback_info.h"
#include "tests/support/child_process.h"
#include "tests/support/fixed_network.h"
#include "tests/support/manager_story.h"

namespace brio::test {
namespace {

using ::testing::ElementsAreArray;
using Preferences = std::shared_ptr<KRPPlayerItemPreferences>;

/// A player over the scripted core, on Wi-Fi unless a test says otherwise, with an item of chosen variants.
class FormatChoiceStory : public ManagerStory {
 public:
  FormatChoiceStory() { onNetwork(NetworkStatus::ReachableViaWiFi); }
  // The reachability is set by a free function and would outlive the story, so it is taken back
  // here.
  ~FormatChoiceStory() override { setReachability(nullptr); }

  // Makes the class concrete, so that chooseWithTheRtsModule can create one story for each case.
  void TestBody() override {}

  void onNetwork(NetworkStatus status) { setReachability(std::make_shared<FixedReachability>(status)); }

  /// An FLV variant whose options suggest its RTS sibling.
  std::vector<Preferences> useRtsSuggestion() {
    // The tests index by this order: 0 is the FLV variant that the play starts from and keeps
    // after a refusal, 1 the RTS sibling it moves to.
    return useVariants({{"main", "hd", "flv", {{"SuggestFormat", "lls"}}}, {"main", "hd", "lls"}});
  }

  KRPManagerConfigure& configure() { return internals().configure; }
  Preferences current() { return internals().preferences(); }
  // -1 means that no fallback was recorded.
  int32_t fallbackCode() { return accessLog()->rtsFallbackCode; }
};

class FormatChoice : public FormatChoiceStory {};

TEST_F(FormatChoice, ATimeShiftMovesToTheTimeShiftSiblingAndBack) {
  const Value suggestHls{{"SuggestFormat", "hls"}};
  struct Case {
    const char* name;
    std::vector<VariantRow> variants;
    size_t expectedCurrent;
    // One entry for each variant, in the order of the list, as it stands after the choice.
    std::vector<int64_t> expectedShifts;
  };
  // In the first row the shift of 30 moves from the FLV variant to its tsl sibling, giving {0, 30,
  // 0}, and the sibling's own suggestion of HLS isn't followed. In the third the play isn't
  // shifted, so the 20 left on the sibling is cleared. A shift of -5 is neither moved nor cleared,
  // and the suggestion is still followed.
  const Case cases[] = {
      {"a shift moves to the sibling, and its suggestion is not asked",
       {{"main", "hd", "flv", {}, 30}, {"main", "hd", "tsl", suggestHls}, {"main", "hd", "hls"}},
       1,
       {0, 30, 0}},
      {"a sibling of another resolution or source doesn't count",
       {{"main", "hd", "flv", {}, 30}, {"main", "sd", "tsl"}, {"backup", "hd", "tsl"}},
       0,
       {30, 0, 0}},
      {"no shift clears one left on the sibling", {{"main", "hd", "flv"}, {"main", "hd", "tsl", {}, 20}}, 0, {0, 0}},
      {"an unshifted time-shift variant plays live, and the live one's suggestion counts",
       {{"main", "hd", "tsl"}, {"main", "hd", "flv", suggestHls}, {"main", "hd", "hls"}},
       2,
       {0, 0, 0}},
      {"a negative shift stays on the time-shift variant for the suggestion",
       {{"main", "hd", "tsl", suggestHls, -5}, {"main", "hd", "flv"}, {"main", "hd", "hls"}},
       2,
       {-5, 0, 0}},
      {"an unshifted time-shift variant without a live sibling stays",
       {{"main", "hd", "tsl"}, {"main", "sd", "flv"}},
       0,
       {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto variants = useVariants(c.variants);
    configure().useSuggestedFormatOrProtocolTypeIfPossible();
    // Pointers are compared, so the current variant has to be the very object that was installed.
    EXPECT_EQ(current(), variants[c.expectedCurrent]);
    std::vector<int64_t> shifts;
    for (const auto& variant : variants) shifts.push_back(variant->timeShiftInSeconds);
    EXPECT_THAT(shifts, ElementsAreArray(c.expectedShifts));
  }
}

TEST_F(FormatChoice, ASuggestionInAnotherFormatIsTakenWithoutTheRtsTests) {
  const auto variants = useVariants({{"main", "hd", "flv", {{"SuggestFormat", "hls"}}}, {"main", "hd", "hls"}});
  // With 0 an RTS suggestion would be refused, so taking HLS shows that this condition isn't
  // applied to other formats.
  configure().udpProbeResult = 0;
  configure().useSuggestedFormatOrProtocolTypeIfPossible();
  EXPECT_EQ(current(), variants[1]);
  EXPECT_FALSE(variants[0]->ignoreSuggestedProtocolType);
  EXPECT_EQ(fallbackCode(), -1);
  EXPECT_FALSE(logs.has(4, "rtsPreloadFailed"));
}

TEST_F(FormatChoice, TheLatestFallbackShapesTheSuggestion) {
  // Nothing suggests the third variant; it is there to be the one that failed in the second half.
  const auto variants =
      useVariants({{"main", "hd", "flv", {{"SuggestFormat", "hls"}}}, {"main", "hd", "hls"}, {"main", "hd", "lls"}});
  configure().useSuggestedFormatOrProtocolTypeIfPossible();
  ASSERT_EQ(current(), variants[1]) << "without a fallback the suggestion is taken";

  // An RTS variant failed and fell back to FLV: the settings list RTS among the format fallbacks, so the suggestion
  // keeps to FLV, and off the suggested protocol.
  setting(KRPSettingsItemKeyFormatFallbackList, Value::array({"lls"}));
  // The first half moved the item to HLS, so it is put back on the variant that the fallback ended
  // on.
  item()->setPreferences(variants[0]);
  internals().fallbackInfoList.push_back(
      KRPFallbackInfo::fallbackInfoWithError(Error{.domain = "test", .code = -1}, variants[2], variants[0]));
  configure().useSuggestedFormatOrProtocolTypeIfPossible();
  EXPECT_EQ(current(), variants[0]);
  EXPECT_TRUE(variants[0]->ignoreSuggestedProtocolType);
}

TEST_F(FormatChoice, WithoutABusinessOptInRtsFallsBackToTheCurrentVariant) {
  // -1 is no probe answer, which passes the UDP test; the RTC and codec filters pass without their module.
  const auto variants = useRtsSuggestion();
  configure().useSuggestedFormatOrProtocolTypeIfPossible();
  EXPECT_EQ(current(), variants[0]);
  EXPECT_TRUE(variants[0]->ignoreSuggestedProtocolType);
  // The flag is set on the variant that stays current, not on the one that was refused.
  EXPECT_FALSE(variants[1]->ignoreSuggestedProtocolType);
  // Without the module nobody says that the business chose RTS, and that counts as a no, unlike
  // the two filters, which pass.
  EXPECT_EQ(fallbackCode(), 14);
  EXPECT_TRUE(logs.has(4, "rts fallback flv! sdk's user hasn't choose rtm protocol for their Business!"));
  EXPECT_TRUE(
      logs.has(4, fmt::format("RTM_TRACE_PRELOAD rtsPreloadFailed: 0, p: {}", static_cast<const void*>(player.get()))));
}

TEST_F(FormatChoice, UdpUnusableIsTheFirstReasonToRefuseRts) {
  useRtsSuggestion();
  configure().udpProbeResult = 0;
  // Cellular without free flow and the missing opt-in would each refuse RTS too, with 13 and 14,
  // so code 7 shows which condition is asked first.
  onNetwork(NetworkStatus::ReachableViaWWAN);
  configure().useSuggestedFormatOrProtocolTypeIfPossible();
  EXPECT_EQ(fallbackCode(), 7);
  EXPECT_TRUE(logs.has(4, "rts fallback flv! udp not support!"));
  // The checks stop at the first refusal, so the later reason is never logged.
  EXPECT_FALSE(logs.has(4, "Business"));
  EXPECT_TRUE(accessLog()->RTSDidFallbackToFLV());
}

TEST_F(FormatChoice, ARefusalWhilePreloadingResetsThePreload) {
  useRtsSuggestion();
  internals().playback.setPreloadingState(true);
  configure().useSuggestedFormatOrProtocolTypeIfPossible();
  EXPECT_TRUE(logs.has(4, fmt::format("RTM_TRACE_PRELOAD need reset, rtsPreloadFailed!, p: {}",
                                      static_cast<const void*>(player.get()))));
  EXPECT_FALSE(internals().playback.isPreloading());
  // A refusal doesn't just end the preload but marks it as failed, and a failed preload is itself
  // a reason to refuse RTS, with code 5 in the cases below.
  EXPECT_TRUE(internals().playback.isPreloadFailed());
}

// ---- With the RTM module's answers -----------------------------------------------------------------------------
// The module is installed by the first player of the process, so these cases run in a process of their own.

struct ModuleAnswers {
  // The cases fill these three in order, so {true, false, true} denies the codec alone.
  bool rtcUsable = true;
  bool codecSupported = true;
  bool businessChoseRts = true;
};
// The hooks read this when they are called, so a new assignment changes the answers although the
// module is installed only once.
ModuleAnswers& moduleAnswers() {
  static ModuleAnswers answers;
  return answers;
}

class RtsModule : public KRPManagerModule {
 public:
  void install(KRPManager&, KRPManagerHooks& hooks) override {
    hooks.detectRTCUsability = [](KRPManager&) { return moduleAnswers().rtcUsable; };
    hooks.detectRTMCodecSupported = [](KRPManager&) { return moduleAnswers().codecSupported; };
    hooks.isRtsChoosenByLOB = [](KRPManager&) { return moduleAnswers().businessChoseRts; };
  }
};

void chooseWithTheRtsModule() {
  // Must come before the first story, whose player installs the module for the rest of the
  // process.
  registry::provide(kRTMModuleInstaller, [] { return std::make_shared<RtsModule>(); });

  struct Case {
    const char* name;
    // 0 refuses RTS, while 3 and -1, no answer, both pass.
    int64_t udp;
    ModuleAnswers answers;
    bool cellular;
    bool freeFlow;
    bool preloadFailed;
    int32_t expectedCode;  // -1: RTS is taken
  };
  constexpr ModuleAnswers allPass;
  // The single refusals come first, and the last three rows break several conditions at once to
  // pin their order: 9 wins over 10 and 14, 13 over 5, and 7 over all the rest. The codes don't
  // rise with the order, so they can't be used to tell which check ran earlier.
  const Case cases[] = {
      {"everything allows it, on Wi-Fi", 3, allPass, false, false, false, -1},
      {"no probe answer counts as usable", -1, allPass, false, false, false, -1},
      {"cellular with free flow", 3, allPass, true, true, false, -1},
      {"the network filter", 3, {false, true, true}, false, false, false, 9},
      {"the codec filter", 3, {true, false, true}, false, false, false, 10},
      {"the business", 3, {true, true, false}, false, false, false, 14},
      {"cellular without free flow", 3, allPass, true, false, false, 13},
      {"a failed preload", 3, allPass, false, false, true, 5},
      {"the filters come before the business", 3, {false, false, false}, false, false, false, 9},
      {"the tariff comes before the preload", 3, allPass, true, false, true, 13},
      {"UDP comes first of all", 0, {false, false, false}, true, false, true, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    moduleAnswers() = c.answers;
    FormatChoiceStory story;
    const auto variants = story.useRtsSuggestion();
    auto& internals = story.internals();
    story.configure().udpProbeResult = c.udp;
    story.onNetwork(c.cellular ? NetworkStatus::ReachableViaWWAN : NetworkStatus::ReachableViaWiFi);
    internals.isUserFreeFlowInCellular = c.freeFlow;
    // A preload that is begun and then reset counts as failed.
    if (c.preloadFailed) {
      internals.playback.setPreloadingState(true);
      internals.playback.resetPreloadPlayer();
    }
    // Starts at 1, so that the last check can tell a cleared state from an untouched one: only the
    // refusal for a failed preload, code 5, sets it to 0.
    story.accessLog()->setPreloadingState(1);

    story.configure().useSuggestedFormatOrProtocolTypeIfPossible();

    EXPECT_EQ(story.fallbackCode(), c.expectedCode);
    EXPECT_EQ(story.current(), variants[c.expectedCode == -1 ? 1 : 0]);
    EXPECT_EQ(variants[0]->ignoreSuggestedProtocolType, c.expectedCode != -1);
    EXPECT_EQ(story.accessLog()->preloadingState(), c.expectedCode == 5 ? 0 : 1);
  }
}

// No fixture is used, because its player would install the modules before RtsModule is provided.
TEST(FormatChoiceWithModule, EachRtsConditionRefusesWithItsCodeInOrder) {
  expectCleanInChildProcess(chooseWithTheRtsModule);
}

}  // namespace
}  // namespace brio::test
