/*
 * Takes a manager through play, pause, stop, close, reset, item replacement and RTS preload
 * against a scripted core, and checks its state, the calls the core receives and the statuses and
 * records the observer hears. Part of the work is finished on the main loop, so tests run it with
 * runUntil() or drainMainLoop() before they look, and core() may be null until an item has got
 * that far. One group of tests acts on the player from inside its own callbacks, where it can be
 * stopped, destroyed or released in the middle of a call. The preload tests turn on whether the
 * core has answered: an unanswered preload gives way, an answered one is held for the next play.
 */
#include <functional>
#include <map>
#include <thread>

#include "player/own_player.h"
#include "player/player_pool.h"
#include "player/sys_player.h"
#include "stream/fallback_info.h"
#include "tests/support/child_process.h"
#include "tests/support/manager_story.h"

namespace brio::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

class Playback : public ManagerStory {
 public:
  /// Makes the current item's variant a low-latency RTS one.
  void makeRts() { item()->preferences()->setFormatType(KRPMediaFormatTypeLLS); }
  // Marks the format in two places, as the variant's type and as its SuggestFormat option.
  // makeRts() sets just the type, which is enough for the pause and retry rules, while items meant
  // for preloading get both.
  static void suggestRts(KRPPlayerItemPreferences& preferences) {
    preferences.setFormatType(KRPMediaFormatTypeLLS);
    preferences.options["SuggestFormat"] = KRPMediaFormatTypeLLS;
  }

  /// An RTS item whose variant asks for a preload.
  std::shared_ptr<KRPPlayerItem> rtsItem(const std::string& url = "http://127.0.0.1/live/rts.flv") {
    auto rts = KRPPlayerItem::playerItemWithURL(Url::parse(url));
    suggestRts(*rts->preferences());
    // This is the variant's request for a preload. An RTS item without LLSConfig is refused, as
    // the refusal test shows by erasing it.
    rts->preferences()->options["LLSConfig"] = {{"EnablePreload", 1}};
    return rts;
  }

  /// The core answers that the RTS preload has its answer.
  void answerPreload() {
    // The answer 1 marks the preload as answered. It is given to the current core, so a test has
    // to wait until core() is no longer null before calling this.
    core()->answerInt(static_cast<int32_t>(KRPOption::keyForIdentifier(option::RtsPreloadResult)), 1);
  }
};

TEST_F(Playback, ANewPlayerStartsIdleWithItsDefaults) {
  auto& in = internals();
  EXPECT_EQ(in.state, KRPManagerStateIdle);
  EXPECT_EQ(in.playbackState, 0);
  EXPECT_EQ(in.retryMaximumTimesInError, 50);
  EXPECT_EQ(in.retryTimeIntervalInError, 5.0);
  // Compared with a fresh configuration and not with a number, so the check follows that default
  // if it changes.
  EXPECT_EQ(in.maxMainToBackCount, BrioPlayerConfiguration{}.retryMaxCount);
  // The same -1 that reset() puts back.
  EXPECT_EQ(in.rtsRetryMaxCount, -1);
  EXPECT_EQ(in.currentVideoBitrate, -1);
  EXPECT_EQ(in.session.stallCounterIntervalInMillSeconds, 2000);
  EXPECT_EQ(in.monitoringUserInfo, (Value{{"product_line", "live"}}));
  EXPECT_EQ(in.videoFilterEnableMap.get(), (Value{{"11", 1}}));
  EXPECT_EQ(scriptedEngine().getGlobalValue(22), Value(1));
  EXPECT_EQ(item(), nullptr);
}

TEST_F(Playback, OwnPlayerChoosesTheBackend) {
  const auto system = KRPManager::initWithOwnPlayer(false);
  // The pointer cast gives null for any other class, so a non-null result proves which backend was
  // made.
  EXPECT_NE(dynamic_cast<KRPSysPlayer*>(internalsOf(*system).player()->player().get()), nullptr);
  const auto core = KRPManager::initWithOwnPlayer(true);
  EXPECT_NE(dynamic_cast<KRPOwnPlayer*>(internalsOf(*core).player()->player().get()), nullptr);
  // The setting is changed before the manager is made, because the backend is chosen while it is
  // being created. The wrapper stays a KRPOwnPlayer with the setting on.
  setting("live_sdk_use_rear_player_core", true);
  const auto rear = KRPManager::initWithOwnPlayer(true);
  EXPECT_NE(dynamic_cast<KRPOwnPlayer*>(internalsOf(*rear).player()->player().get()), nullptr);
}

