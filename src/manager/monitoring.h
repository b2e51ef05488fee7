#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <brio/player_observer.h>
#include <brio/value.h>

namespace brio {

class KRPManager;
class KRPPlayerItemAccessLog;

/// The record pipeline from the item's access log to the app, the public statistics and the debug information.
///
/// A record goes: session-identifier correction, the player's monitoring information, the monitor's stamp, the
/// stop-state filter, the play's record count, the process-wide numbering, then the event-log reporter, the delegate,
/// the observer and the app's log callback. All of it runs synchronously on the thread that published the record, and
/// takes no lock of its own; the count is kept by the access log under its lock.
///
/// One of the concerns a player is split into; owned by the player's internals. The getters run on the caller's
/// thread.
class KRPManagerMonitoring {
 public:
  explicit KRPManagerMonitoring(KRPManager& manager) : manager_(manager) {}
  KRPManagerMonitoring(const KRPManagerMonitoring&) = delete;
  KRPManagerMonitoring& operator=(const KRPManagerMonitoring&) = delete;

  // ---- The record road ------------------------------------------------------------------------------------------

  /// A new value of `source`'s `currentAccessLogInfo`: the current item's access log (also when null), or the one a
  /// stop under way still publishes after a listener replaced the item. A null record is ignored.
  void currentAccessLogInfoDidChange(const Value& record, std::shared_ptr<KRPPlayerItemAccessLog> source = nullptr);
  /// The same road for the record that the player's destructor publishes, which the link above can't carry: it
  /// holds the player weakly, and a player being destroyed can't be locked. Runs on the destructor's thread.
  void carryRecordOfTearDown(const Value& record);
  /// The record with "live_stream_session_id" taken from its request URL, or for "llash" from the running switch.
  Value tryCorrectLiveStreamSessionID(const Value& record);
  /// A stamped record: the stop-state filter, the count, the delivery and the log callback. The play's count is
  /// kept on `source`, the access log that published the record; null means the current item's.
  void onMonitorLog(const Value& record, std::shared_ptr<KRPPlayerItemAccessLog> source = nullptr);
  /// Numbers the record and hands it to the reporter, the delegate and the observer.
  void onEventLog(const Value& record);
  /// The name a record is reported under.
  static std::string getTevrinEventName(const Value& record);
  /// Hands the record to the host's event-log reporter; a warning when none is registered.
  void onEventTevrin(const std::string& eventName, const Value& params);

  // ---- Statistics -----------------------------------------------------------------------------------------------

  /// Hands a statistics snapshot to the observer; nothing when it doesn't listen. Run by the statistics timer.
  void onPlayerStaticData();

  /// Kilobits per second; the bandwidth figures are -1 while the engine has no estimate.
  int64_t downloadSpeedInKbps();
  int64_t downloadSpeedBasedFLVTagInKbps();
  int64_t estimatedBandwidthInKbps();
  int64_t bandwidthEstimationSamplesAverage();
  int64_t estimatedBandwidthStandardDeviation();
  int64_t bandwidthEstimationSamplesStandardDeviation();

  // ---- Debug information ----------------------------------------------------------------------------------------

  Value debugInfoItems();
  /// `debugInfoItems` under display names, with "video_resolution" and a readable "stall_reason".
  Value formattedDebugInfoItems();
  /// One "name: value" line per entry of `formattedDebugInfoItems`.
  std::string formattedDebugInfo();
  /// {"connectEnd": milliseconds from the end of the engine's DNS to the end of the TCP connect, or -1}; empty unless
  /// the variant asks for connection information.
  Value connectionInfo();
  Value liveInfoItems();
  /// The scheme, domain, application, stream id and suffix of the URL a record played; nothing without a URL.
  static std::optional<Value> liveStreamInfoWithMonitorLog(const Value& record);

  // ---- Monitoring setters and getters ---------------------------------------------------------------------------

  /// Process-wide: a change through one player applies to every player's records.
  bool shouldReportTimeSeries() const;
  void setShouldReportTimeSeries(bool report);
  std::optional<std::string> commonTag() const;
  /// Nothing stores "none".
  void setCommonTag(const std::optional<std::string>& tag);
  /// Nothing stores "-1".
  void setProjectKey(const std::optional<std::string>& key);
  void setPreviewFlag(bool preview);
  /// The larger of the video and audio buffer.
  int64_t currentBufferInMilliSeconds();
  int64_t maxCacheDurationInSeconds();
  bool isBufferingQueueFull();

 private:
  // The road itself, for a caller that keeps the player alive, or for its destructor.
  void carry(const Value& record, std::shared_ptr<KRPPlayerItemAccessLog> source = nullptr);
  void monitorLog(const Value& record, std::shared_ptr<KRPPlayerItemAccessLog> source = nullptr);
  void eventLog(const Value& record);

  KRPManager& manager_;
};

}  // namespace brio
