// What the app's two listeners hear of a play, told through the scripted core and the manual clock.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/notification_center.h>
#include <brio/player.h>

#include "manager/manager_internals.h"
#include "platform/core_keys.h"
#include "platform/value.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "tests/support/manager_story.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted/scripted_engine.h"
#include "tests/support/wait.h"

namespace brio::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

/// Every call the two listeners hear, one line each, in order; the test's reaction runs inside each call.
class Heard {
 public:
  /// The lines that begin with `prefix`, in order.
  std::vector<std::string> startingWith(const std::string& prefix) const {
    // The delegate's lines begin with "delegate ", so a prefix such as "size" or "status" finds
    // the observer's lines only.
    std::vector<std::string> found;
    for (const auto& line : lines) {
      if (line.starts_with(prefix)) found.push_back(line);
    }
    return found;
  }
  /// Every line but the quality records, which a play publishes on its own schedule.
  std::vector<std::string> calls() const {
    std::vector<std::string> found;
    for (const auto& line : lines) {
      if (!line.starts_with("record ")) found.push_back(line);
    }
    return found;
  }
  // The line is stored before the reaction runs, so it is kept even when the reaction stops or
  // destroys the player.
  void note(std::string line) {
    lines.push_back(line);
    // Runs inside the listener's call, so a reaction that touches the player enters the manager
    // again while it is still telling its event.
    if (react) react(line);
  }

  std::vector<std::string> lines;
  // May be empty, in which case calls are only written down.
  std::function<void(const std::string&)> react;
};

// Turns each observer call into a line of text. The tests compare these lines word for word, and
// the cases of ListenerEndsThePlayer use them to pick the moment of their reaction, so a change of
// wording here has to be made there too.
class Observer : public BrioPlayerObserver {
 public:
  explicit Observer(Heard& heard) : heard_(heard) {}
  void onPlayerStatusUpdate(KRPManager&, int64_t status) override { heard_.note(fmt::format("status {}", status)); }
  void onFirstVideoFrameRender(KRPManager&, bool first) override { heard_.note(fmt::format("video frame {}", first)); }
  void onFirstAudioFrameRender(KRPManager&, bool first) override { heard_.note(fmt::format("audio frame {}", first)); }
  void onStallStart(KRPManager&) override { heard_.note("stall start"); }
  void onStallEnd(KRPManager&) override { heard_.note("stall end"); }
  void onVideoRenderStall(KRPManager&, int32_t ms) override { heard_.note(fmt::format("video render stall {}", ms)); }
  void onAudioRenderStall(KRPManager&, int32_t ms) override { heard_.note(fmt::format("audio render stall {}", ms)); }
  void onVideoSizeChanged(KRPManager&, int32_t width, int32_t height) override {
    heard_.note(fmt::format("size {}x{}", width, height));
  }
  void onResolutionSwitch(KRPManager&, int64_t resolution, const BrioPlayerError* error, int64_t reason) override {
    // Only the presence of an error is noted here; the delegate's line gives its code.
    heard_.note(fmt::format("switch {} {} {}", resolution, error ? "error" : "ok", reason));
  }
  void onReceiveSeiMessage(KRPManager&, const std::string& message) override { heard_.note("sei " + message); }
  void onMonitorLog(KRPManager&, const Value& record, const std::string&) override {
    // A record without an "event_key" is noted with "?", so it still leaves a line.
    heard_.note("record " + textAt(record, "event_key").value_or("?"));
  }
  std::optional<std::vector<uint8_t>> getDrmResourceLoaderCertificateData(KRPManager&) override {
    // Arbitrary bytes that a test can recognise. The question for a token URL is not answered by
    // this class, so the base class's own answer applies to it.
    return std::vector<uint8_t>{1, 2, 3};
  }

 private:
  // A reference, so the Heard object has to outlive the listener.
  Heard& heard_;
};