// The app's log callback belongs to the process and can't be taken back, so this story runs in a process of its own.
TEST_F(Playback, OnlyTheFirstLogCallbackIsTakenUnlessTheSettingsAllowChanges) {
  expectCleanInChildProcess([&] {
    std::vector<std::string> heard;
    const auto callbackNamed = [&](std::string name) {
      // The player's own log lines can pass through the same callback, so just the exact text
      // "probe" counts. The name is captured by copy because the returned lambda lives on after
      // callbackNamed() has returned and its parameter is gone.
      return [&heard, name](uint64_t, const std::string&, const std::string& message) {
        if (message == "probe") heard.push_back(name);
      };
    };
    // An empty callback does not use up the one chance to set it: "first" is still accepted
    // afterwards.
    KRPManager::setLogCallback({});
    EXPECT_FALSE(KRPManager::logCallback());

    KRPManager::setLogCallback(callbackNamed("first"));
    // Refused without an error, so the probe that follows is heard by "first". Once the setting
    // allows changes, "third" takes over and hears the second probe, which gives the two names
    // expected below.
    KRPManager::setLogCallback(callbackNamed("second"));
    KRPTool::reportOrva(2, "QzVideoLive", "probe");
    setting("live_sdk_allow_change_log_callback", true);
    KRPManager::setLogCallback(callbackNamed("third"));
    KRPTool::reportOrva(2, "QzVideoLive", "probe");
    EXPECT_THAT(heard, ElementsAre("first", "third"));
    ASSERT_TRUE(KRPManager::logCallback());
    KRPManager::logCallback()(2, "QzVideoLive", "probe");
    EXPECT_EQ(heard.back(), "third");
  });
}

TEST_F(Playback, BackendStatesMapToThePublicStatus) {
  // Backend state on the left, statuses the observer should hear on the right. The two number
  // ranges differ: backend 2 is reported as 1, and backend 1 as 3. State 0, which a new player
  // already has, reports nothing. The manager's playbackState keeps the backend's number and not
  // the public one.
  const std::map<int64_t, std::vector<int64_t>> expected = {{0, {}}, {1, {3}}, {2, {1}}, {3, {2}}, {4, {4}}};
  for (const auto& [state, statuses] : expected) {
    observer->statuses.clear();
    internals().player()->setPlaybackState(state);
    EXPECT_EQ(observer->statuses, statuses) << "backend state " << state;
    EXPECT_EQ(internals().playbackState, state);
  }
  // Stop, close and reset each set the backend's stopped state again: the observer hears it once.
  observer->statuses.clear();
  internals().player()->setPlaybackState(1);
  internals().player()->setPlaybackState(1);
  EXPECT_EQ(observer->statuses, std::vector<int64_t>{3});

  observer.reset();
  internals().player()->setPlaybackState(2);
  EXPECT_EQ(internals().playbackState, 2) << "kept without an observer";
}

// What clears the count is the step out of backend state 2. Going from 2 to 4 takes it from 3 to
// 0, while going from 4 to 1 leaves it at 3. The count is set after state 2 has been reached, so
// nothing but the step out of it can be what clears it.
TEST_F(Playback, AnRtsStreamLeavingPlayingCountsItsRetriesAgain) {
  useURL();
  makeRts();
  internals().player()->setPlaybackState(2);
  internals().rtsRetryTimes = 3;
  internals().player()->setPlaybackState(4);
  EXPECT_EQ(internals().rtsRetryTimes, 0);

  internals().rtsRetryTimes = 3;
  internals().player()->setPlaybackState(1);
  EXPECT_EQ(internals().rtsRetryTimes, 3) << "the previous state was not playing";
}

