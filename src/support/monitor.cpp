/*
 * Stamps a copy of the caller's dictionary, so the input stays unchanged; the variant without a
 * log type takes the same path as a client monitor record.
 */
#include "support/monitor.h"

namespace brio {

KRPMonitor& KRPMonitor::defaultMonitor() {
  static auto* const instance = new KRPMonitor;  // Never destroyed: records may be stamped by exiting threads.
  return *instance;
}

Value KRPMonitor::reportDataWithLogType(std::optional<std::string_view> logType, const Value& userInfo) const {
  Value record = userInfo.is_object() ? userInfo : Value::object();
  const std::string_view type = logType.value_or(kClientMonitorLogType);
  if (type == kClientMonitorLogType) {
    if (!shouldReportTimeSeries.load()) record.erase("session_time_series");
    record["live_sdk_version"] = liveSdkVersion();
    record["report_version"] = "5";
  }
  // Set for every type, replacing any log type that `userInfo` brought along.
  record[kLogTypeKey] = type;
  return record;
}

Value KRPMonitor::reportDataWithUserInfo(const Value& userInfo) const {
  return reportDataWithLogType(kClientMonitorLogType, userInfo);
}

}  // namespace brio