// The delegate's counterpart to Observer, writing into the same list. Sharing one list is what
// lets the tests check the order in which the two listeners are told.
class Delegate : public KRPDelegate {
 public:
  explicit Delegate(Heard& heard) : heard_(heard) {}
  void startRender() override { heard_.note("delegate startRender"); }
  void stallStart() override { heard_.note("delegate stallStart"); }
  void stallEnd() override { heard_.note("delegate stallEnd"); }
  void loadStateChanged(int64_t state) override { heard_.note(fmt::format("delegate load {}", state)); }
  void managerPlayerItemStatusDidChange(KRPManager&, int64_t status) override {
    heard_.note(fmt::format("delegate item status {}", status));
  }
  void managerVideoSizeDidChange(KRPManager&, Size size) override {
    // The size is written as it arrives, fraction included, whereas the observer gets whole
    // numbers.
    heard_.note(fmt::format("delegate size {}x{}", size.width, size.height));
  }
  void onNetworkQualityChanged(KRPManager&, int64_t behavior, const std::string& detail) override {
    heard_.note(fmt::format("delegate quality {} {}", behavior, detail));
  }
  void onResolutionSwitch(KRPManager&, int64_t resolution, const BrioPlayerError* error, int64_t reason) override {
    // A missing error is written as -1, which keeps it apart from an error object whose code is 0.
    heard_.note(fmt::format("delegate switch {} {} {}", resolution, error ? error->code : -1, reason));
  }

 private:
  Heard& heard_;
};

class ManagerEvents : public ManagerStory {
 protected:
  ManagerEvents() {
    player->setObserver(appObserver);
    player->setDelegate(delegate);
  }
  ~ManagerEvents() override {
    // A test may already have dropped the player, hence the check. Destroying it here, before the
    // members go, means that calls made on the way out still find `heard` and the listeners.
    if (player) player->destroy();
  }

  /// Plays a single URL to the core, which then waits for the test's events.
  void play(const std::string& url = "http://127.0.0.1:8080/live/stream-42.flv") {
    playURL(url);
    // What the engine answers for a stream with video.
    core()->answerInt(core_key::HasVideo, 1);
    core()->answerInt(core_key::VideoDisabled, 0);
    // Forgets what starting the play has told, so the tests see only what their own events cause.
    heard.lines.clear();
  }

  KRPManagerEvents& events() { return *internals().events; }

  void firstFrame() { core()->changeItemStatus(ItemStatus::FirstFrameRendered); }
  void stall() { core()->changeStallReason(CoreStallReason::Network); }
  void stallOver() { core()->changeStallReason(CoreStallReason::None); }

  // Declared before the two listeners that refer to it: members are destroyed in reverse order, so
  // it outlives the fixture's hold on them.
  Heard heard;
  std::shared_ptr<Observer> appObserver = std::make_shared<Observer>(heard);
  std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>(heard);
};

TEST_F(ManagerEvents, OnlyTheFirstVideoFrameOfAPlayIsTheFirst) {
  play();
  firstFrame();
  const int64_t firstFrameTime = events().firstFrameRenderTimestamp;
  // Moves the time on, so a second frame that wrongly overwrote the timestamp would be noticed.
  clock.advance(Seconds(1));
  firstFrame();

  EXPECT_THAT(heard.startingWith("video frame"), ElementsAre("video frame true", "video frame false"));
  EXPECT_THAT(heard.startingWith("delegate startRender"), ElementsAre("delegate startRender", "delegate startRender"));
  // The clock has not moved since the test began, so the first frame carries the start time.
  EXPECT_EQ(firstFrameTime, ManualClock::kStartMs);
  EXPECT_EQ(events().firstFrameRenderTimestamp, firstFrameTime);
  // The first frame's own core status reaches the delegate only.
  EXPECT_THAT(heard.startingWith("delegate item status"),
              ElementsAre("delegate item status 2", "delegate item status 2"));
  EXPECT_THAT(heard.startingWith("status"), IsEmpty());
}