TEST_F(Playback, PlayStartsTheStreamOnce) {
  playURL();
  EXPECT_EQ(player->state(), KRPManagerStatePlaying);
  EXPECT_TRUE(logs.has(2, "State change from stop to start."));
  EXPECT_EQ(controller().playableURL(), item()->preferences()->playableURL());
  EXPECT_THAT(playedURL(), ::testing::HasSubstr("127.0.0.1/live/stream.flv"));
  EXPECT_TRUE(core()->received("play"));
  EXPECT_THAT(observer->recordKeys(), Contains("start_play"));

  // The number of items handed over is noted before the second play(), which must log a warning
  // and give the core nothing new.
  const size_t given = core()->count("replaceCurrentItem");
  player->play();
  EXPECT_TRUE(logs.has(3, "superfluous play calling happened"));
  EXPECT_EQ(core()->count("replaceCurrentItem"), given);
  EXPECT_EQ(player->state(), KRPManagerStatePlaying);
}

TEST_F(Playback, PlayWithoutAStreamDoesNothing) {
  player->play();
  EXPECT_EQ(player->state(), KRPManagerStateIdle);
  // With no item there is nothing to hand over, so not even a core is created.
  EXPECT_EQ(core(), nullptr);
}

TEST_F(Playback, PauseStopsTheControllerAndPlayResumesWithoutANewSession) {
  player->pause();
  EXPECT_EQ(player->state(), KRPManagerStateIdle) << "pause outside playing does nothing";

  playURL();
  // Forgets the calls made by the start, so that the ones checked below come from the pause alone.
  core()->clearCalls();
  player->pause();
  EXPECT_EQ(player->state(), KRPManagerStatePaused);
  // To the core a pause is a stop, but for the records the play goes on: no play_stop is
  // published, and resuming publishes no second start_play.
  EXPECT_TRUE(core()->received("stop"));
  EXPECT_FALSE(core()->received("pause"));
  EXPECT_THAT(observer->recordKeys(), Not(Contains("play_stop")));

  // Marks where the records of the first play end. Its start_play is still in the list, so only
  // the keys after this point can show whether the resume published another.
  const auto starts = observer->recordKeys().size();
  logs.clear();
  player->play();
  EXPECT_EQ(player->state(), KRPManagerStatePlaying);
  EXPECT_TRUE(logs.has(2, "State change from pause to start."));
  EXPECT_FALSE(logs.has(2, "State change from stop to start."));
  const auto keys = observer->recordKeys();
  const std::vector<std::string> later(keys.begin() + static_cast<ptrdiff_t>(starts), keys.end());
  EXPECT_THAT(later, Not(Contains("start_play")));
}

TEST_F(Playback, PauseOfAnRtsStreamIsAStop) {
  playURL();
  // The variant becomes RTS when the play is already running, so the start was an ordinary one and
  // the pause is what meets the new format.
  makeRts();
  player->pause();
  EXPECT_EQ(player->state(), KRPManagerStateStopped);
  EXPECT_TRUE(logs.has(3, "replace pause with stop in rts!"));
  EXPECT_THAT(observer->recordKeys(), Contains("play_stop"));
}

TEST_F(Playback, EveryStopPutsThePerPlayStateBack) {
  playURL();
  auto& in = internals();
  // A null entry will do, because the test looks only at whether the list has been emptied.
  in.fallbackInfoList.push_back(nullptr);
  // Switches off "11", which is on by default, and adds "12", which the default map does not have.
  // The stop turns both back to 1 and keeps the added key, so it goes through the map's entries
  // and does not put the default map back.
  in.videoFilterEnableMap.set(Value{{"11", 0}, {"12", 0}});
  in.manualSwitchResolution.set("hd");
  in.enableReportAlgoSei = 1;

  player->stop();
  EXPECT_EQ(player->state(), KRPManagerStateStopped);
  EXPECT_TRUE(logs.has(2, "State change to stop."));
  // Option identifiers with the value each one rests at after a stop, 0 for most and -1 for 157
  // and 379. The values must be present in the cache as numbers, since a missing entry would read
  // as null and fail.
  const std::map<OptionId, int64_t> cleared = {{124, 0}, {156, 0}, {157, -1}, {346, 0}, {345, 0}, {313, 0},
                                               {314, 0}, {26, 0},  {282, 0},  {25, 0},  {379, -1}};
  for (const auto& [identifier, value] : cleared) EXPECT_EQ(optionValue(identifier), Value(value)) << identifier;
  EXPECT_THAT(in.fallbackInfoList, IsEmpty());
  EXPECT_EQ(in.videoFilterEnableMap.get(), (Value{{"11", 1}, {"12", 1}}));
  EXPECT_EQ(in.manualSwitchResolution.get(), "none");
  EXPECT_EQ(in.enableReportAlgoSei, 0);
  EXPECT_FALSE(in.callPlay);
  EXPECT_THAT(observer->recordKeys(), Contains("play_stop"));
}

