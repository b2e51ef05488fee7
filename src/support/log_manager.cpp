#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <fmt/format.h>

#include <brio/log_manager.h>

#include "support/tool.h"

namespace brio {

void BrioPlayerLogWriter::setLogConfiguration(const BrioPlayerLogConfig&) {}
void BrioPlayerLogWriter::setLogLevel(uint64_t) {}
void BrioPlayerLogWriter::writeLogLevel(uint64_t, std::string_view, const char*, int32_t, std::string_view) {}
void BrioPlayerLogWriter::writeLogLevel(uint64_t, std::string_view, const char*, int32_t, const char*,
                                        const LogBlock&) {}

std::string BrioPlayerLogConfig::defaultLogPath() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome != nullptr && dataHome[0] == '/') return std::string(dataHome) + "/Mirklog";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/share/Mirklog";
  return "Mirklog";
}

std::string BrioPlayerLogConfig::description() const {
  auto text = [](const std::optional<std::string>& value) -> std::string_view {
    return value ? std::string_view(*value) : std::string_view("(null)");
  };
  return fmt::format(
      "logPath: {},maxLogSizeM: {},singleLogSizeM: {},logExpireTimeS: {},enableConsole: {},enableLogFile: {},"
      "logLevel: {},queryUrl: {},deviceID: {},",
      logPath, maxLogSizeM, singleLogSizeM, logExpireTimeS, int{enableConsole}, int{enableLogFile}, logLevel,
      text(queryUrl), text(deviceID));
}

namespace {

// Looked up once, on whichever thread calls the facade first, and kept for the process. Never destroyed, since
// threads that outlive static destruction may still write lines.
BrioPlayerLogWriter* writer() {
  static const auto* const kept = new std::shared_ptr<BrioPlayerLogWriter>(registry::make(kLogWriterComponent));
  return kept->get();
}

// `arguments` is read through copies, so the message can be formatted any number of times.
std::string formatted(const char* format, va_list* arguments) {
  va_list counting;
  va_copy(counting, *arguments);
  const int length = std::vsnprintf(nullptr, 0, format, counting);
  va_end(counting);
  if (length <= 0) return {};
  std::string message(static_cast<size_t>(length), '\0');
  va_list writing;
  va_copy(writing, *arguments);
  std::vsnprintf(message.data(), message.size() + 1, format, writing);
  va_end(writing);
  return message;
}

void writeFormatted(uint64_t level, std::string_view tag, const char* fileName, int32_t line, const char* function,
                    const char* format, va_list* arguments) {
  BrioPlayerLogWriter* const target = writer();
  if (target == nullptr) return;
  // The block reads `arguments`, which live only as long as this call; the writer must not keep it.
  const BrioPlayerLogWriter::LogBlock block = [format, arguments] {
    return format == nullptr ? std::string() : formatted(format, arguments);
  };
  target->writeLogLevel(level, tag, fileName == nullptr ? "" : fileName, line, function, block);
}

}  // namespace

void BrioPlayerLogManager::initMirkLog() { writer(); }

void BrioPlayerLogManager::setLogConfiguration(const BrioPlayerLogConfig& config) {
  if (auto* target = writer()) target->setLogConfiguration(config);
  setLegacyAPILogLevel(config.logLevel);
}

void BrioPlayerLogManager::setLogLevel(uint64_t level) {
  if (auto* target = writer()) target->setLogLevel(level);
  setLegacyAPILogLevel(level);
}

void BrioPlayerLogManager::setLegacyAPILogLevel(uint64_t level) {
  initMirkLog();
  if (level <= 5) KRPTool::setLogLevel(static_cast<unsigned long>(level));
}

void BrioPlayerLogManager::writeLogLevel(uint64_t level, std::string_view tag, const char* fileName, int32_t line,
                                         std::string_view log) {
  if (auto* target = writer()) target->writeLogLevel(level, tag, fileName == nullptr ? "" : fileName, line, log);
}

void BrioPlayerLogManager::writeLogLevel(uint64_t level, std::string_view tag, std::string_view log) {
  writeLogLevel(level, tag, "", 1, log);
}

void BrioPlayerLogManager::writeLogLevel(uint64_t level, std::string_view tag, const char* fileName,
                                         const char* function, int32_t line, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  writeFormatted(level, tag, fileName, line, function, format, &arguments);
  va_end(arguments);
}

void BrioPlayerLogManager::writeLogLevel(uint64_t level, std::string_view tag, const char* fileName, int32_t line,
                                         const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  writeFormatted(level, tag, fileName, line, nullptr, format, &arguments);
  va_end(arguments);
}

}  // namespace brio
