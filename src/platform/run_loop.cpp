/*
 * Runs tasks by due time, then by order of posting, on the thread that calls runDue. They sit in a
 * map keyed by ticket, so the first entry is the next one due. A host can call runDue and sleep
 * for the time it returns, while the wake-up function tells it of an earlier task; run does the
 * same with the condition variable.
 */
#include "platform/run_loop.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include <unistd.h>

namespace brio::main_loop {
namespace {

using Tasks = std::map<Ticket, std::function<void()>>;

struct Loop {
  std::mutex mutex;
  std::condition_variable changed;
  Tasks tasks;
  uint64_t nextSerial = 0;
  bool quitting = false;
  std::function<void()> wakeUp;
  // On Linux the main thread's id equals the process id, so isCurrent can answer before the first
  // runDue.
  std::atomic<pid_t> thread = getpid();
};

Loop& loop() {
  static Loop& instance = *new Loop;
  return instance;
}

pid_t thisThread() {
  thread_local const pid_t id = gettid();
  return id;
}

/// Call with the lock held.
std::optional<std::chrono::nanoseconds> timeUntilDue() {
  if (loop().tasks.empty()) return std::nullopt;
  return std::max(loop().tasks.begin()->first.first - currentInstant(), Instant::duration::zero());
}

// Extracts under the lock but leaves the call to runDue, so a running task may post or cancel.
// With a limit of (100, 7), ticket (100, 6) is taken and (100, 7) stays.
Tasks::node_type takeFirstBefore(const Ticket& limit) {
  std::lock_guard lock(loop().mutex);
  Tasks& tasks = loop().tasks;
  return !tasks.empty() && tasks.begin()->first < limit ? tasks.extract(tasks.begin()) : Tasks::node_type();
}

}  // namespace

Ticket postAt(Instant due, std::function<void()> task) {
  std::unique_lock lock(loop().mutex);
  const Ticket ticket{due, loop().nextSerial++};
  const auto position = loop().tasks.emplace(ticket, std::move(task)).first;
  // Only a task that becomes the earliest shortens the wait, so the others wake nobody.
  if (position != loop().tasks.begin()) return ticket;

  const auto wakeUp = loop().wakeUp;
  lock.unlock();
  loop().changed.notify_all();
  if (wakeUp) wakeUp();
  return ticket;
}

void post(std::function<void()> task) { postAt(currentInstant(), std::move(task)); }

void cancel(const Ticket& ticket) {
  Tasks::node_type task;  // Outlives the lock: what the task captured may itself post or cancel as it goes.
  std::lock_guard lock(loop().mutex);
  task = loop().tasks.extract(ticket);
}

std::optional<std::chrono::nanoseconds> runDue() {
  loop().thread = thisThread();
  std::unique_lock lock(loop().mutex);
  // What is posted from here on waits for the next call, so a task that re-posts itself can't starve the host.
  const Ticket limit{currentInstant(), loop().nextSerial};
  lock.unlock();
  while (const auto task = takeFirstBefore(limit)) task.mapped()();
  lock.lock();
  return timeUntilDue();
}

void run() {
  for (;;) {
    runDue();
    std::unique_lock lock(loop().mutex);
    // Checked under the lock that the wait releases, so a quit can't slip in between unnoticed.
    // Clearing the flag lets run be called again.
    if (std::exchange(loop().quitting, false)) return;
    if (const auto wait = timeUntilDue()) {
      loop().changed.wait_for(lock, *wait);
    } else {
      loop().changed.wait(lock);
    }
  }
}

void quit() {
  std::lock_guard lock(loop().mutex);
  loop().quitting = true;
  loop().changed.notify_all();
}

void setWakeUp(std::function<void()> wakeUp) {
  std::lock_guard lock(loop().mutex);
  // After the swap the old function dies with the parameter, once the lock is released.
  loop().wakeUp.swap(wakeUp);
}

bool isCurrent() { return loop().thread == thisThread(); }

}  // namespace brio::main_loop
