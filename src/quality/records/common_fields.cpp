/*
 * Assembles the dictionary of fields that a play's log records share, starting from the event's
 * own information. commonRecordWithEvent gathers the item, its variant and its player into one
 * Record, lets derive work out the values several fields need, and then merges groups of fields
 * chosen by event name, protocol and stream format. Most groups are tables pairing a key with a
 * reader function; the rest are functions that write into the record, and some of those read what
 * earlier steps put there, so the order of the steps matters. Building a record also changes
 * state: it can replace the PCDN group list, set the source's fallback type and store Ferrow
 * answers in the variant.
 */
#include "quality/records/common_fields.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <span>

#include <fmt/format.h>

#include <brio/global_manager.h>
#include <brio/media_vocabulary.h>
#include <brio/run_loop.h>

#include "net/dns_parser.h"
#include "platform/clock.h"
#include "platform/headers.h"
#include "platform/saturate.h"
#include "platform/text.h"
#include "platform/url.h"
#include "platform/value.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "quality/events/pull_stream_event.h"
#include "stream/playable_url.h"
#include "stream/player_item.h"
#include "stream/player_item_internal.h"
#include "stream/preferences.h"
#include "support/dictionary_accessors.h"
#include "support/node_optimize_info.h"
#include "support/tool.h"

namespace brio {

// Appends without looking for duplicates. ferrowPreStep clears the list before it logs a group, so
// that a record names the latest group alone.
void KRPPcdnGroupList::logPcdnGroupList(int64_t groupId) {
  std::lock_guard lock(lock_);
  ids_.push_back(static_cast<int32_t>(groupId));  // the low 32 bits, as the module numbers groups
}

void KRPPcdnGroupList::clearPcdnGroupList() {
  std::lock_guard lock(lock_);
  ids_.clear();
}

// Builds the array while holding the lock, so the ids can't change halfway through. An empty list
// gives an empty array, not null.
Value KRPPcdnGroupList::safeCopyPcdnGroupList() const {
  std::lock_guard lock(lock_);
  Value copy = Value::array();
  for (int32_t id : ids_) copy.push_back(id);
  return copy;
}

namespace {

// Ferrow module value keys.
constexpr uint64_t kFerrowRedirectURL = option::FerrowRedirectUrl;
constexpr uint64_t kFerrowPcdnGroupId = option::FerrowPcdnGroupId;
constexpr uint64_t kFerrowPcdnDownload = option::FerrowPcdnDownload;
constexpr uint64_t kFerrowPcdnUpload = option::FerrowPcdnUpload;

// The core's video codec identifier.
constexpr int32_t kCoreKeyVideoCodecID = 63;

// Serves both as the default in most text fields and as a value that is compared:
// mergeLLASHRequestURL stops when the request URL equals it. Changing the text changes the records
// and must keep that comparison in step.
constexpr char kNone[] = "none";
constexpr char kUnknown[] = "Unknown";

/// A variant's text as the records show it: its placeholder for a text it was never given included.
std::optional<std::string> given(std::string text) {
  // Turns empty text into an absent value, so that callers can put their placeholder in its place;
  // textOr alone wouldn't do that.
  if (text.empty()) return std::nullopt;
  return text;
}

// Only an absent text gets the placeholder. A text that is present but empty stays empty: with
// "none" as the placeholder, "" is written as "" and nothing as "none".
Value textOr(const std::optional<std::string>& text, std::string_view missing) {
  return text ? Value(*text) : Value(std::string(missing));
}

bool isOneOf(std::string_view value, std::initializer_list<std::string_view> values) {
  for (std::string_view v : values)
    if (v == value) return true;
  return false;
}

/// Everything a record reads, gathered once; the groups below read only this.
struct Record {
  // A reference, so a Record mustn't outlive the call that made it. It also lets code holding a
  // const Record change the source, since constness doesn't reach through the reference.
  KRPCommonFieldsSource& source;
  std::string eventKey;
  std::shared_ptr<KRPPlayerItem> item;
  std::shared_ptr<KRPPlayerItemPreferences> variant;
  // Locked from the item's weak pointer. Holding it here keeps the player alive until the record
  // is finished; null means that the item or its player is gone, and the option getters below then
  // answer their defaults.
  std::shared_ptr<KRPPlayer> player;
  std::shared_ptr<KRPPlayerItemAccessLogPullStreamEvent> pull;

  // The defaults from here on are what a record shows when derive finds nothing better, for
  // example when there is no variant, pull attempt or player.
  bool firstFrameShown = false;
  std::string codecType = kNone;
  std::string urlAbility = kNone;
  std::string cdnIP = kNone;
  std::string playerIP = kNone;
  std::string redirectIP = kNone;
  std::string dnsIP = kNone;
  std::string xServerIp = kNone;
  std::string via = kNone;
  std::string playFormat = kUnknown;
  std::string playProtocol = kUnknown;
  std::string redirectURL;
  // 0 when the format isn't "lls", 2 when it is and the cached RtcPlayMode is 2, else 1. Any value
  // but 0 also admits the real-time fields of the stop records.
  int64_t rtcPlay = 0;
  // 1 when the cached MiniSdp option is 1 or the variant's protocol is "udpsdp", whatever the
  // format.
  int64_t miniSdp = 0;

  Value fields;

