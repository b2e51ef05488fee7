#include <brio/media_vocabulary.h>
#include <brio/player_observer.h>

#include "platform/core_keys.h"
#include "platform/saturate.h"
#include "platform/value.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "quality/access_log.h"
#include "quality/core_notifications.h"
#include "quality/records/event_records.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/dictionary_accessors.h"
#include "support/tool.h"

// The "playing" record: one interval of playback, from the interval snapshot that the log took at the first frame
// or at the previous routine record, up to now.

namespace brio {

namespace {

// Audio levels are read from the core at most this often.
constexpr int64_t kAudioLevelReadIntervalMs = 5000;

constexpr int32_t kNTPOff = 0;
constexpr int32_t kNTPForcedOffset = 1;
constexpr int32_t kNTPOffset = 2;

/// What one "playing" record reads, gathered before its fields are written.
struct PlayingFacts {
  std::optional<KRPPlayerItemAccessLogObservedData> interval;  // nothing before the first frame

  int64_t index = 0;
  int64_t renderFps = 0;
  int64_t downloadSize = 0;
  int64_t playedSize = 0;
  int64_t downloadSpeed = 0;
  int64_t videoBuffer = 0;
  int64_t audioBuffer = 0;

  int64_t videoRate = 0;
  int64_t playTime = 0;
  int64_t previewPlayTime = 0;
  int64_t stallCount = 0;
  int64_t stallTime = 0;
  int64_t previewStallCount = 0;
  int64_t previewStallTime = 0;

  int64_t SEIDelay = 0;
  int64_t firstSEIDelay = 0;
  int64_t pushStreamDelay = 0;
  int32_t NTPState = kNTPOff;
  std::string SEISource;
  std::string channelID;

