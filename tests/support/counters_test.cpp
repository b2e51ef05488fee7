#include "support/counters.h"

#include <algorithm>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include <brio/global_manager.h>
#include <brio/registry.h>

// Each test runs in a process of its own, so every counter starts from 0.

namespace brio {
namespace {

TEST(Counters, UploadEventIndexStartsAtOneAndNeverRepeats) {
  EXPECT_EQ(getUploadLogEventIndex(), 1);
  EXPECT_EQ(getPlaySessionIndex(), 1);  // Counted apart.
  EXPECT_EQ(getUploadLogEventIndex(), 2);
  EXPECT_EQ(getPlaySessionIndex(), 2);
}

TEST(Counters, EachCountedEventKeyHasItsOwnSequence) {
  EXPECT_EQ(getUploadLogEventKeyIndex("playing"), 1);
  EXPECT_EQ(getUploadLogEventKeyIndex("playing"), 2);
  EXPECT_EQ(getUploadLogEventKeyIndex("start_play"), 1);
  EXPECT_EQ(getUploadLogEventKeyIndex("stall"), -1);
  EXPECT_EQ(getUploadLogEventKeyIndex(std::nullopt), -1);
  EXPECT_EQ(getUploadLogEventKeyIndex("Playing"), -1);
  EXPECT_EQ(getUploadLogEventKeyIndex("playing"), 3);
  for (const char* key : {"first_frame", "render_stall", "session_stop", "play_stop"}) {
    EXPECT_EQ(getUploadLogEventKeyIndex(key), 1) << key;
  }
  EXPECT_EQ(getUploadLogEventIndex(), 1);  // Untouched by the per-key counters.
}

TEST(Counters, ConcurrentCallersGetDistinctValues) {
  constexpr int kThreads = 8;
  constexpr int kCallsEach = 2000;
  std::vector<std::vector<int32_t>> taken(kThreads);
  std::vector<std::thread> threads;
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
  std::sort(all.begin(), all.end());
  std::vector<int32_t> expected(kThreads * kCallsEach);
  std::iota(expected.begin(), expected.end(), 1);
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

TEST(Counters, AppIdentifierIsEmptyWithoutTheHostsComponent) { EXPECT_EQ(getAppSessionAppID(), ""); }

TEST(Counters, AppIdentifierIsAskedOnceFromTheHost) {
  int asked = 0;
  registry::provide<std::string>(kAppIdentifierComponent, [&asked] {
    ++asked;
    return std::make_shared<std::string>("com.example.app");
  });
  EXPECT_EQ(getAppSessionAppID(), "com.example.app");
  EXPECT_EQ(getAppSessionAppID(), "com.example.app");
  EXPECT_EQ(asked, 1);
  registry::provide<std::string>(kAppIdentifierComponent, nullptr);
}

}  // namespace
}  // namespace brio
