#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <brio/export.h>

namespace brio {

/// The tag of every internal diagnostic line.
inline constexpr char kLogTag[] = "QzVideoLive";

/// The log level: a line reaches the app's callback and the console when its level is at least this. Initially 2.
/// Levels: 1 traces the entry of an operation, 2 information, 3 warning, 4 error.
extern "C" BRIO_EXPORT unsigned long shouldLogToConsoleLevel;

/// The one entry point for the library's diagnostic lines, and its switches. Any thread.
class KRPTool {
 public:
  using OrvaCallback = std::function<void(unsigned long level, const std::string& tag, const std::string& message)>;

  /// Writes one line: to the app's callback and the console by level, and always, later and on another thread,
  /// to the public log manager.
  static void reportOrva(unsigned long level, std::string_view tag, std::string_view message);
  /// An empty function removes the callback.
  static void setOrvaCallback(OrvaCallback callback);

  static void setLogLevel(unsigned long level);
  static void setShouldLogToConsole(bool enabled);
  static void setShouldDynamicChangeLogCallbackValue(bool enabled);
};

}  // namespace brio
