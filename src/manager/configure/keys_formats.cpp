#include <cstdint>
#include <cstdio>

#include <fmt/format.h>

#include "manager/configure/sdk_keys.h"
#include "manager/manager_internals.h"
#include "platform/value.h"
#include "player/option_numbers.h"
#include "stream/preferences.h"
#include "support/tool.h"

// The keys that belong to particular stream formats: the CMAF engine's switches and parameters, fast open and
// shutdown of the low-latency adaptive format, and the probing and exit values of "avph", which the steps after the
// key loop send only when the variant plays that format.
//
// Main loop, inside the SDK-parameter step of a play.

namespace brio {
namespace {

/// A 32-bit working value for the steps after the loop.
template <int32_t SdkWorkingValues::*Field>
void toWorkingValue(SdkRun& run, const Value& value) {
  run.working.*Field = sdkInteger32(value);
}

// The engine takes its "avph" and "cmaf" parameters as one compact JSON text, sent after the loop.
void avphParameters(SdkRun& run, const Value& parameters) { run.working.avphParams = krp_JSONString(parameters); }

void cmafParameters(SdkRun& run, const Value& parameters) { run.working.cmafParams = krp_JSONString(parameters); }

// "RulesOfAdaptiveGopCacheForCmaf": {"<network type>": {"live_start_fs_time_cmaf": N}}. The CMAF start time follows
// the effective connection type the strategy module measured; a type without a rule starts at 0. Without a
// numeric connection type in that measurement, the variant keeps the start time it has.
void cmafStartTimeByNetworkType(SdkRun& run, const Value& rules) {
  const Value& quality = internalsOf(run.manager).NEQInfo;
  if (!run.preferences || !quality.is_object() || quality.empty()) return;
  const auto type = int32At(quality, "net_effective_connection_type");
  if (!type) return;
  const Value& rule = objectAt(rules, fmt::format("{}", *type));
  const int32_t startTime = int32At(rule, "live_start_fs_time_cmaf").value_or(0);
  run.preferences->cmafAbrPts = startTime;
  fmt::print(stderr, "Get abr_pts for cmaf from Tolv as {}\n", startTime);
}

constexpr SdkKeyRule kFormatRules[] = {
    {"avph", nonEmptyDictionary, avphParameters},
    {"cmaf", nonEmptyDictionary, cmafParameters},
    {"AVPHVideoProbesize", number, toWorkingValue<&SdkWorkingValues::avphVideoProbeSize>},
    {"AVPHVideoMaxDuration", number, toWorkingValue<&SdkWorkingValues::avphVideoMaxDuration>},
    {"AVPHAudioProbesize", number, toWorkingValue<&SdkWorkingValues::avphAudioProbeSize>},
    {"AVPHAudioMaxDuration", number, toWorkingValue<&SdkWorkingValues::avphAudioMaxDuration>},
    {"AVPHOpenVideoFirst", number, toWorkingValue<&SdkWorkingValues::avphOpenVideoFirst>},
    {"AVPHMaxAVDiff", number, toWorkingValue<&SdkWorkingValues::avphMaxAVDiff>},
    {"AVPHAutoExit", number, toWorkingValue<&SdkWorkingValues::avphAutoExit>},
    {"AVPHAutoReopen", number, toWorkingValue<&SdkWorkingValues::avphAutoReopen>},
    {"AVPHVideoDiffThreshold", number, toWorkingValue<&SdkWorkingValues::avphVideoDiffThreshold>},
    {"AVPHReadRetryCount", number, toWorkingValue<&SdkWorkingValues::avphReadRetryCount>},
    {"AVPHReadErrorExit", number, toWorkingValue<&SdkWorkingValues::avphReadErrorExit>},
    {"EnableVideoMpdRefresh", number, givenToOption(option::VideoMpdRefresh)},
    {"EnableSkipFindUnnecessaryStream", number, toWorkingValue<&SdkWorkingValues::skipFindingUnnecessaryStreams>},
    {"EnableLLASHFastOpen", number, flagToOption(option::EnableLLASHFastOpen)},
    {"CmafSkipInitSection", number, givenToOption(option::CmafSkipInitSection)},
    {"CmafOptimizeRetry", number, toOption(option::CmafOptimizeRetry)},
    {"CmafSkipFindAudioStreamInfo", number, toOption(option::CmafSkipFindAudioStreamInfo)},
    {"CmafUpdateMpdAsync", number, toOption(option::CmafUpdateMpdAsync)},
    {"CmafSegmentSyncThreshold", number, toOption(option::CmafSegmentSyncThreshold)},
    {"CmafEnableFastOpen", number, toOption(option::CmafFastOpen)},
    {"RulesOfAdaptiveGopCacheForCmaf", dictionary, cmafStartTimeByNetworkType},
    {"EnableLLashShutdownInStop", number, toOption(option::EnableLLashShutdownInStop)},
};

}  // namespace

std::span<const SdkKeyRule> formatKeyRules() { return kFormatRules; }

}  // namespace brio
