#pragma once

#include <functional>
#include <memory>

#include "platform/clock.h"

namespace brio {

/// Calls a function on the main loop, once or repeatedly, until invalidated or destroyed.
///
/// An owner that lives on the main thread and keeps its timer as a member can therefore capture `this`. The
/// function may destroy the timer. A timer can be made, scheduled and invalidated on any thread; off the main
/// thread, a call that has already begun still finishes. Work for a queue is handed over from the function.
class Timer {
 public:
  /// What a repeating timer uses in place of an interval of 0 or less, which would spin.
  static constexpr Seconds kFallbackInterval{0.1};

  /// An invalid timer.
  Timer() = default;
  /// A timer that waits for `schedule`.
  Timer(Seconds interval, bool repeats, std::function<void()> fired);
  Timer(Timer&&) noexcept = default;
  Timer& operator=(Timer&& other) noexcept;
  ~Timer();

  /// The first call comes one interval from now, or `delay` from now. Scheduling again starts over.
  void schedule();
  void schedule(Seconds delay);
  /// Calls the function now, leaving the schedule as it is. That uses up a timer that doesn't repeat.
  void fire();
  void invalidate();
  /// False once invalidated or used up.
  bool isValid() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace brio
