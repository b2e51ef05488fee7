#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include <brio/run_loop.h>

#include "platform/clock.h"

// What Timer needs of the main loop. Any thread.

namespace brio::main_loop {

/// Names a scheduled task. Tasks run in the order of their tickets.
using Ticket = std::pair<Instant, uint64_t>;

Ticket postAt(Instant due, std::function<void()> task);
/// Drops the task unless it has started.
void cancel(const Ticket& ticket);

}  // namespace brio::main_loop
