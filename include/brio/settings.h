#pragma once

#include <memory>
#include <optional>

#include <brio/export.h>
#include <brio/value.h>

/// The library's tunable switches and numbers, and how a host supplies them.
///
/// Every setting has a fixed default. A host that wants other values implements a settings source and hands it
/// to `settings::setDataSource`:
///
///     class MySettings : public brio::KRPSettingsManagerDataSource {
///       std::optional<brio::Value> currentSettings() override {
///         return brio::Value{{brio::KRPSettingsItemKeyMaxCacheSeconds, 20}};
///       }
///     };
///     auto source = std::make_shared<MySettings>();   // the host keeps it alive
///     brio::settings::setDataSource(source);
///     brio::settings::updateCurrentSettings();
///
/// Values are numbers (a boolean is a number), texts, arrays and dictionaries. A dictionary under the key
/// "live_krp_settings" is a nested block whose keys drop the "sdk_": "live_sdk_max_cache_seconds" is looked up
/// there as "live_max_cache_seconds". A switch or a number may also come as its text ("1", "15").
namespace brio {

/// The host's settings source. The library holds it weakly and calls it on whichever thread reads a setting
/// while the settings are not yet loaded, or calls `updateCurrentSettings`, and never under a lock of its own.
/// So it must be safe from any thread.
class BRIO_EXPORT KRPSettingsManagerDataSource {
 public:
  virtual ~KRPSettingsManagerDataSource() = default;

