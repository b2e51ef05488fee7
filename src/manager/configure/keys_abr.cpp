#include <algorithm>
#include <optional>
#include <string>

#include <brio/media_vocabulary.h>

#include "manager/configure/sdk_keys.h"
#include "manager/manager_internals.h"
#include "platform/value.h"
#include "player/option_numbers.h"
#include "stream/player_item.h"
#include "stream/preferences.h"

// The keys of adaptive bitrate and resolution changes: the engine's ABR algorithm, degrade on stalls, smooth
// switching through the variant's synthetic manifest, ABR decision logging, FLV tag-based speed estimation and the
// limits on switching.
//
// Inside a key's dictionary a sub-value of another kind than the handler reads is absent: a text "1" under "Enable"
// does not turn anything on. Main loop, inside the SDK-parameter step of a play.

namespace brio {
namespace {

/// Smooth switching rides on an FLV variant, or on one that suggests no format at all.
bool suggestsFlvOrNothing(const KRPPlayerItemPreferences& preferences) {
  const std::string suggested = preferences.suggestedFormatType();
  return suggested == KRPMediaFormatTypeFLV || suggested == kUndefinedTypeValue;
}

/// The player's stall counter behind degrade on stalls; null only while the player is being built.
KRPManagerEvents* stallEvents(SdkRun& run) { return internalsOf(run.manager).events.get(); }

// "auto": {"enable": 1, "demotion": {"stall_count": N}}. Degrade is allowed only when the top-level "ABRMethod"
// names the engine's stall-driven method (3).
void degradeOnStalls(SdkRun& run, const Value& parameters) {
  if (int64At(parameters, "enable") != 1) return;
  const int64_t method = int64At(run.options, "ABRMethod").value_or(0);
  const int64_t stallCount = int64At(objectAt(parameters, "demotion"), "stall_count").value_or(0);
  if (auto* events = stallEvents(run)) {
    events->allowsResolutionDegrade = method == 3;
    events->resolutionDegradeConditionStallCount = stallCount;
  }
}

// "Auto": {"Strategy": "rad", "Enable": 1, "Demotion": {"StallCount": N}}. Any strategy but "rad" belongs to
// someone else, and so does a strategy that isn't text. "Enable" 0 switches degrade off again.
void degradeOnStallsByStrategy(SdkRun& run, const Value& parameters) {
  if (hasMember(parameters, "Strategy") && textAt(parameters, "Strategy") != "rad") return;
  if (auto* events = stallEvents(run)) {
    events->allowsResolutionDegrade = int64At(parameters, "Enable") == 1;
    events->resolutionDegradeConditionStallCount = int64At(objectAt(parameters, "Demotion"), "StallCount").value_or(0);
  }
}

void resolutionDegrade(SdkRun& run, const Value& parameters) {
  internalsOf(run.manager).configure.configResolutionDegrade(parameters);
}

// The engine's start-up bitrate choice and its upgrade delay only make sense before the first picture: a retry
// after it turns them off.
void optimumStartupBitrate(SdkRun& run, const Value& value) {
  const bool enabled = !internalsOf(run.manager).firstVideoFrameDidRender && sdkInteger(value) != 0;
  run.setOption(option::ABROptimumStartupBiterateEnabled, Value(enabled ? 1 : 0));
}

void upgradeTimeThreshold(SdkRun& run, const Value& value) {
  const int64_t threshold = internalsOf(run.manager).firstVideoFrameDidRender ? -1 : sdkInteger(value);
  run.setOption(option::ABRUpgradeTimeThresholdInMilliseconds, Value(threshold));
}

void degradeWhenStallTimesOut(SdkRun& run, const Value& value) {
  internalsOf(run.manager).recovery.shouldDegradeResolutionWhenStallRetryWithLLASH = sdkBoolean(value);
}

// "SmoothSwitchStrategy": {"Enable", "UseExternalResolutionAsDefault", "SmoothSwitchInterval" (ms),
// "DisableAlgorithm", "TargetResolution"}. A play that comes back to the resolution a smooth switch is heading for
// keeps the switch; any other play takes the strategy only while the item still accepts its parameters.
void smoothSwitching(SdkRun& run, const Value& strategy) {
  const auto& preferences = run.preferences;
  if (!preferences || int64At(strategy, "Enable") != 1 || !preferences->smoothlyPlayableURL.lock() ||
      !suggestsFlvOrNothing(*preferences)) {
    return;
  }
  auto& internals = internalsOf(run.manager);
  const std::optional<std::string> target = textAt(strategy, "TargetResolution");
  const bool same = target == internals.currentSmoothResolution;
  if (!same && !(run.item && run.item->shouldUseSmoothlySwitchParams)) return;

  preferences->enableSmoothlySwitch = true;
  preferences->useExternalResolutionAsDefault = !same && int64At(strategy, "UseExternalResolutionAsDefault") == 1;
  preferences->smoothlySwitchInterval = int64At(strategy, "SmoothSwitchInterval").value_or(0) / 1000;
  preferences->abrTargetSmoothlyResolution = target;
  preferences->disableABRAlgorithm = int64At(strategy, "DisableAlgorithm") == 1;
  // The ladder may not hold the resolutions asked for; then smooth switching is off again.
  preferences->checkSmoothlyResolutionIsValide();
  if (preferences->enableSmoothlySwitch) internals.llash.removeAllSwitchInfo();
}

// "ABRSeriesInfo": {"Enable", "MaxRecordCount"}: the engine hands its ABR decisions to the player, which keeps
// them for the stop record.
void abrDecisionLogging(SdkRun& run, const Value& series) {
  if (int64At(series, "Enable") != 1) return;
  if (run.item) run.item->isEnableLogAbrDecisionInfo = true;
  run.setOption(option::AbrDecisionInfo, CoreCallback(internalsOf(run.manager).taps.playerAbrDecisionInfoCallback()));
  run.setOption(option::AbrDecisionMaxRecordCount, Value(int32At(series, "MaxRecordCount").value_or(0)));
}

void disableNetSwitchList(SdkRun& run, const Value& list) {
  if (run.item) run.item->disableNetSwitchList = list;
}

void delaySwitchTime(SdkRun& run, const Value& value) {
  if (run.item) run.item->abrStrategyDelaySwitchTime = sdkInteger(value);
}

// The app drives the smooth switch itself: the variant's own resolution becomes the manifest's default, unless a
// picture is already up under the player's own automatic resolution, which then stays where it is.
void externalSmoothSwitching(SdkRun& run, const Value& value) {
  const auto& preferences = run.preferences;
  if (!preferences || !sdkEqualsOne(value)) return;
  const auto& ladder = preferences->abrResolutionList;
  if (!ladder || std::ranges::find(*ladder, preferences->resolutionType()) == ladder->end() ||
      !suggestsFlvOrNothing(*preferences)) {
    return;
  }
  preferences->enableSmoothlySwitch = true;
  preferences->useExternalResolutionAsDefault = true;
  const auto& internals = internalsOf(run.manager);
  if (!(internals.firstVideoFrameDidRender && internals.enableUseRealAutoResolution)) {
    preferences->updatePlayableUrlToTargetResolution(preferences->resolutionType());
  }
}

// "FLVTagBaseSpeed": each sub-key that is a number goes to its option as it came.
struct TagSpeedOption {
  std::string_view key;
  OptionId option;
};
constexpr TagSpeedOption kTagSpeedOptions[] = {
    {"Enable", option::FLVTagBaseSpeedEnable},
    {"EnableAudioTag", option::FLVTagBaseSpeedEnableAudioTag},
    {"UpdateInterval", option::FLVTagBaseSpeedUpdateInterval},
    {"UpperBound", option::FLVTagBaseSpeedUpperBound},
    {"LowerBound", option::FLVTagBaseSpeedLowerBound},
    {"WindowLength", option::FLVTagBaseSpeedWindowLength},
};

void tagBasedSpeed(SdkRun& run, const Value& parameters) {
  for (const auto& [key, option] : kTagSpeedOptions) {
    if (const Value& value = member(parameters, key); isNumber(value)) run.setOption(option, value);
  }
}

constexpr SdkKeyRule kAbrRules[] = {
    {"auto", dictionary, degradeOnStalls},
    {"Auto", dictionary, degradeOnStallsByStrategy},
    {"ResolutionDegrade", dictionary, resolutionDegrade},
    {"EnableABRCheckEnhance", number, flagToOption(option::EnableABRCheckEnhance)},
    {"ABRCheckInterval", number, toOption(option::ABRCheckInterval)},
    {"ABRMethod", number, toOption(option::ABRMethod)},
    {"ABRBufferThreshold", number, toOption(option::ABRBufferThreshold)},
    {"ABRBitrate4UpCeiling", number, givenToOption(option::ABRBitrate4UpCeiling)},
    {"ABRLowThreshold", number, givenToOption(option::ABRLowThreshold)},
    {"ABRHighThreshold", number, givenToOption(option::ABRHighThreshold)},
    {"ABROptimumStartupBiterateEnabled", number, optimumStartupBitrate},
    {"ABRUpgradeTimeThresholdInMilliseconds", number, upgradeTimeThreshold},
    {"ABRBandwidthDownParameter", number, floatToOption(option::ABRBandwidthDownParameter)},
    {"ABRRebufferPenalty", number, floatToOption(option::ABRRebufferPenalty)},
    {"ABRTargetBuffer", number, floatToOption(option::ABRTargetBuffer)},
    {"ABRSafeBuffer", number, floatToOption(option::ABRSafeBuffer)},
    {"ABRKpForPID", number, floatToOption(option::ABRKpForPID)},
    {"ABRKiForPID", number, floatToOption(option::ABRKiForPID)},
    {"ABRKdForPID", number, floatToOption(option::ABRKdForPID)},
    {"ABRCounterThreshold", number, toOption(option::ABRCounterThreshold)},
    {"ABREnableDegradeWhenStallTimeOut", number, degradeWhenStallTimesOut},
    {"SmoothSwitchStrategy", dictionary, smoothSwitching},
    {"ABRSeriesInfo", dictionary, abrDecisionLogging},
    {"LowNetTypeDisableSwitchList", array, disableNetSwitchList},
    {"SmoothSwitchBufferThreshold", number, toOption(option::SmoothSwitchBufferThreshold)},
    {"EnableABRUsePredictBandwidth", number, toOption(option::EnableABRUsePredictBandwidth)},
    {"AbrStrategyDelaySwitchTime", number, delaySwitchTime},
    {"DisableAlgorithm", number, setVariantSwitch<&KRPPlayerItemPreferences::disableABRAlgorithm>},
    {"EnableExternalSmoothSwitch", number, externalSmoothSwitching},
    {"FLVTagBaseSpeed", dictionary, tagBasedSpeed},
    {"EnableRetryWithAbrSwitchRes", number, setVariantSwitch<&KRPPlayerItemPreferences::enableRetryWithAbrRes>},
    {"EnableFLVDummyABR", number, toOption(option::EnableFLVDummyABR)},
};

}  // namespace

std::span<const SdkKeyRule> abrKeyRules() { return kAbrRules; }

}  // namespace brio
