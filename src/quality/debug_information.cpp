/*
 * Answers questions about one access log from its records, statistics, item and player at the
 * moment of the call, and turns restart commands and trace texts into log state or new log
 * records. The debug information is built in layers: the routine playing record, then the field
 * table written over it, then the first-frame milestones, so on a shared key the later layer wins.
 * Item and player may both be absent, and the readers then give fixed fallbacks. Nothing is cached
 * here; the lasting state is the log's own.
 */
#include "quality/debug_information.h"

#include <span>
#include <string_view>
#include <utility>

#include "platform/core_keys.h"
#include "platform/saturate.h"
#include "platform/value.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "quality/access_log.h"
#include "quality/records/common_fields.h"
#include "quality/records/event_records.h"
#include "settings/settings_manager.h"
#include "stream/player_item.h"
#include "support/dictionary_accessors.h"
#include "support/tool.h"

namespace brio {

namespace {

// Stands in for an absent session id or absent stream data, so that the key stays in the record.
constexpr char kNone[] = "none";

/// What the debug information reads, gathered once per call.
struct Debug {
  std::shared_ptr<KRPPlayerItem> item;
  // Locked once for the whole call: all readers see the same player, and it can't be destroyed
  // between two fields.
  std::shared_ptr<KRPPlayer> player;
  KRPItemStallInfomation stalls;
  std::shared_ptr<KRPPlayerItemAccessLogStallEvent> latestStall;
  int64_t retryCount = 0;
  std::shared_ptr<KRPPlayerItemAccessLogPullStreamEvent> firstFrame;
  std::optional<SeiMessage> SEI;

