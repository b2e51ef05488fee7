#pragma once

#include <atomic>

#include "platform/clock.h"

namespace brio::test {

/// The library's clock for as long as it lives. Time passes only in `advance`.
class ManualClock : public Clock {
 public:
  /// The date at construction, in milliseconds since 1970.
  static constexpr int64_t kStartMs = 1'700'000'000'000;

  ManualClock();
  ~ManualClock() override;

  /// Runs the main loop through `time`, stopping the clock at each timer's moment.
  void advance(Seconds time);

  Date date() const override;
  Instant instant() const override;

 private:
  const Instant start_ = Instant::clock::now();
  std::atomic<Instant::duration> elapsed_{};
};

}  // namespace brio::test
