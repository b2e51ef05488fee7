#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <brio/settings.h>
#include <brio/value.h>

#include "platform/guarded.h"

namespace brio {

/// How a setting's value is read, and what its getter answers.
enum class SettingKind {
  Bool,        ///< any number or numeric text; "1", "yes" and "true" are true
  Integer,     ///< any number or numeric text, as a signed 64-bit integer
  Float,       ///< any number or numeric text, as a float; the default is a whole number
  MaybeFloat,  ///< as Float, but nothing when the setting is absent: read only after `hasSettingsForKey`
  Text,        ///< a text, else the default
  Array,       ///< an array, else the default
  Dictionary,  ///< a dictionary, else the default
};

template <SettingKind>
struct SettingTraits;
template <>
struct SettingTraits<SettingKind::Bool> {
  using Type = bool;
};
template <>
struct SettingTraits<SettingKind::Integer> {
  using Type = int64_t;
};
template <>
struct SettingTraits<SettingKind::Float> {
  using Type = float;
};
template <>
struct SettingTraits<SettingKind::MaybeFloat> {
  using Type = std::optional<float>;
};
template <>
struct SettingTraits<SettingKind::Text> {
  using Type = std::optional<std::string>;
};
template <>
struct SettingTraits<SettingKind::Array> {
  using Type = Value;  ///< null when absent
};
template <>
struct SettingTraits<SettingKind::Dictionary> {
  using Type = Value;  ///< null when absent
};

/// What the getter of a setting of that kind answers.
template <SettingKind kind>
using SettingValue = typename SettingTraits<kind>::Type;

/// Every setting with a getter, one a row: the getter, its kind, its key and its default. A row is all it takes
/// to add one; the getter of `KRPSettingsManager` follows from it. Apps name the keys by the constants of
/// <brio/settings.h>.
// clang-format off
#define BRIO_SETTINGS(ROW) \
  ROW(isFastOpenEnabled, Bool, KRPSettingsItemKeyIsFastOpenEnabled, true) \
  ROW(isH264HardwareDecodeEnabled, Bool, KRPSettingsItemKeyIsH264HardwareDecodeEnabled, false) \
  ROW(isZephVC1HardwareDecodeEnabled, Bool, KRPSettingsItemKeyIsZephVC1HardwareDecodeEnabled, false) \
  ROW(shouldReportTimeSeries, Bool, KRPSettingsItemKeyShouldReportTimeSeries, false) \
  ROW(shouldReportSessionStop, Bool, KRPSettingsItemKeyShouldReportSessionStop, false) \
  ROW(maxCacheDurationInSeconds, Integer, KRPSettingsItemKeyMaxCacheSeconds, 10) \
  ROW(isHurryEnabled, Bool, KRPSettingsItemKeyIsHurryEnabled, false) \
  ROW(hurryTime, Integer, KRPSettingsItemKeyHurryTime, 2000) \
  ROW(slowPlayTime, Integer, KRPSettingsItemKeySlowPlayTime, 0) \
  ROW(catchSpeed, Float, KRPSettingsItemKeyCatchupSpeed, 1) \
  ROW(slowSpeed, Float, KRPSettingsItemKeySlowPlaySpeed, 1) \
  ROW(shouldIgnoreVideoBufferring, Bool, KRPSettingsItemKeyIgnoreVideoBufferring, false) \
  ROW(isHTTPKDegradeEnabled, Bool, KRPSettingsItemKeyIsHTTPKDegradeEnabled, false) \
  ROW(isClockSynchronizationEnabled, Bool, KRPSettingsItemKeyIsNTPSyncEnabled, false) \
  ROW(ntpTimeDiffByApp, Float, KRPSettingsItemKeyClientServerTimeDiff, 0) \
  ROW(FPSProbeSize, Integer, KRPSettingsItemKeyIsFPSProbeSize, 3) \
  ROW(isAdaptedWatermarkEnabled, Bool, KRPSettingsItemKeyIsEnableAdaptedWatermark, true) \
  ROW(startPlayAudioBufferThresholdInMilliseconds, Integer, KRPSettingsItemKeyIsStartPlayAudioBufferThreshold, 0) \
  ROW(isBufferingEndIgnoreVideo, Bool, KRPSettingsItemKeyIsBufferingEndIgnoreVideo, false) \
  ROW(isAdvancedBufferringCheckEnabled, Bool, KRPSettingsItemKeyIsAdvancedBufferringCheckEnabled, false) \
  ROW(isHTTPDNSEnabled, Bool, KRPSettingsItemKeyIsHTTPDNSEnabled, false) \
  ROW(isZephVC1DegradeEnabled, Bool, KRPSettingsItemKeyIsZephVC1DegradeEnabled, false) \
  ROW(isResolutionDegradeEnabled, Bool, KRPSettingsItemKeyIsResolutionDegradeEnabled, false) \
  ROW(resolutionDegradeConditionStallCount, Integer, KRPSettingsItemKeyResolutionDegradeConditionStallCount, 4) \
  ROW(audioRenderDeviceType, Integer, KRPSettingsItemKeyAudioRenderDeviceType, 1) \
  ROW(isWQCodecDropNALUEnabled, Bool, KRPSettingsItemKeyWQCodecDropNALUEnabled, false) \
  ROW(isTCPFastOpenEnabled, Bool, KRPSettingsItemKeyTCPFastOpenEnabled, false) \
  ROW(playerViewRenderType, Integer, KRPSettingsItemKeyPlayerViewRenderType, -1) \
  ROW(HTTPDNSServerHost, Text, KRPSettingsItemKeyHTTPDNSServerHost, std::nullopt) \
  ROW(isVideoAutoCropEnabled, Bool, KRPSettingsItemKeyVideoAutoCropEnabled, false) \
  ROW(isPacketDidReceiveCallbackEnabled, Bool, KRPSettingsItemKeyPacketDidReceiveCallbackEnabled, true) \
  ROW(isRepeatedDataDroppingEnabled, Bool, KRPSettingsItemKeyRepeatedDataDroppingEnabled, false) \
  ROW(isFrameWillRenderCallbackEnabled, Bool, KRPSettingsItemKeyFrameWillRenderCallbackEnabled, true) \
  ROW(shouldUseAudioPool, Bool, KRPSettingsItemKeyShouldUseAudioPool, true) \
  ROW(shouldUseAudioGraphPool, Bool, KRPSettingsItemKeyShouldUseAudioGraphPool, false) \
  ROW(shouldEnableRenderStall, Bool, KRPSettingsItemKeyShouldEnableRenderStall, true) \
  ROW(shouldConfigPlayerAsynchronously, Bool, KRPSettingsItemKeyShouldConfigPlayerAsynchronously, true) \
  ROW(droppingRepeatingDataDTSMaxDiff, Integer, KRPSettingsItemKeyDroppingRepeatingDataDTSMaxDiff, 0) \
  ROW(startRenderIgnoreWindowSize, Bool, KRPSettingsItemKeyStartRenderIgnoreWindowSize, false) \
  ROW(isSuperResolutionEnabled, Bool, KRPSettingsItemKeySuperResolutionEnabled, true) \
  ROW(SRResolutionBlockList, Array, KRPSettingsItemKeySRResolutionBlockList, std::nullopt) \
  ROW(isPlayerLogCallbackEnabled, Bool, KRPSettingsItemKeyPlayerLogCallbackEnabled, false) \
  ROW(shouldTryAllResolvedIPAddresses, Bool, KRPSettingsItemKeyShouldTryAllResolvedIPAddresses, true) \
  ROW(isQzPlayerCanPlayAtBackgroundWhenInPictureInPictureWrapper, Bool, KRPSettingsItemKeyQzPlayerCanPlayAtBackgroundWhenInPictureInPictureWrapper, true) \
  ROW(isAudioVolumeBalanceEnable, Bool, KRPSettingsItemKeyQzPlayerAudioVolumeBalanceEnable, false) \
  ROW(audioVolumeBalancePregain, MaybeFloat, KRPSettingsItemKeyQzPlayerAudioVolumeBalancePregain, std::nullopt) \
  ROW(audioVolumeBalanceThreshold, MaybeFloat, KRPSettingsItemKeyQzPlayerAudioVolumeBalanceThreshold, std::nullopt) \
  ROW(audioVolumeBalanceRatio, MaybeFloat, KRPSettingsItemKeyQzPlayerAudioVolumeBalanceRatio, std::nullopt) \
  ROW(audioVolumeBalancePredelay, MaybeFloat, KRPSettingsItemKeyQzPlayerAudioVolumeBalancePredelay, std::nullopt) \
  ROW(isPTSSyncedSEINotificationEnabled, Bool, KRPSettingsItemKeyPTSSyncedSEINotificationEnabled, true) \
  ROW(NTPServerName, Text, KRPSettingsItemKeyNTPServerName, std::nullopt) \
  ROW(startRenderCallbackTriggeringMode, Integer, KRPSettingsItemKeyStartRenderCallbackTriggeringMode, 1) \
  ROW(useRearPlayerCore, Bool, KRPSettingsItemKeyUseRearPlayerCore, false) \
  ROW(RTCFallbackThreshodInMilliseconds, Integer, KRPSettingsItemKeyRTCFallbackThreshodInMilliseconds, 5000) \
  ROW(isAVStackEnabled, Bool, KRPSettingsItemKeyAVStackEnabled, true) \
  ROW(formatFallbackList, Array, KRPSettingsItemKeyFormatFallbackList, std::nullopt) \
  ROW(stallRetryTimeIntervalInMilliseconds, Integer, KRPSettingsItemKeyStallRetryTimeIntervalInMilliseconds, 5000) \
  ROW(isDecodeMultiSEIEnabled, Bool, KRPSettingsItemKeyDecodeMultiSEIEnabled, false) \
  ROW(isNotifySEIImmediatelyBeforeFirstFrameEnabled, Bool, KRPSettingsItemKeyNotifySEIImmediatelyBeforeFirstFrameEnabled, false) \
  ROW(isMarkingParsedSEIEnabled, Bool, KRPSettingsItemKeyMarkingParsedSEIEnabled, false) \
  ROW(isCMAFFastModeEnabled, Bool, KRPSettingsItemKeyEnableCMAFFastMode, false) \
  ROW(isCMAFVideoMPDRefreshEnabled, Bool, KRPSettingsItemKeyEnableCMAFVideoMPDRefresh, false) \
  ROW(isDroppingDTSRollbackFrameEnabled, Bool, KRPSettingsItemKeyDroppingDTSRollbackFrameEnabled, false) \
  ROW(lowLatencyFLVDefaultStrategyMap, Dictionary, KRPSettingsItemKeyLowLatencyFLVDefaultStrategyMap, std::nullopt) \
  ROW(isHandleBackgroundInAvViewEnebled, Bool, KRPSettingsItemKeyHandleBackgroundInAvViewEnebled, false) \
  ROW(isSkipSetSameWindowEnabled, Bool, KRPSettingsItemKeySkipSetSameWindowEnabled, false) \
  ROW(isAvoidUnnecessarySettingsConfigureEnabled, Bool, KRPSettingsItemKeyAvoidUnnecessarySettingsConfigureEnabled, true) \
  ROW(isCacheVoiceIDEnabled, Bool, KRPSettingsItemKeyCacheVoiceIDEnabled, false) \
  ROW(isAudioClockOffsetEnabled, Bool, KRPSettingsItemKeyEnableAudioClockOffset, false) \
  ROW(isIgnoreBackgroundRenderStallEnabled, Bool, KRPSettingsItemKeyIgnoreBackgroundRenderStallEnabled, false) \
  ROW(drmKeyRequestFailRetryTimes, Integer, KRPSettingsItemKeyDRMKeyRequestRetryTimes, 5) \
  ROW(isSetupPlayerViewInAdvanceEnabled, Bool, KRPSettingsItemKeySetupPlayerViewInAdvanceEnabled, false) \
  ROW(autoTestScript, Dictionary, KRPSettingsItemKeyAutoTestScript, std::nullopt) \
  ROW(shouldLogToConsole, Bool, KRPSettingsItemKeyShouldLogToConsole, false) \
  ROW(shouldDrawBorderOfPlayerView, Bool, KRPSettingsItemKeyShouldDrawBorderOfPlayerView, false) \
  ROW(zephvc1SoftwareDecodeForbiden, Bool, KRPSettingsItemKeyForbiddenZephvc1SoftwareDecode, false) \
  ROW(isCanFallbackToSoftwareDecode, Bool, KRPSettingsItemKeyEnabledSoftwareDecodeFallback, true) \
  ROW(shouldUseLiveStreamStrategySDK, Bool, KRPSettingsItemKeyShouldUseLiveStreamStrategySDK, false) \
  ROW(shouldReportByTevrin, Bool, KRPSettingsItemKeyShouldReportByTevrin, false) \
  ROW(newSessionIdVersion, Integer, KRPSettingsItemKeyEnableUseNewSessionId, 1) \
  ROW(newEventIndex, Bool, KRPSettingsItemKeyEnableUseNewEventIndex, false) \
  ROW(forceUseMetalRender, Integer, KRPSettingsItemKeyForceEnableUseMetalRender, 2) \
  ROW(shouldIgnoreCheckMetalDevice, Bool, KRPSettingsItemKeyShouldIgnoreCheckMetalDevice, false) \
  ROW(allowToChangeLogCallbackValue, Bool, KRPSettingsItemKeyAllowToChangeLogCallbackValue, false) \
  ROW(shouldUseTraitObjectInVideo, Bool, KRPSettingsItemKeyShouldUseTraitObjectInVideo, false) \
  ROW(shouldUseTraitObjectInAudio, Bool, KRPSettingsItemKeyShouldUseTraitObjectInAudio, false) \
  ROW(enablePreCreatedPlayer, Integer, KRPSettingsItemKeyEnablePreCreatedPlayer, 0) \
  ROW(enablePreparePreConnect, Integer, KRPSettingsItemKeyEnablePreparePreConnect, 0) \
  ROW(enablePreProcess, Bool, KRPSettingsItemKeyEnablePreProcess, false) \
  ROW(enablePlayerPrepareOptimize, Integer, KRPSettingsItemKeyEnablePlayerPrepareOptimize, 0) \
  ROW(enablePlayerPostPrepare, Bool, KRPSettingsItemKeyEnablePlayerPostPrepare, false) \
  ROW(playerPostPrepareCallStartMoment, Integer, KRPSettingsItemKeyPlayerPostPrepareCallStartMoment, 0) \
  ROW(enableUseStopState, Bool, KRPSettingsItemKeyEnableUseStopState, false) \
  ROW(enableAudioSession, Bool, KRPSettingsItemKeyEnableAudioSession, false) \
  ROW(enableSetEffectUseLock, Bool, KRPSettingsItemKeyEnableSetEffectUseLock, false) \
  ROW(disableStopInReset, Bool, KRPSettingsItemKeyDisableStopInReset, false) \
  ROW(enableParseDNSNoBlock, Bool, KRPSettingsItemKeyEnableParseDNSNoBlock, false) \
  ROW(enablePlayerStopAsync, Bool, KRPSettingsItemKeyEnablePlayerStopAsync, false) \
  ROW(updateTraitObjectOptionsBeforePlay, Bool, KRPSettingsItemKeyUpdateTraitObjectOptionsBeforePlay, false) \
  ROW(updateTraitObjectOptionsWithoutCache, Bool, KRPSettingsItemKeyUpdateTraitObjectOptionsWithoutCache, false) \
  ROW(shouldUseLiveCallbackTraitObject, Bool, KRPSettingsItemKeyShouldUseLiveCallbackTraitObject, false) \
  ROW(shouldTryCorrectLiveStreamSessionID, Bool, KRPSettingsItemKeyShouldTryCorrectLiveStreamSessionID, true) \
  ROW(enableSetCommonTraceConfig, Bool, KRPSettingsItemKeyEnableSetCommonTraceConfig, false) \
  ROW(enableReportPullRestart, Bool, KRPSettingsItemKeyEnableReportPullRestart, true)
// clang-format on

/// The built-in settings source: no settings at all, so every getter answers its default. The store starts
/// with it; it lives as long as the process, so the store's weak reference to it stays valid.
class KRPDefaultSettingsDataSource final : public KRPSettingsManagerDataSource {
 public:
  static const std::shared_ptr<KRPDefaultSettingsDataSource>& defaultDataSource();

