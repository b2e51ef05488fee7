/*
 * Exercises how a manager changes resolution: by hand, smoothly within the adaptive stream, on the
 * core's bitrate reports, by an ABR step, and by degrading after a stall or a late first frame.
 * The fixture tests play a ladder stream or a list of variants, then call the switching object or
 * post what a core would post. They read the outcome from the played URL, the item's current
 * preferences, the core's integer options, and the reports gathered by delegate and observer.
 * Bitrate, smooth target and manual resolution stay in the manager between calls, so the order of
 * steps within a test matters.
 */
#include "control/retryer.h"
#include "tests/support/switching_story.h"

namespace brio::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class Switching : public SwitchingStory {
 public:
  // Returned by reference because the tests also write settings through it, such as
  // targetSmoothBitrate and the start-up thresholds.
  KRPManagerSwitching& switching() { return internals().switching; }
};

// The rules are called on the class itself, so this test needs no player.
TEST(SwitchingRules, DerivedFormatAndDegradeOrder) {
  const struct {
    const char* format;
    const char* resolution;
    const char* derived;
  } kCases[] = {
      {"llash", "hd", "flv"}, {"llash", "auto", "llash"}, {"flv", "auto", "llash"},
      {"flv", "sd", "flv"},   {"hls", "ld", "hls"},
  };
  for (const auto& c : kCases) {
    // A named resolution turns llash into flv, and auto turns flv into llash. Pairs that already
    // fit, llash with auto and flv with sd, stay as they are, and so does hls with ld.
    EXPECT_EQ(KRPManagerSwitching::derivedFormatType(c.format, c.resolution), c.derived)
        << c.format << " to " << c.resolution;
  }
  EXPECT_THAT(KRPManagerSwitching::recommendedResolutionDegradeSequence(),
              ElementsAre("origin", "uhd", "fhd", "hd", "sd", "ld"));
  // The input order doesn't count: the result follows the degrade sequence from the highest down,
  // and auto, which isn't in that sequence, drops out.
  EXPECT_THAT(KRPManagerSwitching::sortedResolutionsInDegradeOrderWithResolutions({"ld", "auto", "hd", "origin"}),
              ElementsAre("origin", "hd", "ld"));
}

TEST_F(Switching, SupportTestAnswersEachRefusal) {
  Value stream = ladderStream({kHD, kSD, {"ao", 64000, "0x0"}});
  // md gets an HLS address and nothing else. The table below expects -6 for it, while fhd, which
  // the stream lacks altogether, gets -1.
  stream["data"]["md"]["main"] = {{"hls", "http://127.0.0.1/main/stream-77_md/index.m3u8"}};

  useStreamData(stream);
  // sd is on offer, but nothing plays yet, and that alone is enough for a refusal.
  EXPECT_EQ(switching().isCurrentItemSupportResolutionSwitch("sd"), KRPManagerSwitching::kSwitchNotPlaying);

  item()->setPreferences(variant("main", "hd"));
  playUntilCoreHasItem();
  const struct {
    std::optional<std::string> resolution;
    // Decides whether the resolution now playing is refused: hd answers -2 with the check and 0
    // without it.
    bool sameResolutionCheck;
    int32_t code;
  } kCases[] = {
      {std::nullopt, false, -4}, {"none", false, -4}, {"hd", true, -2},  {"hd", false, 0},
      {"sd", true, 0},           {"fhd", false, -1},  {"md", false, -6}, {"ao", false, -5},
  };
  // An absent resolution and the text "none" share -4. ao gets -5 although the stream lists it;
  // the next test sets the variant option that lets it through.
  for (const auto& c : kCases) {
    EXPECT_EQ(switching().isCurrentItemSupportResolutionSwitch(c.resolution, c.sameResolutionCheck), c.code)
        << c.resolution.value_or("nil") << (c.sameResolutionCheck ? " with" : " without") << " the same check";
  }

  // A paused player has its own code: sd, accepted while playing, is now -3.
  player->pause();
  EXPECT_EQ(switching().isCurrentItemSupportResolutionSwitch("sd"), -3);
}

