// Names, through the installed headers alone, everything the library gives an app, a host or an optional module:
// each exported function, variable and constant, and each public operation. scripts/check-install builds it
// against an installed copy, so a name that leaves the public headers fails the compile, and a function or
// variable whose definition leaves the library's exports fails the link. Nothing here runs but `main`.
//
// A name made public gets a line here, in the block of the header that declares it. The functions below are never
// called: they exist to be compiled and linked, so each takes what it needs as a parameter.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <brio/dispatch_queue.h>
#include <brio/error.h>
#include <brio/event_log_reporter.h>
#include <brio/export.h>
#include <brio/geometry.h>
#include <brio/global_manager.h>
#include <brio/host_resolution.h>
#include <brio/log_config.h>
#include <brio/log_manager.h>
#include <brio/media_info_keys.h>
#include <brio/media_vocabulary.h>
#include <brio/network.h>
#include <brio/notification_center.h>
#include <brio/option_value.h>
#include <brio/pixel_buffer.h>
#include <brio/player.h>
#include <brio/player_configuration.h>
#include <brio/player_error.h>
#include <brio/player_frame.h>
#include <brio/player_modules.h>
#include <brio/player_observer.h>
#include <brio/player_stream.h>
#include <brio/player_view.h>
#include <brio/registry.h>
#include <brio/run_loop.h>
#include <brio/services.h>
#include <brio/settings.h>
#include <brio/strategy_source.h>
#include <brio/subscription.h>
#include <brio/value.h>
#include <brio/video_processing.h>