TEST_F(ManagerEvents, AStopInsideTheFirstFrameCallEndsTheFirstFrameWork) {
  // The round without a stop proves that this setup really starts both timers; otherwise their
  // absence in the other round would mean nothing.
  for (const bool stopInside : {false, true}) {
    SCOPED_TRACE(stopInside ? "stopped inside" : "left playing");
    play();
    // A variant behind the stream-IO proxy, with an automatic smooth switch two seconds after its first frame.
    const auto variant = item()->preferences();
    variant->enableFerrow = true;
    variant->enableSmoothlySwitch = true;
    variant->smoothlySwitchInterval = 2;
    heard.react = [&](const std::string& line) {
      // Ends the play halfway through the manager's own handling of the first frame. What follows
      // the observer's call must then neither start timers nor mark the frame as rendered for a
      // play that is over.
      if (stopInside && line == "video frame true") player->stop();
    };
    firstFrame();
    // The lambda refers to variables of this round, so it must be gone before the round ends.
    heard.react = nullptr;

    EXPECT_EQ(internals().session.pcdnTaskTimer.isValid(), !stopInside);
    EXPECT_EQ(internals().smoothlySwitchTimer.isValid(), !stopInside);
    EXPECT_EQ(internals().firstVideoFrameDidRender, !stopInside);
    player->stop();
  }
}

TEST_F(ManagerEvents, TheVideoRenderOfAnAudioOnlyStreamIsNotReported) {
  play();
  // Replaces the 1 that play() made the core answer, which turns the stream into one without
  // video.
  core()->answerInt(core_key::HasVideo, 0);
  firstFrame();

  EXPECT_THAT(heard.startingWith("video frame"), IsEmpty());
  // The delegate hears of the start of rendering even so; only the observer's video call, the flag
  // and the timestamp depend on there being video.
  EXPECT_THAT(heard.startingWith("delegate startRender"), ElementsAre("delegate startRender"));
  EXPECT_FALSE(internals().firstVideoFrameDidRender);
  // -1 is the value for a first video frame that has not come.
  EXPECT_EQ(events().firstFrameRenderTimestamp, -1);
}

TEST_F(ManagerEvents, AudioFramesAndAPendingAudioOnlySwitch) {
  play();
  // Leaves a switch waiting, as if the app had just asked for audio only.
  internals().manualSwitchResolution.set(KRPMediaResolutionTypeAudioOnly);
  core()->post("QzPlayerAudioRenderStartNotification");
  core()->post("QzPlayerAudioRenderStartNotification");

  EXPECT_THAT(heard.startingWith("audio frame"), ElementsAre("audio frame true", "audio frame false"));
  // The switch is complete at the first audio frame, and told once, with public code 0.
  EXPECT_THAT(heard.startingWith("delegate switch"), ElementsAre("delegate switch 7 0 1"));
  // Clearing the pending resolution is what keeps the second audio frame from telling the switch
  // again.
  EXPECT_EQ(internals().manualSwitchResolution.get(), KRPMediaResolutionTypeUnknow);
}

TEST_F(ManagerEvents, StallsReachBothListenersDelegateFirst) {
  play();
  firstFrame();
  // Removes the lines of the first frame, so the exact list below holds the stall alone.
  heard.lines.clear();
  stall();
  stallOver();

  EXPECT_THAT(heard.calls(), ElementsAre("delegate stallStart", "stall start", "delegate stallEnd", "stall end"));
  EXPECT_EQ(internals().stallCount, 1);
}

