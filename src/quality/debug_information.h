#pragma once

#include <brio/value.h>

// What the manager asks an access log directly: the debug information, the summaries sent with the strategy
// requests at play start and stop, and the QUIC handshake tags of two records; and the records of a pull restart
// that the stream's control messages command.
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

  /// Adds the QUIC handshake entries to `record`.
  void setQuicReportTagsInHandshake(Value& record);
  /// Publishes "pull_restart_success".
  void logPullRestartSuccess();

 private:
  KRPPlayerItemAccessLog& log_;
};

}  // namespace brio
