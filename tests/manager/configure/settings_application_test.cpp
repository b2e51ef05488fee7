/*
 * Checks what configPlayerWithSettings() and whole plays leave in the options, the core, the item
 * and its variants. SettingsAtPlay gives the stories a table of answers to strategy requests,
 * filled before the step, and a record of what was asked, read after it. Some stories run the step
 * alone; others play until the core has its item, which applies the user's properties as well.
 * Where several writers compete for one option, each is given a number of its own, so the result
 * names the winner. The last two stories change state that lasts as long as the process and run in
 * child processes.
 */
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/media_vocabulary.h>
#include <brio/player.h>
#include <brio/player_modules.h>
#include <brio/registry.h>

#include "manager/configure/configuration.h"
#include "platform/core_keys.h"
#include "player/option_numbers.h"
#include "player/sys_player_view.h"
#include "support/tool.h"
#include "tests/support/child_process.h"
#include "tests/support/manager_story.h"

// What every play applies before the user's properties: the settings, the three strategy queries, the strategy
// bundle, the stream's SDK parameters and the strategy module's forced parameters, in the order in which later
// writes win.

namespace brio::test {
namespace {

using ::testing::Contains;
using ::testing::Not;

// The failure that retry() hands to the core. It has to be one that the player answers by playing
// again, or the wait in retry() ends in a failure.
constexpr int64_t kPlainErrorCode = -500001;
/// The core's own configuration key of fast open.
constexpr int32_t kFastOpenCoreKey = 56;
/// A value no step writes.
const Value kUnwritten = -7777;

/// A variant of the app 1234's stream description, on a loopback host of its own so that no resolver runs.
struct AppVariant {
  // Also becomes part of a made URL: `main` with the format `flv` gives the path
  // /live/main_hd.flv.
  std::string source;
  std::string format;
  // Handed over as JSON text under the SDK-parameters key, not as a dictionary set on the finished
  // variant.
  Value options = Value::object();
  std::string url = {};  // made from the other fields when empty
};

// Builds a variant from description fields, as preferencesWithData() reads them. `index` picks the
// last number of the loopback host, so the third variant, with index 2, gets the host that ends in
// 3; the UDP probe story tells by it which variant was chosen. When a URL is given it is used as
// it stands and `index` has no effect.
std::shared_ptr<KRPPlayerItemPreferences> makeAppVariant(const AppVariant& wanted, int index) {
  const std::string url = wanted.url.empty()
                              ? fmt::format("http://127.0.0.{}/live/{}_hd.{}", index + 1, wanted.source, wanted.format)
                              : wanted.url;
  return KRPPlayerItemPreferences::preferencesWithData({
      {KRPPreferencesDataKeyURL, url},
      {KRPPreferencesDataKeyMediaSourceType, wanted.source},
      {KRPPreferencesDataKeyMediaFormatType, wanted.format},
      {KRPPreferencesDataKeyMediaResolutionType, "hd"},
      {KRPPreferencesDataKeyAppId, "1234"},
      {KRPPreferencesDataKeySDKParams, writeJson(wanted.options)},
  });
}

/// A player whose app answers strategy requests from a table and writes down what it was asked.
class SettingsAtPlay : public ManagerStory {
 public:
  // The request is set before any story begins, so even the first play finds someone to answer.
  // The callback holds a pointer to this fixture, whose `asked` and `answers` it uses at every
  // request.
  SettingsAtPlay() {
    player->setStrategyInfoRequest([this](const std::string& command, const Value& info) {
      // Recorded before the lookup, so a command without an answer still shows up among the
      // questions; it gets a null value back.
      asked.emplace_back(command, info);
      const auto found = answers.find(command);
      return found != answers.end() ? found->second : Value();
    });
  }

  KRPManagerConfigure& configure() { return internals().configure; }
  std::shared_ptr<KRPPlayerItemPreferences> preferences() { return internals().preferences(); }

  /// Installs a stream of these variants; the first is the one played.
  std::vector<std::shared_ptr<KRPPlayerItemPreferences>> useAppVariants(const std::vector<AppVariant>& rows) {
    std::vector<std::shared_ptr<KRPPlayerItemPreferences>> variants;
    // The number of variants made so far is the index of the next one: the first row gets 0 and
    // the host that ends in 1.
    for (const auto& row : rows) variants.push_back(makeAppVariant(row, static_cast<int>(variants.size())));
    useVariantItem(variants);
    // Returned so that a story can also look at the variants that are not being played.
    return variants;
  }

  /// Fails the stream and waits until the player plays its URL again.
  void retry() {
    // Counted before the failure, so that a new play which starts as early as the first drain of
    // the main loop still counts.
    const size_t before = itemsGivenToCores();
    core()->fail(Error{.domain = "test", .code = kPlainErrorCode});
    drainMainLoop();
    // The clock is moved on at each look, since the player may let an interval pass before it
    // tries again. A failed assertion leaves only this helper; the story that called it goes on to
    // its own checks.
    ASSERT_TRUE(runUntil([&] {
      advance(1);
      return itemsGivenToCores() > before;
    })) << "the player never played again";
  }

  /// The information sent with the last request of that command; null when it was never sent.
  Value infoOf(const std::string& command) const {
    // Searched from the newest request back, because a retry or a second run of the step can send
    // the same command again.
    for (auto request = asked.rbegin(); request != asked.rend(); ++request) {
      if (request->first == command) return request->second;
    }
    // Information that was itself null looks the same from here; commands() tells whether the
    // request was sent at all.
    return nullptr;
  }
  // One name for each request, in the order asked and with repeats kept.
  std::vector<std::string> commands() const {
    std::vector<std::string> names;
    for (const auto& request : asked) names.push_back(request.first);
    return names;
  }

  /// Marks an option so that a test sees whether a step wrote it: the player's defaults fill many options.
  void markUnwritten(OptionId identifier) { internals().options.setOptionValue(kUnwritten, identifier); }

  /// What the core was given for one of its own configuration keys; nothing when it was given none.
  std::optional<int32_t> coreValue(int32_t key) { return core()->intValue(key); }

