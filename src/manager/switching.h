#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <brio/error.h>
#include <brio/notification_center.h>
#include <brio/value.h>

namespace brio {

class KRPManager;
class KRPPlayerItemPreferences;

/// Manual, smooth and automatic resolution switching, and the stall-driven and start-up degrades.
///
/// A manual or degrade switch ends in the fallback concern's common switch step (stop, install the variant, play);
/// a smooth switch only retargets the LLASH bitrate and leaves playback running.
///
/// One of the concerns a player is split into; owned by the player's internals and used on the main loop unless a
/// comment says otherwise. Reaches the other concerns and the shared state through `internalsOf(manager)`. The
/// fields it shares with other concerns (`manualSwitchResolution`, `currentSmoothResolution`, `smoothSwitchReason`,
/// `currentVideoBitrate`, `enableUseRealAutoResolution`, the degrade lock and the retry timer slot) live there.
class KRPManagerSwitching {
 public:
  /// The answers of the support test.
  static constexpr int32_t kSwitchSupported = 0;
  static constexpr int32_t kSwitchNoSuchResolution = -1;
  static constexpr int32_t kSwitchSameResolution = -2;
  static constexpr int32_t kSwitchNotPlaying = -3;
  static constexpr int32_t kSwitchNoResolution = -4;
  static constexpr int32_t kSwitchAudioOnlyNotEnabled = -5;
  static constexpr int32_t kSwitchNoSuchFormat = -6;

  /// The errors a smooth switch answers its completion with.
  static constexpr int64_t kSmoothSwitchResolutionNotSupported = -10000;
  static constexpr int64_t kSmoothSwitchSameResolution = -10001;
  static constexpr int64_t kSmoothSwitchInvalidStatus = -10002;
  static constexpr int64_t kSmoothSwitchNotSupported = -10003;
  static constexpr int64_t kSmoothSwitchConflict = -10004;
  /// The public code an audio-only switch is refused with.
  static constexpr int64_t kAudioOnlySwitchRefused = -310;
  /// No lower resolution to degrade to.
  static constexpr int64_t kNoDegradeResolution = -100016;

  /// Succeeded, the error when not, and information (a dictionary or null).
  using SmoothSwitchCompletion =
      std::function<void(bool succeeded, const std::optional<Error>& error, const Value& userInfo)>;

  explicit KRPManagerSwitching(KRPManager& manager) : manager_(manager) {}
  KRPManagerSwitching(const KRPManagerSwitching&) = delete;
  KRPManagerSwitching& operator=(const KRPManagerSwitching&) = delete;

  // ---- Degrade order ----------------------------------------------------------------------------------------------

  /// "origin", "uhd", "fhd", "hd", "sd", "ld": best first. Every degrade walks it.
  static const std::vector<std::string>& recommendedResolutionDegradeSequence();
  /// The same list, under the name some callers know it by.
  static const std::vector<std::string>& recommendedrResolutionDegradeSequence();
  /// The entries of the degrade order that `resolutions` holds, in degrade order.
  static std::vector<std::string> sortedResolutionsInDegradeOrderWithResolutions(
      const std::vector<std::string>& resolutions);

  /// The format a switch to `resolution` plays: "llash" becomes "flv" for any resolution but "auto", and any other
  /// format becomes "llash" for "auto".
  static std::string derivedFormatType(const std::string& currentFormat, const std::string& resolution);

  // ---- Manual switch ----------------------------------------------------------------------------------------------

  /// 0 when the current item can switch to `resolution`, else one of the negative codes above.
  int32_t isCurrentItemSupportResolutionSwitch(const std::optional<std::string>& resolution);
  int32_t isCurrentItemSupportResolutionSwitch(const std::optional<std::string>& resolution, bool needSameResCheck);
  /// The app's switch. A refused audio-only switch is reported to the delegate with -310 and changes nothing.
  void switchCurrentItemResolution(const std::string& resolution);
  /// Switches to the first other variant of `sourceType` at `resolution` in the derived format; nothing when there
  /// is none. Ends any smooth switch of the current variant.
  void switchCurrentItemResolution(const std::string& resolution, const std::string& sourceType);
  /// Null only logs; the variant is not checked against the item's list.
  void switchCurrentItemPreferencesWithSupportedPreferences(const std::shared_ptr<KRPPlayerItemPreferences>& to);
  /// Makes the first "zephvc1" variant the current one, without playing or reporting it.
  void switchToZephVC1URLIfPossible();

  // ---- Smooth switch ----------------------------------------------------------------------------------------------

  /// Retargets an LLASH stream's bitrate to `resolution` without restarting. Without a completion, nothing happens;
  /// the completion is called before this returns.
  void smoothlySwitchCurrentItemResolution(const std::string& resolution, int64_t switchReason,
                                           SmoothSwitchCompletion completion);
  /// False when no variant of the current source at `resolution` has a positive bitrate; true makes `resolution`
  /// the current smooth resolution.
  bool smoothSwitchCurrentItemResolutionInner(const std::string& resolution);
  /// Forgets the smooth switch and empties the LLASH switch list.
  void resetSmoothSwitch();

  // ---- The core's own bitrate switches ------------------------------------------------------------------------------

  /// "QzPlayerVideoBitrateChangedNotification" of this player's core: "bitrate" in bits a second.
  void handleVideoBitrateDidChangeNotification(const Notification& notification);
  /// Reports an automatic switch to the delegate and the observer, after the access log's "abr" step.
  void videoDidSwitchFromPreviousBitrate(int64_t previousBitrate, int64_t currentBitrate);
  /// The resolution of `bitrate` in the current item, by the ABR ladder while one is in use.
  std::optional<std::string> mediaResolutionTypeWithVideoBitrate(int64_t bitrate);
  /// 1 down, 2 up: asks the core for an ABR step, while the variant adapts.
  void performABRSwitchAction(int64_t action);
  /// Moves the manifest's default rendition one rung of the ABR ladder in the direction of `action`.
  void performABRSWitchActionInUrl(int64_t action);

  // ---- Degrades -----------------------------------------------------------------------------------------------------

  /// After stalls: switches to the next lower resolution that has a variant, or tells the delegate there is none.
  void replaceCurrentPreferencesWithResolutionDegrade();
  /// At every play of a URL: arms the start-up degrade timer when the settings ask for it.
  void processStartUpDeGrade();
  bool canStartUpResolutionDegrade();
  /// Replaces the player's retry timer with the start-up degrade timer.
  void startDegradeTimer();
  /// True when it switched. Holds the degrade lock while it checks, and degrades after releasing it.
  bool startUpResolutionDegrade();
  /// The lower resolution a start-up degrade would switch to, or nothing.
  std::optional<std::string> startUpResolutionDegradeTarget();
  /// True when it switched.
  bool replaceCurrentPreferencesWithStartUpResolutionDegrade();

  // ---- The in-play strategy -------------------------------------------------------------------------------------

  /// After option 378: runs or stops the strategy extension points and sets option 285.
  void updateAutoStatus();

  // ---- State ----------------------------------------------------------------------------------------------------

  /// Bitrate asked for by the last smooth switch; -1 for none.
  int64_t targetSmoothBitrate = -1;
  /// Start-up degrade, set by the settings application.
  bool enableStartUpResolutionDegrade = false;
  int32_t startUpResolutionDegradeTimeThreshMs = 0;
  /// Pixels: the current variant's short edge must be at least this.
  int32_t startUpResolutionDegradeShortEdge = 0;

 private:
  KRPManager& manager_;
};

}  // namespace brio
