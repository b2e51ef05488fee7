/*
 * Moves the current item between its variants and follows the switches the player core makes
 * itself. A manual switch or a degrade picks another variant and hands it to the fallback concern,
 * whereas a smooth switch keeps the variant and gives the core a new target bitrate. The core's
 * bitrate notification then leads to the records, the URL update and the callbacks. The smooth
 * resolution, its reason and the target bitrate form one shared state, which resetSmoothSwitch
 * returns to rest before a manual switch. Methods that call out to the app or start a switch first
 * lock the manager's own weak pointer, so that it outlives the call.
 */
#include "manager/switching.h"

#include <algorithm>

#include <brio/media_vocabulary.h>
#include <brio/player.h>
#include <brio/player_error.h>
#include <brio/player_observer.h>
#include <brio/player_stream.h>

#include "control/retryer.h"
#include "manager/manager_internals.h"
#include "platform/core_notifications.h"
#include "platform/value.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "quality/abr_accounting.h"
#include "quality/access_log.h"
#include "settings/settings_manager.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/errors.h"
#include "support/log.h"
#include "support/tool.h"

namespace brio {

namespace {

using Preferences = std::shared_ptr<KRPPlayerItemPreferences>;

// The formatter takes object addresses only as void pointers, hence the cast; the address tells
// one manager from another in the log.
const void* describe(const KRPManager& manager) { return static_cast<const void*>(&manager); }

/// A variant counts as the current one when it is equal to it, not only when it is the same record.
bool isCurrent(const Preferences& candidate, const Preferences& current) {
  // Two null pointers count as the same variant; one null and one variant do not.
  return candidate == current || (current && candidate && candidate->isEqual(current.get()));
}

/// Through the player's option dispatcher, which hands each of these to the facade as it is.
void setOption(KRPManager& manager, Value value, OptionId identifier, bool shouldCache = true) {
  internalsOf(manager).options.setOptionValue(std::move(value), identifier, shouldCache);
}

Error libraryError(int64_t code, const std::string& message) {
  return errorWithCode(code, Value{{kLocalizedDescriptionKey, message}});
}

}  // namespace

// ---- Degrade order --------------------------------------------------------------------------------------------------

const std::vector<std::string>& KRPManagerSwitching::recommendedResolutionDegradeSequence() {
  return KRPSettingsManager::defaultManager().recommendedResolutionDegradeSequence();
}

// A second spelling of the same accessor, kept in step by forwarding.
const std::vector<std::string>& KRPManagerSwitching::recommendedrResolutionDegradeSequence() {
  return recommendedResolutionDegradeSequence();
}

std::vector<std::string> KRPManagerSwitching::sortedResolutionsInDegradeOrderWithResolutions(
    const std::vector<std::string>& resolutions) {
  // The result follows the recommended order and not the caller's. With a sequence of a, b, c, the
  // input c, x, a gives a, c: x is dropped because the sequence does not contain it.
  std::vector<std::string> sorted;
  for (const auto& resolution : recommendedResolutionDegradeSequence()) {
    if (std::ranges::find(resolutions, resolution) != resolutions.end()) sorted.push_back(resolution);
  }
  return sorted;
}

// Auto exists as LLASH and fixed resolutions leave it: from LLASH a fixed resolution leads to FLV,
// and from any other format Auto leads to LLASH. In the two remaining cases the format stays as it
// is.
std::string KRPManagerSwitching::derivedFormatType(const std::string& currentFormat, const std::string& resolution) {
  const bool toAuto = resolution == KRPMediaResolutionTypeAuto;
  if (currentFormat == KRPMediaFormatTypeLLASH) return toAuto ? currentFormat : std::string(KRPMediaFormatTypeFLV);
  return toAuto ? std::string(KRPMediaFormatTypeLLASH) : currentFormat;
}

// ---- Manual switch --------------------------------------------------------------------------------------------------

int32_t KRPManagerSwitching::isCurrentItemSupportResolutionSwitch(const std::optional<std::string>& resolution) {
  return isCurrentItemSupportResolutionSwitch(resolution, false);
}

int32_t KRPManagerSwitching::isCurrentItemSupportResolutionSwitch(const std::optional<std::string>& resolution,
                                                                  bool needSameResCheck) {
  auto& internals = internalsOf(manager_);
  // Judged before the state, so an unusable resolution is reported as such even when nothing is
  // playing.
  if (!resolution || *resolution == KRPMediaResolutionTypeUnknow) return kSwitchNoResolution;
  if (internals.state != KRPManagerStatePlaying) return kSwitchNotPlaying;
  const auto item = internals.currentItem();
  const auto current = internals.preferences();
  if (!item || !current) return kSwitchNoSuchResolution;

  const std::string format = derivedFormatType(current->formatType(), *resolution);
  // Holds the closest miss so far. It starts as "no such resolution" and becomes "no such format"
  // once a variant fits in resolution and source but not in format; the loop goes on, since a
  // later variant may fit completely. The first complete fit decides the answer.
  int32_t pending = kSwitchNoSuchResolution;
  for (const auto& candidate : item->supportedPreferences()) {
    if (candidate->resolutionType() != *resolution || candidate->sourceType != current->sourceType) continue;
    if (candidate->formatType() != format) {
      pending = kSwitchNoSuchFormat;
      continue;
    }
    // Asked for by the audio-only path of switchCurrentItemResolution; the one-argument overload
    // leaves the check out and reports the current variant as supported.
    if (needSameResCheck && isCurrent(candidate, current)) return kSwitchSameResolution;
    if (*resolution != KRPMediaResolutionTypeAudioOnly) return kSwitchSupported;
    // Audio-only has two more conditions: the variant's option must be a number equal to 1, and
    // its suggested format must be FLV or undefined.
    const Value& audioOnly = member(candidate->options, "EnableOnlyAudioInAoRes");
    if (!isNumber(audioOnly) || integerValue(audioOnly) != 1) return kSwitchAudioOnlyNotEnabled;
    const std::string suggested = candidate->suggestedFormatType();
    return suggested == KRPMediaFormatTypeFLV || suggested == kUndefinedTypeValue ? kSwitchSupported
                                                                                  : kSwitchNoSuchFormat;
  }
  return pending;
}

void KRPManagerSwitching::switchCurrentItemResolution(const std::string& resolution) {
  // Keeps the manager alive while the delegate runs, as the delegate may drop the last reference.
  // If the manager is no longer held by a shared pointer, this is null and the delegate is not
  // called.
  const auto keep = manager_.weak_from_this().lock();
  auto& internals = internalsOf(manager_);
  // Only audio-only is checked in advance and refused through the delegate. For other resolutions
  // the overload below searches directly, and a miss there ends in a log line.
  if (resolution == KRPMediaResolutionTypeAudioOnly) {
    const int32_t code = isCurrentItemSupportResolutionSwitch(resolution, true);
    if (code != kSwitchSupported) {
      log::warning("{} refused the audio-only switch, code {}", describe(manager_), code);
      if (const auto delegate = internals.delegate.lock(); delegate && keep) {
        const BrioPlayerError error(kAudioOnlySwitchRefused, fmt::format("can't switch res because of error {}", code));
        delegate->onResolutionSwitch(manager_, BrioPlayerResolutionAO, &error, 1);
      }
      return;
    }
  }
  // Stored before a variant is looked for, so the user's choice is remembered even when the
  // current item has nothing to match it.
  internals.manualSwitchResolution.set(resolution);
  // Clears the smooth target and its reason first, so that later bitrate records are not
  // attributed to a smooth request that this switch replaces.
  resetSmoothSwitch();
  const auto current = internals.preferences();
  if (current) switchCurrentItemResolution(resolution, current->sourceType);
}

void KRPManagerSwitching::switchCurrentItemResolution(const std::string& resolution, const std::string& sourceType) {
  auto& internals = internalsOf(manager_);
  const auto item = internals.currentItem();
  const auto current = internals.preferences();
  if (!item || !current) return;

  const std::string format = derivedFormatType(current->formatType(), resolution);
  // The smooth state is given up before the search and is not restored if no variant matches.
  if (current->enableSmoothlySwitch) {
    internals.currentSmoothResolution = KRPMediaResolutionTypeUnknow;
    current->enableSmoothlySwitch = false;
  }
  item->shouldUseSmoothlySwitchParams = false;
  for (const auto& candidate : item->supportedPreferences()) {
    // The variant already playing is passed over, so asking for it again ends in the log line
    // below unless a different variant also fits.
    if (isCurrent(candidate, current)) continue;
    if (candidate->sourceType == sourceType && candidate->formatType() == format &&
        candidate->resolutionType() == resolution) {
      switchCurrentItemPreferencesWithSupportedPreferences(candidate);
      return;
    }
  }
  log::info("{} has no {} {} variant of {} to switch to", describe(manager_), sourceType, format, resolution);
}

void KRPManagerSwitching::switchCurrentItemPreferencesWithSupportedPreferences(const Preferences& to) {
  if (!to) {
    log::warning("KRPManager: preferences (null) is not supported.");
    return;
  }
  auto& internals = internalsOf(manager_);
  // The replacement itself is left to the fallback concern, which gets the old variant, the new
  // one and no user info. Only null is refused here; whether the item offers the variant is not
  // checked.
  internals.fallback.switchCurrentItemPreferencesFrom(internals.preferences(), to, Value());
}

void KRPManagerSwitching::switchToZephVC1URLIfPossible() {
  const auto item = internalsOf(manager_).currentItem();
  if (!item) return;
  Preferences chosen;
  for (const auto& candidate : item->supportedPreferences()) {
    if (candidate->videoCodecType() == KRPVideoCodecTypeZephVC1) {
      chosen = candidate;
      break;
    }
  }
  // Takes the first matching variant. Without one the present variant is set again, so
  // setPreferences runs in both cases.
  item->setPreferences(chosen ? chosen : item->preferences());
}

// ---- Smooth switch --------------------------------------------------------------------------------------------------

void KRPManagerSwitching::smoothlySwitchCurrentItemResolution(const std::string& resolution, int64_t switchReason,
                                                              SmoothSwitchCompletion completion) {
  log::write(log::Trace, "{} smoothlySwitchCurrentItemResolution: {}, switchReason: {}", describe(manager_), resolution,
             switchReason);
  // Without a completion nothing is switched at all, since the outcome could not be reported.
  if (!completion) return;
  const auto keep = manager_.weak_from_this().lock();
  // Captures the locals by reference and is therefore meant only for calls made before this
  // function returns. Each path below calls it exactly once.
  const auto respond = [&](bool succeeded, const std::optional<Error>& error) {
    const Value userInfo;
    log::info("{} smooth switch responded, newResolution: {}, switchReason: {}, succeeded: {}, error: {}, userInfo: {}",
              describe(manager_), resolution, switchReason, succeeded ? 1 : 0,
              error ? error->description() : std::string("(null)"),
              userInfo.is_object() ? krp_JSONString(userInfo).value_or("(null)") : "(null)");
    completion(succeeded, error, userInfo);
  };

  auto& internals = internalsOf(manager_);
  const auto current = internals.preferences();
  if (internals.state != KRPManagerStatePlaying) {
    return respond(false, libraryError(kSmoothSwitchInvalidStatus, "Failed with invalid player status."));
  }
  // The smooth URL is held weakly, so a variant whose flag is still set but whose URL object is
  // gone counts as not supported.
  if (!current || !current->enableSmoothlySwitch || !current->smoothlyPlayableURL.lock()) {
    return respond(false, libraryError(kSmoothSwitchNotSupported, "Failed for smoothly switch not supported."));
  }
  const auto& ladder = current->abrResolutionList;
  if (!ladder || std::ranges::find(*ladder, resolution) == ladder->end()) {
    return respond(false, libraryError(kSmoothSwitchResolutionNotSupported, "Failed for resolution not supported."));
  }
  // Compared with the last smooth target that was accepted, not with what the core has reached by
  // now.
  if (resolution == internals.currentSmoothResolution) {
    return respond(false, libraryError(kSmoothSwitchSameResolution, "Failed for same resolution."));
  }
  if (!smoothSwitchCurrentItemResolutionInner(resolution)) {
    return respond(false, libraryError(kSmoothSwitchConflict, "Failed for conflict with player."));
  }
  // Stored only after the switch was accepted, so a refused request leaves the earlier reason
  // alone, and before the completion runs, which can therefore already rely on it.
  internals.smoothSwitchReason = switchReason;
  respond(true, std::nullopt);
}

bool KRPManagerSwitching::smoothSwitchCurrentItemResolutionInner(const std::string& resolution) {
  auto& internals = internalsOf(manager_);
  const auto item = internals.currentItem();
  const auto current = internals.preferences();
  if (!item || !current) return false;

  int64_t bitrate = -1;
  // Matches source and resolution but not format. There is no early exit, so with several matches
  // the last one supplies the bitrate; with none, or with a bitrate of 0, the switch is refused
  // before any option is touched.
  for (const auto& candidate : item->supportedPreferences()) {
    if (candidate->sourceType == current->sourceType && candidate->resolutionType() == resolution) {
      bitrate = candidate->defaultVideoBitrate();
    }
  }
  if (bitrate < 1) return false;

  setOption(manager_, 1, option::SmoothSwitching);
  internals.llash.updateLLASHTargetBitrate(bitrate, false);
  // With this flag the variant's URL is moved to the target as well, so a replay from that URL
  // asks for the new resolution.
  if (current->enableRetryWithAbrRes) current->updatePlayableUrlToTargetResolution(resolution);
  // Marks a switch as under way until handleVideoBitrateDidChangeNotification sees the bitrate
  // change.
  current->abrSwitchAction = true;
  targetSmoothBitrate = bitrate;
  // Where the smooth switch is now: a second request for it is refused, the automatic one doesn't arm again over
  // it, and a replay that comes back to it keeps the switch.
  internals.currentSmoothResolution = resolution;
  return true;
}

void KRPManagerSwitching::resetSmoothSwitch() {
  auto& internals = internalsOf(manager_);
  // Returns to the resting values: -1 for the bitrate and the reason, the unknown resolution for
  // the target. After this, a request for the previous smooth resolution is no longer refused as
  // the same one. The variants' enableSmoothlySwitch flags are not touched.
  targetSmoothBitrate = -1;
  internals.smoothSwitchReason = -1;
  internals.currentSmoothResolution = KRPMediaResolutionTypeUnknow;
  internals.llash.removeAllSwitchInfo();
}

// ---- The core's own bitrate switches --------------------------------------------------------------------------------

void KRPManagerSwitching::handleVideoBitrateDidChangeNotification(const Notification& notification) {
  auto& internals = internalsOf(manager_);
  const auto player = internals.player();
  // Ignores notifications from cores that do not belong to this manager's player.
  if (!player || !player->isContainerOfPlayerCore(notification.sender)) return;

  const int64_t bitrate = integerValue(member(notification.userInfo, core_notification::info::Bitrate));
  const int64_t previous = internals.currentVideoBitrate;
  // -1 means that no bitrate is known yet, so the first report only sets the baseline. With
  // 2000000 stored, a report of 4000000 is logged as 4000 and handled as a switch, and a repeated
  // 4000000 ends at the comparison below.
  if (previous == -1) {
    internals.setCurrentVideoBitrate(bitrate);
    return;
  }
  if (previous == bitrate) return;
  if (const auto current = internals.preferences()) current->abrSwitchAction = false;
  if (const auto log = internals.accessLog()) log->abr().logBitrateChange(bitrate / 1000);
  videoDidSwitchFromPreviousBitrate(previous, bitrate);
}

void KRPManagerSwitching::videoDidSwitchFromPreviousBitrate(int64_t previousBitrate, int64_t currentBitrate) {
  const auto keep = manager_.weak_from_this().lock();
  auto& internals = internalsOf(manager_);
  // Comes before the stored bitrate and the variant's URL change, so the record is made from the
  // situation before the switch.
  internals.session.willSwitchBitrateAutomatically(previousBitrate, currentBitrate);

  const auto previous = mediaResolutionTypeWithVideoBitrate(previousBitrate).value_or(KRPMediaResolutionTypeUnknow);
  const auto current = mediaResolutionTypeWithVideoBitrate(currentBitrate).value_or(KRPMediaResolutionTypeUnknow);
  internals.setCurrentVideoBitrate(currentBitrate);
  // Brings the variant's URL in line with what the core now plays; a bitrate without a known
  // resolution passes the unknown type.
  if (const auto preferences = internals.preferences()) preferences->updatePlayableUrlToTargetResolution(current);
  if (!keep) return;

  if (const auto delegate = internals.delegate.lock()) {
    // The reason is that of the last accepted smooth request, or -1 when there has been none since
    // the last reset.
    delegate->managerDidAutomaticallySwitchFromPreviousResolution(
        manager_, previous, current, Value{{"reason", internals.smoothSwitchReason}, {"code", 2}});
  }
  // Fetched only after the delegate has returned, so an observer that the delegate removed or
  // replaced is not called by mistake.
  if (const auto observer = internals.observer.lock()) {
    observer->onResolutionSwitch(manager_, BrioPlayerStream::brioResolutionBykrpResolution(current), nullptr, 0);
  }
}

std::optional<std::string> KRPManagerSwitching::mediaResolutionTypeWithVideoBitrate(int64_t bitrate) {
  auto& internals = internalsOf(manager_);
  const auto item = internals.currentItem();
  const auto current = internals.preferences();
  if (!item) return std::nullopt;
  const bool adaptive =
      current && (current->resolutionType() == KRPMediaResolutionTypeAuto || current->enableSmoothlySwitch);
  // An adaptive variant is looked up in its ABR list; if it has no such list, the ordinary lookup
  // over the item's variants is used. Callers must expect nullopt, for example without an item.
  if (adaptive && current->abrResolutionList) return item->resolutionWithVideoBitrateInAbrList(bitrate);
  return item->resolutionWithVideoBitrate(bitrate);
}

void KRPManagerSwitching::performABRSwitchAction(int64_t action) {
  const auto current = internalsOf(manager_).preferences();
  if (!current) return;
  // A variant qualifies as Auto, or as smoothly switchable while its smooth URL still exists; for
  // others the action is dropped before any option is set.
  const bool adaptive = current->resolutionType() == KRPMediaResolutionTypeAuto ||
                        (current->enableSmoothlySwitch && current->smoothlyPlayableURL.lock());
  if (!adaptive) return;
  setOption(manager_, 1, option::SmoothSwitching);
  // The only option in this file that is passed with shouldCache off.
  setOption(manager_, action, option::AbrSwitchAction, false);
  // Goes further only for an Auto variant with a ladder, so a smoothly switchable fixed resolution
  // gets the options but no URL change.
  performABRSWitchActionInUrl(action);
}

void KRPManagerSwitching::performABRSWitchActionInUrl(int64_t action) {
  auto& internals = internalsOf(manager_);
  const auto current = internals.preferences();
  if (!current || current->resolutionType() != KRPMediaResolutionTypeAuto || !current->abrResolutionList) return;
  const std::vector<std::string> ladder = *current->abrResolutionList;
  if (ladder.empty()) return;

  const auto playing = mediaResolutionTypeWithVideoBitrate(internals.currentVideoBitrate);
  const auto at = playing ? std::ranges::find(ladder, *playing) : ladder.end();
  std::optional<std::string> higher;
  std::optional<std::string> lower;
  // The ladder runs from high to low, so the previous entry is the higher one. In a ladder of a,
  // b, c with b playing, higher is a and lower is c. If the playing resolution is unknown, the
  // lowest entry, c, becomes the step up and there is no step down.
  if (at == ladder.end()) {
    higher = ladder.back();
  } else {
    if (at != ladder.begin()) higher = *std::prev(at);
    if (std::next(at) != ladder.end()) lower = *std::next(at);
  }
  // Action 2 steps up and action 1 steps down. At the end of the ladder the wanted neighbour is
  // missing and the URL stays as it is.
  if (action == 2 && higher) {
    current->updatePlayableUrlToTargetResolution(higher);
  } else if (action == 1 && lower) {
    current->updatePlayableUrlToTargetResolution(lower);
  }
}

// ---- Degrades -------------------------------------------------------------------------------------------------------

void KRPManagerSwitching::replaceCurrentPreferencesWithResolutionDegrade() {
  const auto keep = manager_.weak_from_this().lock();
  auto& internals = internalsOf(manager_);
  const auto item = internals.currentItem();
  const auto current = internals.preferences();
  if (!item || !current) return;
  const std::string resolution = current->resolutionType();
  // Audio-only is left without reporting a failure; a resolution that the order does not contain
  // does go to the failure callback below.
  if (resolution == KRPMediaResolutionTypeAudioOnly) return;

  const auto& order = recommendedResolutionDegradeSequence();
  auto at = std::ranges::find(order, resolution);
  if (at != order.end()) {
    const auto variants = item->supportedPreferences();
    // Starts one step below the current resolution and takes the nearest one offered with the same
    // source and format. In an order of a, b, c, a player at a whose item lacks b goes to c. HDR
    // variants are passed over once the item has fallen back to SDR.
    for (++at; at != order.end(); ++at) {
      const auto found = std::ranges::find_if(variants, [&](const Preferences& candidate) {
        return !isCurrent(candidate, current) && candidate->sourceType == current->sourceType &&
               candidate->formatType() == current->formatType() && candidate->resolutionType() == *at &&
               (candidate->DRType() != KRPMediaDRTypeHDR || !item->isFallbackFromHDRToSDR);
      });
      if (found != variants.end()) {
        switchCurrentItemResolution(*at, current->sourceType);
        return;
      }
    }
  }
  // Without a strong hold on the manager the failure is not reported, since the delegate's code
  // could run while the manager is going away.
  if (!keep) return;
  if (const auto delegate = internals.delegate.lock()) {
    delegate->playerItemDegradeFailed(*item, resolution,
                                      libraryError(kNoDegradeResolution, "No avaiable degrade resolution."));
  }
}

void KRPManagerSwitching::processStartUpDeGrade() {
  if (canStartUpResolutionDegrade()) startDegradeTimer();
}

bool KRPManagerSwitching::canStartUpResolutionDegrade() {
  if (!enableStartUpResolutionDegrade) return false;
  const auto item = internalsOf(manager_).currentItem();
  // The threshold itself counts as large enough. The check is made when the timer is armed and
  // again when it fires, because the item may have changed while waiting.
  return item && item->getCurrentShortEdge() >= startUpResolutionDegradeShortEdge;
}

void KRPManagerSwitching::startDegradeTimer() {
  auto& internals = internalsOf(manager_);
  // The internals have a single retryer slot, so one that is still waiting there is stopped before
  // its place is taken.
  if (internals.retryer) {
    internals.retryer->stop();
    internals.retryer.reset();
  }
  // Whole seconds, as the threshold has always been read: 1500 ms waits 1 s.
  const double interval = static_cast<double>(startUpResolutionDegradeTimeThreshMs / 1000);
  internals.retryer = KRPRetryer::retryerWithTimeInterval(
      interval, [weak = manager_.weak_from_this()](int64_t /*tick*/, double /*seconds*/) {
        // Locked into a local for the whole callback; a tick that arrives after the manager is
        // gone does nothing.
        const auto manager = weak.lock();
        if (!manager) return;
        auto& state = internalsOf(*manager);
        // Ending the retryer at its first tick makes it a one-time timer. The reset may destroy
        // this callback together with its capture, so only the locals above are used from here on.
        if (state.retryer) {
          state.retryer->stop();
          state.retryer.reset();
        }
        // A first frame that arrived during the wait cancels the degrade.
        if (!state.firstVideoFrameDidRender) state.switching.startUpResolutionDegrade();
      });
  internals.retryer->start();
}

bool KRPManagerSwitching::startUpResolutionDegrade() {
  const auto keep = manager_.weak_from_this().lock();
  auto& internals = internalsOf(manager_);
  {
    // Only the check is made under the lock. The switch stops and plays again, and an error it raises comes back
    // here through the error handler: holding the lock across it would deadlock.
    std::lock_guard lock(internals.degradeLock);
    if (!canStartUpResolutionDegrade()) return false;
    log::write(log::Trace, "startUpResolutionDegrade start");
  }
  // The result says whether a lower resolution was found and its switch requested, not whether the
  // new variant plays.
  const bool switched = replaceCurrentPreferencesWithStartUpResolutionDegrade();
  log::write(log::Trace, "startUpResolutionDegrade end");
  return switched;
}

std::optional<std::string> KRPManagerSwitching::startUpResolutionDegradeTarget() {
  auto& internals = internalsOf(manager_);
  const auto item = internals.currentItem();
  const auto current = internals.preferences();
  if (!item || !current || current->resolutionType() == KRPMediaResolutionTypeAudioOnly) return std::nullopt;

  // Searches downwards like the ordinary degrade, but a resolution missing from the order or a
  // search without a hit only gives nullopt, which the caller returns as false without telling the
  // delegate.
  const auto& order = recommendedResolutionDegradeSequence();
  auto at = std::ranges::find(order, current->resolutionType());
  if (at == order.end()) return std::nullopt;
  const auto variants = item->supportedPreferences();
  for (++at; at != order.end(); ++at) {
    const bool offered = std::ranges::any_of(variants, [&](const Preferences& candidate) {
      return !isCurrent(candidate, current) && candidate->sourceType == current->sourceType &&
             candidate->formatType() == current->formatType() && candidate->resolutionType() == *at;
    });
    if (offered) return *at;
  }
  return std::nullopt;
}

bool KRPManagerSwitching::replaceCurrentPreferencesWithStartUpResolutionDegrade() {
  const auto target = startUpResolutionDegradeTarget();
  if (!target) return false;
  const auto current = internalsOf(manager_).preferences();
  // Keeps the current source, so a degrade at start-up changes only the resolution within it.
  switchCurrentItemResolution(*target, current ? current->sourceType : std::string());
  return true;
}

// ---- The in-play strategy -------------------------------------------------------------------------------------------

void KRPManagerSwitching::updateAutoStatus() {
  auto& internals = internalsOf(manager_);
  // With real auto resolution off, the player's own ABR is switched on and the strategy list
  // stopped in any state; the part below runs only while playing.
  if (!internals.enableUseRealAutoResolution) {
    setOption(manager_, 1, option::PlayerAbr);
    internals.modules.hooking_stopStrategyList();
    return;
  }
  if (internals.state != KRPManagerStatePlaying) return;
  const auto item = internals.currentItem();
  const auto current = internals.preferences();
  const bool disabled = current && current->disableABRAlgorithm;
  // The player's ABR is on only when the variant disables the ABR algorithm and the item's
  // fallback flag is not set; any other combination gives 0. The in-play strategy is started in
  // both cases.
  const bool playerAbr = disabled && !(item && item->enableFallbackToPlayerAbr);
  setOption(manager_, playerAbr ? 1 : 0, option::PlayerAbr);
  internals.modules.hooking_runStratgyInPlaying();
}

}  // namespace brio
