#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <brio/player.h>
#include <brio/run_loop.h>

#include "tests/e2e/app.h"
#include "tests/support/live_origin.h"
#include "tests/support/wait.h"

// An app that acts on its player from inside each observer callback: stops it, destroys it, replaces its stream or
// drops its last reference, while the real engine plays. Each pair of callback and action is one test, so that the
// sanitizers see each on its own.

namespace brio {
namespace {

using test::Callback;
using test::LiveOrigin;

enum class Action { Stop, Destroy, ReplaceItem, Drop };

const char* nameOf(Action action) {
  switch (action) {
    case Action::Stop: return "Stop";
    case Action::Destroy: return "Destroy";
    case Action::ReplaceItem: return "ReplaceItem";
    case Action::Drop: return "Drop";
  }
  return "?";
}

/// What the callback's reaction shares with the story. Held by the reaction as well, as a callback on another
/// thread may still be running when the story ends.
struct Hold {
  std::mutex mutex;
  /// The app's only reference to the player; the story reads it under the lock.
  std::shared_ptr<KRPManager> player;
  std::weak_ptr<KRPManager> weak;
  std::atomic<bool> fired{false};
  std::atomic<bool> acted{false};
  std::string replacement;

  std::shared_ptr<KRPManager> get() {
    std::lock_guard lock(mutex);
    return player;
  }
};

void act(Hold& hold, Action action) {
  if (action == Action::Drop) {
    std::shared_ptr<KRPManager> last;
    {
      std::lock_guard lock(hold.mutex);
      last = std::move(hold.player);
    }
    last.reset();
  } else if (const auto player = hold.get()) {
    switch (action) {
      case Action::Stop: player->stop(); break;
      case Action::Destroy: player->destroy(); break;
      case Action::ReplaceItem: player->replaceCurrentItemWithURL(hold.replacement); break;
      case Action::Drop: break;
    }
  }
  hold.acted = true;
}

/// The play a callback comes in, and its origins: the stream's, one of a second source or resolution, and the one
/// of the stream that replaces it.
struct Scene {
  Scene() {
    player->setObserver(observer);
    hold->player = player;
    hold->weak = player;
    hold->replacement = other.url(LiveOrigin::kLiveFlv);
    player.reset();
  }
  ~Scene() {
    if (const auto last = hold->get()) last->destroy();
    {
      std::lock_guard lock(hold->mutex);
      hold->player.reset();
    }
    test::drainMainLoop();
    test::expectAllOnTheMainLoop(*observer);
  }

  void playUrl() {
    hold->get()->setPlayUrl(main.url(LiveOrigin::kLiveFlv));
    hold->get()->play();
  }
  /// Main and backup source, or two resolutions.
  void playData(bool twoResolutions) {
    const auto first = main.url(LiveOrigin::kLiveFlv);
    const auto second = backup.url(LiveOrigin::kLiveFlv);
    hold->get()->setPlayStreamData(twoResolutions ? test::hdAndSd(first, second) : test::mainAndBackup(first, second));
    hold->get()->play();
  }

  bool waitForFirstFrame() {
    return test::runUntil([&] { return observer->firstVideoFrames > 0 || hold->acted; });
  }

  LiveOrigin main{{.seiText = R"({"scene":1})"}};
  LiveOrigin backup;
  LiveOrigin other;
  std::shared_ptr<test::Observer> observer = std::make_shared<test::Observer>();
  std::shared_ptr<Hold> hold = std::make_shared<Hold>();

