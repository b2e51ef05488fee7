/*
 * Runs a function on the main loop through tickets from `postAt`. Each posted closure shares
 * ownership of the State, so a Timer can go away while its function runs. Arming cancels the
 * earlier ticket before it posts the next. One mutex guards the ticket and the validity, and it is
 * released before the function is called, which may therefore schedule or invalidate its own
 * timer.
 */
#include "platform/timer.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "platform/run_loop.h"

namespace brio {
namespace {

/// Intervals come from stream data, so they are bounded before they meet the clock's integer arithmetic.
Instant::duration bounded(Seconds time, Seconds shortest) {
  constexpr Seconds kLongest = std::chrono::years(10);
  // A NaN fails the comparison and so becomes `shortest`; infinity becomes ten years.
  return std::chrono::round<Instant::duration>(time > shortest ? std::min(time, kLongest) : shortest);
}

Instant::duration period(Seconds interval) {
  // The floor of 1 ms keeps a repeating interval above zero, which `expire` needs because it
  // divides by it.
  return bounded(interval > Seconds(0) ? interval : Timer::kFallbackInterval, std::chrono::milliseconds(1));
}

}  // namespace

struct Timer::State : std::enable_shared_from_this<State> {
  State(Seconds interval, bool repeats, std::function<void()> fired)
      : interval(repeats ? period(interval) : bounded(interval, Seconds(0))),
        repeats(repeats),
        fired(std::move(fired)) {}

  void arm(Instant due) {
    std::lock_guard lock(mutex);
    if (!valid) return;
    if (ticket) main_loop::cancel(*ticket);
    ticket = main_loop::postAt(due, [self = shared_from_this(), due] { self->expire(due); });
  }

  // With a due time of 10.0 s, an interval of 1 s and a clock at 12.3 s, 2.3 / 1 truncates to 2,
  // plus 1 makes 3, so the next tick is at 13.0 s. Arming comes before the call, so whatever the
  // function does to the schedule has the last word.
  void expire(Instant due) {
    // Ticks keep to their grid; those missed while the loop was busy are skipped, not made up for.
    if (repeats) arm(due + ((currentInstant() - due) / interval + 1) * interval);
    fire();
  }

  void fire() {
    // A one-shot timer gives up its validity in the same locked step that tests it, so two racing
    // calls run the function once.
    if (repeats ? isValid() : invalidate()) fired();
  }

  /// Answers whether the timer was still valid.
  bool invalidate() {
    std::lock_guard lock(mutex);
    if (ticket) main_loop::cancel(*ticket);
    return std::exchange(valid, false);
  }

  bool isValid() {
    std::lock_guard lock(mutex);
    return valid;
  }

  const Instant::duration interval;
  const bool repeats;
  const std::function<void()> fired;

  std::mutex mutex;
  bool valid = true;
  std::optional<main_loop::Ticket> ticket;
};

Timer::Timer(Seconds interval, bool repeats, std::function<void()> fired)
    : state_(std::make_shared<State>(interval, repeats, std::move(fired))) {}

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    invalidate();
    state_ = std::move(other.state_);
  }
  return *this;
}

Timer::~Timer() { invalidate(); }

void Timer::schedule() {
  if (state_) state_->arm(currentInstant() + state_->interval);
}

void Timer::schedule(Seconds delay) {
  if (state_) state_->arm(currentInstant() + bounded(delay, Seconds(0)));
}

void Timer::fire() {
  // The local copy keeps the State alive if the function destroys this Timer.
  if (const auto state = state_) state->fire();
}

void Timer::invalidate() {
  if (const auto state = std::move(state_)) state->invalidate();
}

bool Timer::isValid() const { return state_ && state_->isValid(); }

}  // namespace brio