TEST_F(ManagerEvents, TooManyStallsAreToldAtThresholdsTwoApart) {
  play();
  firstFrame();
  // A count equal to the threshold is not yet too many: stall 2 against the threshold 2 and stall
  // 4 against 4 tell nothing.
  for (int i = 0; i < 5; ++i) {
    stall();
    stallOver();
  }
  // Counts 3 and 5 pass the thresholds 2 and 4; the threshold after each report is two higher.
  EXPECT_THAT(heard.startingWith("delegate quality"),
              ElementsAre("delegate quality -2 too_much_stall", "delegate quality -2 too_much_stall"));
  EXPECT_EQ(internals().currentItem()->thresholdOfStallCount, 6);
}

TEST_F(ManagerEvents, ALongStallIsToldAsTooLong) {
  play();
  firstFrame();
  stall();
  // The clock has to move between the start and the end of the stall, because that span is its
  // length.
  clock.advance(Seconds(2.5));
  stallOver();

  EXPECT_THAT(heard.startingWith("delegate quality"), ElementsAre("delegate quality -2 too_long_stall"));
  // After the report the threshold stands at 4000 ms, above the 2500 ms that caused it.
  EXPECT_EQ(internals().currentItem()->thresholdOfStallTime, 4000u);
}

// The stall interval to set and the numbers of the stalls, counted from 1, at which a degrade is
// expected.
struct DegradeCase {
  int64_t everyNthStall;
  std::vector<int64_t> degradingStalls;
};

class StallDegrade : public ManagerEvents, public ::testing::WithParamInterface<DegradeCase> {};

// A single URL has no lower resolution, so each degrade the stalls ask for ends in the delegate's failure call.
class DegradeWatcher : public KRPDelegate {
 public:
  // Counted at the start of a stall, before the degrade that the same stall asks for, so
  // degradedAt holds the number of the current stall and not of the one before.
  void stallStart() override { ++stalls; }
  void playerItemDegradeFailed(KRPPlayerItem&, const std::string&, const Error&) override {
    degradedAt.push_back(stalls);
  }
  int64_t stalls = 0;
  std::vector<int64_t> degradedAt;
};

TEST_P(StallDegrade, DegradesAtEveryNthStall) {
  const auto watcher = std::make_shared<DegradeWatcher>();
  // Takes the place of the fixture's delegate, so `heard` gets only the observer's lines in this
  // test.
  player->setDelegate(watcher);
  play();
  firstFrame();
  events().allowsResolutionDegrade = true;
  events().resolutionDegradeConditionStallCount = GetParam().everyNthStall;
  for (int i = 0; i < 9; ++i) {
    stall();
    stallOver();
  }
  EXPECT_EQ(watcher->degradedAt, GetParam().degradingStalls);
}

// Of nine stalls, an interval of 3 degrades at 3, 6 and 9. An interval of 0 switches degrading
// off, and -1 degrades at each stall.
INSTANTIATE_TEST_SUITE_P(Table, StallDegrade,
                         ::testing::Values(DegradeCase{3, {3, 6, 9}}, DegradeCase{0, {}},
                                           DegradeCase{-1, {1, 2, 3, 4, 5, 6, 7, 8, 9}}));

TEST_F(ManagerEvents, AStallInsideTheDelayWindowDoesNotDegrade) {
  const auto watcher = std::make_shared<DegradeWatcher>();
  player->setDelegate(watcher);
  play();
  internals().currentItem()->abrStrategyDelaySwitchTime = 2000;
  events().allowsResolutionDegrade = true;
  // With -1 each stall would degrade, so only the delay window can hold the first one back.
  events().resolutionDegradeConditionStallCount = -1;
  firstFrame();
  // The window is 2000 ms long. The first stall comes 0.5 s after the first frame, inside it; the
  // second comes at 2.5 s, outside it, and is the only one to degrade. Both are counted as stalls
  // all the same.
  clock.advance(Seconds(0.5));
  stall();
  stallOver();
  clock.advance(Seconds(2));
  // The stall is left open, since the degrade is asked for when a stall begins and not when it
  // ends.
  stall();

  EXPECT_EQ(watcher->stalls, 2);
  EXPECT_EQ(internals().stallCount, 2);
  EXPECT_EQ(watcher->degradedAt, std::vector<int64_t>{2});
}

