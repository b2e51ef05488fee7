#include <cstdint>

#include "manager/configure/sdk_keys.h"
#include "manager/manager_internals.h"
#include "platform/value.h"
#include "player/option_numbers.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/log.h"

// The monitoring keys of a stream's SDK parameters, and the rest: packet and rendered-frame callbacks for the stream
// checkers, SEI decoding and algorithm-SEI reports, the video-quality score, the app's NTP, business session
// identifiers, the watermark, the PCDN adaptation, the end-of-stream notification, and the two keys that carry
// numbered options by number (whose entries the direct-option configuration checks).
//
// Main loop, inside the SDK-parameter step.

namespace brio {

namespace {

/// "EnableVQScore": the score runs only with a "VQScoreConfig" dictionary beside it that enables it. The variant
/// keeps the whole configuration for the score's consumers.
void configVQScore(SdkRun& run, const Value& value) {
  if (!sdkBoolean(value)) return;
  const Value& config = objectAt(run.options, "VQScoreConfig");
  if (int32At(config, "Enable") != 1) return;
  log::info("enable vqscore");
  if (run.preferences) run.preferences->vqscoreConfig = config;
}

// In the order the keys are tested.
constexpr SdkKeyRule kMonitoringKeyRules[] = {
    {"DTSCheckEnabled", number,
     [](SdkRun& run, const Value& value) {
       internalsOf(run.manager).configure.allowsReceivePacketCallback = sdkEqualsOne(value);
     }},
    {"DroppingRepeatingDataEnabled", number,
     [](SdkRun& run, const Value& value) {
       internalsOf(run.manager).configure.allowsRenderFrameCallback = sdkEqualsOne(value);
     }},
    {"DroppingRepeatingDataDTSMaxDiff", number,
     [](SdkRun& run, const Value& value) {
       internalsOf(run.manager).configure.frameDroppingDTSMaxDiff = sdkInteger(value);
     }},
    {"EnableGetTimeOptimize", number, flagToOption(option::EnableGetTimeOptimize)},
    {"EnableNTPByApp", number,
     [](SdkRun& run, const Value& value) { run.manager.setAppNTPEnabled(sdkBoolean(value)); }},
    {"DecodeSEIEnabled", number, givenToOption(option::DecodeSEIEnabled)},
    {"NotifyCompletedImmediately", number,
     [](SdkRun& run, const Value& value) { run.working.notifyCompletedImmediately = sdkInteger32(value); }},
    {"QVLWaterMark", dictionary,
     [](SdkRun& run, const Value& value) {
       if (int64At(value, "Enable") == 1) internalsOf(run.manager).configure.configQvlContent(value);
     }},
    {"DirectlyKeyList", array,
     [](SdkRun& run, const Value& value) { internalsOf(run.manager).configure.configDirectlyKey(value); }},
    {"DirectlyKeyJson", dictionary,
     [](SdkRun& run, const Value& value) { internalsOf(run.manager).configure.configDirectlyKeyJson(value); }},
    {"EnableAdaptOfP2pAndLowLatency", number,
     [](SdkRun& run, const Value& value) {
       if (run.preferences) run.preferences->enablePcdnAndFlvAdapt = sdkInteger32(value);
     }},
    {"EnableUpdateAlgoSei", number,
     [](SdkRun& run, const Value& value) { internalsOf(run.manager).enableReportAlgoSei = sdkInteger32(value); }},
    {"EnableBizSessionId", number,
     [](SdkRun& run, const Value& value) {
       if (run.item) run.item->enableBizSessionID = sdkInteger32(value);
     }},
    {"DisableALGOSEI", number, toOption(option::DisableALGOSEI)},
    {"EnableVQScore", number, configVQScore},
};

}  // namespace

std::span<const SdkKeyRule> monitoringKeyRules() { return kMonitoringKeyRules; }

}  // namespace brio
