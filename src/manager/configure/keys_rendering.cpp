#include <cstdint>

#include <brio/media_vocabulary.h>

#include "manager/configure/sdk_keys.h"
#include "manager/manager_internals.h"
#include "platform/core_keys.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "stream/preferences.h"

// The keys that shape how video is drawn and processed after decoding: the layout and render gaps, drawable sizing,
// HDR10 rendering and the SDR-to-HDR conversion, Metal and GL handling, the pixel range, the player view, the video
// wrapper handed to the core, and the super-resolution switches.
//
// Main loop, inside the SDK-parameter step.

namespace brio {
namespace {

/// The layouts the backends know; any other number asks for the default one.
uint64_t imageLayoutFor(int64_t requested) {
  return requested == 1 || requested == 2 ? static_cast<uint64_t>(requested) : 0;
}

void setImageLayoutType(SdkRun& run, const Value& value) {
  if (const auto player = internalsOf(run.manager).player()) {
    player->setImageLayoutType(imageLayoutFor(sdkInteger(value)));
  }
}

/// HDR10 rendering is only ever switched on here: the step after the loop takes it back when the player forbids it,
/// and a later play without the key keeps what an earlier one asked for.
void switchOnHdr10(SdkRun& run) {
  run.setOption(option::Hdr10Render, Value(int32_t{1}));
  run.setOption(option::Hdr10ViewRender, Value(int32_t{1}));
  internalsOf(run.manager).didUseHDR10Render = true;
}

/// Only a variant that carries HDR renders as HDR10.
void enableHdr10(SdkRun& run, const Value& value) {
  if (sdkEqualsOne(value) && run.preferences && run.preferences->DRType() == KRPMediaDRTypeHDR) switchOnHdr10(run);
}

/// The conversion lifts any variant to HDR10, whatever its dynamic range.
void enableSdrToHdr10(SdkRun& run, const Value& value) {
  if (sdkEqualsOne(value)) switchOnHdr10(run);
}

void usePxfNewInterface(SdkRun& run, const Value& value) {
  const bool enabled = sdkEqualsOne(value);
  if (run.preferences) run.preferences->enableUsePXFNewInterface = enabled;
  run.setOption(option::PXFSRNewInterface, Value(enabled ? 1 : 0));
}

constexpr SdkKeyRule kRenderingRules[] = {
    {"ImageLayoutType", number, setImageLayoutType},
    // Through the player's own switch, which tells the core too: a stored flag alone would change nothing.
    {"AllowsVideoRendering", number,
     [](SdkRun& run, const Value& value) { internalsOf(run.manager).taps.setAllowsVideoRendering(sdkBoolean(value)); }},
    {"ForceRenderMsGaps", number, clampedTo(0, toOption(option::ForceRenderMsGaps))},
    {"EnableSetDrawableSize", number, toOption(option::EnableSetDrawableSize)},
    {"EnableCompareDrawableWithWindow", number, toOption(option::EnableCompareDrawableWithWindow)},
    {"EnableHDR10", number, enableHdr10},
    {"EnableSDR2HDR10", number, enableSdrToHdr10},
    {"EnableHandleResolutionChange", number, toOption(option::EnableHandleResolutionChange)},
    {"EnableMinMagFilterNearest", number, toOption(option::EnableMinMagFilterNearest)},
    {"DropFrameThresholdMs", number, toOption(option::DropFrameThresholdMs)},
    {"EnableSetupPlayerViewInAdvanced", number,
     [](SdkRun& run, const Value& value) {
       if (const auto player = internalsOf(run.manager).player()) {
         player->setSetupPlayerViewInAdvanceEnabled(sdkEqualsOne(value));
       }
     }},
    // The SDK-parameter step turns it off before every run, so it holds for the plays whose variant asks for it.
    {"EnableReleaseVideoWrapperInCallback", number,
     [](SdkRun& run, const Value& value) {
       internalsOf(run.manager).taps.allowsReleaseVideoWrapperInCallback = sdkEqualsOne(value);
     }},
    {"EnablePixelFormatFullRange", number, toOption(option::EnablePixelFormatFullRange)},
    {"EnableInitPxfAsync", number, toOption(option::EnableInitPxfAsync)},
    {"EnableUseTraitObjectInVideoWrapper", number,
     setVariantSwitch<&KRPPlayerItemPreferences::enableUseTraitObjectInVideoWrapper>},
    {"EnableIgnoreGlActive", number,
     [](SdkRun& run, const Value& value) { run.setGlobalValue(Value(sdkInteger(value)), global_key::IgnoreGLActive); }},
    {"ForceUseMetalRenderType", number,
     [](SdkRun& run, const Value& value) {
       if (run.preferences) run.preferences->forceUseMetalRenderType = sdkInteger(value);
     }},
    {"EnableIgnoreCheckMetalDevice", number, setVariantSwitch<&KRPPlayerItemPreferences::shouldIgnoreCheckMetalDevice>},
    {"EnableSoftSrGetRuntimeConfig", number, toOption(option::EnableSoftSrGetRuntimeConfig)},
    {"DisableSDR2HDRInPreview", number, setVariantSwitch<&KRPPlayerItemPreferences::forbidSDR2HDRInPreview>},
    {"PXFSRNewInterface", number, usePxfNewInterface},
};

}  // namespace

std::span<const SdkKeyRule> renderingKeyRules() { return kRenderingRules; }

}  // namespace brio
