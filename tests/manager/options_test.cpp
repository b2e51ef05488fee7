/*
 * Sets options on a manager and checks where each value comes to rest: a field of the manager or
 * its item, the option cache, the access log, the controller or the view. The fixture reaches the
 * options object through the manager's internals, and optionValue() reads the cache back, with
 * null meaning that nothing was cached. Much of this state lives on the current item, its
 * preferences or its access log, so a test that looks there installs an item first with useURL(),
 * playURL() or useVariants(). Table rows share one player, and in places a row builds on what an
 * earlier one left behind.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "player/player_view.h"
#include "player/sys_player_view.h"
#include "quality/checkers/stream_inputs.h"
#include "tests/support/manager_story.h"

namespace brio::test {
namespace {

// Keeps the crop rectangles in the order they arrive, so a test can count the notifications as
// well as compare what they carried.
class CropDelegate : public KRPDelegate {
 public:
  void managerVideoCropAreaDidChange(KRPManager&, Rect area) override { areas.push_back(area); }
  std::vector<Rect> areas;
};

class Options : public ManagerStory {
 public:
  KRPManagerOptions& options() { return internals().options; }
  // Turns an option identifier into the key the core is queried with. The scripted core's
  // answerInt() takes this key, so an answer has to be registered under it and not under the
  // identifier.
  int32_t keyOf(OptionId identifier) { return static_cast<int32_t>(KRPOption::keyForIdentifier(identifier)); }

  /// An item of `variants`, the first one current.
  std::shared_ptr<KRPPlayerItem> useVariants(const std::vector<std::shared_ptr<KRPPlayerItemPreferences>>& variants) {
    KRPPlayerItem::InfoData info;
    // The parse result is dereferenced at once, so each variant must carry a URL that parses.
    for (const auto& preferences : variants) info.emplace_back(*Url::parse(preferences->URL), preferences);
    internals().playback.replaceCurrentItemWithPlayerItem(KRPPlayerItem::initWithInfoData(info));
    // Read back from the manager rather than returned from the line above, so that callers work on
    // the item the manager really holds.
    return item();
  }
  // Builds one variant from the same kind of keyed data the preferences are made from. Source and
  // resolution also form the URL: "main" and "hd" give /live/main_hd.flv. The path ends in .flv
  // even when the format is "hls", because the format has a field of its own. The params travel as
  // JSON text.
  static std::shared_ptr<KRPPlayerItemPreferences> variant(std::string_view source, std::string_view resolution,
                                                           std::string_view format, const Value& params) {
    return KRPPlayerItemPreferences::preferencesWithData({
        {KRPPreferencesDataKeyURL, fmt::format("http://127.0.0.1/live/{}_{}.flv", source, resolution)},
        {KRPPreferencesDataKeyMediaSourceType, source},
        {KRPPreferencesDataKeyMediaFormatType, format},
        {KRPPreferencesDataKeyMediaResolutionType, resolution},
        {KRPPreferencesDataKeySDKParams, writeJson(params)},
    });
  }
  // Gives {-1, -1} when the view is of another class. No test expects that size, so a wrong view
  // fails the comparison instead of being dereferenced.
  Size presetViewSize() {
    const auto view = std::dynamic_pointer_cast<QzPlayerView>(internals().player()->playerView());
    return view ? view->presetViewSize() : Size{-1, -1};
  }
};

// ---- The dispatcher
// --------------------------------------------------------------------------------------------------

TEST_F(Options, NumbersThePlayerHandlesItselfNeverReachTheEngine) {
  useURL();
  const auto log = accessLog();
  ASSERT_NE(log, nullptr);
  // One option, the value sent and the place where it should show up. Rows with an empty check
  // have no such place to look at and rest on the null cache test in the loop.
  struct Case {
    OptionId identifier;
    Value value;
    std::function<void()> check;
  };
  // The four external loudness values differ (1.5, 2.5, 3.5 and 4.5), so one that landed in a
  // neighbour's field would be noticed. The lambdas read the item when they run, after the value
  // has been set.
  const Case cases[] = {
      {option::AudioBalanceTargetLufs, Value(-14.5), [&] { EXPECT_FLOAT_EQ(item()->audioBalanceTargetLuft, -14.5f); }},
      {option::RoomStateChange, Value(1), [] {}},
      {option::CrossTalkInfo, Value{{"biz_domain", "live"}},
       [&] { EXPECT_EQ(textAt(log->streamInputs().crossTalkInfo(), "biz_domain"), "live"); }},
      {option::RealAutoResolution, Value(0), [&] { EXPECT_FALSE(internals().enableUseRealAutoResolution); }},
      {option::CloseAsync, Value(1), [&] { EXPECT_TRUE(internals().playback.enableCloseAsync); }},
      {option::AudioSessionCategory, Value(3), [] {}},
      {option::UsingCellular, Value::object(), [] {}},
      {option::SwitchToCellular, Value::object(), [] {}},
      {option::SwitchToDefault, Value::object(), [] {}},
      {option::SpecifiedSceneByLOB, Value(7), [&] { EXPECT_EQ(internals().specifiedSceneByLOB, 7); }},
      {option::PreplayShow, Value(1), [] {}},
      {option::PreplayType, Value(2), [&] { EXPECT_EQ(log->preplayType(), 2); }},
      {option::ExternalPregain, Value(1.5), [&] { EXPECT_FLOAT_EQ(item()->audioVolumeBalancePregainExternal, 1.5f); }},
      {option::ExternalThreshold, Value(2.5),
       [&] { EXPECT_FLOAT_EQ(item()->audioVolumeBalanceThresholdExternal, 2.5f); }},
      {option::ExternalRatio, Value(3.5), [&] { EXPECT_FLOAT_EQ(item()->audioVolumeBalanceRatioExternal, 3.5f); }},
      {option::ExternalPredelay, Value(4.5),
       [&] { EXPECT_FLOAT_EQ(item()->audioVolumeBalancePredelayExternal, 4.5f); }},
      {option::ExternalPregainEnabled, Value(1), [&] { EXPECT_TRUE(item()->enableAudioVolumeBalancePregainExternal); }},
      {option::ExternalThresholdEnabled, Value(1),
       [&] { EXPECT_TRUE(item()->enableAudioVolumeBalanceThresholdExternal); }},
      {option::ExternalRatioEnabled, Value(1), [&] { EXPECT_TRUE(item()->enableAudioVolumeBalanceRatioExternal); }},
      {option::ExternalPredelayEnabled, Value(1),
       [&] { EXPECT_TRUE(item()->enableAudioVolumeBalancePredelayExternal); }},
      {option::AudioVolumeBalancePhase2, Value(0), [&] { EXPECT_FALSE(item()->enableAudioVolumeBalancePhase2); }},
      {option::UserFreeFlowInCellular, Value(1), [&] { EXPECT_TRUE(internals().isUserFreeFlowInCellular); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier);
    options().setOptionValue(c.value, c.identifier);
    // The caching argument is left at its default here. The loudness balance test sends a
    // forwarded option the same way and finds it cached, so null tells that the player dealt with
    // this number itself.
    EXPECT_TRUE(optionValue(c.identifier).is_null());
    c.check();
  }
  EXPECT_TRUE(logs.has(2, "disable audio balance"));
}

TEST_F(Options, OtherNumbersKeepTheCallersCachingButFrameDroppingIsAlwaysCached) {
  useURL();
  // The order of the rows matters. The second NetworkTimeout row sends 8000 without caching and
  // must still read the 7000 cached by the first. The three frame-dropping rows also ask for no
  // caching, yet read back the value just sent.
  const struct {
    OptionId identifier;
    Value value;
    bool shouldCache;
    Value cached;
  } cases[] = {
      {option::NetworkTimeout, Value(7000), true, Value(7000)},
      {option::NetworkTimeout, Value(8000), false, Value(7000)},
      {option::LLASHRequestParams, Value("_session_id=1"), true, Value("_session_id=1")},
      {option::DropFrameByUser, Value(1), false, Value(1)},
      {option::DropFrameRate, Value(30), false, Value(30)},
      {option::DropFrameMinFps, Value(15), false, Value(15)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier);
    options().setOptionValue(c.value, c.identifier, c.shouldCache);
    EXPECT_EQ(optionValue(c.identifier), c.cached);
  }
  // The frame-dropping numbers are written to the access log as well, which is one reason this
  // test needs a current item.
  EXPECT_EQ(accessLog()->enableDropFrameByUser(), 1);
  EXPECT_EQ(accessLog()->dropFrameRate(), 30);
  EXPECT_EQ(accessLog()->dropFrameMinFps(), 15);
}

TEST_F(Options, TheDeviceTypeWaitsForSoundWhileMutedOrSilent) {
  KRPManagerOptions::setGloablValue(Value(true), 1);
  EXPECT_FALSE(KRPManagerOptions::isGlobalDummyVoiceEnabled()) << "only key 0 is the global mute";

  // The mute belongs to the process and not to this player, so it is lifted right after the one
  // call that needs it. The null check comes after the lifting, which shows that lifting the mute
  // does not by itself push the remembered 3 into the cache.
  KRPManagerOptions::setGloablValue(Value(true), 0);
  options().setOptionValue(Value(3), option::AudioRenderDeviceType);
  KRPManagerOptions::setGloablValue(Value(false), 0);
  EXPECT_EQ(options().audioRenderDeviceType, 3u);
  EXPECT_TRUE(optionValue(option::AudioRenderDeviceType).is_null());

  // The second way to be without sound: the global mute is off now, but this player may not render
  // audio. The device type is again remembered in the field and kept out of the cache.
  internals().allowsAudioRendering = false;
  options().setOptionValue(Value(4), option::AudioRenderDeviceType);
  EXPECT_EQ(options().audioRenderDeviceType, 4u);
  EXPECT_TRUE(optionValue(option::AudioRenderDeviceType).is_null());

  internals().allowsAudioRendering = true;
  options().setOptionValue(Value(5), option::AudioRenderDeviceType, false);
  EXPECT_EQ(options().audioRenderDeviceType, 5u);
  EXPECT_EQ(optionValue(option::AudioRenderDeviceType), Value(5)) << "cached whatever the caller asked";
}

TEST_F(Options, LoudnessBalanceTakesTheItemsExternalValueWhileItsSwitchIsOn) {
  useURL();
  const struct {
    OptionId balance, value, enabled;
  } rows[] = {
      {option::AudioVolumeBalancePregain, option::ExternalPregain, option::ExternalPregainEnabled},
      {option::AudioVolumeBalanceThreshold, option::ExternalThreshold, option::ExternalThresholdEnabled},
      {option::AudioVolumeBalanceRatio, option::ExternalRatio, option::ExternalRatioEnabled},
      {option::AudioVolumeBalancePredelay, option::ExternalPredelay, option::ExternalPredelayEnabled},
  };
  // Each row sends 9 twice. With the switch off the cache reads 9. Once the switch is on, the same
  // 9 is replaced by the item's external 2.5. The external value is already set during the first
  // pass, so the switch alone makes the difference.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.balance);
    options().setOptionValue(Value(2.5), row.value);
    options().setOptionValue(Value(9), row.balance);
    EXPECT_EQ(optionValue(row.balance), Value(9));
    options().setOptionValue(Value(1), row.enabled);
    options().setOptionValue(Value(9), row.balance);
    EXPECT_EQ(optionValue(row.balance), Value(2.5));
  }
}

// ---- Forwarding with rules of its own
// ----------------------------------------------------------------------------------

TEST_F(Options, TheDebugStateIsTheEnginesUnlessItHasNone) {
  playURL();
  const int32_t key = keyOf(option::PlayerDebugState);
  // Engine answers 0 and 9 both count as no state, and the controller's own state is returned
  // instead. An answer such as 5 is passed through unchanged.
  for (const int64_t silent : {0, 9}) {
    core()->answerInt(key, silent);
    EXPECT_EQ(options().currentPlayerDebugState(), controller().playerDebugState()) << silent;
  }
  core()->answerInt(key, 5);
  EXPECT_EQ(options().currentPlayerDebugState(), 5);
}

TEST_F(Options, ThePresetSizeComesFromThePushResolution) {
  EXPECT_EQ(options().setViewPresetSize(), (Size{0, 0})) << "no item";
  const struct {
    const char* pushResolution;
    // The text must split into exactly two parts at "x". "1280*720" has one part and "1x2x3" has
    // three, so both give 0 by 0. "x720" does have two parts, and its empty width reads as 0 while
    // the height is kept.
    Size size;
  } cases[] = {{"1280x720", {1280, 720}}, {"1280*720", {0, 0}}, {"1x2x3", {0, 0}}, {"x720", {0, 720}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pushResolution);
    useVariants({variant("main", "hd", "flv", {{"resolution", c.pushResolution}})});
    // Puts the view at a size no row expects. Two rows in succession expect 0 by 0, and without
    // this the second would pass on what the first left in the view.
    internals().player()->setViewPreviewSize({-1, -1});
    EXPECT_EQ(options().setViewPresetSize(), c.size);
    EXPECT_EQ(presetViewSize(), c.size) << "handed to the facade in every case";
  }
}

TEST_F(Options, AnAdaptiveStreamsPresetSizeIsThatOfItsDefaultMainFlvVariant) {
  // Every variant has a push resolution of its own, so the resulting size tells which one was
  // picked. With the default "hd", the backup fails on its source and the HLS one on its format,
  // which leaves 960x540. The adaptive variant's own 1x1 must not be used.
  auto adaptive = variant("main", "auto", "flv", {{"resolution", "1x1"}});
  useVariants({adaptive, variant("backup", "hd", "flv", {{"resolution", "640x360"}}),
               variant("main", "hd", "hls", {{"resolution", "320x180"}}),
               variant("main", "hd", "flv", {{"resolution", "960x540"}})})
      ->setPreferences(adaptive);
  ASSERT_EQ(internals().preferences(), adaptive);
  EXPECT_EQ(options().setViewPresetSize(), (Size{0, 0})) << "no ladder default";
  adaptive->abrDefaultResolution = "hd";
  EXPECT_EQ(options().setViewPresetSize(), (Size{960, 540}));
  // No variant is called "sd", so the size goes back to 0 by 0 and the 960x540 found before is not
  // kept.
  adaptive->abrDefaultResolution = "sd";
  EXPECT_EQ(options().setViewPresetSize(), (Size{0, 0}));
}

TEST_F(Options, TheDelegateHearsOfEachNewCropArea) {
  const auto delegate = std::make_shared<CropDelegate>();
  player->setDelegate(delegate);
  // Setting the rectangle already in force must stay silent, so it is read first. It serves again
  // at the end as a rectangle that differs from the one then in force.
  const Rect current = player->videoCropAreaFrame();
  player->setVideoCropAreaFrame(current);
  EXPECT_TRUE(delegate->areas.empty()) << "the area in force already";

  const Rect area{10, 20, 300, 200};
  player->setVideoCropAreaFrame(area);
  ASSERT_EQ(delegate->areas.size(), 1u);
  EXPECT_EQ(delegate->areas[0], area);

  internals().taps.setShouldUseVideoFrameInViceView(true);
  player->setVideoCropAreaFrame(current);
  EXPECT_EQ(delegate->areas.size(), 2u) << "the vice view takes every rectangle";
}

TEST_F(Options, IgnoringAudioInterruptionIsAnOptionAndAField) {
  options().setEnableIgnoreAudioInterruption(true);
  EXPECT_EQ(optionValue(option::IgnoreAudioInterruption), Value(1));
  EXPECT_TRUE(options().enableIgnoreAudioInterruption());
}

TEST_F(Options, ACrossTalkRecordCarriesTheMuteAndPlaybackState) {
  useURL();
  // Text in place of a dictionary is dropped, and the access log keeps its null record.
  options().parseCrossTalkInfo(Value("not a dictionary"));
  EXPECT_TRUE(accessLog()->streamInputs().crossTalkInfo().is_null());

  // Mute and playback state are set before parsing, because the record takes them in during that
  // call. The state is written straight into the field, with no backend taking part.
  player->setMute(true);
  internals().playbackState = 2;
  options().parseCrossTalkInfo(Value{{"biz_domain", "live"}});
  const Value recorded = accessLog()->streamInputs().crossTalkInfo();
  EXPECT_EQ(textAt(recorded, "biz_domain"), "live");
  // Matched as text, which relies on writeJson() putting no space after the colon.
  EXPECT_THAT(writeJson(recorded), ::testing::HasSubstr(R"("is_mute":1)"));
  EXPECT_THAT(writeJson(recorded), ::testing::HasSubstr(R"("play_back_state":2)"));
}

TEST_F(Options, TheSystemViewsDefaultRenderTypeBecomesMetal) {
  // The fixture's own player shows a QzPlayerView, so a second manager of type 0 is made to get
  // the system view this rule is about.
  const auto system = KRPManager::initWithPlayerType(0);
  auto& systemOptions = internalsOf(*system).options;
  ASSERT_NE(std::dynamic_pointer_cast<KRPSysPlayerView>(internalsOf(*system).player()->playerView()), nullptr);
  systemOptions.setPlayerViewRenderType(0);
  EXPECT_EQ(systemOptions.playerViewRenderType(), 1);
  systemOptions.setPlayerViewRenderType(3);
  EXPECT_EQ(systemOptions.playerViewRenderType(), 3);
  // With the setting at 0 the default is left alone. The type in force is 3 by now, so 0 has to be
  // set again for the rule to be tried.
  setting("live_sdk_force_enable_use_metal_render", 0);
  systemOptions.setPlayerViewRenderType(0);
  EXPECT_EQ(systemOptions.playerViewRenderType(), 0);
}

TEST_F(Options, TheAppsRetryAndStartUpLimitsReachTheController) {
  // One interval from the app feeds two controller fields, the one for errors and the one for
  // stalls.
  player->setRetryTimeInternal(2.5);
  EXPECT_EQ(internals().retryTimeIntervalInError, 2.5);
  EXPECT_EQ(controller().retryTimeIntervalInError, 2.5);
  EXPECT_EQ(controller().retryTimeIntervalInStall, 2.5);
  player->setRetryTimeLimit(30);
  EXPECT_EQ(controller().retryMaximumDuration, 30.0);
  // The fast-open duration is stored in the current item's preferences, so it needs an item,
  // whereas the retry limits above are set without one.
  useURL();
  options().setFastOpenDuration(1200);
  EXPECT_EQ(internals().preferences()->getFastOpenDuration(), 1200);
}

}  // namespace
}  // namespace brio::test
