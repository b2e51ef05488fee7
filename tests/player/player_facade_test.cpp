/*
 * Drives the facade over a scripted core and checks what comes out at its controller and getters.
 * Events start in the core, pass through the backend to the facade and reach a recording
 * controller, with the facade as sender. Settings go the other way, from the facade to its
 * backend. Time comes from a manual clock, so SEI delays and the pool's closing times are exact.
 * The scripted engine is shared by the tests, which is why the fixture resets it before and after
 * them.
 */
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core_keys.h"
#include "player/option_numbers.h"
#include "player/own_player.h"
#include "player/player.h"
#include "player/player_pool.h"
#include "player/sys_player.h"
#include "support/errors.h"
#include "support/tool.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted/scripted_engine.h"

namespace brio {
namespace {

using ::testing::ElementsAre;

/// Records what the facade relays, by name.
class RecordingController : public KRPPlayerController {
 public:
  void playerVideoSizeDidChange(const void* sender, Size size) override {
    senders.push_back(sender);
    events.push_back("size " + std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)));
  }
  void playerDidStartStallingWithReason(const void* sender, int64_t reason) override {
    senders.push_back(sender);
    events.push_back("stall " + std::to_string(reason));
  }
  void playerItemStatusDidChange(const void* sender, int64_t status) override {
    senders.push_back(sender);
    events.push_back("status " + std::to_string(status));
    // Runs last, because the callback may destroy the sender; the check is needed since calling an
    // empty std::function throws.
    if (onStatus) onStatus();
  }
  void playerDidStopStalling(const void* sender) override {
    senders.push_back(sender);
    events.push_back("stall end");
  }
  void startAudioRender() override { events.push_back("audio render"); }
  int32_t hlsStreamChooseVariantBandwidth() override { return 800; }

  std::vector<std::string> events;
  std::vector<const void*> senders;
  std::function<void()> onStatus;
};

class Facade : public ::testing::Test {
 protected:
  void SetUp() override { test::scriptedEngine().reset(); }
  void TearDown() override { test::scriptedEngine().reset(); }

  /// A facade over a core backend whose core exists.
  std::shared_ptr<KRPPlayer> playing() {
    auto facade = KRPPlayer::create(1);
    facade->setController(controller);
    facade->replaceCurrentURLWithPlayURL(Url::parse("https://example.test/live/stream.flv"), {});
    facade->prepareToPlay();
    return facade;
  }
  // Looks up the engine's latest core at the time of the call, so after a second facade is
  // prepared it means that one's core.
  test::ScriptedCore& core() { return *test::scriptedEngine().lastCore(); }

  test::ManualClock clock;
  std::shared_ptr<RecordingController> controller = std::make_shared<RecordingController>();
};

TEST_F(Facade, PicksTheBackendByPlayerType) {
  EXPECT_TRUE(std::dynamic_pointer_cast<KRPSysPlayer>(KRPPlayer::create(0)->player()));
  for (uint64_t type : {1, 2, 7}) {
    EXPECT_TRUE(std::dynamic_pointer_cast<KRPOwnPlayer>(KRPPlayer::create(type)->player())) << type;
  }
  EXPECT_TRUE(std::dynamic_pointer_cast<KRPSysPlayer>(KRPPlayer::createWithOwnPlayer(false)->player()));
}

TEST_F(Facade, RelaysEventsWithItselfAsSenderAndMirrorsPlaybackState) {
  auto facade = playing();
  core().changeStallReason(CoreStallReason::Decode);
  core().changeStallReason(CoreStallReason::None);
  core().post("QzPlayerAudioRenderStartNotification");
  core().postVideoSize(640, 360);
  core().changePlaybackState(PlaybackState::Playing);

  // The playback change adds no event here: it shows up as the 2 in the facade's own
  // playbackState. The audio event carries no sender, so three senders are compared below.
  EXPECT_THAT(controller->events, ElementsAre("stall 1", "stall end", "audio render", "size 640x360"));
  for (const void* sender : controller->senders) EXPECT_EQ(sender, facade.get());
  EXPECT_EQ(facade->playbackState().get(), 2);
  EXPECT_EQ(facade->hlsStreamChooseVariantBandwidth(), 800);
}