TEST_F(Switching, AnAudioOnlySwitchThatIsRefusedIsReportedAndChangesNothing) {
  playVariant(ladderStream({kHD, {"ao", 64000, "0x0"}}), "hd");
  const std::string before = playedURL();

  switching().switchCurrentItemResolution("ao");

  ASSERT_EQ(delegate->switches.size(), 1u);
  EXPECT_EQ(delegate->switches[0].resolution, BrioPlayerResolutionAO);
  // The report carries -310 as its code; the support test's own answer, -5, survives in the
  // message text alone.
  EXPECT_EQ(delegate->switches[0].errorCode, -310);
  EXPECT_EQ(delegate->switches[0].message, "can't switch res because of error -5");
  EXPECT_EQ(delegate->switches[0].reason, 1);
  EXPECT_EQ(playedURL(), before);
  // A refused switch leaves no manual resolution behind, whereas the accepted switch to sd in the
  // next test stores "sd".
  EXPECT_EQ(internals().manualSwitchResolution.get(), "none");

  // With audio-only enabled on the variant, the same switch goes through.
  variant("main", "ao")->options["EnableOnlyAudioInAoRes"] = 1;
  switching().switchCurrentItemResolution("ao");
  EXPECT_THAT(playedURL(), HasSubstr("main/stream-77_ao.flv"));
  // Still the one report of the refusal: the switch that went through has added none by the time
  // the call returns.
  EXPECT_EQ(delegate->switches.size(), 1u);
}

TEST_F(Switching, AManualSwitchPlaysTheVariantOfTheCurrentSource) {
  // Play starts on the backup source, so a switch that went over to main would show in the URL.
  playVariant(ladderStream({kHD, kSD, kLD}), "hd", KRPMediaFormatTypeFLV, "backup");
  switching().targetSmoothBitrate = 1500000;  // what a smooth switch would have left

  switching().switchCurrentItemResolution("sd");

  EXPECT_THAT(playedURL(), HasSubstr("backup/stream-77_sd.flv"));
  EXPECT_EQ(item()->preferences(), variant("backup", "sd"));
  EXPECT_EQ(internals().manualSwitchResolution.get(), "sd");
  EXPECT_EQ(switching().targetSmoothBitrate, -1) << "a manual switch ends the smooth one";

  // A resolution the stream doesn't offer leaves everything as it is, without an error.
  switching().switchCurrentItemResolution("fhd");
  EXPECT_THAT(playedURL(), HasSubstr("backup/stream-77_sd.flv"));
  EXPECT_THAT(observer->errors, IsEmpty());
}

TEST_F(Switching, FromTheAdaptiveStreamASwitchLooksForFlvAndBackForLlash) {
  playVariant(ladderStream({kHD, kSD}, true), "auto", KRPMediaFormatTypeLLASH);
  ASSERT_THAT(playedURL(), HasSubstr("mem://llash"));

  // The caller names just the resolution. The format found agrees with derivedFormatType: flv for
  // llash with sd and, on the way back, llash for flv with auto.
  switching().switchCurrentItemResolution("sd");
  EXPECT_EQ(item()->preferences(), variant("main", "sd"));
  EXPECT_THAT(playedURL(), HasSubstr("main/stream-77_sd.flv"));

  switching().switchCurrentItemResolution("auto");
  EXPECT_EQ(item()->preferences(), variant("main", "auto", KRPMediaFormatTypeLLASH));
  EXPECT_THAT(playedURL(), HasSubstr("mem://llash"));
}

