#pragma once

#include <optional>
#include <string>

#include <brio/value.h>

// What the manager asks an access log directly: the debug information, the summaries sent with the strategy
// requests at play start and stop, and the QUIC handshake tags of two records; the two common trace texts that the
// stop record reports; and the records of a pull restart that the stream's control messages command.
//
// Owned by the access log; main loop.

namespace brio {

class KRPPlayerItemAccessLog;

class KRPAccessLogDebugInfo {
 public:
  /// Owned by `log`, which outlives it.
  explicit KRPAccessLogDebugInfo(KRPPlayerItemAccessLog& log) : log_(log) {}
  KRPAccessLogDebugInfo(const KRPAccessLogDebugInfo&) = delete;
  KRPAccessLogDebugInfo& operator=(const KRPAccessLogDebugInfo&) = delete;

  /// The playing figures of the running interval, without its record keys, with the session's stall, retry and
  /// first-frame figures and the first-frame milestones over them. Publishes nothing, and leaves the silence count
  /// to the next "playing" record.
  Value currentAccessLogDebugInfo();

  /// Adds the QUIC handshake entries to `record`.
  void setQuicReportTagsInHandshake(Value& record);

  /// {"stall_total_count", "retry_total_count"}, for the strategy request at play.
  Value startPlaySessionInfo();
  /// {"sessionId", "stallTotalCount", "retryTotalCount"}, for the strategy request at stop.
  Value stopPlaySessionInfo();

  /// A present text replaces the strategy module's common trace; nothing keeps the previous one.
  void logStrategyCommonTraceInfo(const std::optional<std::string>& trace);
  /// Likewise for the remote configuration's trace.
  void logOrrinCommonTraceInfo(const std::optional<std::string>& trace);

  /// A pull restart was commanded without stream data: publishes "pull_restart_recmd" with the whole command
  /// text; nothing without a text.
  void logPullRestartRecvCmd(const std::optional<std::string>& command);
  /// A pull restart with stream data begins: marks it and publishes "pull_restart".
  void logPullRestart();
  /// Publishes "pull_restart_success", with the time since the item last rendered video as its stall time (-1
  /// when the item has none).
  void logPullRestartSuccess();

 private:
  KRPPlayerItemAccessLog& log_;
};

}  // namespace brio
