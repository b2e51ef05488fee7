#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <brio/dispatch_queue.h>
#include <brio/error.h>
#include <brio/export.h>
#include <brio/geometry.h>
#include <brio/log_config.h>
#include <brio/option_value.h>
#include <brio/pixel_buffer.h>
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
// operation's comment says otherwise. A listener called on the main loop may call anything on the player from
// inside the call, stop, destroy or drop it included; one called on another thread (decoded pictures and sound,
// see <brio/player_observer.h>) posts such calls to the main loop, or drops its own reference.
//
// Lifetime: held by `shared_ptr`. Dropping the last reference while it plays hands the engine's player to a small
// pool (when pooling is on) or closes it.

namespace brio {

// The keys of `KRPManager::setProperty`. Each text is its own name. A property is kept by the player and applied at
// every play; a value of the wrong kind for its key, or a key not listed here, is ignored.
//
// Player options (numbers):
BRIO_EXPORT inline constexpr char BrioPlayerKeySetMaxCacheSeconds[] = "BrioPlayerKeySetMaxCacheSeconds";
BRIO_EXPORT inline constexpr char BrioPlayerKeySetDefaultBufferingEndMs[] = "BrioPlayerKeySetDefaultBufferingEndMs";
/// 1 ends buffering without waiting for video; any other number waits for it.
BRIO_EXPORT inline constexpr char BrioPlayerKeySetBufferingEndIgnoreVideo[] = "BrioPlayerKeySetBufferingEndIgnoreVideo";
BRIO_EXPORT inline constexpr char BrioPlayerKeySetStartPlayAudioBufferThresholdMs[] =
    "BrioPlayerKeySetStartPlayAudioBufferThresholdMs";
BRIO_EXPORT inline constexpr char BrioPlayerKeySetKernelOpenFailRetry[] = "BrioPlayerKeySetKernelOpenFailRetry";
/// 0 chooses the library's own bandwidth algorithm; any other number the engine's.
BRIO_EXPORT inline constexpr char BrioPlayerKeySetABRAlgorithm[] = "BrioPlayerKeySetABRAlgorithm";
BRIO_EXPORT inline constexpr char BrioPlayerKeySetIgnoreGLActive[] = "BrioPlayerKeySetIgnoreGLActive";
//
// Process-wide settings: writing one of these changes every player of the process. A switch is a number, or the
// text "1" for on (any other text is off).
BRIO_EXPORT inline constexpr char BrioPlayerKeySetHardwareDecode[] = "BrioPlayerKeySetHardwareDecode";
/// A list of {"video_type": "h.265", "video_enable_accelera": 0, "enable": 0 or 1}: whether the software HEVC
/// decoder may be used.
BRIO_EXPORT inline constexpr char BrioPlayerKeySetDecoder[] = "BrioPlayerKeySetDecoder";
BRIO_EXPORT inline constexpr char BrioPlayerKeySetHurryEnable[] = "BrioPlayerKeySetHurryEnable";
BRIO_EXPORT inline constexpr char BrioPlayerKeySetHurryTime[] = "BrioPlayerKeySetHurryTime";
BRIO_EXPORT inline constexpr char BrioPlayerKeySetHurrySpeed[] = "BrioPlayerKeySetHurrySpeed";
BRIO_EXPORT inline constexpr char BrioPlayerKeySetSlowTime[] = "BrioPlayerKeySetSlowTime";
BRIO_EXPORT inline constexpr char BrioPlayerKeySetSlowSpeed[] = "BrioPlayerKeySetSlowSpeed";
BRIO_EXPORT inline constexpr char BrioPlayerKeySetReportTevrinEnable[] = "BrioPlayerKeySetReportTevrinEnable";
BRIO_EXPORT inline constexpr char BrioPlayerKeySetReportKernelLogEnable[] = "BrioPlayerKeySetReportKernelLogEnable";
/// A list of format texts.
BRIO_EXPORT inline constexpr char BrioPlayerKeySetFormatFallbackList[] = "BrioPlayerKeySetFormatFallbackList";
BRIO_EXPORT inline constexpr char BrioPlayerKeySetTraitObjectInVideo[] = "BrioPlayerKeySetTraitObjectInVideo";
//
// Clock synchronisation with the pusher:
/// 1 turns the library's NTP client on; any other number turns it off. `BrioKeySetSDKNTP` is the same switch.
BRIO_EXPORT inline constexpr char BrioKeySetAPPNTP[] = "BrioKeySetAPPNTP";
BRIO_EXPORT inline constexpr char BrioKeySetSDKNTP[] = "BrioKeySetSDKNTP";
/// Milliseconds that the app measured itself, a number.
BRIO_EXPORT inline constexpr char BrioPlayerKeySetNTPTimeDiff[] = "BrioPlayerKeySetNTPTimeDiff";
/// A list of server host names.
BRIO_EXPORT inline constexpr char BrioKeySetSDKNTPServerURL[] = "BrioKeySetSDKNTPServerURL";
//
// The stream-parameter keys `BrioPlayerKeySetParams...` of <brio/player_stream.h> are read when a stream is set.

/// The serial queue, labelled "com.xv.qzm.audiocallback", on which every player hands audio frames to its observer,
/// in the order they were played. Made on first use; lives as long as the process.
BRIO_EXPORT DispatchQueue& get_audio_callback_queue();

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