  int32_t silenceCount = 0;
  uint64_t downloadSizeDelta = 0;
  std::optional<std::string> RTCStatistics;
  int32_t usedDRM = -1;
  int32_t ROIPxfEnabled = 0;
  int64_t flvTagBasedSpeed = 0;
  std::optional<std::string> audioMetricBefore;
  std::optional<std::string> audioMetricAfter;
};

using PlayingRow = Value (*)(const PlayingFacts&);
struct PlayingField {
  std::string_view key;
  PlayingRow read;
};

constexpr PlayingField kPlayingFields[] = {
    {"render_fps", [](const PlayingFacts& f) -> Value { return f.renderFps; }},
    {"video_download_size", [](const PlayingFacts& f) -> Value { return f.downloadSize; }},
    {"video_play_size", [](const PlayingFacts& f) -> Value { return f.playedSize; }},
    {"download_speed", [](const PlayingFacts& f) -> Value { return f.downloadSpeed; }},
    {"video_buffer_time", [](const PlayingFacts& f) -> Value { return f.videoBuffer; }},
    {"audio_buffer_time", [](const PlayingFacts& f) -> Value { return f.audioBuffer; }},
    {"video_rate", [](const PlayingFacts& f) -> Value { return f.videoRate; }},
    {"play_time", [](const PlayingFacts& f) -> Value { return f.playTime; }},
    {"play_time_preview", [](const PlayingFacts& f) -> Value { return f.previewPlayTime; }},
    {"index", [](const PlayingFacts& f) -> Value { return f.index; }},
    {"stall_count", [](const PlayingFacts& f) -> Value { return f.stallCount; }},
    {"stall_time", [](const PlayingFacts& f) -> Value { return f.stallTime; }},
    {"stall_count_preview", [](const PlayingFacts& f) -> Value { return f.previewStallCount; }},
    {"stall_time_preview", [](const PlayingFacts& f) -> Value { return f.previewStallTime; }},
    {"sei_delay", [](const PlayingFacts& f) -> Value { return f.SEIDelay; }},
    {"first_sei_delay", [](const PlayingFacts& f) -> Value { return f.firstSEIDelay; }},
    {"push_stream_delay", [](const PlayingFacts& f) -> Value { return f.pushStreamDelay; }},
    {"ntp_sync", [](const PlayingFacts& f) -> Value { return f.NTPState; }},
    {"sei_source", [](const PlayingFacts& f) -> Value { return f.SEISource; }},
    {"speed_switch_count",
     [](const PlayingFacts& f) -> Value { return f.interval ? f.interval->playSpeedChangeCount() : 0; }},
    {"speed_switch_info",
     [](const PlayingFacts& f) -> Value {
       return f.interval && f.interval->playSpeedChangeInfo() ? *f.interval->playSpeedChangeInfo() : "none";
     }},
    {"channel_id", [](const PlayingFacts& f) -> Value { return f.channelID; }},
    {"silence_detected_count", [](const PlayingFacts& f) -> Value { return f.silenceCount; }},
    {"download_size_delta", [](const PlayingFacts& f) -> Value { return f.downloadSizeDelta; }},
    {"rtc_stat_info", [](const PlayingFacts& f) -> Value { return f.RTCStatistics.value_or(""); }},
    {"used_drm", [](const PlayingFacts& f) -> Value { return f.usedDRM; }},
    {"roi_pxf_enabled", [](const PlayingFacts& f) -> Value { return f.ROIPxfEnabled; }},
    {"flvtag_based_speed", [](const PlayingFacts& f) -> Value { return f.flvTagBasedSpeed; }},
    {"audiometric_info_before", [](const PlayingFacts& f) -> Value { return f.audioMetricBefore.value_or(""); }},
    {"audiometric_info_after", [](const PlayingFacts& f) -> Value { return f.audioMetricAfter.value_or(""); }},
};

/// Without an interval snapshot the render-stall figures are all 0.
constexpr std::string_view kRenderStallFields[] = {
    "video_render_stall_time",         "video_render_stall_count",         "audio_render_stall_time",
    "audio_render_stall_count",        "video_render_stall_time_preview",  "video_render_stall_count_preview",
    "audio_render_stall_time_preview", "audio_render_stall_count_preview",
};

/// Bits a second over the interval: played bytes against the advance of the play position, in milliseconds.
/// 0 when either went backwards or stood still, as after a seek or a restart of the core.
int64_t videoRate(const KRPPlayerItemAccessLogObservedData& interval, int64_t position, int64_t playedSize) {
  if (interval.playPosition >= position || interval.playedSizeInBytes >= playedSize) return 0;
  const int64_t bits = saturatingMul(saturatingSub(playedSize, interval.playedSizeInBytes), 8);
  return bits / saturatingSub(position, interval.playPosition);
}

std::optional<std::string> metricText(const std::shared_ptr<KRPPlayerItemAccessLogAudioMetricEvent>& event) {
  if (!event) return std::nullopt;
  const Value info = event->metricLogInfo();
  return info.is_object() ? krp_JSONString(info) : std::nullopt;
}

}  // namespace

Value KRPAccessLogRecords::routinePlayingEvent(PlayingRecordUse use) {
  return playingEventWithUserInfo(Value{{"is_last", 0}}, use);
}

Value KRPAccessLogRecords::lastPlayingEvent() {
  // The last record carries the core's final audio-metric results, which it only announces by notification while
  // playing.
  if (const Sources s = sources(); s.variant && s.variant->enableGetAudioMetricInStop) {
    if (const auto before = s.textOption(option::AudioMetricResultBeforeAE)) {
      log_.notifications().updateAudioeMetric(*before, false);
    }
    if (const auto after = s.textOption(option::AudioMetricResultAfterAE)) {
      log_.notifications().updateAudioeMetric(*after, true);
    }
  }
  return playingEventWithUserInfo(Value{{"is_last", 1}});
}

Value KRPAccessLogRecords::playingEventWithUserInfo(const Value& userInfo, PlayingRecordUse use) {
  const Sources s = sources();
  const auto statistics = log_.statisticsData();
  log_.updateCurrentDownloadDataSize();

  PlayingFacts f;
  f.index = statistics->countOfObserving;
  const int64_t now = krp_currentTimestamp();
  // The snapshot is replaced, never changed in place, on the log's thread; the copy keeps this record's reads
  // consistent with one another.
  if (const auto snapshot = log_.previousObservedData()) f.interval.emplace(*snapshot);

  const int64_t position = s.player ? s.player->getCurrentTime() : 0;
  f.playedSize = s.coreInt64(core_key::BytesPlayed);
  if (f.interval) {
    f.videoRate = videoRate(*f.interval, position, f.playedSize);
    f.playTime = saturatingSub(now, f.interval->timestamp());
    f.previewPlayTime = f.interval->getPlayPreviewTime();
    f.stallTime = f.interval->durationOfStalls();
    f.stallCount = saturate<int64_t>(f.interval->stallEvents.size());
    f.previewStallTime = f.interval->durationOfStallsInPreview();
    f.previewStallCount = f.interval->stallCountInPreview();
  }

  if (const auto SEI = s.player ? s.player->SEI() : std::nullopt) {
    // The item remembers the last source an SEI named, for SEIs that name none.
    if (const auto source = SEI->SEISource(); source && s.item) s.item->realSeiSource = *source;
    f.SEISource = s.item && s.item->realSeiSource ? *s.item->realSeiSource : "none";
    f.channelID = SEI->channelID().value_or("none");
    if (s.player->isNTPEnabled()) f.NTPState = s.player->forceUseNTPTimeDiff() ? kNTPForcedOffset : kNTPOffset;
  }

  f.silenceCount = log_.silenceDetectedCount;
  if (use == PlayingRecordUse::Published) log_.silenceDetectedCount = 0;

  // The previous size is the session's at the last record; a new session (a second play of the item) counts
  // from 0 again, so a smaller total is all new.
  const uint64_t downloaded = statistics->downloadedDataSize();
  const uint64_t previous = log_.previousDownloadDataSizeInBytes;
  f.downloadSizeDelta = downloaded >= previous ? downloaded - previous : downloaded;

  if (!log_.disableRtcStatisicInfo) f.RTCStatistics = s.textOption(option::RtcStatisticsInfo);
  int64_t receiveRate = saturatingMul(s.coreInt64(core_key::DownloadSpeed), 8);
  if (f.RTCStatistics) {
    if (const auto parsed = parseJson(*f.RTCStatistics)) {
      receiveRate = int64At(*parsed, "video_recv_media_bps").value_or(0);
    }
  }
  const bool isLLS = s.formatType() == KRPMediaFormatTypeLLS;
  f.downloadSpeed = isLLS ? receiveRate / 1000 : saturatingMul(s.coreInt64(core_key::DownloadSpeed), 8) / 1000;

  if (s.variant && s.variant->enableAudioMetricDetect) {
    f.audioMetricBefore = metricText(statistics->audioMetricBeforeAEEffect());
    f.audioMetricAfter = metricText(statistics->audioMetricAfterAEEffect());
  }

  f.renderFps = saturate<int64_t>(s.coreFloat(core_key::RenderFps));
  f.downloadSize = s.coreInt64(core_key::BytesTransferred);
  f.videoBuffer = s.coreInt64(core_key::VideoBuffer);
  f.audioBuffer = s.coreInt64(core_key::AudioBuffer);
  f.SEIDelay = s.player ? s.player->delay() : 0;
  f.firstSEIDelay = log_.lastSEIDelay;
  f.pushStreamDelay = s.player ? s.player->pushStreamDelay() : 0;
  f.usedDRM = s.usedDRM();
  f.ROIPxfEnabled = s.item && s.item->roiPxfSREnabled ? 1 : 0;
  f.flvTagBasedSpeed = saturate<int64_t>(s.floatOption(option::FlvTagBasedSpeed));

  Value fields = userInfo.is_object() ? userInfo : Value::object();
  for (const PlayingField& field : kPlayingFields) fields[std::string(field.key)] = field.read(f);

  if (f.interval) {
    mergeInto(fields, f.interval->renderStallInfo());
    if (!f.interval->avOutSyncEvents.empty()) mergeInto(fields, f.interval->avOutSyncInfo());
  } else {
    for (std::string_view key : kRenderStallFields) fields[std::string(key)] = int32_t{0};
  }
  if (s.variant && s.variant->usingFlexType != -1) fields["sr_scale_type"] = s.variant->usingFlexType;

  bool levelsRead = false;
  if (s.item && s.item->enableAudioRMSMonitor) {
    const int64_t readTime = krp_currentTimestamp();
    if (log_.lastAudioRMSGetTimeInMs == -1) {
      log_.lastAudioRMSGetTimeInMs = readTime;
    } else if (saturatingSub(readTime, log_.lastAudioRMSGetTimeInMs) > kAudioLevelReadIntervalMs) {
      log_.audio_outlet_rms = s.player ? s.intOption(option::AudioOutletLevel) : -1;
      log_.audio_decoder_rms = s.player ? s.intOption(option::AudioDecoderLevel) : -1;
      log_.lastAudioRMSGetTimeInMs = readTime;
      levelsRead = true;
    }
    fields["audio_outlet_db"] = log_.audio_outlet_rms;
    fields["audio_decoder_db"] = log_.audio_decoder_rms;
  }
  Value record = finish("playing", fields);

  // The app hears fresh levels once the record is whole, so that whatever it does to the player from the call
  // can't change what the record says. The read time is already moved on: a record built from inside the call
  // reads no levels and calls no one.
  if (levelsRead) {
    if (const auto observer = s.item->audioVolumeObserver.lock()) {
      observer->onAudioVolume(
          Value{{"audio_outlet_db", log_.audio_outlet_rms}, {"audio_decoder_db", log_.audio_decoder_rms}});
    }
  }
  return record;
}

}  // namespace brio