TEST_F(Playback, CloseClosesOnceAndAnAsynchronousCloseOnlyOnce) {
  playURL();
  // The flag holds for a single close. The first close passes it to the core and clears it, so the
  // later one in this test takes the immediate path.
  internals().playback.enableCloseAsync = true;
  player->close();
  EXPECT_EQ(player->state(), KRPManagerStateClosed);
  EXPECT_TRUE(core()->received("close(async)"));
  EXPECT_FALSE(internals().playback.enableCloseAsync);
  EXPECT_EQ(internals().playbackState, 1) << "a closing facade is not pooled";

  core()->clearCalls();
  player->close();
  EXPECT_THAT(core()->calls(), IsEmpty()) << "a closed player closes no more";

  // A closed player can be played again. The wait matters because the close below is checked call
  // by call and needs a core that already has its item. The list must match in order: the core is
  // stopped before it is closed.
  playUntilCoreHasItem();
  core()->clearCalls();
  player->close();
  EXPECT_THAT(core()->calls(), ElementsAre("stop", "closeWithoutRelease")) << "stopped, then closed at once";
}

TEST_F(Playback, AResolutionStillOutWhenThePlayEndsAnswersNoOne) {
  const struct {
    const char* name;
    std::function<void(Playback&)> end;
  } kEnds[] = {
      {"stop", [](Playback& story) { story.player->stop(); }},
      {"close", [](Playback& story) { story.player->close(); }},
      {"asynchronous close",
       [](Playback& story) {
         // The close reads this flag, so it has to be set before close() is called.
         story.internals().playback.enableCloseAsync = true;
         story.player->close();
       }},
  };
  for (const auto& [name, end] : kEnds) {
    SCOPED_TRACE(name);
    // Every round gets a new player and a new observer, so its records hold nothing from the round
    // before.
    player = KRPManager::initWithPlayerType(1);
    observer = std::make_shared<RecordingObserver>();
    player->setObserver(observer);
    // Held before the play starts, so that the lookup cannot finish before the play has been
    // ended.
    resolver.hold();
    // A host name in place of the numeric address used elsewhere, so that the play has to go
    // through the resolver.
    useURL("http://live.test/live/stream.flv");
    player->play();
    ASSERT_TRUE(runUntil([&] { return resolver.waiting() == 1; })) << "the play waits for its resolver";
    end(*this);
    // Taken after the end of the play, so it includes whatever the stop or close published.
    // Anything beyond it could come only from the late answer.
    const auto records = observer->recordKeys();

    // The resolver gives up only now: the play it was asked for has ended, and no one hears of it.
    resolver.release();
    ASSERT_TRUE(runUntil([&] { return resolver.waiting() == 0; }));
    // The resolver having no one waiting does not mean its answer has been dealt with, as that may
    // still be queued on the main loop. Draining the loop gives a late error or record the chance
    // to show up before the checks.
    drainMainLoop();
    EXPECT_THAT(observer->errors, IsEmpty());
    EXPECT_EQ(observer->recordKeys(), records) << "no record after the play's last";
    // Stays at zero over all three rounds: a play that ended while waiting for its address never
    // hands an item to a core.
    EXPECT_EQ(itemsGivenToCores(), 0u);
  }
}

TEST_F(Playback, ResetStopsUnlessTheSettingsSayNot) {
  playURL();
  // Both fields are moved off their defaults to show that reset() restores them even when the
  // setting keeps it from stopping the play.
  internals().specifiedSceneByLOB = 3;
  internals().rtsRetryMaxCount = 7;
  setting("live_sdk_disable_stop_in_reset", true);
  player->reset();
  EXPECT_EQ(player->state(), KRPManagerStatePlaying);
  EXPECT_THAT(observer->recordKeys(), Not(Contains("play_stop")));
  EXPECT_EQ(internals().specifiedSceneByLOB, 0);
  EXPECT_EQ(internals().rtsRetryMaxCount, -1);

  // The first reset left the player playing, so the same play is still there for the second one to
  // stop.
  setting("live_sdk_disable_stop_in_reset", false);
  player->reset();
  EXPECT_EQ(player->state(), KRPManagerStateStopped);
  EXPECT_THAT(observer->recordKeys(), Contains("play_stop"));
}

