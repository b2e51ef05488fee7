#pragma once

#include <chrono>
#include <functional>

namespace brio::test {

/// Runs the main loop until nothing is due, without waiting for other threads.
void drainMainLoop();

/// Runs the main loop until `condition` holds. False when `patience`, in real time, ran out first.
[[nodiscard]] bool runUntil(const std::function<bool()>& condition,
                            std::chrono::milliseconds patience = std::chrono::seconds(30));

}  // namespace brio::test
