#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/format.h>

#include <brio/media_vocabulary.h>

#include "manager/configure/configuration.h"
#include "manager/configure/sdk_keys.h"
#include "manager/manager_internals.h"
#include "platform/value.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/log.h"

// The SDK-parameter step of the settings application: the variant's "sdk_params" turned into options and
// properties. The steps before the key loop settle what the loop reads (the format actually played, hardware
// decoding); the loop hands every key to the key tables; the steps after it write what the keys only collected, in
// one fixed order, and the options every play must carry whatever the keys said.
//
// Main loop, inside the settings application; keeps nothing between runs but what it writes into its targets.

namespace brio {
namespace {

/// Probing an audio-only variant for a whole second finds its one stream without waiting for video that never comes.
constexpr int64_t kAudioOnlyProbeDurationMicroseconds = 1000000;
/// The transport's largest initial MTU: an Ethernet frame less the IPv4 and UDP headers.
constexpr int32_t kLargestInitialMtu = 1460;

bool isQuicFamily(const std::string& protocol) {
  return protocol == KRPMediaProtocolTypeQUIC || protocol == KRPMediaProtocolTypeQUICU ||
         protocol == KRPMediaProtocolTypeH2Q || protocol == KRPMediaProtocolTypeH2QU;
}

/// Whether the codec of any rendition of the variant's manifest is `codec`.
bool anyRenditionUses(KRPPlayerItemPreferences& preferences, std::string_view codec) {
  const Value& codecs = preferences.videoCodecMap();
  if (!codecs.is_object()) return false;
  return std::any_of(codecs.begin(), codecs.end(), [codec](const Value& each) { return asText(each) == codec; });
}

/// The loudness the item normalises to. The target a key gave stands unless the app's audio effect sets its own;
/// with "EnableHandleExternalNotSetTargetLuft" an item that has no target yet takes the given one all the same.
void applyTargetLoudness(const SdkWorkingValues& working, KRPPlayerItem& item) {
  const float target = working.targetLoudness;
  constexpr float kNotGiven = -1.0F;
  constexpr float kTolerance = 1e-6F;
  const bool given = std::fabs(target - kNotGiven) >= kTolerance;
  if (working.handleExternalTargetNotSet) {
    if (!working.externalAETargetLoudness && given) item.audioBalanceTargetLuft = target;
    if (given && std::fabs(item.audioBalanceTargetLuft - kNotGiven) < kTolerance) item.audioBalanceTargetLuft = target;
  } else if (target != kNotGiven && !working.externalAETargetLoudness) {
    item.audioBalanceTargetLuft = target;
  }
  log::info("set audioBalanceTargetLuft to {:f}", item.audioBalanceTargetLuft);
}

/// The AVPH demuxer's tuning: the switches always, the sizes and times only when a key or the default made them
/// positive (the demuxer's own default stands for 0).
void applyAvphTuning(SdkRun& run) {
  const SdkWorkingValues& working = run.working;
  run.setOption(option::EnableSkipFindUnnecessaryStream, Value(working.skipFindingUnnecessaryStreams));
  run.setOption(option::AVPHOpenVideoFirst, Value(working.avphOpenVideoFirst));
  run.setOption(option::AVPHAutoExit, Value(working.avphAutoExit));
  run.setOption(option::AVPHAutoReopen, Value(working.avphAutoReopen));
  run.setOption(option::AVPHReadErrorExit, Value(working.avphReadErrorExit));
  const struct {
    OptionId option;
    int32_t value;
  } positives[] = {
      {option::AVPHVideoProbesize, working.avphVideoProbeSize},
      {option::AVPHVideoMaxDuration, working.avphVideoMaxDuration},
      {option::AVPHAudioProbesize, working.avphAudioProbeSize},
      {option::AVPHAudioMaxDuration, working.avphAudioMaxDuration},
      {option::AVPHMaxAVDiff, working.avphMaxAVDiff},
      {option::AVPHVideoDiffThreshold, working.avphVideoDiffThreshold},
      {option::AVPHReadRetryCount, working.avphReadRetryCount},
  };
  for (const auto& [identifier, value] : positives) {
    if (value > 0) run.setOption(identifier, Value(value));
  }
}

/// The QUIC-family transport's switches; other protocols never read them.
void applyQuicTransport(SdkRun& run) {
  const SdkWorkingValues& working = run.working;
  if (working.saveConfigurationFile) {
    if (const auto directory = KRPManagerConfigure::documentsDirectory()) {
      run.setOption(option::SaveScfgPath, Value(fmt::format("{}/pullstream.scfg", *directory)));
    }
  }
  if (working.certificateVerification) run.setOption(option::CertVerify, Value(1));
  if (working.mtuDiscovery != -1) run.setOption(option::MTUDiscovery, Value(working.mtuDiscovery == 1 ? 1 : 0));
  if (working.initialMtu != -1) run.setOption(option::InitMTU, Value(std::min(working.initialMtu, kLargestInitialMtu)));
}

}  // namespace

std::optional<std::string> KRPManagerConfigure::documentsDirectory() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome != nullptr && dataHome[0] == '/') return std::string(dataHome);
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/share";
  return std::nullopt;
}