TEST_F(Playback, ReplacingTheItemStopsAndMovesTheRecordObservation) {
  playURL();
  const auto first = item();
  useURL("http://127.0.0.1/live/other.flv");
  EXPECT_EQ(player->state(), KRPManagerStateStopped);
  EXPECT_NE(item(), first);
  EXPECT_TRUE(logs.has(2, "CurrentItem changed."));

  // The old item is kept alive by the pointer above and its access log can still publish. The
  // count of records must not grow when it does, while a record from the new item's log must come
  // through.
  const auto heard = observer->records.size();
  first->accessLog()->setCurrentAccessLogInfo(Value{{"event_key", "old"}});
  EXPECT_EQ(observer->records.size(), heard) << "the old item's records are no longer heard";
  accessLog()->setCurrentAccessLogInfo(Value{{"event_key", "new"}});
  EXPECT_THAT(observer->recordKeys(), Contains("new"));
}

TEST_F(Playback, AListenerMayReplaceTheItemFromARecordOfThePacketStep) {
  playURL();
  const auto first = item();
  observer->onEvent = [&](KRPManager& manager, const std::string& event) {
    if (event != "onMonitorLog") return;
    // Taken off before the item is replaced, because replacing it stops the play, and the records
    // of that stop would call the handler again.
    observer->onEvent = nullptr;
    internalsOf(manager).playback.replaceCurrentItemWithURL(Url::parse("http://127.0.0.1/live/other.flv"));
  };
  // An audio time stamp going back publishes a record from inside the step, which pins the item meanwhile.
  internals().session.willReceivePacket(1, 2000, 2000, Value::object());
  // The audio time goes from 2000 back to 1000, which makes the step publish its
  // timestamp_rollback record and so run the handler above.
  internals().session.willReceivePacket(1, 1000, 1000, Value::object());
  EXPECT_THAT(observer->recordKeys(), Contains("timestamp_rollback"));
  EXPECT_NE(item(), first);
}

TEST_F(Playback, ListenersMayStopDestroyOrDropThePlayerInsideAStatusCall) {
  for (const std::string reaction : {"stop", "destroy", "drop"}) {
    SCOPED_TRACE(reaction);
    player = KRPManager::initWithPlayerType(1);
    player->setObserver(observer);
    playURL();
    observer->onEvent = [&](KRPManager& manager, const std::string& event) {
      if (event != "onPlayerStatusUpdate") return;
      // The handler removes itself before it reacts, because stopping or destroying can report
      // another status and would enter it a second time.
      observer->onEvent = nullptr;
      if (reaction == "stop") manager.stop();
      if (reaction == "destroy") manager.destroy();
      // Gives up the test's own reference while the manager is still in the call that reported the
      // status. The manager has to last until that call has returned.
      if (reaction == "drop") player.reset();
    };
    core()->changePlaybackState(PlaybackState::Playing);
    // Lets the work queued by the status and by the reaction run, so that trouble arising after
    // the callback also falls within the test.
    drainMainLoop();
    if (reaction == "drop") {
      EXPECT_EQ(player, nullptr);
    } else {
      // Accepts Stopped or any higher state, since stop() and destroy() need not leave the player
      // in the same one.
      EXPECT_GE(player->state(), KRPManagerStateStopped);
    }
  }
}

// The engine reports "stopped" from inside its stop, so a listener hears it while the player's stop is under way,
// inside the locks that keep two stops (and effects) apart.
TEST_F(Playback, AListenerMayCloseOrResetThePlayerFromTheStatusItsStopReports) {
  // Switches on the lock around effects too, so the nested call arrives with both locks in play. A
  // reaction that waited for a lock its own thread already holds would hang the test here.
  setting(KRPSettingsItemKeyEnableSetEffectUseLock, true);
  for (const std::string reaction : {"close", "reset", "destroy"}) {
    SCOPED_TRACE(reaction);
    player = KRPManager::initWithPlayerType(1);
    player->setObserver(observer);
    playURL();
    core()->changePlaybackState(PlaybackState::Playing);
    // Makes the core report its stopped state from within the stop call and not later through the
    // main loop. Without this the listener would run after the player's stop had returned, and
    // nothing would be nested.
    core()->reportStopAtOnce(true);
    observer->onEvent = [&](KRPManager& manager, const std::string& event) {
      if (event != "onPlayerStatusUpdate") return;
      observer->onEvent = nullptr;
      if (reaction == "close") manager.close();
      if (reaction == "reset") manager.reset();
      if (reaction == "destroy") manager.destroy();
    };
    player->stop();
    drainMainLoop();
    EXPECT_GE(player->state(), KRPManagerStateStopped);
  }
}

