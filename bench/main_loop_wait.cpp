/*
 * Drives the main loop on the calling thread by alternating due work and a test of the condition
 * with sleeps that a callback can cut short.
 */
#include "bench/main_loop_wait.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <brio/run_loop.h>

namespace brio::bench {
namespace {

/// Set from any thread when the main loop gets work sooner than it last said; cleared before each run.
struct WakeUp {
  std::mutex mutex;
  std::condition_variable signal;
  bool pending = false;
};

}  // namespace

bool runMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds patience) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + patience;
  // Shared with the callback, so the state outlives this call if a copy of the callback does.
  auto wake = std::make_shared<WakeUp>();
  main_loop::setWakeUp([wake] {
    {
      std::lock_guard lock(wake->mutex);
      wake->pending = true;
    }
    wake->signal.notify_one();
  });
  bool reached = false;
  for (;;) {
    {
      std::lock_guard lock(wake->mutex);
      // Cleared before the work runs, so a wake-up during runDue() or done() makes the wait below
      // return at once.
      wake->pending = false;
    }
    const auto next = main_loop::runDue();
    if (done()) {
      reached = true;
      break;
    }
    const auto now = Clock::now();
    // Tested after done(), so even zero patience gets one pass and can succeed.
    if (now >= deadline) break;
    auto until = deadline;
    if (next) until = std::min(until, now + std::chrono::duration_cast<Clock::duration>(*next));
    std::unique_lock lock(wake->mutex);
    wake->signal.wait_until(lock, until, [&] { return wake->pending; });
  }
  main_loop::setWakeUp({});
  return reached;
}

}  // namespace brio::bench
