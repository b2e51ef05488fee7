#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <brio/export.h>

namespace brio {

/// What the host's log writer is told about where and how to keep log files. The library itself reads only
/// `logLevel`; the rest is the writer's business (file rotation by the sizes and expiry, upload to `queryUrl`).
struct BRIO_EXPORT BrioPlayerLogConfig {
  /// The user's data directory with "Mirklog" appended: `$XDG_DATA_HOME/Mirklog`, else `$HOME/.local/share/Mirklog`.
  std::string logPath = defaultLogPath();
  uint64_t maxLogSizeM = 100;
  uint64_t singleLogSizeM = 2;
  uint64_t logExpireTimeS = 604800;
  bool enableConsole = true;
  bool enableLogFile = true;
  uint64_t logLevel = 1;
  uint64_t intervalMs = 120000;
  std::optional<std::string> deviceID;
  std::optional<std::string> queryUrl;
  int32_t enableThreadLoop = 0;
  int32_t httpTimeout = 0;
  int32_t uploadFileHttpTimeout = 0;

  /// "logPath: <path>,maxLogSizeM: 100,..." through "deviceID: <id>,"; an absent text reads "(null)".
  std::string description() const;

  static std::string defaultLogPath();
};

}  // namespace brio
