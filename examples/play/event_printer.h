#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <brio/player.h>

// What brio-play tells its user about a player: a short line for each event a person cares about, or, with
// `--json`, one JSON object a line for every observer call but frames.
//
// Calls come on the main loop; output is serialised, and the flags are atomics, so any thread may read them.

namespace brio::play {

class EventPrinter final : public BrioPlayerObserver {
 public:
  struct Options {
    bool json = false;
    /// Where a snapshot is written; empty for nowhere.
    std::string snapshotPath;
  };

  explicit EventPrinter(Options options) : options_(std::move(options)) {}

  /// A picture was shown or a sound was heard.
  bool sawFrame() const { return sawFrame_; }
  /// The player gave up: error -103.
  bool gaveUp() const { return gaveUp_; }
  /// The snapshot file was written.
  bool wroteSnapshot() const { return wroteSnapshot_; }

  /// A line of the program's own ("note"), in the same form as the events.
  void note(const std::string& text);

  void onError(KRPManager& player, const BrioPlayerError& error) override;
  void onPlayerStatusUpdate(KRPManager& player, int64_t status) override;
  void onFirstVideoFrameRender(KRPManager& player, bool isFirstFrame) override;
  void onFirstAudioFrameRender(KRPManager& player, bool isFirstFrame) override;
  void onStallStart(KRPManager& player) override;
  void onStallEnd(KRPManager& player) override;
  void onVideoRenderStall(KRPManager& player, int32_t stallTimeMs) override;
  void onAudioRenderStall(KRPManager& player, int32_t stallTimeMs) override;
  void onVideoSizeChanged(KRPManager& player, int32_t width, int32_t height) override;
  void onResolutionSwitch(KRPManager& player, int64_t resolution, const BrioPlayerError* error,
                          int64_t reason) override;
  void onReceiveSeiMessage(KRPManager& player, const std::string& message) override;
  void onReceiveBinarySeiMessage(KRPManager& player, const std::vector<uint8_t>& message) override;
  void onMainBackupSwitch(KRPManager& player, int64_t streamType, const BrioPlayerError& error) override;
  void onStatistics(KRPManager& player, const BrioPlayerStatistics& statistics) override;
  void onMonitorLog(KRPManager& player, const Value& record, const std::string& eventName) override;
  void onSnapshotComplete(KRPManager& player, const std::vector<uint8_t>& bmpImage) override;
  void onStreamFailedOpenSuperResolution(KRPManager& player, const BrioPlayerError& error) override;
  std::optional<std::vector<uint8_t>> getDrmResourceLoaderCertificateData(KRPManager& player) override;
  std::optional<std::string> getDrmResourceLoaderLicenseUrl(KRPManager& player) override;

 private:
  /// Prints `event` as JSON, or `line` when it isn't empty and the output is for a person.
  void emit(Value event, const std::string& line);

  Options options_;
  std::mutex outputLock_;
  std::atomic<bool> sawFrame_{false};
  std::atomic<bool> gaveUp_{false};
  std::atomic<bool> wroteSnapshot_{false};
};

}  // namespace brio::play