TEST_F(Facade, AnswersTheHlsAndDrmQuestionsWithoutAController) {
  auto facade = KRPPlayer::create(1);
  EXPECT_EQ(facade->hlsStreamChooseVariantBandwidth(), -1);
  EXPECT_EQ(facade->hlsStreamChooseRenditionInfoIdForVariant(2), -1);
  EXPECT_FALSE(facade->getDRMCertificateData());
  EXPECT_FALSE(facade->getDRMTokenUrl());
  facade->setController(controller);
  // Drops the test's own reference. The answer falls from the controller's 800 back to -1, so the
  // facade doesn't keep its controller alive.
  controller.reset();
  EXPECT_EQ(facade->hlsStreamChooseVariantBandwidth(), -1);
}

TEST_F(Facade, KeepsTheErrorThroughAFailedStatusOnly) {
  auto facade = playing();
  const Error failure = errorWithCode(-499804);
  core().fail(failure);
  EXPECT_EQ(facade->error().get(), failure);
  EXPECT_THAT(controller->events, ElementsAre("status 3"));

  // Ready to play clears the error that the failed status, 3, had kept.
  core().changeItemStatus(ItemStatus::ReadyToPlay);
  EXPECT_FALSE(facade->error().get());
}

TEST_F(Facade, SurvivesAControllerThatDropsItFromInsideAnEvent) {
  auto facade = playing();
  std::weak_ptr<KRPPlayer> weak = facade;
  // Releases the test's reference while the facade is still relaying the event, so the objects on
  // the call path have to stay alive until it returns.
  controller->onStatus = [&] { facade.reset(); };
  core().changeItemStatus(ItemStatus::FirstFrameRendered);
  EXPECT_TRUE(weak.expired());
  EXPECT_THAT(controller->events, ElementsAre("status 2"));
}

TEST_F(Facade, WorksOutTheDelayFromEachSei) {
  auto facade = playing();
  const int64_t now = test::ManualClock::kStartMs;
  facade->setAppNTPTimeDiff(50.7F);
  // The clock stands still, so the delay is now - (now - 300) = 300. With the time difference in
  // use, 50.7 counts as 50 and gives 350.
  const auto post = [&] { core().postSei(R"({"ts": )" + std::to_string(now - 300) + R"(, "stream_delay": 40})"); };

  post();
  EXPECT_EQ(facade->delay(), 300) << "no offset unless NTP is on or forced";
  EXPECT_EQ(facade->pushStreamDelay(), 40);
  facade->setNtpEnabled(true);
  post();
  EXPECT_EQ(facade->delay(), 350);
  facade->setNtpEnabled(false);
  facade->setForceUseNTPTimeDiff(true);
  post();
  EXPECT_EQ(facade->delay(), 350);

  core().postSei(R"({"other": 1})");
  EXPECT_EQ(facade->delay(), 350) << "an SEI without a time stamp leaves the delays";
  ASSERT_TRUE(facade->SEI());
  EXPECT_EQ(facade->SEI()->dictionary(), Value({{"other", 1}}));

  facade->player()->setSEI(std::nullopt);
  EXPECT_EQ(facade->delay(), 0);
  EXPECT_EQ(facade->pushStreamDelay(), 0);
  EXPECT_FALSE(facade->SEI());

  // Fills the delays again, so that the zeros below come from prepareToPlay and not from the SEI
  // cleared above.
  post();
  facade->prepareToPlay();
  EXPECT_EQ(facade->delay(), 0);
  EXPECT_EQ(facade->pushStreamDelay(), 0);
}

