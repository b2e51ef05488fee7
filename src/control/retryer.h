#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/clock.h"
#include "platform/timer.h"

namespace brio {

/// Calls `tickBlock` every `timeInterval` on the main loop until stopped or destroyed, with the number of the tick
/// (the first carries 0) and the seconds since the last `start`.
///
/// Made by `retryerWithTimeInterval` and shared by `shared_ptr`; its timer holds it weakly, so dropping the last
/// reference stops it. The tick block may stop, restart or drop the retryer. Main loop.
class KRPRetryer : public std::enable_shared_from_this<KRPRetryer> {
 public:
  using TickBlock = std::function<void(int64_t tick, double seconds)>;

  static std::shared_ptr<KRPRetryer> retryerWithTimeInterval(double timeInterval, TickBlock block);

  ~KRPRetryer();
  KRPRetryer(const KRPRetryer&) = delete;
  KRPRetryer& operator=(const KRPRetryer&) = delete;

  /// From idle: the count starts over and the first tick comes one interval from now. While running: nothing, so
  /// the count goes on.
  void start();
  void stop();
  /// One extra tick now, while running; the schedule goes on. Nothing while idle.
  void fireImmediately();
  /// Counts one tick and calls the block.
  void tick();
  bool isValid() const { return timer_.isValid(); }
  int64_t currentRetryCount() const { return tickCount_; }
  double timeInterval() const { return timeInterval_; }

 private:
  KRPRetryer(double timeInterval, TickBlock block);

  const TickBlock tickBlock_;
  const double timeInterval_;
  int64_t tickCount_ = 0;
  Instant startDate_{};
  Timer timer_;
};

}  // namespace brio