  /// The library's diagnostic lines to the app: (level, tag, message). An empty callback changes nothing. Unless the
  /// setting "live_sdk_allow_change_log_callback" is on, only the first callback of the process is taken.
  using LogCallback = std::function<void(uint64_t level, const std::string& tag, const std::string& message)>;
  static void setLogCallback(LogCallback callback);
  /// The callback taken last; empty before the first.
  static LogCallback logCallback();
  /// The engine's rendering activity, which a host stops while its window is in the background.
  static void startOpenGLESActivity();
  static void stopOpenGLESActivity();

  ~KRPManager();
  KRPManager(const KRPManager&) = delete;
  KRPManager& operator=(const KRPManager&) = delete;

  // ---- Process-wide ---------------------------------------------------------------------------------------------

  static std::string getVersion();
  static void setLogLevel(int64_t level);
  static void setLogConfig(const BrioPlayerLogConfig& config);
  /// Host name to the IP address texts to play it from, for every player of the process; a player's own table
  /// (`setUrlHostIP`) is asked first. Anything but a dictionary clears it.
  static void setHttpDNSHostIP(const Value& hostIPTable);
  static void setGlobalMute(bool mute);
  static Value executeZyPlayerCommand(int64_t type, int64_t command, int64_t hashCode, const Value& info);

  // ---- Listeners --------------------------------------------------------------------------------------------------

  void setObserver(std::weak_ptr<BrioPlayerObserver> observer);
  std::shared_ptr<BrioPlayerObserver> observer() const;
  /// Stored only when it differs from the delegate held.
  void setDelegate(std::weak_ptr<KRPDelegate> delegate);
  std::shared_ptr<KRPDelegate> delegate() const;
  /// Application information merged into the records handed to the event-log reporter; held weakly.
  void setAppInfoFetcher(std::weak_ptr<KRPAppInfoFetcher> fetcher);
  /// Told of the loudness normalisation of each stream; held weakly.
  void setLoudnessObserver(std::weak_ptr<KRPLoudnessObserver> observer);
  /// Handed to every stream set from now on; held weakly. A listener already gone changes nothing.
  void setAudioVolumeObserver(std::weak_ptr<KRPAudioInfoObserver> observer);
  /// The app's strategy answers: a command and its information in, a dictionary (or null) out. Asked at each start
  /// and stop of a play when no strategy module serves the stream. The player keeps the function and may call it
  /// until it is destroyed, `destroy` included (which stops the play), so what it captures must outlive the player.
  using StrategyInfoRequest = std::function<Value(const std::string& command, const Value& info)>;
  void setStrategyInfoRequest(StrategyInfoRequest request);
  /// Whether the app's business chose RTS playback: asked when a stream suggests the RTS variant. Without an answer
  /// here or from an optional module, RTS is never chosen and such a stream plays its FLV variant.
  using RtsChoice = std::function<bool()>;
  void setIsRtsChoosenByLOB(RtsChoice choice);

  // ---- What to play -----------------------------------------------------------------------------------------------

