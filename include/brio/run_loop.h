#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <brio/export.h>

/// The main loop: the one thread on which players are created, called and destroyed, and on which they call
/// their listeners. Nothing happens unless the host runs it, in one of two ways.
///
/// Let it own the thread:
///
///     brio::main_loop::run();  // until quit()
///
/// Or drive it from a loop of the host's own:
///
///     brio::main_loop::setWakeUp([] { wakeMyLoop(); });
///     while (running) waitForMyEvents(/*at most*/ brio::main_loop::runDue());
///
/// The main thread is the one that last called `run` or `runDue`; until then, the process's first thread.
namespace brio::main_loop {

/// Runs tasks and timers until `quit`.
BRIO_EXPORT void run();

/// Makes the current `run` return, or the next one if none is running. Any thread.
BRIO_EXPORT void quit();

/// Runs what is due now, without waiting. Answers how long until more is due: zero when something already
/// is, nothing when nothing is scheduled.
BRIO_EXPORT std::optional<std::chrono::nanoseconds> runDue();

/// `wakeUp` is called, on any thread, when work arrives that is due sooner than `runDue` last said. It should
/// only wake the host's loop. An empty function removes it.
BRIO_EXPORT void setWakeUp(std::function<void()> wakeUp);

/// Runs `task` on the main loop, later, after the tasks posted before it. Any thread.
BRIO_EXPORT void post(std::function<void()> task);

/// Whether the caller is on the main thread.
BRIO_EXPORT bool isCurrent();

}  // namespace brio::main_loop
