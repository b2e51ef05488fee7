#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <brio/error.h>
#include <brio/value.h>

namespace brio {

class KRPFallbackInfo;
class KRPManager;
class KRPPlayerItemPreferences;

/// Choosing the next variant after an error: backup, lower resolution, format and origin fallbacks, and their history.
///
/// The history (`Internals::fallbackInfoList`) and the switch counts live in the player's internals, since the first
/// video frame, the configuration and every stop also write them. The RTS fields below are this concern's.
///
/// One of the concerns a player is split into; owned by the player's internals and used on the main loop unless a
/// comment says otherwise. Reaches the other concerns and the shared state through `internalsOf(manager)`. Every
/// operation that reaches a listener keeps the player alive until it returns.
class KRPManagerFallback {
 public:
  using PreferencesPtr = std::shared_ptr<KRPPlayerItemPreferences>;

  explicit KRPManagerFallback(KRPManager& manager) : manager_(manager) {}
  KRPManagerFallback(const KRPManagerFallback&) = delete;
  KRPManagerFallback& operator=(const KRPManagerFallback&) = delete;

  /// Switches to another variant for `error`, retries the current one, or gives up with -103 at the switch limit.
  /// The error may be absent: an RTS retry tick hands back the error that started it, which a switch has cleared.
  void retryWithReplaceCurrentPreferencesWithError(const std::optional<Error>& error);

  /// The other source's variant of the same resolution, in the same format, else its last FLV one; null when the
  /// variant allows no main/backup switch.
  PreferencesPtr findBackupPreferencesIfPossibleWithPreferences(const PreferencesPtr& preferences);
  /// The last other variant of the same resolution that qualifies: H.264 for error -100, an FLV variant of the same
  /// source otherwise. Null after a dry-up.
  PreferencesPtr findFallbackPreferencesWithPreferences(const PreferencesPtr& preferences,
                                                        const std::optional<Error>& error);
  /// The last FLV variant at the target resolution ("sd" for none; "ld" from "ld"). Null after a dry-up.
  PreferencesPtr findLowerResolutionFallbackWithCurrentResolution(const std::string& currentResolution,
                                                                  const std::optional<std::string>& targetResolution,
                                                                  const std::optional<Error>& rtmError);
  /// The newest fallback away from an RTS variant, else the newest; null for none.
  std::shared_ptr<KRPFallbackInfo> latestFallbackInfo() const;

  /// The common switch step: installs `to` as the current variant and plays it. `userInfo` goes to the access log.
  void switchCurrentItemPreferencesFrom(const PreferencesPtr& from, const PreferencesPtr& to, const Value& userInfo);

  /// True when it switched to the first lower SDR resolution of the current source and format.
  bool fallbackHDR2SDRInCodecError();
  /// True when it switched to the origin resolution.
  bool fallbackToOrigin();
  /// False when another variant of the current resolution and format exists to fall back to.
  bool shouldTryNextURLs();

  // ---- State
  // ---------------------------------------------------------------------------------------------------------

  /// The error that started the RTS retry; handed back here when its ticks run out.
  std::optional<Error> rtsError;

 private:
  /// Retries the current variant in the mode the configuration chose.
  void retryCurrent();
  void handleRtsError(const std::optional<Error>& error, const PreferencesPtr& current, const PreferencesPtr& backup);
  /// Appends the history entry, counts the switch, reports a source change and switches.
  void fallBack(const std::optional<Error>& error, const PreferencesPtr& from, const PreferencesPtr& to);
  /// The HDR10 render is forbidden from now on, if it was in use.
  void resetHDR10Render();

  KRPManager& manager_;
};

}  // namespace brio
