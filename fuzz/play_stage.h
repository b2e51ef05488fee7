#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <brio/error.h>
#include <brio/player.h>
#include <brio/player_observer.h>

#include "fuzz/input.h"
#include "manager/manager_internals.h"
#include "platform/clock.h"
#include "platform/player_core.h"
#include "platform/value.h"
#include "stream/player_item.h"
#include "tests/support/fake_host_resolver.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted/scripted_engine.h"
#include "tests/support/wait.h"

// A player of the core type over the scripted engine, on the manual clock, for fuzz targets that carry outside
// input through to a play. Everything runs on the fuzzer's thread, which is the main loop's.

namespace brio::fuzz {

/// Counts the plays that the quality records open and close.
class RecordCounter : public BrioPlayerObserver {
 public:
  void onMonitorLog(KRPManager&, const Value& record, const std::string&) override {
    const auto key = textAt(record, "event_key");
    starts += key == "start_play";
    stops += key == "play_stop";
  }

  int starts = 0;
  int stops = 0;
};

class PlayStage {
 public:
  PlayStage() {
    test::scriptedEngine().reset();
    player = KRPManager::initWithPlayerType(1);
    player->setObserver(records);
  }
  ~PlayStage() {
    if (player) player->destroy();
    player.reset();
    test::drainMainLoop();
    test::scriptedEngine().reset();
  }
  PlayStage(const PlayStage&) = delete;
  PlayStage& operator=(const PlayStage&) = delete;

  KRPManager::Internals& internals() { return internalsOf(*player); }
  /// The core behind the player; null until a play made one.
  test::ScriptedCore* core() { return test::scriptedEngine().lastCore(); }

  /// Lets `seconds` pass on the library's clock and runs what came due.
  void advance(double seconds) {
    clock.advance(Seconds(seconds));
    test::drainMainLoop();
  }

  /// The core opens the stream and renders its first frame, as a healthy origin lets it.
  void renderFirstFrame() {
    auto* played = core();
    if (!played) return;
    played->changeItemStatus(ItemStatus::ReadyToPlay);
    played->changePlaybackState(PlaybackState::Playing);
    played->changeItemStatus(ItemStatus::FirstFrameRendered);
    test::drainMainLoop();
  }

  /// The connection to the origin breaks, which starts recovery.
  void failConnection() {
    if (auto* played = core()) {
      played->fail(Error{.domain = "NSURLErrorDomain", .code = -1005});
      test::drainMainLoop();
    }
  }

  /// Stops the play and checks that each play the records opened was closed by exactly one "play_stop".
  void stopAndCheck() {
    player->stop();
    test::drainMainLoop();
    if (records->stops != records->starts) {
      fprintf(stderr, "%d start_play, %d play_stop\n", records->starts, records->stops);
      std::abort();
    }
  }

  test::ManualClock clock;
  test::FakeHostResolver resolver;
  std::shared_ptr<RecordCounter> records = std::make_shared<RecordCounter>();
  std::shared_ptr<KRPManager> player;
};

}  // namespace brio::fuzz
