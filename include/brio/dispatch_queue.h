#pragma once

#include <functional>
#include <memory>
#include <string>

#include <brio/export.h>

namespace brio {

/// Runs tasks off the main thread, in the order given. Every operation is safe from any thread.
///
/// Threads start when there is work and end after an idle spell. Destroying a queue doesn't wait: the tasks it
/// already holds still run, and one of them may be what destroys it.
class BRIO_EXPORT DispatchQueue {
 public:
  /// `width` is how many tasks may run at once; 1 makes a serial queue.
  explicit DispatchQueue(std::string label, int width = 1);
  ~DispatchQueue();
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  const std::string& label() const;

  void async(std::function<void()> task);
  /// Returns when `task` has run. From one of the queue's own tasks, runs it at once.
  void sync(const std::function<void()>& task);
  /// Returns when the queue holds and runs no task. Not from one of its own tasks.
  void waitUntilIdle();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace brio