TEST_F(Switching, TheFirstZephVC1VariantBecomesCurrentForTheNextStartOnly) {
  player->switchToZephVC1URLIfPossible();  // no stream: nothing to choose from
  // Both sd and ld carry the codec, so the test can tell which of several candidates is taken.
  const auto variants = useVariants({{"main", "hd", "flv", {{"VCodec", "h264"}}},
                                     {"main", "sd", "flv", {{"VCodec", "zephvc1"}}},
                                     {"main", "ld", "flv", {{"VCodec", "zephvc1"}}}});
  playUntilCoreHasItem();
  const std::string before = playedURL();
  // Together with the URL, this count tells a change of preferences from a restarted play: a new
  // item for a core would raise it.
  const size_t given = itemsGivenToCores();

  player->switchToZephVC1URLIfPossible();
  EXPECT_EQ(item()->preferences(), variants[1]) << "the first one listed";
  EXPECT_EQ(itemsGivenToCores(), given) << "the running play goes on";
  EXPECT_EQ(playedURL(), before);
  EXPECT_THAT(observer->errors, IsEmpty());

  // The choice takes effect here: the new start plays the sd variant though nobody sets the
  // preferences again.
  player->stop();
  playUntilCoreHasItem();
  EXPECT_THAT(playedURL(), HasSubstr("127.0.0.2/live/main_sd_flv.flv"));

  // Without such a variant the current one stays.
  const auto others = useVariants({{"main", "hd", "flv", {{"VCodec", "h264"}}}, {"main", "sd", "flv"}});
  player->switchToZephVC1URLIfPossible();
  EXPECT_EQ(item()->preferences(), others[0]);
}

TEST_F(Switching, SmoothSwitchRefusalsComeInOrderAndSuccessRetargetsTheBitrate) {
  playVariant(ladderStream({kHD, kSD, kLD}, true), "hd");
  const auto current = item()->preferences();
  // The manifest URL is held weakly, so lock() also checks that its owner is still there before a
  // smooth switch is tried.
  ASSERT_TRUE(current->smoothlyPlayableURL.lock()) << "the ladder gives the FLV variant its manifest";

  struct Answer {
    bool succeeded = false;
    int64_t code = 0;
    std::string message;
  };
  std::vector<Answer> answers;
  // Success comes without an error and is stored as code 0 with an empty message. The checks read
  // answers.back() as soon as ask() returns, so they rely on the completion running inside the
  // call.
  const auto ask = [&](const std::string& resolution) {
    switching().smoothlySwitchCurrentItemResolution(
        resolution, 7, [&](bool succeeded, const std::optional<Error>& error, const Value&) {
          answers.push_back({succeeded, error ? error->code : 0, error ? error->localizedDescription() : ""});
        });
  };

  switching().smoothlySwitchCurrentItemResolution("sd", 7, nullptr);
  EXPECT_EQ(switching().targetSmoothBitrate, -1) << "without a completion nothing happens";

  // sd is in the ladder, so what refuses it is enableSmoothlySwitch, still off. Once that is on,
  // the same request succeeds further down.
  ask("sd");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers.back().code, -10003);
  EXPECT_EQ(answers.back().message, "Failed for smoothly switch not supported.");

  current->enableSmoothlySwitch = true;
  ask("fhd");
  EXPECT_EQ(answers.back().code, -10000);
  EXPECT_EQ(answers.back().message, "Failed for resolution not supported.");

  ask("sd");
  EXPECT_TRUE(answers.back().succeeded);
  EXPECT_EQ(answers.back().code, 0);
  EXPECT_EQ(internals().smoothSwitchReason, 7);
  // sd's bitrate in the ladder has to arrive as the same number in the switching object, in the
  // core's target option and in the llash part; otherwise they would aim at different rungs.
  EXPECT_EQ(switching().targetSmoothBitrate, 1000000);
  EXPECT_EQ(coreInteger(option::SmoothSwitching), 1);
  EXPECT_EQ(coreInteger(option::LLASHTargetBitrate), 1000000);
  EXPECT_TRUE(current->abrSwitchAction);
  EXPECT_EQ(internals().llash.LLASHExpectBitrate(), 1000000);
  EXPECT_EQ(internals().currentSmoothResolution, "sd");

  // Where the switch is now, it can't go again.
  ask("sd");
  // The comparison follows the smooth switch, not the variant play began with: play started at hd,
  // yet sd is the one refused, and ld is still accepted.
  EXPECT_EQ(answers.back().code, -10001);
  EXPECT_EQ(answers.back().message, "Failed for same resolution.");
  ask("ld");
  EXPECT_TRUE(answers.back().succeeded);
  EXPECT_EQ(internals().currentSmoothResolution, "ld");

  player->pause();
  // ld is where the switch already stands, so -10001 would fit as well. Getting -10002 shows that
  // the player's status is checked before the resolution.
  ask("ld");
  EXPECT_FALSE(answers.back().succeeded);
  EXPECT_EQ(answers.back().code, -10002);
  EXPECT_EQ(answers.back().message, "Failed with invalid player status.");
}

