#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <brio/error.h>
#include <brio/export.h>
#include <brio/geometry.h>
#include <brio/player_configuration.h>
#include <brio/player_error.h>
#include <brio/player_frame.h>
#include <brio/value.h>

// The listeners of a player. Both are held weakly by the player and every operation is optional: the default does
// nothing, or answers "no answer" where the player would otherwise act on the answer.
//
// The player belongs to the main loop, and every call below comes there unless its comment names another thread.
// From a call on the main loop a listener may do anything to the player: stop or destroy it, replace its item, or
// drop its last reference. Only decoded pictures and sound come elsewhere (`onRenderVideoFrame`,
// `onRenderAudioFrame`, and the delegate's `managerWillOpenAudio…` and `managerWillProcessAudioFrame…`); from
// there a listener acts on the player by posting to the main loop, and may drop its own reference.

namespace brio {

class KRPManager;
class KRPPlayerItem;
class KRPPlayerItemPreferences;

/// What an app hears of its player.
class BRIO_EXPORT BrioPlayerObserver {
 public:
  virtual ~BrioPlayerObserver() = default;

  /// Every error of the stream, as it happens: `errorCode()` the public code, `code` the internal one. The player
  /// goes on retrying and falling back unless the listener stops it here; -103 ("Player Retry Failed") says every
  /// retry and fallback failed. Also -100 from `setPlayUrl` with no URL.
  virtual void onError(KRPManager& /*player*/, const BrioPlayerError& /*error*/) {}
  /// 0 prepared, 1 playing, 2 paused, 3 stopped, 4 error; only when the engine's state changes.
  virtual void onPlayerStatusUpdate(KRPManager& /*player*/, int64_t /*status*/) {}
  virtual void onFirstVideoFrameRender(KRPManager& /*player*/, bool /*isFirstFrame*/) {}
  virtual void onFirstAudioFrameRender(KRPManager& /*player*/, bool /*isFirstFrame*/) {}
  virtual void onStallStart(KRPManager& /*player*/) {}
  virtual void onStallEnd(KRPManager& /*player*/) {}
  virtual void onVideoRenderStall(KRPManager& /*player*/, int32_t /*stallTimeMs*/) {}
  virtual void onAudioRenderStall(KRPManager& /*player*/, int32_t /*stallTimeMs*/) {}
  virtual void onVideoSizeChanged(KRPManager& /*player*/, int32_t /*width*/, int32_t /*height*/) {}
  /// `resolution` a `BrioPlayerResolution`; `error` null on success; `reason` 1 asked for, 0 automatic.
  virtual void onResolutionSwitch(KRPManager& /*player*/, int64_t /*resolution*/, const BrioPlayerError* /*error*/,
                                  int64_t /*reason*/) {}
  virtual void onReceiveSeiMessage(KRPManager& /*player*/, const std::string& /*message*/) {}
  virtual void onReceiveBinarySeiMessage(KRPManager& /*player*/, const std::vector<uint8_t>& /*message*/) {}
  /// `streamType` a `BrioStreamType`: the source now played.
  virtual void onMainBackupSwitch(KRPManager& /*player*/, int64_t /*streamType*/, const BrioPlayerError& /*error*/) {}
  /// Every `statisticsCallbackInterval` seconds while the configuration's statistics callback is on.
  virtual void onStatistics(KRPManager& /*player*/, const BrioPlayerStatistics& /*statistics*/) {}
  /// One quality record, numbered and stamped, with the name it is reported under
  /// ("livesdk_live_client_tevrin_monitor_log", or "livesdk_live_client_tevrin_webrtc_monitor_log" for the
  /// engine's RTC traces). The one record of a player whose last reference goes off the main loop, "illegal_call",
  /// comes on that thread from inside its destruction: the listener must not call the player from there.
  virtual void onMonitorLog(KRPManager& /*player*/, const Value& /*record*/, const std::string& /*eventName*/) {}
  virtual void onSnapshotComplete(KRPManager& /*player*/, const std::vector<uint8_t>& /*bmpImage*/) {}
  /// A decoded picture, while `enableVideoFrameObserver` asks for them. A shared pixel buffer (buffer type 1,
  /// `BrioPlayerVideoBufferTypePixelBuffer`) comes synchronously on the engine's render thread as the picture is
  /// drawn. There the listener must not stop or destroy the player, nor replace its item: it posts that to the main
  /// loop, or drops its reference. Every other buffer type comes later, on a queue.
  virtual void onRenderVideoFrame(KRPManager& /*player*/, const BrioPlayerVideoFrame& /*frame*/) {}
  /// Decoded sound, while `enableAudioFrameObserver` asks for it; on a serial queue, in the order it is played.
  virtual void onRenderAudioFrame(KRPManager& /*player*/, const BrioPlayerAudioFrame& /*frame*/) {}
  /// Super resolution was asked for and didn't start by the first picture: -303.
  virtual void onStreamFailedOpenSuperResolution(KRPManager& /*player*/, const BrioPlayerError& /*error*/) {}
  /// The key-system certificate, asked when the system player needs a stream's key; nothing when the app has none
  /// (the key is then not loaded).
  virtual std::optional<std::vector<uint8_t>> getDrmResourceLoaderCertificateData(KRPManager& /*player*/) {
    return std::nullopt;
  }
  /// The key-server URL; nothing when the app has none.
  virtual std::optional<std::string> getDrmResourceLoaderLicenseUrl(KRPManager& /*player*/) { return std::nullopt; }
};

/// What a host, a module or an app that looks deeper hears of a player: internal errors as they are, the core's
/// states, switches and taps.
class BRIO_EXPORT KRPDelegate {
 public:
  using RequestCompletion = std::function<void(const Value& response, const std::optional<Error>& error)>;

