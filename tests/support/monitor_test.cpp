/*
 * Checks how the shared monitor stamps a record before it is reported: which log type it carries,
 * whether it gets version fields, and whether its time series survives. The fixture holds the
 * process-wide monitor and one sample record, and the tests compare the stamped copy with what
 * each log type should yield. The reporting flag lives on that shared monitor, so it outlasts a
 * single test.
 */
#include "support/monitor.h"

#include <gmock/gmock.h>

#include "platform/value.h"

namespace brio {
namespace {

class Monitor : public testing::Test {
 protected:
  // `defaultMonitor` hands every test the same object. A flag left on by the table below would
  // break the test that expects it off at the start.
  void TearDown() override { monitor.shouldReportTimeSeries = false; }

  KRPMonitor& monitor = KRPMonitor::defaultMonitor();
  const Value record = parseJsonObject(R"({"event_key":"playing","session_time_series":[1,2]})");
};

TEST_F(Monitor, StartsWithTimeSeriesOffAndNoPlayingInterval) {
  EXPECT_FALSE(monitor.shouldReportTimeSeries);
  EXPECT_EQ(monitor.playingEventTimeInterval, -1.0);
  EXPECT_EQ(&KRPMonitor::defaultMonitor(), &monitor);
}

TEST_F(Monitor, ClientRecordsAreVersionedAndKeepTimeSeriesOnlyWhenReported) {
  struct Case {
    std::optional<std::string_view> logType;
    bool reportTimeSeries;
    bool keepsTimeSeries;
    bool versioned;
    std::string_view stampedType;
  };
  // The flag matters only to the client log type, which is also the one used when none is given.
  // The webrtc type keeps its series either way and gets no version fields.
  const Case cases[] = {
      {std::nullopt, false, false, true, "live_client_monitor_log"},
      {"live_client_monitor_log", false, false, true, "live_client_monitor_log"},
      {"live_client_monitor_log", true, true, true, "live_client_monitor_log"},
      {"live_webrtc_monitor_log", false, true, false, "live_webrtc_monitor_log"},
      {"live_webrtc_monitor_log", true, true, false, "live_webrtc_monitor_log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.logType.value_or("(none)") << " reporting " << c.reportTimeSeries);
    monitor.shouldReportTimeSeries = c.reportTimeSeries;
    const Value stamped = monitor.reportDataWithLogType(c.logType, record);
    EXPECT_EQ(hasMember(stamped, "session_time_series"), c.keepsTimeSeries);
    EXPECT_EQ(textAt(stamped, "log_type"), c.stampedType);
    EXPECT_EQ(textAt(stamped, "event_key"), "playing");
    if (c.versioned) {
      EXPECT_EQ(textAt(stamped, "live_sdk_version"), "1.10.190.3");
      EXPECT_EQ(textAt(stamped, "report_version"), "5");
    } else {
      EXPECT_FALSE(hasMember(stamped, "live_sdk_version"));
      EXPECT_FALSE(hasMember(stamped, "report_version"));
    }
  }
  EXPECT_TRUE(hasMember(record, "session_time_series"));  // The input is left alone.
}

TEST_F(Monitor, ItsOwnStampsReplaceTheRecordsAndAnythingButADictionaryGivesAnEmptyRecord) {
  // The numeric 4 has to come back as the text "5", so a stamp replaces both the value and its
  // kind.
  const Value forged = parseJsonObject(R"({"log_type":"x","live_sdk_version":"0","report_version":4})");
  EXPECT_EQ(monitor.reportDataWithUserInfo(forged),
            parseJsonObject(
                R"({"log_type":"live_client_monitor_log","live_sdk_version":"1.10.190.3","report_version":"5"})"));
  EXPECT_EQ(monitor.reportDataWithUserInfo(Value("text")), monitor.reportDataWithUserInfo(Value()));
  EXPECT_EQ(monitor.reportDataWithLogType("live_webrtc_monitor_log", Value()),
            parseJsonObject(R"({"log_type":"live_webrtc_monitor_log"})"));
}

}  // namespace
}  // namespace brio
