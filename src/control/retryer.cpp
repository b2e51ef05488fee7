/*
 * Drives a repeating timer whose scheduled and extra ticks share one count and one start time.
 * `start` resets both, and `tick` advances the count and calls the block.
 */
#include "control/retryer.h"

#include <utility>

#include "platform/saturate.h"
#include "support/tool.h"

namespace brio {

std::shared_ptr<KRPRetryer> KRPRetryer::retryerWithTimeInterval(double timeInterval, TickBlock block) {
  // The constructor is private, which `make_shared` couldn't reach.
  return std::shared_ptr<KRPRetryer>(new KRPRetryer(timeInterval, std::move(block)));
}

KRPRetryer::KRPRetryer(double timeInterval, TickBlock block)
    : tickBlock_(std::move(block)), timeInterval_(timeInterval) {}

KRPRetryer::~KRPRetryer() { stop(); }

void KRPRetryer::start() {
  if (timer_.isValid()) return;
  tickCount_ = 0;
  timer_ = krp_scheduledTimerWithTimeInterval(Seconds(timeInterval_), true, [weakSelf = weak_from_this()] {
    // Held for the tick: the block may drop the last other reference.
    if (const auto self = weakSelf.lock()) self->tick();
  });
  startDate_ = currentInstant();
}

void KRPRetryer::stop() { timer_.invalidate(); }

void KRPRetryer::fireImmediately() {
  if (timer_.isValid()) timer_.fire();
}

void KRPRetryer::tick() {
  const int64_t number = tickCount_;
  // Advanced before the call, so a restart inside the block keeps its zero.
  tickCount_ = saturatingAdd(number, 1);
  const double seconds = Seconds(currentInstant() - startDate_).count();
  if (tickBlock_) tickBlock_(number, seconds);
}

}  // namespace brio