TEST_F(Switching, TheCoresBitrateChangesAreReportedAsAutomaticSwitches) {
  playVariant(ladderStream({kHD, kSD, kLD}), "hd");

  core()->post("QzPlayerVideoBitrateChangedNotification", Value{{"bitrate", 2000000}});
  EXPECT_EQ(internals().currentVideoBitrate, 2000000);
  EXPECT_THAT(delegate->automatic, IsEmpty()) << "the first report only records the bitrate";
  EXPECT_THAT(observer->resolutionSwitches, IsEmpty());

  // Going from the recorded 2000000 to 1000000 is read against the ladder as hd to sd, and those
  // names reach the delegate.
  core()->post("QzPlayerVideoBitrateChangedNotification", Value{{"bitrate", 1000000}});
  ASSERT_EQ(delegate->automatic.size(), 1u);
  EXPECT_EQ(delegate->automatic[0].previous, "hd");
  EXPECT_EQ(delegate->automatic[0].current, "sd");
  // The two listeners hear of one switch in different terms: the delegate gets reason -1 with code
  // 2, the observer below gets error 0 with reason 0.
  EXPECT_EQ(delegate->automatic[0].userInfo, (Value{{"reason", -1}, {"code", 2}}));
  ASSERT_EQ(observer->resolutionSwitches.size(), 1u);
  EXPECT_EQ(observer->resolutionSwitches[0].resolution, BrioPlayerResolutionSD);
  EXPECT_EQ(observer->resolutionSwitches[0].errorCode, 0);
  EXPECT_EQ(observer->resolutionSwitches[0].reason, 0);
  EXPECT_EQ(internals().currentVideoBitrate, 1000000);

  core()->post("QzPlayerVideoBitrateChangedNotification", Value{{"bitrate", 1000000}});
  EXPECT_EQ(delegate->automatic.size(), 1u) << "an equal bitrate changes nothing";

  // Another player's core reaches every manager; this one ignores it.
  ScriptedCore other(nullptr);
  // 500000 differs from the recorded 1000000, so it isn't the equal-bitrate rule that holds this
  // report back but its sender.
  other.post("QzPlayerVideoBitrateChangedNotification", Value{{"bitrate", 500000}});
  EXPECT_EQ(internals().currentVideoBitrate, 1000000);
}

TEST_F(Switching, AListenerMayDestroyAndDropThePlayerInsideEachReport) {
  // Gives up the test's reference while the manager is still inside the call that reports, so
  // whatever the manager does after a report can't count on its caller to keep it alive.
  const auto dropPlayer = [&] {
    player->destroy();
    player.reset();
  };
  // Each case ends without a player, so the next needs a new one with both listeners attached. The
  // delegate is the same object throughout and keeps its dropPlayer reaction.
  const auto freshPlayer = [&] {
    player = KRPManager::initWithPlayerType(1);
    player->setObserver(observer);
    player->setDelegate(delegate);
  };

  // An automatic switch: the delegate hears it first, the observer after.
  playVariant(ladderStream({kHD, kSD}), "hd");
  delegate->reaction = dropPlayer;
  core()->post("QzPlayerVideoBitrateChangedNotification", Value{{"bitrate", 2000000}});
  core()->post("QzPlayerVideoBitrateChangedNotification", Value{{"bitrate", 1000000}});
  EXPECT_EQ(player, nullptr);
  // The delegate has already dropped the player by now, and the observer must still get its report
  // of the same switch.
  EXPECT_EQ(observer->resolutionSwitches.size(), 1u);

  // A degrade with nowhere to go, and a refused audio-only switch.
  for (const char* resolution : {"ld", "ao"}) {
    freshPlayer();
    // With ld and ao alone on offer, a degrade from ld finds nothing lower and the switch to ao is
    // refused, so both paths end in a report to the delegate.
    playVariant(ladderStream({kLD, {"ao", 64000, "0x0"}}), "ld");
    // The loop variable is a plain C string, and == on two of those would compare addresses; the
    // view compares the text.
    if (std::string_view(resolution) == "ld") {
      internals().switching.replaceCurrentPreferencesWithResolutionDegrade();
    } else {
      internals().switching.switchCurrentItemResolution(resolution);
    }
    EXPECT_EQ(player, nullptr) << resolution;
  }

  // The smooth switch's completion.
  freshPlayer();
  playVariant(ladderStream({kHD, kSD}), "hd");
  bool answered = false;
  // enableSmoothlySwitch isn't turned on in this test. The flag asks only that an answer came,
  // whatever it said.
  internals().switching.smoothlySwitchCurrentItemResolution("sd", 1,
                                                            [&](bool, const std::optional<Error>&, const Value&) {
                                                              answered = true;
                                                              dropPlayer();
                                                            });
  EXPECT_TRUE(answered);
  EXPECT_EQ(player, nullptr);
}