TEST_F(Playback, AListenerMayDropThePlayerFromTheFinalRecordOfAStop) {
  playURL();
  observer->onEvent = [&](KRPManager&, const std::string& event) {
    // The record is already in the observer's list when this runs, so the last key is that of the
    // record being delivered. Earlier records of the same stop are let through, and the player is
    // dropped at the final one, while its stop() is still running.
    if (event == "onMonitorLog" && observer->recordKeys().back() == "play_stop") player.reset();
  };
  player->stop();
  EXPECT_EQ(player, nullptr);
  EXPECT_THAT(observer->recordKeys(), Contains("play_stop"));
}

TEST_F(Playback, APlayerReleasedWhilePlayingIsPooledOnlyWhenPoolingIsOn) {
  auto& pool = KRPPlayerPool::sharedInstance();
  // The pool is shared by the whole process and may hold players already, so the test compares
  // against this count and not against zero.
  const auto parked = pool.playerArray().size();

  playURL();
  core()->changePlaybackState(PlaybackState::Playing);
  drainMainLoop();
  ASSERT_EQ(internals().playbackState, 2);
  // A weak pointer, because a strong one would itself keep the facade alive and the check for its
  // release could never succeed.
  const std::weak_ptr<KRPPlayer> unpooled = internals().player();
  player.reset();
  EXPECT_EQ(pool.playerArray().size(), parked);
  EXPECT_TRUE(unpooled.expired()) << "released with its facade";

  player = KRPManager::initWithPlayerType(1);
  playURL();
  core()->changePlaybackState(PlaybackState::Playing);
  drainMainLoop();
  // Switched on after the play has begun and before the release, which is when it counts. In the
  // first half it stays at its default and nothing is pooled.
  internals().configure.allowsUsePlayerPool = true;
  const auto facade = internals().player();
  player.reset();
  EXPECT_TRUE(logs.has(2, "Player Dealloc without close"));
  ASSERT_EQ(pool.playerArray().size(), parked + 1);
  EXPECT_EQ(pool.playerArray().back()->player(), facade);
  // The pooled facade has been muted by the release, though the test never muted the player.
  EXPECT_TRUE(facade->isMuted());

  // The pool outlives this test, so what it holds is freed and the list emptied to keep later
  // tests from finding the parked player.
  for (const auto& entry : pool.playerArray()) entry->freePlayer();
  pool.setPlayerArray({});
}

TEST_F(Playback, APlayerReleasedOffTheMainThreadSaysSoInARecordToEveryListener) {
  struct Delegate : KRPDelegate {
    void onMonitorLog(const Value& record) override { records.push_back(record); }
    std::vector<Value> records;
  };
  const auto delegate = std::make_shared<Delegate>();

  // Released on the main loop: nothing to say.
  useURL();
  player.reset();
  EXPECT_THAT(observer->recordKeys(), Not(Contains("illegal_call")));

  player = KRPManager::initWithPlayerType(1);
  player->setObserver(observer);
  player->setDelegate(delegate);
  useURL();
  // The player is moved into the thread's lambda, which then holds the test's last reference, so
  // the destructor runs on that thread. The lambda is mutable because reset() changes its captured
  // pointer. The join makes sure the destruction has finished before the records are read.
  std::thread([released = std::move(player)]() mutable { released.reset(); }).join();
  const Value record = observer->lastRecord("illegal_call");
  ASSERT_FALSE(record.is_null());
  EXPECT_EQ(record["api_name"], "dealloc");
  EXPECT_THAT(textAt(record, "context_info").value_or(""), ::testing::StartsWith("thread "));
  EXPECT_TRUE(record.contains("event_index"));
  EXPECT_EQ(record["log_type"], "live_client_monitor_log");
  ASSERT_THAT(delegate->records, Not(IsEmpty()));
  // The delegate and the observer must be given the same record, down to its event index.
  EXPECT_EQ(delegate->records.back(), record);
}

