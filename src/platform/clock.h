#pragma once

#include <chrono>

namespace brio {

using Seconds = std::chrono::duration<double>;
/// A point on the calendar.
using Date = std::chrono::system_clock::time_point;
/// A point on a clock that never jumps.
using Instant = std::chrono::steady_clock::time_point;

/// Where all time comes from. Safe from any thread.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Date date() const = 0;
  virtual Instant instant() const = 0;
};

/// Replaces the system's clock; null restores it. Once this returns, no thread reads the previous one.
void setClock(const Clock* clock);

Date currentDate();
Instant currentInstant();

}  // namespace brio