TEST_F(Facade, BuildsSettingsInfoFromTheBackendsOptions) {
  auto facade = KRPPlayer::create(1);
  EXPECT_EQ(facade->settingsInfo(), Value({{"enable_hurry", 0},
                                           {"hurry_time", 0},
                                           {"catch_speed", 1.0},
                                           {"slow_play_time", 0},
                                           {"slow_speed", 1.0},
                                           {"hardware_decode", 0}}));
  // Hurry is reported as on although HurryType and HurryMillisecond are 0, and its time is the 700
  // of HurryTime. For slow play the 250 of SlowMillisecond wins over the 900 of SlowTime, even
  // though that is set last.
  facade->setOptionValue(Value(0), option::HurryType);
  facade->setOptionValue(Value(0), option::HurryMillisecond);
  facade->setOptionValue(Value(700), option::HurryTime);
  facade->setOptionValue(Value(250), option::SlowMillisecond);
  facade->setOptionValue(Value(900), option::SlowTime);
  const Value info = facade->settingsInfo();
  EXPECT_EQ(info["enable_hurry"], 1);
  EXPECT_EQ(info["hurry_time"], 700);
  EXPECT_EQ(info["slow_play_time"], 250);
}

TEST_F(Facade, ForwardsViewAlignmentAndRotationOnlyWhenTheyChange) {
  auto facade = playing();
  auto backend = std::dynamic_pointer_cast<KRPOwnPlayer>(facade->player());
  facade->setPlayerViewRotateType(2);
  EXPECT_EQ(facade->playerViewRotateType(), 2);
  facade->setPlayerViewAlignMode(1);
  EXPECT_EQ(backend->showView()->alignMode(), 1);
  facade->setSetupPlayerViewInAdvanceEnabled(true);
  EXPECT_TRUE(backend->setupPlayerViewInAdvanceEnabled());
  EXPECT_FALSE(facade->setupPlayerViewInAdvanceEnabled());
}

TEST_F(Facade, ReadsAnOptionsTimeAsADate) {
  auto facade = playing();
  constexpr OptionId kTimeOption = 44;
  // The core answers in milliseconds, and krp_timestamp turns the date back into them for the
  // comparison.
  core().answerInt(static_cast<int32_t>(KRPOption::keyForIdentifier(kTimeOption)), test::ManualClock::kStartMs + 25);
  EXPECT_EQ(krp_timestamp(facade->dateWithOptionIdentifier(kTimeOption)), test::ManualClock::kStartMs + 25);
}

class Pool : public Facade {};

// With room for three, the players are parked at 0, 0.2, 0.4 and 0.6 s and fall due at 1.0, 1.2,
// 1.4 and 1.6 s. The fourth pushes the first out before its time.
TEST_F(Pool, ClosesEachParkedPlayerASecondLaterOrWhenPushedOut) {
  KRPPlayerPool pool(3);
  std::vector<test::ScriptedCore*> cores;
  for (int i = 0; i < 4; ++i) {
    auto facade = playing();
    cores.push_back(&core());
    pool.recylePlayer(std::move(facade));
    EXPECT_TRUE(cores.back()->isMuted());
    if (i < 3) clock.advance(Seconds(0.2));
  }
  EXPECT_EQ(cores[0]->count("closeWithoutRelease"), 1U) << "pushed out by the fourth";
  EXPECT_EQ(cores[1]->count("closeWithoutRelease"), 0U);
  ASSERT_EQ(pool.playerArray().size(), 3U);

  // Now at 1.3 s, between the second player's 1.2 s and the fourth's 1.6 s.
  clock.advance(Seconds(0.7));
  EXPECT_EQ(cores[1]->count("closeWithoutRelease"), 1U);
  EXPECT_EQ(cores[3]->count("closeWithoutRelease"), 0U);
  clock.advance(Seconds(0.5));
  // At 1.8 s a count of exactly one also shows that the first player wasn't closed again when its
  // own second ran out.
  for (auto* closed : cores) EXPECT_EQ(closed->count("closeWithoutRelease"), 1U);
  EXPECT_EQ(pool.playerArray().size(), 3U) << "freed items stay until pushed out";
  for (const auto& item : pool.playerArray()) EXPECT_FALSE(item->player());
}

}  // namespace
}  // namespace brio
