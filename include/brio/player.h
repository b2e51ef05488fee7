#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <brio/export.h>
#include <brio/geometry.h>
#include <brio/log_config.h>
#include <brio/player_configuration.h>
#include <brio/player_observer.h>
#include <brio/player_stream.h>
#include <brio/value.h>

// A live-stream player: the one object an app holds.
//
//     auto player = brio::KRPManager::initWithType(0);
//     player->setObserver(observer);          // held weakly
//     player->setPlayUrl("https://cdn.example.com/live/stream-42.flv");
//     player->play();
//     ...
//     player->destroy();
//
// Give it a URL or a stream description; it picks a variant, resolves the host, plays through the media engine,
// recovers from failures, switches resolution on request or by itself and writes a quality record of every event
// to the observer's `onMonitorLog`.
//
// Threads: call it on the main loop (see <brio/run_loop.h>). Listeners are called on the main loop unless an
// operation's comment says otherwise. A listener may call anything on the player from inside a callback, stop,
// destroy or drop it included.
//
// Lifetime: held by `shared_ptr`. Dropping the last reference while it plays hands the engine's player to a small
// pool (when pooling is on) or closes it.

namespace brio {

/// The manager's own state; the public player status that the observer hears is a different numbering.
enum KRPManagerState : uint64_t {
  KRPManagerStateIdle = 0,
  KRPManagerStatePrepared = 1,
  KRPManagerStatePlaying = 2,
  KRPManagerStatePaused = 3,
  KRPManagerStateStopped = 4,
  KRPManagerStateClosed = 5,
};

class BRIO_EXPORT KRPManager : public std::enable_shared_from_this<KRPManager> {
 public:
  // ---- Construction -------------------------------------------------------------------------------------------

  /// A player on the engine.
  static std::shared_ptr<KRPManager> create();
  /// Type 0 plays on the engine, 1 on the system player; any other type makes nothing.
  static std::shared_ptr<KRPManager> initWithType(int64_t type);
  /// Type 0 plays on the system player, any other on the engine.
  static std::shared_ptr<KRPManager> initWithPlayerType(uint64_t playerType);
  /// True: the engine; false: the system player.
  static std::shared_ptr<KRPManager> initWithOwnPlayer(bool ownPlayer);

  ~KRPManager();
  KRPManager(const KRPManager&) = delete;
  KRPManager& operator=(const KRPManager&) = delete;

  // ---- Process-wide ---------------------------------------------------------------------------------------------

  static std::string getVersion();
  static void setLogLevel(int64_t level);
  static void setLogConfig(const BrioPlayerLogConfig& config);
  /// The HTTP-DNS servers' own addresses.
  static void setHttpDNSHostIP(const std::vector<std::string>& addresses);
  static void setGlobalMute(bool mute);
  static Value executeZyPlayerCommand(int64_t type, int64_t command, int64_t hashCode, const Value& info);

  // ---- Listeners --------------------------------------------------------------------------------------------------

  void setObserver(std::weak_ptr<BrioPlayerObserver> observer);
  std::shared_ptr<BrioPlayerObserver> observer() const;
  void setDelegate(std::weak_ptr<KRPDelegate> delegate);
  std::shared_ptr<KRPDelegate> delegate() const;

  // ---- What to play -----------------------------------------------------------------------------------------------

  void setConfig(const BrioPlayerConfiguration& configuration);
  /// Reports -100 to the observer for an empty URL.
  void setPlayUrl(const std::optional<std::string>& url);
  void setPlayStreamData(const BrioPlayerStreamData& streamData);
  /// Host name to the IP address texts to play it from.
  void setUrlHostIP(const Value& hostIPTable);
  /// Kept, and applied at every play. A null value removes the key.
  void setProperty(const std::string& key, const Value& value);

  // ---- Playback ---------------------------------------------------------------------------------------------------

  void play();
  void pause();
  void stop();
  void close();
  void reset();
  /// `close`, then `reset`.
  void destroy();
  KRPManagerState state() const;
  /// A video frame has been shown since the last play.
  bool videoFrameDidRender();

  // ---- Resolution and network -------------------------------------------------------------------------------------

  /// `resolution` a `BrioPlayerResolution`; answers 0 when the current stream can switch to it, else a code.
  int32_t isSupportResolutionSwitch(int64_t resolution);
  void switchResolution(int64_t resolution);
  void setUsingCellularNetwork(bool usingCellular);
  int64_t switchToCellularNetwork(int32_t reason, const std::string& detail);
  int64_t switchToDefaultNetwork(int32_t reason, const std::string& detail);

  // ---- Picture and sound ------------------------------------------------------------------------------------------

  void setPlayerVolume(float volume);
  float playerVolume();
  void setIgnoreAudioInterruption(bool ignore);
  bool ignoreAudioInterruption() const;
  /// 0 fit, 1 fill, 2 stretch.
  void setRenderFillMode(int64_t mode);
  void setRenderRotation(int64_t rotation);
  void setRenderMirror(int64_t mirror);
  /// Delivers the picture now shown to the observer's `onSnapshotComplete` before it returns; 1, or -3 when there
  /// is no picture to take.
  int64_t snapshot();
  void enableVideoFrameObserver(bool enable, int64_t pixelFormat, int64_t bufferType);
  void enableAudioFrameObserver(bool enable, bool enableRendering);
  void setEnableSuperResolution(bool enable);

  // ---- What is playing --------------------------------------------------------------------------------------------

  BrioPlayerVideoStreamInfo getVideoStreamInfo();
  /// The variants of an HLS stream, once the engine has read them.
  std::vector<BrioPlayerStreamInfo> getStreamList() const;

  /// The manager's own state, for the library's code. Defined in src/manager.
  struct Internals;

 private:
  KRPManager();
  friend Internals& internalsOf(KRPManager& manager);

  std::unique_ptr<Internals> internals_;
};

}  // namespace brio
