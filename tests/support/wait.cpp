#include "tests/support/wait.h"

#include <thread>

#include <brio/run_loop.h>

namespace brio::test {

void drainMainLoop() {
  while (main_loop::runDue() == std::chrono::nanoseconds::zero()) {
  }
}

bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    main_loop::runDue();
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The condition may depend on another thread that never touches the loop, so it is polled.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace brio::test