void KRPManagerConfigure::configPlayerWithSDKParameters() {
  auto& internals = internalsOf(manager_);

  // The format choice may move the play to another format or protocol: everything below reads the variant after it.
  useSuggestedFormatOrProtocolTypeIfPossible();
  internals.options.setHardwareDecode(hardwareDecodeEnabledWithSettings());

  const auto item = internals.currentItem();
  const auto preferences = item ? item->preferences() : nullptr;
  // A copy: a handler may replace the variant's options (a strategy merge, a format change), and the loop must
  // walk the dictionary it started with.
  const Value options = preferences && preferences->options.is_object() ? preferences->options : Value::object();

  if (preferences && preferences->resolutionType() == KRPMediaResolutionTypeAudioOnly &&
      preferences->supportAoResolution()) {
    // "FindStreamProbeDuration" in the loop replaces it.
    internals.options.setOptionValue(Value(kAudioOnlyProbeDurationMicroseconds), option::FindStreamProbeDuration);
  }
  // Only "EnableReleaseVideoWrapperInCallback" turns it back on, for this run.
  internals.taps.allowsReleaseVideoWrapperInCallback = false;

  SdkRun run{manager_, options, item, preferences, {}};
  for (const auto& [key, value] : options.items()) applySdkKey(run, key, value);

  if (preferences && preferences->formatType() == KRPMediaFormatTypeLLASH) {
    // An adaptive stream decodes in hardware only when the switch of a codec its renditions use allows it.
    bool hardware = false;
    if (anyRenditionUses(*preferences, KRPVideoCodecTypeZephVC1) && ZephVC1HardwareDecodeEnabled()) {
      hardware = true;
    } else if (anyRenditionUses(*preferences, KRPVideoCodecTypeH264)) {
      hardware = H264HardwareDecodeEnabled();
    }
    internals.options.setHardwareDecode(hardware);
  }

  if (item) applyTargetLoudness(run.working, *item);
  // After every key, so that its balance type replaces the one "AudioEffectCompressor" chose.
  if (const Value& balance = objectAt(options, "LumoLiveBalanceConfig"); balance.is_object()) {
    configLumoCoreNewLiveBalance(balance);
  }

  if (internals.shouldForbidHDR10Render) {
    // Undoes what "EnableHDR10", "EnableSDR2HDR10" and "EnableFallbackSwDec" asked for.
    if (const auto player = internals.player()) player->resetViewPlayer();
    run.setOption(option::Hdr10Render, Value(0));
    run.setOption(option::Hdr10ViewRender, Value(0));
    run.setOption(option::ZephVC1SoftwareDecodeForbidden, Value(false));
    run.setOption(option::FallbackSoftwareDecode, Value(true));
    internals.didUseHDR10Render = false;
  }

  getCellularIndexForNetworkSwitching();
  checkFerrowParams();

  const std::string protocol = preferences ? preferences->protocolType() : std::string();
  if (isQuicFamily(protocol)) applyQuicTransport(run);
  // Written at every play, so that a variant of another protocol doesn't inherit the last one's.
  run.setOption(option::QuicU, Value(protocol == KRPMediaProtocolTypeQUICU ? 1 : 0));
  run.setOption(option::NotifyCompletedImmediately, Value(run.working.notifyCompletedImmediately));

  const std::string format = preferences ? preferences->formatType() : std::string();
  if (format == KRPMediaFormatTypeAVPH) applyAvphTuning(run);

  const auto player = internals.player();
  // Both as plain compact JSON: the library's space-stripping form would change their values, the path of the
  // configuration file among them.
  if (run.working.quicParams.is_object()) {
    addTZNcfgForParams(run.working.quicParams);
    const std::string text = writeJson(run.working.quicParams);
    if (player) player->setQuicParams(text);
    run.setOption(option::QuicParams, Value(text));
  }
  if (run.working.avphParams) run.setOption(option::AvphParams, Value(*run.working.avphParams));
  if (run.working.httpxParams.is_object()) {
    addTZNcfgForParams(run.working.httpxParams);
    const std::string text = writeJson(run.working.httpxParams);
    if (player) player->setHttpxParams(text);
    run.setOption(option::HttpxParams, Value(text));
  }
  if (run.working.cmafParams) {
    if (player) player->setCmafParams(*run.working.cmafParams);
    run.setOption(option::CmafParams, Value(*run.working.cmafParams));
  }
  if (preferences) run.setOption(option::AbrFormat, Value(format));
}

}  // namespace brio
