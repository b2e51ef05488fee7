#pragma once

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/tool.h"

namespace brio::test {

/// The library's log lines while it lives, at every level: meanwhile it is the app's log callback and the level is
/// the lowest; destruction leaves no callback and the default level. One at a time. Lines come from any thread; a
/// callback call still under way at destruction writes where nobody reads any more.
class LogCapture {
 public:
  struct Line {
    unsigned long level;
    std::string tag;
    std::string message;
    friend bool operator==(const Line&, const Line&) = default;
    friend void PrintTo(const Line& line, std::ostream* out) {
      *out << line.level << " " << line.tag << " \"" << line.message << "\"";
    }
  };

  LogCapture() {
    KRPTool::setLogLevel(1);
    KRPTool::setOrvaCallback([lines = lines_](unsigned long level, const std::string& tag, const std::string& message) {
      std::lock_guard lock(lines->mutex);
      lines->lines.push_back({level, tag, message});
    });
  }
  ~LogCapture() {
    KRPTool::setOrvaCallback({});
    KRPTool::setLogLevel(2);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  /// The lines of `lowest` level or above so far, oldest first. Level 2 and above is what an app's callback gets
  /// at the default level.
  std::vector<Line> lines(unsigned long lowest = 1) const {
    std::lock_guard lock(lines_->mutex);
    std::vector<Line> found;
    for (const auto& line : lines_->lines) {
      if (line.level >= lowest) found.push_back(line);
    }
    return found;
  }
  /// The messages of the lines of `lowest` level or above, oldest first.
  std::vector<std::string> messages(unsigned long lowest = 1) const {
    std::vector<std::string> found;
    for (auto& line : lines(lowest)) found.push_back(std::move(line.message));
    return found;
  }
  /// The messages, at any level, that contain `text`.
  std::vector<std::string> matching(std::string_view text) const {
    std::vector<std::string> found;
    for (const auto& line : lines()) {
      if (line.message.find(text) != std::string::npos) found.push_back(line.message);
    }
    return found;
  }
  /// How many lines of `level` contain `text`.
  size_t count(unsigned long level, std::string_view text) const {
    size_t found = 0;
    for (const auto& line : lines()) found += line.level == level && line.message.find(text) != std::string::npos;
    return found;
  }
  bool has(unsigned long level, std::string_view text) const { return count(level, text) > 0; }
  /// Whether a line of any level contains `text`.
  bool has(std::string_view text) const { return !matching(text).empty(); }
  void clear() {
    std::lock_guard lock(lines_->mutex);
    lines_->lines.clear();
  }

 private:
  struct Lines {
    std::mutex mutex;
    std::vector<Line> lines;
  };
  // Shared with the callback, which a line under way on another thread may still be calling.
  std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
};

}  // namespace brio::test
