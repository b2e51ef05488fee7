/*
 * Starts programs as child processes, collects what they print on one output stream, and reports
 * their exit status, resource usage and resident memory. Starting a child also starts a reader
 * thread, which drains its pipe into a shared text and list of lines until the pipe ends. Waiting
 * for a line sleeps on that shared state. Waiting for the child or stopping it reaps the process
 * first and then joins the reader, so the captured text is complete afterwards.
 */
#include "bench/process.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brio::bench {

// Shared by the reader thread and the ChildProcess, each holding a shared_ptr, so moving the
// ChildProcess leaves the thread's state in place. The mutex guards the text, the lines and the
// closed flag.
struct ChildProcess::Stream {
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::string text;
  /// Whole lines, each stamped with when its end came through the pipe.
  std::vector<Line> lines;
  bool closed = false;
};

std::optional<std::string> findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream directories(path ? path : "");
  for (std::string directory; std::getline(directories, directory, ':');) {
    if (directory.empty()) continue;
    const std::string candidate = directory + "/" + name;
    struct stat info {};
    // Directories can pass the X_OK test too, hence the check for a regular file.
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::string siblingProgram(const std::string& name) {
  std::string self(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size());
  // readlink writes no terminator, so its result sets the length. If it fails, the path is empty
  // and the answer becomes "./" plus the name.
  self.resize(length > 0 ? static_cast<size_t>(length) : 0);
  const size_t slash = self.rfind('/');
  return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/" + name;
}

std::optional<ChildProcess> ChildProcess::start(const std::vector<std::string>& arguments, Capture capture,
                                                const std::vector<std::string>& environment) {
  if (arguments.empty()) return std::nullopt;
  int pipe[2];
  // Close-on-exec keeps both ends out of the started program, except for the copy dup2 makes. The
  // parent must also close its own write end after the spawn, or the reader would never see the
  // end of the stream.
  if (::pipe2(pipe, O_CLOEXEC) != 0) return std::nullopt;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const int captured = capture == Capture::Output ? STDOUT_FILENO : STDERR_FILENO;
  const int discarded = capture == Capture::Output ? STDERR_FILENO : STDOUT_FILENO;
  posix_spawn_file_actions_adddup2(&actions, pipe[1], captured);
  posix_spawn_file_actions_addopen(&actions, discarded, "/dev/null", O_WRONLY, 0);

  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // The caller's variables come first, so a lookup that takes the first match, as getenv does,
  // prefers them to inherited ones.
  std::vector<std::string> variables = environment;
  for (char** variable = environ; *variable; ++variable) variables.emplace_back(*variable);
  std::vector<char*> envp;
  // Pointers are taken only once the vector is complete, since growing it could move the strings.
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  // The program is ended by SIGINT or SIGTERM, which it must not inherit ignored (as a script's background job
  // would pass them on).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &stopSignals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const bool searched = arguments[0].find('/') == std::string::npos;
  const int failed = searched ? posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data())
                              : posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[1]);
  if (failed != 0) {
    ::close(pipe[0]);
    return std::nullopt;
  }
  return ChildProcess(pid, pipe[0]);
}

ChildProcess::ChildProcess(pid_t pid, int stream) : pid_(pid), stream_(std::make_shared<Stream>()) {
  reader_ = std::thread([stream, state = stream_] {
    char buffer[4096];
    // Length of the unfinished line at the end of the text. If "ab\ncd" arrives, "ab" is recorded
    // and this becomes 2; when "e\n" follows, the search starts at 5 - 2 = 3 and records "cde".
    size_t partial = 0;
    for (;;) {
      const ssize_t read = ::read(stream, buffer, sizeof buffer);
      // Taken before the lock, so waiting for the mutex does not delay the stamp. Lines completed
      // by one read share it.
      const auto arrived = std::chrono::steady_clock::now();
      if (read < 0 && errno == EINTR) continue;
      std::lock_guard lock(state->mutex);
      if (read <= 0) {
        state->closed = true;
        state->changed.notify_all();
        break;
      }
      // A line begins after the last one recorded; a read may end inside one.
      size_t start = state->text.size() - partial;
      state->text.append(buffer, static_cast<size_t>(read));
      for (size_t end; (end = state->text.find('\n', start)) != std::string::npos; start = end + 1) {
        // The last value is the line's own index, read before the list grows. Text after the final
        // newline never becomes a line.
        state->lines.push_back({state->text.substr(start, end - start), arrived, state->lines.size()});
      }
      partial = state->text.size() - start;
      state->changed.notify_all();
    }
    ::close(stream);
  });
}

// The moved-from object gets pid -1 and counts as waited for, so its destructor kills nothing. Its
// stream pointer is null, so it must not be asked for lines or text.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      waited_(std::exchange(other.waited_, true)),
      stream_(std::move(other.stream_)),
      reader_(std::move(other.reader_)) {}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !waited_) {
    ::kill(pid_, SIGKILL);
    wait();
  }
  // Destroying a std::thread that is still joinable would terminate the program.
  if (reader_.joinable()) reader_.join();
}

std::optional<ChildProcess::Line> ChildProcess::waitForLine(const std::string& text,
                                                            std::chrono::steady_clock::time_point deadline,
                                                            size_t from) {
  std::unique_lock lock(stream_->mutex);
  size_t searched = from;
  for (;;) {
    // The position survives each wake-up, so no line is examined twice. Recorded lines are checked
    // before the closed flag, so output that came just before the end is still found.
    for (; searched < stream_->lines.size(); ++searched) {
      const Line& line = stream_->lines[searched];
      if (line.text.find(text) != std::string::npos) return line;
    }
    if (stream_->closed) return std::nullopt;
    if (stream_->changed.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
  }
}

ChildProcess::Exit ChildProcess::wait() {
  Exit exit;
  // A child can be reaped only once; a later call returns a default Exit.
  if (pid_ > 0 && !waited_) {
    while (::wait4(pid_, &exit.status, 0, &exit.usage) < 0 && errno == EINTR) {
    }
    waited_ = true;
  }
  if (reader_.joinable()) reader_.join();
  return exit;
}

ChildProcess::Exit ChildProcess::stop(int signal, std::chrono::milliseconds grace) {
  Exit exit;
  if (pid_ <= 0 || waited_) return wait();
  ::kill(pid_, signal);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (;;) {
    // With WNOHANG, wait4 returns 0 while the child still runs, and the loop polls again after 10
    // ms until the grace period ends.
    const pid_t ended = ::wait4(pid_, &exit.status, WNOHANG, &exit.usage);
    if (ended == pid_) break;
    if (ended < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      exit = wait();
      // Set after wait(), whose result replaces the whole Exit.
      exit.killed = true;
      return exit;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  waited_ = true;
  if (reader_.joinable()) reader_.join();
  return exit;
}

std::string ChildProcess::captured() const {
  std::lock_guard lock(stream_->mutex);
  return stream_->text;
}

std::optional<int64_t> residentKilobytes(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(status, line);) {
    // The number follows the six characters of the key, and strtoll skips the blanks before it and
    // stops at the unit. A process without this line, such as one that has ended, gives no value.
    if (line.starts_with("VmRSS:")) return std::strtoll(line.c_str() + 6, nullptr, 10);
  }
  return std::nullopt;
}

double cpuSeconds(const rusage& usage) {
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  // For example, 1 s 500000 µs of user time and 250000 µs of system time give 1.75.
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace brio::bench
