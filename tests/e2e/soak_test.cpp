#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <brio/player.h>

#include "tests/e2e/app.h"
#include "tests/support/live_origin.h"
#include "tests/support/wait.h"

// Many players at once against an origin that misbehaves, and many players one after another: the library must
// neither crash, hang nor keep anything a finished player held.

namespace brio {
namespace {

using test::App;
using test::LiveOrigin;

// -103: every retry and fallback failed, the player gave up.
constexpr int64_t kGaveUp = -103;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// A sanitizer has an allocator of its own, which the C library's figures don't see; its leak checker does the job.
constexpr bool kMeasuresMemory = !kSanitized;

size_t entriesIn(const char* directory) {
  size_t count = 0;
  if (DIR* dir = opendir(directory)) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count;
}

struct Footprint {
  size_t threads = 0;
  /// Less the one that reading the list opens.
  size_t descriptors = 0;
  int64_t residentKiB = 0;
  /// What the allocator has handed out and not had back.
  int64_t heapInUseKiB = 0;
};

Footprint footprint() {
  // Pages the allocator keeps only because it may need them again are not the players'.
  malloc_trim(0);
  Footprint now;
  const struct mallinfo2 heap = mallinfo2();
  now.heapInUseKiB = static_cast<int64_t>((heap.uordblks + heap.hblkhd) / 1024);
  now.threads = entriesIn("/proc/self/task");
  now.descriptors = entriesIn("/proc/self/fd") - 1;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    long pages = 0;
    long resident = 0;
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) == 2)
      now.residentKiB = resident * (sysconf(_SC_PAGESIZE) / 1024);
    std::fclose(statm);
  }
  return now;
}

std::string describe(const Footprint& footprint) {
  return fmt::format("{} threads, {} descriptors, {} KiB resident, {} KiB of heap in use", footprint.threads,
                     footprint.descriptors, footprint.residentKiB, footprint.heapInUseKiB);
}

// ---- A crowd of players, one misbehaving origin ------------------------------------------------------------------

// Under a sanitizer every player's threads run several times slower, and sixteen of them no longer keep up with
// real time on a shared machine; four still race each other through the same faults.
constexpr int kPlayers = kSanitized ? 4 : 16;

class Crowd {
 public:
  explicit Crowd(const LiveOrigin& origin) {
    for (int i = 0; i < kPlayers; ++i) {
      auto& app = *apps_.emplace_back(std::make_unique<App>());
      // Shared pictures cost nothing to hand over, and count that each player goes on drawing.
      app.player->enableVideoFrameObserver(true, BrioPlayerVideoPixelFormatNV12, BrioPlayerVideoBufferTypePixelBuffer);
      app.player->setPlayUrl(origin.url(fmt::format("{}?player={}", LiveOrigin::kLiveFlv, i)));
      app.player->play();
    }
  }

  /// What one player had heard when a wait began.
  struct Heard {
    int64_t frames = 0;
    size_t errors = 0;
  };

  /// Whether `condition` came to hold for every player, each on its own and against what it had heard at the call.
  /// Callbacks arrive only while the main loop runs, so whatever a fault caused just before the call comes after it.
  bool waitForEach(const std::function<bool(const App&, const Heard&)>& condition) {
    std::vector<Heard> atCall;
    for (const auto& app : apps_) atCall.push_back({app->observer->videoFrames, app->observer->errorCodes().size()});
    return test::runUntil(
        [&] {
          for (size_t i = 0; i < apps_.size(); ++i) {
            if (!condition(*apps_[i], atCall[i])) return false;
          }
          return true;
        },
        std::chrono::seconds(60));
  }

  /// Waits until every player has drawn pictures since the call.
  bool waitUntilEachDraws() {
    return waitForEach(
        [](const App& app, const Heard& heard) { return app.observer->videoFrames >= heard.frames + 15; });
  }

  std::vector<std::unique_ptr<App>>& apps() { return apps_; }

 private:
  std::vector<std::unique_ptr<App>> apps_;
};

