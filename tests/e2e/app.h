#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <brio/player.h>
#include <brio/player_observer.h>
#include <brio/player_stream.h>

#include "tests/support/wait.h"

// An app as the end-to-end stories see it: a player of the public face and an observer that writes down what it
// hears, on whichever thread it hears it.

namespace brio::test {

/// The observer's callbacks, by name, for a listener that reacts to one of them.
enum class Callback {
  PlayerStatus,
  FirstVideoFrame,
  FirstAudioFrame,
  VideoSize,
  StallStart,
  Error,
  MainBackupSwitch,
  ResolutionSwitch,
  Sei,
  Statistics,
  MonitorLog,
  Snapshot,
  VideoFrame,
  AudioFrame,
};

const char* nameOf(Callback callback);

/// Writes down what the player tells the app. Counters are atomics and lists take a lock, as frames and sound come
/// from the engine's render thread and from queues. `react` runs after each callback has been written down, on its
/// thread; on the main loop it may do anything to the player.
class Observer : public BrioPlayerObserver {
 public:
  void onError(KRPManager& player, const BrioPlayerError& error) override;
  void onPlayerStatusUpdate(KRPManager& player, int64_t status) override;
  void onFirstVideoFrameRender(KRPManager& player, bool isFirstFrame) override;
  void onFirstAudioFrameRender(KRPManager& player, bool isFirstFrame) override;
  void onStallStart(KRPManager& player) override;
  void onStallEnd(KRPManager& player) override;
  void onVideoSizeChanged(KRPManager& player, int32_t width, int32_t height) override;
  void onResolutionSwitch(KRPManager& player, int64_t resolution, const BrioPlayerError* error,
                          int64_t reason) override;
  void onReceiveSeiMessage(KRPManager& player, const std::string& message) override;
  void onMainBackupSwitch(KRPManager& player, int64_t streamType, const BrioPlayerError& error) override;
  void onStatistics(KRPManager& player, const BrioPlayerStatistics& statistics) override;
  void onMonitorLog(KRPManager& player, const Value& record, const std::string& eventName) override;
  void onSnapshotComplete(KRPManager& player, const std::vector<uint8_t>& bmpImage) override;
  void onRenderVideoFrame(KRPManager& player, const BrioPlayerVideoFrame& frame) override;
  void onRenderAudioFrame(KRPManager& player, const BrioPlayerAudioFrame& frame) override;

  struct Switch {
    int64_t resolution = 0;
    /// 0 for a switch that succeeded.
    int64_t errorCode = 0;
    int64_t reason = 0;
  };

  /// What a decoded picture handed to the app looked like.
  struct VideoFrame {
    int64_t bufferType = 0;
    int64_t width = 0;
    int64_t height = 0;
    bool hasPixels = false;
    /// Bytes of the frame's raw data; 0 without.
    size_t dataSize = 0;
  };

  struct AudioFrame {
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t samples = 0;
    /// The largest sample magnitude.
    float peak = 0;
  };

  // Each list is a copy, taken under the lock.
  /// The internal codes of the errors heard, oldest first.
  std::vector<int64_t> errorCodes() const;
  std::vector<int64_t> statuses() const;
  std::vector<int64_t> mainBackupSwitches() const;
  std::vector<Switch> resolutionSwitches() const;
  std::vector<std::string> seiMessages() const;
  std::vector<BrioPlayerStatistics> statistics() const;
  /// The event keys of the records, oldest first.
  std::vector<std::string> records() const;
  size_t recordCount(const std::string& key) const;
  /// Every whole record with that "event_key", oldest first.
  std::vector<Value> recordsOf(std::string_view key) const;
  std::optional<VideoFrame> lastVideoFrame() const;
  std::optional<AudioFrame> lastAudioFrame() const;
  /// The image of the latest snapshot.
  std::optional<std::vector<uint8_t>> lastSnapshot() const;
  /// Each callback other than frames and sound that came off the main loop, listed once. The player makes all of
  /// those on the main loop, so this stays empty.
  std::vector<Callback> offMainCallbacks() const;

  std::atomic<int> firstVideoFrames{0};
  std::atomic<int> firstAudioFrames{0};
  std::atomic<int> stallStarts{0};
  std::atomic<int> stallEnds{0};
  std::atomic<int> snapshots{0};
  std::atomic<int64_t> videoFrames{0};
  std::atomic<int64_t> audioFrames{0};
  /// Video frames delivered off the main thread.
  std::atomic<int64_t> videoFramesOffMain{0};
  /// The last video size heard, as "1280x720".
  std::string videoSize;

  /// `detail` is the event key of a record, and empty for the other callbacks.
  std::function<void(Callback callback, KRPManager& player, const std::string& detail)> react;

 private:
  void reactTo(Callback callback, KRPManager& player, const std::string& detail = {});

  mutable std::mutex mutex_;
  std::vector<int64_t> errorCodes_;
  std::vector<int64_t> statuses_;
  std::vector<int64_t> mainBackupSwitches_;
  std::vector<Switch> resolutionSwitches_;
  std::vector<std::string> seiMessages_;
  std::vector<BrioPlayerStatistics> statistics_;
  std::vector<Value> records_;
  std::optional<VideoFrame> lastVideoFrame_;
  std::optional<AudioFrame> lastAudioFrame_;
  std::optional<std::vector<uint8_t>> lastSnapshot_;
  std::vector<Callback> offMainCallbacks_;
};

/// Fails the test for each callback `observer` heard off the main loop that belongs there.
void expectAllOnTheMainLoop(const Observer& observer);

/// One player of the engine (type 0) or of the system player (type 1) with its observer, destroyed as an app would
/// at the end unless a story dropped it first.
struct App {
  explicit App(int64_t type = 0);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  bool waitForFirstFrame() {
    return runUntil([&] { return observer->firstVideoFrames > 0; });
  }

  std::shared_ptr<Observer> observer = std::make_shared<Observer>();
  std::shared_ptr<KRPManager> player;
};

/// Installs a server's stream description as the player's stream, as the library does with the one it builds from a
/// public description.
void setStreamDocument(const App& app, const Value& document);

/// A server's stream description: one main source at the origin's resolution, whose URLs by format each carry
/// `sdkParams` (written as JSON text, as the server writes them); the FLV variant plays first.
Value streamDocument(Value urls, const Value& sdkParams, Value common = Value::object());

/// One FLV stream of a description.
BrioPlayerStream flvStream(const std::string& url, BrioPlayerResolution resolution, BrioStreamType type);

/// An HD stream from a main source that falls back to a backup one.
BrioPlayerStreamData mainAndBackup(const std::string& mainUrl, const std::string& backupUrl);

/// A stream at HD (2 Mbit/s) and SD (1 Mbit/s), each from a URL of its own, that starts at HD.
BrioPlayerStreamData hdAndSd(const std::string& hdUrl, const std::string& sdUrl);

}  // namespace brio::test
