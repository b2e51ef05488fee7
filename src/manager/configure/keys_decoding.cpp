#include <brio/media_vocabulary.h>

#include "manager/configure/sdk_keys.h"
#include "manager/manager_internals.h"
#include "player/option_numbers.h"
#include "stream/preferences.h"

// The keys that tune how the core probes, demuxes and decodes: stream probing, FLV and time-stamp handling, forced
// decoding, codec fallback and asynchronous codec work, the software-decoder fallback, and the tuning values of
// the "zephvc2" decoder.

namespace brio {
namespace {

/// Options 230 and 231 are one switch seen from two sides: forbidding software decoding and falling back to it.
/// The step after the loop overrides both when the player forbids HDR10 rendering.
void fallBackToSoftwareDecoding(SdkRun& run, const Value& value) {
  const bool fallback = sdkBoolean(value);
  run.setOption(option::ZephVC1SoftwareDecodeForbidden, Value(fallback ? 0 : 1));
  run.setOption(option::FallbackSoftwareDecode, Value(fallback ? 1 : 0));
}

/// The YUV 4:2:0 processor exists only in the "zephvc2" decoder; other codecs leave the option alone.
void useYuv420pVideoProcessor(SdkRun& run, const Value& value) {
  if (run.preferences && run.preferences->videoCodecType() == KRPVideoCodecTypeVVC) {
    run.setOption(option::EnableYUV420PVideoProcessor, Value(sdkInteger(value)));
  }
}

constexpr SdkKeyRule kDecodingRules[] = {
    {"EnableBackupOriginInDecodeError", number,
     [](SdkRun& run, const Value& value) {
       internalsOf(run.manager).recovery.shouldBackupOriginInDecodeError = sdkEqualsOne(value);
     }},
    {"ForceDecodeSwitch", number, flagToOption(option::ForceDecodeSwitch)},
    {"ForceDecodeMsGaps", number, clampedTo(0, toOption(option::ForceDecodeMsGaps))},
    {"EnableSkipFlvNullTag", number, flagToOption(option::EnableSkipFlvNullTag)},
    {"EnableAsync", number, givenToOption(option::EnableAsync)},
    {"CodecFallbackErrorSolverEnable", number, toOption(option::CodecFallbackErrorSolverEnable)},
    {"EnableCloseVtbCodecAsync", number, toOption(option::EnableCloseVtbCodecAsync)},
    {"EnableFallbackSwDec", number, fallBackToSoftwareDecoding},
    {"EnableOptimizeLivePtsRollback", number, toOption(option::EnableOptimizeLivePtsRollback)},
    {"EnableSplitStream", number, toOption(option::EnableSplitStream)},
    {"FindStreamProbeSize", number, toOption(option::FindStreamProbeSize)},
    // Replaces the probe duration written before the loop for audio-only variants.
    {"FindStreamProbeDuration", number, toOption(option::FindStreamProbeDuration)},
    {"VVCLowLatency", number, toOption(option::VVCLowLatency)},
    {"VVCNalsizeCheck", number, toOption(option::VVCNalsizeCheck)},
    {"VVCWppMode", number, toOption(option::VVCWppMode)},
    {"VVCThreadNum", number, toOption(option::VVCThreadNum)},
    {"VVCParallelFrames", number, toOption(option::VVCParallelFrames)},
    {"VVCAdvancedSimd", number, toOption(option::VVCAdvancedSimd)},
    {"VVCMaxFps", number, toOption(option::VVCMaxFps)},
    {"EnableYUV420PVideoProcessor", number, useYuv420pVideoProcessor},
    {"EnableCPPZEPHVC2CodecOpt", number, toOption(option::EnableCPPZEPHVC2CodecOpt)},
    {"ResetCodecWithSideDataEnabled", number, toOption(option::ResetCodecWithSideDataEnabled)},
};

}  // namespace

std::span<const SdkKeyRule> decodingKeyRules() { return kDecodingRules; }

}  // namespace brio