TEST(Soak, ACrowdOfPlayersLivesThroughAnOriginThatFreezesCutsAndCorrupts) {
  LiveOrigin origin;
  Crowd crowd(origin);
  ASSERT_TRUE(
      crowd.waitForEach([](const App& app, const Crowd::Heard&) { return app.observer->firstVideoFrames > 0; }));
  ASSERT_TRUE(crowd.waitUntilEachDraws());

  // Frozen: each player stalls, or, when its connection was new and got nothing, times out and retries; it draws
  // again once the bytes flow.
  origin.freeze();
  EXPECT_TRUE(crowd.waitForEach([](const App& app, const Crowd::Heard& heard) {
    return app.observer->stallStarts > 0 || app.observer->errorCodes().size() > heard.errors;
  }));
  origin.serve();
  EXPECT_TRUE(crowd.waitUntilEachDraws()) << "after the freeze";

  // Cut: each player loses its connection, retries, and plays from a new one once the origin serves again.
  origin.cut();
  EXPECT_TRUE(crowd.waitForEach(
      [](const App& app, const Crowd::Heard& heard) { return app.observer->errorCodes().size() > heard.errors; }));
  origin.serve();
  EXPECT_TRUE(crowd.waitUntilEachDraws()) << "after the cut";

  // Corrupt: garbage in place of media, until the origin serves media again.
  origin.corrupt();
  const int64_t sentAtCorruption = origin.bytesSent();
  ASSERT_TRUE(test::runUntil([&] { return origin.bytesSent() > sentAtCorruption + kPlayers * 500'000; },
                             std::chrono::seconds(60)));
  origin.serve();
  EXPECT_TRUE(crowd.waitUntilEachDraws()) << "after the corruption";

  for (auto& app : crowd.apps()) {
    SCOPED_TRACE(testing::PrintToString(app->observer->errorCodes()));
    EXPECT_EQ(app->player->state(), KRPManagerStatePlaying);
    const auto errors = app->observer->errorCodes();
    EXPECT_EQ(std::ranges::count(errors, kGaveUp), 0) << "no player gives up while its origin comes back";
    test::expectAllOnTheMainLoop(*app->observer);
  }
  for (auto& app : crowd.apps()) app->player->destroy();
  test::drainMainLoop();
  for (auto& app : crowd.apps()) {
    EXPECT_EQ(app->observer->recordCount("start_play"), 1U);
    EXPECT_EQ(app->observer->recordCount("play_stop"), 1U) << "each play's stop is written once";
  }
}

// ---- Five hundred players in turn ---------------------------------------------------------------------------------

constexpr int kCycles = 500;
constexpr int kSettlingCycles = 10;
// Heap that may grow between the two readings: the sound library keeps some 200 bytes of each audio device it
// opened. A leak of 2 KiB a cycle would be more.
constexpr int64_t kHeapSlackKiB = 512;

/// One app's whole life: made, played to its first picture, destroyed. False, with why on stderr, when no picture
/// came.
bool playOnceAndDestroy(const LiveOrigin& origin, int cycle) {
  App app;
  app.player->setPlayUrl(origin.url(LiveOrigin::kLiveFlv));
  app.player->play();
  if (!app.waitForFirstFrame()) {
    std::fprintf(stderr, "cycle %d showed no picture: errors %s\n", cycle,
                 testing::PrintToString(app.observer->errorCodes()).c_str());
    return false;
  }
  app.player->destroy();
  return true;
}

/// Runs in a process of its own, and ends it: 0 when the cycles left nothing behind.
[[noreturn]] void cycleAndCompare() {
  LiveOrigin origin;
  for (int cycle = 0; cycle < kSettlingCycles; ++cycle) {
    if (!playOnceAndDestroy(origin, cycle)) std::_Exit(2);
  }
  test::drainMainLoop();
  origin.forgetRequests();
  const Footprint settled = footprint();

  for (int cycle = kSettlingCycles; cycle < kCycles; ++cycle) {
    if (!playOnceAndDestroy(origin, cycle)) std::_Exit(2);
  }
  origin.forgetRequests();
  // A closed player's threads end on their own; give them the time to.
  Footprint last;
  const bool released = test::runUntil([&] {
    last = footprint();
    return last.threads <= settled.threads && last.descriptors <= settled.descriptors;
  });
  const bool heapKept = kMeasuresMemory && last.heapInUseKiB > settled.heapInUseKiB + kHeapSlackKiB;
  std::fprintf(stderr, "after %d cycles: %s\nafter %d cycles: %s\n", kSettlingCycles, describe(settled).c_str(),
               kCycles, describe(last).c_str());
  std::fflush(stderr);
  std::_Exit(released && !heapKept ? 0 : 1);
}

TEST(Soak, FiveHundredPlayersInTurnLeaveNoThreadsDescriptorsOrMemoryBehind) {
  // The allocator's per-thread caches keep freed blocks that its figures count as in use, a few hundred KiB a
  // thread at most; without them the heap in use is what the process still holds. The cycles run in a child
  // process, started afresh with that setting.
  setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0", 1);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(cycleAndCompare(), testing::ExitedWithCode(0), "after 500 cycles");
}

}  // namespace
}  // namespace brio
