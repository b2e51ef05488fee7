/*
 * Pins down the process-wide numbering of upload-log events and play sessions, and the two app
 * session identifiers. Reading a counter also advances it, so tests that share the process take
 * one value first and check later ones relative to it. Absolute starting values and the
 * host-provided identifier are checked in a child process, where the calls under test are the
 * first ones made.
 */
#include "support/counters.h"

#include <algorithm>
#include <numeric>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include <brio/global_manager.h>
#include <brio/registry.h>

#include "tests/support/child_process.h"

// The counters and identifiers belong to the process and are never reset: a test of where they start runs in a
// process of its own, the others count on from wherever the program's earlier tests left them.

namespace brio {
namespace {

// Keys with a sequence of their own; `stall`, which is not among them, answers -1 below.
constexpr const char* kCountedEventKeys[] = {"playing",      "start_play",   "first_frame",
                                             "render_stall", "session_stop", "play_stop"};

TEST(Counters, EveryCounterOfAFreshProcessStartsAtOne) {
  test::expectCleanInChildProcess([] {
    EXPECT_EQ(getUploadLogEventIndex(), 1);
    EXPECT_EQ(getPlaySessionIndex(), 1);  // Counted apart.
    for (const char* key : kCountedEventKeys) EXPECT_EQ(getUploadLogEventKeyIndex(key), 1) << key;
    EXPECT_EQ(getUploadLogEventIndex(), 2);  // Untouched by the others.
    EXPECT_EQ(getPlaySessionIndex(), 2);
  });
}

TEST(Counters, EachCountedEventKeyHasItsOwnSequence) {
  const int32_t playing = getUploadLogEventKeyIndex("playing");
  const int32_t events = getUploadLogEventIndex();
  EXPECT_EQ(getUploadLogEventKeyIndex("playing"), playing + 1);
  const int32_t startPlay = getUploadLogEventKeyIndex("start_play");
  // A key without a sequence, a missing one and one in the wrong case answer -1 and use up no
  // number: the next `playing` is still the base + 2.
  EXPECT_EQ(getUploadLogEventKeyIndex("stall"), -1);
  EXPECT_EQ(getUploadLogEventKeyIndex(std::nullopt), -1);
  EXPECT_EQ(getUploadLogEventKeyIndex("Playing"), -1);
  EXPECT_EQ(getUploadLogEventKeyIndex("playing"), playing + 2);
  EXPECT_EQ(getUploadLogEventKeyIndex("start_play"), startPlay + 1);
  EXPECT_EQ(getUploadLogEventIndex(), events + 1);  // Untouched by the per-key counters.
}

TEST(Counters, ConcurrentCallersGetDistinctValues) {
  constexpr int kThreads = 8;
  constexpr int kCallsEach = 2000;
  const int32_t before = getUploadLogEventKeyIndex("first_frame");
  std::vector<std::vector<int32_t>> taken(kThreads);
  std::vector<std::thread> threads;
  // `taken` has its full size before the threads start, so these references stay valid, and each
  // thread appends to its own vector without a lock.
  for (auto& values : taken) {
    threads.emplace_back([&values] {
      for (int call = 0; call < kCallsEach; ++call) values.push_back(getUploadLogEventKeyIndex("first_frame"));
    });
  }
  for (auto& thread : threads) thread.join();

  std::vector<int32_t> all;
  for (const auto& values : taken) {
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));  // Each thread sees them in increment order.
    all.insert(all.end(), values.begin(), values.end());
  }
  // With a base of 5 the merged values must be exactly 6 to 16005: a lost update would show as a
  // duplicate, a skipped number as a gap.
  std::sort(all.begin(), all.end());
  std::vector<int32_t> expected(kThreads * kCallsEach);
  std::iota(expected.begin(), expected.end(), before + 1);
  EXPECT_EQ(all, expected);
}

TEST(Counters, AppSessionIdentifierIsOneRandomUuidForTheProcess) {
  const std::string first = getAppSessionUUID();
  EXPECT_THAT(first, testing::MatchesRegex("[0-9a-f]{32}"));
  std::string fromAnotherThread;
  std::thread([&] { fromAnotherThread = getAppSessionUUID(); }).join();
  EXPECT_EQ(fromAnotherThread, first);
  EXPECT_EQ(getAppSessionUUID(), first);
}

// The identifier is asked for once per process.
TEST(Counters, AppIdentifierIsEmptyWithoutTheHostsComponent) {
  test::expectCleanInChildProcess([] { EXPECT_EQ(getAppSessionAppID(), ""); });
}

TEST(Counters, AppIdentifierIsAskedOnceFromTheHost) {
  test::expectCleanInChildProcess([] {
    int asked = 0;
    registry::provide<std::string>(kAppIdentifierComponent, [&asked] {
      ++asked;
      return std::make_shared<std::string>("com.example.app");
    });
    EXPECT_EQ(getAppSessionAppID(), "com.example.app");
    EXPECT_EQ(getAppSessionAppID(), "com.example.app");
    EXPECT_EQ(asked, 1);
    // The provider refers to the local `asked`, so it must not stay registered past this scope.
    registry::provide<std::string>(kAppIdentifierComponent, nullptr);
  });
}

}  // namespace
}  // namespace brio