  virtual ~KRPDelegate() = default;

  virtual void recieveError(const Error& /*error*/) {}
  virtual void receivePlayerErrorForDebug(const Error& /*error*/) {}
  virtual void onStreamDryup(const Error& /*error*/) {}
  virtual void startRender() {}
  virtual void stallStart() {}
  virtual void stallEnd() {}
  virtual void loadStateChanged(int64_t /*state*/) {}
  virtual void itemStatusChanged(int64_t /*status*/) {}
  virtual void managerPlayerItemStatusDidChange(KRPManager& /*player*/, int64_t /*status*/) {}
  virtual void managerVideoSizeDidChange(KRPManager& /*player*/, Size /*size*/) {}
  /// `behavior` -2 (the play stalls too much); `detail` "too_much_stall" or "too_long_stall".
  virtual void onNetworkQualityChanged(KRPManager& /*player*/, int64_t /*behavior*/, const std::string& /*detail*/) {}
  virtual void onResolutionSwitch(KRPManager& /*player*/, int64_t /*resolution*/, const BrioPlayerError* /*error*/,
                                  int64_t /*reason*/) {}
  virtual void managerDidAutomaticallySwitchFromPreviousResolution(KRPManager& /*player*/,
                                                                   const std::string& /*previousResolution*/,
                                                                   const std::string& /*currentResolution*/,
                                                                   const Value& /*userInfo*/) {}
  /// The ABR question; nothing when the delegate has no answer.
  virtual std::optional<bool> managerShouldAutomaticallySwitchCurrentResolution(
      KRPManager& /*player*/, const std::string& /*currentResolution*/, const std::string& /*suggestedResolution*/,
      const Value& /*userInfo*/) {
    return std::nullopt;
  }
  virtual void playerItemWillSwitchFromPreferences(KRPPlayerItem& /*item*/, const KRPPlayerItemPreferences& /*from*/,
                                                   const KRPPlayerItemPreferences& /*to*/) {}
  virtual void playerItemDidSwitchFromPreviousPreferences(KRPPlayerItem& /*item*/,
                                                          const KRPPlayerItemPreferences& /*previous*/,
                                                          const KRPPlayerItemPreferences& /*current*/) {}
  virtual void playerItemDegradeFailed(KRPPlayerItem& /*item*/, const std::string& /*currentResolution*/,
                                       const Error& /*error*/) {}
  virtual void managerDidReceiveSEI(KRPManager& /*player*/, const Value& /*SEI*/) {}
  virtual void managerDidReceiveBinarySei(KRPManager& /*player*/, const uint8_t* /*bytes*/, int32_t /*length*/) {}
  virtual void managerDidReceiveImmidiatlySei(KRPManager& /*player*/, const Value& /*SEI*/) {}
  virtual void managerVideoCropAreaDidChange(KRPManager& /*player*/, Rect /*area*/) {}
  virtual void managerVideoCropAreaDidAutomaticallyChange(KRPManager& /*player*/, Rect /*area*/) {}
  /// The format of the sound about to be played: on the engine's audio thread as the sound opens, or on the main
  /// loop when the frames are asked for after it opened. The same holds for the audio record's.
  virtual void managerWillOpenAudioRender(KRPManager& /*player*/, int32_t /*sampleRate*/, int32_t /*channels*/,
                                          int32_t /*duration*/) {}
  virtual void managerWillOpenAudioProcessInAudioRecord(KRPManager& /*player*/, int32_t /*sampleRate*/,
                                                        int32_t /*channels*/, int32_t /*duration*/) {}
  /// Each played audio frame, on the engine's audio thread: one pointer per channel, `samples` float samples each,
  /// valid during the call only.
  virtual void managerWillProcessAudioFrame(KRPManager& /*player*/, float* const* /*channels*/, int32_t /*samples*/,
                                            int64_t /*timeStamp*/) {}
  /// The same for the audio record, on the same thread.
  virtual void managerWillProcessAudioFrameInAudioRecord(KRPManager& /*player*/, float* const* /*channels*/,
                                                         int32_t /*samples*/, int64_t /*timeStamp*/) {}
  /// Performs a server-side switch request; false when the delegate doesn't (then the player reports it failed).
  virtual bool managerPerformRequest(KRPManager& /*player*/, const std::string& /*url*/, const std::string& /*method*/,
                                     const Value& /*headerField*/, const Value& /*params*/,
                                     RequestCompletion /*completion*/) {
    return false;
  }
  /// Each record as the observer's `onMonitorLog` hears it, "illegal_call" on the releasing thread too.
  virtual void onMonitorLog(const Value& /*record*/) {}
};

/// The app's information for the records a player reports, and the paths of its audio models. Held weakly.
class BRIO_EXPORT KRPAppInfoFetcher {
 public:
  virtual ~KRPAppInfoFetcher() = default;
  /// A dictionary merged into every record handed to the event-log reporter; nothing for none.
  virtual std::optional<Value> getAppInfo() { return std::nullopt; }
  /// `modelKind` 1 loudness balance, 2 audio metric: {"status": 1 when ready, "path": the model's file}; nothing
  /// for none.
  virtual std::optional<Value> getEffectModel(int64_t /*modelKind*/, const std::string& /*modelName*/) {
    return std::nullopt;
  }
};

/// Told when loudness normalisation is configured for a stream.
class BRIO_EXPORT KRPLoudnessObserver {
 public:
  virtual ~KRPLoudnessObserver() = default;
  virtual void onLoudness(float /*sourceLufs*/, float /*sourcePeak*/, float /*targetLufs*/,
                          bool /*isEnableExternalAETargetLufs*/) {}
};

/// Told the level of the sound being played, while the stream's parameters turn audio-level monitoring on. Held
/// weakly by the player, which hands it to every stream set after it.
class BRIO_EXPORT KRPAudioInfoObserver {
 public:
  virtual ~KRPAudioInfoObserver() = default;
  /// {"audio_outlet_db": the level leaving the player, "audio_decoder_db": the level out of the decoder}, in dB
  /// (-1 when the player can't tell). On the main loop, at most every five seconds, as a "playing" record is made
  /// and before it is published; the listener may act on the player here.
  virtual void onAudioVolume(const Value& /*levels*/) {}
};

}  // namespace brio
