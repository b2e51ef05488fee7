/*
 * Drives the retry timer on a manual clock and checks the tick numbers and seconds it reports,
 * which the fixture's callback collects before running an optional hook inside the tick.
 */
#include "control/retryer.h"

#include <memory>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/manual_clock.h"

namespace brio {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

class Retryer : public ::testing::Test {
 protected:
  std::shared_ptr<KRPRetryer> make(double interval) {
    return KRPRetryer::retryerWithTimeInterval(interval, [this](int64_t tick, double seconds) {
      ticks.emplace_back(tick, seconds);
      if (onTick) onTick();
    });
  }

  test::ManualClock clock;
  std::vector<std::pair<int64_t, double>> ticks;
  std::function<void()> onTick;
};

TEST_F(Retryer, TicksFromZeroEveryIntervalAndKeepsItsCountWhenStartedAgain) {
  auto retryer = make(5);
  retryer->start();
  clock.advance(Seconds(10));
  retryer->start();
  clock.advance(Seconds(5));
  EXPECT_THAT(ticks, ElementsAre(Pair(0, 5.0), Pair(1, 10.0), Pair(2, 15.0)));
  EXPECT_EQ(retryer->currentRetryCount(), 3);

  // Stopping resets count and time, so the restart reports tick 0 at 5 seconds; the second start
  // above left both running on.
  retryer->stop();
  EXPECT_FALSE(retryer->isValid());
  retryer->start();
  clock.advance(Seconds(5));
  EXPECT_THAT(ticks.back(), Pair(0, 5.0));
}

TEST_F(Retryer, FiresImmediatelyOnlyWhileRunning) {
  auto retryer = make(5);
  retryer->fireImmediately();
  EXPECT_THAT(ticks, IsEmpty());
  retryer->start();
  clock.advance(Seconds(2));
  retryer->fireImmediately();
  // The manual fire took tick 0 but didn't move the schedule: the next tick comes at 5 seconds,
  // not 7.
  clock.advance(Seconds(3));
  EXPECT_THAT(ticks, ElementsAre(Pair(0, 2.0), Pair(1, 5.0)));
}

TEST_F(Retryer, StopsWhenReleasedAlsoFromItsOwnTick) {
  auto retryer = make(1);
  // Drops the test's reference mid-tick; the four seconds left add no tick.
  onTick = [&] { retryer.reset(); };
  retryer->start();
  clock.advance(Seconds(5));
  EXPECT_EQ(ticks.size(), 1u);
  EXPECT_EQ(retryer, nullptr);
}

}  // namespace
}  // namespace brio
