#pragma once

#include <cstdint>
#include <memory>

#include <brio/value.h>

// ABR sessions (stretches of play at one bitrate), the "abr_switch" records of automatic bitrate switches, the
// stalls that began during a switch and the list of bitrates whose average the stop record reports.
//
// Owned by the access log; main loop, except where a comment says otherwise.

namespace brio {

class KRPPlayerItemAccessLog;
class KRPPlayerItemAccessLogABRSessionEvent;
class KRPPlayerItemPreferences;

class KRPAccessLogABR {
 public:
  /// Owned by `log`, which outlives it.
  explicit KRPAccessLogABR(KRPPlayerItemAccessLog& log) : log_(log) {}
  KRPAccessLogABR(const KRPAccessLogABR&) = delete;
  KRPAccessLogABR& operator=(const KRPAccessLogABR&) = delete;

  /// Ends the statistics' current session when it is ongoing and answers it; null when none was.
  std::shared_ptr<KRPPlayerItemAccessLogABRSessionEvent> closeCurrentABRSession();
  /// Opens a session at a switch to the LLASH variant `preferences`.
  void openABRSessionForPreferences(const KRPPlayerItemPreferences& preferences);
  /// Reopens after a retry that closed `closed`, with its resolutions and bitrates.
  void reopenABRSessionAfterRetry(const KRPPlayerItemAccessLogABRSessionEvent& closed);

  /// Appends a bitrate in kbps to the list the stop record averages. Any thread.
  void logBitrateChange(int64_t kbps);

 private:
  KRPPlayerItemAccessLog& log_;
};

}  // namespace brio
