#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <brio/error.h>
#include <brio/value.h>

#include "platform/url.h"

namespace brio {

class BrioPlayerError;
class KRPController;
class KRPManager;
class KRPPlayerItem;
class KRPPlayerItemPreferences;

/// What the observer hears of an internal error: its code mapped, its user information as compact JSON for the
/// message. An absent error reads as code 0.
BrioPlayerError publicErrorFrom(const std::optional<Error>& error);

/// Taken before a listener call that recovery goes on from: afterwards, tells whether the listener stopped or closed
/// the player or gave it another stream, which ends the recovery of the error at hand.
class PlayBeforeListener {
 public:
  explicit PlayBeforeListener(KRPManager& manager);
  bool ended() const;

 private:
  KRPManager& manager_;
  std::shared_ptr<KRPPlayerItem> item_;
  uint64_t state_;
};

/// Errors, the retry timer and its two modes, network switching.
///
/// Every error that reaches the player goes through `recieveError`: it is reported to the two listeners, ends a
/// failed RTS preload, and otherwise walks the recovery chain (HDR to SDR, origin, start-up degrade, then the
/// fallback concern's selection, which may hand back here for a retry of the current variant). Retries run on the
/// player's one retry timer, shared with the start-up degrade (`Internals::retryer`).
///
/// One of the concerns a player is split into; owned by the player's internals and used on the main loop unless a
/// comment says otherwise. Reaches the other concerns and the shared state through `internalsOf(manager)`; the retry
/// counts, interval and timer live there because the configuration and the first video frame also write them.
/// Every operation that reaches a listener keeps the player alive until it returns.
class KRPManagerRecovery {
 public:
  /// Internal codes acted on.
  static constexpr int64_t kPlayUrlEmpty = -100020;
  static constexpr int64_t kStreamDryup = -100009;
  static constexpr int64_t kH265NotSupported = -100;
  /// The public code, and its message, when retries or fallbacks are exhausted.
  static constexpr int64_t kRetryFailed = -103;
  static constexpr char kRetryFailedMessage[] = "Player Retry Failed";

  /// Answers of the two network-switching operations.
  static constexpr int64_t kNetworkSwitchScheduled = 0;
  static constexpr int64_t kNetworkSwitchDisabled = -1;
  static constexpr int64_t kNetworkSwitchAlreadyThere = -2;
  static constexpr int64_t kNetworkSwitchNoCellular = -3;

  explicit KRPManagerRecovery(KRPManager& manager) : manager_(manager) {}
  KRPManagerRecovery(const KRPManagerRecovery&) = delete;
  KRPManagerRecovery& operator=(const KRPManagerRecovery&) = delete;

  // ---- Errors -------------------------------------------------------------------------------------------------------

  /// The one handler of every error: the listeners hear it, then the recovery chain decides what to do. The thread
  /// of the error.
  void recieveError(const Error& error);
  /// The core's dry-up (-100009): handled as an error, then told to the delegate.
  void onStreamDryup(const Error& error);
  void handlePlayerItemInfoRequestFailureWithError(const Error& error);

  // ---- Retry with the current variant -------------------------------------------------------------------------------

  /// The unbounded mode.
  void retryWithCurrentPreferences();
  /// True: the bounded mode, which ends in -103 at its limit; false: the unbounded mode. Either does nothing while
  /// the retry timer runs.
  void retryWithCurrentPreferences(bool withMaxRetryTime);
  void retryWithCurrentPreferencesWithOriginRetryer();
  void retryWithCurrentPreferencesWithMaxRetryTime();
  /// One retry: the facade stops and the current URL plays again.
  void internalRetryWithCurrentPreferences();

  // ---- Questions of the controller ----------------------------------------------------------------------------------

  /// False only for the first stall retry of an LLASH stream that degrades instead.
  bool playerControllerShouldRetryWithReason(KRPController& controller, int64_t reason, int64_t times, double duration);
  /// True while the player is neither playing, nor preloading, nor pre-created.
  bool isPlaybackInterrupted() const;
  /// The codec check: an H.265 stream that the device may not decode falls back, stops, or turns hardware off.
  void playerControllerReadyToPlayVideoCodecID(KRPController& controller, int32_t videoCodecID, int32_t audioCodecID);
  /// Whether the controller may try its next addresses: answered by the fallback concern.
  bool shouldTryNextURLs();

  /// The controller stops retrying and the observer hears -103 "Player Retry Failed". The player keeps its state.
  void reportRetryFailed();

  /// Stops the facade and plays `to`. Nothing in the library calls it.
  void degradeFromURL(const std::optional<Url>& from, const std::optional<Url>& to, int64_t reason);

  // ---- Suggestion hooks: the defaults
  // ---------------------------------------------------------------------------------

  /// Null: no suggestion.
  std::shared_ptr<KRPPlayerItemPreferences> suggestedPreferencesWithUserInfo(const Value& userInfo);
  /// Null: no suggestion.
  std::shared_ptr<KRPPlayerItemPreferences> customizedPreferencesWithUserInfo(const Value& userInfo);
  /// True.
  bool shouldReplaceCurrentPreferencesWithSuggestedPreferences(
      const std::shared_ptr<KRPPlayerItemPreferences>& preferences);

  // ---- Network switching
  // ---------------------------------------------------------------------------------------------

  /// The request is a JSON text {"reason": number, "detail": text}, or anything else, which only counts the try.
  void setUsingCellular(const Value& request);
  void switchToCellular(const Value& request);
  void switchToDefault(const Value& request);
  void processNetworkSwitchingRequest(const Value& request);
  /// One of the `kNetworkSwitch...` answers; on success a retry is posted to the main loop.
  int64_t switchToCellularNetworkInner();
  int64_t switchToDefaultNetworkInner();

  // ---- State
  // ---------------------------------------------------------------------------------------------------------

  /// The unbounded mode also fires its first tick at once. Set by the settings application.
  bool enableRetryFireImmediately = false;
  /// Fall back to the origin resolution on decoder errors. Set by the settings application.
  bool shouldBackupOriginInDecodeError = false;
  /// Degrade at the first stall retry of an LLASH stream. Set by the settings application.
  bool shouldDegradeResolutionWhenStallRetryWithLLASH = false;

 private:
  /// A tick of either mode; `bounded` adds the limit and drops the stop-state test.
  void onRetryTick(int64_t tick, bool bounded);
  /// Back to the variant's own resolution, or one plain retry.
  void retryStep();

  KRPManager& manager_;
};

}  // namespace brio