TEST_F(Switching, AnABRStepMovesTheManifestDefaultOneRungOfTheLadder) {
  playVariant(ladderStream({kHD, kSD, kLD}, true), "auto", KRPMediaFormatTypeLLASH);
  const auto current = item()->preferences();
  ASSERT_TRUE(current->abrResolutionList);
  // Reads the URL again on each call, because the steps below change which rung the manifest names
  // as its default.
  const auto defaultStream = [&] { return krp_CDNPlayURL(current->playableURL()->URL()); };

  internals().setCurrentVideoBitrate(1000000);  // "sd"
  // Action 2 goes one rung up and 1 goes one rung down, counted from the rung of the current video
  // bitrate.
  switching().performABRSwitchAction(2);
  EXPECT_THAT(defaultStream(), HasSubstr("_hd.flv"));
  EXPECT_EQ(coreInteger(option::AbrSwitchAction), 2);
  EXPECT_EQ(coreInteger(option::SmoothSwitching), 1);
  // The default is hd by now, but the bitrate still says sd, so one rung down lands on ld and not
  // on sd.
  switching().performABRSWitchActionInUrl(1);
  EXPECT_THAT(defaultStream(), HasSubstr("_ld.flv"));

  internals().setCurrentVideoBitrate(2000000);  // "hd", the top
  // Moves the default off the top by hand. If the step up from hd did anything, the default would
  // no longer be sd.
  current->updatePlayableUrlToTargetResolution("sd");
  switching().performABRSWitchActionInUrl(2);
  EXPECT_THAT(defaultStream(), HasSubstr("_sd.flv")) << "nothing above the top rung";
}

TEST_F(Switching, AStallDegradeTakesTheNextLowerResolutionOnOffer) {
  playVariant(ladderStream({kFHD, kSD, kLD}), "fhd");
  switching().replaceCurrentPreferencesWithResolutionDegrade();
  EXPECT_THAT(playedURL(), HasSubstr("main/stream-77_sd.flv")) << "no hd variant: sd is next";

  // ld ends the degrade sequence, so the next degrade has nowhere to go and is reported to the
  // delegate as a failure.
  item()->setPreferences(variant("main", "ld"));
  switching().replaceCurrentPreferencesWithResolutionDegrade();
  ASSERT_EQ(delegate->degradeFailures.size(), 1u);
  EXPECT_EQ(delegate->degradeFailures[0].resolution, "ld");
  EXPECT_EQ(delegate->degradeFailures[0].code, -100016);
  EXPECT_EQ(delegate->degradeFailures[0].message, "No avaiable degrade resolution.");
}

TEST_F(Switching, AStallDegradeSkipsHdrAfterAFallbackFromIt) {
  Value stream = ladderStream({kHD, kSD, kLD});
  // Marks sd as HDR. The parameters are one JSON string replaced as a whole, so the bitrate has to
  // be written again with it.
  stream["data"]["sd"]["main"]["sdk_params"] = writeJson(Value{{"vbitrate", 1000000}, {"drType", "hdr"}});
  playVariant(stream, "hd");
  item()->isFallbackFromHDRToSDR = true;
  // sd comes right after hd in the degrade order, but as an HDR variant it is passed over for ld
  // once the item has fallen back from HDR.
  switching().replaceCurrentPreferencesWithResolutionDegrade();
  EXPECT_THAT(playedURL(), HasSubstr("main/stream-77_ld.flv"));
}

