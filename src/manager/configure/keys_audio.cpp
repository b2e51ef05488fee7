#include <cstdint>

#include "manager/configure/sdk_keys.h"
#include "manager/manager_internals.h"
#include "platform/core_keys.h"
#include "platform/saturate.h"
#include "platform/value.h"
#include "player/option_numbers.h"
#include "stream/player_item.h"
#include "stream/preferences.h"

// The audio keys of a stream's SDK parameters: the render device, silence and voice-level detection, the compressor
// and loudness normalisation, loudness balance driven by SEI and its third strategy, the audio wrapper handed to the
// engine, interruptions and the audio metric.
//
// The three target-loudness keys only collect working values: the SDK-parameter step decides the item's target once
// every key has been read, so they act together whatever order the stream lists them in.
//
// Main loop, inside the SDK-parameter step.

namespace brio {

namespace {

/// The compressor's "Type" for loudness normalisation to a target; 0 (or none) is the plain compressor.
constexpr int32_t kCompressorTypeLoudnorm = 2;
constexpr int32_t kCompressorTypePlain = 0;

// Inside the structured keys a member of the wrong kind counts as absent, and an absent member reads as 0.

int64_t integerIn(const Value& dictionary, std::string_view key) { return int64At(dictionary, key).value_or(0); }
int32_t integer32In(const Value& dictionary, std::string_view key) { return int32At(dictionary, key).value_or(0); }
float floatIn(const Value& dictionary, std::string_view key) { return floatAt(dictionary, key).value_or(0.0F); }

/// "AudioEffectCompressor": option 82 says whether the effect runs; when it does, the type chooses between
/// loudness normalisation to a target and the plain compressor with its four parameters. A later model-based
/// balance replaces the type written here.
void configAudioEffectCompressor(SdkRun& run, const Value& parameters) {
  const bool enabled = integerIn(parameters, "Enable") == 1;
  run.setOption(option::AudioVolumeBalance, Value(enabled ? 1 : 0));
  if (!enabled) return;
  if (run.item) run.item->isOpenGlobalVolumeBalance = true;

  const int32_t type = integer32In(parameters, "Type");
  if (type == kCompressorTypeLoudnorm) {
    const float targetLufs = floatIn(parameters, "TargetLufs");
    run.setOption(option::AudioBalanceType, Value(kCompressorTypeLoudnorm));
    if (run.item) run.item->volumeBalanceType = kCompressorTypeLoudnorm;
    // Past the player's own handling of this number, which would take it for the item's SEI-driven target.
    run.setFacadeOption(option::AudioBalanceTargetLufs, Value(targetLufs));
    run.setOption(option::AudioBalanceKnee, Value(floatIn(parameters, "Knee")));
    if (run.item) run.item->volumeBalanceTargetLufs = saturate<int32_t>(targetLufs);
  } else if (type == kCompressorTypePlain) {
    run.setOption(option::AudioBalanceType, Value(kCompressorTypePlain));
    if (run.item) run.item->volumeBalanceType = kCompressorTypePlain;
    // The player's option entry puts the item's external value in place of any of these the item overrides.
    constexpr struct {
      std::string_view key;
      OptionId option;
    } kCompressorParameters[] = {
        {"Predelay", option::AudioVolumeBalancePredelay},
        {"Pregain", option::AudioVolumeBalancePregain},
        {"Ratio", option::AudioVolumeBalanceRatio},
        {"Threshold", option::AudioVolumeBalanceThreshold},
    };
    for (const auto& parameter : kCompressorParameters) {
      run.setOption(parameter.option, Value(floatIn(parameters, parameter.key)));
    }
  }
}

/// "LogSilentVoice": periodic silence records, checked every "CheckInterval" milliseconds (in whole seconds) against
/// "SilenceVoiceThreshold" dB. It needs the engine's voice level, the same option "StreamVoiceDBEnable" writes.
void configSilenceLogging(SdkRun& run, const Value& parameters) {
  if (integerIn(parameters, "Enable") != 1) return;
  if (run.item) {
    run.item->isEnableLogVoiceSilence = true;
    run.item->checkSilenceVoiceInterval = integerIn(parameters, "CheckInterval") / 1000;
    run.item->SilenceVoiceThreshold = integer32In(parameters, "SilenceVoiceThreshold");
  }
  run.setOption(option::StreamVoiceDBEnable, Value(1));
}

// In the order the keys are tested.
constexpr SdkKeyRule kAudioKeyRules[] = {
    {"AudioRenderDeviceType", number, toOption(option::AudioRenderDeviceType)},
    {"CheckSilenceInterval", number, atLeast32(1, givenToOption(option::CheckSilenceInterval))},
    {"EnableAccurateSleepForDummyVoice", number, flagToOption(option::EnableAccurateSleepForDummyVoice)},
    {"StreamVoiceDBEnable", number, toOption(option::StreamVoiceDBEnable)},
    {"EnableIgnoreAudioInterruption", number, toOption(option::IgnoreAudioInterruption)},
    {"AudioEffectCompressor", dictionary, configAudioEffectCompressor},
    {"NeedCheckDropAudio", number, toOption(option::NeedCheckDropAudio)},
    {"LogSilentVoice", dictionary, configSilenceLogging},
    {"EnableAudioBalanceBySei", number, setItemSwitch<&KRPPlayerItem::enableAudioBalanceBySei>},
    {"AudioBalanceTargetLuft", number,
     [](SdkRun& run, const Value& value) { run.working.targetLoudness = sdkFloat(value); }},
    {"EnableCheckAudioBind", number, toOption(option::EnableCheckAudioBind)},
    {"EnableSkipLoudnorm", number, setItemSwitch<&KRPPlayerItem::enableSkipLoudnorm>},
    {"EnableOnlyLoudnormBySei", number, setItemSwitch<&KRPPlayerItem::enableOnlyLoudnormBySei>},
    {"EnableReleasAudioWrapperInStop", number,
     [](SdkRun& run, const Value& value) {
       const bool release = sdkEqualsOne(value);
       if (run.preferences) run.preferences->enableReleaseAudioWrapperInStop = release;
       run.setOption(option::AudioProcessorInPlaying, Value(release ? 1 : 0));
     }},
    {"EnableUseAudioRecordInAudioWrapper", number,
     setVariantSwitch<&KRPPlayerItemPreferences::enableUseAudioRecordInAudioWrapper>},
    {"EnableUseTraitObjectInAudioWrapper", number,
     setVariantSwitch<&KRPPlayerItemPreferences::enableUseTraitObjectInAudioWrapper>},
    {"PreprocessAudioEffectType", number, toOption(option::PreprocessAudioEffectType)},
    {"EnableAudioGraphRefactor", number, toOption(option::EnableAudioGraphRefactor)},
    {"EnableCheckAudioSession", number,
     [](SdkRun& run, const Value& value) {
       run.setGlobalValue(Value(sdkInteger(value)), global_key::CheckAudioSession);
     }},
    {"EnableUseNewSeiTypeInLoudness", number, setVariantSwitch<&KRPPlayerItemPreferences::enableUseNewSeiInLoudness>},
    {"EnableExternalAETargetLufs", number,
     [](SdkRun& run, const Value& value) {
       run.working.externalAETargetLoudness = sdkEqualsOne(value);
       if (run.item) run.item->enableUseExternalAeTargetLufts = sdkEqualsOne(value);
     }},
    {"AudioRMSMonitorEnable", number,
     [](SdkRun& run, const Value& value) {
       // The facade's entry, not the player's: the switch is the engine's alone.
       run.setFacadeOption(option::AudioRMSMonitor, Value(sdkInteger(value)));
       if (run.item) run.item->enableAudioRMSMonitor = sdkEqualsOne(value);
     }},
    {"ThirdPubAudioBalanceEnable", number, setItemSwitch<&KRPPlayerItem::enableThirdPublishAudioBalanceBySei>},
    {"AudioMetric", dictionary,
     [](SdkRun& run, const Value& value) { internalsOf(run.manager).configure.configLumoCoreAudioMetric(value); }},
    {"EnableAudioLoudnessStrategy3", number, setItemSwitch<&KRPPlayerItem::enableAudioLoudnessStrategy3>},
    {"AudioLoudnessStrategy3NoiseGateCompressRatio", number,
     floatToOption(option::AudioLoudnessStrategy3NoiseGateCompressRatio)},
    {"EnableFixResetAudioLiveBalance", number, setItemSwitch<&KRPPlayerItem::enableFixResetAudioLiveBalance>},
    {"EnableHandleExternalNotSetTargetLuft", number,
     [](SdkRun& run, const Value& value) { run.working.handleExternalTargetNotSet = sdkEqualsOne(value); }},
    {"AudioLoudnessStrategy3DrcCompressorRatio", number,
     floatToOption(option::AudioLoudnessStrategy3DrcCompressorRatio)},
    {"AudioLoudnessStrategy3IsFixedDrcCompressorRatio", number,
     toOption(option::AudioLoudnessStrategy3IsFixedDrcCompressorRatio)},
    {"AudioLoudnessStrategy3GainSmoothingInSeconds", number,
     floatToOption(option::AudioLoudnessStrategy3GainSmoothingInSeconds)},
    {"AudioLoudnessStrategy3LimiterMakeupGain", number, floatToOption(option::AudioLoudnessStrategy3LimiterMakeupGain)},
    {"AudioLoudnessStrategy3MaxGain", number, floatToOption(option::AudioLoudnessStrategy3MaxGain)},
    {"EnableUseMixLoudnessInfo", number, setItemSwitch<&KRPPlayerItem::enableUseMixLoudnessInfo>},
};

}  // namespace

std::span<const SdkKeyRule> audioKeyRules() { return kAudioKeyRules; }

}  // namespace brio
