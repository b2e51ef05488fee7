#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <brio/geometry.h>
#include <brio/option_value.h>
#include <brio/player_observer.h>
#include <brio/value.h>

#include "control/controller.h"
#include "player/option.h"
#include "player/player_backend.h"

namespace brio {

class KRPManager;
class KRPPlayerItem;
class PixelBuffer;

/// The option dispatcher (`setOptionValue` by option number) and the operations forwarded to the controller and the
/// facade.
///
/// The dispatcher consumes a fixed set of numbers itself (device type, loudness balance, frame dropping, the cellular
/// switches, the scene and the preplay marks...) and hands every other number to the facade. The forwarding operations
/// add a rule of their own only where they say so.
///
/// One of the concerns a player is split into; owned by the player's internals. Everything runs on the caller's
/// thread, which is the main loop but where a comment says otherwise. Reaches the other concerns and the shared state
/// through `internalsOf(manager)`.
class KRPManagerOptions {
 public:
  explicit KRPManagerOptions(KRPManager& manager) : manager_(manager) {}
  KRPManagerOptions(const KRPManagerOptions&) = delete;
  KRPManagerOptions& operator=(const KRPManagerOptions&) = delete;

  // ---- Process-wide ---------------------------------------------------------------------------------------------

  /// Key 0: the global mute of every player; other keys change nothing.
  static void setGloablValue(const Value& value, int64_t key);
  /// The global mute: while it is set, no player's audio reaches an output. Any thread.
  static bool isGlobalDummyVoiceEnabled();

  // ---- Numbered options -----------------------------------------------------------------------------------------

  /// `setOptionValue` with caching on.
  void setOptionValue(const OptionValue& value, OptionId identifier);
  /// Consumes the numbers the player handles itself; hands every other one to the facade with `shouldCache`.
  void setOptionValue(const OptionValue& value, OptionId identifier, bool shouldCache);

  // ---- Pictures -------------------------------------------------------------------------------------------------

  /// The picture now shown; the caller owns it. Null without one.
  std::shared_ptr<PixelBuffer> copyPixelBuffer();
  std::shared_ptr<PixelBuffer> cropCopyPixelBuffer(float topLeftX, float topLeftY, float cropW, float cropH);
  /// Holds the effect lock around the facade's call while the settings ask for it.
  void setEffect(const Value& effect);
  void takeScreenShot(ScreenShotCompletion completion);
  /// Frames a second the engine renders.
  double renderingFPS();
  /// Super resolution runs on the current item's player.
  bool didVideoProcessingOpened();

  Rect videoCropAreaFrame();
  Rect videoAreaFrame();
  /// Hands the rectangle to the facade and tells the delegate; the same rectangle again does nothing, unless the
  /// vice-view switch is on.
  void setVideoCropAreaFrame(Rect frame);
  /// The size the view is laid out at before the first picture, from the variant's push resolution "<w>x<h>";
  /// 0 by 0 when there is none. Always handed to the facade; returned.
  Size setViewPresetSize();

  int64_t playerViewAlignMode();
  void setPlayerViewAlignMode(int64_t mode);
  int64_t playerViewRotateType();
  void setPlayerViewRotateType(int64_t type);
  int64_t playerViewScaleMode();
  void setPlayerViewScaleMode(int64_t mode);
  /// The render view's render type; 0 for a view that has none.
  int64_t playerViewRenderType();
  /// Type 0 becomes 1 where the settings force Metal and it is supported.
  void setPlayerViewRenderType(int64_t type);
  /// True on every system the library runs on.
  static bool isSupportMetal();
  /// Turning it on also asks for the playback audio-session category.
  void setSupportPictureInPictureMode(bool enabled);
  void setImageLayoutType(uint64_t type);

  // ---- Sound ----------------------------------------------------------------------------------------------------

  void setVolume(float volume);
  float volume();
  void setMute(bool muted);
  bool isMute();
  /// Loudness of the audio stream.
  int32_t currentAudioStreamDecibel();
  /// Sends the choice to the engine as an option and keeps it.
  void setEnableIgnoreAudioInterruption(bool ignore);
  bool enableIgnoreAudioInterruption() const;

  // ---- Decoding and the engine's values -------------------------------------------------------------------------

  void setHardwareDecode(bool enabled);
  bool isHardwareDecode();
  void setFloatValue(float value, int32_t key);
  void setValue(int32_t value, int32_t key);
  /// The stream's metadata text, as the engine reads it.
  std::optional<std::string> currentMetaDataInfo();
  /// The engine's own debug state when it has one (neither 0 nor 9), else the controller's.
  int64_t currentPlayerDebugState();
  /// Deprecated: only logs.
  void setClockSynchronizationEnabled(bool enabled);
  bool isClockSynchronizationEnabled() const { return false; }

  // ---- The controller -------------------------------------------------------------------------------------------

  /// A dictionary of header names to texts, added to every request.
  void addExtraHttpRequestHeadersByUser(const Value& headers);
  void setPreferredToHTTPDNS(bool preferred);
  bool isPreferredToHTTPDNS();
  bool shouldUseLiveDNS();
  void setShouldUseLiveDNS(bool use);
  bool isPlaying();
  void setOptimumNodeInfoRequest(KRPController::OptimumNodeInfoRequest request);
  KRPController::OptimumNodeInfoRequest optimumNodeInfoRequest();
  std::shared_ptr<KRPPlayerItem> currentItem();
  /// Holds the item lock while the controller's item is replaced.
  void setCurrentItem(std::shared_ptr<KRPPlayerItem> item);
  /// Stored only when it differs from the current one.
  void setDelegate(std::weak_ptr<KRPDelegate> delegate);

  // ---- Retries and start-up -------------------------------------------------------------------------------------

  /// Seconds a retry may take in all.
  void setRetryTimeLimit(uint64_t seconds);
  /// Seconds between two retries, after errors and after stalls.
  void setRetryTimeInternal(double seconds);
  /// Retries after stalls.
  void setRetryCountLimit(int64_t count);
  /// Of the current item's variant.
  void setFastOpenDuration(int64_t duration);
  /// The resolution a smooth switch is going to; "none" outside one.
  std::string currentSmoothResolution() const;

  // ---- Records --------------------------------------------------------------------------------------------------

  /// A cross-talk record of the app's, with whether the player is muted and its playback state.
  void parseCrossTalkInfo(const Value& info);

  // ---- State ----------------------------------------------------------------------------------------------------

  /// The last picture-in-picture request the render view accepted.
  bool supportPictureInPictureMode = false;
  /// The app's audio device type, kept by option 10 and restored when audio rendering comes back. Any thread.
  std::atomic<uint64_t> audioRenderDeviceType{0};

 private:
  /// The item's external loudness-balance value in place of the app's, for options 83 to 86 while its switch is on.
  OptionValue loudnessBalanceValue(const OptionValue& value, OptionId identifier);

  KRPManager& manager_;
};

}  // namespace brio
