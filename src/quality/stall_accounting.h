#pragma once

#include <cstdint>

#include <brio/notification_center.h>

// Stalls, errors, retries and variant switches of one play, and the small per-attempt facts that the controller and
// the manager hand to the access log. Keeps every stall twice (in the interval snapshot and in the session
// statistics) and runs the stall-count fallback of RTM streams.
//
// Owned by the access log; main loop.

namespace brio {

class KRPPlayerItemAccessLog;

class KRPAccessLogStalls {
 public:
  /// Owned by `log`, which outlives it.
  explicit KRPAccessLogStalls(KRPPlayerItemAccessLog& log) : log_(log) {}
  KRPAccessLogStalls(const KRPAccessLogStalls&) = delete;
  KRPAccessLogStalls& operator=(const KRPAccessLogStalls&) = delete;

  /// Reasons: 0 network, 1 decode, 1001 waiting after an error or during a retry.
  void logStallStartWithReason(int64_t reason);
  /// Reasons: 0 by force, 1 the player stopped stalling, 2 rendering started.
  void logStallEndWithReason(int64_t reason);
  /// The core's render, demux and decode stall notifications.
  void logOtherStall(const Notification& notification);
  void logRetryStart();
  void logStallCounterIfNeeded();
  void logSilenceDBToEvent(int64_t decibel);
  void logSilenceStopEvent();
  /// The statistics' downloaded bytes.
  uint64_t currentTotalDownloadSize();

 private:
  KRPPlayerItemAccessLog& log_;
};

}  // namespace brio
