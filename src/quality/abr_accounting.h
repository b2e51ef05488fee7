#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <brio/value.h>

// ABR sessions (stretches of play at one bitrate), the "abr_switch" records of automatic bitrate switches, the
// stalls that began during a switch and the list of bitrates whose average the stop record reports.
//
// Owned by the access log; main loop, except where a comment says otherwise. The switch loggers run on the thread
// of the manager step that calls them.

namespace brio {

class KRPPlayerItemAccessLog;
class KRPPlayerItemAccessLogABRSessionEvent;
class KRPPlayerItemAccessLogStallEvent;
class KRPPlayerItemPreferences;

class KRPAccessLogABR {
 public:
  /// Startup types of an ABR session.
  static constexpr uint64_t kStartupPlain = 0;
  static constexpr uint64_t kStartupOptimumBitrate = 1;
  static constexpr uint64_t kStartupAfterRetry = 2;
  static constexpr uint64_t kStartupSwitchUp = 3;
  static constexpr uint64_t kStartupSwitchDown = 4;

  /// Owned by `log`, which outlives it.
  explicit KRPAccessLogABR(KRPPlayerItemAccessLog& log) : log_(log) {}
  KRPAccessLogABR(const KRPAccessLogABR&) = delete;
  KRPAccessLogABR& operator=(const KRPAccessLogABR&) = delete;

  // Sessions.

  /// Ends the statistics' current session when it is ongoing, counts the stalls within it and publishes its
  /// "abr_session" record. Answers the closed session; null when none was ongoing.
  std::shared_ptr<KRPPlayerItemAccessLogABRSessionEvent> closeCurrentABRSession();
  /// Opens a session at a switch to the LLASH variant `switchedTo`. The figures come from the item's variant as it
  /// is when the switch is logged, which is still the one being left (`switchedTo` only stands in for an item
  /// without one); when that one is LLASH too, the session it played gives the previous resolution and bitrate.
  void openABRSessionForPreferences(const KRPPlayerItemPreferences& switchedTo);
  /// Reopens after a retry that closed `closed`, with its resolutions and bitrates.
  void reopenABRSessionAfterRetry(const KRPPlayerItemAccessLogABRSessionEvent& closed);

  // Switches.

  /// The core switched an LLASH stream's bitrate; `switchInfo` is what its notification carried. Publishes
  /// "abr_switch" only when `shouldReportABRSwitch`; the switch-stall list is drained either way.
  void logLLASHSwitchPerformedWithSwitchInfo(const Value& switchInfo, bool shouldReportABRSwitch);
  /// The video bitrate switched by itself from `previousBitrate` to `currentBitrate` (bits a second): closes the
  /// running ABR session and opens the next, counts the switch and, when `shouldReportABRSwitch`, publishes
  /// "abr_switch" over `switchInfo`.
  void logVideoDidAutomaticallySwitchFromPreviousBitrate(int64_t previousBitrate, int64_t currentBitrate,
                                                         const Value& switchInfo, bool shouldReportABRSwitch);

  // Stalls during switches. The list itself lives on the log, under its lock; the stall accounting appends to it.

  /// The stalls begun during a switch that no switch record has counted yet.
  std::vector<std::shared_ptr<KRPPlayerItemAccessLogStallEvent>> abrSwtichStallEvents();
  void removeAllAbrSwtichStallEvents();
  /// Milliseconds of the uncounted switch stalls; the list is then emptied.
  int64_t getCurrentStallTimeInAbrSwitch();
  /// Milliseconds of every stall of the session that began during a switch; 0 without statistics.
  int64_t getTotalStallTimeInAbrSwitch();

  // Bitrates. Any thread.

  /// Appends a bitrate in kbps to the list the stop record averages.
  void logBitrateChange(int64_t kbps);
  /// The integer mean of the bitrates logged since the last call, as a float; -1 when none was logged since,
  /// 0 for an empty list. The list is then dropped.
  float averageBitrate();

 private:
  /// Milliseconds since the session's first frame; 0 before it.
  int64_t playTimeSinceFirstFrame();
  void startAndAppend(std::shared_ptr<KRPPlayerItemAccessLogABRSessionEvent> session);

  KRPPlayerItemAccessLog& log_;

  // Serialises read-modify-write of the log's bitrate list: a record builder and the manager may append at once.
  std::mutex bitrateLock_;
};

}  // namespace brio