TEST_F(ManagerEvents, AZeroVideoSizeReachesTheDelegateOnly) {
  play();
  core()->postVideoSize(0, 0);
  // The observer gets the width cut to 1280, while the delegate gets 1280.7 as the core sent it.
  core()->postVideoSize(1280.7, 720);

  EXPECT_THAT(heard.startingWith("size"), ElementsAre("size 1280x720"));
  EXPECT_THAT(heard.startingWith("delegate size"), ElementsAre("delegate size 0x0", "delegate size 1280.7x720"));
}

TEST_F(ManagerEvents, AReadyItemIsReportedPrepared) {
  play();
  core()->changeItemStatus(ItemStatus::ReadyToPlay);
  // The same event is told in two numberings: the delegate gets the item status 1, the observer
  // the public status 0 for prepared.
  EXPECT_THAT(heard.calls(), ElementsAre("delegate item status 1", "status 0"));
}

TEST_F(ManagerEvents, RenderStallsAndLoadStates) {
  play();
  core()->post("QzPlayerRenderStallNotification", Value{{"stream_type", 1}, {"stall_time", 300}});
  core()->post("QzPlayerRenderStallNotification", Value{{"stream_type", 0}, {"stall_time", 200}});
  // Type 1 is video and type 0 is audio; 2 is neither, so no listener hears of it.
  core()->post("QzPlayerRenderStallNotification", Value{{"stream_type", 2}, {"stall_time", 100}});
  core()->changeLoadState(3);

  EXPECT_THAT(heard.calls(), ElementsAre("video render stall 300", "audio render stall 200", "delegate load 3"));
  EXPECT_EQ(events().playerLoadState, 3);
}

TEST_F(ManagerEvents, SeiTextReachesTheObserverOnlyWhenTextSeiIsOn) {
  play();
  BrioPlayerConfiguration configuration;
  // The third value is how often the text is expected. Turning binary SEI on silences the text
  // even though SEI itself is enabled.
  for (const auto& [enableSei, enableBinarySei, told] :
       std::vector<std::tuple<bool, bool, size_t>>{{false, false, 0}, {true, true, 0}, {true, false, 1}}) {
    configuration.enableSei = enableSei;
    configuration.enableBinarySei = enableBinarySei;
    player->setConfig(configuration);
    heard.lines.clear();
    core()->postSei("{\"ts\":1}");
    // A vector built from a count and a line is empty for 0 and holds the line once for 1, so one
    // comparison covers both outcomes.
    EXPECT_EQ(heard.startingWith("sei"), std::vector<std::string>(told, "sei {\"ts\":1}"))
        << enableSei << enableBinarySei;
  }
}