class StartUpDegrade : public Switching {
 public:
  // Set before any play starts, because the tests expect the timer to exist as soon as a variant
  // plays. hd's short edge of 720 meets the 480 asked for.
  StartUpDegrade() {
    switching().enableStartUpResolutionDegrade = true;
    switching().startUpResolutionDegradeTimeThreshMs = 2500;
    switching().startUpResolutionDegradeShortEdge = 480;
  }
};

TEST_F(StartUpDegrade, ALateFirstFrameDegradesAfterTheThresholdInWholeSeconds) {
  playVariant(ladderStream({kHD, kSD, kLD}), "hd");
  ASSERT_NE(internals().retryer, nullptr);

  // The threshold is cut to whole seconds, 2500 / 1000 = 2, so the URL still holds at 1.9 s and
  // changes at 1.9 + 0.1 = 2.0 s.
  advance(1.9);
  EXPECT_THAT(playedURL(), HasSubstr("_hd.flv"));
  advance(0.1);
  EXPECT_THAT(playedURL(), HasSubstr("main/stream-77_sd.flv")) << "2500 ms waits 2 s";
}

TEST_F(StartUpDegrade, NothingHappensOnceTheFirstFrameShowedOrForASmallPicture) {
  playVariant(ladderStream({kHD, kSD}), "hd");
  internals().firstVideoFrameDidRender = true;
  advance(3);
  EXPECT_THAT(playedURL(), HasSubstr("_hd.flv"));
  EXPECT_EQ(internals().retryer, nullptr) << "the tick dropped the timer";

  switching().startUpResolutionDegradeShortEdge = 1000;
  // Taken back so that the first frame can't be what refuses; the short edge of 1000 is then the
  // one thing changed from the accepted case.
  internals().firstVideoFrameDidRender = false;
  switching().processStartUpDeGrade();
  EXPECT_EQ(internals().retryer, nullptr) << "720 is below the short edge asked for";
  EXPECT_FALSE(switching().startUpResolutionDegrade());
}

TEST_F(StartUpDegrade, ADegradeStartedInsideADegradeGoesOnInsteadOfDeadlocking) {
  playVariant(ladderStream({kHD, kSD, kLD}), "hd");
  // An error before the first frame degrades at start-up too; here one comes while the first degrade is switching,
  // and the error handler asks for the next degrade from inside it.
  int nested = 0;
  // Runs while a switch is under way. The first call finds nested at 0 and starts a second
  // degrade; the switch of that one calls here again, finds 1 and stops. Hence two calls, and hd
  // to sd to ld.
  delegate->duringSwitch = [&] {
    if (nested++ == 0) {
      EXPECT_TRUE(switching().startUpResolutionDegrade());
    }
  };
  EXPECT_TRUE(switching().startUpResolutionDegrade());
  EXPECT_EQ(nested, 2);
  EXPECT_EQ(item()->preferences()->resolutionType(), "ld");
}

TEST_F(Switching, TheInPlayStrategySetsThePlayersOwnAbr) {
  playVariant(ladderStream({kHD, kSD}), "hd");
  const auto current = item()->preferences();
  const struct {
    bool realAuto;
    bool disableAlgorithm;
    bool fallbackToPlayerAbr;
    int64_t playerAbr;
  } kCases[] = {{false, false, false, 1}, {true, false, false, 0}, {true, true, true, 0}, {true, true, false, 1}};
  // The option is 1 without real auto. With it the option is 0, unless the algorithm is disabled
  // and the fallback is off as well, which gives 1 again.
  for (const auto& c : kCases) {
    internals().enableUseRealAutoResolution = c.realAuto;
    current->disableABRAlgorithm = c.disableAlgorithm;
    item()->enableFallbackToPlayerAbr = c.fallbackToPlayerAbr;
    switching().updateAutoStatus();
    EXPECT_EQ(coreInteger(option::PlayerAbr), c.playerAbr) << c.realAuto << c.disableAlgorithm << c.fallbackToPlayerAbr;
  }
}

}  // namespace
}  // namespace brio::test
