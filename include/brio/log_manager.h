#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <brio/export.h>
#include <brio/log_config.h>
#include <brio/registry.h>

namespace brio {

/// The host's log writer: files, rotation, upload, console. The library holds one instance for the whole
/// process, made on the first call of the facade below. Every operation is optional; the defaults drop the call.
/// Called on whichever thread wrote the line, so an implementation must be thread-safe.
class BRIO_EXPORT BrioPlayerLogWriter {
 public:
  /// Answers the formatted message. Valid only during the write call that hands it over; a writer that drops
  /// the line need not call it, and then nothing is formatted.
  using LogBlock = std::function<std::string()>;

  virtual ~BrioPlayerLogWriter() = default;

  virtual void setLogConfiguration(const BrioPlayerLogConfig& config);
  virtual void setLogLevel(uint64_t level);
  /// `fileName` is never null.
  virtual void writeLogLevel(uint64_t level, std::string_view tag, const char* fileName, int32_t line,
                             std::string_view log);
  /// `fileName` is never null; `function` may be.
  virtual void writeLogLevel(uint64_t level, std::string_view tag, const char* fileName, int32_t line,
                             const char* function, const LogBlock& logBlock);
};

/// Where the host registers its log writer. Absent by default: then every line is dropped.
inline constexpr registry::Component<BrioPlayerLogWriter> kLogWriterComponent{"BrioPlayerLogManagerImpl"};

/// The public log facade: passes the configuration, level and lines to the host's log writer. Class operations
/// only; any thread. The writer is looked up once, at the first call, and kept for the process.
class BRIO_EXPORT BrioPlayerLogManager {
 public:
  BrioPlayerLogManager() = delete;

  /// Looks up the writer; every other operation does this first. Only the first call has an effect.
  static void initMirkLog();

  /// Hands `config` to the writer, then sets the library's own level from `config.logLevel`.
  static void setLogConfiguration(const BrioPlayerLogConfig& config);
  /// Hands `level` to the writer, then sets the library's own level.
  static void setLogLevel(uint64_t level);
  /// Sets the level of the library's own diagnostic lines; levels above 5 are ignored.
  static void setLegacyAPILogLevel(uint64_t level);

  /// A null `fileName` is taken as empty.
  static void writeLogLevel(uint64_t level, std::string_view tag, const char* fileName, int32_t line,
                            std::string_view log);
  /// `fileName` is empty and `line` is 1.
  static void writeLogLevel(uint64_t level, std::string_view tag, std::string_view log);

  /// printf-style lines. The message is formatted only if the writer asks for it, while the call runs.
  static void writeLogLevel(uint64_t level, std::string_view tag, const char* fileName, const char* function,
                            int32_t line, const char* format, ...) __attribute__((format(printf, 6, 7)));
  static void writeLogLevel(uint64_t level, std::string_view tag, const char* fileName, int32_t line,
                            const char* format, ...) __attribute__((format(printf, 5, 6)));
};

}  // namespace brio
