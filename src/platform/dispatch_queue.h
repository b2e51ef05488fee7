#pragma once

#include <string_view>

#include <brio/dispatch_queue.h>

namespace brio {

/// The process-wide concurrent queues. Each has threads of its own, so bulk work on one never holds up another.
enum class QueuePriority { Low, Default, High };
DispatchQueue& globalQueue(QueuePriority priority = QueuePriority::Default);

/// Names the calling thread for debuggers and `top`. Linux has room for the last 15 bytes.
void nameCurrentThread(std::string_view name);

}  // namespace brio