TEST_F(ManagerEvents, DrmQuestionsAreTheObserversToAnswer) {
  EXPECT_EQ(events().getDRMCertificateData(), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(events().getDRMTokenUrl(), std::nullopt);
  // The fixture drops its pointer and the answer disappears, so the player must not keep the
  // observer alive. The app has to hold it for as long as it wants to be asked.
  appObserver.reset();
  EXPECT_EQ(events().getDRMCertificateData(), std::nullopt);
}

TEST_F(ManagerEvents, TheHlsVariantListIsMadeAbsolute) {
  play("http://127.0.0.1:8080/live/index.m3u8");
  events().playerControllerHlsChooseStreamOnStreamInfo(
      *internals().controller,
      Value{{"variants",
             {{{"width", 1280}, {"height", 720}, {"bandwidth", 2000000}, {"url", "/live/720.m3u8"}},
              {{"width", 640}, {"height", 360}, {"bandwidth", 800000}, {"url", "360.m3u8"}}}}});

  ASSERT_EQ(events().brioPlayerSteamList.size(), 2u);
  EXPECT_EQ(events().brioPlayerSteamList[0].url, "http://127.0.0.1:8080/live/720.m3u8");
  EXPECT_EQ(events().brioPlayerSteamList[0].bandwidth, 2000000);
  // "360.m3u8" has no leading slash and cannot be joined to the origin. The variant stays in the
  // list with its other fields, only its URL is empty.
  EXPECT_EQ(events().brioPlayerSteamList[1].url, "");
  EXPECT_EQ(events().brioPlayerSteamList[1].width, 640);
}

TEST(MakeAbsoluteURL, JoinsAPathToTheBasesOrigin) {
  struct Case {
    std::string base, relative;
    std::optional<std::string> expected;
  };
  // Everything after the host of the base is dropped, so "/live/a.m3u8" plays no part in the
  // result. A relative part without a leading "/", a base without a scheme, and an empty text on
  // either side give no URL.
  for (const auto& [base, relative, expected] : std::vector<Case>{
           {"https://cdn.example.com/live/a.m3u8", "/b/c.m3u8", "https://cdn.example.com/b/c.m3u8"},
           {"https://cdn.example.com", "/c.m3u8", "https://cdn.example.com/c.m3u8"},
           {"https://cdn.example.com/live/a.m3u8", "b/c.m3u8", std::nullopt},
           {"cdn.example.com/live/a.m3u8", "/b/c.m3u8", std::nullopt},
           {"", "/b", std::nullopt},
           {"https://cdn.example.com/a", "", std::nullopt},
       }) {
    EXPECT_EQ(KRPManagerEvents::makeAbsoluteURLWithBase(base, relative), expected) << base << " + " << relative;
  }
}

TEST_F(ManagerEvents, TestNotificationsOfThisPlayerOnly) {
  play();
  // The address of the core serves as the sender of a notification, which is how a player tells
  // its own from another's.
  const void* ours = core();
  const auto otherPlayer = KRPManager::create();
  otherPlayer->setPlayUrl("http://127.0.0.1:8080/live/stream-43.flv");
  otherPlayer->play();
  const void* theirs = scriptedEngine().lastCore();
  // With one core for both players the checks below could not tell a sender from the other.
  ASSERT_NE(ours, theirs);

  // Reads the value afresh at each call, since the notifications change it in between.
  const auto preview = [&] { return member(internals().monitoringUserInfo, "is_preview"); };
  // Sent by the other player's core, so "is_preview" must stay unset here. For our own core an id
  // of 0 sets it to 1, an id of 2 leaves it alone and an id of 1 sets it to 0.
  notification_center::post({"QzPlayerDummyLiveMessageNotification", theirs, Value{{"id", 0}}});
  EXPECT_TRUE(preview().is_null());
  notification_center::post({"QzPlayerDummyLiveMessageNotification", ours, Value{{"id", 0}}});
  EXPECT_EQ(preview(), 1);
  notification_center::post({"QzPlayerDummyLiveMessageNotification", ours, Value{{"id", 2}}});
  EXPECT_EQ(preview(), 1);
  notification_center::post({"QzPlayerDummyLiveMessageNotification", ours, Value{{"id", 1}}});
  EXPECT_EQ(preview(), 0);

  // The other session's end must leave this player playing; the same notification from its own
  // core stops it.
  notification_center::post({"QzPlayerDummySessionDidStopNotification", theirs, Value()});
  EXPECT_EQ(player->state(), KRPManagerStatePlaying);
  notification_center::post({"QzPlayerDummySessionDidStopNotification", ours, Value()});
  EXPECT_EQ(player->state(), KRPManagerStateStopped);
  // The fixture cleans up `player` only, so the second one has to be destroyed by hand.
  otherPlayer->destroy();
}

// ---- A listener that ends the player from inside its call ---------------------------------------------------------

enum class Reaction { Stop, Destroy, Drop };

// One moment and what the listener does at it.
struct ReactionCase {
  std::string call;  // the line heard, as the listener writes it
  Reaction reaction;
};

class ListenerEndsThePlayer : public ManagerEvents, public ::testing::WithParamInterface<ReactionCase> {};

TEST_P(ListenerEndsThePlayer, InsideTheCall) {
  play();
  const auto& [call, reaction] = GetParam();
  // Shows whether the player is gone without keeping it alive.
  std::weak_ptr<KRPManager> weakPlayer = player;
  bool reacted = false;
  heard.react = [&](const std::string& line) {
    // Reacts once only, because stopping or destroying the player may cause further calls while
    // the reaction is still running.
    if (reacted || line != call) return;
    reacted = true;
    switch (reaction) {
      case Reaction::Stop: player->stop(); break;
      case Reaction::Destroy: player->destroy(); break;
      // Gives up the fixture's own pointer from inside a call of the manager, which must survive
      // until that call has returned. The fixture's destructor then finds no player.
      case Reaction::Drop: player.reset(); break;
    }
  };

  // Everything a play may tell, in a plausible order; after the reaction the rest goes to a player that may be gone.
  auto* const scripted = core();
  // `scripted` is a bare pointer; this handle keeps the core alive, so the events sent after the
  // player is gone still start from a living object.
  const auto keepCore = scriptedEngine().cores().back();
  scripted->changeItemStatus(ItemStatus::ReadyToPlay);
  scripted->postVideoSize(1280, 720);
  scripted->changeItemStatus(ItemStatus::FirstFrameRendered);
  scripted->post("QzPlayerAudioRenderStartNotification");
  scripted->changeLoadState(2);
  scripted->changeStallReason(CoreStallReason::Network);
  scripted->post("QzPlayerRenderStallNotification", Value{{"stream_type", 1}, {"stall_time", 300}});
  scripted->changeStallReason(CoreStallReason::None);
  // Runs the work still waiting on the main loop, which now meets a player that has been stopped,
  // destroyed or dropped. It comes before the check below, as waiting work may still hold the
  // player.
  drainMainLoop();

  // Guards against a case that passes without testing anything, for example after a listener's
  // wording has changed.
  EXPECT_TRUE(reacted) << "never heard " << call;
  // Only dropping is expected to free the player; after the other two reactions the fixture still
  // holds it.
  if (reaction == Reaction::Drop) {
    EXPECT_TRUE(weakPlayer.expired());
  }
}

std::vector<ReactionCase> reactionCases() {
  std::vector<ReactionCase> cases;
  // Each of these 13 lines must match what the listeners write for the values sent in the test
  // above, such as the load state 2 or the stall of 300 ms. With three reactions apiece they make
  // 39 cases.
  for (const std::string call :
       {"delegate item status 1", "status 0", "delegate size 1280x720", "size 1280x720", "video frame true",
        "delegate startRender", "audio frame true", "delegate load 2", "delegate stallStart", "stall start",
        "video render stall 300", "delegate stallEnd", "stall end"}) {
    for (const auto reaction : {Reaction::Stop, Reaction::Destroy, Reaction::Drop}) cases.push_back({call, reaction});
  }
  return cases;
}

std::string reactionCaseName(const ::testing::TestParamInfo<ReactionCase>& info) {
  std::string name = info.param.call;
  for (char& c : name) {
    // Spaces and the like may not stand in a GoogleTest name, so "stall start" with Stop becomes
    // "stall_start_Stop". The cast is needed because std::isalnum is undefined for negative
    // values, which a plain char can have.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  // Indexed by the value of the enum, so the texts must stay in the order in which Reaction lists
  // its members.
  static constexpr const char* kReactions[] = {"Stop", "Destroy", "Drop"};
  return name + "_" + kReactions[static_cast<int>(info.param.reaction)];
}

INSTANTIATE_TEST_SUITE_P(EachCall, ListenerEndsThePlayer, ::testing::ValuesIn(reactionCases()), reactionCaseName);

}  // namespace
}  // namespace brio::test
