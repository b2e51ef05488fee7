#pragma once

#include <chrono>
#include <functional>

namespace brio::bench {

/// Runs the main loop on the calling thread until `done` holds or `patience` has passed, sleeping in between
/// until the loop has work. Unlike polling, it adds no delay of its own to what it measures. False on time-out.
[[nodiscard]] bool runMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds patience);

}  // namespace brio::bench
