/*
 * Runs queued tasks on detached threads that start on demand, up to the queue's width, and end
 * after an idle spell. async appends a task under the mutex and starts or wakes a worker; sync
 * builds on it and waits for its own task. Workers share ownership of the State, so tasks queued
 * before the queue is destroyed still run.
 */
#include "platform/dispatch_queue.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace brio {
namespace {

constexpr std::chrono::seconds kIdleSpell{5};
constexpr int kGlobalQueueWidth = 2;

thread_local const void* currentQueue = nullptr;

}  // namespace

struct DispatchQueue::State {
  State(std::string label, size_t width) : label(std::move(label)), width(width) {}

  void work() {
    nameCurrentThread(label);
    currentQueue = this;
    std::unique_lock lock(mutex);
    // False after an idle spell, or on closing with nothing queued; tasks left at closing keep the
    // loop going until they are drained.
    while (workArrived.wait_for(lock, kIdleSpell, [&] { return closed || !tasks.empty(); }) && !tasks.empty()) {
      auto task = std::move(tasks.front());
      tasks.pop_front();
      ++running;
      lock.unlock();
      task();
      // Captures are destroyed while the lock is off and the task still counts as running, so
      // their destructors may use the queue and waitUntilIdle covers them.
      task = nullptr;
      lock.lock();
      if (--running == 0 && tasks.empty()) becameIdle.notify_all();
    }
    --workers;
  }

  const std::string label;
  const size_t width;

  std::mutex mutex;
  std::condition_variable workArrived;
  std::condition_variable becameIdle;
  std::deque<std::function<void()>> tasks;
  size_t workers = 0;
  size_t running = 0;
  bool closed = false;
};

DispatchQueue::DispatchQueue(std::string label, int width)
    : state_(std::make_shared<State>(std::move(label), std::max(width, 1))) {}

DispatchQueue::~DispatchQueue() {
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
  state_->workArrived.notify_all();
}

const std::string& DispatchQueue::label() const { return state_->label; }

void DispatchQueue::async(std::function<void()> task) {
  const auto state = state_;  // The task may destroy the queue before this returns.
  std::lock_guard lock(state->mutex);
  state->tasks.push_back(std::move(task));
  // With width 2 and one idle worker, a first task gives 1 < 1 and wakes that worker; a second
  // task queued while it runs gives 1 < 2 and starts a thread.
  if (state->workers < std::min(state->width, state->running + state->tasks.size())) {
    std::thread(&State::work, state).detach();
    ++state->workers;
  } else {
    state->workArrived.notify_one();
  }
}

void DispatchQueue::sync(const std::function<void()>& task) {
  // Waiting here would block the worker that has to run the task, for good at width 1.
  if (currentQueue == state_.get()) return task();
  const auto packaged = std::make_shared<std::packaged_task<void()>>(std::cref(task));
  auto done = packaged->get_future();
  async([packaged] { (*packaged)(); });
  done.get();
}

void DispatchQueue::waitUntilIdle() {
  std::unique_lock lock(state_->mutex);
  state_->becameIdle.wait(lock, [&] { return state_->running == 0 && state_->tasks.empty(); });
}

DispatchQueue& globalQueue(QueuePriority priority) {
  static auto* const queues = new DispatchQueue[3]{DispatchQueue("brio.low", kGlobalQueueWidth),
                                                   DispatchQueue("brio.default", kGlobalQueueWidth),
                                                   DispatchQueue("brio.high", kGlobalQueueWidth)};
  return queues[static_cast<int>(priority)];
}

void nameCurrentThread(std::string_view name) {
  constexpr size_t kLongestName = 15;
  // Linux refuses a longer name outright, so the front goes: 20 bytes lose their first 5.
  if (name.size() > kLongestName) name.remove_prefix(name.size() - kLongestName);
  pthread_setname_np(pthread_self(), std::string(name).c_str());
}

}  // namespace brio
