/*
 * Answers a playback error by switching to another variant, retrying the current one or giving up.
 * An error enters at `retryWithReplaceCurrentPreferencesWithError`, which checks the switch limit,
 * sends LLS variants down their own path and weighs a backup against a format fallback for the
 * rest. A chosen variant passes through `fallBack`, which records and counts the switch, to
 * `switchCurrentItemPreferencesFrom`, which stops the player, installs the variant and plays its
 * URL. The HDR and origin fallbacks pick a target themselves and hand it to the switching concern.
 * Observer and delegate calls can end the play midway, so the steps after them check for that
 * first.
 */
#include "manager/fallback.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <vector>

#include <brio/media_vocabulary.h>
#include <brio/player_error.h>
#include <brio/player_stream.h>

#include "control/retryer.h"
#include "manager/manager_internals.h"
#include "platform/core_errors.h"
#include "platform/saturate.h"
#include "platform/value.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "settings/settings_manager.h"
#include "stream/fallback_info.h"
#include "stream/player_item.h"
#include "stream/player_item_internal.h"
#include "stream/preferences.h"
#include "support/log.h"

namespace brio {

namespace {

constexpr std::string_view kClassName = "KRPManager";
/// The error of a stream that dried up: only the other source may take over.
constexpr int64_t kStreamDryupCode = -100009;
constexpr int64_t kH265NotSupportedCode = -100;

// An absent error matches no code, so it takes the ordinary FLV search, neither the H.264 one nor
// the dry-up exit.
bool hasCode(const std::optional<Error>& error, int64_t code) { return error && error->code == code; }

bool isProtocolDowngradeError(const std::optional<Error>& error) {
  return error && std::ranges::find(core_error::kProtocolDowngradeCodes, error->code) !=
                      std::end(core_error::kProtocolDowngradeCodes);
}

// Two null pointers count as the same variant, a null and a real one do not. Otherwise `isEqual`
// decides, so two distinct objects can still be the same variant.
bool sameVariant(const KRPManagerFallback::PreferencesPtr& a, const KRPManagerFallback::PreferencesPtr& b) {
  if (!a || !b) return a == b;
  return a->isEqual(b.get());
}

Value switchUserInfo(const std::optional<Error>& error) { return Value{{"code", error ? error->code : 0}}; }

std::string describeError(const std::optional<Error>& error) { return error ? error->description() : "(null)"; }

}  // namespace

// ---- Fallback selection ---------------------------------------------------------------------------------------------

void KRPManagerFallback::retryWithReplaceCurrentPreferencesWithError(const std::optional<Error>& error) {
  // `manager_` is a plain reference, and a listener called further down may drop the last owner.
  // The strong reference keeps the player and its internals valid until this returns.
  const auto self = manager_.weak_from_this().lock();
  if (!self) return;
  auto& internals = internalsOf(manager_);
  // `fallBack` adds one to the count for a switch of any kind, format fallbacks included. With a
  // limit of 2, two switches bring the count to 2 and the next error ends here, without another
  // retry, unless the count was reset in between.
  if (internals.currentMainToBackCount >= internals.maxMainToBackCount) {
    internals.recovery.reportRetryFailed();
    return;
  }
  log::trace(kClassName, fmt::format("-[KRPManager retryWithReplaceCurrentPreferencesWithError:] , error: {}",
                                     describeError(error)));
  const auto current = internals.preferences();
  const auto backup = findBackupPreferencesIfPossibleWithPreferences(current);

  if (current && current->formatType() == KRPMediaFormatTypeLLS) {
    handleRtsError(error, current, backup);
    return;
  }

  // A protocol downgrade stays on the current variant and plays it again with `protocolDowngraded`
  // set. That is why the same-variant test and recovery's veto are skipped for it below: the first
  // would turn the downgrade into a plain retry.
  const bool protocolDowngrade = isProtocolDowngradeError(error);
  PreferencesPtr target;
  if (protocolDowngrade) {
    target = current ? current : backup;
  } else {
    const auto fallback = findFallbackPreferencesWithPreferences(current, error);
    // After a first fallback only the other source may take over, so that format fallbacks don't chain.
    if (latestFallbackInfo()) {
      target = backup;
    } else {
      target = fallback ? fallback : backup;
    }
    // With nothing else to go to, the current variant becomes the target, which the same-variant
    // test then turns into a retry. The target stays null only when there is no current variant.
    if (!target) target = current;
  }

  // The order matters: recovery is asked only about a target that exists and differs from the
  // current variant.
  if (!target ||
      (!protocolDowngrade && (sameVariant(target, current) ||
                              !internals.recovery.shouldReplaceCurrentPreferencesWithSuggestedPreferences(target)))) {
    retryCurrent();
    return;
  }
  // Written on both paths, so an ordinary switch to a variant that was downgraded earlier clears
  // its mark.
  target->protocolDowngraded = protocolDowngrade;
  fallBack(error, current, target);
}

// Looks for a target on each call but uses it only once the retries are spent. With
// `rtsRetryMaxCount` 3, calls that find `rtsRetryTimes` at 0, 1 or 2 retry the current variant,
// and one that finds 3 switches. The counter is not raised here. `current` must not be null.
void KRPManagerFallback::handleRtsError(const std::optional<Error>& error, const PreferencesPtr& current,
                                        const PreferencesPtr& backup) {
  auto& internals = internalsOf(manager_);
  rtsError = error;

  PreferencesPtr target;
  // The backup search may answer with an FLV variant; here it is taken only if it is LLS too, and
  // only when leaving the main source. Other cases go on to the searches below.
  if (current->sourceType == KRPMediaSourceTypeMain && backup && backup->formatType() == current->formatType()) {
    target = backup;
  } else {
    // The lower-resolution search is opt-in per variant: only a numeric 1 turns it on, so a
    // missing key or a string leaves it off.
    const Value& config = objectAt(current->options, "LLSConfig");
    const Value& lower = member(config, "EnableLowerFallback");
    if (isNumber(lower) && integerValue(lower) == 1) {
      log::warning("prep find lower preference 'cause rtm failed!");
      target =
          findLowerResolutionFallbackWithCurrentResolution(current->resolutionType(), KRPMediaResolutionTypeSD, error);
    }
    if (!target) {
      log::warning("flv lower preference not found!");
      target = findFallbackPreferencesWithPreferences(current, error);
    }
  }

  // The RTS state is cleared before the switch, because `fallBack` reaches a listener and starts
  // the next play, which must begin with a fresh retry count.
  if (target && target != current && internals.rtsRetryTimes >= internals.rtsRetryMaxCount) {
    rtsError.reset();
    internals.rtsRetryTimes = 0;
    fallBack(error, current, target);
    return;
  }
  if (internals.rtsRetryTimes < internals.rtsRetryMaxCount) {
    retryCurrent();
    return;
  }
  // Neither a variant to go to nor retries left.
  if (internals.retryer) internals.retryer->stop();
  internals.recovery.reportRetryFailed();
  internals.playback.stopfastModeEnabled(false);
}

void KRPManagerFallback::fallBack(const std::optional<Error>& error, const PreferencesPtr& from,
                                  const PreferencesPtr& to) {
  auto& internals = internalsOf(manager_);
  // The history entry is optional, the count is not: a switch that yields no entry still counts
  // towards the limit.
  if (auto info = KRPFallbackInfo::fallbackInfoWithError(error, from, to)) {
    internals.fallbackInfoList.push_back(std::move(info));
  }
  // Saturating, since a count that wrapped to a negative number would pass the limit check again.
  internals.currentMainToBackCount = saturatingAdd(internals.currentMainToBackCount, 1);
  // A missing `from` counts as a source change. A format fallback within one source, or a protocol
  // downgrade onto the same variant, is not reported.
  if (!from || from->sourceType != to->sourceType) {
    if (const auto observer = internals.observer.lock()) {
      const PlayBeforeListener beforeListener(manager_);
      observer->onMainBackupSwitch(manager_, BrioPlayerStream::brioStreamTypeBykrpStreamType(to->sourceType),
                                   publicErrorFrom(error));
      // The listener stopped the player or gave it another stream: nothing of the old one is to be switched.
      if (beforeListener.ended()) return;
    }
  }
  switchCurrentItemPreferencesFrom(from, to, switchUserInfo(error));
}

void KRPManagerFallback::retryCurrent() {
  auto& recovery = internalsOf(manager_).recovery;
  if (internalsOf(manager_).shouldUseMaxRetryTimeInError) {
    recovery.retryWithCurrentPreferences(true);
  } else {
    recovery.retryWithCurrentPreferences();
  }
}

// ---- Finding variants -----------------------------------------------------------------------------------------------

KRPManagerFallback::PreferencesPtr KRPManagerFallback::findBackupPreferencesIfPossibleWithPreferences(
    const PreferencesPtr& preferences) {
  const auto item = internalsOf(manager_).currentItem();
  if (!item || !preferences || !preferences->allowsMainBackupSwitch()) return nullptr;
  const std::string format = preferences->formatType();
  PreferencesPtr lastFLV;
  // The same format wins at once, FLV is only remembered. For an LLS variant with candidates FLV
  // a, LLS, FLV b from the other source, the LLS one is returned; without it, FLV b is, as the
  // later FLV overwrites the earlier.
  for (const auto& candidate :
       item->findEquivalentPreferencesWithPreferences(preferences, {KRPPlayerItemPreferencesPropertyResolutionType})) {
    if (candidate->sourceType == preferences->sourceType) continue;
    const std::string candidateFormat = candidate->formatType();
    if (candidateFormat == format) return candidate;
    if (candidateFormat == KRPMediaFormatTypeFLV) lastFLV = candidate;
  }
  return lastFLV;
}

KRPManagerFallback::PreferencesPtr KRPManagerFallback::findFallbackPreferencesWithPreferences(
    const PreferencesPtr& preferences, const std::optional<Error>& error) {
  if (hasCode(error, kStreamDryupCode)) return nullptr;
  const auto item = internalsOf(manager_).currentItem();
  if (!item || !preferences) return nullptr;
  const bool wantsH264 = hasCode(error, kH265NotSupportedCode);
  PreferencesPtr answer;
  for (const auto& candidate :
       item->findEquivalentPreferencesWithPreferences(preferences, {KRPPlayerItemPreferencesPropertyResolutionType})) {
    // Without this skip an FLV variant could be offered as its own fallback.
    if (preferences->isEqual(candidate.get())) continue;
    // The H.264 search compares neither source nor format, so it may cross to the other source.
    // The FLV search stays within the source. The loop runs to the end, so the last match is the
    // answer.
    const bool qualifies = wantsH264 ? candidate->videoCodecType() == KRPVideoCodecTypeH264
                                     : candidate->sourceType == preferences->sourceType &&
                                           candidate->formatType() == KRPMediaFormatTypeFLV;
    if (qualifies) answer = candidate;
  }
  return answer;
}

KRPManagerFallback::PreferencesPtr KRPManagerFallback::findLowerResolutionFallbackWithCurrentResolution(
    const std::string& currentResolution, const std::optional<std::string>& targetResolution,
    const std::optional<Error>& rtmError) {
  if (hasCode(rtmError, kStreamDryupCode)) return nullptr;
  const auto item = internalsOf(manager_).currentItem();
  if (!item) return nullptr;
  std::string target = targetResolution.value_or(KRPMediaResolutionTypeSD);
  // From "ld" the requested target is overridden, so that asking for "sd" cannot raise the
  // resolution.
  if (currentResolution == KRPMediaResolutionTypeLD) target = KRPMediaResolutionTypeLD;
  PreferencesPtr answer;
  for (const auto& candidate : item->findLowerPreferencesWithCurrentResolution(currentResolution, target)) {
    if (candidate->formatType() == KRPMediaFormatTypeFLV) answer = candidate;
  }
  return answer;
}

std::shared_ptr<KRPFallbackInfo> KRPManagerFallback::latestFallbackInfo() const {
  const auto& list = internalsOf(manager_).fallbackInfoList;
  if (list.empty()) return nullptr;
  // An LLS origin outranks recency: after LLS to FLV and then FLV to a backup FLV, the first entry
  // is returned although the second is newer. An entry without an original variant is passed over
  // here but can still be the final answer.
  for (auto entry = list.rbegin(); entry != list.rend(); ++entry) {
    const auto& original = (*entry)->originalPreferences;
    if (original && original->formatType() == KRPMediaFormatTypeLLS) return *entry;
  }
  return list.back();
}

// ---- The common switch step -----------------------------------------------------------------------------------------

void KRPManagerFallback::switchCurrentItemPreferencesFrom(const PreferencesPtr& from, const PreferencesPtr& to,
                                                          const Value& userInfo) {
  const auto self = manager_.weak_from_this().lock();
  if (!self) return;
  auto& internals = internalsOf(manager_);
  // The session hears of the switch while the item still holds the old variant and the player has
  // not been stopped.
  internals.session.willSwitchPreferences(from, to, userInfo);
  log::trace(kClassName, "-[KRPManager switchCurrentItemPreferencesFrom:to:userInfo:]");
  const auto controller = internals.controller;
  const auto player = internals.player();
  const auto item = internals.currentItem();

  const auto isHDR = [](const PreferencesPtr& preferences) {
    return preferences && preferences->DRType() == KRPMediaDRTypeHDR;
  };
  // HDR on either side resets the view and turns both HDR10 options off, so leaving HDR and
  // entering it are treated alike. This happens before the player stops.
  if (isHDR(from) || isHDR(to)) {
    if (player) player->resetViewPlayer();
    internals.options.setOptionValue(Value(0), option::Hdr10Render);
    internals.options.setOptionValue(Value(0), option::Hdr10ViewRender);
  }

  // Stopping comes before the item check: without an item the old stream still ends and nothing is
  // started.
  if (player) player->stop();
  controller->notifyStopToFerrow();
  if (!item) return;

  // The time shift has to be copied before `setPreferences`, after which the item no longer hands
  // out the old variant. A TSL variant shifted by 600 seconds thus passes 600 on to its successor.
  const auto current = item->preferences();
  if (to && current && current->formatType() == KRPMediaFormatTypeTSL) {
    to->timeShiftInSeconds = current->timeShiftInSeconds;
  }
  item->setPreferences(to);

  // Only a change of resolution is recorded and announced; going from main to backup at the same
  // resolution skips both. The item already holds `to` when the delegate is called.
  if (from && to && !from->isEqual(to.get()) && from->resolutionType() != to->resolutionType()) {
    item->preferencesSwitch = makePreferencesSwitch(*item, from, to);
    log::info("Will switch preference from {} to {}", from->description(), to->description());
    if (const auto delegate = internals.delegate.lock()) {
      const PlayBeforeListener beforeListener(manager_);
      delegate->playerItemWillSwitchFromPreferences(*item, *from, *to);
      // The delegate stopped the player or gave it another stream: the old stream is not to be played again.
      if (beforeListener.ended()) return;
    }
  }

  // The URL is read after the new variant is installed. If there is none, the player stays
  // stopped.
  const auto strategy = item->internal();
  if (const auto url = strategy ? strategy->currentURL() : std::nullopt) internals.playback.play(url);
}

// ---- HDR and origin fallbacks ---------------------------------------------------------------------------------------

void KRPManagerFallback::resetHDR10Render() {
  auto& internals = internalsOf(manager_);
  // Clearing `didUseHDR10Render` makes a repeated call do nothing, while the ban it set stays.
  if (!internals.didUseHDR10Render) return;
  internals.shouldForbidHDR10Render = true;
  internals.didUseHDR10Render = false;
}

bool KRPManagerFallback::fallbackHDR2SDRInCodecError() {
  auto& internals = internalsOf(manager_);
  const auto item = internals.currentItem();
  const auto current = internals.preferences();
  if (!item || !current || current->DRType() != KRPMediaDRTypeHDR) {
    resetHDR10Render();
    return false;
  }

  const auto& sequence = KRPSettingsManager::defaultManager().recommendedResolutionDegradeSequence();
  const std::string resolution = current->resolutionType();
  const auto position = std::find(sequence.begin(), sequence.end(), resolution);
  // A resolution that is not in the sequence, or is its last entry, has nothing lower to go to.
  // The HDR10 render is not forbidden in that case.
  if (position == sequence.end() || std::next(position) == sequence.end()) return false;

  // The DR type of each resolution of the current source: that of its first variant.
  const auto variants = item->supportedPreferences();
  // `try_emplace` keeps the first value for a key, so later variants of the same resolution don't
  // change its DR type.
  std::map<std::string, std::string, std::less<>> dynamicRange;
  for (const auto& variant : variants) {
    if (variant->sourceType == current->sourceType)
      dynamicRange.try_emplace(variant->resolutionType(), variant->DRType());
  }

  // For a sequence A, B, C with the current variant at A, a B that is HDR or absent is passed over
  // and C is tried. The first resolution that is not HDR settles the matter: if it lacks the
  // current format, the search fails without looking further down.
  for (auto lower = std::next(position); lower != sequence.end(); ++lower) {
    const auto found = dynamicRange.find(*lower);
    if (found == dynamicRange.end() || found->second == KRPMediaDRTypeHDR) continue;
    const std::string format = current->formatType();
    const auto target = std::find_if(variants.begin(), variants.end(), [&](const PreferencesPtr& variant) {
      return variant->sourceType == current->sourceType && variant->resolutionType() == *lower &&
             variant->formatType() == format;
    });
    if (target == variants.end()) {
      resetHDR10Render();
      return false;
    }
    // The flag and both options are set before the switch, since the switch may start the new play
    // before it returns.
    item->isFallbackFromHDRToSDR = true;
    internals.options.setOptionValue(Value(0), option::Hdr10Render);
    internals.options.setOptionValue(Value(0), option::Hdr10ViewRender);
    internals.switching.switchCurrentItemPreferencesWithSupportedPreferences(*target);
    return true;
  }
  return false;
}

bool KRPManagerFallback::fallbackToOrigin() {
  auto& internals = internalsOf(manager_);
  const auto item = internals.currentItem();
  const auto current = internals.preferences();
  if (!item || !current) return false;
  const std::string resolution = current->resolutionType();
  if (resolution == KRPMediaResolutionTypeOrigin) return false;
  // From the auto resolution an FLV origin variant is sought, whatever the current format; from
  // any other resolution the format must stay the same.
  const std::string format =
      resolution == KRPMediaResolutionTypeAuto ? std::string(KRPMediaFormatTypeFLV) : current->formatType();
  // The first match wins here, unlike in the searches above that keep the last.
  for (const auto& variant : item->supportedPreferences()) {
    if (variant->formatType() != format || variant->sourceType != current->sourceType ||
        variant->resolutionType() != KRPMediaResolutionTypeOrigin) {
      continue;
    }
    item->isBackupOriginInDecodeErrorHappened = true;
    internals.switching.switchCurrentItemPreferencesWithSupportedPreferences(variant);
    return true;
  }
  return false;
}

bool KRPManagerFallback::shouldTryNextURLs() {
  auto& internals = internalsOf(manager_);
  const auto item = internals.currentItem();
  const auto current = internals.preferences();
  // With no item or no current variant there is nothing to fall back to, so the next URLs may be
  // tried.
  if (!item || !current) return true;
  const std::string resolution = current->resolutionType();
  const std::string format = current->formatType();
  // The source is not compared: a backup FLV variant at the resolution of a main FLV one is enough
  // for false, while one at another resolution is not.
  for (const auto& variant : item->originSupportedPreferences()) {
    if (current->isEqual(variant.get())) continue;
    if (variant->resolutionType() == resolution && variant->formatType() == format) return false;
  }
  return true;
}

}  // namespace brio