  /// The settings by key. Nothing (the default) means the source does not supply settings at all, and the
  /// library keeps what it has; a null value means the source has none right now.
  virtual std::optional<Value> currentSettings() { return std::nullopt; }
  /// Common parameters handed on to the sub-configurations of a play; null when there are none.
  virtual Value currentCommonParams() { return nullptr; }
};

namespace settings {

/// Replaces the source, which the library holds weakly: the host keeps it alive. Its settings are taken at the
/// first read of any setting, or later only at `updateCurrentSettings`: a source set after the library has read a
/// setting waits for that call. Without a live source the settings taken before stay, and defaults answer for the
/// rest. Any thread.
BRIO_EXPORT void setDataSource(const std::shared_ptr<KRPSettingsManagerDataSource>& source);
/// Takes the settings from the source again. Any thread.
BRIO_EXPORT void updateCurrentSettings();
/// {"settings_info": "key:value, key:value"}, the settings taken at the last update, or "none". For monitoring.
BRIO_EXPORT Value settingsInfo();

}  // namespace settings

// The keys of the settings. All but two start with "live_sdk_"; "live_settings_state" is not read by the library.
// clang-format off
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyIsFastOpenEnabled[] = "live_sdk_fast_open_enable";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyIsH264HardwareDecodeEnabled[] = "live_sdk_h264_hardware_decode_enable";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyIsZephVC1HardwareDecodeEnabled[] = "live_sdk_zephvc1_hardware_decode_enable";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyShouldReportTimeSeries[] = "live_sdk_should_report_time_series";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyShouldReportSessionStop[] = "live_sdk_should_report_session_stop";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyMaxCacheSeconds[] = "live_sdk_max_cache_seconds";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyIsHurryEnabled[] = "live_sdk_net_adaptive_enable";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyHurryTime[] = "live_sdk_net_adaptive_hurry_time";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeySlowPlayTime[] = "live_sdk_net_adaptive_slow_time";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyCatchupSpeed[] = "live_sdk_net_adaptive_hurry_speed";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeySlowPlaySpeed[] = "live_sdk_net_adaptive_slow_speed";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyIgnoreVideoBufferring[] = "live_sdk_ignore_video_bufferring";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyIsHTTPKDegradeEnabled[] = "live_sdk_httpk_degrade_enabled";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyIsNTPSyncEnabled[] = "live_sdk_ntp_sync_enable";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyClientServerTimeDiff[] = "time_diff_server_and_client";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyIsFPSProbeSize[] = "live_sdk_fps_probe_size";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyIsEnableAdaptedWatermark[] = "live_sdk_enable_adapted_watermark";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyIsStartPlayAudioBufferThreshold[] = "live_sdk_start_play_audio_buffer_threshold";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyIsBufferingEndIgnoreVideo[] = "live_sdk_buffering_end_ignore_video";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyIsAdvancedBufferringCheckEnabled[] = "live_sdk_advanced_bufferring_check_enabled";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyIsHTTPDNSEnabled[] = "live_sdk_http_dns_enabled";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyIsZephVC1DegradeEnabled[] = "live_sdk_zephvc1_degrade_enabled";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyIsResolutionDegradeEnabled[] = "live_sdk_resolution_degrade_enabled";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyResolutionDegradeConditionStallCount[] = "live_sdk_resolution_degrade_condition_stall_count";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyAudioRenderDeviceType[] = "live_sdk_audio_render_device_type";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyWQCodecDropNALUEnabled[] = "live_sdk_wqcodec_drop_nalu_enabled";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyTCPFastOpenEnabled[] = "live_sdk_tcp_fast_open_enabled";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyPlayerViewRenderType[] = "live_sdk_player_view_render_type";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyHTTPDNSServerHost[] = "live_sdk_http_dns_server_host";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyVideoAutoCropEnabled[] = "live_sdk_video_auto_crop_enabled";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyPacketDidReceiveCallbackEnabled[] = "live_sdk_packet_did_receive_callback_enabled";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyRepeatedDataDroppingEnabled[] = "live_sdk_repeated_data_dropping_enabled";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyFrameWillRenderCallbackEnabled[] = "live_sdk_frame_will_render_callback_enabled";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyShouldUseAudioPool[] = "live_sdk_should_use_audio_pool";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyShouldUseAudioGraphPool[] = "live_sdk_should_use_audio_graph_pool";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyShouldEnableRenderStall[] = "live_sdk_should_enable_render_stall";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyShouldConfigPlayerAsynchronously[] = "live_sdk_should_config_player_asynchronously";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyDroppingRepeatingDataDTSMaxDiff[] = "live_sdk_dropping_repeating_data_dts_max_diff";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyStartRenderIgnoreWindowSize[] = "live_sdk_start_render_ignore_window_size";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeySuperResolutionEnabled[] = "live_sdk_super_resolution_enabled";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeySRResolutionBlockList[] = "live_sdk_sr_resolution_block_list";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyPlayerLogCallbackEnabled[] = "live_sdk_player_log_callback_enabled";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyShouldTryAllResolvedIPAddresses[] = "live_sdk_should_try_all_resolved_ip_addresses";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyQzPlayerCanPlayAtBackgroundWhenInPictureInPictureWrapper[] = "live_sdk_qzplayer_can_play_at_background_when_in_picture_in_picture_wrapper";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyQzPlayerAudioVolumeBalanceEnable[] = "live_sdk_audio_volume_balance_enable";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyQzPlayerAudioVolumeBalancePregain[] = "live_sdk_audio_volume_balance_pregain";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyQzPlayerAudioVolumeBalanceThreshold[] = "live_sdk_audio_volume_balance_threshold";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyQzPlayerAudioVolumeBalanceRatio[] = "live_sdk_audio_volume_balance_ratio";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyQzPlayerAudioVolumeBalancePredelay[] = "live_sdk_audio_volume_balance_predelay";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyPTSSyncedSEINotificationEnabled[] = "live_sdk_pts_synced_sei_notification_enabled";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyNTPServerName[] = "live_sdk_ntp_server_name";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyStartRenderCallbackTriggeringMode[] = "live_sdk_start_render_callback_triggering_mode";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyUseRearPlayerCore[] = "live_sdk_use_rear_player_core";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyRTCFallbackThreshodInMilliseconds[] = "live_sdk_rtc_fallback_threshold";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyAVStackEnabled[] = "live_sdk_av_stack_enabled";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyFormatFallbackList[] = "live_sdk_format_fallback_list";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyStallRetryTimeIntervalInMilliseconds[] = "live_sdk_stall_retry_time_interval_manager";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyDecodeMultiSEIEnabled[] = "live_sdk_enable_decode_multi_sei";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyNotifySEIImmediatelyBeforeFirstFrameEnabled[] = "live_sdk_notify_sei_immediately_before_first_frame_enabled";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyMarkingParsedSEIEnabled[] = "live_sdk_marking_parsed_sei_enabled";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyEnableCMAFFastMode[] = "live_sdk_enable_cmaf_fast_mode";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyEnableCMAFVideoMPDRefresh[] = "live_sdk_enable_cmaf_video_mpd_refresh";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyDroppingDTSRollbackFrameEnabled[] = "live_sdk_dropping_dts_rollback_frame_enabled";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyLowLatencyFLVDefaultStrategyMap[] = "live_sdk_low_latency_flv_default_strategy_map";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyHandleBackgroundInAvViewEnebled[] = "live_sdk_handle_background_in_av_view_enebled";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeySkipSetSameWindowEnabled[] = "live_sdk_skip_set_same_window_enabled";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyAvoidUnnecessarySettingsConfigureEnabled[] = "live_sdk_avoid_unnecessary_settings_configure_enabled";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyCacheVoiceIDEnabled[] = "live_sdk_cache_voice_id_enabled";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyEnableAudioClockOffset[] = "live_sdk_audio_clock_offset_enabled";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyIgnoreBackgroundRenderStallEnabled[] = "live_sdk_ignore_background_render_stall_enabled";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyDRMKeyRequestRetryTimes[] = "live_sdk_drm_license_server_retry_limit";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeySetupPlayerViewInAdvanceEnabled[] = "live_sdk_setup_player_view_in_advance_enabled";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyAutoTestScript[] = "live_sdk_auto_test_script";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyShouldLogToConsole[] = "live_sdk_should_log_to_console";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyShouldDrawBorderOfPlayerView[] = "live_sdk_should_draw_border_of_player_view";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyForbiddenZephvc1SoftwareDecode[] = "live_sdk_zephvc1_software_decode_forbidden";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyEnabledSoftwareDecodeFallback[] = "live_sdk_fallback_software_decode_enable";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyShouldUseLiveStreamStrategySDK[] = "live_sdk_should_use_live_stream_strategy_sdk";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyShouldReportByTevrin[] = "live_sdk_should_report_by_tevrin";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyEnableUseNewSessionId[] = "live_sdk_enable_use_new_session_id";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyEnableUseNewEventIndex[] = "live_sdk_enable_use_new_event_index";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyForceEnableUseMetalRender[] = "live_sdk_force_enable_use_metal_render";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyShouldIgnoreCheckMetalDevice[] = "live_sdk_should_ignore_check_metal_device";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyAllowToChangeLogCallbackValue[] = "live_sdk_allow_change_log_callback";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyShouldUseTraitObjectInVideo[] = "live_sdk_should_use_trait_object_in_video";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyShouldUseTraitObjectInAudio[] = "live_sdk_should_use_trait_object_in_audio";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyEnablePreCreatedPlayer[] = "live_sdk_enable_pre_created_player";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyEnablePreparePreConnect[] = "live_sdk_enable_prepare_preconnect";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyEnablePreProcess[] = "live_sdk_enable_pre_process";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyEnablePlayerPrepareOptimize[] = "live_sdk_enable_player_prepare_optimize";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyEnablePlayerPostPrepare[] = "live_sdk_enable_player_post_prepare";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyPlayerPostPrepareCallStartMoment[] = "live_sdk_enable_player_post_prepare_call_start_moment";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyEnableUseStopState[] = "live_sdk_enable_use_stop_state";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyEnableAudioSession[] = "live_sdk_enable_audio_session";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyEnableSetEffectUseLock[] = "live_sdk_enable_set_effect_use_lock";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyDisableStopInReset[] = "live_sdk_disable_stop_in_reset";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyEnableParseDNSNoBlock[] = "live_sdk_enable_Parse_dns_No_Block";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyEnablePlayerStopAsync[] = "live_sdk_enable_player_stop_async";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyUpdateTraitObjectOptionsBeforePlay[] = "live_sdk_update_trait_object_options_before_play";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyUpdateTraitObjectOptionsWithoutCache[] = "live_sdk_update_trait_object_options_without_cache";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyShouldUseLiveCallbackTraitObject[] = "live_sdk_should_use_live_callback_trait_object";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyShouldTryCorrectLiveStreamSessionID[] = "live_sdk_should_try_correct_live_stream_session_id";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyEnableSetCommonTraceConfig[] = "live_sdk_enable_set_common_trace_config";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyEnableReportPullRestart[] = "live_sdk_enable_report_pull_restart";
BRIO_EXPORT inline constexpr char KRPSettingsItemKeyLiveSettingsState[] = "live_settings_state";
// clang-format on

}  // namespace brio
