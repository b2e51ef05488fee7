#pragma once

#include <string>

#include <brio/export.h>
#include <brio/registry.h>
#include <brio/value.h>

namespace brio {

/// The host's event-log reporter: receives every quality record of every player, numbered and stamped, while the
/// setting "live_sdk_should_report_by_tevrin" is on. What it does with them is its own business; the player uses
/// nothing it does.
///
/// Called on the thread that made the record (usually the main loop), once per record, before the player's
/// delegate and observer hear of it. It must not block.
class BRIO_EXPORT KRPEventLogReporter {
 public:
  virtual ~KRPEventLogReporter() = default;

  /// `eventName` "livesdk_live_client_tevrin_monitor_log", or "livesdk_live_client_tevrin_webrtc_monitor_log" for
  /// the engine's RTC traces.
  virtual void reportTEVRIN(const std::string& eventName, const Value& params) = 0;
};

/// Where the host registers its reporter. The player asks the registry at each record, so the factory may hand out
/// one shared instance. Absent by default: then each record costs a warning line.
inline constexpr registry::Component<KRPEventLogReporter> kEventLogReporterComponent{"TZNTevrinManager"};

}  // namespace brio
