#include <cstdint>
#include <string_view>

#include "manager/configure/configuration.h"
#include "manager/configure/sdk_keys.h"
#include "manager/manager_internals.h"
#include "platform/core_keys.h"
#include "platform/value.h"
#include "player/option_numbers.h"
#include "stream/preferences.h"

// The keys that shape start-up buffering, latency catch-up, stall detection and counting, the retries after errors
// and stalls, fast open and fast stop, and the player pool.
//
// Main loop, inside the SDK-parameter step. The dictionaries come with the stream: a member of another kind than the
// one read is absent, and numbers saturate to the width they are read at.

namespace brio {
namespace {

/// A number, or the number a text begins with; 0 for anything else, as for a missing member.
int64_t numberOrTextAt(const Value& dictionary, std::string_view key) { return integerValue(member(dictionary, key)); }

/// The counter is written whole every time, so a dictionary without "Enable" switches it off.
void configureStallCounter(SdkRun& run, const Value& value) {
  const bool enabled = numberOrTextAt(value, "Enable") == 1;
  auto& session = internalsOf(run.manager).session;
  session.stallCounterEnable = enabled;
  run.setOption(option::StallCounter, Value(enabled));
  session.stallCounterIntervalInMillSeconds = numberOrTextAt(value, "TimeInterval");
}

/// The stages of the core that a fast stop may skip, in the order they are written.
struct FastStopStage {
  std::string_view subKey;
  OptionId option;
};
constexpr FastStopStage kFastStopStages[] = {
    {"AOutletFastStopEnable", option::AOutletFastStopEnable},
    {"VOutletFastStopEnable", option::VOutletFastStopEnable},
    {"AGraphFastStopEnable", option::AGraphFastStopEnable},
    {"ADecoderFastStopEnable", option::ADecoderFastStopEnable},
    {"VDecoderFastStopEnable", option::VDecoderFastStopEnable},
    {"ReaderFastStopEnable", option::ReaderFastStopEnable},
};

/// Only switches fast stop on: without "Enable" 1 nothing is written, and an earlier run's choice stands.
void configureFastStop(SdkRun& run, const Value& value) {
  if (int64At(value, "Enable") != 1) return;
  internalsOf(run.manager).playback.shouldPlayerCloseWithoutStop = true;
  run.setOption(option::PlayerFastStop, Value(1));
  for (const auto& [subKey, identifier] : kFastStopStages) {
    run.setOption(identifier, Value(int32At(value, subKey).value_or(0)));
  }
}

/// The limit itself is written every time; its interval and count only while it is on, so switching it off keeps
/// them for a later run that switches it on without them.
void configureErrorRetryLimit(SdkRun& run, const Value& value) {
  auto& internals = internalsOf(run.manager);
  internals.shouldUseMaxRetryTimeInError = int64At(value, "Enable") == 1;
  if (!internals.shouldUseMaxRetryTimeInError) return;
  // Milliseconds to whole seconds, a part of a second dropped.
  internals.retryTimeIntervalInError = static_cast<double>(int64At(value, "RetryTimeInterval").value_or(0) / 1000);
  internals.controller->retryTimeIntervalInError = internals.retryTimeIntervalInError;
  internals.retryMaximumTimesInError = int32At(value, "RetryCountLimit").value_or(0);
}

void setStartPlayBufferWaitTime(SdkRun& run, const Value& value) {
  const int64_t milliseconds = sdkInteger(value);
  if (run.preferences) run.preferences->startPlayBufferWaitTime = milliseconds;
  run.setOption(option::StartPlayAudioBufferWaitTime, Value(milliseconds));
}

constexpr SdkKeyRule kBufferingRules[] = {
    {"SkipBufferingBeforeFirstFrame", number, equalsOneToOption(option::SkipBufferingBeforeFirstFrame)},
    {"NetworkAdapt", dictionary,
     [](SdkRun& run, const Value& value) {
       internalsOf(run.manager).configure.configNetworkAdaptiveWithSDKParameters(value);
     }},
    {"EnableLatencyNetworkAdaptOnRetry", number,
     setVariantSwitch<&KRPPlayerItemPreferences::enableLatencyNetworkAdaptOnRetry>},
    {"StartPlayAudioBufferThreshold", number, toOption(option::StartPlayAudioBufferThreshold)},
    {"StallCounter", dictionary, configureStallCounter},
    // Seconds; nothing for 0 or less, as with the setting it overrides.
    {"MaxCacheSeconds", number,
     [](SdkRun& run, const Value& value) {
       internalsOf(run.manager).configure.configMaxCacheDurationWithValue(sdkInteger(value));
     }},
    // The option says whether the core may retry on its own when it closes; the key asks the core not to.
    {"EnableClosePlayRetry", number,
     [](SdkRun& run, const Value& value) { run.setOption(option::ClosePlayRetry, Value(!sdkEqualsOne(value))); }},
    // Milliseconds to the controller's seconds, a part of a second kept.
    {"StallRetryTimeIntervalManager", number,
     [](SdkRun& run, const Value& value) {
       internalsOf(run.manager).controller->retryTimeIntervalInStall = static_cast<double>(sdkInteger(value)) / 1000.0;
     }},
    {"EnableFastOpen", number,
     [](SdkRun& run, const Value& value) { run.setConfigurationValue(sdkInteger32(value), core_key::FastOpen); }},
    {"EnableDemuxerStall", number, givenToOption(option::EnableDemuxerStall)},
    {"EnableDecoderStall", number, givenToOption(option::EnableDecoderStall)},
    {"DemuxerStallThreshold", number, givenToOption(option::DemuxerStallThreshold)},
    {"DecoderStallThreshold", number, givenToOption(option::DecoderStallThreshold)},
    {"VideoRenderStallThreshold", number, toOption(option::VideoRenderStallThreshold)},
    {"AudioRenderStallThreshold", number, toOption(option::AudioRenderStallThreshold)},
    {"DurationOfStartAutoSpeed", number, toOption(option::DurationOfStartAutoSpeed)},
    {"NoVARenderThreshold", number, toOption(option::NoVARenderThreshold)},
    {"EnableChangeStartPlayBufferAdvance", number, toOption(option::EnableChangeStartPlayBufferAdvance)},
    {"PlayerFastStop", dictionary, configureFastStop},
    {"PlayerPostPauseAfterClose", number, toOption(option::PlayerPostPauseAfterClose)},
    {"MaxRetryTimeInError", dictionary, configureErrorRetryLimit},
    {"EnableCloseAsync", number,
     [](SdkRun& run, const Value& value) { internalsOf(run.manager).playback.enableCloseAsync = sdkEqualsOne(value); }},
    {"EnableUsePlayerPool", number,
     [](SdkRun& run, const Value& value) {
       internalsOf(run.manager).configure.allowsUsePlayerPool = sdkEqualsOne(value);
     }},
    {"EnableSetStateInOpenFail", number,
     [](SdkRun& run, const Value& value) {
       run.setGlobalValue(Value(sdkInteger(value)), global_key::SetStateInOpenFail);
     }},
    {"EnableBufferDataMs", number, toOption(option::EnableBufferDataMs)},
    {"BufferDataMs", number, toOption(option::BufferDataMs)},
    {"EnableRetryImmediatelyInFirstTime", number,
     [](SdkRun& run, const Value& value) {
       internalsOf(run.manager).recovery.enableRetryFireImmediately = sdkEqualsOne(value);
     }},
    {"StartPlayAudioBufferWaitTime", number, setStartPlayBufferWaitTime},
    {"EnableResetPlayerInClose", number, setVariantSwitch<&KRPPlayerItemPreferences::enableResetPlayerInClose>},
};

}  // namespace

std::span<const SdkKeyRule> bufferingKeyRules() { return kBufferingRules; }

}  // namespace brio