  /// An empty dictionary.
  std::optional<Value> currentSettings() override;

  // Settings are fixed here, so these change nothing.
  void updateCurrentSettings() {}
  void updateSettings(bool) {}
  bool allowsSettingsAutoUpdate() const { return false; }
  void setAllowsSettingsAutoUpdate(bool) {}
};

/// The process-wide settings: what the host's source supplies, overridden key by key at run time, with a fixed
/// default for every setting neither of them has.
///
/// A value is looked up in this order: the run-time override, the source's value taken at the last update
/// (overrides of that moment included), the source's nested "live_krp_settings" block, the getter's default.
/// Until the settings are loaded, every lookup first takes them from the source; once loaded, only
/// `updateCurrentSettings` takes them again.
///
/// Any thread. The source is never called under the store's locks, and a lookup costs a few dictionary reads.
class KRPSettingsManager {
 public:
  /// The store of the process, created at the first call and never destroyed.
  static KRPSettingsManager& defaultManager();

  /// A store of its own with the built-in source. The library uses `defaultManager` only.
  KRPSettingsManager();
  KRPSettingsManager(const KRPSettingsManager&) = delete;
  KRPSettingsManager& operator=(const KRPSettingsManager&) = delete;

  /// The source, held weakly: null once the host has let it go.
  std::shared_ptr<KRPSettingsManagerDataSource> dataSource() const;
  /// Does not take the source's settings; see `updateCurrentSettings`.
  void setDataSource(const std::shared_ptr<KRPSettingsManagerDataSource>& source);

