// The built-in default trees of the strategy configurations. Each tree is a table of leaves, one row a line, with
// nested keys written as a path ("NetworkAdapt/Enabled"). The kind of each number matters to its consumers, which
// read integers, doubles and booleans differently.

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "platform/text.h"
#include "settings/setting_manager.h"

namespace brio {
namespace {

using TextList = std::span<const std::string_view>;

// A row of a default table. The path and any text are views of string literals and a list is a
// span over a static array, so a row owns nothing and whatever it points at must have static
// storage.
struct Leaf {
  std::string_view path;
  // The literal picks the alternative: 2000 becomes int64_t, 1.2 a double, true a bool and
  // "normal" a text view. The variant's converting constructor rejects narrowing, so a plain 1
  // cannot turn into a bool or a double. Changing 1 to 1.0 or to true in a table therefore changes
  // the kind of the value in the tree.
  std::variant<int64_t, double, bool, std::string_view, TextList> value;
};

// Turns a row's value into a tree value by visiting the variant, with a branch for the kinds that
// need copying and a common one for the rest. The result owns its texts and keeps no view into the
// table.
Value toValue(const Leaf& leaf) {
  return std::visit(
      [](const auto& value) -> Value {
        using Kind = std::decay_t<decltype(value)>;
        // The branches are chosen at compile time for each alternative, so the last one is
        // compiled just for int64_t, double and bool.
        if constexpr (std::is_same_v<Kind, std::string_view>) {
          return std::string(value);
        } else if constexpr (std::is_same_v<Kind, TextList>) {
          // Starting from an explicit array makes an empty list come out as an empty array instead
          // of null.
          Value list = Value::array();
          for (const std::string_view text : value) list.emplace_back(std::string(text));
          return list;
        } else {
          // Numbers and booleans convert directly, which keeps an integer an integer and a boolean
          // a boolean.
          return value;
        }
      },
      leaf.value);
}

/// Writes `leaves` into `tree` below `prefix`, making the dictionaries on the way.
void addLeaves(Value& tree, std::string_view prefix, std::span<const Leaf> leaves) {
  // Rows are applied in table order, so a later row with the same path replaces the earlier value.
  // A row "A" placed after "A/B" would replace the whole dictionary at "A".
  for (const Leaf& leaf : leaves) {
    // The walk starts again at the root for each row, since the previous row left the pointer on
    // its own leaf.
    Value* node = &tree;
    // An empty prefix adds no key at all, so the paths then start at the root of the tree.
    std::vector<std::string> keys = prefix.empty() ? std::vector<std::string>() : split(prefix, "/");
    // Prefix keys come first, then those of the path: prefix "EngineParams" with path
    // "engine_Log/adm_level" gives EngineParams, engine_Log, adm_level.
    for (std::string& key : split(leaf.path, "/")) keys.push_back(std::move(key));
    for (const std::string& key : keys) {
      // A key that was just created holds no dictionary yet and becomes an empty one here, while a
      // dictionary made by an earlier row is kept and added to. A plain value standing in the way
      // is dropped, so no path in a table may be the beginning of another.
      if (!node->is_object()) *node = Value::object();
      // The pointer moves to the entry inside the tree, not to a copy, so the assignment after the
      // loop lands in the caller's tree.
      node = &(*node)[key];
    }
    *node = toValue(leaf);
  }
}

// Builds a fresh tree from one table, rooted at the top level. Starting from a dictionary means
// that an empty table gives an empty dictionary and not null.
Value treeOf(std::span<const Leaf> leaves) {
  Value tree = Value::object();
  addLeaves(tree, "", leaves);
  return tree;
}

// A named array because the row below stores a span over it; the span does not keep its elements
// alive.
constexpr std::string_view kDefaultFormatFallbackList[] = {"lls"};

// Keys are the public property keys, whose texts equal their names.
constexpr Leaf kSettingOrOptions[] = {
    {"BrioPlayerKeySetHurryEnable", 0},
    {"BrioPlayerKeySetHurryTime", 2000},
    {"BrioPlayerKeySetHurrySpeed", 1.2},
    {"BrioPlayerKeySetSlowTime", 200},
    {"BrioPlayerKeySetSlowSpeed", 0.9},
    {"BrioPlayerKeySetReportTevrinEnable", 1},
    {"BrioPlayerKeySetReportKernelLogEnable", 0},
    {"BrioPlayerKeySetFormatFallbackList", TextList(kDefaultFormatFallbackList)},
    {"BrioPlayerKeySetTraitObjectInVideo", true},
};

// No path here has a slash, so the tree is a single flat dictionary. ABRSafeBuffer is the one
// double; ABRTargetBuffer, written 2, is an integer.
constexpr Leaf kABRSDKParams[] = {
    {"ABRMethod", 5},           {"ABRSafeBuffer", 0.5},     {"ABRTargetBuffer", 2},     {"EnableABRCheckEnhance", 1},
    {"EnableAbrCodecCheck", 0}, {"ABRCheckInterval", 1000}, {"ABRCounterThreshold", 1},
};

// A flat dictionary of integers. The switches are the number 1 and not true, which keeps them in
// the same kind as QuicVersion.
constexpr Leaf kQuic[] = {
    {"EnableSaveSCFG", 1},
    {"ProtocolDowngrade", 1},
    {"QuicVersion", 43},
    {"FixStreamFinAndRst", 1},
};

// Every path begins with FLVTagBaseSpeed, so the tree has one top-level key holding a dictionary
// of six. Enable is 2, a value that a boolean could not tell from 1.
constexpr Leaf kFLVBandwidthEstimated[] = {
    {"FLVTagBaseSpeed/Enable", 2},
    {"FLVTagBaseSpeed/EnableAudioTag", 0},
    {"FLVTagBaseSpeed/UpdateInterval", 1000},
    {"FLVTagBaseSpeed/UpperBound", 1000000000},
    {"FLVTagBaseSpeed/LowerBound", 0},
    {"FLVTagBaseSpeed/WindowLength", 30000},
};

// Top-level leaves are mixed with a nested NetworkAdapt dictionary, which its first row creates
// and the following ones fill. HurrySpeed is a double (1.1) but SlowSpeed is the integer 1, and
// FastOpenDuration is negative, so a reader needs a signed type.
constexpr Leaf kLowLatencyFLV[] = {
    {"EnableStrategySDKEnable", 1},
    {"BufferDataMs", 1000},
    {"EnableLowLatencyFLV", 0},
    {"FastOpenDuration", -500},
    {"NetworkAdapt/EnableFixPtsShift", 1},
    {"NetworkAdapt/Enabled", 0},
    {"NetworkAdapt/HurryMillisecond", 1800},
    {"NetworkAdapt/HurrySpeed", 1.1},
    {"NetworkAdapt/HurryStartMs", 2500},
    {"NetworkAdapt/HurryStopType", 1},
    {"NetworkAdapt/HurryTime", 1800},
    {"NetworkAdapt/HurryType", 0},
    {"NetworkAdapt/SlowSpeed", 1},
    {"PlayingIntervalMs", 20000},
};

// The five rows of strategy_360_1080 share one dictionary three levels down. Paths split at
// slashes alone, so the underscores stay part of the key, and the two limits remain single texts
// such as "0_30".
constexpr Leaf kPXF[] = {
    {"NNSR/EnableUsePXFConfig", 1},
    {"NNSR/UsePXF", 1},
    {"NNSR/Enabled", 0},
    {"NNSR/StrategyConfig/strategy_360_1080/PxfAlgorithType", 5},
    {"NNSR/StrategyConfig/strategy_360_1080/PxfScaleType", 5},
    {"NNSR/StrategyConfig/strategy_360_1080/FpsLimit", "0_30"},
    {"NNSR/StrategyConfig/strategy_360_1080/ResolutionLimit", "360_640_1080_1920"},
    {"NNSR/StrategyConfig/strategy_360_1080/UseSoft", 0},
};

// The bounds come in pairs that must keep the lower value below the upper one: 5 and 30 for the
// frame rate, 720 and 1922 for the longer side, 540 and 1442 for the shorter. PXFOverflowRatio is
// the one double.
constexpr Leaf kPXFSharpen[] = {
    {"PXFASF/PXFGlobalThres", 3},           {"PXFASF/PXFInitAsync", 1},         {"PXFASF/PXFInitialWeight", 1200},
    {"PXFASF/PXFOverflowRatio", 0.1},       {"PXFASF/PXFSharpAlgoType", 1},     {"PXFASF/PXFWeightThres", 3},
    {"PXFASF/EnablePXFAdaptive", 1},        {"PXFASF/EnablePXFSharpSync", 1},   {"PXFASF/Enabled", 1},
    {"PXFASF/FrameRateLowerBound", 5},      {"PXFASF/FrameRateUpperBound", 30}, {"PXFASF/LongerSideLowerBound", 720},
    {"PXFASF/LongerSideUpperBound", 1922},  {"PXFASF/LowWeightThres", 1},       {"PXFASF/ShorterSideLowerBound", 540},
    {"PXFASF/ShorterSideUpperBound", 1442},
};

// The RTM tree: its top level, the engine parameters with the jitter buffer's apart, and the RTC profile.

constexpr Leaf kRTM[] = {
    {"DisableGetRtsTrace", 1},   {"DisableRTSPlayingInfo", 1}, {"EnableFixAbnormalDestruct", 1},
    {"EnableHttpInRTS", 1},      {"EnableMiniSdp", 1},         {"EnablePreload", 0},
    {"EnableRTMSessionStop", 1}, {"EnableRtsSDK", 5},          {"EnableSDKDns", 1},
    {"FallbackThreshold", 2000}, {"MaxRetryCount", -1},        {"PlayingLogInterval", 100},
};

// Put in front of the jitter buffer's paths: "video/stats/stall_stat_thresh" ends up six keys
// deep, under EngineParams, client_network, jitter_buffer, video and stats.
constexpr std::string_view kJitterBuffer = "EngineParams/client_network/jitter_buffer";

// Paths are relative to kJitterBuffer. The "audio" and "video" dictionaries at this level are
// separate from those of the same name below "public_params". Switches written true or false are
// real booleans here, unlike the 0 and 1 of the top-level RTM table.
constexpr Leaf kRTMJitterBuffer[] = {
    {"audio/buffer_manager/buffer_delay_ms_max", 5000},
    {"audio/delay_estimator/common/declined_interval_ms_min", 1000},
    {"audio/delay_estimator/common/history_ms_max", 1000},
    {"audio/delay_estimator/common/plc_fb_consecutive_num_max", 3},
    {"audio/delay_estimator/peak_detector/enable_peak_detect", true},
    {"audio/delay_estimator/peak_detector/enable_peak_ignore_reordered", true},
    {"audio/delay_estimator/peak_detector/high_peak_delay_ms_max", 2000},
    {"audio/delay_estimator/peak_detector/high_peak_keep_ms_min", 8000},
    {"audio/delay_estimator/peak_detector/low_peak_delay_ms_max", 400},
    {"audio/delay_estimator/peak_detector/low_peak_keep_ms_min", 20000},
    {"audio/delay_estimator/quick_histogram/jitter_confidence_level", 0.97},
    {"audio/delay_estimator/quick_histogram/quick_hist_version", 1},
    {"audio/flexible_render/adapt_scale/buffer_level_range", 6},
    {"audio/flexible_render/adapt_scale/scale_mode", "normal"},
    {"common/audience_adaptive_ms", 0},
    {"common/mute_adaptive_version", 0},
    {"common/ntp_sync/enable_stable_remote_ntp_offset", false},
    {"common/ntp_sync/remote_ntp_sync_duration", 60000},
    {"public_params/audio/jitterbuffer_mode", "normal"},
    {"public_params/audio/target_delay_ms_max", 2000},
    {"public_params/audio/target_delay_ms_min", 300},
    {"public_params/sync/audio_video/sync_mode", "default"},
    {"public_params/sync/audio_video/sync_speed", "extreme_fast"},
    {"public_params/video/jitterbuffer_mode", "normal"},
    {"public_params/video/target_delay_ms_max", 2000},
    {"public_params/video/target_delay_ms_min", 300},
    {"video/buffer_manager/packet_buffer_size_max", 16384},
    {"video/delay_estimator/common/delay_estimator_policy", "kalman"},
    {"video/delay_estimator/common/history_ms_max", 300},
    {"video/delay_estimator/common/video_jb_mode", 2},
    {"video/delay_estimator/kalman_estimator/noise_std_devs", 3.13},
    {"video/delay_estimator/kalman_estimator/peek_add_ms_max", 100},
    {"video/delay_estimator/kalman_estimator/stall_count_timeout_ms", 30000},
    {"video/delay_estimator/kalman_estimator/update_interval_ms", 120},
    {"video/flexible_render/policy", "normal"},
    {"video/flexible_render/stall_threshold", 300},
    {"video/reference_manager/max_wait_when_no_continuous_ms", 1000},
    {"video/reference_manager/refinement_version", 1},
    {"video/stats/stall_stat_thresh", 200},
};

// Paths are relative to "EngineParams". None of them starts with "client_network", so these rows
// sit beside the jitter buffer's dictionary without touching it.
constexpr Leaf kRTMEngine[] = {
    {"engine_Log/adm_level", "info"},
    {"engine_Log/default_level", "info"},
    {"engine_Log/enable_logging_into_file", false},
    {"engine_Performance/stats/on", false},
    {"engine_VNM/use_old_configure", false},
    {"engine_VPM/enable_bframe_decode", true},
    {"engine_firstFrame/force_to_send_last_packet_enabled", true},
    {"engine_firstFrame/fps_limit_seconds", 1},
    {"engine_firstFrame/store_packet_enabled", true},
    {"engine_videocodec/zephvc1/hw_dec/enable", true},
    {"engine_videocodec/hw_decode_smooth_output", false},
    {"engine_videocodec/specl_cfg/dec_slow_send_strategy/max_allowed_cache_frames", 0},
    {"targetCodec", "ZephVC1"},
};

// Flat rows that go below "RtcProfileParameter". Every value is an integer, the switches included,
// where the engine table uses booleans.
constexpr Leaf kRTCProfile[] = {
    {"orva_has_rts", 0},
    {"audio_pre_threshold", 3000},
    {"enable_bg_video_notify", 1},
    {"enable_drop_raslx_nalu", 1},
    {"enable_drop_video_frame", 1},
    {"enable_inner_audio_decoder", 1},
    {"enable_rts_nv12_render", 1},
    {"enable_rts_render_avsync", 1},
    {"enable_skip_sei_in_key_frame", 1},
    {"enable_stop_eof", 1},
    {"enable_sync_buffer_timestamp_adjust", 1},
    {"fast_first_frame", 1},
    {"firstframe_timeout", 2000},
    {"mini_sdp_port", 9929},
    {"minisdp_version", 1},
    {"offer_have_aac_config", 1},
    {"rtm_fix_start_stall", 1},
    {"rtm_switch", 8230},
    {"rts_handleLogPrint_switch", 1},
    {"rtsplay_udp_start_timeout", 2000},
    {"start_looper_in_open", 0},
    {"use_pre_codec", 1},
    {"video_pre_threshold", 3000},
};

}  // namespace

// This and the six functions after it build a new tree at each call, so a caller may change the
// result without affecting the next one.
Value BrioPlayerSettingManager::defaultSettingOrOptions() { return treeOf(kSettingOrOptions); }
Value BrioPlayerSettingManager::defaultQuicConfig() { return treeOf(kQuic); }
Value BrioPlayerSettingManager::defaultABRSDKParamsConfig() { return treeOf(kABRSDKParams); }
Value BrioPlayerSettingManager::defaultPXFConfig() { return treeOf(kPXF); }
Value BrioPlayerSettingManager::defaultPXFSharpenConfig() { return treeOf(kPXFSharpen); }
Value BrioPlayerSettingManager::defaultFLVBandwidthEstimatedConfig() { return treeOf(kFLVBandwidthEstimated); }
Value BrioPlayerSettingManager::defaultLowLatencyFLVConfig() { return treeOf(kLowLatencyFLV); }

// Builds one tree from four tables. The top-level table contains neither "EngineParams" nor
// "RtcProfileParameter", so the later tables add to it and overwrite nothing.
Value BrioPlayerSettingManager::defaultRTMConfig() {
  Value tree = treeOf(kRTM);
  addLeaves(tree, kJitterBuffer, kRTMJitterBuffer);
  // "EngineParams" already exists from the jitter buffer's rows; addLeaves finds a dictionary
  // there and adds to it.
  addLeaves(tree, "EngineParams", kRTMEngine);
  addLeaves(tree, "RtcProfileParameter", kRTCProfile);
  return tree;
}

}  // namespace brio
