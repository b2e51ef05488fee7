#include "tests/support/child_process.h"

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace brio::test {
namespace {

/// The child's last line on stderr, which the parent waits for: the story ran to its end.
constexpr char kStoryEnded[] = "story ended in its own process";

[[noreturn]] void runAndExit(const std::function<void()>& story) {
  // The parent sees only what the child writes on stderr, so the failures are collected and written there.
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
    story();
  }
  for (int i = 0; i < failures.size(); ++i) {
    const auto& failure = failures.GetTestPartResult(i);
    std::fprintf(stderr, "%s:%d: %s\n", failure.file_name(), failure.line_number(), failure.message());
  }
  std::fprintf(stderr, "%s\n", kStoryEnded);
  // No exit handlers: the process-wide objects the story left behind are not torn down.
  std::_Exit(failures.size() == 0 ? 0 : 1);
}

}  // namespace

void expectCleanInChildProcess(const std::function<void()>& story) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runAndExit(story), ::testing::ExitedWithCode(0), kStoryEnded);
}

}  // namespace brio::test