TEST_F(Playback, PreloadRefusesWhatItCannotPreload) {
  // The app accepts RTS here, so the refusals below come from the items and the player's state.
  player->setIsRtsChoosenByLOB([] { return true; });
  auto& playback = internals().playback;
  playback.preload(KRPPlayerItem::playerItemWithURL(Url::parse(kStreamURL)));
  EXPECT_TRUE(logs.has(3, "RTM_TRACE_PRELOAD not rts room, should not invoke preload."));
  auto unasked = rtsItem();
  // The item is still RTS but no longer asks for a preload, which leads to a different refusal
  // from the plain stream above.
  unasked->preferences()->options.erase("LLSConfig");
  playback.preload(unasked);
  EXPECT_TRUE(logs.has(3, "RTM_TRACE_PRELOAD not support preload"));
  EXPECT_FALSE(playback.isPreloading());

  playback.preload(rtsItem());
  EXPECT_TRUE(playback.isPreloading());
  EXPECT_TRUE(logs.has(4, "RTM_TRACE_PRELOAD prepare preload rts:rts"));
  EXPECT_NE(player->state(), KRPManagerStatePlaying) << "a preload is no play";
  EXPECT_EQ(optionValue(option::RtsPreloading), Value(1));
  ASSERT_TRUE(runUntil([&] { return core() && core()->received("replaceCurrentItem"); }));
  // The preload state is 0 while a preload is under way. Other tests here see it become 1 when a
  // play takes up an answered preload and -1 when a stop ends an unanswered one.
  EXPECT_EQ(playback.getPreloadState(), 0);
  playback.preload(rtsItem());
  EXPECT_TRUE(logs.has(3, "RTM_TRACE_PRELOAD preloading now, should not invoke preload"));

  // Ends the preload by hand. Otherwise the next refusal would be for a preload already running
  // and not for the player being in play.
  playback.setPreloadingState(false);
  playURL();
  playback.preload(rtsItem());
  EXPECT_TRUE(logs.has(3, "RTM_TRACE_PRELOAD play state now, should not invoke preload"));
}

TEST_F(Playback, APreloadWithoutAnAnswerGivesWayToAStop) {
  player->setIsRtsChoosenByLOB([] { return true; });
  auto& playback = internals().playback;
  playback.preload(rtsItem());
  // Waits until the preload has reached a core, so the stop meets one that is really under way. No
  // answer is ever given, and that is why the stop goes through.
  ASSERT_TRUE(runUntil([&] { return core() != nullptr; }));
  player->stop();
  EXPECT_TRUE(logs.has(3, "RTM_TRACE_PRELOAD preloading, but no result, no need wait, just stop it!"));
  EXPECT_FALSE(playback.isPreloading());
  EXPECT_EQ(player->state(), KRPManagerStateStopped);
  EXPECT_EQ(optionValue(option::RtsPreloading), Value(0));
  EXPECT_EQ(playback.getPreloadState(), -1) << "the stop ended the preload";
}

TEST_F(Playback, AnAnsweredPreloadHoldsUntilPlayTurnsItIntoPlayback) {
  player->setIsRtsChoosenByLOB([] { return true; });
  auto& playback = internals().playback;
  playback.preload(rtsItem());
  ASSERT_TRUE(runUntil([&] { return core() != nullptr; }));
  answerPreload();
  const auto preloaded = item();

  // With the answer in, stop, close and reset are each turned away with a warning, so the prepared
  // stream survives until play() is called.
  player->stop();
  player->close();
  player->reset();
  EXPECT_TRUE(logs.has(3, "preload answer got! no need call stop!"));
  EXPECT_TRUE(logs.has(3, "preload answer got! no need call close!"));
  EXPECT_TRUE(logs.has(3, "preload answer got! no need call reset!"));
  EXPECT_NE(player->state(), KRPManagerStatePlaying);
  EXPECT_NE(player->state(), KRPManagerStateClosed);

  // A new item object, but with the same default URL as the one being preloaded. It is taken for
  // the same stream and dropped, so the current item stays the very object that was preloaded.
  internals().playback.replaceCurrentItemWithPlayerItem(rtsItem());
  EXPECT_TRUE(logs.has(3, "RTS_Preload same stream is preloading, no need replace item again."));
  EXPECT_EQ(item(), preloaded);

  // From here on every refresh would make a new identifier.
  preloaded->updateLiveStreamSessionID();
  const auto sessionID = preloaded->currentLiveStreamSessionID();
  // The play takes over the prepared stream: the preload flag and its option go back to off, and
  // the session identifier read above must be unchanged afterwards.
  player->play();
  EXPECT_TRUE(logs.has(3, "RTM_TRACE_PRELOAD Preload rts hit, prepareToPlay."));
  EXPECT_EQ(player->state(), KRPManagerStatePlaying);
  EXPECT_FALSE(playback.isPreloading());
  EXPECT_EQ(playback.getPreloadState(), 1);
  EXPECT_EQ(accessLog()->preloadingState(), 1) << "the records tell the preload's outcome";
  EXPECT_EQ(optionValue(option::RtsPreloading), Value(0));
  EXPECT_EQ(preloaded->liveVVSessionID, sessionID) << "the preload's session goes on";
}