  // Like the three getters after it, translates the option's identifier into the player's key,
  // limited to 32 bits, and asks the player for the current value. The numeric getters answer 0
  // without a player, so a 0 in a record can also mean that there was none to ask.
  int32_t intOption(OptionId id) const {
    return player ? player->getIntValueForKey(saturate<int32_t>(KRPOption::keyForIdentifier(id))) : 0;
  }
  int64_t int64Option(OptionId id) const {
    return player ? player->getInt64ValueForKey(saturate<int32_t>(KRPOption::keyForIdentifier(id))) : 0;
  }
  float floatOption(OptionId id) const {
    return player ? player->getFloatValueForKey(saturate<int32_t>(KRPOption::keyForIdentifier(id))) : 0.0f;
  }
  // Absent without a player, which lets the caller tell "no text" from an empty text and choose
  // the placeholder.
  std::optional<std::string> textOption(OptionId id) const {
    if (!player) return std::nullopt;
    return player->getStringValueForKey(saturate<int32_t>(KRPOption::keyForIdentifier(id)));
  }
  Value textOption(OptionId id, std::string_view missing) const { return textOr(textOption(id), missing); }
  /// The number cached for the next prepare, or 0 when it is none.
  int64_t cachedOption(OptionId id) const {
    // Looks up the option object set on the player instead of asking for the value by key, which
    // is what the getters above do. A missing player, a missing option and a value that is no
    // number all give 0, so callers can't tell them from a real 0.
    if (!player) return 0;
    const auto option = player->optionForIdentifier(id);
    if (!option) return 0;
    // An option holds one of several kinds of value. get_if answers null when it holds another
    // kind, and that counts as 0 too.
    const Value* value = std::get_if<Value>(&option->value());
    return value ? asInt64(*value).value_or(0) : 0;
  }
  bool isEvent(std::initializer_list<std::string_view> keys) const { return isOneOf(eventKey, keys); }
};

using Reader = Value (*)(const Record&);
// One key of the record and the function that works out its value. The readers are lambdas without
// captures or plain functions, so they convert to function pointers and everything they need must
// come through the Record.
struct Field {
  // A view, not a copy: it must refer to text that lives as long as the table, such as a literal.
  std::string_view key;
  Reader read;
};

// Calls the reader without checking it for null, so a table merged here needs a reader in each
// entry; only the main block, which has its own loop, may leave one out. A key that is already in
// the record is overwritten.
void mergeFields(Value& into, const Record& r, std::span<const Field> fields) {
  for (const Field& field : fields) into[std::string(field.key)] = field.read(r);
}

/// A stored value read as a whole number: numbers convert, text reads as its leading decimal number.
std::optional<int64_t> storedInteger(const Value& value) {
  // Other kinds count as absent instead of as 0, so each caller decides what a missing number
  // looks like: -1 for the push client's fields, no key at all for the optional ones.
  if (isNumber(value) || value.is_string()) return integerValue(value);
  return std::nullopt;
}
std::optional<double> storedDouble(const Value& value) {
  if (isNumber(value) || value.is_string()) return doubleValue(value);
  return std::nullopt;
}

/// Bandwidth estimates arrive in bits; the record reports kilo-units, -1 when there is no estimate.
int32_t estimate(float value) {
  // Written as a negated comparison so that NaN, which compares false with everything, gives -1
  // along with zero and negative values. An estimate of 2500000 gives 2500; a missing player reads
  // as 0 and so gives -1.
  if (!(value > 0)) return -1;
  return saturate<int32_t>(static_cast<double>(value) / 1000.0);
}

// The smallest 64-bit number has no positive counterpart, and negating it would overflow; the
// saturating subtraction gives the largest number instead.
int64_t absolute(int64_t value) { return value < 0 ? saturatingSub(0, value) : value; }

// Makes the record hold the numbers 1 and 0 instead of a boolean.
int32_t flag(bool value) { return value ? 1 : 0; }

bool usesHTTPDNS(const Record& r) {
  // The controller is kept in a local so that it stays alive while the raw pointer is used.
  // Without a player or controller, or with a controller that doesn't implement the DNS state, the
  // cast gives null and the answer is false.
  const auto controller = r.player ? r.player->controller() : nullptr;
  const auto* liveDNS = dynamic_cast<const KRPLiveDNSState*>(controller.get());
  return liveDNS && liveDNS->isLiveHTTPDNSPreferred();
}

// The block every record carries.
const Field kMainBlock[] = {
    {record_key::EventKey, [](const Record& r) -> Value { return r.eventKey; }},
    {"url_set_method", [](const Record& r) -> Value { return r.item ? saturate<int32_t>(r.item->type()) : 0; }},
    {"live_stream_enter_action", [](const Record&) -> Value { return kNone; }},
    {"live_stream_enter_method", [](const Record&) -> Value { return kNone; }},
    {record_key::LiveStreamSessionID, [](const Record& r) { return textOr(r.source.currentSessionID(), kNone); }},
    {"client_timestamp",
     [](const Record&) -> Value {
       return std::chrono::duration_cast<std::chrono::milliseconds>(currentDate().time_since_epoch()).count();
     }},
    {record_key::CdnPlayURL, nullptr},  // worked out below: it needs the variant list
    {"cdn_ip", [](const Record& r) -> Value { return r.cdnIP; }},
    {"redirect_ip", [](const Record& r) -> Value { return r.redirectIP; }},
    {"dns_ip", [](const Record& r) -> Value { return r.dnsIP; }},
    {"response_header_X-Server-IP", [](const Record& r) -> Value { return r.xServerIp; }},
    {"response_header_Via", [](const Record& r) -> Value { return r.via; }},
    {"first_screen", [](const Record& r) -> Value { return int64_t{r.firstFrameShown ? 1 : 0}; }},
    {"width", [](const Record& r) -> Value { return r.item ? saturate<int64_t>(r.item->presentationSize.width) : 0; }},
    {"height",
     [](const Record& r) -> Value { return r.item ? saturate<int64_t>(r.item->presentationSize.height) : 0; }},
    {"hardware_decode",
     [](const Record& r) -> Value { return int64_t{r.player && r.player->isHardwareDecodeEnabled() ? 1 : 0}; }},
    {"enable_httpDns", [](const Record& r) -> Value { return int64_t{usesHTTPDNS(r) ? 1 : 0}; }},
    {"enable_ntp", [](const Record& r) -> Value { return int64_t{r.player && r.player->isNTPEnabled() ? 1 : 0}; }},
    {"url_ability", [](const Record& r) -> Value { return r.urlAbility; }},
    {"ip_from_player_core",
     [](const Record& r) -> Value { return int64_t{r.pull && r.pull->isServerAddressFromPlayerCore() ? 1 : 0}; }},
    {"codec_type", [](const Record& r) -> Value { return r.codecType; }},
    {record_key::PlayFormat, [](const Record& r) -> Value { return r.playFormat; }},
    {"play_protocol", [](const Record& r) -> Value { return r.playProtocol; }},
    {"quic_config_cached", [](const Record& r) -> Value { return r.int64Option(option::QuicConfigCached); }},
    {"enable_rtc_play", [](const Record& r) -> Value { return r.rtcPlay; }},
    {"enable_mini_sdp", [](const Record& r) -> Value { return r.miniSdp; }},
    {"rtc_play_fallback", [](const Record& r) -> Value { return int64_t{r.source.RTSDidFallbackToFLV() ? 1 : 0}; }},
    {"fallback_type", [](const Record& r) -> Value { return r.source.fallbackType(); }},
    {"sr_width", [](const Record& r) -> Value { return r.intOption(option::SuperResolutionWidth); }},
    {"sr_height", [](const Record& r) -> Value { return r.intOption(option::SuperResolutionHeight); }},
    {"qznet_nqe_info", [](const Record& r) { return textOr(r.source.QzNetNQEInfo(), kNone); }},
    {"enable_low_latency_flv",
     [](const Record& r) -> Value { return flag(r.variant && r.variant->isLowLatencyFLV()); }},
    {"fast_open_gop_cache",
     [](const Record& r) -> Value { return r.variant ? r.variant->fastOpenGOPCacheInMilliseconds() : 0; }},
    {"enable_latency_network_adapt",
     [](const Record& r) -> Value { return flag(r.variant && r.variant->enableLatencyNetworkAdaptOnRetry); }},
    {"enable_accurate_sleep_time_dummyvoice",
     [](const Record& r) -> Value { return r.int64Option(option::EnableAccurateSleepForDummyVoice); }},
    // 1 while the view is shown: the polarity dashboards were built on. The view has no hidden state of its own,
    // so on the main thread it always counts as shown; it is never touched elsewhere.
    {"player_view_hidden", [](const Record&) -> Value { return main_loop::isCurrent() ? 1 : -1; }},
    {"player_item_status", [](const Record& r) -> Value { return r.player ? r.player->playerItemStatus() : 0; }},
    {"backup_to_origin",
     [](const Record& r) -> Value { return flag(r.item && r.item->isBackupOriginInDecodeErrorHappened); }},
    {"resolution_fallback",
     [](const Record& r) -> Value {
       return flag(r.item && r.item->internal() && r.item->internal()->fallbackWithoutSetResolution());
     }},
    {"setup_video_processing",
     [](const Record& r) -> Value { return r.item ? r.item->videoProcessingSettingState : 0; }},
    {"enable_change_start_play_buffer_advance",
     [](const Record& r) -> Value { return r.intOption(option::EnableChangeStartPlayBufferAdvance); }},
    {"protocol_downgraded", [](const Record& r) -> Value { return flag(r.variant && r.variant->protocolDowngraded); }},
    {"enable_check_drop_audio", [](const Record& r) -> Value { return r.intOption(option::NeedCheckDropAudio); }},
    {"live_vv_session_id",
     [](const Record& r) { return textOr(r.item ? r.item->liveVVSessionID : std::nullopt, kNone); }},
    {"external_res",
     [](const Record& r) { return textOr(r.variant ? given(r.variant->resolutionType()) : std::nullopt, kNone); }},
    {"abr_default_res",
     [](const Record& r) { return textOr(r.variant ? r.variant->abrDefaultResolution : std::nullopt, kNone); }},
    {"enable_lower_res",
     [](const Record& r) -> Value {
       // Excludes "enable_low_res_startplay" below: this one needs the external resolution to be
       // the default and that one needs it not to be, so at most one of the two is 1.
       return flag(r.variant && r.variant->useExternalResolutionAsDefault &&
                   r.variant->abrTargetSmoothlyResolution.has_value());
     }},
    {"enable_low_res_startplay",
     [](const Record& r) -> Value {
       return flag(r.variant && !r.variant->useExternalResolutionAsDefault &&
                   r.variant->abrDefaultResolution.has_value());
     }},
    {"performance_support_sr", [](const Record& r) -> Value { return r.item ? r.item->dynamicSrType : 0; }},
    {"has_open_audio_balance_by_sei",
     [](const Record& r) -> Value { return flag(r.item && r.item->didOpenAudioBalanceBySei); }},
    {"has_open_third_pub_audio_balance_by_sei",
     [](const Record& r) -> Value { return flag(r.item && r.item->didOpenThirdPublishAudioBalanceBySei); }},
    {"redirect_url", [](const Record& r) -> Value { return r.redirectURL; }},
    {"cert_verify_failed", [](const Record& r) -> Value { return r.int64Option(option::CertVerifyFailed); }},
    {"cert_verify_detail", [](const Record& r) { return r.textOption(option::CertVerifyDetail, ""); }},
    {"sei_ver",
     [](const Record& r) -> Value {
       // Without a player or SEI the field is -1, which keeps "nothing received" apart from a
       // version of 0. The scene below follows the same rule.
       const auto sei = r.player ? r.player->SEI() : std::nullopt;
       return sei ? sei->verValue() : -1;
     }},
    {"sub_scene",
     [](const Record& r) -> Value {
       const auto sei = r.player ? r.player->SEI() : std::nullopt;
       return sei ? sei->subScene() : -1;
     }},
    {"biz_session_id", [](const Record& r) { return textOr(r.item ? r.item->bizSessionID : std::nullopt, kNone); }},
    {"enable_skip_on_buffering_end",
     [](const Record& r) -> Value { return r.int64Option(option::EnableSkipOnBufferingEnd); }},
    {"min_buffer_stop_drop", [](const Record& r) -> Value { return r.int64Option(option::MinBufferStopDrop); }},
    {"max_drop_frame_time_cost", [](const Record& r) -> Value { return r.int64Option(option::MaxDropFrameCost); }},
    {"enable_drop_frame", [](const Record& r) -> Value { return r.source.enableDropFrameByUser(); }},
    {"drop_frame_min_fps", [](const Record& r) -> Value { return r.source.dropFrameMinFps(); }},
    {"drop_frame_rate", [](const Record& r) -> Value { return r.source.dropFrameRate(); }},
    {"enable_fix_pts_shift", [](const Record& r) -> Value { return r.int64Option(option::EnableFixPtsShift); }},
    {"is_preplay", [](const Record& r) -> Value { return flag(r.source.preplayType() != 0); }},
    {"preplay_type", [](const Record& r) -> Value { return r.source.preplayType(); }},
    {"hurry_delay_inc_threshold",
     [](const Record& r) -> Value { return r.int64Option(option::HurryDelayIncThreshold); }},
    {"fallback_from_hdr_to_sdr",
     [](const Record& r) -> Value { return flag(r.item && r.item->isFallbackFromHDRToSDR); }},
    {"estimated_bandwidth",
     [](const Record& r) -> Value { return estimate(r.floatOption(option::EstimatedBandwidth)); }},
    {"avg_estimated",
     [](const Record& r) -> Value { return estimate(r.floatOption(option::BandwidthSamplesAverage)); }},
    {"sd_estimated",
     [](const Record& r) -> Value { return estimate(r.floatOption(option::EstimatedBandwidthStandardDeviation)); }},
    {"sd_samples",
     [](const Record& r) -> Value { return estimate(r.floatOption(option::BandwidthSamplesStandardDeviation)); }},
    {"used_predict_gop_cache",
     [](const Record& r) -> Value { return r.variant ? r.variant->isUsedPredictFastOpenDuration : 0; }},
};

/// The statistics' CDN URL, or, while the core plays another bitrate of an "auto" stream, the URL of the FLV
/// variant of the same source nearest to that bitrate.
Value cdnPlayURL(const Record& r) {
  // Starts from the statistics' URL and replaces it only when a variant is found below. With
  // nothing to show, the field is the text "-1", not "none".
  std::optional<std::string> url = r.source.CDNPlayURL();
  const int64_t playing = r.int64Option(option::CurrentVideoBitrate);
  // The core can move an "auto" stream to another bitrate than the one the statistics hold, and
  // their URL then no longer fits what is playing. A 0 means that the core reported no bitrate, so
  // the statistics' URL stays.
  if (r.item && r.variant && r.variant->resolutionType() == "auto" && playing != 0 &&
      playing != r.source.currentVideoBitrate()) {
    const auto& abrList = r.variant->abrResolutionList;
    std::shared_ptr<KRPPlayerItemPreferences> best;
    // The starting distance is also a limit: a variant this far away or farther is never chosen.
    int64_t smallest = std::numeric_limits<int32_t>::max();
    for (const auto& candidate : r.item->supportedPreferences()) {
      // Only FLV variants of the playing variant's own source type compete, and the next check
      // admits only resolutions on its adaptive list. Without such a list nothing qualifies and
      // the statistics' URL stays.
      if (!candidate || candidate->sourceType != r.variant->sourceType || candidate->formatType() != "flv") continue;
      if (!abrList || std::find(abrList->begin(), abrList->end(), candidate->resolutionType()) == abrList->end())
        continue;
      const int64_t distance = absolute(saturatingSub(playing, candidate->defaultVideoBitrate()));
      // Strictly smaller, so the first of two equally near variants wins. While the core plays
      // 1500000, variants of 1000000 and 2000000 are both 500000 away, and whichever
      // supportedPreferences lists first is taken.
      if (distance < smallest) {
        smallest = distance;
        best = candidate;
      }
    }
    if (best) {
      // Once a nearest variant is chosen, its URL replaces the statistics' URL even when it has
      // none or an empty one; the field then reads "-1" instead of going back to the earlier URL.
      const auto playable = best->playableURL();
      url = playable ? std::optional<std::string>(playable->URL().absoluteString()) : std::nullopt;
      if (url && url->empty()) url.reset();
    }
  }
  return textOr(url, "-1");
}

// The QUIC open result.
const Field kQuicOpenResult[] = {
    {"quic_open_result", [](const Record& r) -> Value { return r.intOption(option::QuicOpenResult); }},
    {"qzquic_sdk_version", [](const Record& r) { return r.textOption(option::QuicSdkVersion, ""); }},
};

// The crop region the app set.
Value cropRegion(const Record& r) {
  // An empty default rectangle, which a missing player also gives, and the null rectangle both
  // mean that no crop is set. All four numbers are then -1, so they can't be mistaken for a region
  // at the origin.
  const Rect crop = r.player ? r.player->videoCropAreaFrame() : Rect{};
  if (crop == Rect{} || crop == Rect::null()) return Value{{"x", -1}, {"y", -1}, {"width", -1}, {"height", -1}};
  return Value{{"x", crop.x}, {"y", crop.y}, {"width", crop.width}, {"height", crop.height}};
}
const Field kVolumeCropBandwidth[] = {
    {"player_volume_setting", [](const Record& r) -> Value { return r.player ? r.player->volume() : 0.0f; }},
    {"volume_balance_target_lufs",
     [](const Record& r) -> Value { return r.item ? r.item->audioBalanceTargetLuft : 0.0f; }},
    {"crop_region", cropRegion},
    {"trans_params_bandwidth", [](const Record& r) -> Value { return r.item ? r.item->strategyBandWidth : 0; }},
};

// The CMAF start sequence number difference the core measured.
const Field kCmafSeqNoDiff[] = {
    {"cmaf_start_seq_no_diff", [](const Record& r) -> Value { return r.intOption(option::CmafStartSeqNoDiff); }},
};
// Kept apart from the sequence number difference because these are merged for every event of a
// "cmaf" stream, and the difference only at the first frame and at the stop.
const Field kCmafRequestLogs[] = {
    {"cmaf_video_request_log", [](const Record& r) { return r.textOption(option::CmafVideoRequestLog, ""); }},
    {"cmaf_audio_request_log", [](const Record& r) { return r.textOption(option::CmafAudioRequestLog, ""); }},
};

// Socket errors and network switching.
const Field kSocketAndNetworkSwitching[] = {
    {"socket_err_code", [](const Record& r) -> Value { return r.intOption(option::SocketErrorCode); }},
    {"socket_err_type", [](const Record& r) -> Value { return r.intOption(option::SocketErrorType); }},
    {"switch_network_reason", [](const Record& r) -> Value { return r.item ? r.item->reasonOfNetworkSwitching : 0; }},
    {"switch_network_detail",
     [](const Record& r) { return textOr(r.item ? r.item->detailOfNetworkSwitching : std::nullopt, ""); }},
    {"switch_network_try_times",
     [](const Record& r) -> Value { return r.item ? r.item->tryTimesOfNetworkSwitching : 0; }},
    {"switch_network_succeed_times",
     [](const Record& r) -> Value { return r.item ? r.item->succeedTimesOfNetworkSwitching : 0; }},
    {"has_switched_network",
     [](const Record& r) -> Value { return flag(r.item && r.item->succeedTimesOfNetworkSwitching > 0); }},
};

// HTTP/2 connection costs.
const Field kHttp2[] = {
    {"h2_context_start_cost", [](const Record& r) -> Value { return r.int64Option(option::H2ContextStartCost); }},
    {"h2_reused", [](const Record& r) -> Value { return r.int64Option(option::H2Reused); }},
    {"h2_race_result",
     [](const Record& r) -> Value {
       // A "cmaf" stream has a second option for this result and the larger of the two is
       // reported: 0 and 2 give 2. Other formats look at the first alone.
       const int64_t race = r.int64Option(option::H2RaceResult);
       return r.playFormat == "cmaf" ? std::max(race, r.int64Option(option::CmafH2RaceResult)) : race;
     }},
};

// QUIC rejections.
const Field kQuicRejects[] = {
    {"quic_rej_count", [](const Record& r) -> Value { return r.int64Option(option::QuicRejectCount); }},
    {"quic_rej_reasons", [](const Record& r) { return r.textOption(option::QuicRejectReasons, ""); }},
    {"quic_connection_id", [](const Record& r) { return r.textOption(option::QuicConnectionId, ""); }},
};
// A table of its own because it goes only with "quic" and "quicu", whereas the rejections above
// are also written for "h2q" and "h2qu".
const Field kQuicCctk[] = {
    {"quic_report_cctk_frame_data", [](const Record& r) { return r.textOption(option::QuicReportCctkFrameData, ""); }},
};

// What the node optimiser chose.
const Field kNodeOptimizerInfos[] = {
    {"strategy_node_optimizer_infos",
     [](const Record& r) { return textOr(r.pull ? r.pull->missOptimizeInfo : std::nullopt, kNone); }},
};

// The pushing client's metadata, as the stream carried it. A stored entry keeps its kind; numbers are
// read tolerantly and anything that is no number or text counts as absent.
const Value& metaData(const Record& r) {
  // Returning a reference needs an object that outlives the call when there is no pull attempt,
  // hence the static null. Otherwise the reference points into the attempt, which the Record keeps
  // alive.
  static const Value kNull;
  return r.pull ? r.pull->metaData : kNull;
}
// The entry's name is a template argument, so each name yields a separate plain function that fits
// a Field's reader; a lambda capturing the name wouldn't convert to a function pointer.
template <const char* Entry>
Value storedOrNone(const Record& r) {
  const Value& value = member(metaData(r), Entry);
  return value.is_null() ? Value(kNone) : value;
}
// Accepts numbers and numeric text alike: 800 and "800" both give 800. An absent entry or one of
// another kind gives -1.
template <const char* Entry>
Value integerOrMinusOne(const Record& r) {
  return storedInteger(member(metaData(r), Entry)).value_or(-1);
}
// Named arrays with static storage, because a string literal can't be passed directly as a
// template argument.
constexpr char kQId[] = "qId", kSdkVersion[] = "sdk_version", kPlatform[] = "platform", kOsVersion[] = "os_version",
               kModel[] = "model", kPushProtocol[] = "push_protocol", kMinBitrate[] = "min_bitrate",
               kMaxBitrate[] = "max_bitrate", kDefaultBitrate[] = "default_bitrate",
               kHardwareEncode[] = "is_hardware_encode", kHitNodeOptimize[] = "hit_node_optimize";
const Field kPushClientMetadata[] = {
    {"push_client_qid", storedOrNone<kQId>},
    {"push_client_sdk_version", storedOrNone<kSdkVersion>},
    {"push_client_platform", storedOrNone<kPlatform>},
    {"push_client_os_version", storedOrNone<kOsVersion>},
    {"push_client_model", storedOrNone<kModel>},
    {"push_client_push_protocol", storedOrNone<kPushProtocol>},
    {"push_client_start_time",
     [](const Record& r) -> Value { return storedDouble(member(metaData(r), "start_time")).value_or(-1.0); }},
    {"push_client_min_bitrate", integerOrMinusOne<kMinBitrate>},
    {"push_client_max_bitrate", integerOrMinusOne<kMaxBitrate>},
    {"push_client_default_bitrate", integerOrMinusOne<kDefaultBitrate>},
    {"push_client_is_hardware_encode", integerOrMinusOne<kHardwareEncode>},
    {"push_client_hit_node_optimize", integerOrMinusOne<kHitNodeOptimize>},
    {"link_info",
     [](const Record& r) -> Value {
       // Absent link information is written as empty text, unlike the entries above that fall back
       // to "none".
       const Value& value = member(metaData(r), "link_info");
       return value.is_null() ? Value("") : value;
     }},
};
/// Written only when the stream carries them.
struct OptionalInteger {
  std::string_view key;
  // The entry's name in the stream's metadata, where `key` is its name in the record: an "h_id" of
  // 7 is written as "fcdn_res_type" 7.
  std::string_view entry;
};
// Not part of the table above because mergeFields writes every key it is given. These are looked
// up one by one, and a missing entry leaves its key out.
constexpr OptionalInteger kPushClientOptional[] = {
    {"fcdn_res_type", "h_id"},
    {"fcdn_trans_strategy", "s_id"},
};

// The UDP probe, when one was usable.
std::string udpProbeInfo(const KRPPlayerItemPreferences* variant) {
  // Only a probe result of 3 counts as usable. The flag is printed as true or false, and the other
  // numbers are written whether it is usable or not.
  const bool usable = variant && variant->rtmProbedResult == 3;
  // Goes through the JSON writer, which adds the quotes and escapes the text. That is why the
  // format below has no quotes around the address.
  const std::string ip = writeJson(Value(variant && variant->rtmProbedIp ? *variant->rtmProbedIp : kNone));
  // Doubled braces stand for single ones in the output. The result is text holding a JSON array
  // with one object; the loss rate is rounded to two decimals, so 0.056 is written as 0.06.
  // Without a variant it holds false, 0.00, 0, 0 and "none".
  return fmt::format(R"([{{"result":{},"lossrate":{:.2f},"rtt_min":{},"rtt_max":{},"ip":{}}}])", usable,
                     variant ? variant->rtmProbedLossrate : 0.0f,
                     variant ? saturate<int32_t>(variant->rtmProbedRttMin) : 0,
                     variant ? saturate<int32_t>(variant->rtmProbedRttMax) : 0, ip);
}

void mergeRtmStopFields(Value& record, const Record& r) {
  // Reads times that are already in the record, so the event's own information must have been
  // merged before this function runs. A missing time becomes 0.
  const auto asFound = [&](std::string_view key) -> Value {
    const Value& value = member(record, key);
    return value.is_null() ? Value(0) : value;
  };
  record["rtm_first_frame_stats_info"] = "";
  Value times{{"sdk_session_start", asFound("start")},
              {"sdk_dns_end", asFound("sdk_dns_analysis_end")},
              {"sdk_session_stop", asFound("stop_time")}};
  mergeInto(record, times);
  // Two series joined by "|", audio first: "3,4|5,6" gives "3,4" and "5,6". Unless there are
  // exactly two parts and both hold text, neither key is written.
  if (const auto series = r.textOption(option::RtmRenderSeries); series && !series->empty()) {
    const auto parts = split(*series, "|");
    if (parts.size() == 2 && !parts[0].empty() && !parts[1].empty()) {
      record["rtm_audio_render_series"] = parts[0];
      record["rtm_video_render_series"] = parts[1];
    }
  }
  record["udp_probe_result"] = r.variant ? r.variant->rtmProbedResult : 0;
  record["udp_probe_info"] = udpProbeInfo(r.variant.get());
}

// The transport parameter objects handed to the player, merged whole.
void mergeTransportParams(Value& record, const Record& r) {
  if (!r.player) return;
  for (const auto& text : {r.player->quicParams(), r.player->httpxParams(), r.player->cmafParams()}) {
    if (!text) continue;
    // Text that doesn't give a JSON object with at least one entry adds nothing to the record. The
    // keys are those of the object itself, so they can't be listed here.
    const Value params = parseJsonObject(*text);
    if (params.is_object() && !params.empty()) mergeInto(record, params);
  }
}

// The Ferrow pre-step: where the module redirected the play, and the PCDN group it put the play in.
void ferrowPreStep(Record& r) {
  std::optional<std::string> redirect;
  auto& global = BrioPlayerGlobalManager::defaultManager();
  // The module is asked for values only when this variant plays through Ferrow and the module
  // started successfully.
  const bool started = r.variant && r.variant->ferrowPlay && global.ferrowStartSuccess();
  const std::string sessionID = r.item ? r.item->currentLiveStreamSessionID() : std::string();
  if (started) {
    const Value url = global.hook_ferrowGetValue(kFerrowRedirectURL, sessionID);
    if (url.is_string()) redirect = asText(url);
    if (r.variant->enableFerrowP2p) {
      const auto groupId =
          static_cast<int32_t>(asInt64(global.hook_ferrowGetValue(kFerrowPcdnGroupId, sessionID)).value_or(0));
      // 0, which also stands for an answer that is no number, and -1 name no group: the list then
      // keeps what it held before.
      if (groupId != 0 && groupId != -1) {
        r.source.pcdnGroupList().clearPcdnGroupList();
        r.source.pcdnGroupList().logPcdnGroupList(groupId);
      }
    }
  }
  // The module's redirect takes precedence; the URL the core reports is used only when the module
  // gave none. With neither, the field is empty text.
  if (!redirect) redirect = r.textOption(option::RedirectUrl);
  r.redirectURL = redirect.value_or("");
}

// The stream-IO proxy's log information.
void mergeFerrow(Value& record, const Record& r) {
  // The log information decides whether there are Ferrow fields at all: without it even
  // "ferrow_play" is left out.
  if (!r.variant || !r.variant->ferrowLogInfo.is_object()) return;
  mergeInto(record, r.variant->ferrowLogInfo);
  record["ferrow_play"] = flag(r.variant->ferrowPlay);
  record["ferrow_version"] = textOr(r.variant->ferrowVersion, kNone);
  auto& global = BrioPlayerGlobalManager::defaultManager();
  // The transfer values are asked for once more at the stop and stored in the variant before they
  // are read back for the record, so the variant changes here as well.
  if (r.eventKey == "play_stop" && global.ferrowStartSuccess()) {
    const std::string sessionID = r.item ? r.item->currentLiveStreamSessionID() : std::string();
    r.variant->enablePcdnDownload = global.hook_ferrowGetValue(kFerrowPcdnDownload, sessionID);
    r.variant->enablePcdnUpload = global.hook_ferrowGetValue(kFerrowPcdnUpload, sessionID);
    record["ferrow_p2p_up_used"] = intValue(r.variant->enablePcdnUpload);
    record["ferrow_p2p_dn_used"] = intValue(r.variant->enablePcdnDownload);
  }
}

// The LLASH request URL, for an adaptive or smoothly switching variant.
void mergeLLASHRequestURL(Value& record, const Record& r) {
  if (!r.variant || !(r.variant->resolutionType() == "auto" || r.variant->enableSmoothlySwitch)) return;
  // Works on the request URL already in the record, so the request information must have been
  // merged first. At "start_play" that URL is "none" and the function leaves the record as it is.
  const auto url = textAt(record, request_info::RequestURL);
  if (!url || *url == kNone || url->find("mem://llash") == std::string::npos) return;
  int64_t bitrate = r.source.currentVideoBitrate();
  const int64_t playing = r.int64Option(option::CurrentVideoBitrate);
  // Only an "auto" variant follows the bitrate the core reports. With 1000000 in the statistics
  // and 2000000 from the core it looks for 2000000; if the core reports 0 it stays with 1000000. A
  // smoothly switching variant of a fixed resolution uses the statistics' number.
  if (r.variant->resolutionType() == "auto" && playing != 0 && playing != bitrate) bitrate = playing;
  if (const auto info = findRequestInfoFromLLASHRequestURL(*url, bitrate)) mergeInto(record, *info);
}

/// The values several groups share, worked out once and in this order.
void derive(Record& r) {
  // The attempt comes first because the addresses, headers and codec below all depend on it. The
  // resolver callback further down writes into this Record through a reference, which relies on
  // its being called before the request returns.
  r.pull = r.source.currentPullStreamEvent();
  r.firstFrameShown = r.source.hasRenderedFirstFrame();
  if (r.firstFrameShown) {
    // Asked only once a frame was shown; until then the codec stays "none". If the player's answer
    // is negative, the attempt's stored identifier is tried, and if that is -1 as well the name is
    // "none".
    int64_t codec = r.player ? r.player->getInt64ValueForKey(kCoreKeyVideoCodecID) : -1;
    if (codec < 0 && r.pull) codec = r.pull->videoCodecID;
    r.codecType = decodedCodecName(codec);
  }
  if (r.variant) {
    const std::string codec = r.variant->videoCodecType();
    // Only these three names are passed on; any other codec text leaves the field at "none".
    if (isOneOf(codec, {"zephvc1", "h264", "zephvc2"})) r.urlAbility = codec;
  }
  if (r.pull && r.pull->serverAddress()) r.cdnIP = *r.pull->serverAddress();
  if (r.player) r.playerIP = r.player->getIPAddress().value_or(kNone);
  // A redirect address is reported only when the core recorded a redirect time and now names
  // another server than the one the attempt holds. Both addresses must be set before this
  // comparison.
  if (r.pull && r.pull->serverAddress() && r.pull->redirectHappenTimeDate >= 1 && r.cdnIP != r.playerIP)
    r.redirectIP = r.playerIP;

  // Answers from the resolver-IP cache before returning; a missing or stale entry refreshes in the background.
  KRPDNSParser::requestDNSServerWithCompletion(
      [&r](const std::optional<std::string>& ip, bool /*expired*/) { r.dnsIP = ip.value_or(kNone); });

  if (r.pull && r.pull->responseHeaders) {
    r.xServerIp = headerValue(*r.pull->responseHeaders, header_name::ServerIp).value_or(kNone);
    r.via = headerValue(*r.pull->responseHeaders, header_name::Via).value_or(kNone);
  }

  // Only a missing format or protocol is "Unknown".
  const auto givenOrUnknown = [](std::string text) { return given(std::move(text)).value_or(kUnknown); };
  // Without a variant the format keeps its default, "Unknown". Several later choices compare this
  // text, so it has to be settled before them.
  if (r.variant) r.playFormat = givenOrUnknown(r.variant->formatType());
  const bool isLls = r.playFormat == "lls";
  const int64_t miniSdpOption = r.cachedOption(option::MiniSdp);
  const std::string variantProtocol = r.variant ? givenOrUnknown(r.variant->protocolType()) : std::string(kUnknown);
  const bool isUdpSdp = variantProtocol == "udpsdp";

  // Must happen before the record's fields are read: it sets the redirect URL and may replace the
  // PCDN group list that the record copies later.
  ferrowPreStep(r);

  // An "lls" stream with MiniSdp 1 or protocol "udpsdp" is reported as "rtp". Another format with
  // "udpsdp" keeps that protocol, although the mini SDP field is 1 for it too. The fields chosen
  // by protocol later go by this reported value.
  r.playProtocol = isLls && (miniSdpOption == 1 || isUdpSdp) ? "rtp" : variantProtocol;
  r.miniSdp = miniSdpOption == 1 || isUdpSdp ? 1 : 0;
  r.rtcPlay = !isLls ? 0 : r.cachedOption(option::RtcPlayMode) == 2 ? 2 : 1;

  // Stored in the source because the "fallback_type" field is read from there afterwards. A code
  // below 1 leaves the type the source already has.
  if (const int64_t code = r.source.RTSFallbackCode(); code >= 1) r.source.setFallbackType(saturate<int32_t>(code));
}

}  // namespace

// Answers views of static text, so the result can be kept. Identifiers that aren't listed, the -1
// for "unknown" among them, give "none".
std::string_view decodedCodecName(int64_t codecID) {
  switch (codecID) {
    case 0: return "h264";
    case 1: return "zephvc1";
    case 33:
    case 49: return "zephvc2";
    default: return kNone;
  }
}

// Starts from the event's information and adds group after group. Table fields replace entries of
// the same key, so an event can't override a key that a table writes later. It works without an
// item: the fields then show their defaults.
Value commonRecordWithEvent(KRPCommonFieldsSource& source, std::string_view eventKey, const Value& eventInfo) {
  Record r{.source = source, .eventKey = std::string(eventKey)};
  r.item = source.playerItem();
  // Without an item the variant and the player stay null, which is why the groups below check for
  // them or go through getters that do.
  if (r.item) {
    r.variant = r.item->preferences();
    r.player = r.item->player.lock();
  }
  // Has to come before any group is merged, since the fields read the shared values it sets.
  derive(r);

  // Information that is no dictionary, null for example, is treated as an empty one.
  Value record = eventInfo.is_object() ? eventInfo : Value::object();

  // Request information.
  if (r.eventKey == "start_play") {
    // At the start the player isn't asked; both keys get the placeholder. Other events take the
    // player's request information, and without a player nothing is added here.
    mergeInto(record, Value{{request_info::RequestURL, kNone}, {request_info::HeadersHost, kNone}});
  } else if (r.player) {
    mergeInto(record, r.player->requestInfo());
  }
  // ABR log information; a record built after the item went (a listener may drop it inside the stop's records)
  // still carries the five keys, as an item without a manifest's information reports them.
  mergeInto(record, r.item ? r.item->ABRLogInfo()
                           : Value{{"enable_resolution_auto_degrade", 0},
                                   {"abr_strategy", kNone},
                                   {"defualt_res", kNone},
                                   {"defualt_res_bitrate", 0},
                                   {"stall_count_rad", 0}});
  // Time shift.
  if (r.variant && r.variant->supportsTimeShift() && r.variant->timeShiftInSeconds >= 1)
    record["tsl_timeshift"] = r.variant->timeShiftInSeconds;

  // The entry without a reader is the CDN URL, which cdnPlayURL works out. The null check matters
  // here: calling the empty pointer would crash.
  for (const Field& field : kMainBlock) record[std::string(field.key)] = field.read ? field.read(r) : cdnPlayURL(r);

  // Copies the list after derive, which may just have replaced its content with the current group.
  if (r.variant && r.variant->enablePcdnGroupIdReport)
    record["ab_group_id"] = source.pcdnGroupList().safeCopyPcdnGroupList();

  // The log dictionary already carries the always-0 strategy flags and the answer's common information.
  if (r.pull && r.pull->nodeOptimizeInfo) mergeInto(record, r.pull->nodeOptimizeInfo->logInfoWithIP(r.cdnIP));

  // The real-time field is 0 for formats other than "lls", so only such streams get these stop
  // fields.
  if (r.rtcPlay != 0 && r.isEvent({"play_stop", "session_stop"})) mergeRtmStopFields(record, r);

  // Each group below has its own list of protocols and often of events. A new protocol has to be
  // added to every list it belongs in.
  const std::string& protocol = r.playProtocol;
  if (isOneOf(protocol, {"quic", "quicu", "h2", "h2q"})) mergeFields(record, r, kQuicOpenResult);

  if (r.isEvent({"first_frame", "playing", "play_stop"})) {
    // An unknown device volume leaves the key out instead of writing a default that would look
    // like a measured volume.
    if (const auto volume = source.deviceOutputVolume()) record["volume_setting"] = *volume;
    mergeFields(record, r, kVolumeCropBandwidth);
  }

  if (r.playFormat == "cmaf") {
    if (r.isEvent({"first_frame", "play_stop"})) mergeFields(record, r, kCmafSeqNoDiff);
    mergeFields(record, r, kCmafRequestLogs);
  }

  if (r.isEvent({"play_stop", "retry", "session_stop"})) mergeFields(record, r, kSocketAndNetworkSwitching);

  // The connection's costs and rejections are left out of the "start_play" record and written for
  // the other events.
  const bool afterStart = r.eventKey != "start_play";
  if (afterStart && isOneOf(protocol, {"h2", "h2q", "h2qu"})) mergeFields(record, r, kHttp2);
  if (afterStart && isOneOf(protocol, {"quic", "quicu", "h2q", "h2qu"})) {
    mergeFields(record, r, kQuicRejects);
    if (isOneOf(protocol, {"quic", "quicu"})) mergeFields(record, r, kQuicCctk);
  }

  if (r.isEvent({"first_frame", "play_stop"}) && isOneOf(protocol, {"h2", "h2q", "h2qu", "quic", "quicu"}))
    mergeTransportParams(record, r);

  if (r.playFormat == "avph" && r.eventKey == "play_stop") {
    if (const auto text = r.textOption(option::AvphStreamInfo))
      record["avph_stream_info"] = extractAVPHStreamInfo(*text);
  }

  if (r.isEvent({"first_frame", "play_stop"})) mergeFields(record, r, kNodeOptimizerInfos);

  // Written for every event, even without a pull attempt; the entries then show "none", -1 or
  // empty text.
  mergeFields(record, r, kPushClientMetadata);
  for (const auto& [key, entry] : kPushClientOptional) {
    if (const auto value = storedInteger(member(metaData(r), entry))) record[std::string(key)] = *value;
  }

  // Reads the request URL merged near the top of this function, so it can't move before that step.
  mergeLLASHRequestURL(record, r);
  mergeFerrow(record, r);
  return record;
}

// Picks one stream URL out of the manifest that the request URL carries in its path, and appends
// the whole manifest to it as a query item. Answers nothing when the URL or manifest can't be
// parsed or no representation fits.
std::optional<Value> findRequestInfoFromLLASHRequestURL(std::string_view url, int64_t bitrate) {
  const auto parsed = Url::parse(url);
  if (!parsed) return std::nullopt;
  const std::string path = parsed->path();
  if (path.empty()) return std::nullopt;
  // Drops the path's leading slash, so "/{...}" becomes "{...}", the manifest's JSON text. The
  // empty path was turned away above, so there is a character to drop.
  const std::string manifest = path.substr(1);
  const auto mpd = parseJson(manifest);
  if (!mpd) return std::nullopt;

  std::optional<std::string> matching, fallback;
  for (const Value& representation : arrayAt(objectAt(*mpd, "adaptationSet"), "representation")) {
    const auto representationURL = textAt(representation, "url");
    if (!representationURL) continue;
    // An absent bitrate never equals the one asked for. The loop goes on after a match, so the
    // last of several matching representations wins, and the same holds for the default.
    if (storedInteger(member(representation, "bitrate")) == bitrate) matching = representationURL;
    if (storedInteger(member(representation, "defaultSelect")) == 1) fallback = representationURL;
  }
  // An exact bitrate beats the default. With 800000 marked as default and 1500000 beside it,
  // asking for 1500000 takes the second and asking for 1200000 takes the first; with no default
  // marked, the second request would get nothing.
  const std::optional<std::string>& base = matching ? matching : fallback;
  if (!base) return std::nullopt;

  const auto baseURL = Url::parse(*base);
  // A URL that already has a query is extended with "&"; otherwise "?" starts one, also when the
  // URL can't be parsed.
  const char* separator = baseURL && baseURL->query() ? "&" : "?";
  // Escaped as a query value: the manifest's own signed URLs hold "&", "=" and "+".
  return Value{
      {request_info::RequestURL, fmt::format("{}{}llash={}", *base, separator, percentEncodedQueryItem(manifest))}};
}

}  // namespace brio
