#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

namespace brio::bench {

/// The full path of `name` on PATH, if there is one.
std::optional<std::string> findProgram(const std::string& name);

/// A program that this process started, with its standard output (or error) read into a string on a thread of its
/// own, so that a full pipe never holds the program up. Owns the process: the destructor ends it, by its id, if it
/// is still running.
class ChildProcess {
 public:
  enum class Capture { Output, Error };

  /// Starts `arguments[0]` (searched on PATH unless it holds a '/'), with `environment` added to ours. The stream
  /// not captured, and standard input, are /dev/null. Nothing when it could not be started.
  static std::optional<ChildProcess> start(const std::vector<std::string>& arguments, Capture capture,
                                           const std::vector<std::string>& environment = {});

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }

  /// Blocks until the captured stream holds a line containing `text`, or until `deadline`. False when it ends or
  /// the deadline passes first. Only one thread may wait.
  bool waitForLine(const std::string& text, std::chrono::steady_clock::time_point deadline);

  /// Sends `signal` to the process, unless it has already been waited for.
  void signal(int signal);

  struct Exit {
    /// As `waitpid` reports it.
    int status = 0;
    /// User and system time of the process and of its waited-for children.
    rusage usage{};
  };
  /// Waits for the process to end, then for its stream to close.
  Exit wait();

  /// What was captured so far; complete after `wait`.
  std::string captured() const;

 private:
  ChildProcess(pid_t pid, int stream);

  struct Stream;
  pid_t pid_ = -1;
  bool waited_ = false;
  std::shared_ptr<Stream> stream_;
  std::thread reader_;
};

/// User plus system time, in seconds.
double cpuSeconds(const rusage& usage);

}  // namespace brio::bench