TEST_F(Playback, APlayWhoseSetUpGivesUpThePreloadStillPlays) {
  bool rtsChosen = true;
  // The callback captures the variable by reference, so changing it later changes the answer
  // without installing a new callback.
  player->setIsRtsChoosenByLOB([&] { return rtsChosen; });
  auto& playback = internals().playback;
  playback.preload(rtsItem());
  ASSERT_TRUE(playback.isPreloading());

  // By the app's play the business no longer takes RTS: the set-up resets the preload and plays the FLV variant.
  rtsChosen = false;
  // The preload may already have handed an item to a core, so the test waits for the count to rise
  // above this value and not for a first item.
  const size_t given = itemsGivenToCores();
  player->play();
  EXPECT_TRUE(logs.has(3, "RTM_TRACE_PRELOAD resetPreloadPlayer"));
  EXPECT_FALSE(playback.isPreloading());
  EXPECT_EQ(player->state(), KRPManagerStatePlaying);
  EXPECT_TRUE(runUntil([&] { return itemsGivenToCores() > given; })) << "the play reached the core";

  player->stop();
  // Exactly one pair of records: neither the preload nor giving it up publishes a start or stop of
  // its own.
  EXPECT_THAT(observer->recordKeys(), ElementsAre("start_play", "play_stop"));
}

TEST_F(Playback, APlayThatAPreloadWithoutAnAnswerHeldBackStillEndsWithItsStopRecord) {
  player->setIsRtsChoosenByLOB([] { return true; });
  internals().playback.preload(rtsItem());
  // The play is held back, yet its start_play has already been published, so a play_stop is owed
  // for it later on.
  player->play();
  EXPECT_NE(player->state(), KRPManagerStatePlaying) << "the preload holds the play back";
  // A second play begins a new session, and the first play's records end before it.
  player->play();
  EXPECT_THAT(observer->recordKeys(), ElementsAre("start_play", "play_stop", "start_play"));
  // Replacing the item ends the second play. The records thus come in pairs, start and stop for
  // each of the two plays, although neither was seen playing.
  player->replaceCurrentItemWithURL(kStreamURL);
  EXPECT_THAT(observer->recordKeys(), ElementsAre("start_play", "play_stop", "start_play", "play_stop"));
}

TEST_F(Playback, ReplacingAPreloadWithoutAnAnswerMarksItFailed) {
  player->setIsRtsChoosenByLOB([] { return true; });
  auto& playback = internals().playback;
  playback.preload(rtsItem());
  ASSERT_TRUE(runUntil([&] { return core() != nullptr; }));
  const auto preloaded = item();
  // The new item has the same URL as the one being preloaded. The rule that keeps the current item
  // for the same stream applies to an answered preload. Here there is no answer, so the preload is
  // marked failed and the item is replaced.
  playback.replaceCurrentItemWithPlayerItem(rtsItem());
  EXPECT_TRUE(logs.has(3, "RTM_TRACE_PRELOAD no result"));
  EXPECT_TRUE(playback.isPreloadFailed());
  EXPECT_FALSE(playback.isPreloading());
  EXPECT_NE(item(), preloaded);
}

}  // namespace
}  // namespace brio::test