namespace public_face {

using namespace brio;

// Where each name is kept. Opaque to the optimiser, so the caller has to hold every function address and variable
// it is given, and the linker has to find each one.
const void* volatile kept = nullptr;

// Taking a reference matters: a variable passed here arrives as itself, so the stored address is
// that variable's own and its symbol must resolve. A constant passed by value could be folded into
// a number, and a missing definition would then go unseen. The noipa attribute stops the compiler
// from looking into this body at the call site, so it can't drop an argument it would otherwise
// find unused.
template <class Name>
[[gnu::noipa]] void keep(const Name& name) {
  // This stores an address, not a value, and each call overwrites the last. The volatile write is
  // a side effect the compiler must keep. For a temporary, such as a getter's result or a function
  // pointer made with `&`, the address dangles once the calling statement ends, so `kept` must not
  // be dereferenced.
  kept = &name;
}
// Expands to one `keep` call per argument, from left to right. Arguments are bound by reference,
// so results that can't be copied are accepted too. A call that returns void can't be an argument,
// which is why such calls stand as statements of their own below. An overloaded function can't be
// given as `&f` either, since its type can't be deduced; call it once per overload instead.
template <class... Names>
void name(const Names&... names) {
  (keep(names), ...);
}

// ---- <brio/services.h> ----------------------------------------------------------------------------------------------

struct Listener {
  // The int parameter gives the delegate calls in `services` one argument to forward; the empty
  // body is enough because the type only has to supply a member function pointer.
  void call(int) {}
};

// This function and those below have external linkage, so the compiler must emit them although
// `main` calls none. Making them static, or moving them into an unnamed namespace, would let the
// compiler discard them together with their references to the library, and the link would then
// prove nothing.
void services(const std::shared_ptr<Listener>& listener) {
  name(shouldLogToConsoleLevel, kKRPEnableGloablDummyVoice, KRPPlayerItemAccessLogCountingStateNotStart);
  // Taking an address needs no arguments, but it pins less than a call does: the name and its
  // definition are checked, the parameter list is not. A changed signature still compiles here,
  // while a second overload of the same name makes the `&` ambiguous and fails.
  name(&get_krp_queue, &get_stall_queue, &get_upload_queue, &get_checker_queue, &get_audio_metric_detect_queue);
  name(&performDelegateMethod, &dispatch_on_main_queue, &getTimeStamp, &krp_checkNSNull, &krp_player_log_callback);
  name(&getPlaySessionIndex, &getUploadLogEventIndex, &getUploadLogEventKeyIndex, &getAppSessionUUID,
       &getAppSessionAppID);
  name(&BrioPlayerBeginSymbol, &BrioPlayerEndSymbol, &BrioPlayerCrashSymbol::getSymbols);
  // `Listener` is defined in this file, so the library can't hold ready-made code for it. Whatever
  // this call and the next one expand to or instantiate must therefore be complete in the
  // installed headers, and must accept a shared pointer, a member function pointer and that
  // member's argument.
  krp_performDelegateMethod(listener, &Listener::call, 1);
  krp_performDelegateMethodInMain(listener, &Listener::call, 1);
  name(KRPDispatchMode::Sync, KRPDispatchMode::Async);
}

// ---- <brio/host_resolution.h> ---------------------------------------------------------------------------------------

void hostResolution() {
  name(&KRPResolutionHostClientCallBack, kHostErrorDomainAddressInfo, kHostErrorDomainPOSIX, HostInfoType::Addresses);
  // The braces build a temporary, which checks that an app can create this type without arguments
  // and destroy it. The temporary lives to the end of the statement, long enough for the reference
  // that `name` takes.
  name(HostStreamError{});
}

// ---- <brio/media_info_keys.h> ---------------------------------------------------------------------------------------

void mediaInfoKeys() {
  name(KRPPacketInfoStreamType, KRPPacketInfoPTS, KRPPacketInfoDTS, KRPPacketInfoContainsKeyframe);
  name(KRPRenderingFrameInfoStreamType, KRPRenderingFrameInfoPTS, KRPRenderingFrameInfoDTS,
       KRPRenderingFrameInfoPictureType);
}

// ---- <brio/media_vocabulary.h> --------------------------------------------------------------------------------------

void mediaVocabulary() {
  // Constants are passed as plain names, with no `&`, because `keep` takes the address itself.
  // Where a name is a variable, its symbol is needed at link time. Where it is an enumerator,
  // there is no symbol and the compile is the whole check.
  name(kUndefinedTypeValue, kInvalidTimeShiftLowerBound);
  name(KRPMediaSourceTypeMain, KRPMediaSourceTypeBackup);
  name(KRPVideoCodecTypeH264, KRPVideoCodecTypeZephVC1, KRPVideoCodecTypeVVC);
  name(KRPMediaFormatTypeFLV, KRPMediaFormatTypeM3U8, KRPMediaFormatTypeCMAF, KRPMediaFormatTypeDASH,
       KRPMediaFormatTypeLLASH, KRPMediaFormatTypeLLS, KRPMediaFormatTypeTSL, KRPMediaFormatTypeAVPH);
  name(KRPMediaProtocolTypeTCP, KRPMediaProtocolTypeTLS, KRPMediaProtocolTypeQUIC, KRPMediaProtocolTypeQUICU,
       KRPMediaProtocolTypeKCP, KRPMediaProtocolTypeRTP, KRPMediaProtocolTypeH2, KRPMediaProtocolTypeH2Q,
       KRPMediaProtocolTypeH2QU, KRPMediaProtocolTypeUDPSDP, KRPMediaProtocolTypeQUICSDP);
  name(KRPMediaResolutionTypeUnknow, KRPMediaResolutionTypeAuto, KRPMediaResolutionTypeOrigin, KRPMediaResolutionTypeLD,
       KRPMediaResolutionTypeSD, KRPMediaResolutionTypeHD, KRPMediaResolutionTypeFHD, KRPMediaResolutionTypeUHD,
       KRPMediaResolutionTypeMD, KRPMediaResolutionTypeAudioOnly);
  name(KRPMediaDRTypeUnkow, KRPMediaDRTypeHDR, KRPMediaDRTypeSDR);
  name(KRPPlayerItemPreferencesPropertySourceType, KRPPlayerItemPreferencesPropertyVideoCodecType,
       KRPPlayerItemPreferencesPropertyFormatType, KRPPlayerItemPreferencesPropertyProtocolType,
       KRPPlayerItemPreferencesPropertyResolutionType, KRPPlayerItemPreferencesPropertyParams);
  name(KRPPreferencesDataKeyID, KRPPreferencesDataKeyURL, KRPPreferencesDataKeyMediaSourceType,
       KRPPreferencesDataKeyMediaFormatType, KRPPreferencesDataKeyMediaResolutionType, KRPPreferencesDataKeySDKParams,
       KRPPreferencesDataKeyHTTPHeaders, KRPPreferencesDataKeySecretKey, KRPPreferencesDataKeyAppId,
       KRPPreferencesDataKeyCommonOrrinTrace);
  name(kSDKQueryFastOpenDuration, kSDKQueryCMAFFastOpenDuration, kSDKQueryUseFastOpenDurationFromSetAPI,
       kSDKQueryPredictFastOpenDuration);
}

// ---- <brio/video_processing.h> --------------------------------------------------------------------------------------

void videoProcessing(const Value& config) {
  using namespace video_processor;
  // These four are called rather than named by address, so the argument order and types are
  // checked too: the dictionary, the key, then the fallback. The plain 0 must convert to both the
  // integer and the float fallback, and std::nullopt requires the string fallback to be optional.
  name(returnIntegerValue(config, "k", 0), returnFloatValue(config, "k", 0), returnDictValue(config, "k", Value()),
       returnStringValue(config, "k", std::nullopt));
  // The using directive above covers this function alone. Short names such as `status`,
  // `isEnabled` and `modelVersion` are looked up in `video_processor` here without becoming
  // visible unqualified in the other blocks, where they could clash.
  name(&isEnabled, &frameRateUpperBound, &frameRateLowerBound, &longerSideUpperBound, &shorterSideUpperBound,
       &vBitrateLowerBoundInKbps, &modelVersion, &downloadHost, &status, &algorithmName, &useOCInterface,
       &isEnableUsePXFConfig, &usePXF, &usePxfSrSync, &useSoftPXF, &use15SR, &pxfAlgorithType, &pxfScaleType,
       &sharpLevel, &strategyConfig, &mutilSharpConfig);
}

// ---- <brio/player_error.h>, <brio/error.h> --------------------------------------------------------------------------

void errors(const Error& error, const BrioPlayerError& playerError) {
  name(kLocalizedDescriptionKey, QzVideoLiveErrorDomainUndefined, QzVideoLiveErrorDomainSDK, QzVideoLiveErrorDomainCore,
       kLiveErrorDomain, kLiveErrorMessageKey, BrioPlayerError::kDomain);
  // Both parameters of this function are const references, so the getters called on them here and
  // two lines below must stay const. Dropping const from one of them fails the compile even though
  // its name and result are unchanged.
  name(error.localizedDescription(), error.description());
  // Two constructors are covered, told apart by the first argument. The first call passes a bare
  // -103 with a message. The second wraps -100010 in `InternalCode`, so it can't be taken for a
  // plain code, and passes std::nullopt, which requires the message to be optional in that form.
  name(BrioPlayerError(-103, "m"), BrioPlayerError(BrioPlayerError::InternalCode{-100010}, std::nullopt));
  name(playerError.errorCode(), playerError.errorMsg());
  name(BrioPlayerErrorMapOption::sharedInstance().brioPlayerErrorCode(-100010));
}

// ---- <brio/settings.h> ----------------------------------------------------------------------------------------------

void settingsStore(const std::shared_ptr<KRPSettingsManagerDataSource>& source) {
  // The pointer is const here, so the setter must take it by value or by const reference. A
  // signature that asks for a modifiable shared pointer would refuse the call.
  settings::setDataSource(source);
  settings::updateCurrentSettings();
  name(settings::settingsInfo());
  // The spelling of each key is part of the public interface. Renaming one in the header breaks
  // this call in the same way as it breaks an app that uses the key, so copy names exactly as the
  // header declares them.
  name(
      KRPSettingsItemKeyIsFastOpenEnabled, KRPSettingsItemKeyIsH264HardwareDecodeEnabled,
      KRPSettingsItemKeyIsZephVC1HardwareDecodeEnabled, KRPSettingsItemKeyShouldReportTimeSeries,
      KRPSettingsItemKeyShouldReportSessionStop, KRPSettingsItemKeyMaxCacheSeconds, KRPSettingsItemKeyIsHurryEnabled,
      KRPSettingsItemKeyHurryTime, KRPSettingsItemKeySlowPlayTime, KRPSettingsItemKeyCatchupSpeed,
      KRPSettingsItemKeySlowPlaySpeed, KRPSettingsItemKeyIgnoreVideoBufferring, KRPSettingsItemKeyIsHTTPKDegradeEnabled,
      KRPSettingsItemKeyIsNTPSyncEnabled, KRPSettingsItemKeyClientServerTimeDiff, KRPSettingsItemKeyIsFPSProbeSize,
      KRPSettingsItemKeyIsEnableAdaptedWatermark, KRPSettingsItemKeyIsStartPlayAudioBufferThreshold,
      KRPSettingsItemKeyIsBufferingEndIgnoreVideo, KRPSettingsItemKeyIsAdvancedBufferringCheckEnabled,
      KRPSettingsItemKeyIsHTTPDNSEnabled, KRPSettingsItemKeyIsZephVC1DegradeEnabled,
      KRPSettingsItemKeyIsResolutionDegradeEnabled, KRPSettingsItemKeyResolutionDegradeConditionStallCount,
      KRPSettingsItemKeyAudioRenderDeviceType, KRPSettingsItemKeyWQCodecDropNALUEnabled,
      KRPSettingsItemKeyTCPFastOpenEnabled, KRPSettingsItemKeyPlayerViewRenderType, KRPSettingsItemKeyHTTPDNSServerHost,
      KRPSettingsItemKeyVideoAutoCropEnabled, KRPSettingsItemKeyPacketDidReceiveCallbackEnabled,
      KRPSettingsItemKeyRepeatedDataDroppingEnabled, KRPSettingsItemKeyFrameWillRenderCallbackEnabled,
      KRPSettingsItemKeyShouldUseAudioPool, KRPSettingsItemKeyShouldUseAudioGraphPool,
      KRPSettingsItemKeyShouldEnableRenderStall, KRPSettingsItemKeyShouldConfigPlayerAsynchronously,
      KRPSettingsItemKeyDroppingRepeatingDataDTSMaxDiff, KRPSettingsItemKeyStartRenderIgnoreWindowSize,
      KRPSettingsItemKeySuperResolutionEnabled, KRPSettingsItemKeySRResolutionBlockList,
      KRPSettingsItemKeyPlayerLogCallbackEnabled, KRPSettingsItemKeyShouldTryAllResolvedIPAddresses,
      KRPSettingsItemKeyQzPlayerCanPlayAtBackgroundWhenInPictureInPictureWrapper,
      KRPSettingsItemKeyQzPlayerAudioVolumeBalanceEnable, KRPSettingsItemKeyQzPlayerAudioVolumeBalancePregain,
      KRPSettingsItemKeyQzPlayerAudioVolumeBalanceThreshold, KRPSettingsItemKeyQzPlayerAudioVolumeBalanceRatio,
      KRPSettingsItemKeyQzPlayerAudioVolumeBalancePredelay, KRPSettingsItemKeyPTSSyncedSEINotificationEnabled);
  // A second call continues the list above. The split carries no meaning, because `name` treats
  // its arguments one by one, so a new settings key can go into either call.
  name(KRPSettingsItemKeyNTPServerName, KRPSettingsItemKeyStartRenderCallbackTriggeringMode,
       KRPSettingsItemKeyUseRearPlayerCore, KRPSettingsItemKeyRTCFallbackThreshodInMilliseconds,
       KRPSettingsItemKeyAVStackEnabled, KRPSettingsItemKeyFormatFallbackList,
       KRPSettingsItemKeyStallRetryTimeIntervalInMilliseconds, KRPSettingsItemKeyDecodeMultiSEIEnabled,
       KRPSettingsItemKeyNotifySEIImmediatelyBeforeFirstFrameEnabled, KRPSettingsItemKeyMarkingParsedSEIEnabled,
       KRPSettingsItemKeyEnableCMAFFastMode, KRPSettingsItemKeyEnableCMAFVideoMPDRefresh,
       KRPSettingsItemKeyDroppingDTSRollbackFrameEnabled, KRPSettingsItemKeyLowLatencyFLVDefaultStrategyMap,
       KRPSettingsItemKeyHandleBackgroundInAvViewEnebled, KRPSettingsItemKeySkipSetSameWindowEnabled,
       KRPSettingsItemKeyAvoidUnnecessarySettingsConfigureEnabled, KRPSettingsItemKeyCacheVoiceIDEnabled,
       KRPSettingsItemKeyEnableAudioClockOffset, KRPSettingsItemKeyIgnoreBackgroundRenderStallEnabled,
       KRPSettingsItemKeyDRMKeyRequestRetryTimes, KRPSettingsItemKeySetupPlayerViewInAdvanceEnabled,
       KRPSettingsItemKeyAutoTestScript, KRPSettingsItemKeyShouldLogToConsole,
       KRPSettingsItemKeyShouldDrawBorderOfPlayerView, KRPSettingsItemKeyForbiddenZephvc1SoftwareDecode,
       KRPSettingsItemKeyEnabledSoftwareDecodeFallback, KRPSettingsItemKeyShouldUseLiveStreamStrategySDK,
       KRPSettingsItemKeyShouldReportByTevrin, KRPSettingsItemKeyEnableUseNewSessionId,
       KRPSettingsItemKeyEnableUseNewEventIndex, KRPSettingsItemKeyForceEnableUseMetalRender,
       KRPSettingsItemKeyShouldIgnoreCheckMetalDevice, KRPSettingsItemKeyAllowToChangeLogCallbackValue,
       KRPSettingsItemKeyShouldUseTraitObjectInVideo, KRPSettingsItemKeyShouldUseTraitObjectInAudio,
       KRPSettingsItemKeyEnablePreCreatedPlayer, KRPSettingsItemKeyEnablePreparePreConnect,
       KRPSettingsItemKeyEnablePreProcess, KRPSettingsItemKeyEnablePlayerPrepareOptimize,
       KRPSettingsItemKeyEnablePlayerPostPrepare, KRPSettingsItemKeyPlayerPostPrepareCallStartMoment,
       KRPSettingsItemKeyEnableUseStopState, KRPSettingsItemKeyEnableAudioSession,
       KRPSettingsItemKeyEnableSetEffectUseLock, KRPSettingsItemKeyDisableStopInReset,
       KRPSettingsItemKeyEnableParseDNSNoBlock, KRPSettingsItemKeyEnablePlayerStopAsync,
       KRPSettingsItemKeyUpdateTraitObjectOptionsBeforePlay, KRPSettingsItemKeyUpdateTraitObjectOptionsWithoutCache,
       KRPSettingsItemKeyShouldUseLiveCallbackTraitObject, KRPSettingsItemKeyShouldTryCorrectLiveStreamSessionID,
       KRPSettingsItemKeyEnableSetCommonTraceConfig, KRPSettingsItemKeyEnableReportPullRestart,
       KRPSettingsItemKeyLiveSettingsState);
}

// ---- <brio/strategy_source.h> ---------------------------------------------------------------------------------------

void strategySource(BrioPlayerSettingProtocol& protocol, ZyLSNetworkManager& network) {
  // Both objects come in by reference, so this function doesn't need to know how to create them.
  // If a member is virtual, the call goes through the object's table and puts no demand on the
  // linker for that member; its declaration, arguments and non-void result are still checked.
  name(protocol.getRTMConfig(), protocol.getQuicConfig(), protocol.getABRSDKParamsConfig(),
       protocol.getSettingOrOptions(Value()), protocol.getPXFConfig(), protocol.getLowLatencyFLVConfig(),
       protocol.getNTPConfig(), protocol.getPXFSharpenConfig(), protocol.getFLVBandwidthEstimatedConfig());
  name(network.GetRTMPlayer(), network.GetQuicSettings(), network.GetAbrAutoSettings(), network.GetLivePlayerSettings(),
       network.getConfigAndStrategyByIntKey(0, 0, "", Value()));
  // A local object rather than a parameter, so the class has to be one an app can create without
  // arguments. A pure virtual function added to a base and left without an override here would
  // make the class abstract and fail this line.
  BrioPlayerSettingManagerImpl impl;
  // `getLivePlayerSetting` is reached through the object and `fetchStrategyWithName` through the
  // class name, so the second must remain static. Making it an ordinary member would fail the
  // compile.
  name(impl.getLivePlayerSetting(), BrioPlayerSettingManagerImpl::fetchStrategyWithName("n"));
  name(kSettingManagerDelegateComponent, kNetworkManagerComponent);
}

// ---- <brio/player_stream.h> -----------------------------------------------------------------------------------------

void playerStream(BrioPlayerStream& stream, BrioPlayerStreamData& data) {
  name(BrioPlayerKeySetParamsRTM, BrioPlayerKeySetParamsABR, BrioPlayerKeySetParamsQUIC, BrioPlayerKeySetParamsPXF,
       BrioPlayerKeySetParamsSharpen, BrioPlayerKeySetParamsFLVBandwidthEstimated, BrioPlayerKeySetParamsLowLatencyFlv);
  name(KRPPlayerItemSuggestedPreferencesUserInfoItemFallbackInfo, KRPPlayerItemSuggestedPreferencesUserInfoItemError);
  stream.setUrl("u");
  name(stream.url(), stream.isStreamValid(), stream.description());
  // `&Class::member` is valid for static and ordinary member functions alike, so this list checks
  // that each conversion is public, not overloaded and defined, but not whether it can be called
  // without an object.
  name(&BrioPlayerStream::krpResolutionByBrioPlayerResolution, &BrioPlayerStream::krpFormatByBrioPlayerFormat,
       &BrioPlayerStream::krpProtoclByBrioPlayerProtocol, &BrioPlayerStream::krpStreamTypeByBrioStreamType,
       &BrioPlayerStream::brioResolutionBykrpResolution, &BrioPlayerStream::brioFormatBykrpFormat,
       &BrioPlayerStream::brioProtocolBykrpProtocl, &BrioPlayerStream::brioStreamTypeBykrpStreamType,
       &BrioPlayerStream::protocolTypeFromURL, &BrioPlayerStream::formatTypeFromURL);
  // An empty `{}` takes on whatever type the parameter has, so these calls require only that it
  // can be built from nothing. A change of the parameter's element type passes unnoticed; an
  // overload that also accepts `{}` could make the call ambiguous.
  name(data.generatePlayerItemWithUserSettings(Value()), data.getUserPropertyValue("k"), data.generateSdkParams(stream),
       data.generateResolutionData({}), data.generateNewDefaultFlvDegradeStreamIfNeed({}),
       data.hasFlvDegradeForRTMStream({}, BrioPlayerResolutionOrigin));
  data.checkStreamDataValidity();
  // A named object is used here where other calls pass a temporary `Value()`. A temporary can't
  // bind to a non-const reference, so the named one lets `addFormatList` write into its second
  // argument if its signature says so.
  Value streamData;
  data.addFormatList({}, streamData);
}

// ---- <brio/player_configuration.h>, <brio/player_frame.h> -----------------------------------------------------------

void values(const BrioPlayerVideoFrame& video, const BrioPlayerAudioFrame& audio) {
  name(BrioPlayerConfiguration().description(), BrioPlayerStatistics(Value()), BrioPlayerVideoStreamInfo(1, 1, 1),
       BrioPlayerStreamInfo());
  // The frame is a temporary built from a null buffer, which the constructor must accept by type.
  // It stays alive until the whole statement ends, so calling `width()` on it and holding the
  // result by reference is valid.
  name(BrioPlayerVideoFrame(nullptr, BrioPlayerVideoBufferTypePixelBuffer, BrioPlayerVideoPixelFormatBGRA, 0).width());
  // `video` is const, as is `audio` two lines below, so these accessors must be callable on a
  // const frame. That is the form in which code handed a read-only frame would use them.
  name(video.originalPixelBuffer(), video.pixelBuffer(), video.sampleBuffer(), video.data());
  name(BrioPlayerAudioFrame(nullptr, 48000, 2, 0, 32, 0).samples(), audio.bufferType(), audio.data());
  name(BrioPlayerAudioBufferTypeInterleaved);
}

// ---- <brio/log_manager.h>, <brio/log_config.h> ----------------------------------------------------------------------

void logging() {
  BrioPlayerLogConfig config;
  name(config.description(), BrioPlayerLogConfig::defaultLogPath(), kLogWriterComponent);
  BrioPlayerLogManager::initMirkLog();
  BrioPlayerLogManager::setLogConfiguration(config);
  BrioPlayerLogManager::setLogLevel(2);
  BrioPlayerLogManager::setLegacyAPILogLevel(2);
  // `writeLogLevel` is overloaded, so its address can't be passed to `name`, and each form needs
  // its own call: five, three, seven and six arguments in the order written here. Text is wrapped
  // in std::string_view explicitly in the first two, which keeps a literal from being matched as a
  // format string.
  BrioPlayerLogManager::writeLogLevel(2, "t", "f", 1, std::string_view("l"));
  BrioPlayerLogManager::writeLogLevel(2, "t", std::string_view("l"));
  // This form and the next differ at the fourth argument: a string here, the number 1 there. Both
  // end in the format "%d" followed by one int, a matching pair, so a compiler that checks format
  // strings has nothing to complain about.
  BrioPlayerLogManager::writeLogLevel(2, "t", "f", "fn", 1, "%d", 1);
  BrioPlayerLogManager::writeLogLevel(2, "t", "f", 1, "%d", 1);
}

// ---- <brio/global_manager.h> ----------------------------------------------------------------------------------------

void globalManager(BrioPlayerGlobalManager& manager, const std::shared_ptr<BrioPlayerGlobalObserver>& observer) {
  name(BrioPlayerFerrowMonitorLog, kFerrowModuleInstaller, kNetworkModuleInstaller, kAppIdentifierComponent);
  name(&brio_player_global_log_callback, &BrioPlayerGlobalManager::defaultManager);
  // One conversion feeds the other, so this also checks that the result of
  // `BrioPlayerPointerValue` is a type that `BrioPlayerPointerFromValue` accepts. Naming the two
  // by address would not show that they fit together.
  name(BrioPlayerPointerFromValue(BrioPlayerPointerValue(nullptr)));
  name(manager.ferrowStartSuccess(), manager.selkoSettings(), manager.appInfo(), manager.observer(),
       manager.getCurrentNetworkType(), manager.parseFerrowConfig(), manager.getValueByKey(0));
  // Setters and actions stand as statements because `name` can't take a void result. The getters
  // for these first three properties are in the call above, so a property with both sides needs an
  // entry in each place.
  manager.setSelkoSettings(Value());
  manager.setAppInfo(Value());
  manager.setObserver(observer);
  manager.start();
  manager.stop();
  manager.updateConfig(0, Value());
  manager.updateSelkoConfig();
  manager.updateUserConfig();
  manager.updateCurrentNetworkStatus(0);
  manager.setOrvaCallback(nullptr);
  // The `hook_` functions are called from outside the class, so they have to stay public. The two
  // that give a result go through `name`; the others are plain statements. std::nullopt, here and
  // in `hook_ferrowPrepare`, requires those parameters to stay optional.
  name(manager.hook_ferrowStart(Value()), manager.hook_ferrowGetValue(0, std::nullopt));
  manager.hook_ferrowSetConfig(0, Value());
  manager.hook_ferrowPrepare(std::nullopt, "i");
  manager.hook_ferrowNotifyFinish("s", "");
  manager.hook_ferrowSetValuePtr(Value(), nullptr);
  manager.hook_ferrowClose();
  manager.hook_startNetworkMonitor();
  manager.hook_stopNetworkMonitor();
}

// ---- <brio/player_modules.h> ----------------------------------------------------------------------------------------

void modules(KRPManager& player, LiveStrategyManager& strategy) {
  name(KRPModuleUserInfoSRVideoFrameResolution, kVRModuleInstaller, kExternalRenderModuleInstaller, kTZNModuleInstaller,
       kVideoProcessingModuleInstaller, kVideoEffectModuleInstaller, kRTMModuleInstaller,
       kLiveStrategyManagerComponent);
  // This function and the one on the next line take the same three arguments: the player, a
  // resolution name and a `Value`. They are free functions that receive the player, not members of
  // it, so they must be visible at namespace level.
  name(shouldAutomaticallySwitchCurrentResolutionToSuggestedResolution(player, "hd", Value()));
  performAutomaticallySwitchWithSuggestedResolution(player, "hd", Value());
  hooking_enableVideoFilterByType(player, 11, true);
  name(hooking_getConfigAndStrategyByKey(player, Value(), Value(), Value()));
  name(strategy.executeCommand(0, 0, 0, Value()));
}

// ---- <brio/player.h> ------------------------------------------------------------------------------------------------

void playerClass() {
  name(BrioPlayerKeySetMaxCacheSeconds, BrioPlayerKeySetDefaultBufferingEndMs, BrioPlayerKeySetBufferingEndIgnoreVideo,
       BrioPlayerKeySetStartPlayAudioBufferThresholdMs, BrioPlayerKeySetKernelOpenFailRetry,
       BrioPlayerKeySetABRAlgorithm, BrioPlayerKeySetIgnoreGLActive, BrioPlayerKeySetHardwareDecode,
       BrioPlayerKeySetDecoder, BrioPlayerKeySetHurryEnable, BrioPlayerKeySetHurryTime, BrioPlayerKeySetHurrySpeed,
       BrioPlayerKeySetSlowTime, BrioPlayerKeySetSlowSpeed, BrioPlayerKeySetReportTevrinEnable,
       BrioPlayerKeySetReportKernelLogEnable, BrioPlayerKeySetFormatFallbackList, BrioPlayerKeySetTraitObjectInVideo,
       BrioKeySetAPPNTP, BrioKeySetSDKNTP, BrioPlayerKeySetNTPTimeDiff, BrioKeySetSDKNTPServerURL);
  name(&get_audio_callback_queue);
  name(KRPManagerStateIdle, KRPManagerStatePrepared, KRPManagerStatePlaying, KRPManagerStatePaused,
       KRPManagerStateStopped, KRPManagerStateClosed);
  // Results are bound by reference, so the check doesn't depend on what kind of owning pointer a
  // factory returns, and a returned temporary is released when the statement ends. The bare 0 also
  // fixes something: C++ has no implicit conversion from int to an enum, so changing these
  // parameters to an enum type would fail here.
  name(KRPManager::create(), KRPManager::initWithType(0), KRPManager::initWithPlayerType(0),
       KRPManager::initWithOwnPlayer(true));
  // nullptr suits a raw function pointer and a std::function alike, so this line accepts either as
  // the callback type. It doesn't check the callback's own parameters; a changed callback
  // signature would pass.
  KRPManager::setLogCallback(nullptr);
  name(KRPManager::logCallback());
  KRPManager::startOpenGLESActivity();
  KRPManager::stopOpenGLESActivity();
  name(KRPManager::getVersion());
  KRPManager::setLogLevel(2);
  KRPManager::setLogConfig(BrioPlayerLogConfig());
  KRPManager::setHttpDNSHostIP(Value());
  KRPManager::setGlobalMute(false);
  KRPManager::setPlayingEventTimeInterval(5);
  name(KRPManager::playingEventTimeInterval());
  KRPManager::setPlayingFollowsTimeControlStatus(false);
  // Two of the names in this call differ by a single letter, `recommendedResolution...` and
  // `recommendedrResolution...`. Both are public functions that must keep linking, so the second
  // is not a duplicate to be removed.
  name(KRPManager::executeZyPlayerCommand(0, 0, 0, Value()), KRPManager::recommendedResolutionDegradeSequence(),
       KRPManager::recommendedrResolutionDegradeSequence(),
       KRPManager::sortedResolutionsInDegradeOrderWithResolutions({}),
       KRPManager::liveStreamInfoWithMonitorLog(Value()));
}

// Each listener arrives as a const shared pointer to its interface, so the setters are checked
// against the exact type an app would hold. The main observer and the delegate are also read back;
// for the other three, only the setter is named in this function.
void playerListeners(KRPManager& player, const std::shared_ptr<BrioPlayerObserver>& observer,
                     const std::shared_ptr<KRPDelegate>& delegate, const std::shared_ptr<KRPAppInfoFetcher>& fetcher,
                     const std::shared_ptr<KRPLoudnessObserver>& loudness,
                     const std::shared_ptr<KRPAudioInfoObserver>& volume) {
  player.setObserver(observer);
  name(player.observer());
  player.setDelegate(delegate);
  name(player.delegate());
  player.setAppInfoFetcher(fetcher);
  player.setLoudnessObserver(loudness);
  player.setAudioVolumeObserver(volume);
  player.setStrategyInfoRequest(nullptr);
  player.setIsRtsChoosenByLOB(nullptr);
}

void playerStreams(KRPManager& player, const BrioPlayerStreamData& data) {
  player.setConfig(BrioPlayerConfiguration());
  player.setPlayUrl("u");
  player.setPlayStreamData(data);
  player.setUrlHostIP(Value());
  // The key is one of the constants named in `playerClass`, so this line also checks that such a
  // constant has the type `setProperty` expects.
  player.setProperty(BrioPlayerKeySetHurryTime, Value());
  player.setShouldIgnoreSettings(false);
  name(player.shouldIgnoreSettings());
  player.setSettings({});
  name(player.settings());
  player.setBizSessionId(std::nullopt);
  name(player.bizSessionId());
  player.setIpMappingTable(Value());
  name(player.ipMappingTable(), player.shouldTryAllResolvedIPAddresses(), player.currentItem());
  player.setupVideoProcessingByUser(false);
  player.setResetWhenPreloadError(false);
  name(player.resetWhenPreloadError());
  player.setEnableIgnoreVideoRenderWhenAudioStream(false);
  name(player.enableIgnoreVideoRenderWhenAudioStream());
}

// The order of these calls is not an example of use: `prepare` and `preload` come after `close`
// and `destroy`. That has no effect here because the body is compiled without being run, but it
// shouldn't be copied into an app.
void playerPlayback(KRPManager& player, const BrioPlayerStreamData& data) {
  player.play();
  player.pause();
  player.stop();
  player.close();
  player.reset();
  player.destroy();
  name(player.state(), player.videoFrameDidRender(), player.isPlaying());
  player.updateProgress();
  player.replaceCurrentItemWithURL("u");
  player.prepare(data);
  player.preload(data);
  name(player.setPullControlMessageInfo("{}"));
}

void playerResolutionAndNetwork(KRPManager& player) {
  name(player.isSupportResolutionSwitch(BrioPlayerResolutionHD));
  // Two sets of resolution constants meet in this function. This call takes a
  // `BrioPlayerResolution` value, while `switchToResolution` two lines down takes a
  // `KRPMediaResolutionType` one. `BrioPlayerStream`, in the block for its header, names
  // conversions between the two sets.
  player.switchResolution(BrioPlayerResolutionHD);
  player.switchToZephVC1URLIfPossible();
  player.switchToResolution(KRPMediaResolutionTypeHD, nullptr);
  player.smoothlySwitchCurrentItemResolution(KRPMediaResolutionTypeHD, 1, nullptr);
  player.setRequiredReqParams(std::nullopt);
  name(player.requiredReqParams());
  player.updateSVCParamsWithEnabled(false, 0, 0);
  player.setUsingCellularNetwork(false);
  name(player.switchToCellularNetwork(0, ""), player.switchToDefaultNetwork(0, ""));
}

void playerPictureAndSound(KRPManager& player) {
  player.setPlayerVolume(1);
  name(player.playerVolume());
  player.setIgnoreAudioInterruption(false);
  name(player.ignoreAudioInterruption());
  name(player.playerView());
  // The three render setters take a bare 0, so their parameters have to stay reachable from an
  // int. `enableVideoFrameObserver` further down is given named constants instead, which lets its
  // parameters be enum types.
  player.setRenderFillMode(0);
  player.setRenderRotation(0);
  player.setRenderMirror(0);
  name(player.playerViewScaleMode(), player.playerViewRotateType(), player.playerViewAlignMode());
  player.setPlayerViewAlignMode(0);
  // Despite the `set` prefix this function gives a result, so it goes through `name`. Changing it
  // to return void would fail the compile here.
  name(player.setViewPresetSize());
  name(player.snapshot());
  player.takeScreenShot(nullptr);
  name(player.cropCopyPixelBuffer(0, 0, 1, 1), player.didVideoProcessingOpened());
  player.enableVideoFrameObserver(true, BrioPlayerVideoPixelFormatBGRA, BrioPlayerVideoBufferTypeRawData);
  player.enableAudioFrameObserver(true, true);
  player.setEnableSuperResolution(false);
  player.setShouldUseVideoFrameInViceView(false);
  player.setEnableAudioProcessorInPlaying(false);
  player.setEnableAudioRecording(false);
}

void playerOptions(KRPManager& player) {
  player.setOptionValue(Value(1), 5);
  // `setMute` and `setMuted` are separate public functions, and each needs its own line to stay
  // covered, while the state is read back through `isMute` alone.
  player.setMute(false);
  player.setMuted(false);
  name(player.isMute());
  player.addExtraHttpRequestHeadersByUser(Value());
  player.setOptimumNodeInfoRequest(nullptr);
  player.setPreferredToHTTPDNS(false);
  name(player.isPreferredToHTTPDNS());
  player.setShouldUseLiveDNS(true);
  name(player.shouldUseLiveDNS());
  player.setHardwareDecode(true);
  name(player.isHardwareDecode());
  player.setRetryTimeLimit(0);
  player.setRetryTimeInternal(0);
  player.setRetryCountLimit(0);
  // A literal 0 converts equally well to several types, including floating-point and pointer
  // types. If `setValue` or `setFloatValue` gained another overload, these calls could become
  // ambiguous, and the arguments would then need explicit types.
  player.setValue(0, 0);
  player.setFloatValue(0, 0);
  name(player.optimumNodeInfoRequest());
  player.setFastOpenDuration(0);
  name(player.currentSmoothResolution(), player.isClockSynchronizationEnabled());
  player.setVideoCropAreaFrame(Rect());
  name(player.videoCropAreaFrame(), player.videoAreaFrame());
  player.setEffect(Value());
  name(player.copyPixelBuffer(), player.renderingFPS(), player.currentMetaDataInfo(),
       player.currentAudioStreamDecibel(), player.currentPlayerDebugState());
}

void playerClockAndMonitoring(KRPManager& player) {
  player.setAppNTPEnabled(false);
  name(player.isAppNTPEnabled());
  player.setNtpTimeDiffByApp(0);
  name(player.ntpTimeDiffByApp());
  // These readings are evaluated as arguments of one call, and C++ doesn't fix the order in which
  // function arguments are evaluated. That is harmless in a compile check; code that needs
  // readings in a given order should use separate statements.
  name(player.downloadSpeedInKbps(), player.downloadSpeedBasedFLVTagInKbps(), player.estimatedBandwidthInKbps(),
       player.bandwidthEstimationSamplesAverage(), player.estimatedBandwidthStandardDeviation(),
       player.bandwidthEstimationSamplesStandardDeviation(), player.currentBufferInMilliSeconds(),
       player.maxCacheDurationInSeconds(), player.isBufferingQueueFull(), player.shouldReportTimeSeries());
  player.setShouldReportTimeSeries(false);
  name(player.commonTag());
  player.setCommonTag(std::nullopt);
  player.setProjectKey(std::nullopt);
  player.setPreviewFlag(false);
  name(player.debugInfoItems(), player.formattedDebugInfoItems(), player.formattedDebugInfo(), player.connectionInfo(),
       player.liveInfoItems(), player.getVideoStreamInfo(), player.getStreamList());
}

// ---- <brio/player_observer.h> ---------------------------------------------------------------------------------------

void listeners() {
  // A pointer to member requires the function to be public and not overloaded. For a virtual
  // function, the common C++ ABIs store a table position in such a pointer rather than an address,
  // so an entry of that kind checks the declaration and asks nothing of the linker.
  name(&BrioPlayerObserver::onError, &BrioPlayerObserver::onPlayerStatusUpdate,
       &BrioPlayerObserver::onFirstVideoFrameRender, &BrioPlayerObserver::onFirstAudioFrameRender,
       &BrioPlayerObserver::onStallStart, &BrioPlayerObserver::onStallEnd, &BrioPlayerObserver::onVideoRenderStall,
       &BrioPlayerObserver::onAudioRenderStall, &BrioPlayerObserver::onVideoSizeChanged,
       &BrioPlayerObserver::onResolutionSwitch, &BrioPlayerObserver::onReceiveSeiMessage,
       &BrioPlayerObserver::onReceiveBinarySeiMessage, &BrioPlayerObserver::onMainBackupSwitch,
       &BrioPlayerObserver::onStatistics, &BrioPlayerObserver::onMonitorLog, &BrioPlayerObserver::onSnapshotComplete,
       &BrioPlayerObserver::onRenderVideoFrame, &BrioPlayerObserver::onRenderAudioFrame,
       &BrioPlayerObserver::onStreamFailedOpenSuperResolution, &BrioPlayerObserver::getDrmResourceLoaderCertificateData,
       &BrioPlayerObserver::getDrmResourceLoaderLicenseUrl);
  name(&KRPDelegate::recieveError, &KRPDelegate::receivePlayerErrorForDebug, &KRPDelegate::onStreamDryup,
       &KRPDelegate::startRender, &KRPDelegate::stallStart, &KRPDelegate::stallEnd, &KRPDelegate::loadStateChanged,
       &KRPDelegate::itemStatusChanged, &KRPDelegate::managerPlayerItemStatusDidChange,
       &KRPDelegate::managerVideoSizeDidChange, &KRPDelegate::onNetworkQualityChanged, &KRPDelegate::onResolutionSwitch,
       &KRPDelegate::managerDidAutomaticallySwitchFromPreviousResolution,
       &KRPDelegate::managerShouldAutomaticallySwitchCurrentResolution,
       &KRPDelegate::playerItemWillSwitchFromPreferences, &KRPDelegate::playerItemDidSwitchFromPreviousPreferences,
       &KRPDelegate::playerItemDegradeFailed, &KRPDelegate::managerDidReceiveSEI,
       &KRPDelegate::managerDidReceiveBinarySei, &KRPDelegate::managerDidReceiveImmidiatlySei,
       &KRPDelegate::managerVideoCropAreaDidChange, &KRPDelegate::managerVideoCropAreaDidAutomaticallyChange,
       &KRPDelegate::managerWillOpenAudioRender, &KRPDelegate::managerWillOpenAudioProcessInAudioRecord,
       &KRPDelegate::managerWillProcessAudioFrame, &KRPDelegate::managerWillProcessAudioFrameInAudioRecord,
       &KRPDelegate::managerPerformRequest, &KRPDelegate::onMonitorLog);
  // Smaller interfaces share this call. `KRPSettingsManagerDataSource` and
  // `BrioPlayerGlobalObserver` also appear as parameter types in `settingsStore` and
  // `globalManager`, but those functions only pass them on; their members are named here.
  name(&KRPAppInfoFetcher::getAppInfo, &KRPAppInfoFetcher::getEffectModel, &KRPLoudnessObserver::onLoudness,
       &KRPAudioInfoObserver::onAudioVolume, &KRPSettingsManagerDataSource::currentSettings,
       &KRPSettingsManagerDataSource::currentCommonParams, &KRPEventLogReporter::reportTEVRIN,
       &BrioPlayerGlobalObserver::onMonitorLog);
}

// ---- <brio/player_view.h> -------------------------------------------------------------------------------------------

void playerView(BrioPlayerView& view) {
  view.setFrame(Rect());
  // `Surface{}` is built without arguments twice, once to pass to `draw` and once to ask
  // `isValid`, so an app must be able to create an empty surface. `draw` has to return something,
  // since its result is an argument here.
  name(view.frame(), view.bounds(), view.draw(Surface{}), Surface{}.isValid());
}

// ---- <brio/run_loop.h>, <brio/dispatch_queue.h>, <brio/notification_center.h>, <brio/registry.h>, <brio/network.h>

void platform(DispatchQueue& queue) {
  // The loop functions are named by address, so their arguments aren't checked. The queue below is
  // used through real calls instead, which also covers its parameters.
  name(&main_loop::run, &main_loop::quit, &main_loop::runDue, &main_loop::setWakeUp, &main_loop::post,
       &main_loop::isCurrent);
  // A second queue is built only to check the constructor and destructor, because the `queue`
  // parameter exercises neither. It is destroyed when the function ends, after the two
  // subscriptions declared later, since locals go in reverse order.
  DispatchQueue serial("q");
  name(queue.label());
  queue.async(nullptr);
  queue.sync(nullptr);
  queue.waitUntilIdle();
  // The result type is written out, so `observe` must give something that converts to
  // `Subscription`; `auto` would let a different type through. The next line adds a third
  // argument, which checks the longer form of the call as well.
  Subscription first = notification_center::observe("n", nullptr);
  Subscription second = notification_center::observe("n", nullptr, nullptr);
  notification_center::post(Notification{});
  name(kApplicationDidEnterBackgroundNotification, kApplicationWillEnterForegroundNotification);
  // The same component constant is used to provide, make and look up, so the three registry
  // functions must agree on its type. nullptr stands in for the maker and fits a function pointer
  // or a std::function.
  registry::provide(kEventLogReporterComponent, nullptr);
  name(registry::make(kEventLogReporterComponent), registry::isProvided(kEventLogReporterComponent));
  setResolverIdentificationHost("h");
  name(PixelBuffer::create(PixelBuffer::Format::BGRA, 1, 1));
}

}  // namespace public_face

// The program needs an entry point to link as an executable. Its exit code of 0 says only that the
// program could be loaded and started; the check itself is complete once compiling and linking
// have succeeded.
int main() { return 0; }
