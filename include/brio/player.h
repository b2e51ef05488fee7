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
#include <brio/player_view.h>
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
// What holds for every operation below unless its comment says otherwise:
//
// Threads: call it on the main loop (see <brio/run_loop.h>); it does its work before it returns. Listeners are
// called on the main loop unless an operation's comment says otherwise. A listener called on the main loop may
// call anything on the player from inside the call, stop, destroy or drop it included; one called on another
// thread (decoded pictures and sound, see <brio/player_observer.h>) posts such calls to the main loop, or drops its
// own reference.
//
// Ownership: the player is held by `shared_ptr`, and each operation keeps it alive until it returns, so a listener
// may drop the app's last reference on the way. Dropping the last reference while it plays hands the engine's
// player to a small pool (when pooling is on) or closes it; no final records are written then. Arguments are
// copied. Listeners are held weakly; functions handed over (requests, completions) are kept until replaced or the
// player goes, and are called on the main loop.
//
// Errors: nothing throws, and no operation answers an error unless its comment says so. An operation that can't
// act (no stream, the wrong state) does nothing. What goes wrong with a stream reaches the observer's `onError` as
// a `BrioPlayerError` (the public code, with the internal one beside it) and, when it is worth reporting, the
// delegate's `recieveError` as it is; meanwhile the player retries and falls back on its own, and -103 ("Player
// Retry Failed") says that every retry and fallback failed.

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
/// 1 adds the clock offset to the SEI delay; any other number leaves it out (an offset the app gives through
/// `BrioPlayerKeySetNTPTimeDiff` goes in either way). With `BrioKeySetSDKNTP` the library's NTP client measures the
/// offset against `BrioKeySetSDKNTPServerURL`, from the first SEI that carries a time stamp until the player's first
/// stop or close, after which the last offset holds; with `BrioKeySetAPPNTP` the app gives the offset and the
/// library's client stays off.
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

  // The caller owns the new player. The first player of the process also installs the optional modules
  // registered by then (<brio/player_modules.h>). Nothing plays, and no engine player exists, until `play`.

  /// A player on the engine.
  static std::shared_ptr<KRPManager> create();
  /// Type 0 plays on the engine, 1 on the system player; any other type makes nothing (null).
  static std::shared_ptr<KRPManager> initWithType(int64_t type);
  /// Type 0 plays on the system player, any other on the engine.
  static std::shared_ptr<KRPManager> initWithPlayerType(uint64_t playerType);
  /// True: the engine; false: the system player.
  static std::shared_ptr<KRPManager> initWithOwnPlayer(bool ownPlayer);

  /// The library's diagnostic lines to the app: (level, tag, message), for each line whose level reaches the log
  /// level (`setLogLevel`). An empty callback changes nothing. Unless the setting
  /// "live_sdk_allow_change_log_callback" is on, only the first callback of the process is taken; it is kept for
  /// the process. Any thread. The callback is called on whichever thread writes the line, the engine's and the
  /// library's queues included, so it must be thread-safe and must not block; a line written from inside it
  /// doesn't reach it again.
  using LogCallback = std::function<void(uint64_t level, const std::string& tag, const std::string& message)>;
  static void setLogCallback(LogCallback callback);
  /// The callback taken last; empty before the first. Any thread.
  static LogCallback logCallback();
  /// The rendering activity that a host stops while its window is in the background. This engine draws without
  /// one, so both do nothing here.
  static void startOpenGLESActivity();
  static void stopOpenGLESActivity();

  ~KRPManager();
  KRPManager(const KRPManager&) = delete;
  KRPManager& operator=(const KRPManager&) = delete;

  // ---- Process-wide ---------------------------------------------------------------------------------------------

  /// The version the quality records report. Any thread.
  static std::string getVersion();
  /// Hands the level to the host's log writer (<brio/log_manager.h>); a level of 0 to 5 (negative reads 0) also
  /// becomes the level of the library's own lines. Any thread.
  static void setLogLevel(int64_t level);
  /// Hands the configuration to the host's log writer, then sets the library's level from it. Any thread.
  static void setLogConfig(const BrioPlayerLogConfig& config);
  /// Host name to the IP address texts to play it from, for every player of the process; a player's own table
  /// (`setUrlHostIP`) is asked first. Anything but a dictionary clears it. Used from each player's next start.
  static void setHttpDNSHostIP(const Value& hostIPTable);
  /// Mutes every player of the process: each plays on a silent sound device from its next start. Any thread.
  static void setGlobalMute(bool mute);
  /// Hands the command to the host's live strategy manager (<brio/player_modules.h>) and answers its answer; null
  /// without one, or when it takes no commands. Any thread: the manager runs on the caller's.
  static Value executeZyPlayerCommand(int64_t type, int64_t command, int64_t hashCode, const Value& info);
  /// The order every degrade walks, best first: "origin", "uhd", "fhd", "hd", "sd", "ld". Any thread.
  static const std::vector<std::string>& recommendedResolutionDegradeSequence();
  /// The same list, under the name some callers know it by.
  static const std::vector<std::string>& recommendedrResolutionDegradeSequence();
  /// The entries of the degrade order that `resolutions` holds, in that order. Any thread.
  static std::vector<std::string> sortedResolutionsInDegradeOrderWithResolutions(
      const std::vector<std::string>& resolutions);
  /// Seconds between the periodic "playing" records of a stream that isn't low-latency RTS, for every player of the
  /// process, in whole seconds (at least 1); 0 or less, as it starts (-1), leaves each stream its own interval. Read
  /// as each play starts its records. Any thread.
  static void setPlayingEventTimeInterval(double seconds);
  static double playingEventTimeInterval();
  /// Whether a player on the system player (type 1) counts as playing (`isPlaying`) only while its media moves,
  /// and not also while it waits for data with its rate set. Off as the process starts; for every such player of
  /// the process. Any thread.
  static void setPlayingFollowsTimeControlStatus(bool follows);

  // ---- Listeners --------------------------------------------------------------------------------------------------

  /// Held weakly; replaces the observer held. Any thread: a frame delivered on another thread at that moment goes
  /// to the old observer or the new one.
  void setObserver(std::weak_ptr<BrioPlayerObserver> observer);
  /// Null once the app's observer is gone. Any thread.
  std::shared_ptr<BrioPlayerObserver> observer() const;
  /// Held weakly; stored only when it differs from the delegate held. Any thread, like `setObserver`.
  void setDelegate(std::weak_ptr<KRPDelegate> delegate);
  std::shared_ptr<KRPDelegate> delegate() const;
  /// Application information merged into the records handed to the event-log reporter; held weakly. Any thread.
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
  /// The app's business session identifier, handed to each stream when it is set and again at each play. Every
  /// record carries it as "biz_session_id" ("none" without one); the stream's requests carry it as the query item
  /// "biz_session_id" while the stream's parameters hold "EnableBizSessionId" non-zero.
  void setBizSessionId(const std::optional<std::string>& bizSessionId);
  std::optional<std::string> bizSessionId() const;

  // ---- What to play -----------------------------------------------------------------------------------------------

  /// Hardware decode, live DNS, the network time-out, retries and the statistics callback are applied at each
  /// start of a play from then on (not at a resume); the statistics callback, once started, keeps its interval.
  /// Whether SEI reaches the observer is read as each message arrives; SEI as bytes needs the next start too.
  void setConfig(const BrioPlayerConfiguration& configuration);
  /// The stream to play next, made from the URL's format (".m3u8", ".flv", ".sdp") and scheme; it replaces the
  /// stream held, stopping its play first. Nothing, or an empty URL, reports -100 ("Set url is nil") to the
  /// observer before this returns and keeps the stream held.
  void setPlayUrl(const std::optional<std::string>& url);
  /// The same for a stream description; one with no valid stream leaves the player with nothing to play.
  void setPlayStreamData(const BrioPlayerStreamData& streamData);
  /// Host name to the IP address texts to play it from; anything but a dictionary empties it. Used from the next
  /// start.
  void setUrlHostIP(const Value& hostIPTable);
  /// IP address text to host name: a stream whose URL names one of these addresses as its host plays from that
  /// address, with the name as its "Host" header (HTTP and MEM URLs). Anything but a dictionary empties it. Used
  /// from the next start.
  void setIpMappingTable(const Value& table);
  Value ipMappingTable() const;
  /// Whether a start that fails tries the host's other resolved addresses in turn, then the URL unresolved. False in
  /// a new player; each play sets it from the setting "live_sdk_should_try_all_resolved_ip_addresses" (on by
  /// default) unless the settings are ignored (`setShouldIgnoreSettings`).
  bool shouldTryAllResolvedIPAddresses() const;
  /// The stream held: the item the delegate's item calls name, to compare with. Null before the first stream.
  std::shared_ptr<KRPPlayerItem> currentItem();
  /// The app's choice of video processing (super resolution and filters) for the stream held, which its records
  /// report as "setup_video_processing": 1 on, 0 off, -1 until chosen. Without a stream, nothing; a new stream
  /// starts unchosen again.
  void setupVideoProcessingByUser(bool enabled);
  /// Kept, and applied at every play (see the keys above). A null value removes the key. A key that writes a
  /// process-wide setting changes it for every player.
  void setProperty(const std::string& key, const Value& value);
  /// While set, a play applies none of the settings, the stream's SDK parameters or the strategy answers; the
  /// properties set by key still apply. Off until set.
  void setShouldIgnoreSettings(bool ignore);
  bool shouldIgnoreSettings() const;
  /// Anything the app wants kept with the player; the library never reads it.
  void setSettings(std::any settings);
  const std::any& settings() const;

  // ---- Playback ---------------------------------------------------------------------------------------------------

  // While a preloaded RTS stream holds the engine's answer (`preload`), `stop`, `close` and `reset` are ignored
  // with a log line, so that the next `play` takes the preloaded stream.

  /// Starts the stream given last, or resumes a paused one; a "start_play" record is written at each start. Without
  /// a stream, or while playing, does nothing. A stream that fails to play is reported later, as errors are (see
  /// above); a listener that stops the player from inside the start's records calls the play off.
  void play();
  /// Pauses, only while playing; a low-latency RTS stream stops instead. No final records are written.
  void pause();
  /// Ends the play and, while playing or paused, writes its final quality records (the last "playing", a running
  /// "abr_session", "play_stop") before it returns. A stop called from inside those records does nothing more.
  void stop();
  /// Stops and closes the engine's player; a closed player plays again on the next `play`.
  void close();
  /// Puts the player back as it was before the first play; the stream stays.
  void reset();
  /// `close`, then `reset`. The player may be given a new stream and played again afterwards.
  void destroy();
  KRPManagerState state() const;
  /// A video frame has been shown since the last play.
  bool videoFrameDidRender();
  /// Opens the current stream again in place, without a new start.
  void updateProgress();
  /// The engine's player plays now: the play was started and not paused, stopped or failed. A player on the
  /// system player may count only the moments its media moves (`setPlayingFollowsTimeControlStatus`).
  bool isPlaying();
  /// While set, an RTS preload that fails (`preload`) also resets the player (`reset`). Off until set.
  void setResetWhenPreloadError(bool reset);
  bool resetWhenPreloadError() const;
  /// While set (as it is in a new player), a first picture that the engine reports for a stream it says has no video,
  /// or whose video it left out, doesn't reach the observer's `onFirstVideoFrameRender` and doesn't count as the first
  /// frame; the delegate's `startRender` still hears it. The system player says so of a stream without sound.
  void setEnableIgnoreVideoRenderWhenAudioStream(bool ignore);
  bool enableIgnoreVideoRenderWhenAudioStream() const;
  /// Replaces the stream with the one at `url`, stopping the play first. A URL that doesn't parse leaves the player
  /// with nothing to play.
  void replaceCurrentItemWithURL(const std::string& url);
  /// Opens the stream without playing it, so that the next `play` only resumes; only while the setting
  /// "live_sdk_enable_pre_created_player" is on, outside play and pause, and for a stream that isn't low-latency
  /// RTS. Anything else is refused with a log line.
  void prepare(const BrioPlayerStreamData& streamData);
  /// Opens a low-latency RTS stream ahead of `play`, when its parameters allow a preload; the stream becomes the
  /// current one. Anything else is refused with a log line.
  void preload(const BrioPlayerStreamData& streamData);
  /// A pull-restart control message from the app's signalling, JSON text {"command": "pull_restart", "params":
  /// text}. False when it is malformed; true when handled, or when the settings switch the feature off.
  bool setPullControlMessageInfo(const std::string& message);

  // ---- Resolution and network -------------------------------------------------------------------------------------

  /// `resolution` a `BrioPlayerResolution` (other numbers read as the origin). Answers 0 when the current stream
  /// can switch to it now; else -1 the stream has no such resolution, -2 it plays it already, -3 not playing, -4 no
  /// resolution, -5 audio only isn't enabled for it, -6 not in the format played.
  int32_t isSupportResolutionSwitch(int64_t resolution);
  /// Switches the stream to `resolution` (a `BrioPlayerResolution`) while playing: stop, the new variant, play; the
  /// observer hears `onResolutionSwitch` at the new variant's first frame, or with the error that ended it. A
  /// resolution the stream lacks changes nothing; an audio-only switch it doesn't allow is refused to the delegate
  /// with -310. Outside play the switch is refused: the observer, then the delegate, hear `onResolutionSwitch` with
  /// the resolution now played, error -3 and reason 1, after this returns.
  void switchResolution(int64_t resolution);
  /// Makes the first variant of the stream coded in "zephvc1" (`KRPVideoCodecTypeZephVC1`) the current one, for the
  /// next start: a play running now goes on with the variant it has, and nothing is reported. Without such a variant
  /// the current one stays; without a stream, nothing.
  void switchToZephVC1URLIfPossible();
  /// Answers of the switches below: succeeded, the error when not, and information (a dictionary or null).
  using SwitchCompletion = std::function<void(bool succeeded, const std::optional<Error>& error, const Value& info)>;
  /// Asks the stream's server, through the delegate's `managerPerformRequest`, to serve `resolution` (a
  /// `KRPMediaResolutionType...` text) on the connection already open. The completion hears the server's "result"
  /// on the main loop, whatever thread the delegate answers on; it hears -299999 at once when the stream plays that
  /// resolution already, has no control URL, or no delegate sends the request, and the server's own code and
  /// "msg" when it refuses.
  void switchToResolution(const std::string& resolution, SwitchCompletion completion);
  /// Moves an adaptive low-latency stream to `resolution` without restarting it; `reason` is reported with the
  /// switch. The completion is called before this returns; without one nothing happens. Errors: -10000 the stream
  /// has no such resolution, -10001 it plays it already, -10002 not playing, -10003 the stream can't switch
  /// smoothly, -10004 the engine can't take the switch now.
  void smoothlySwitchCurrentItemResolution(const std::string& resolution, int64_t reason, SwitchCompletion completion);
  /// Extra query parameters appended to every low-latency adaptive request; nothing for none.
  void setRequiredReqParams(const std::optional<std::string>& params);
  std::optional<std::string> requiredReqParams() const;
  /// The scalable-video parameters of the stream; an adaptive low-latency stream asks for them at once.
  void updateSVCParamsWithEnabled(bool enabled, int64_t discardMaxTemporalIdOffset, int64_t discardInterval);
  /// Marks the current stream as played over the cellular network, for its records; switches nothing.
  void setUsingCellularNetwork(bool usingCellular);
  /// Moves the play to the cellular network (or back to the default one): `reason` and `detail` go into the
  /// stream's records. Answers 0 when the play will retry on that network (later, on the main loop); -1 when the
  /// stream doesn't allow network switching, -2 when it plays there already, -3 when there is no cellular
  /// network.
  int64_t switchToCellularNetwork(int32_t reason, const std::string& detail);
  int64_t switchToDefaultNetwork(int32_t reason, const std::string& detail);

  // ---- Picture and sound ------------------------------------------------------------------------------------------

  /// The volume of this player's sound. The engine makes its player at the first play, at volume 1, and doesn't
  /// keep a volume set before then (it reads 0 until then); the system player keeps it.
  void setPlayerVolume(float volume);
  float playerVolume();
  /// Sent to the engine at once and again at every play.
  void setIgnoreAudioInterruption(bool ignore);
  bool ignoreAudioInterruption() const;
  /// The render view, where this player shows its pictures: the same object for the player's whole life, made
  /// with it. The host places it in its window (`setFrame`) and draws it into its own pixels whenever it repaints
  /// (`draw`); the fill mode, rotation, mirror, crop area, align mode and preset size below act on what it draws.
  /// Main thread only.
  std::shared_ptr<BrioPlayerView> playerView();
  /// How the picture fills the render view: 0 fills all of it keeping the picture's aspect (its edges cut), 1 fits
  /// all of the picture in keeping its aspect (black bars beside it), 2 stretches it over the view; any other mode
  /// changes nothing. A view starts fitting the picture.
  void setRenderFillMode(int64_t mode);
  /// Degrees: 90, 180 or 270 turn the picture; any other value shows it upright. Nothing without a render view.
  void setRenderRotation(int64_t rotation);
  /// Non-zero shows the picture mirrored, left and right swapped: at once while playing, else from the next play.
  /// The system player shows it unmirrored.
  void setRenderMirror(int64_t mirror);
  /// The engine's render view as `setRenderFillMode` and `setRenderRotation` left it: the scale mode (2 for fill
  /// mode 0, 1 for 1, 3 for 2; 1 before any) and the quarter turns (1, 2, 3 for 90, 180, 270 degrees; else 0). The
  /// system player's view reports neither: 0.
  int64_t playerViewScaleMode();
  int64_t playerViewRotateType();
  /// Where a picture that doesn't fill the render view's height sits in it: 0 centred, 1 at the top, 2 at the
  /// bottom; across, it is always centred. The system player keeps the mode and shows its picture centred.
  void setPlayerViewAlignMode(int64_t mode);
  int64_t playerViewAlignMode();
  /// Lays the render view out at the size the stream is pushed at, before its first picture: the current variant's
  /// parameter "resolution" ("<width>x<height>"; for an adaptive stream, that of its main FLV variant at the default
  /// resolution). Takes effect at each start while the stream's parameters hold "EnableSetupPlayerViewInAdvanced"
  /// 1, for a view that the host hasn't given a size of its own (one it placed keeps its frame). Answers the size
  /// handed over: 0 by 0 without a stream or such a text, which lets the view keep its own frame. `reset` hands over
  /// 0 by 0.
  Size setViewPresetSize();
  /// Delivers the picture now shown, as a BMP file, to the observer's `onSnapshotComplete` before it returns, and
  /// answers 1; -3 (and no call) while not playing, or without a render view, a picture or an observer.
  int64_t snapshot();
  /// Decoded pictures to the observer's `onRenderVideoFrame` while `enable`: `bufferType` a
  /// `BrioPlayerVideoBufferType`, `pixelFormat` a `BrioPlayerVideoPixelFormat` for raw bytes. The shared buffer
  /// (type 1) comes on the engine's render thread as it is drawn; the other types later, on a queue. From the next
  /// picture on.
  void enableVideoFrameObserver(bool enable, int64_t pixelFormat, int64_t bufferType);
  /// Decoded sound to the observer's `onRenderAudioFrame` while `enable`, on the "com.xv.qzm.audiocallback" queue
  /// in the order it is played; with `enableRendering` false the player plays it silently.
  void enableAudioFrameObserver(bool enable, bool enableRendering);
  /// Asks the engine for super resolution. When it asked for it and the engine didn't run it by the first picture,
  /// the observer hears `onStreamFailedOpenSuperResolution` with -303 ("SR Failed"), before this returns.
  void setEnableSuperResolution(bool enable);
  /// Pictures for a second view of the same stream: turns the video-frame tap on or off as
  /// `enableVideoFrameObserver` does, for the delegate's frame calls.
  void setShouldUseVideoFrameInViceView(bool use);
  /// Decoded sound to the delegate's audio-processing calls while playing, on the engine's audio thread.
  void setEnableAudioProcessorInPlaying(bool enable);
  /// Decoded sound to the delegate's audio-record calls (`managerWillOpenAudioProcessInAudioRecord` first). Only
  /// for a stream whose variant enables the audio record; otherwise it does nothing.
  void setEnableAudioRecording(bool enable);

  // ---- Options ------------------------------------------------------------------------------------------------

  /// A numbered engine option. The player handles a few numbers itself (the audio device 10, the loudness balance
  /// 83 to 86, frame dropping 380 to 382, the cellular switches 396 to 398, ...) and hands every other one to the
  /// engine, which keeps it for the next play when `shouldCache` is set. A value of the wrong kind for its option,
  /// or a number the option table doesn't know, never reaches the engine; a null value takes back the value kept.
  /// A callback or trait handed over is kept until the option is set again; once it is cleared, no call into it is
  /// in flight.
  void setOptionValue(const OptionValue& value, int64_t identifier, bool shouldCache = true);
  void setMute(bool muted);
  /// Mutes the output while the decoded sound may still go to the delegate's taps: with the audio tap on, muting
  /// turns audio rendering off and unmuting leaves it; without it, unmuting also turns rendering back on unless the
  /// process is muted as a whole (`setGlobalMute`). Then the same as `setMute`.
  void setMuted(bool muted);
  bool isMute();
  /// Header names to texts, added to every request of the play, its retries and switches included; anything but a
  /// dictionary takes them back. A name or value holding CR, LF or NUL is dropped. Every stop forgets them: `stop`,
  /// `close`, `reset` and `destroy`, a stop the player makes itself when a stream can't play, and setting a stream
  /// (which stops the play first). So set them after the stream and before `play`; a pause keeps them.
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
  /// An engine value by the engine's own key number, kept by the engine's player and applied at each start; the
  /// keys and their meaning are the engine's. Nothing reaches an engine without that key.
  void setValue(int32_t value, int32_t key);
  void setFloatValue(float value, int32_t key);
  /// The function given to `setOptimumNodeInfoRequest`; empty before.
  std::function<Value(const std::string& cdnPlayURL)> optimumNodeInfoRequest();
  /// Milliseconds of media the current variant asks its first response for, as the query item "abr_pts", when its
  /// parameters hold "UseFastOpenDurationFromSetAPI" 1; otherwise the stream's own "FastOpenDuration" stands. A
  /// duration the server predicted for the stream ("PredictFastOpenDuration") replaces it at the start. Nothing
  /// without a stream; a new stream forgets it.
  void setFastOpenDuration(int64_t milliseconds);
  /// The resolution an adaptive low-latency stream moved to smoothly (`smoothlySwitchCurrentItemResolution`);
  /// "none" outside such a move and at each start.
  std::string currentSmoothResolution();
  /// The engine's own clock synchronisation, which is no longer offered: always false.
  bool isClockSynchronizationEnabled();
  /// The part of the picture to show, in the picture's pixels before any rotation, fitted or filled into the render
  /// view as the fill mode says; the null rectangle shows all of it. The delegate hears of each change. The system
  /// player shows the whole picture.
  void setVideoCropAreaFrame(Rect frame);
  /// The crop as the engine reports it, which this engine doesn't (an empty rectangle), so each crop set reaches
  /// the view and the delegate, the same one again too.
  Rect videoCropAreaFrame();
  /// Where the picture lands in the render view, as the engine reports it: the view's bounds while the fill mode
  /// fills or stretches; while it fits (the default) the engine's own measure, which this engine doesn't take (an
  /// empty rectangle). The system player's view answers the null rectangle.
  Rect videoAreaFrame();
  /// A video effect's description, for the engine.
  void setEffect(const Value& effect);
  /// A copy of the picture now shown, the caller's to keep; null before the first one.
  std::shared_ptr<PixelBuffer> copyPixelBuffer();
  /// A copy of part of the picture now shown, the caller's to keep: from (`topLeftX`, `topLeftY`), `cropW` by
  /// `cropH`, each a fraction of the picture's width or height (0 to 1, the area inside the picture), rounded to
  /// even pixels. Null before the first picture, for any other area, or on the system player.
  std::shared_ptr<PixelBuffer> cropCopyPixelBuffer(float topLeftX, float topLeftY, float cropW, float cropH);
  /// Neither backend takes screenshots: the completion is kept by no one and never called. `snapshot` delivers the
  /// picture shown.
  using ScreenShotCompletion = std::function<void(std::shared_ptr<PixelBuffer> picture)>;
  void takeScreenShot(ScreenShotCompletion completion);
  /// The engine runs video processing (super resolution) on the stream now.
  bool didVideoProcessingOpened();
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
  /// The app's clock offset the player holds, in milliseconds; 0 before it holds one.
  float ntpTimeDiffByApp() const;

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

  /// What the engine and the stream report now, by internal name: the figures of a "playing" record built for it,
  /// and not published, with the session's stalls and retries.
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

  /// The size and frame rate the engine reports now; zeros without an engine player.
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