  void setConfig(const BrioPlayerConfiguration& configuration);
  /// Reports -100 to the observer for an empty URL.
  void setPlayUrl(const std::optional<std::string>& url);
  void setPlayStreamData(const BrioPlayerStreamData& streamData);
  /// Host name to the IP address texts to play it from.
  void setUrlHostIP(const Value& hostIPTable);
  /// Kept, and applied at every play. A null value removes the key.
  void setProperty(const std::string& key, const Value& value);
  /// While set, a play applies none of the settings, the stream's SDK parameters or the strategy answers; the
  /// properties set by key still apply. Off until set.
  void setShouldIgnoreSettings(bool ignore);
  bool shouldIgnoreSettings() const;
  /// Anything the app wants kept with the player; the library never reads it.
  void setSettings(std::any settings);
  const std::any& settings() const;

  // ---- Playback ---------------------------------------------------------------------------------------------------

  /// Starts the stream given last, or resumes a paused one. Without a stream, or while playing, does nothing.
  void play();
  /// Pauses; a low-latency RTS stream stops instead.
  void pause();
  /// Ends the play and writes its final quality records.
  void stop();
  /// Stops and closes the engine's player; a closed player plays again on the next `play`.
  void close();
  /// Puts the player back as it was before the first play; the stream stays.
  void reset();
  /// `close`, then `reset`.
  void destroy();
  KRPManagerState state() const;
  /// A video frame has been shown since the last play.
  bool videoFrameDidRender();
  /// Opens the current stream again in place, without a new start.
  void updateProgress();
  /// Replaces the stream with the one at `url`; playing stops first.
  void replaceCurrentItemWithURL(const std::string& url);
  /// Opens the stream without playing it, so that the next `play` only resumes; only while the setting
  /// "live_sdk_enable_pre_created_player" is on and for a stream that isn't low-latency RTS.
  void prepare(const BrioPlayerStreamData& streamData);
  /// Opens a low-latency RTS stream ahead of `play`, when its parameters allow a preload; the stream becomes the
  /// current one. Anything else is refused with a log line.
  void preload(const BrioPlayerStreamData& streamData);
  /// A pull-restart control message from the app's signalling, JSON text {"command": "pull_restart", "params":
  /// text}. False when it is malformed; true when handled, or when the settings switch the feature off.
  bool setPullControlMessageInfo(const std::string& message);

  // ---- Resolution and network -------------------------------------------------------------------------------------

  /// `resolution` a `BrioPlayerResolution`; answers 0 when the current stream can switch to it, else a code.
  int32_t isSupportResolutionSwitch(int64_t resolution);
  /// Outside play the switch is refused: the observer, then the delegate, hear `onResolutionSwitch` with the
  /// resolution now played, error -3 and reason 1, after this returns.
  void switchResolution(int64_t resolution);
  /// Answers of the switches below: succeeded, the error when not, and information (a dictionary or null).
  using SwitchCompletion = std::function<void(bool succeeded, const std::optional<Error>& error, const Value& info)>;
  /// Asks the stream's server, through the delegate's `performRequest`, to serve `resolution` (a
  /// `KRPMediaResolutionType...` text) on the connection already open. The completion hears the answer.
  void switchToResolution(const std::string& resolution, SwitchCompletion completion);
  /// Moves an adaptive low-latency stream to `resolution` without restarting it; `reason` is reported with the
  /// switch. The completion is called before this returns; without one nothing happens.
  void smoothlySwitchCurrentItemResolution(const std::string& resolution, int64_t reason, SwitchCompletion completion);
  /// Extra query parameters appended to every low-latency adaptive request; nothing for none.
  void setRequiredReqParams(const std::optional<std::string>& params);
  std::optional<std::string> requiredReqParams() const;
  /// The scalable-video parameters of the stream; an adaptive low-latency stream asks for them at once.
  void updateSVCParamsWithEnabled(bool enabled, int64_t discardMaxTemporalIdOffset, int64_t discardInterval);
  void setUsingCellularNetwork(bool usingCellular);
  int64_t switchToCellularNetwork(int32_t reason, const std::string& detail);
  int64_t switchToDefaultNetwork(int32_t reason, const std::string& detail);

  // ---- Picture and sound ------------------------------------------------------------------------------------------

  void setPlayerVolume(float volume);
  float playerVolume();
  /// Sent to the engine at once and again at every play.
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

  // ---- Options ------------------------------------------------------------------------------------------------