 private:
  std::shared_ptr<KRPManager> player = KRPManager::initWithType(0);
};

struct Trigger {
  const char* name;
  Callback callback;
  /// The record that the reaction waits for, for `Callback::MonitorLog`.
  const char* record;
  /// Starts a play in which the callback comes, or will once provoked.
  std::function<void(Scene&)> play;
  /// Run on the main loop once the first picture is up (or the reaction ran); may be empty.
  std::function<void(Scene&)> provoke;
};

void plainPlay(Scene& scene) { scene.playUrl(); }

const Trigger kTriggers[] = {
    {"PlayerStatus", Callback::PlayerStatus, nullptr, plainPlay, {}},
    {"FirstVideoFrame", Callback::FirstVideoFrame, nullptr, plainPlay, {}},
    {"FirstAudioFrame", Callback::FirstAudioFrame, nullptr, plainPlay, {}},
    {"VideoSize", Callback::VideoSize, nullptr, plainPlay, {}},
    // The record a play starts with, written while `play` runs.
    {"StartPlayRecord", Callback::MonitorLog, "start_play", plainPlay, {}},
    {"Sei",
     Callback::Sei,
     nullptr,
     [](Scene& scene) {
       BrioPlayerConfiguration configuration;
       configuration.enableSei = true;
       scene.hold->get()->setConfig(configuration);
       scene.playUrl();
     },
     {}},
    {"Statistics",
     Callback::Statistics,
     nullptr,
     [](Scene& scene) {
       BrioPlayerConfiguration configuration;
       configuration.enableStatisticsCallback = true;
       configuration.statisticsCallbackInterval = 1;
       scene.hold->get()->setConfig(configuration);
       scene.playUrl();
     },
     {}},
    {"Snapshot", Callback::Snapshot, nullptr, plainPlay,
     [](Scene& scene) {
       // The first pictures may not have reached the view yet.
       EXPECT_TRUE(test::runUntil([&] {
         const auto player = scene.hold->get();
         return !player || scene.hold->acted || player->snapshot() == 1;
       }));
     }},
    {"StallStart", Callback::StallStart, nullptr, plainPlay, [](Scene& scene) { scene.main.freeze(); }},
    {"Error",
     Callback::Error,
     nullptr,
     [](Scene& scene) {
       scene.main.refuse();
       scene.playUrl();
     },
     {}},
    {"MainBackupSwitch",
     Callback::MainBackupSwitch,
     nullptr,
     [](Scene& scene) {
       scene.main.refuse();
       scene.playData(false);
     },
     {}},
    {"ResolutionSwitch", Callback::ResolutionSwitch, nullptr, [](Scene& scene) { scene.playData(true); },
     [](Scene& scene) {
       if (const auto player = scene.hold->get()) player->switchResolution(BrioPlayerResolutionSD);
     }},
    {"SharedVideoFrame",
     Callback::VideoFrame,
     nullptr,
     [](Scene& scene) {
       scene.hold->get()->enableVideoFrameObserver(true, BrioPlayerVideoPixelFormatNV12,
                                                   BrioPlayerVideoBufferTypePixelBuffer);
       scene.playUrl();
     },
     {}},
    {"CopiedVideoFrame",
     Callback::VideoFrame,
     nullptr,
     [](Scene& scene) {
       scene.hold->get()->enableVideoFrameObserver(true, BrioPlayerVideoPixelFormatI420,
                                                   BrioPlayerVideoBufferTypeRawData);
       scene.playUrl();
     },
     {}},
    {"AudioFrame",
     Callback::AudioFrame,
     nullptr,
     [](Scene& scene) {
       scene.hold->get()->enableAudioFrameObserver(true, true);
       scene.playUrl();
     },
     {}},
};

constexpr Action kActions[] = {Action::Stop, Action::Destroy, Action::ReplaceItem, Action::Drop};

class ActingListener : public ::testing::TestWithParam<std::tuple<Trigger, Action>> {};

TEST_P(ActingListener, LeavesThePlayerSound) {
  const auto& [trigger, action] = GetParam();
  Scene scene;
  scene.observer->react = [hold = scene.hold, callback = trigger.callback, record = trigger.record, action](
                              Callback heard, KRPManager&, const std::string& detail) {
    if (heard != callback || (record && detail != record) || hold->fired.exchange(true)) return;
    // The player is the main loop's, so a callback on another thread acts through it; dropping a reference is
    // allowed anywhere.
    if (main_loop::isCurrent() || action == Action::Drop) return act(*hold, action);
    main_loop::post([hold, action] { act(*hold, action); });
  };

  trigger.play(scene);
  if (trigger.provoke) {
    ASSERT_TRUE(scene.waitForFirstFrame());
    if (!scene.hold->acted) trigger.provoke(scene);
  }
  ASSERT_TRUE(test::runUntil([&] { return scene.hold->acted.load(); })) << "the callback never came";
  test::drainMainLoop();

  switch (action) {
    case Action::Stop:
    case Action::Destroy: {
      const auto player = scene.hold->get();
      ASSERT_TRUE(player);
      EXPECT_NE(player->state(), KRPManagerStatePlaying);
      EXPECT_NE(player->state(), KRPManagerStatePaused);
      break;
    }
    case Action::ReplaceItem: {
      // The replaced stream plays when asked.
      const auto player = scene.hold->get();
      ASSERT_TRUE(player);
      player->play();
      EXPECT_TRUE(test::runUntil([&] { return !scene.other.requests().empty(); }));
      break;
    }
    case Action::Drop:
      // Nothing that the engine or a queue still holds keeps the player once they are done.
      EXPECT_TRUE(test::runUntil([&] { return scene.hold->weak.expired(); }));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(E2E, ActingListener,
                         ::testing::Combine(::testing::ValuesIn(kTriggers), ::testing::ValuesIn(kActions)),
                         [](const auto& info) {
                           return fmt::format("{}_{}", std::get<0>(info.param).name, nameOf(std::get<1>(info.param)));
                         });

}  // namespace
}  // namespace brio