  // Read anew at each request, so a story can change an answer between two runs of the step.
  std::map<std::string, Value> answers;
  // Grows through the whole story. One that wants to judge only a later run has to clear it first.
  std::vector<std::pair<std::string, Value>> asked;
};

// ---- Nothing configured -------------------------------------------------------------------------------------------

TEST_F(SettingsAtPlay, WithNothingConfiguredAPlayWritesTheDefaultsAndResetsThePlayersState) {
  useURL();
  auto& state = configure();
  // These values all differ from what a play leaves behind, so the checks at the end see a real
  // reset and not fields that nobody touched.
  state.allowsUsePlayerPool = true;
  state.udpProbeResult = 3;
  state.frameDroppingDTSMaxDiff = 77;
  internals().controller->retryTimeIntervalInStall = 1;
  setting(KRPSettingsItemKeyIsHurryEnabled, nullptr);
  const OptionId unwritten[] = {option::HurryType, option::HurryTime, option::AudioVolumeBalancePregain};
  // Marked after the item is installed and before the play, so a mark still there afterwards means
  // that no step wrote the option.
  for (const OptionId identifier : unwritten) markUnwritten(identifier);
  playUntilCoreHasItem();

  // The session id has no fixed value, since it belongs to the play's access log; the expected one
  // is therefore read from that log after the play, with "0" for a play that has none.
  const std::pair<OptionId, Value> written[] = {
      {option::VideoAutoCrop, 0},
      {option::DroppingDtsRollbackFrame, 0},
      {option::DecodeMultiSei, 0},
      {option::IgnoreVideoBuffering, 0},
      {option::HandleBackgroundInAvView, 0},
      {option::SkipSetSameWindow, 0},
      {option::FpsProbeSize, 3},
      {option::AdaptedWatermark, 1},
      {option::StartPlayAudioBufferThreshold, 0},
      {option::AudioPool, 1},
      {option::RenderStall, 1},
      {option::AvStack, 1},
      {option::PtsSyncedSeiNotification, 1},
      {option::FallbackSoftwareDecode, 1},
      {option::FrameDroppingDtsMaxDiff, 0},
      {option::RtcSessionId, accessLog()->currentSessionID().value_or("0")},
  };
  for (const auto& [identifier, value] : written) EXPECT_EQ(optionValue(identifier), value) << "option " << identifier;
  for (const OptionId identifier : unwritten) EXPECT_EQ(optionValue(identifier), kUnwritten) << "option " << identifier;

  // Fast open on, and a ten-second cache.
  EXPECT_EQ(coreValue(kFastOpenCoreKey), 1);
  EXPECT_EQ(coreValue(core_key::MaxCache), 10);
  EXPECT_EQ(coreValue(core_key::MaxCacheDuration), 10);

  // The option must be there and hold a pointer that is null. An option that was never written
  // would fail at the first check, so switching the hook off is itself a write.
  const auto hook = internals().player()->optionForIdentifier(option::CoreLogHook);
  ASSERT_TRUE(hook);
  ASSERT_TRUE(std::holds_alternative<void*>(hook->value()));
  EXPECT_EQ(std::get<void*>(hook->value()), nullptr) << "no log hook while the setting is off";

  // The packet and frame callbacks are on by default.
  EXPECT_TRUE(state.allowsReceivePacketCallback);
  EXPECT_TRUE(state.allowsRenderFrameCallback);
  const auto packets = internals().player()->optionForIdentifier(option::PacketDidReceive);
  EXPECT_TRUE(packets && std::holds_alternative<CoreCallback>(packets->value()));

  EXPECT_FALSE(state.allowsUsePlayerPool);
  // -1 is how the state and the variant say that no probe gave a figure. The app's table is empty
  // in this story, so nothing may replace it.
  EXPECT_EQ(state.udpProbeResult, -1);
  EXPECT_EQ(state.frameDroppingDTSMaxDiff, 0);
  EXPECT_EQ(preferences()->rtmProbedRttMin, -1);
  EXPECT_EQ(preferences()->rtmProbedRttMax, -1);
  EXPECT_EQ(preferences()->rtmProbedLossrate, -1.0F);
  EXPECT_EQ(preferences()->rtmProbedResult, -1);
  // The default interval of 5 is back in place of the 1 set before the play.
  EXPECT_DOUBLE_EQ(internals().controller->retryTimeIntervalInStall, 5.0);
}

// The core's own ABR, by the player's real auto resolution, the item's fallback to the core's ABR and the
// variant's switch that turns the player's ABR off.
struct CoreAbrCase {
  bool realAutoResolution;
  bool fallbackToPlayerAbr;
  bool abrDisabled;
  Value expected;  // null: not written
};

class CoreAbr : public SettingsAtPlay, public ::testing::WithParamInterface<CoreAbrCase> {};

// The three inputs are set on three different objects, the player, the item and the variant, and
// the step has to bring them together.
TEST_P(CoreAbr, FollowsWhoRunsTheAbr) {
  useURL();
  internals().enableUseRealAutoResolution = GetParam().realAutoResolution;
  item()->enableFallbackToPlayerAbr = GetParam().fallbackToPlayerAbr;
  preferences()->disableABRAlgorithm = GetParam().abrDisabled;
  configure().configPlayerWithSettings();
  // No mark is used here: a null expectation means that the option has no value after the step.
  EXPECT_EQ(optionValue(option::PlayerAbr), GetParam().expected);
}

// With the real auto resolution, an item that falls back gets 0 whether or not the player's ABR is
// off. Without the fallback, an ABR that is off gives 1, and one that is on leaves the option
// alone. Without the real auto resolution, both rows give 1, so the fallback makes no difference
// there.
INSTANTIATE_TEST_SUITE_P(Cases, CoreAbr,
                         ::testing::Values(CoreAbrCase{true, true, false, 0}, CoreAbrCase{true, true, true, 0},
                                           CoreAbrCase{true, false, false, nullptr}, CoreAbrCase{true, false, true, 1},
                                           CoreAbrCase{false, false, false, 1}, CoreAbrCase{false, true, false, 1}));

// Metal drawing on a view that has a render type to choose: forced by the settings, or asked for by the variant when
// the settings leave it open, and only over the default types.
struct MetalCase {
  const char* name;
  // 1 and 2 both force Metal in the cases below; 0 and -1 leave the decision to the variant.
  int64_t forceSetting;
  int64_t variantAsks;  // the variant's "ForceUseMetalRenderType"
  // 0 and -1 count as defaults that may be replaced, while 3 counts as a type somebody chose.
  int64_t renderType;   // the view's before the play
  int64_t expected;
};

class MetalRendering : public SettingsAtPlay, public ::testing::WithParamInterface<MetalCase> {};

// The variant goes in through the same preferences path as in the other stories, but the item is
// put together by hand, because the helpers of the fixture work on the fixture's own player.
TEST_P(MetalRendering, ReplacesOnlyADefaultRenderType) {
  setting("live_sdk_force_enable_use_metal_render", GetParam().forceSetting);
  // A manager of its own with player type 0, as its view is a KRPSysPlayerView; the fixture's
  // player has a QzPlayerView, which the next story uses.
  const auto system = KRPManager::initWithPlayerType(0);
  auto& systemInternals = internalsOf(*system);
  const auto view = std::dynamic_pointer_cast<KRPSysPlayerView>(systemInternals.player()->playerView());
  ASSERT_NE(view, nullptr);
  view->setRenderType(GetParam().renderType);
  const auto variant = makeAppVariant({"main", "flv", {{"ForceUseMetalRenderType", GetParam().variantAsks}}}, 0);
  KRPPlayerItem::InfoData info;
  info.emplace_back(*Url::parse(variant->URL), variant);
  systemInternals.playback.replaceCurrentItemWithPlayerItem(KRPPlayerItem::initWithInfoData(info));
  // No play runs here to pick a variant, so it is picked by hand. The step reads the variant's
  // parameters and has to find it in place.
  systemInternals.currentItem()->setPreferences(variant);

  systemInternals.configure.configPlayerWithSettings();
  EXPECT_EQ(view->renderType(), GetParam().expected);
}

// The same force of 2 turns a view at 0 into 1 and leaves a view at 3 alone. A variant that asks
// with 1 or 2 has the same effect once the setting is 0 or -1, and without either the view keeps
// its 0.
INSTANTIATE_TEST_SUITE_P(Cases, MetalRendering,
                         ::testing::Values(MetalCase{"ForcedOverTheDefault", 2, 0, 0, 1},
                                           MetalCase{"ForcedOverUnset", 1, 0, -1, 1},
                                           MetalCase{"ForcedLeavesAChosenType", 2, 0, 3, 3},
                                           MetalCase{"AskedByTheVariant", 0, 1, 0, 1},
                                           MetalCase{"AskedByTheVariantOverUnset", -1, 2, -1, 1},
                                           MetalCase{"NeitherForcedNorAsked", 0, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three sources compete for the type: the stream's format comes first, then the setting, then what
// the view already has. A setting of 3 replaces 0, a setting of -1 counts as none and leaves the
// view's 3, and an `lls` stream gets 1 although the setting says 3.
TEST_F(SettingsAtPlay, TheEnginesViewTakesTheRenderTypeOfTheSettingsAndRtsDrawsByMetal) {
  struct Case {
    const char* name;
    const char* format;
    int64_t setting;  // "live_sdk_player_view_render_type"
    int64_t viewHas;
    int64_t expected;
  };
  const Case cases[] = {
      {"the setting's type", "flv", 3, 0, 3},
      {"no setting keeps the view's own", "flv", -1, 3, 3},
      {"RTS whatever the setting", "lls", 3, 0, 1},
  };
  const auto view = std::dynamic_pointer_cast<QzPlayerView>(internals().player()->playerView());
  ASSERT_NE(view, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setting("live_sdk_player_view_render_type", c.setting);
    // Set again for each row, because the rows share one view and the type from the row before
    // would otherwise be the starting point.
    view->setRenderType(c.viewHas);
    const auto variant = makeAppVariant({"main", c.format}, 0);
    KRPPlayerItem::InfoData info;
    info.emplace_back(*Url::parse(variant->URL), variant);
    internals().playback.replaceCurrentItemWithPlayerItem(KRPPlayerItem::initWithInfoData(info));
    // Picks the variant by hand, since the step runs here without a play.
    item()->setPreferences(variant);
    configure().configPlayerWithSettings();
    EXPECT_EQ(view->renderType(), c.expected);
  }
}

// ---- Settings with logic of their own -----------------------------------------------------------------------------

struct SettingsCase {
  const char* name;
  Value settings;                                // key to value; null puts the default back
  // Options are compared one by one, so a case lists only those that its settings are about.
  std::vector<std::pair<OptionId, Value>> want;  // null: not written
};

class SettingsLogic : public SettingsAtPlay, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsLogic, WritesWhatTheSettingsAskFor) {
  for (const auto& [key, value] : GetParam().settings.items()) setting(key, value);
  useURL();
  // The null of the table is used twice: here it asks for a mark, and after the step it means that
  // the mark must still be there.
  for (const auto& [identifier, value] : GetParam().want) {
    if (value.is_null()) markUnwritten(identifier);
  }
  configure().configPlayerWithSettings();
  for (const auto& [identifier, value] : GetParam().want) {
    EXPECT_EQ(optionValue(identifier), value.is_null() ? kUnwritten : value) << "option " << identifier;
  }
}

// The off cases carry a parameter that would be written if the switch were on: a hurry time of
// 900, a pregain of 3 and a probe size of 7 all stay out of the options. Settings also accept
// numbers as text, "1.5" for the hurry speed and "250" for the buffer threshold, unlike the SDK
// parameters and the strategy answers, where a text is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLogic,
    ::testing::Values(
        SettingsCase{"CatchingUpOff",
                     {{"live_sdk_net_adaptive_enable", false}, {"live_sdk_net_adaptive_hurry_time", 900}},
                     {{option::HurryTime, nullptr},
                      {option::HurrySpeed, nullptr},
                      {option::SlowTime, nullptr},
                      {option::SlowSpeed, nullptr},
                      {option::HurryType, nullptr}}},
        SettingsCase{"CatchingUpOnWithItsDefaults",
                     {{"live_sdk_net_adaptive_enable", true},
                      {"live_sdk_net_adaptive_hurry_time", nullptr},
                      {"live_sdk_net_adaptive_hurry_speed", nullptr},
                      {"live_sdk_net_adaptive_slow_time", nullptr},
                      {"live_sdk_net_adaptive_slow_speed", nullptr}},
                     {{option::HurryTime, 2000},
                      {option::HurrySpeed, 1.0},
                      {option::SlowTime, 0},
                      {option::SlowSpeed, 1.0},
                      {option::HurryType, 0}}},
        SettingsCase{"CatchingUpOnFromText",
                     {{"live_sdk_net_adaptive_enable", "1"}, {"live_sdk_net_adaptive_hurry_speed", "1.5"}},
                     {{option::HurrySpeed, 1.5}, {option::HurryType, 0}}},
        SettingsCase{"BalanceOnWritesOnlyTheParametersTheStoreHas",
                     {{"live_sdk_audio_volume_balance_enable", true}, {"live_sdk_audio_volume_balance_ratio", 2.5}},
                     {{option::AudioVolumeBalance, 1},
                      {option::AudioVolumeBalancePregain, nullptr},
                      {option::AudioVolumeBalanceRatio, 2.5}}},
        SettingsCase{"BalanceOffWritesNoParameter",
                     {{"live_sdk_audio_volume_balance_pregain", 3}},
                     {{option::AudioVolumeBalance, 0}, {option::AudioVolumeBalancePregain, nullptr}}},
        SettingsCase{"FastOpenOffWritesNoProbeSize",
                     {{"live_sdk_fast_open_enable", false}, {"live_sdk_fps_probe_size", 7}},
                     {{option::FpsProbeSize, nullptr}}},
        SettingsCase{"SwitchesAndNumbers",
                     {{"live_sdk_video_auto_crop_enabled", true},
                      {"live_sdk_start_play_audio_buffer_threshold", "250"},
                      {"live_sdk_dropping_repeating_data_dts_max_diff", 40},
                      {"live_sdk_enable_player_post_prepare_call_start_moment", 3}},
                     {{option::VideoAutoCrop, 1},
                      {option::StartPlayAudioBufferThreshold, 250},
                      {option::FrameDroppingDtsMaxDiff, 40},
                      {option::PlayerPostPrepareCallStartMoment, 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsAtPlay, FastOpenOffTellsTheCore) {
  setting("live_sdk_fast_open_enable", false);
  // The value is read from the core and not from the options, so the story needs a whole play.
  playURL();
  EXPECT_EQ(coreValue(kFastOpenCoreKey), 0) << "the core's own default is on";
}

class CacheLimits : public SettingsAtPlay, public ::testing::WithParamInterface<int64_t> {};

// The limit goes to two core keys or to neither: 15 gives 15 in both and 1 is the smallest that
// counts.
TEST_P(CacheLimits, TakeOnlyAPositiveNumberOfSeconds) {
  const int64_t seconds = GetParam();
  setting("live_sdk_max_cache_seconds", seconds);
  playURL();
  // For 0 and -3 the expectation is an empty optional, meaning that the core was given no value at
  // all, which is not the same as being given 0.
  const auto expected = seconds >= 1 ? std::optional(static_cast<int32_t>(seconds)) : std::nullopt;
  EXPECT_EQ(coreValue(core_key::MaxCache), expected);
  EXPECT_EQ(coreValue(core_key::MaxCacheDuration), expected);
}

INSTANTIATE_TEST_SUITE_P(Seconds, CacheLimits, ::testing::Values(15, 1, 0, -3));

TEST_F(SettingsAtPlay, TheStoreDecidesTheDegradeTheRetriesTheTimeSeriesAndTheHardwareDecoder) {
  setting("live_sdk_resolution_degrade_enabled", true);
  setting("live_sdk_resolution_degrade_condition_stall_count", 3);
  // The setting is divided by 1000 on its way to the controller, so 2500 is expected there as 2.5.
  setting("live_sdk_stall_retry_time_interval_manager", 2500);
  setting("live_sdk_should_try_all_resolved_ip_addresses", false);
  setting("live_sdk_http_dns_enabled", true);
  setting("live_sdk_zephvc1_hardware_decode_enable", true);
  setting("live_sdk_should_report_time_series", true);
  playURL();
  // The switch is the process-wide monitor's: put back for the tests that follow in this process.
  EXPECT_TRUE(player->shouldReportTimeSeries());
  player->setShouldReportTimeSeries(false);
  EXPECT_TRUE(internals().events->allowsResolutionDegrade);
  EXPECT_EQ(internals().events->resolutionDegradeConditionStallCount, 3);
  EXPECT_DOUBLE_EQ(controller().retryTimeIntervalInStall, 2.5);
  EXPECT_FALSE(controller().shouldTryAllResolvedIPAddresses);
  EXPECT_TRUE(controller().isPreferredToHTTPDNS());

  // By the variant's codec: the store's switch for H.264 and ZephVC1, the player's own for any other.
  auto& options = preferences()->options;
  // The codec is read at each call, so changing the variant's dictionary is enough and the step
  // need not run again.
  options["VCodec"] = KRPVideoCodecTypeZephVC1;
  EXPECT_TRUE(configure().hardwareDecodeEnabledWithSettings());
  options["VCodec"] = KRPVideoCodecTypeH264;
  // This story turns on only the ZephVC1 switch, so a true here would mean that the codec was
  // matched with the wrong one.
  EXPECT_FALSE(configure().hardwareDecodeEnabledWithSettings());
  options["VCodec"] = "av1";
  internals().options.setHardwareDecode(true);
  // Compared with what the option store reports and not with a plain true, so the check holds for
  // whatever the store made of the request.
  EXPECT_EQ(configure().hardwareDecodeEnabledWithSettings(), internals().options.isHardwareDecode());
}

// ---- The UDP probe ------------------------------------------------------------------------------------------------

struct UdpCase {
  const char* name;
  Value answer;
  // 3 for a usable probe, 0 for an unusable one and -1 for no verdict. A number under
  // `support_udp` is taken over as it is.
  int64_t result;
  int64_t rttMin;
  int64_t rttMax;
  float lossRate;
  // Empty unless a usable probe named its address as text; the number 7 given as an address leaves
  // it empty.
  std::optional<std::string> ip;
};

class UdpProbe : public SettingsAtPlay, public ::testing::WithParamInterface<UdpCase> {};

TEST_P(UdpProbe, ReadsTheAnswerValueByValue) {
  answers["getUdpProbeResult"] = GetParam().answer;
  playURL();
  // The request goes out even when there is no RTS host to name, with an empty text in its place.
  EXPECT_EQ(infoOf("getUdpProbeResult"), (Value{{"host", ""}, {"ipCount", 1}})) << "a stream without RTS";
  EXPECT_EQ(configure().udpProbeResult, GetParam().result);
  // The verdict is kept in two places, on the configuration object and on the variant, and both
  // have to agree.
  EXPECT_EQ(preferences()->rtmProbedResult, GetParam().result);
  EXPECT_EQ(preferences()->rtmProbedRttMin, GetParam().rttMin);
  EXPECT_EQ(preferences()->rtmProbedRttMax, GetParam().rttMax);
  // Plain equality is enough, because 0.25 and -1 are exact in a float.
  EXPECT_EQ(preferences()->rtmProbedLossrate, GetParam().lossRate);
  EXPECT_EQ(preferences()->rtmProbedIp, GetParam().ip);
}

// Each figure is present and of the right kind. The network-quality story uses this answer as
// well, and there its 12 and 0.25 must replace 33 and 0.5.
const Value kGoodProbe = {{"result", true}, {"rtt_min", 12}, {"rtt_max", 40}, {"lossrate", 0.25}, {"ip", "10.1.2.3"}};

// The verdict comes first and the figures follow only when it is good: `false` gives 0 and the 5
// beside it is not read. A `result` of 1 counts as true, and then each figure is judged for its
// own kind, so the text "12" leaves -1 in place without spoiling the verdict. A `support_udp` of
// the wrong kind also keeps the good probe list next to it from being used.
INSTANTIATE_TEST_SUITE_P(
    Cases, UdpProbe,
    ::testing::Values(
        UdpCase{"NoAnswer", nullptr, -1, -1, -1, -1.0F, std::nullopt},
        UdpCase{"SupportAsNumber", {{"support_udp", 3}}, 3, -1, -1, -1.0F, std::nullopt},
        UdpCase{"SupportAsTextIsIgnored",
                {{"support_udp", "3"}, {"udp_probe_info", {kGoodProbe}}},
                -1,
                -1,
                -1,
                -1.0F,
                std::nullopt},
        UdpCase{"EmptyProbeList", {{"udp_probe_info", Value::array()}}, -1, -1, -1, -1.0F, std::nullopt},
        UdpCase{"ProbeListOfAnotherKind", {{"udp_probe_info", kGoodProbe}}, -1, -1, -1, -1.0F, std::nullopt},
        UdpCase{"ResultOfAnotherKind", {{"udp_probe_info", {{{"result", "yes"}}}}}, -1, -1, -1, -1.0F, std::nullopt},
        UdpCase{"UnusableIgnoresItsFigures",
                {{"udp_probe_info", {{{"result", false}, {"rtt_min", 5}, {"ip", "10.0.0.9"}}}}},
                0,
                -1,
                -1,
                -1.0F,
                std::nullopt},
        UdpCase{"UsableTakesItsFigures", {{"udp_probe_info", {kGoodProbe}}}, 3, 12, 40, 0.25F, "10.1.2.3"},
        UdpCase{"UsableWithFiguresOfAnotherKind",
                {{"udp_probe_info", {{{"result", 1}, {"rtt_min", "12"}, {"ip", 7}}}}},
                3,
                -1,
                -1,
                -1.0F,
                std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsAtPlay, TheUdpProbeAsksForTheHostOfTheMatchingRtsVariant) {
  // The first variant is the one played, and its source is `main`. The `backup` variant is also
  // RTS and stands earlier in the list, but the source has to match, so the third variant's host
  // is the one asked for.
  useAppVariants({{"main", "flv"}, {"backup", "lls"}, {"main", "lls"}});
  playUntilCoreHasItem();
  EXPECT_EQ(infoOf("getUdpProbeResult"), (Value{{"host", "127.0.0.3"}, {"ipCount", 1}}));
  // The table has no answer for the probe, hence the -1 in the line.
  EXPECT_TRUE(logs.has(4, "rts host: 127.0.0.3, udp probe result: -1"));
}

// ---- The low-latency strategy of the play -------------------------------------------------------------------------

class PlaySession : public SettingsAtPlay {
 public:
  // This switch is what makes the step ask for a play strategy; the network-quality story plays an
  // FLV stream without it and expects no such request.
  void useLowLatencyFLV() { useAppVariants({{"main", "flv", {{"EnableLowLatencyFLV", 1}}}}); }
};

TEST_F(PlaySession, TakesNumbersOfKnownKeysAndKeepsTheAnswerAsTheStrategy) {
  // Travels with the request as `default_value`, so whoever answers can see what the settings
  // alone would give.
  setting("live_sdk_start_play_audio_buffer_threshold", 300);
  // 9 stalls cannot come from a session that has only just begun, so finding 9 in the request
  // shows which side won the merge.
  setting("live_sdk_low_latency_flv_default_strategy_map", Value{{"hurry_type", 1}, {"stall_total_count", 9}});
  // Two numbers under known keys, one unknown key and one text under a known key. Only the first
  // two become options, but the item keeps the whole answer as it came.
  const Value answer = {{"hurry_type", 2}, {"max_drop_frame_cost", 80}, {"unknown_key", 5}, {"catch_speed", "fast"}};
  answers["playConfigWithKey"] = answer;
  setting(KRPSettingsItemKeyIsHurryEnabled, false);
  useLowLatencyFLV();
  markUnwritten(option::HurrySpeed);
  playUntilCoreHasItem();

  // The store's default map is merged last, over the session figures.
  EXPECT_EQ(infoOf("playConfigWithKey"), (Value{{"krp_strategy_info_request_key", "live_sdk_start_play_buffer_thres"},
                                                {"default_value", 300},
                                                {"stall_total_count", 9},
                                                {"retry_total_count", 0},
                                                {"hurry_type", 1}}));
  EXPECT_EQ(optionValue(option::HurryType), 2);
  EXPECT_EQ(optionValue(option::MaxDropFrameCost), 80);
  EXPECT_EQ(optionValue(option::HurrySpeed), kUnwritten) << "a text is no number";
  EXPECT_EQ(item()->currenStrategyInfo(), answer);
  EXPECT_TRUE(logs.has(1, "configPlaySessionSettings hurry_type: 2"));
}

TEST_F(PlaySession, AnAnswerOfAnotherKindOrNoneLeavesNoStrategy) {
  // No answer, a list and a bare text: none of them is a dictionary, and all three must end the
  // same way.
  for (const Value& answer : {Value(), Value::array({1, 2}), Value("hurry_type")}) {
    answers["playConfigWithKey"] = answer;
    useLowLatencyFLV();
    // An older strategy is planted first, so the null expected below shows that the step clears it
    // and does not merely add nothing.
    item()->updateCurrenStrategyInfo(Value{{"earlier", 1}});
    markUnwritten(option::HurryType);
    configure().configPlayerWithSettings();
    EXPECT_THAT(commands(), Contains("playConfigWithKey"));
    EXPECT_TRUE(item()->currenStrategyInfo().is_null()) << answer;
    EXPECT_EQ(optionValue(option::HurryType), kUnwritten) << answer;
  }
}

TEST_F(PlaySession, NetworkQualityGivesTheRecommendedBitrateAndTheVariantsFigures) {
  // The answer is split up: the recommended bitrate becomes an option, while the other three
  // figures go to the variant. Two of them land in fields that the UDP probe fills as well.
  answers["updateValueForKey"] = {{"recommend_bitrate", 900},
                                  {"net_effective_connection_type", 4},
                                  {"quic_rtt", 33},
                                  {"quic_receive_loss_rate", 0.5}};
  playURL();
  EXPECT_THAT(commands(), Not(Contains("playConfigWithKey"))) << "not a low-latency FLV stream";
  EXPECT_EQ(optionValue(option::RecommendBitrate), 900);
  EXPECT_EQ(preferences()->neqNetworkType, 4);
  EXPECT_EQ(preferences()->rtmProbedRttMin, 33);
  EXPECT_EQ(preferences()->rtmProbedLossrate, 0.5F);

  // The probe's own figures win over the network quality's.
  answers["getUdpProbeResult"] = {{"udp_probe_info", {kGoodProbe}}};
  // The same item is configured a second time with both answers in the table, so 33 gives way to
  // 12 and 0.5 to 0.25.
  configure().configPlayerWithSettings();
  EXPECT_EQ(preferences()->rtmProbedRttMin, 12);
  EXPECT_EQ(preferences()->rtmProbedLossrate, 0.25F);
}

// Once the first frame has been drawn, a variant that does not want adaptation on retry keeps the
// values it is playing with.
TEST_F(PlaySession, AReplayAfterTheFirstFrameWithoutAdaptationAsksNothing) {
  answers["updateValueForKey"] = {{"recommend_bitrate", 900}};
  answers["playConfigWithKey"] = {{"hurry_type", 2}};
  useLowLatencyFLV();
  playUntilCoreHasItem();
  // Proves that this stream does lead to the request at its first play, so the silence later on is
  // due to the two flags.
  ASSERT_THAT(commands(), Contains("playConfigWithKey"));

  preferences()->enableLatencyNetworkAdaptOnRetry = false;
  internals().firstVideoFrameDidRender = true;
  // 5 and 7 differ from the 900 and 2 that the table would still give, so an answer applied again
  // would show.
  internals().options.setOptionValue(Value(5), option::RecommendBitrate);
  internals().options.setOptionValue(Value(7), option::HurryType);
  // The requests of the first play have to go, or the check for their absence would find them.
  asked.clear();
  configure().configPlayerWithSettings();
  EXPECT_THAT(commands(), Not(Contains("playConfigWithKey")));
  EXPECT_EQ(optionValue(option::RecommendBitrate), 5);
  EXPECT_EQ(optionValue(option::HurryType), 7);
}

// ---- The strategy bundle ------------------------------------------------------------------------------------------

Value bundleWith(const Value& rtmPlayer) { return {{"CommonConfig", {{"RTMPlayer", rtmPlayer}}}}; }

// The list holds numbers while the variants carry their app id as the text "1234", and the two
// still match. The 99 in front makes sure that more than the first entry is compared.
const Value kMatchingRules = {{"app_id", {99, 1234}}};

struct BundleCase {
  const char* name;
  // The bundle is expected as JSON text under `result`, so most rows build a dictionary and turn
  // it into text first.
  Value answer;
  // Keeping the text and using it are separate outcomes: a bundle for another app is kept although
  // it changes no variant.
  bool kept;        // the item keeps the bundle text
  bool merged;      // the variants take the RTM settings
  bool forbidsRts;  // a suggested RTS format becomes FLV
};

class StrategyBundle : public SettingsAtPlay, public ::testing::WithParamInterface<BundleCase> {};

TEST_P(StrategyBundle, ReachesTheVariantsOnlyForAListedApp) {
  answers["getConfigAndStrategyBundle"] = GetParam().answer;
  // The second variant's address ends in .sdp, and that is why the step asks for a bundle at all.
  // The first one suggests `lls`, which gives a ban on RTS something to change.
  const auto variants = useAppVariants({{"main", "flv", {{"SuggestFormat", "lls"}}},
                                        {"main", "lls", Value::object(), "http://127.0.0.2/live/stream.sdp"}});
  configure().configPlayerWithSettings();

  EXPECT_EQ(infoOf("getConfigAndStrategyBundle"), (Value{{"sdkType", 2}}));
  EXPECT_EQ(item()->tznSettingParams.has_value(), GetParam().kept);
  // Both variants are checked, because the settings of a bundle also reach the one that is not
  // being played.
  for (const auto& variant : variants) {
    EXPECT_EQ(hasMember(variant->options, "RtmKey"), GetParam().merged) << variant->URL;
  }
  EXPECT_EQ(textAt(variants[0]->options, "SuggestFormat"), GetParam().forbidsRts ? "flv" : "lls");
}

// Text that does not parse, or a dictionary where text is due, leaves the item without a bundle.
// For a bundle that was kept, the app must be in a list and `Enable` must be a number: 1 merges
// the settings, 0 turns the suggested `lls` into `flv`, and "1" as text does neither.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrategyBundle,
    ::testing::Values(
        BundleCase{
            "Enabled",
            {{"result",
              writeJson(bundleWith({{"Enable", 1}, {"RtmKey", 5}, {"StreamConditionMatchRules", kMatchingRules}}))}},
            true,
            true,
            false},
        BundleCase{
            "Disabled",
            {{"result",
              writeJson(bundleWith({{"Enable", 0}, {"RtmKey", 5}, {"StreamConditionMatchRules", kMatchingRules}}))}},
            true,
            false,
            true},
        BundleCase{
            "AppNotListed",
            {{"result", writeJson(bundleWith(
                            {{"Enable", 1}, {"RtmKey", 5}, {"StreamConditionMatchRules", {{"app_id", {99}}}}}))}},
            true,
            false,
            false},
        BundleCase{
            "AppListAsText",
            {{"result", writeJson(bundleWith(
                            {{"Enable", 1}, {"RtmKey", 5}, {"StreamConditionMatchRules", {{"app_id", "1234"}}}}))}},
            true,
            false,
            false},
        BundleCase{
            "EnableAsText",
            {{"result",
              writeJson(bundleWith({{"Enable", "1"}, {"RtmKey", 5}, {"StreamConditionMatchRules", kMatchingRules}}))}},
            true,
            false,
            false},
        BundleCase{"NotJson", {{"result", "{\"CommonConfig\":"}}, false, false, false},
        BundleCase{"ResultOfAnotherKind", {{"result", bundleWith({{"Enable", 1}})}}, false, false, false},
        BundleCase{"NoAnswer", nullptr, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsAtPlay, TheBundleIsAskedOnlyForAnRtsSessionDescription) {
  // The same pair of formats as in the suite above, but the RTS variant's made address ends in
  // .lls and not in .sdp.
  useAppVariants({{"main", "flv"}, {"main", "lls"}});
  configure().configPlayerWithSettings();
  EXPECT_THAT(commands(), Not(Contains("getConfigAndStrategyBundle")));
}

// ---- The forced parameters ----------------------------------------------------------------------------------------

TEST_F(SettingsAtPlay, ForcedParametersWriteNumbersToNumberOptionsOnly) {
  useURL();
  // The keys are option numbers written as text: "7" is the audio buffer threshold and "12" is
  // TcpFastOpen. The last two entries are no numbers at all and must not keep the others from
  // being applied.
  item()->forceUpdateParamsWithTZNDict = {
      {"56", 1}, {"7", "300"}, {"12", true}, {"191", 1e30}, {"16", 5}, {"374", 1}, {"abc", 1}, {"-", 2},
  };
  playUntilCoreHasItem();
  EXPECT_EQ(optionValue(option::QuicReadBlockTimeout), 1);
  EXPECT_EQ(optionValue(option::StartPlayAudioBufferThreshold), 0) << "a text is no number";
  EXPECT_EQ(optionValue(option::TcpFastOpen), 1) << "a boolean is a number";
  EXPECT_EQ(optionValue(option::DroppingDtsRollbackFrame), std::numeric_limits<int64_t>::max()) << "saturated";

  // A pointer option keeps the callback the player installed; a trait number gets nothing.
  const auto packets = internals().player()->optionForIdentifier(option::PacketDidReceive);
  // Without this the next line could read an option that is not there.
  ASSERT_TRUE(packets);
  EXPECT_TRUE(std::holds_alternative<CoreCallback>(packets->value()));
  const auto trait = internals().player()->optionForIdentifier(option::ProxyAudioTrait);
  // The option may be absent altogether; the one thing it must not hold is the plain number that
  // was forced.
  EXPECT_FALSE(trait && std::holds_alternative<Value>(trait->value()));
}

// ---- Ignoring settings and the order in which later writes win ----------------------------------------------------

TEST_F(SettingsAtPlay, APlayerThatIgnoresSettingsForgetsTheStrategyAndStillAppliesTheUsersProperties) {
  // Every writer below the user's properties gets something to write here, so their silence is a
  // decision of the player and not a lack of input.
  setting("live_sdk_video_auto_crop_enabled", true);
  player->setShouldIgnoreSettings(true);
  player->setProperty(BrioPlayerKeySetStartPlayAudioBufferThresholdMs, 400);
  useURL();
  preferences()->options["StartPlayAudioBufferThreshold"] = 200;
  preferences()->options["EnableLowLatencyFLV"] = 1;
  // Key 12 is the telling one. The user's 400 would beat the 300 of key 7 in any case, but
  // TcpFastOpen left unwritten shows that the forced parameters were skipped.
  item()->forceUpdateParamsWithTZNDict = {{"7", 300}, {"12", 1}};
  item()->updateCurrenStrategyInfo(Value{{"earlier", 1}});
  // A play with settings puts this back to -1 when no probe answers, so the 3 at the end means
  // that the reset was skipped as well.
  configure().udpProbeResult = 3;
  const OptionId untouched[] = {option::VideoAutoCrop, option::TcpFastOpen, option::RtcSessionId};
  for (const OptionId identifier : untouched) markUnwritten(identifier);
  playUntilCoreHasItem();

  EXPECT_TRUE(player->shouldIgnoreSettings());
  EXPECT_TRUE(item()->currenStrategyInfo().is_null());
  for (const OptionId identifier : untouched) EXPECT_EQ(optionValue(identifier), kUnwritten) << "option " << identifier;
  EXPECT_EQ(optionValue(option::StartPlayAudioBufferThreshold), 400);
  EXPECT_THAT(commands(), Not(Contains("getUdpProbeResult")));
  EXPECT_THAT(commands(), Not(Contains("playConfigWithKey")));
  EXPECT_EQ(configure().udpProbeResult, 3) << "the state keeps its values";
}

// Each row adds one writer of option 7 on top of those before it: the last writer wins, at the first play and
// again at a retry, which applies everything once more in the same order.
struct LayerCase {
  const char* name;
  bool sdkParameter;
  bool forced;
  bool user;
  // 100, 200, 300 and 400 each belong to one writer, so a wrong number in a failure tells who won
  // instead.
  int64_t expected;
};

class Precedence : public SettingsAtPlay, public ::testing::WithParamInterface<LayerCase> {};

TEST_P(Precedence, LaterWritersWinAtThePlayAndAtARetry) {
  setting("live_sdk_start_play_audio_buffer_threshold", 100);
  // The user's property is given to the player before there is an item; the play applies it later,
  // after everything else.
  if (GetParam().user) player->setProperty(BrioPlayerKeySetStartPlayAudioBufferThresholdMs, 400);
  useURL();
  if (GetParam().sdkParameter) preferences()->options["StartPlayAudioBufferThreshold"] = 200;
  if (GetParam().forced) item()->forceUpdateParamsWithTZNDict = {{"7", 300}};
  playUntilCoreHasItem();
  EXPECT_EQ(optionValue(option::StartPlayAudioBufferThreshold), GetParam().expected);

  // Spoils the option before the retry. Otherwise the right value would still be there from the
  // first play, and a retry that applied nothing would pass.
  internals().options.setOptionValue(Value(-1), option::StartPlayAudioBufferThreshold);
  retry();
  EXPECT_EQ(optionValue(option::StartPlayAudioBufferThreshold), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Precedence,
                         ::testing::Values(LayerCase{"Settings", false, false, false, 100},
                                           LayerCase{"SdkParameters", true, false, false, 200},
                                           LayerCase{"Forced", true, true, false, 300},
                                           LayerCase{"User", true, true, true, 400}),
                         [](const auto& info) { return std::string(info.param.name); });

// The app's configuration is written once a play has set up, before the player plays the URL: the stream's own
// parameters, which that step applies again, win over it.
struct TimeoutCase {
  const char* name;
  bool sdkParameter;
  bool forced;
  // The app gives milliseconds and the option receives them times 1000, so 6000 arrives as
  // 6000000. The variant's 3000 and the forced 4000 are written as they come.
  int64_t expected;
};

class ConfigurationTimeout : public SettingsAtPlay, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(ConfigurationTimeout, GivesWayToTheStreamsParameters) {
  BrioPlayerConfiguration configuration;
  configuration.networkTimeoutMs = 6000;
  // Set before the item is installed; the play writes it later by itself.
  player->setConfig(configuration);
  useURL();
  if (GetParam().sdkParameter) preferences()->options["NetworkTimeout"] = 3000;
  // 5 is the number of option::NetworkTimeout.
  if (GetParam().forced) item()->forceUpdateParamsWithTZNDict = {{"5", 4000}};
  playUntilCoreHasItem();
  EXPECT_EQ(optionValue(option::NetworkTimeout), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigurationTimeout,
                         ::testing::Values(TimeoutCase{"ConfigurationAlone", false, false, 6000 * 1000},
                                           TimeoutCase{"SdkParameter", true, false, 3000},
                                           TimeoutCase{"Forced", true, true, 4000}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The core's log hook ------------------------------------------------------------------------------------------

// The app's log callback belongs to the process and can't be taken back, so this story runs in a process of its own.
TEST_F(SettingsAtPlay, WithTheLogCallbackSettingRecordsReachTheAppsLogCallbackAsJson) {
  expectCleanInChildProcess([&] {
    struct Heard {
      std::vector<std::string> recordKeys;
      std::vector<uint64_t> levels;
    };
    // Shared with the callback, which stays installed for the rest of the process and so outlives
    // this scope.
    const auto heard = std::make_shared<Heard>();
    // Until the app gives a callback, the core's lines go to the library's own log at level 2.
    krp_player_log_callback("a line of the core", 4);
    EXPECT_THAT(logs.lines(), Contains(LogCapture::Line{2, kLogTag, "a line of the core"}));

    setting("live_sdk_allow_change_log_callback", true);
    // The switch is also a property of the app's, which each play applies to the store.
    setting(KRPSettingsItemKeyPlayerLogCallbackEnabled, nullptr);
    player->setProperty(BrioPlayerKeySetReportKernelLogEnable, 1);
    KRPManager::setLogCallback([heard](uint64_t level, const std::string& tag, const std::string& message) {
      const auto record = parseJson(message);
      // The callback may also receive plain text lines. Only the library's JSON records are kept,
      // so that the checks on keys and levels below are not upset by anything else.
      if (tag != kLogTag || !record || !record->is_object()) return;
      heard->recordKeys.push_back(textAt(*record, "event_key").value_or(""));
      heard->levels.push_back(level);
    });
    playURL();

    const auto hook = internals().player()->optionForIdentifier(option::CoreLogHook);
    ASSERT_TRUE(hook && std::holds_alternative<void*>(hook->value()));
    // The hook is passed as a bare address, so the function is converted to the same pointer type
    // before the two are compared.
    EXPECT_EQ(std::get<void*>(hook->value()), reinterpret_cast<void*>(&krp_player_log_callback));
    EXPECT_THAT(heard->recordKeys, Contains("start_play"));
    // Must be checked before the core's line below is sent, which adds a level of 4 to the list.
    EXPECT_THAT(heard->levels, ::testing::Each(2u));

    // The core's own lines take the same road with their own level.
    krp_player_log_callback(R"({"event_key":"from_core"})", 4);
    // Looking at the last record is enough, because the line is handed on before the call returns.
    EXPECT_EQ(heard->recordKeys.back(), "from_core");
    EXPECT_EQ(heard->levels.back(), 4u);
  });
}

// ---- A strategy module --------------------------------------------------------------------------------------------
//
// Modules install once per process, at the first player, so this story runs in a process of its own.

struct ModuleLog {
  std::vector<std::string> commands;
  std::vector<int64_t> bundleKeys;
};

// The hooks capture nothing and write here instead, so the record does not depend on how long the
// module or the player lives.
ModuleLog& moduleLog() {
  static ModuleLog log;
  return log;
}

class StrategyModule : public KRPManagerModule {
 public:
  // Fills both hooks, so this module can stand in for the app on every strategy question of a
  // play. Commands it does not know are recorded and get null.
  void install(KRPManager& /*first*/, KRPManagerHooks& hooks) override {
    hooks.strategyInfoRequest = [](KRPManager&, const std::string& command, const Value&) -> Value {
      moduleLog().commands.push_back(command);
      if (command == "getUdpProbeResult") return {{"support_udp", 3}};
      if (command == "playConfigWithKey") return {{"hurry_type", 2}};
      return nullptr;
    };
    // Returns the bundle text itself, whereas the app's answer wraps that text in a dictionary
    // under `result`.
    hooks.getConfigAndStrategyBundle = [](KRPManager&, int64_t key, const Value&) -> Value {
      moduleLog().bundleKeys.push_back(key);
      // The listed app with `Enable` 0, as in the `Disabled` case of the bundle suite: nothing is
      // merged and a suggested `lls` becomes `flv`.
      return writeJson(bundleWith({{"Enable", 0}, {"StreamConditionMatchRules", kMatchingRules}}));
    };
  }
};

// A plain function without the fixture, which would already have a player of its own. The module
// has to be registered before the process makes its first player, so registration comes first and
// the player is created by hand.
void playWithStrategyModule() {
  registry::provide(kTZNModuleInstaller, [] { return std::make_shared<StrategyModule>(); });
  {
    LogCapture logs;
    scriptedEngine().reset();
    auto player = KRPManager::initWithPlayerType(1);
    auto& internals = internalsOf(*player);
    std::vector<std::string> appCommands;
    // The app offers to answer as well, so an empty list at the end means that it was passed over
    // and not that nobody was there to ask.
    player->setStrategyInfoRequest([&](const std::string& command, const Value&) {
      appCommands.push_back(command);
      return Value();
    });
    // Each key opens one part of the story: the first lets the item use the module, the second
    // leads to the play strategy, and the third gives the bundle a format to change.
    const Value options = {{"EnableUseTZN", 1}, {"EnableLowLatencyFLV", 1}, {"SuggestFormat", "lls"}};
    KRPPlayerItem::InfoData info;
    // The .sdp address of the second variant is needed for the bundle to be requested, although
    // the first variant is the one played.
    for (const auto& variant : {makeAppVariant({"main", "flv", options}, 0),
                                makeAppVariant({"main", "lls", options, "http://127.0.0.2/live/stream.sdp"}, 1)}) {
      info.emplace_back(*Url::parse(variant->URL), variant);
    }
    internals.playback.replaceCurrentItemWithPlayerItem(KRPPlayerItem::initWithInfoData(info));
    internals.currentItem()->setPreferences(info.front().second);
    player->play();
    drainMainLoop();

    EXPECT_TRUE(internals.currentItem()->enableUseTzn);
    EXPECT_THAT(moduleLog().commands, Contains("getUdpProbeResult"));
    EXPECT_THAT(moduleLog().commands, Contains("playConfigWithKey"));
    // The same 2 that an app would see as `sdkType` in its own request.
    EXPECT_THAT(moduleLog().bundleKeys, Contains(2));
    EXPECT_THAT(appCommands, ::testing::IsEmpty()) << "the module answers in place of the app";
    EXPECT_EQ(internals.configure.udpProbeResult, 3);
    EXPECT_EQ(internals.currentItem()->currenStrategyInfo(), (Value{{"hurry_type", 2}}));
    // The module's bundle turns RTS off for the listed app.
    EXPECT_EQ(textAt(info.front().second->options, "SuggestFormat"), "flv");
    // The player goes while `appCommands`, which its callback refers to, still exists. The loop is
    // drained once more so that work left over from its end runs inside this scope.
    player.reset();
    drainMainLoop();
  }
}

TEST(StrategyModuleAtPlay, AnsweringInPlaceOfTheApp) { expectCleanInChildProcess(playWithStrategyModule); }

}  // namespace
}  // namespace brio::test
