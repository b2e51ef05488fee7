#pragma once

#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include <brio/log_manager.h>
#include <brio/registry.h>

// The log manager looks the host's writer up once per process, at the first line anybody writes, and keeps it. A
// test program whose tests look at what the writer gets has this forwarding writer taken instead, registered before
// `main`; each test puts a writer of its own behind it while it runs, so that no test depends on which test wrote
// the process's first line. Header only.

namespace brio::test {

/// Hands everything to the writer put behind it; drops it while there is none. Any thread.
class ForwardingLogWriter final : public BrioPlayerLogWriter {
 public:
  /// The one of the process, registered as the host's writer.
  static const std::shared_ptr<ForwardingLogWriter>& installed() {
    static const auto instance = [] {
      auto made = std::make_shared<ForwardingLogWriter>();
      registry::provide<BrioPlayerLogWriter>(kLogWriterComponent, [made] { return made; });
      return made;
    }();
    return instance;
  }

  /// Lines go to `writer` from now on; null drops them.
  void forwardTo(std::shared_ptr<BrioPlayerLogWriter> writer) {
    std::lock_guard lock(mutex_);
    target_ = std::move(writer);
  }

  void setLogConfiguration(const BrioPlayerLogConfig& config) override {
    if (const auto target = current()) target->setLogConfiguration(config);
  }
  void setLogLevel(uint64_t level) override {
    if (const auto target = current()) target->setLogLevel(level);
  }
  void writeLogLevel(uint64_t level, std::string_view tag, const char* fileName, int32_t line,
                     std::string_view log) override {
    if (const auto target = current()) target->writeLogLevel(level, tag, fileName, line, log);
  }
  void writeLogLevel(uint64_t level, std::string_view tag, const char* fileName, int32_t line, const char* function,
                     const LogBlock& logBlock) override {
    if (const auto target = current()) target->writeLogLevel(level, tag, fileName, line, function, logBlock);
  }

 private:
  /// Called outside the lock: a writer may write lines of its own.
  std::shared_ptr<BrioPlayerLogWriter> current() const {
    std::lock_guard lock(mutex_);
    return target_;
  }

  mutable std::mutex mutex_;
  std::shared_ptr<BrioPlayerLogWriter> target_;
};

/// Registered during static initialisation, ahead of any line.
inline const bool kForwardingLogWriterRegistered = (ForwardingLogWriter::installed(), true);

/// `writer` gets the process's log lines while this lives; they are dropped again afterwards. One at a time.
class LogWriterInUse {
 public:
  explicit LogWriterInUse(std::shared_ptr<BrioPlayerLogWriter> writer) {
    ForwardingLogWriter::installed()->forwardTo(std::move(writer));
    BrioPlayerLogManager::initMirkLog();
  }
  ~LogWriterInUse() { ForwardingLogWriter::installed()->forwardTo(nullptr); }
  LogWriterInUse(const LogWriterInUse&) = delete;
  LogWriterInUse& operator=(const LogWriterInUse&) = delete;
};

}  // namespace brio::test