  /// Takes the settings from the source, merges the overrides in, lists them and pushes the console and
  /// log-callback switches into the log entry point. Without a source, or with one that supplies no settings,
  /// the settings taken before stay.
  void updateCurrentSettings();
  /// The source's common parameters, or null.
  Value currentCommonParams() const;

  /// Overrides one setting for the whole process, from the next lookup on; a null value removes the override.
  /// An empty key changes nothing. The settings listing shows it only after the next update.
  void updateSettingValue(Value value, std::string_view key);

  /// The settings taken at the last update, or null while none are loaded.
  std::shared_ptr<const Value> currentSettings() const;
  /// "key:value" pairs of the settings taken at the last update, joined by ", "; "none" when there are none.
  std::string currentSettingsInfo() const;
  /// {"settings_info": currentSettingsInfo()}
  Value settingsInfo() const;

  /// The raw value, or null.
  Value settingForKey(std::string_view key);
  bool hasSettingsForKey(std::string_view key);

  Value dictionarySettingForKey(std::string_view key, Value defaultValue);
  Value arraySettingForKey(std::string_view key, Value defaultValue);
  std::optional<std::string> stringSettingForKey(std::string_view key, std::optional<std::string> defaultValue);
  bool booleanSettingForKey(std::string_view key, bool defaultValue);
  int64_t integerSettingForKey(std::string_view key, int64_t defaultValue);
  /// The default is an integer, so every float default is a whole number.
  float floatSettingForKey(std::string_view key, int64_t defaultValue);

#define BRIO_SETTING_GETTER(getter, kind, key, fallback) SettingValue<SettingKind::kind> getter();
  BRIO_SETTINGS(BRIO_SETTING_GETTER)
#undef BRIO_SETTING_GETTER

  /// The order in which playback degrades resolution, best first: "origin", "uhd", "fhd", "hd", "sd", "ld".
  /// Not a setting: the same whatever the source says.
  const std::vector<std::string>& recommendedResolutionDegradeSequence() const;

 private:
  struct Snapshot;

  /// The overrides and the loaded settings of this moment, loading them first when there are none.
  Snapshot snapshot();

  Guarded<std::weak_ptr<KRPSettingsManagerDataSource>> dataSource_;
  /// Null while unloaded. Replaced whole, never changed in place, so readers share it without copying.
  Guarded<std::shared_ptr<const Value>> currentSettings_;
  Guarded<std::string> currentSettingsInfo_{"none"};
  /// A dictionary by key, replaced whole at every override.
  Guarded<std::shared_ptr<const Value>> overrides_;
};

}  // namespace brio