  // Also vouches that the event is not null, so a reader may dereference `firstFrame` once this
  // holds.
  bool firstFrameShown() const { return firstFrame && firstFrame->isFirstFrameViewed(); }
  // The player takes 32-bit keys, so the identifier's key is clamped rather than wrapped. Without
  // a player the option reads 0.
  int32_t option32(OptionId id) const {
    return player ? player->getIntValueForKey(saturate<int32_t>(KRPOption::keyForIdentifier(id))) : 0;
  }
  int64_t SEIValue(std::string_view key) const { return SEI ? integerValue(member(SEI->dictionary(), key)) : 0; }
};

using Reader = Value (*)(const Debug&);
// The reader is a plain function pointer, so the lambdas below can't capture anything: whatever a
// figure needs has to be a member of Debug, filled before the table is run.
struct Field {
  std::string_view key;
  Reader read;
};

// One row for each figure, written over an entry of the same name from the playing record. Each
// lambda names Value as its return type because the readers yield different kinds of number and
// must still fit one pointer type.
const Field kDebugFields[] = {
    {"stall_count", [](const Debug& d) -> Value { return d.stalls.stall.count; }},
    {"stall_time", [](const Debug& d) -> Value { return d.stalls.stall.time; }},
    {"stall_reason", [](const Debug& d) -> Value { return d.latestStall ? d.latestStall->reason : int64_t{-1}; }},
    {"retry_count", [](const Debug& d) -> Value { return d.retryCount; }},
    {"audio_stall_count", [](const Debug& d) -> Value { return d.stalls.audioRenderStall.count; }},
    {"audio_stall_duration", [](const Debug& d) -> Value { return d.stalls.audioRenderStall.time; }},
    {"video_stall_count", [](const Debug& d) -> Value { return d.stalls.videoRenderStall.count; }},
    {"video_stall_duration", [](const Debug& d) -> Value { return d.stalls.videoRenderStall.time; }},
    {"net_stall_count", [](const Debug& d) -> Value { return d.stalls.networkStall.count; }},
    {"net_stall_duration", [](const Debug& d) -> Value { return d.stalls.networkStall.time; }},
    {"play_time",
     [](const Debug& d) -> Value {
       if (!d.firstFrameShown()) return int64_t{0};
       return krp_relativeTimestampSinceDate(currentDate(), d.firstFrame->firstFrameRenderedDate);
     }},
    {"first_frame_cost", [](const Debug& d) -> Value { return d.firstFrameShown() ? d.firstFrame->duration() : 0; }},
    {"hit_cache", [](const Debug& d) -> Value { return int32_t{d.firstFrame && d.firstFrame->isDNSCacheHitted}; }},
    {"play_speed",
     [](const Debug& d) -> Value { return d.player ? d.player->getFloatValueForKey(core_key::PlaybackSpeed) : 0.0f; }},
    {"channels", [](const Debug& d) -> Value { return d.option32(option::AudioChannels); }},
    {"samplerate", [](const Debug& d) -> Value { return d.option32(option::AudioSampleRate); }},
    {"is_use_sr", [](const Debug& d) -> Value { return d.option32(option::VideoProcessing); }},
    // The core reports one video-processing switch for super resolution and sharpening alike.
    {"is_use_sharpen", [](const Debug& d) -> Value { return d.option32(option::VideoProcessing); }},
    {"enable_volume_balance",
     [](const Debug& d) -> Value {
       // Either switch is enough, the item's own or the application-wide setting. The braces turn
       // the result into 0 or 1 instead of a boolean.
       return int32_t{(d.item && d.item->isOpenGlobalVolumeBalance) ||
                      KRPSettingsManager::defaultManager().isAudioVolumeBalanceEnable()};
     }},
    {"sei_fps", [](const Debug& d) -> Value { return d.SEIValue("real_video_framerate"); }},
    {"sei_bitrate", [](const Debug& d) -> Value { return d.SEIValue("real_bitrate"); }},
};

// Only an absent text becomes "none"; a present but empty one is passed on unchanged.
Value textOrNone(const std::optional<std::string>& text) { return text ? Value(*text) : Value(kNone); }

}  // namespace

Value KRPAccessLogDebugInfo::currentAccessLogDebugInfo() {
  Value info = log_.records().routinePlayingEvent(KRPAccessLogRecords::PlayingRecordUse::ReadOnly);
  // The entries below are erased and written by key, which needs an object, so any other result of
  // the record builder is replaced by an empty one.
  if (!info.is_object()) info = Value::object();
  // These entries belong to a published record of the playing series. The snapshot is not one, so
  // they are dropped before the figures are added.
  info.erase(record_key::EventKey);
  info.erase("index");
  info.erase("is_last");

  const auto statistics = log_.statisticsData();
  Debug d;
  d.item = log_.playerItem();
  // The item holds its player weakly, so the player can be gone while the item is still there.
  d.player = d.item ? d.item->player.lock() : nullptr;
  d.stalls = statistics->stallBaseInfomation();
  d.latestStall = statistics->latestStallEvent();
  d.retryCount = statistics->totalRetryCount();
  d.firstFrame = log_.firstFrameEvent();
  d.SEI = d.player ? d.player->SEI() : std::nullopt;
  for (const Field& field : kDebugFields) info[std::string(field.key)] = field.read(d);

  // Has to stay after the table: its milestones take precedence over the figures written above.
  log_.records().firstFrameStateInfo(info);
  return info;
}

// Writes all seven entries even without a player, the numbers as 0 and the texts as empty strings,
// so the record's shape doesn't depend on the player.
void KRPAccessLogDebugInfo::setQuicReportTagsInHandshake(Value& record) {
  const auto item = log_.playerItem();
  const auto player = item ? item->player.lock() : nullptr;
  const auto key = [](OptionId id) { return saturate<int32_t>(KRPOption::keyForIdentifier(id)); };
  const auto number = [&](OptionId id) -> Value { return player ? player->getIntValueForKey(key(id)) : 0; };
  const auto text = [&](OptionId id) -> Value {
    return player ? player->getStringValueForKey(key(id)).value_or("") : std::string();
  };
  struct Tag {
    std::string_view key;
    OptionId option;
    // Chooses the getter the player is asked with, so it must match the kind of the option.
    bool isText;
  };
  static constexpr Tag kTags[] = {
      {"quic_report_ccre_tag_in_chlo", option::QuicReportCcreTagInChlo, false},
      {"quic_report_jcco_tag_in_chlo", option::QuicReportJccoTagInChlo, false},
      {"quic_report_ssr_tag_in_chlo", option::QuicReportSsrTagInChlo, false},
      {"quic_report_irtt_tag_in_chlo", option::QuicReportIrttTagInChlo, false},
      {"quic_report_cctk_tag_in_chlo", option::QuicReportCctkTagInChlo, true},
      {"quic_report_ntyp_tag_in_chlo", option::QuicReportNtypTagInChlo, true},
      {"quic_report_ccfb_tag_in_shlo", option::QuicReportCcfbTagInShlo, true},
  };
  // A record that is no object is replaced, and what it held is lost; an object keeps its other
  // entries.
  if (!record.is_object()) record = Value::object();
  for (const Tag& tag : kTags) record[std::string(tag.key)] = tag.isText ? text(tag.option) : number(tag.option);
}

// The start and stop summaries spell their keys in different styles, so neither can stand in for
// the other.
Value KRPAccessLogDebugInfo::startPlaySessionInfo() {
  const auto statistics = log_.statisticsData();
  return Value{{"stall_total_count", statistics->totalStallCount()},
               {"retry_total_count", statistics->totalRetryCount()}};
}

Value KRPAccessLogDebugInfo::stopPlaySessionInfo() {
  const auto statistics = log_.statisticsData();
  return Value{{"sessionId", textOrNone(log_.currentSessionID())},
               {"stallTotalCount", statistics->totalStallCount()},
               {"retryTotalCount", statistics->totalRetryCount()}};
}

// An absent trace leaves the stored one alone, while a present empty text overwrites it.
void KRPAccessLogDebugInfo::logStrategyCommonTraceInfo(const std::optional<std::string>& trace) {
  if (trace) log_.strategySettingsConfigIdList = *trace;
}

void KRPAccessLogDebugInfo::logOrrinCommonTraceInfo(const std::optional<std::string>& trace) {
  if (trace) log_.strategyOrrinConfigIdList = *trace;
}

void KRPAccessLogDebugInfo::logPullRestartRecvCmd(const std::optional<std::string>& command) {
  if (!command) return;
  log_.setCurrentAccessLogInfo(commonRecordWithEvent(log_, "pull_restart_recmd", Value{{"cmd", *command}}));
}

void KRPAccessLogDebugInfo::logPullRestart() {
  // Set before the record is built, so that a reader of the flag during the build already sees the
  // restart.
  log_.isPullRestart = true;
  const auto item = log_.playerItem();
  const Value fields{{"start_play_time", krp_currentTimestamp()},
                     {"stream_data", item ? item->rawDataString() : std::string(kNone)}};
  log_.setCurrentAccessLogInfo(commonRecordWithEvent(log_, "pull_restart", fields));
}

void KRPAccessLogDebugInfo::logPullRestartSuccess() {
  const auto item = log_.playerItem();
  const int64_t lastRender = item ? item->lastVideoRenderTs : 0;
  // A last render time below 1 means that no video was rendered. With a last render at 10000 and
  // the clock at 12500 the stall time is 2500; with 0 it is -1, which keeps "unknown" apart from a
  // stall of no length.
  const int64_t stallTime = lastRender >= 1 ? saturatingSub(krp_currentTimestamp(), lastRender) : -1;
  // Reuses the builder of the first-frame record under another event name, with the time computed
  // here as its stall time.
  log_.setCurrentAccessLogInfo(log_.records().firstFrameViewedEvent("pull_restart_success", stallTime));
}

}  // namespace brio