  /// A numbered engine option. The player handles a few numbers itself (the audio device 10, the loudness balance
  /// 83 to 86, frame dropping 380 to 382, the cellular switches 396 to 398, ...) and hands every other one to the
  /// engine, which keeps it for the next play when `shouldCache` is set.
  void setOptionValue(const OptionValue& value, int64_t identifier, bool shouldCache = true);
  void setMute(bool muted);
  bool isMute();
  /// Header names to texts, added to every stream request. A name or value holding CR, LF or NUL is dropped.
  void addExtraHttpRequestHeadersByUser(const Value& headers);
  /// Asked with the stream's CDN URL before each start; answers node information with "ips", or null.
  void setOptimumNodeInfoRequest(std::function<Value(const std::string& cdnPlayURL)> request);
  void setPreferredToHTTPDNS(bool preferred);
  bool isPreferredToHTTPDNS();
  void setShouldUseLiveDNS(bool use);
  bool shouldUseLiveDNS();
  void setHardwareDecode(bool enabled);
  bool isHardwareDecode();
  /// Seconds that retries may take in all.
  void setRetryTimeLimit(uint64_t seconds);
  /// Seconds between two retries.
  void setRetryTimeInternal(double seconds);
  /// Retries after stalls.
  void setRetryCountLimit(int64_t count);
  /// The part of the picture to show, in the picture's pixels; the delegate hears of each change.
  void setVideoCropAreaFrame(Rect frame);
  Rect videoCropAreaFrame();
  /// Where the picture lands in the render view.
  Rect videoAreaFrame();
  /// A video effect's description, for the engine.
  void setEffect(const Value& effect);
  /// The picture now shown, or null.
  std::shared_ptr<PixelBuffer> copyPixelBuffer();
  /// Frames a second now rendered.
  double renderingFPS();
  /// The stream's metadata text.
  std::optional<std::string> currentMetaDataInfo();
  int32_t currentAudioStreamDecibel();
  int64_t currentPlayerDebugState();

  // ---- Clock synchronisation ------------------------------------------------------------------------------------

  /// The engine's own clock synchronisation with the pusher: the app measures the offset itself.
  void setAppNTPEnabled(bool enabled);
  bool isAppNTPEnabled() const;
  /// The app's own clock offset, in milliseconds; used from now on.
  void setNtpTimeDiffByApp(float milliseconds);

  // ---- Monitoring -------------------------------------------------------------------------------------------------

  /// Kilobits per second now downloaded, overall and by FLV tags.
  int64_t downloadSpeedInKbps();
  int64_t downloadSpeedBasedFLVTagInKbps();
  /// The engine's bandwidth estimate in kilobits per second and its spread; -1 while it has none.
  int64_t estimatedBandwidthInKbps();
  int64_t bandwidthEstimationSamplesAverage();
  int64_t estimatedBandwidthStandardDeviation();
  int64_t bandwidthEstimationSamplesStandardDeviation();
  /// Milliseconds of media buffered: the larger of video and audio.
  int64_t currentBufferInMilliSeconds();
  int64_t maxCacheDurationInSeconds();
  bool isBufferingQueueFull();
  /// Process-wide: whether the records carry time series; a change through one player applies to all.
  bool shouldReportTimeSeries() const;
  void setShouldReportTimeSeries(bool report);
  /// A tag merged into every record; setting nothing stores "none".
  std::optional<std::string> commonTag() const;
  void setCommonTag(const std::optional<std::string>& tag);
  /// The project key merged into every record; setting nothing stores "-1".
  void setProjectKey(const std::optional<std::string>& key);
  /// Marks the records of this player as a preview's.
  void setPreviewFlag(bool preview);

  // ---- Debug information ------------------------------------------------------------------------------------------

  /// What the engine and the stream report now, by internal name.
  Value debugInfoItems();
  /// `debugInfoItems` under display names, with a readable resolution and stall reason.
  Value formattedDebugInfoItems();
  /// One "name: value" line per entry of `formattedDebugInfoItems`.
  std::string formattedDebugInfo();
  /// {"connectEnd": milliseconds from the end of name resolution to the end of the TCP connect, or -1}; empty
  /// unless the stream asks for connection information.
  Value connectionInfo();
  /// The stream now played: its addresses, format, size and rates.
  Value liveInfoItems();
  /// Of a record heard by `onMonitorLog`: the "scheme", "domain", "app", "id", "suffix" and "play_format" of the
  /// stream it played (behind a local proxy, the proxied stream's). Nothing when the record holds no URL. Any thread.
  static std::optional<Value> liveStreamInfoWithMonitorLog(const Value& record);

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
