#pragma once

#include <atomic>
#include <optional>
#include <string_view>

#include <brio/value.h>

namespace brio {

/// The record key of the log type.
inline constexpr char kLogTypeKey[] = "log_type";
inline constexpr char kClientMonitorLogType[] = "live_client_monitor_log";
inline constexpr char kWebRtcMonitorLogType[] = "live_webrtc_monitor_log";

/// Stamps every quality record that leaves the library with its log type and the library's version, and holds
/// two process-wide record switches. One per process; any thread.
class KRPMonitor {
 public:
  static KRPMonitor& defaultMonitor();

  /// A stamped copy of `userInfo` (anything but a dictionary gives an empty record). A record of the client
  /// monitor type (also when `logType` is absent) loses "session_time_series" unless time series are reported,
  /// and carries "live_sdk_version" and "report_version"; every record carries "log_type".
  Value reportDataWithLogType(std::optional<std::string_view> logType, const Value& userInfo) const;
  /// The same, as a client monitor record.
  Value reportDataWithUserInfo(const Value& userInfo) const;

  static constexpr std::string_view liveSdkVersion() { return "1.10.190.3"; }

  /// Keeps "session_time_series" in client monitor records. Set by each player's settings at play, so the last
  /// player to play decides for all.
  std::atomic<bool> shouldReportTimeSeries{false};
  /// Seconds between periodic "playing" records of streams that are not low-latency; 0 or less is unset. Only a
  /// host changes it.
  std::atomic<double> playingEventTimeInterval{-1.0};
};

}  // namespace brio
