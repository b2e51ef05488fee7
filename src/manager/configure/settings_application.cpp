/*
 * Applies the settings store to the player at each run: configPlayerWithSettings reads the shared
 * store and writes numbers, addresses and callbacks into the manager's options. Plain settings run
 * through tables of getter and option, between steps that need a condition or a query. The order
 * matters, because a later write to an option replaces an earlier one: settings come first, then
 * the UDP probe, the strategy bundle, the SDK parameters, the forced numbers and last the
 * low-latency strategy's answer. Some values are only collected in members on the way and written
 * once the SDK parameters have run. The last function receives the core's log lines.
 */
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include <brio/media_vocabulary.h>
#include <brio/player.h>
#include <brio/services.h>

#include "manager/configure/configuration.h"
#include "manager/manager_internals.h"
#include "net/dns_http_parser.h"
#include "platform/core_keys.h"
#include "platform/saturate.h"
#include "platform/url.h"
#include "platform/value.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "player/player_view.h"
#include "quality/access_log.h"
#include "quality/debug_information.h"
#include "settings/settings_manager.h"
#include "stream/playable_url.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/log.h"

namespace brio {
namespace {

// This key and the next always get the same number, in configMaxCacheDurationWithValue.
constexpr int32_t kMaxCacheCoreKey = core_key::MaxCache;
constexpr int32_t kMaxCacheDurationCoreKey = core_key::MaxCacheDuration;

/// The core's render type for Metal drawing.
constexpr int64_t kMetalRenderType = 1;

/// What the strategy bridge is asked for the strategy bundle: the SDK of this library.
constexpr int64_t kStrategySdkType = 2;

// Returns a mutable reference, so the const methods below can still call store getters that aren't
// const.
KRPSettingsManager& settingsStore() { return KRPSettingsManager::defaultManager(); }

// Switches travel as the integer 1 or 0, so a table row and a direct write hand the options the
// same kind of value.
Value flag(bool on) { return Value(on ? 1 : 0); }

// ---- Settings that go straight to an option -----------------------------------------------------------------------

/// A setting read through its store getter and written to one option as a number.
struct SettingToOption {
  OptionId option;
  // A plain function pointer, which lets the tables be constexpr; each instantiation of flagOf or
  // integerOf below is one such function.
  Value (*read)(KRPSettingsManager& store);
};

// The getter is a template argument, so every getter makes a function of its own with the
// signature a table row needs. For example flagOf<&Store::isDecodeMultiSEIEnabled> gives 1 while
// that setting is on and 0 while it is off.
template <auto getter>
Value flagOf(KRPSettingsManager& store) {
  return flag((store.*getter)());
}

// For getters that return a quantity rather than a switch. The cast to int64_t gives one value
// type whatever integer width the getter has.
template <auto getter>
Value integerOf(KRPSettingsManager& store) {
  return Value(static_cast<int64_t>((store.*getter)()));
}

using Store = KRPSettingsManager;

// Each table is one stretch of the application; the stretches keep their places between the steps that aren't
// plain options, so that a later stretch still overrides an earlier one.

constexpr SettingToOption kDecodingSwitches[] = {
    {option::DroppingDtsRollbackFrame, flagOf<&Store::isDroppingDTSRollbackFrameEnabled>},
    {option::DecodeMultiSei, flagOf<&Store::isDecodeMultiSEIEnabled>},
    {option::IgnoreVideoBuffering, flagOf<&Store::shouldIgnoreVideoBufferring>},
    {option::HandleBackgroundInAvView, flagOf<&Store::isHandleBackgroundInAvViewEnebled>},
    {option::SkipSetSameWindow, flagOf<&Store::isSkipSetSameWindowEnabled>},
};

// StartPlayAudioBufferThreshold is a starting value here: configPlaySessionSettings runs later and
// replaces it when the strategy's answer holds "live_sdk_start_play_buffer_thres".
constexpr SettingToOption kBufferingSwitches[] = {
    {option::MarkingParsedSei, flagOf<&Store::isMarkingParsedSEIEnabled>},
    {option::AdaptedWatermark, flagOf<&Store::isAdaptedWatermarkEnabled>},
    {option::BufferingEndIgnoreVideo, flagOf<&Store::isBufferingEndIgnoreVideo>},
    {option::StartPlayAudioBufferThreshold, integerOf<&Store::startPlayAudioBufferThresholdInMilliseconds>},
    {option::AdvancedBufferingCheck, flagOf<&Store::isAdvancedBufferringCheckEnabled>},
    {option::CacheVoiceId, flagOf<&Store::isCacheVoiceIDEnabled>},
    {option::WqcodecDropNalu, flagOf<&Store::isWQCodecDropNALUEnabled>},
    {option::TcpFastOpen, flagOf<&Store::isTCPFastOpenEnabled>},
};

constexpr SettingToOption kRenderingSwitches[] = {
    {option::AudioPool, flagOf<&Store::shouldUseAudioPool>},
    {option::AudioGraphPool, flagOf<&Store::shouldUseAudioGraphPool>},
    {option::RenderStall, flagOf<&Store::shouldEnableRenderStall>},
    {option::StartRenderIgnoreWindowSize, flagOf<&Store::startRenderIgnoreWindowSize>},
};

// AudioVolumeBalance is written whether on or off; its parameters in kVolumeBalanceSettings follow
// this table and are written only when it is on.
constexpr SettingToOption kStackAndSeiSwitches[] = {
    {option::AvStack, flagOf<&Store::isAVStackEnabled>},
    {option::AudioVolumeBalance, flagOf<&Store::isAudioVolumeBalanceEnable>},
    {option::NotifySeiImmediatelyBeforeFirstFrame, flagOf<&Store::isNotifySEIImmediatelyBeforeFirstFrameEnabled>},
    {option::CmafFastOpen, flagOf<&Store::isCMAFFastModeEnabled>},
    {option::VideoMpdRefresh, flagOf<&Store::isCMAFVideoMPDRefreshEnabled>},
    {option::IgnoreBackgroundRenderStall, flagOf<&Store::isIgnoreBackgroundRenderStallEnabled>},
};

// The two software-decoding rows aren't final: the SDK-parameter step runs later and sets both
// again when HDR10 rendering is forbidden.
constexpr SettingToOption kDecoderFallbackSwitches[] = {
    {option::AudioClockOffset, flagOf<&Store::isAudioClockOffsetEnabled>},
    {option::PtsSyncedSeiNotification, flagOf<&Store::isPTSSyncedSEINotificationEnabled>},
    {option::ZephVC1SoftwareDecodeForbidden, flagOf<&Store::zephvc1SoftwareDecodeForbiden>},
    {option::FallbackSoftwareDecode, flagOf<&Store::isCanFallbackToSoftwareDecode>},
    {option::PlayerPostPrepare, flagOf<&Store::enablePlayerPostPrepare>},
    {option::PlayerPostPrepareCallStartMoment, integerOf<&Store::playerPostPrepareCallStartMoment>},
};

/// The loudness-balance parameters, written only for the settings the store really has.
struct BalanceSetting {
  OptionId option;
  // A member function that answers an empty optional for a setting the store lacks; the row is
  // then skipped, and the option keeps what it held instead of receiving an invented 0.
  std::optional<float> (Store::*read)();
};

constexpr BalanceSetting kVolumeBalanceSettings[] = {
    {option::AudioVolumeBalancePregain, &Store::audioVolumeBalancePregain},
    {option::AudioVolumeBalanceThreshold, &Store::audioVolumeBalanceThreshold},
    {option::AudioVolumeBalanceRatio, &Store::audioVolumeBalanceRatio},
    {option::AudioVolumeBalancePredelay, &Store::audioVolumeBalancePredelay},
};

/// The low-latency strategy's answer keys and the options they set.
struct PlaySessionKey {
  std::string_view answerKey;
  OptionId option;
};

// The table is also the list of what an answer may set: a key without a row here is dropped.
// HurrySpeed and HurryType may already have been written by configBufferAdaptiveWithSettings, and
// an answer that names them wins because it comes later.
constexpr PlaySessionKey kPlaySessionKeys[] = {
    {"live_sdk_start_play_buffer_thres", option::StartPlayAudioBufferThreshold},
    {"hurry_millisecond", option::HurryMillisecond},
    {"catch_speed", option::HurrySpeed},
    {"slow_play_millisecond", option::SlowMillisecond},
    {"slow_play_speed", option::SlowSpeed},
    {"hurry_interval", option::HurryInterval},
    {"hurry_once_max", option::HurryOnceMax},
    {"hurry_cache_type", option::HurryCacheType},
    {"hurry_type", option::HurryType},
    {"hurry_skip_start", option::HurrySkipStart},
    {"hurry_stop_type", option::HurryStopType},
    {"min_buffer_stop_drop", option::MinBufferStopDrop},
    {"max_drop_frame_cost", option::MaxDropFrameCost},
};

// Compares the whole key, case included: "hurry_type" finds HurryType, while "hurry" finds
// nothing.
std::optional<OptionId> playSessionOption(std::string_view answerKey) {
  for (const auto& row : kPlaySessionKeys) {
    if (row.answerKey == answerKey) return row.option;
  }
  return std::nullopt;
}

/// The answer-key table as a log line shows it.
std::string describePlaySessionKeys() {
  Value table = Value::object();
  for (const auto& row : kPlaySessionKeys) table[std::string(row.answerKey)] = row.option;
  return writeJson(table);
}

/// An option number written as text ("56"); nothing for any other text.
std::optional<OptionId> optionNumberOf(std::string_view text) {
  OptionId number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Both checks are needed. "56a" parses as 56 without an error but stops at the "a", so the end
  // check rejects it; empty text or a number too large for OptionId is caught by the error.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

/// A server may only write numbers: an option that carries a pointer, a callback or a trait would hand the core
/// an address it made up.
bool takesNumber(OptionId identifier) {
  const auto type = KRPOption::valueTypeForIdentifier(identifier);
  return type != OptionType::Pointer && type != OptionType::TraitObject;
}

/// The host of the RTS variant that matches the current one's source and resolution; nothing without one.
std::optional<std::string> rtsHostOf(const KRPPlayerItem& item, const KRPPlayerItemPreferences& current) {
  for (const auto& candidate : item.supportedPreferences()) {
    // The source and resolution must equal the current variant's, but the format is fixed to LLS,
    // so the current variant itself matches only if it already plays that format. The first match
    // in the item's order is used.
    if (!candidate || candidate->sourceType != current.sourceType ||
        candidate->resolutionType() != current.resolutionType() || candidate->formatType() != KRPMediaFormatTypeLLS) {
      continue;
    }
    const auto playable = candidate->playableURL();
    // A match without a playable URL ends the search; later candidates aren't tried.
    if (!playable) return std::nullopt;
    return playable->URL().host();
  }
  return std::nullopt;
}

}  // namespace

// ---- The whole application ----------------------------------------------------------------------------------------

void KRPManagerConfigure::configPlayerWithSettings() {
  auto& internals = internalsOf(manager_);
  auto& store = settingsStore();
  auto& options = internals.options;
  const auto item = internals.currentItem();
  // Not const, because it is read again after the SDK parameters, which may switch variants.
  auto preferences = internals.preferences();
  const auto player = internals.player();
  const auto write = [&](const OptionValue& value, OptionId identifier) { options.setOptionValue(value, identifier); };
  const auto writeRows = [&](std::span<const SettingToOption> rows) {
    for (const auto& row : rows) write(row.read(store), row.option);
  };

  // The strategy information belongs to one play: forgotten even when the settings are ignored.
  if (item) item->resetStrategyInfo();
  // Returning here leaves the options and this object's members as the previous run left them,
  // since the resets come after it.
  if (shouldIgnoreSettings) return;

  // Members collected during this run start from neutral values, so nothing carries over from the
  // play before. For the probe fields -1 means "not known": configUdpSettings fills them if it
  // can, and the end of this method fills the smallest round trip and the loss rate if they are
  // still unset.
  allowsReceivePacketCallback = false;
  allowsRenderFrameCallback = false;
  frameDroppingDTSMaxDiff = 0;
  udpProbeResult = -1;
  allowsUsePlayerPool = false;
  if (preferences) {
    preferences->rtmProbedRttMin = -1;
    preferences->rtmProbedRttMax = -1;
    preferences->rtmProbedLossrate = -1.0F;
  }

  KRPHTTPDNSParser::setServerHost(store.HTTPDNSServerHost());
  // The cast gives null without a player, without a view or for a view of another class, and the
  // render type is then left alone.
  if (const auto coreView = std::dynamic_pointer_cast<QzPlayerView>(player ? player->playerView() : nullptr)) {
    // The RTS format draws by Metal; otherwise the setting, or the view's own choice while the setting has none.
    int64_t renderType = store.playerViewRenderType();
    if (preferences && preferences->formatType() == KRPMediaFormatTypeLLS) {
      renderType = kMetalRenderType;
    } else if (renderType == -1) {
      // A setting of -1 means the store has no choice, so the view's present type is written back
      // to it unchanged.
      renderType = coreView->renderType();
    }
    coreView->setRenderType(renderType);
  }

  // Kept in a member as well as written, because the choice of the frame callback further down
  // reads it again.
  internals.sei.allowsVideoAutoCrop = store.isVideoAutoCropEnabled();
  write(flag(internals.sei.allowsVideoAutoCrop), option::VideoAutoCrop);
  manager_.setShouldReportTimeSeries(shouldReportTimeSeriesWithSettings());

  options.setPreferredToHTTPDNS(store.isHTTPDNSEnabled());
  if (internals.events) {
    internals.events->allowsResolutionDegrade = store.isResolutionDegradeEnabled();
    internals.events->resolutionDegradeConditionStallCount = store.resolutionDegradeConditionStallCount();
  }
  internals.modules.setShouldTryAllResolvedIPAddresses(store.shouldTryAllResolvedIPAddresses());
  // The setting is in milliseconds and the controller counts seconds: 1500 becomes 1.5. Dividing
  // by 1000.0 keeps the fraction an integer division would lose.
  internals.controller->retryTimeIntervalInStall =
      static_cast<double>(store.stallRetryTimeIntervalInMilliseconds()) / 1000.0;

  writeRows(kDecodingSwitches);
  configBufferAdaptiveWithSettings();
  configFastOpenWithSettings();
  configMaxCacheDurationWithSettings();

  options.setClockSynchronizationEnabled(store.isClockSynchronizationEnabled());
  // An offset the app set itself wins over the settings' one.
  if (internals.sei.ntpTimeDiffByUserSet == -1.0F && player) player->setAppNTPTimeDiff(store.ntpTimeDiffByApp());

  writeRows(kBufferingSwitches);
  // These three are only collected here; the callbacks and the DTS limit reach the options after
  // the SDK parameters have been applied.
  allowsReceivePacketCallback = store.isPacketDidReceiveCallbackEnabled();
  allowsRenderFrameCallback = store.isFrameWillRenderCallbackEnabled();
  frameDroppingDTSMaxDiff = store.droppingRepeatingDataDTSMaxDiff();
  writeRows(kRenderingSwitches);

  // The core calls the hook on its own threads; a null address leaves it without one.
  write(store.isPlayerLogCallbackEnabled() ? reinterpret_cast<void*>(&krp_player_log_callback) : nullptr,
        option::CoreLogHook);

  writeRows(kStackAndSeiSwitches);
  if (store.isAudioVolumeBalanceEnable()) {
    for (const auto& row : kVolumeBalanceSettings) {
      // The parentheses around the member access are required, because the call would otherwise
      // bind to row.read before the store is attached to it.
      if (const auto value = (store.*row.read)()) write(Value(*value), row.option);
    }
  }
  if (store.shouldDrawBorderOfPlayerView() && item) {
    if (const auto itemPlayer = item->player.lock()) itemPlayer->drawBorderViewForTest();
  }
  writeRows(kDecoderFallbackSwitches);

  configUdpSettings();

  // No ABR decision closure of this step's own: an earlier play's is taken back, and the SDK parameters install one
  // when the stream asks for decision logging.
  write(CoreCallback(TextCallback()), option::AbrDecisionInfo);
  // Written before the strategy steps below, so that the callback is in place when they start
  // setting options.
  write(CoreCallback(internals.taps.playerLiveStrategyParamsCallback()), option::LiveStrategyParams);
  if (player) player->setSetupPlayerViewInAdvanceEnabled(store.isSetupPlayerViewInAdvanceEnabled());
  internals.playback.resetInitialParams();

  // These three calls must keep their order. The first hands the bundle's settings to the
  // variants, the second reads the current variant's parameters, and the third writes its forced
  // numbers last so that they stand over both.
  configSDkParamsFromTZN();
  configPlayerWithSDKParameters();
  forceUpdateParamsWithTZNParams();
  // The format choice among the SDK parameters may have moved the play to another variant: what follows is that one's.
  preferences = internals.preferences();

  const int64_t renderType = options.playerViewRenderType();
  const int64_t forceMetal = store.forceUseMetalRender();
  const bool wantsMetal = forceMetal > 0 || (preferences && preferences->forceUseMetalRenderType >= 1);
  // Metal is forced only over an undecided type: -1 or 0 becomes 1, while any other type chosen by
  // then stays, even when the store or the variant asks for Metal. A device without Metal support
  // keeps its type too.
  if (wantsMetal && (renderType == -1 || renderType == 0) && KRPManagerOptions::isSupportMetal()) {
    options.setPlayerViewRenderType(kMetalRenderType);
  }

  // With the live-callback object the player hears these through it instead.
  if (!store.shouldUseLiveCallbackTraitObject()) {
    auto& taps = internals.taps;
    // When packets aren't wanted an empty callback is written rather than nothing, so that one
    // installed for an earlier play doesn't keep firing.
    write(CoreCallback(allowsReceivePacketCallback ? taps.playerDidReceivePacketCallback() : PacketCallback()),
          option::PacketDidReceive);
    write(CoreCallback(allowsReceivePacketCallback ? taps.playerDidReceivePacketWithPacketInfoCallback()
                                                   : MediaInfoCallback()),
          option::PacketWithInfoDidReceive);
    // Either reason is enough: automatic cropping needs the rendered frames even when the frame
    // callback setting is off.
    write(CoreCallback(internals.sei.allowsVideoAutoCrop || allowsRenderFrameCallback
                           ? taps.playerWillRenderFrameCallback()
                           : MediaInfoCallback()),
          option::FrameWillRender);
    write(CoreCallback(taps.playerDidReceiveBinarySeiCallback()), option::BinarySeiDidReceive);
    write(CoreCallback(taps.playerSeiImmediatlyCallback()), option::SeiImmediately);
  }
  write(Value(frameDroppingDTSMaxDiff), option::FrameDroppingDtsMaxDiff);

  // The core's own ABR: off when the player's real auto resolution hands over to it, left alone while the
  // player's ABR runs, on otherwise.
  const bool realAuto = internals.enableUseRealAutoResolution;
  const bool fallbackToPlayerAbr = item && item->enableFallbackToPlayerAbr;
  const bool abrDisabled = preferences && preferences->disableABRAlgorithm;
  // The cases in full: real auto with fallback writes 0; real auto without fallback writes nothing
  // while the variant's ABR is allowed, and 1 when the variant disables it; without real auto it
  // is 1 whatever the other two say.
  if (realAuto && fallbackToPlayerAbr) {
    write(Value(0), option::PlayerAbr);
  } else if (!(realAuto && !abrDisabled)) {
    write(Value(1), option::PlayerAbr);
  }

  const auto log = internals.accessLog();
  // "0" stands in when there is no access log or the log has no session yet, so the RTC engine and
  // the option always get some text.
  const std::string sessionID = (log ? log->currentSessionID() : std::nullopt).value_or("0");
  Value rtcInfo = Value::object();
  if (preferences) mergeInto(rtcInfo, objectAt(preferences->options, "LLSConfig"));
  // Set after the merge, so that a "session_id" inside "LLSConfig" can't replace the real one.
  rtcInfo["session_id"] = sessionID;
  internals.modules.hooking_configRTCEngineWithUserInfo(rtcInfo);
  write(Value(sessionID), option::RtcSessionId);

  if (preferences && preferences->isVRModeAvailable()) {
    internals.modules.hooking_configVRWithUserInfo(preferences->VRConfiguration());
  }
  internals.llash.configABRWithUserInfo(nullptr);

  // Comes after the SDK parameters and the forced numbers, so the strategy's answer has the last
  // word on the options it names.
  configPlaySessionSettings();

  if (internals.NEQInfo.is_object() && preferences) {
    if (const auto type = int64At(internals.NEQInfo, "net_effective_connection_type")) {
      preferences->neqNetworkType = *type;
    }
    // A value from the UDP probe is kept; the general network estimate only fills the gap the
    // probe left.
    if (preferences->rtmProbedRttMin == -1) {
      if (const auto rtt = int64At(internals.NEQInfo, "quic_rtt")) preferences->rtmProbedRttMin = *rtt;
    }
    // Unset is -1.0, and the comparison with -0.5 tells it from a real rate without testing floats
    // for equality: a measured 0.0 counts as known and is kept.
    if (preferences->rtmProbedLossrate < -0.5F) {
      if (const auto loss = floatAt(internals.NEQInfo, "quic_receive_loss_rate")) {
        preferences->rtmProbedLossrate = *loss;
      }
    }
  }
}

// ---- Settings read elsewhere --------------------------------------------------------------------------------------

bool KRPManagerConfigure::H264HardwareDecodeEnabled() const { return settingsStore().isH264HardwareDecodeEnabled(); }

bool KRPManagerConfigure::ZephVC1HardwareDecodeEnabled() const {
  return settingsStore().isZephVC1HardwareDecodeEnabled();
}

// A codec other than the two named keeps the switch the options already hold, and so does a play
// without preferences. configPlayerWithSDKParameters calls this after the format choice, so the
// codec is that of the variant really played.
bool KRPManagerConfigure::hardwareDecodeEnabledWithSettings() {
  auto& internals = internalsOf(manager_);
  const auto preferences = internals.preferences();
  const std::string codec = preferences ? preferences->videoCodecType() : std::string();
  if (codec == KRPVideoCodecTypeZephVC1) return ZephVC1HardwareDecodeEnabled();
  if (codec == KRPVideoCodecTypeH264) return H264HardwareDecodeEnabled();
  return internals.options.isHardwareDecode();
}

bool KRPManagerConfigure::shouldReportTimeSeriesWithSettings() const {
  return settingsStore().shouldReportTimeSeries();
}

// ---- Catching up, fast open, cache --------------------------------------------------------------------------------

void KRPManagerConfigure::configBufferAdaptiveWithSettings() {
  auto& store = settingsStore();
  // With catching up turned off nothing is written, not even zeros, so the options keep their
  // earlier values.
  if (!store.isHurryEnabled()) return;
  const int64_t hurryTime = store.hurryTime();
  const float hurrySpeed = store.catchSpeed();
  const int64_t slowTime = store.slowPlayTime();
  const float slowSpeed = store.slowSpeed();
  auto& options = internalsOf(manager_).options;
  options.setOptionValue(Value(hurryTime), option::HurryTime);
  options.setOptionValue(Value(hurrySpeed), option::HurrySpeed);
  options.setOptionValue(Value(slowTime), option::SlowTime);
  options.setOptionValue(Value(slowSpeed), option::SlowSpeed);
  // Fixed here rather than read from the store; a "hurry_type" in the strategy's answer can
  // replace it later.
  options.setOptionValue(Value(0), option::HurryType);
}

void KRPManagerConfigure::configFastOpenWithSettings() {
  auto& store = settingsStore();
  auto& options = internalsOf(manager_).options;
  const bool fastOpen = store.isFastOpenEnabled();
  // The switch is written in both states, so turning the setting off also reaches the core; the
  // probe size below is written only when it is on.
  options.setValue(fastOpen ? 1 : 0, core_key::FastOpen);
  if (fastOpen) options.setOptionValue(Value(store.FPSProbeSize()), option::FpsProbeSize);
}

void KRPManagerConfigure::configMaxCacheDurationWithSettings() {
  configMaxCacheDurationWithValue(settingsStore().maxCacheDurationInSeconds());
}

void KRPManagerConfigure::configMaxCacheDurationWithValue(int64_t seconds) {
  // Zero and negative durations mean no limit was given and leave both core keys untouched; 1 is
  // the smallest value written.
  if (seconds < 1) return;
  auto& options = internalsOf(manager_).options;
  const int32_t value = saturate<int32_t>(seconds);
  options.setValue(value, kMaxCacheCoreKey);
  options.setValue(value, kMaxCacheDurationCoreKey);
}

// ---- The strategy queries -----------------------------------------------------------------------------------------

void KRPManagerConfigure::configUdpSettings() {
  auto& internals = internalsOf(manager_);
  const auto item = internals.currentItem();
  const auto preferences = internals.preferences();
  const std::optional<std::string> host = item && preferences ? rtsHostOf(*item, *preferences) : std::nullopt;

  // The question is asked even without a matching RTS variant, with an empty host. One address is
  // requested, which is why only the first entry of "udp_probe_info" is read below.
  const Value answer =
      internals.modules.strategyInfoRequest("getUdpProbeResult", {{"host", host.value_or("")}, {"ipCount", 1}});
  // Three kinds of answer: none resets the result to -1, one with "support_udp" carries the result
  // itself, and any other is read as a list of probes.
  if (answer.is_null()) {
    udpProbeResult = -1;
  } else if (hasMember(answer, "support_udp")) {
    // A value of another kind leaves the result as it was.
    if (const auto support = int64At(answer, "support_udp")) udpProbeResult = *support;
  } else {
    const Value& probe = element(arrayAt(answer, "udp_probe_info"), 0);
    const auto usable = boolAt(probe, "result");
    // A missing "result" gives -1 (not known), true gives 3 and false gives 0.
    udpProbeResult = !usable ? -1 : *usable ? 3 : 0;
    // Measurements are taken only from a probe that succeeded, and each one on its own: a missing
    // "rtt_max", for instance, leaves that field at its reset value while the others are still
    // stored.
    if (udpProbeResult == 3 && preferences) {
      if (const auto rttMin = int64At(probe, "rtt_min")) preferences->rtmProbedRttMin = *rttMin;
      if (const auto rttMax = int64At(probe, "rtt_max")) preferences->rtmProbedRttMax = *rttMax;
      if (const auto loss = floatAt(probe, "lossrate")) preferences->rtmProbedLossrate = *loss;
      if (const auto ip = textAt(probe, "ip")) preferences->rtmProbedIp = *ip;
    }
  }
  if (preferences) preferences->rtmProbedResult = udpProbeResult;
  log::write(log::Error, "rts host: {}, udp probe result: {}", host.value_or("(null)"), udpProbeResult);
}

void KRPManagerConfigure::configPlaySessionSettings() {
  auto& internals = internalsOf(manager_);
  const auto item = internals.currentItem();
  const auto preferences = internals.preferences();
  // Either source will do: a request function set by the app, or an item that uses the strategy
  // module.
  const bool canAsk = static_cast<bool>(internals.strategyInfoRequest) || (item && item->enableUseTzn);

  // Asks only for low-latency FLV variants. The early return inside leaves the whole method, so
  // the recommended bitrate at the end isn't written in that case either.
  if (canAsk && preferences && preferences->isLowLatencyFLV()) {
    // Without adaptation on retry the strategy of the first play holds until the stream starts anew.
    if (!preferences->enableLatencyNetworkAdaptOnRetry && internals.firstVideoFrameDidRender) return;

    auto& store = settingsStore();
    // The question carries the store's own threshold as the default, then the session's debug
    // information, then the store's default strategy map, merged in that order.
    Value info = {{"krp_strategy_info_request_key", "live_sdk_start_play_buffer_thres"},
                  {"default_value", store.startPlayAudioBufferThresholdInMilliseconds()}};
    if (const auto log = internals.accessLog()) mergeInto(info, log->debugInfo().startPlaySessionInfo());
    mergeInto(info, store.lowLatencyFLVDefaultStrategyMap());

    const Value answer = internals.modules.strategyInfoRequest("playConfigWithKey", info);
    log::info("Will update low Latency Strategy - {}", describePlaySessionKeys());
    if (answer.is_object()) {
      for (const auto& [key, value] : answer.items()) {
        const auto identifier = playSessionOption(key);
        // Keys outside the table and values that aren't numbers are skipped one by one; the rest
        // of the answer still applies.
        if (!identifier || !isNumber(value)) continue;
        log::write(log::Trace, "configPlaySessionSettings {}: {}", key, describe(value));
        internals.options.setOptionValue(value, *identifier);
      }
    }
    // The item remembers the whole answer, including keys that set no option. Anything but an
    // object clears what it remembered, so a failed question doesn't leave an older strategy on
    // record.
    if (item) {
      if (answer.is_object()) {
        item->updateCurrenStrategyInfo(answer);
      } else {
        item->resetStrategyInfo();
      }
    }
  }

  // Independent of the strategy question above: the bitrate comes from the network estimate and is
  // written for other formats too.
  if (const auto bitrate = int64At(internals.NEQInfo, "recommend_bitrate")) {
    internals.options.setOptionValue(Value(*bitrate), option::RecommendBitrate);
  }
}

void KRPManagerConfigure::configSDkParamsFromTZN() {
  auto& internals = internalsOf(manager_);
  const auto item = internals.currentItem();
  const auto current = internals.preferences();
  if (!item) return;

  std::shared_ptr<KRPPlayerItemPreferences> rts;
  // Takes the first LLS variant of the main source. It only decides whether the bundle is worth
  // asking for; the settings found are later given to all the item's variants.
  for (const auto& candidate : item->supportedPreferences()) {
    if (candidate && candidate->sourceType == KRPMediaSourceTypeMain &&
        candidate->formatType() == KRPMediaFormatTypeLLS) {
      rts = candidate;
      break;
    }
  }
  if (!rts) return;
  const auto playable = rts->playableURL();
  // Without ".sdp" in the variant's address the bundle is never requested.
  if (!playable || playable->playableString().find(".sdp") == std::string::npos) return;

  // The strategy module answers the bundle text itself; the app's function answers it under "result".
  const std::optional<std::string> text =
      item->enableUseTzn
          ? asText(internals.modules.hooking_getConfigAndStrategyBundle(kStrategySdkType, nullptr))
          : textAt(internals.modules.strategyInfoRequest("getConfigAndStrategyBundle", {{"sdkType", kStrategySdkType}}),
                   "result");
  if (!text) return;
  const auto bundle = parseJson(*text);
  if (!bundle) return;
  // Stored as soon as the text parses, before the app id is checked, so the item holds the bundle
  // even when its rules don't apply to this app.
  item->tznSettingParams = *text;

  const Value& rtmPlayer = objectAt(objectAt(*bundle, "CommonConfig"), "RTMPlayer");
  const Value& appIDs = arrayAt(objectAt(rtmPlayer, "StreamConditionMatchRules"), "app_id");
  if (!appIDs.is_array() || !current || !current->appId) return;
  const int64_t appID = integerValue(Value(*current->appId));
  bool listed = false;
  // An entry counts only if it is a number: an id written as text in the list doesn't match.
  for (const auto& entry : appIDs) listed = listed || (isNumber(entry) && asInt64(entry) == appID);
  if (!listed) return;

  const auto enable = int64At(rtmPlayer, "Enable");
  if (!enable) return;
  // Only 1 enables: with "Enable" at 0 or 2 forbid is true. A missing "Enable" has already
  // returned above and leaves the variants untouched.
  const bool forbid = *enable != 1;
  // Every variant is updated, not just the current one, because the format choice in the SDK
  // parameters may still move the play to another.
  for (const auto& preferences : item->supportedPreferences()) {
    if (preferences) preferences->updateSdkParamsFromTznSettings(rtmPlayer, forbid);
  }
}

void KRPManagerConfigure::forceUpdateParamsWithTZNParams() {
  auto& internals = internalsOf(manager_);
  const auto item = internals.currentItem();
  if (!item || !item->forceUpdateParamsWithTZNDict.is_object()) return;
  for (const auto& [key, value] : item->forceUpdateParamsWithTZNDict.items()) {
    const auto identifier = optionNumberOf(key);
    const auto number = asInt64(value);
    // Each entry must pass all three tests: the key is a whole option number, the value is
    // readable as an integer, and the option's type accepts a number. One bad entry is skipped
    // without stopping the others.
    if (!identifier || !number || !takesNumber(*identifier)) continue;
    internals.options.setOptionValue(Value(*number), *identifier);
  }
}

// ---- The core's log hook ------------------------------------------------------------------------------------------

extern "C" void krp_player_log_callback(const char* text, int32_t level) {
  if (!text) return;
  // Copied at once into a string of its own, so that what follows doesn't depend on the core's
  // buffer.
  const std::string message(text);
  if (const auto callback = KRPManager::logCallback()) {
    // The level is widened with its sign before it becomes unsigned, so -1 arrives as the largest
    // 64-bit number. An app callback takes the line instead of the library's own report, not in
    // addition to it.
    callback(static_cast<uint64_t>(static_cast<int64_t>(level)), std::string(kLogTag), message);
    return;
  }
  KRPTool::reportOrva(log::Info, kLogTag, message);
}

}  // namespace brio
