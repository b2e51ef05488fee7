#pragma once

#include <chrono>
#include <cstdint>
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

/// The full path of `name` in the folder of this program: the benchmarks' own programs are built side by side.
std::string siblingProgram(const std::string& name);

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

  struct Line {
    std::string text;
    /// When the reader had it from the pipe.
    std::chrono::steady_clock::time_point arrived;
    /// Its place among the stream's lines, from 0.
    size_t number = 0;
  };
  /// Blocks until the captured stream holds a whole line containing `text` at or after line number `from`, and
  /// answers the first such; nothing when the stream ends or `deadline` passes first.
  std::optional<Line> waitForLine(const std::string& text, std::chrono::steady_clock::time_point deadline,
                                  size_t from = 0);

  struct Exit {
    /// As `waitpid` reports it.
    int status = 0;
    /// User and system time of the process and of its waited-for children.
    rusage usage{};
    /// It did not end by itself in time, and was killed.
    bool killed = false;
  };
  /// Waits for the process to end, then for its stream to close.
  Exit wait();
  /// Sends `signal` and waits for the process to end; one still running after `grace` is killed, and the answer
  /// says so.
  Exit stop(int signal, std::chrono::milliseconds grace);

  /// What was captured so far; complete once the process has ended.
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

/// The resident set of a running process, in kilobytes, from /proc; nothing once it has gone.
std::optional<int64_t> residentKilobytes(pid_t pid);

}  // namespace brio::bench
