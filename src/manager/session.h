#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <brio/error.h>
#include <brio/value.h>

#include "platform/timer.h"

namespace brio {

class KRPManager;
class KRPPlayerItem;
class KRPPlayerItemAccessLog;
class KRPPlayerItemPreferences;

/// The set-up of each play session and the manager's steps into the item's access log: before play, play with a URL and
/// stop; the pull-control message, the stream-IO module's real-time data timer.
///
/// Each step belongs to the operation it accompanies, which calls it first (or last, where a name says "did"), so that
/// no caller can bypass it; the access log is always the current item's at the moment of the step.
///
/// One of the concerns a player is split into; owned by the player's internals and used on the main loop unless a
/// comment says otherwise. Reaches the other concerns and the shared state through `internalsOf(manager)`.
class KRPManagerSession {
 public:
  explicit KRPManagerSession(KRPManager& manager) : manager_(manager) {}
  KRPManagerSession(const KRPManagerSession&) = delete;
  KRPManagerSession& operator=(const KRPManagerSession&) = delete;

  // ---- The steps of the player's own operations -----------------------------------------------------------------

  /// Before `play`: false when play is not to run at all, because there is no item or it has no variant, or because
  /// a listener stopped the player from inside the start record.
  bool willPlay();
  /// Before play with a URL: the session refreshed, the settings and the user's properties applied again.
  void willPlayURL();
  /// Before stop with skip: the stall-counter and silence timers; the final records of a playing or paused play.
  void willStop(const std::shared_ptr<KRPPlayerItem>& item);
  /// Ends the play whose start record no stop closed: one that never ran (an RTS preload without an answer held it
  /// back) and whose item is about to be replaced or to start a new session.
  void endOpenPlay();

  // ---- The steps of other concerns' operations ------------------------------------------------------------------

  /// Before switching the current item's variant.
  void willSwitchPreferences(const std::shared_ptr<KRPPlayerItemPreferences>& from,
                             const std::shared_ptr<KRPPlayerItemPreferences>& to, const Value& userInfo);
  /// Before an error from the controller is handled.
  void willReceiveError(const Error& error);
  /// Before an internal retry, and before the LLASH stall step-down.
  void willRetry();
  /// Before an SEI change is handled; each dictionary or null.
  void willUpdateSEI(const Value& from, const Value& to);
  /// Before a frame about to render is handled; any thread. Holds the item lock around the write only.
  void willRenderFrame(int32_t streamType, int64_t DTS, int64_t PTS, const Value& frameInfo);
  /// Before a received packet is handled; any thread. Holds the item lock around the write only.
  void willReceivePacket(int32_t streamType, int64_t DTS, int64_t PTS, const Value& packetInfo);
  /// Before the core's automatic bitrate switch is handled: the "abr" switch record.
  void willSwitchBitrateAutomatically(int64_t previousBitrate, int64_t currentBitrate);
  /// After a server-side resolution switch answered.
  void didSwitchHASResolution(const std::optional<std::string>& from, const std::optional<std::string>& to,
                              const std::optional<Error>& error);

  // ---- Play set-up ----------------------------------------------------------------------------------------------

  /// What a new play session starts with.
  void krp_play_common();
  void resetManagerCacheWhenPlay();
  /// Every variant of the current item back to no smooth switch.
  void resetSmoothlySwitch();
  /// The user's properties, replayed at every play.
  void configPlayerWithUsers();
  void setCommonTraceConfig();
  /// A new live-stream session identifier for the current item, handed on to the LLASH request parameters.
  void updateLiveStreamSession();

  // ---- Pre-created player, pull restart ---------------------------------------------------------------------------

  /// Opens `item` without playing it, so that the first play only resumes.
  void prepare(std::shared_ptr<KRPPlayerItem> item);
  /// A pull-restart control message, JSON text; false for a malformed one.
  bool setPullControlMessageInfo(const std::optional<std::string>& message);
  /// Takes the facade's last audio and video render times, unless taken already.
  void recordLastAVRenderTs();

  // ---- Stream-IO real-time data ---------------------------------------------------------------------------------

  void startFerrowTask();
  void stopFerrowTask();
  void inValidTaskTimer();
  void ferrowSetPlayerRealTimeData();

  // ---- State ----------------------------------------------------------------------------------------------------

  /// Start the access log's stall counter at every play with a URL.
  bool stallCounterEnable = false;
  int64_t stallCounterIntervalInMillSeconds = 2000;
  /// Take the last render times at the next stop.
  bool recordLastRenderTsInStop = false;
  /// Milliseconds; -1 means the next capture reads them again.
  int64_t lastAudioRenderTs = -1;
  int64_t lastVideoRenderTs = -1;
  /// 0.3 s, while a stream-IO variant plays.
  Timer pcdnTaskTimer;

 private:
  void setOption(const Value& value, int64_t identifier);
  /// The final records of `item`'s play and the end of its session at the strategy service.
  void endPlaySession(const std::shared_ptr<KRPPlayerItem>& item, const std::shared_ptr<KRPPlayerItemAccessLog>& log);

  KRPManager& manager_;
  /// The access log whose "start_play" was published and not yet closed by a stop. A listener may stop the player
  /// from inside that record, before the state reads playing; the stop must still close the play.
  std::weak_ptr<KRPPlayerItemAccessLog> openStart_;
};

}  // namespace brio
