/*
 * Time reads as a fixed start plus an elapsed offset, which `advance` moves from one due timer to
 * the next.
 */
#include "tests/support/manual_clock.h"

#include <brio/run_loop.h>

namespace brio::test {

ManualClock::ManualClock() { setClock(this); }

ManualClock::~ManualClock() { setClock(nullptr); }

void ManualClock::advance(Seconds time) {
  auto left = std::chrono::round<Instant::duration>(time);
  // With waits of 2 s and then 3 s, advancing 6 s stops at 2 and 5, then adds 1.
  for (auto wait = main_loop::runDue(); wait && *wait <= left; wait = main_loop::runDue()) {
    elapsed_ = elapsed_.load() + *wait;
    left -= *wait;
  }
  elapsed_ = elapsed_.load() + left;
}

Date ManualClock::date() const { return Date(std::chrono::milliseconds(kStartMs)) + elapsed_.load(); }

Instant ManualClock::instant() const { return start_ + elapsed_.load(); }

}  // namespace brio::test
