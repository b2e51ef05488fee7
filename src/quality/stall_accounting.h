#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <brio/error.h>
#include <brio/notification_center.h>
#include <brio/value.h>

// Stalls, errors, retries and variant switches of one play, and the small per-attempt facts that the controller and
// the manager hand to the access log. Keeps every stall twice (in the interval snapshot and in the session
// statistics) and runs the stall-count fallback of RTM streams.
//
// Owned by the access log; main loop, like every caller. The RTM window alone has a lock of its own, since the
// render stalls that fill it may one day be reported from elsewhere; it is never held while the controller hears
// of the fallback, as the controller may stop the play, or drop the log, from inside that call.

namespace brio {

class KRPPlayerItemAccessLog;
class KRPPlayerItemAccessLogRenderStallEvent;
class KRPPlayerItemPreferences;

class KRPAccessLogStalls {
 public:
  /// Stall start reasons.
  static constexpr int64_t kStallReasonNetwork = 0;
  static constexpr int64_t kStallReasonDecode = 1;
  /// The wait after an error or during a retry.
  static constexpr int64_t kStallReasonWaiting = 1001;
  /// Stall end reasons.
  static constexpr int64_t kStallEndForced = 0;
  static constexpr int64_t kStallEndPlayerResumed = 1;
  static constexpr int64_t kStallEndRenderStarted = 2;
  /// What the controller hears when an RTM stream stalls too often.
  static constexpr int64_t kRTMStallFallbackErrorCode = -100023;

  /// Owned by `log`, which outlives it.
  explicit KRPAccessLogStalls(KRPPlayerItemAccessLog& log) : log_(log) {}
  KRPAccessLogStalls(const KRPAccessLogStalls&) = delete;
  KRPAccessLogStalls& operator=(const KRPAccessLogStalls&) = delete;

  // Stalls.

  /// Opens a stall, unless one is open; a waiting stall gives way to one of the player.
  void logStallStartWithReason(int64_t reason);
  /// Closes the open stall and publishes "stall"; one that didn't end by the player's resuming also counts as a
  /// video and an audio render stall.
  void logStallEndWithReason(int64_t reason);
  /// The core's render, demux and decode stall notifications; those of other players' cores are ignored.
  void logOtherStall(const Notification& notification);
  /// Files a render stall and publishes "render_stall"; null does nothing.
  void logRenderStallEvent(std::shared_ptr<KRPPlayerItemAccessLogRenderStallEvent> event);
  /// The render stalls in the RTM fallback window, oldest first. Any thread.
  std::vector<std::shared_ptr<KRPPlayerItemAccessLogRenderStallEvent>> stallEventsInLastGivenTime() const;

  // Errors, retries and switches.

  /// Publishes "play_error" and, for an error of the core, "prepare_result".
  void logErrorReceived(const Error& error);
  /// A new pull attempt and its wait; publishes "retry".
  void logRetryStart();
  /// Publishes "switch_url".
  void logPreferencesSwitchFrom(const std::shared_ptr<KRPPlayerItemPreferences>& from,
                                const std::shared_ptr<KRPPlayerItemPreferences>& to, const Value& userInfo);
  /// A server-side resolution switch, kept for the stop record.
  void logHASSwitchResolutionFrom(std::optional<std::string> from, std::optional<std::string> to,
                                  std::optional<Error> error);
  /// Codes 5, 7, 9 and 10 mean the play fell back from RTM to FLV.
  void setRtcFallbackCode(int32_t code);

  // Facts of the play and of its pull attempts.

  void handlePreviewStatusChange(bool preview);
  void logDNSResultWithCacheHitted(bool hitted);
  void logNodeOptimizeWithNodeOptimizeInfo(const Value& nodeOptimizeInfo, const Value& configInfo);
  /// Why no optimised node was used; nothing when there was no node information to say it with.
  void logMissOptimizeWithNodeOptimizeInfo(std::optional<std::string> info);
  void logPrepareStart();
  void logPrepareEnd();
  /// The address the host was replaced with; nothing for a start that kept its host, whose address the core
  /// then tells.
  void logHostReplacement(std::optional<std::string> address);
  void logCurrentBitrate(int64_t bitrate);
  /// A dictionary; anything else is ignored.
  void logAbrDecisionInfo(const Value& info);
  void logStrategyResults(Value results);
  /// 1: play in the room starts; 2: it ends. Other values do nothing.
  void logRoomStateChange(const Value& state);
  /// From the manager's destructor, on the thread it runs on: "illegal_call" when that isn't the main thread. Answers
  /// the record it published.
  std::optional<Value> logManagerDeallocContext();
  void logBackgroundGPURenderStart();
  void logBackgroundGPURenderStop();

  // Timers of the log.

  /// Publishes "stall_counter" when there is something to count.
  void logStallCounterIfNeeded();
  /// One sound level below the silence threshold, in dB.
  void logSilenceDBToEvent(int64_t decibel);
  void logSilenceStopEvent();
  /// The statistics' downloaded bytes.
  uint64_t currentTotalDownloadSize();

 private:
  /// Adds `event` to the RTM window and answers the error to report, if the window is full.
  std::optional<Error> fillRTMStallWindow(const std::shared_ptr<KRPPlayerItemAccessLogRenderStallEvent>& event);

  KRPPlayerItemAccessLog& log_;

  mutable std::mutex windowLock_;  // the window below
  std::vector<std::shared_ptr<KRPPlayerItemAccessLogRenderStallEvent>> stallEventsInLastGivenTime_;
};

}  // namespace brio
