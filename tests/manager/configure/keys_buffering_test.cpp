/*
 * Checks the keys for buffering, stalls, stopping and retries, which write to engine options,
 * session and playback state, the player's retry settings and the variant. Most tests apply one
 * key per case on a shared player, so they first set the targets to values the case doesn't
 * expect, or deliberately build on what the step before left. The cache limit is different: it is
 * tested through a play, because it competes with a stored setting and the result is read from the
 * core.
 */
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/settings.h>

#include "manager/configure/sdk_keys.h"
#include "platform/core_keys.h"
#include "tests/manager/configure/sdk_key_story.h"

namespace brio::test {
namespace {

constexpr int64_t kLargest64 = std::numeric_limits<int64_t>::max();
constexpr int32_t kLargest32 = std::numeric_limits<int32_t>::max();

/// A player with an item of the default stream, and one key at a time applied to it as a variant's parameter.
class BufferingKeys : public SdkKeyStory<> {
 protected:
  BufferingKeys() { useURL(); }

  /// Gives each option a value that no key writes, to tell an option left alone from one written.
  void mark(std::initializer_list<OptionId> identifiers) {
    for (const auto identifier : identifiers) internals().options.setOptionValue(kUntouched, identifier);
  }

  // A text, so it can't equal the numbers and booleans that the keys under test write.
  const Value kUntouched = "untouched";
};

// This key parses text as well, so "1" enables and "2500" gives 2500, unlike the fast stop and
// retry limit keys below. "Enable" is cut to a whole number and must be 1: 1.9 is on, 2 is off.
// Both fields are written on each run, and a missing interval becomes 0.
TEST_F(BufferingKeys, StallCounterIsWrittenWholeFromNumbersOrTheirText) {
  struct Case {
    Value counter;
    bool enabled;
    int64_t interval;
  };
  const Case cases[] = {
      {{{"Enable", 1}, {"TimeInterval", 3000}}, true, 3000},
      // Without "Enable" the counter goes off, though its interval is taken.
      {{{"TimeInterval", 3000}}, false, 3000},
      {{{"Enable", "1"}, {"TimeInterval", "2500"}}, true, 2500},
      {{{"Enable", 2}, {"TimeInterval", 1500.7}}, false, 1500},
      {{{"Enable", 1.9}}, true, 0},
      {{{"Enable", Value::array({1})}, {"TimeInterval", Value::object()}}, false, 0},
      {{{"Enable", 1}, {"TimeInterval", 1e30}}, true, kLargest64},
      {Value::object(), false, 0},
  };
  auto& session = internals().session;
  for (const auto& [counter, enabled, interval] : cases) {
    SCOPED_TRACE(counter.dump());
    // The opposite of the expected flag and an interval no case expects, so a missed write can't
    // pass unnoticed.
    session.stallCounterEnable = !enabled;
    session.stallCounterIntervalInMillSeconds = -5;
    apply("StallCounter", counter);
    EXPECT_EQ(session.stallCounterEnable, enabled);
    EXPECT_EQ(optionValue(option::StallCounter), Value(enabled));
    EXPECT_EQ(session.stallCounterIntervalInMillSeconds, interval);
  }
}

// When enabled, all six stages are written, with 0 for those absent or of the wrong kind; numbers
// saturate at 32 bits and true becomes 1. When "Enable" is 0, missing or text, neither the stages
// nor the main option are touched.
TEST_F(BufferingKeys, FastStopWritesItsStagesOnlyWhenEnabled) {
  const OptionId stages[] = {option::AOutletFastStopEnable,  option::VOutletFastStopEnable,
                             option::AGraphFastStopEnable,   option::ADecoderFastStopEnable,
                             option::VDecoderFastStopEnable, option::ReaderFastStopEnable};
  struct Case {
    Value fastStop;
    Value expected[6];  // options 272 to 277 afterwards; all untouched when fast stop stays off
  };
  const Value u = kUntouched;
  const Case cases[] = {
      {{{"Enable", 1}, {"ReaderFastStopEnable", 1}}, {0, 0, 0, 0, 0, 1}},
      {{{"Enable", 1}, {"AOutletFastStopEnable", 1e12}, {"VOutletFastStopEnable", -1e12}},
       {kLargest32, std::numeric_limits<int32_t>::min(), 0, 0, 0, 0}},
      // A stage of another kind than a number is absent.
      {{{"Enable", 1},
        {"AGraphFastStopEnable", "1"},
        {"ADecoderFastStopEnable", Value::array({1})},
        {"VDecoderFastStopEnable", true}},
       {0, 0, 0, 0, 1, 0}},
      {{{"Enable", 0}, {"ReaderFastStopEnable", 1}}, {u, u, u, u, u, u}},
      {{{"Enable", "1"}, {"ReaderFastStopEnable", 1}}, {u, u, u, u, u, u}},
      {{{"ReaderFastStopEnable", 1}}, {u, u, u, u, u, u}},
  };
  auto& playback = internals().playback;
  for (const auto& [fastStop, expected] : cases) {
    SCOPED_TRACE(fastStop.dump());
    mark({option::PlayerFastStop, stages[0], stages[1], stages[2], stages[3], stages[4], stages[5]});
    // Has to be cleared by hand, because the key never sets it back: a true from an enabled case
    // would fail the next one that stays off.
    playback.shouldPlayerCloseWithoutStop = false;
    apply("PlayerFastStop", fastStop);
    const bool enabled = expected[0] != kUntouched;
    EXPECT_EQ(playback.shouldPlayerCloseWithoutStop, enabled);
    EXPECT_EQ(optionValue(option::PlayerFastStop), enabled ? Value(1) : kUntouched);
    for (size_t stage = 0; stage < std::size(stages); ++stage) {
      EXPECT_EQ(optionValue(stages[stage]), expected[stage]) << stages[stage];
    }
  }

  // Switching it off later writes nothing: the close without stop stays asked for.
  apply("PlayerFastStop", {{"Enable", 1}});
  apply("PlayerFastStop", {{"Enable", 0}});
  EXPECT_TRUE(playback.shouldPlayerCloseWithoutStop);
}

// Milliseconds are divided as integers, so 1500 gives 1.0, 999 gives 0.0 and -2500 gives -2.0. The
// limit being off changes nothing but the flag: the second step keeps 1.0 and 7 although it brings
// 9000 and 9. The order of the steps is therefore part of the test, and a step can't be moved
// without changing what the next one expects.
TEST_F(BufferingKeys, ErrorRetryLimitTakesWholeSecondsAndKeepsThemWhileOff) {
  struct Step {
    Value limit;
    bool used;
    double interval;  // seconds, on the player and its controller
    int64_t count;
  };
  // One story: each step starts from what the one before left.
  const Step steps[] = {
      {{{"Enable", 1}, {"RetryTimeInterval", 1500}, {"RetryCountLimit", 7}}, true, 1.0, 7},
      {{{"Enable", 0}, {"RetryTimeInterval", 9000}, {"RetryCountLimit", 9}}, false, 1.0, 7},
      {{{"Enable", 1}, {"RetryTimeInterval", 999}, {"RetryCountLimit", 1e12}}, true, 0.0, kLargest32},
      {{{"Enable", 1}, {"RetryTimeInterval", -2500}, {"RetryCountLimit", 3}}, true, -2.0, 3},
      {{{"Enable", 1}, {"RetryTimeInterval", 1e30}}, true, static_cast<double>(kLargest64 / 1000), 0},
      // Members of another kind are absent, so the limit is on with nothing to wait and no retry.
      {{{"Enable", 1}, {"RetryTimeInterval", "4000"}, {"RetryCountLimit", Value::array({2})}}, true, 0.0, 0},
      {{{"Enable", 2}, {"RetryTimeInterval", 4000}}, false, 0.0, 0},
  };
  for (const auto& [limit, used, interval, count] : steps) {
    SCOPED_TRACE(limit.dump());
    apply("MaxRetryTimeInError", limit);
    EXPECT_EQ(internals().shouldUseMaxRetryTimeInError, used);
    EXPECT_DOUBLE_EQ(internals().retryTimeIntervalInError, interval);
    EXPECT_DOUBLE_EQ(controller().retryTimeIntervalInError, interval);
    EXPECT_EQ(internals().retryMaximumTimesInError, count);
  }
}

// A fraction of a millisecond is dropped first, then the division keeps decimals: 1500.9 becomes
// 1500 and then 1.5 seconds. The error limit above would give 1.
TEST_F(BufferingKeys, StallRetryIntervalKeepsThePartOfASecond) {
  const std::pair<Value, double> cases[] = {{1500, 1.5}, {1500.9, 1.5}, {0, 0.0}, {250, 0.25}};
  for (const auto& [milliseconds, seconds] : cases) {
    SCOPED_TRACE(milliseconds.dump());
    apply("StallRetryTimeIntervalManager", milliseconds);
    EXPECT_DOUBLE_EQ(controller().retryTimeIntervalInStall, seconds);
  }
}

// The value is cut before the comparison, so 1.5 counts as 1 and gives false, while 2 and -1 give
// true.
TEST_F(BufferingKeys, ClosePlayRetryIsTheNegationOfExactlyOne) {
  const std::pair<Value, bool> cases[] = {{1, false}, {0, true}, {2, true}, {1.5, false}, {-1, true}};
  for (const auto& [value, retries] : cases) {
    SCOPED_TRACE(value.dump());
    apply("EnableClosePlayRetry", value);
    EXPECT_EQ(optionValue(option::ClosePlayRetry), Value(retries));
  }
}

// Both targets get the same whole number. A negative one passes through unclamped, so -5 stays -5.
TEST_F(BufferingKeys, StartBufferWaitTimeGoesToTheVariantAndTheCore) {
  const std::pair<Value, int64_t> cases[] = {{1200, 1200}, {99.9, 99}, {1e30, kLargest64}, {-5, -5}};
  for (const auto& [value, milliseconds] : cases) {
    SCOPED_TRACE(value.dump());
    apply("StartPlayAudioBufferWaitTime", value);
    EXPECT_EQ(internals().preferences()->startPlayBufferWaitTime, milliseconds);
    EXPECT_EQ(optionValue(option::StartPlayAudioBufferWaitTime), milliseconds);
  }
}

/// The variant's cache limit replaces the store's at a play; one that isn't positive leaves the store's.
class VariantCacheLimit : public ManagerStory, public ::testing::WithParamInterface<std::pair<Value, int32_t>> {};

// The stored setting is 10, so a 10 at the core means the variant's value was passed over, as for
// 0 and -4. 30 replaces it, and 1e12 does too, after saturating at 32 bits. The core gets the
// result under two keys, which have to agree.
TEST_P(VariantCacheLimit, ReplacesTheSettingOnlyWhenPositive) {
  const auto& [seconds, expected] = GetParam();
  setting(KRPSettingsItemKeyMaxCacheSeconds, 10);
  const Value params = {{"MaxCacheSeconds", seconds}};
  useStreamData({{"data", {{"origin", {{"main", {{"flv", kStreamURL}, {"sdk_params", writeJson(params)}}}}}}}});
  playUntilCoreHasItem();
  EXPECT_EQ(core()->intValue(core_key::MaxCache), expected);
  EXPECT_EQ(core()->intValue(core_key::MaxCacheDuration), expected);
}

INSTANTIATE_TEST_SUITE_P(Seconds, VariantCacheLimit,
                         ::testing::Values(std::pair{Value(30), 30}, std::pair{Value(0), 10}, std::pair{Value(-4), 10},
                                           std::pair{Value(1e12), kLargest32}));

}  // namespace
}  // namespace brio::test
