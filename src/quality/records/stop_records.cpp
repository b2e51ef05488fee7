// The two records that close a stretch of playback: "play_stop" for the whole play and "session_stop" for one pull
// attempt. Both come from `KRPAccessLogRecords::stopEvent`; the access log's stop step and its new-attempt step
// publish them.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <string_view>
#include <utility>

#include <brio/media_vocabulary.h>
#include <brio/services.h>

#include "platform/core_keys.h"
#include "platform/saturate.h"
#include "platform/value.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "quality/abr_accounting.h"
#include "quality/access_log.h"
#include "quality/debug_information.h"
#include "quality/records/event_records.h"
#include "settings/settings_manager.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/dictionary_accessors.h"
#include "support/tool.h"

namespace brio {

namespace {

// Shown in place of a text that is absent or empty, so a field read through `presentTextOr` keeps
// its key in the record.
constexpr char kNone[] = "none";

/// The VQ analyser's state as the core reports it, and what the record makes of it.
constexpr int32_t kVQScoreValueType = 18;
/// The core's process-wide value that is 1 while every player is muted.
constexpr int32_t kGlobalMuteKey = 5;
// Pairs a state read from the core with the number the record writes as "vqscore_error".
struct VQScoreError {
  int32_t state;
  int32_t error;
};
// A state that isn't listed gives 0, which also means no message is asked for: state 8 gives -102,
// state 4 gives 0.
constexpr VQScoreError kVQScoreErrors[] = {{3, -101}, {8, -102}, {10, -100}};

/// An empty text reads as absent; the variant's placeholder for a text it was never given is shown as it is.
Value presentTextOr(const std::optional<std::string>& text, std::string_view missing) {
  if (!text || text->empty()) return std::string(missing);
  return *text;
}

// Gives a number, so that these fields read 0 or 1 in the record and not true or false.
int32_t flag(bool value) { return value ? 1 : 0; }

/// Everything the 74 common stop fields read, gathered once at the start of the build.
struct Stop {
  // Has to stay the first member, because `Stop s{log}` initialises by position. It is a
  // reference, so a `Stop` must not outlive the log it was gathered from.
  KRPPlayerItemAccessLog& log;
  // Decides which collector is read, which attempts the SEI counts cover, and where play time
  // starts.
  bool isSessionStop = false;
  /// Milliseconds since 1970.
  int64_t now = 0;

  // Item, variant and player may each be null, and every reader that uses one tests it first.
  // Holding them here keeps them alive until the last field is read.
  std::shared_ptr<KRPPlayerItem> item;
  std::shared_ptr<KRPPlayerItemPreferences> variant;
  std::shared_ptr<KRPPlayer> player;
  // Must not be null: the readers and the gathering steps dereference it without a test.
  KRPPlayerItemAccessLog::StatisticsPtr statistics;
  /// The statistics for "play_stop", the current attempt for "session_stop".
  KRPItemEventsCollectProtocol* collector = nullptr;
  // In a session stop `collector` is a raw pointer to this same object, so this shared pointer
  // keeps it valid while the record is built. It may be null for "play_stop".
  KRPPlayerItemAccessLog::PullStreamEventPtr current;
  // The attempt the log names as its first-frame attempt. A non-null pointer doesn't yet mean that
  // a frame was seen; `shown` tells that.
  KRPPlayerItemAccessLog::PullStreamEventPtr firstFrame;
  KRPPlayerItemAccessLog::PullStreamEventPtr first;
  // True only when `firstFrame` is set and its first frame was viewed, so code that has tested
  // `shown` may dereference `firstFrame`.
  bool shown = false;

  int64_t retryCount = 0;
  KRPItemStallInfomation stalls;
  int64_t SEIDelay = 0;
  int64_t recoverCount = 0;
  int64_t recoverTime = 0;
  // Zero-based place of the first-frame attempt in the list, which equals the number of attempts
  // made before it.
  int64_t firstFrameRetryIndex = 0;
  int64_t firstFrameRetryDuration = 0;
  // The sign carries a second fact: below 0 the wait is still going on. -1200 is written as
  // "wait_time" 1200 with "is_waiting" 1, and 1200 as "wait_time" 1200 with "is_waiting" 0.
  int64_t wait = 0;
  uint64_t expectedSEI = 0;
  uint64_t receivedSEI = 0;
  uint64_t expectedUniqueSEI = 0;
  uint64_t receivedUniqueSEI = 0;
  bool volumeBalance = false;
  // Milliseconds. Stays 0 as long as no frame was shown, a period that `playTimeOnNoFrame` covers
  // instead.
  int64_t playTime = 0;
  int64_t roomPlayTime = 0;

  std::optional<SeiMessage> SEI;
  std::optional<Error> error;
  // Taken from the statistics of the whole play, for a session stop too, unlike the stall totals,
  // which come from `collector`.
  std::shared_ptr<KRPPlayerItemAccessLogStallEvent> firstStall;
  std::shared_ptr<KRPPlayerItemAccessLogHASSwitchEvent> HASSwitch;

  // Turns the option's identifier into the core's key and reads it from the player at the moment
  // of the call; the value is not stored in `Stop`. Without a player the result is 0, which a
  // reader of the record can't tell from a real 0.
  int32_t option32(OptionId id) const {
    return player ? player->getIntValueForKey(saturate<int32_t>(KRPOption::keyForIdentifier(id))) : 0;
  }
  int64_t option64(OptionId id) const {
    return player ? player->getInt64ValueForKey(saturate<int32_t>(KRPOption::keyForIdentifier(id))) : 0;
  }
  float optionFloat(OptionId id) const {
    return player ? player->getFloatValueForKey(saturate<int32_t>(KRPOption::keyForIdentifier(id))) : 0.0f;
  }
  /// Milliseconds from the first-frame attempt's first frame to the first stall after it; 0 without either.
  int64_t firstStallTime() const {
    // `shown` is tested before `firstFrame` is dereferenced; it is what guarantees that the
    // pointer is set.
    if (!firstStall || !shown || !firstStall->startDate()) return 0;
    return saturatingSub(krp_timestamp(firstStall->startDate()), krp_timestamp(firstFrame->endDate()));
  }
  /// Milliseconds since the first attempt's pull start while no frame was shown; 0 once one was.
  int64_t playTimeOnNoFrame() const {
    // With the first pull started at 7500 and `now` at 10000, the result is 2500. Once a frame was
    // shown the figure is 0, even if earlier attempts had waited.
    if (shown || !first || !first->pullStreamStartDate) return 0;
    return saturatingSub(now, krp_timestamp(first->pullStreamStartDate));
  }
};

using Reader = Value (*)(const Stop&);
// One row of the table: the record's key and the function that reads its value. `Reader` is a
// plain function pointer, so a row's lambda can't capture anything and has to take all it needs
// from the `Stop`.
struct Field {
  std::string_view key;
  Reader read;
};

// The fields both stop records carry, in the order dashboards list them.
const Field kStopFields[] = {
    {"channel_id", [](const Stop& s) { return presentTextOr(s.SEI ? s.SEI->channelID() : std::nullopt, kNone); }},
    {"stop_time", [](const Stop& s) -> Value { return s.now; }},
    {"is_stream_received", [](const Stop& s) -> Value { return flag(s.shown); }},
    {"code", [](const Stop& s) -> Value { return s.error ? s.error->code : 0; }},
    {"play_time", [](const Stop& s) -> Value { return s.playTime; }},
    {"room_play_time_ms", [](const Stop& s) -> Value { return s.roomPlayTime; }},
    {"play_time_preview",
     [](const Stop& s) -> Value { return s.shown && s.collector ? s.collector->getPlayTimePreview() : 0; }},
    {"play_time_on_no_frame", [](const Stop& s) -> Value { return s.playTimeOnNoFrame(); }},
    {"bufferring_time_before_first_frame", [](const Stop& s) -> Value { return s.stalls.stallBeforeFirstFrame.time; }},
    {"bufferring_count_before_first_frame",
     [](const Stop& s) -> Value { return s.stalls.stallBeforeFirstFrame.count; }},
    {"stall_time", [](const Stop& s) -> Value { return s.stalls.stall.time; }},
    {"stall_time_preview", [](const Stop& s) -> Value { return s.stalls.stallInPreview.time; }},
    {"stall_count", [](const Stop& s) -> Value { return s.stalls.stall.count; }},
    {"stall_count_preview", [](const Stop& s) -> Value { return s.stalls.stallInPreview.count; }},
    {"video_render_stall_time", [](const Stop& s) -> Value { return s.stalls.videoRenderStall.time; }},
    {"video_render_stall_time_preview", [](const Stop& s) -> Value { return s.stalls.videoRenderStallInPreview.time; }},
    {"video_render_stall_count", [](const Stop& s) -> Value { return s.stalls.videoRenderStall.count; }},
    {"video_render_stall_count_preview",
     [](const Stop& s) -> Value { return s.stalls.videoRenderStallInPreview.count; }},
    {"audio_render_stall_time", [](const Stop& s) -> Value { return s.stalls.audioRenderStall.time; }},
    {"audio_render_stall_time_preview", [](const Stop& s) -> Value { return s.stalls.audioRenderStallInPreview.time; }},
    {"audio_render_stall_count", [](const Stop& s) -> Value { return s.stalls.audioRenderStall.count; }},
    {"audio_render_stall_count_preview",
     [](const Stop& s) -> Value { return s.stalls.audioRenderStallInPreview.count; }},
    {"retry_count", [](const Stop& s) -> Value { return s.retryCount; }},
    {"first_stall_time", [](const Stop& s) -> Value { return s.firstStallTime(); }},
    {"first_stall_duration", [](const Stop& s) -> Value { return s.firstStall ? s.firstStall->duration() : 0; }},
    {"wait_time", [](const Stop& s) -> Value { return s.wait < 0 ? saturatingSub(0, s.wait) : s.wait; }},
    {"is_waiting", [](const Stop& s) -> Value { return flag(s.wait < 0); }},
    {"abr_switch_count",
     [](const Stop& s) -> Value {
       // The count is a `size_t`; saturating it keeps the signed value in the record from turning
       // negative.
       return s.collector ? saturate<int64_t>(s.collector->videoBitrateSwitchEvents().size()) : 0;
     }},
    {"abr_switch_count_info",
     [](const Stop& s) -> Value { return s.collector ? s.collector->videoBitrateSwitchInfo() : std::string(); }},
    {"total_download_size",
     [](const Stop& s) -> Value { return s.collector ? s.collector->downloadedDataSize() : uint64_t{0}; }},
    {"play_size", [](const Stop& s) -> Value { return s.collector ? s.collector->playDataSize() : uint64_t{0}; }},
    {"http_flow_size", [](const Stop& s) -> Value { return s.collector ? s.collector->ferrowHttpFlowSize() : 0; }},
    {"p2p_flow_size", [](const Stop& s) -> Value { return s.collector ? s.collector->ferrowP2pFlowSize() : 0; }},
    {"p2p_mobile_flow_size",
     [](const Stop& s) -> Value { return s.collector ? s.collector->ferrowP2pMobileSize() : 0; }},
    {"httpio_play_time", [](const Stop& s) -> Value { return s.collector ? s.collector->ferrowHttpIOPlayTime() : 0; }},
    {"p2pio_play_time", [](const Stop& s) -> Value { return s.collector ? s.collector->ferrowP2pIOPlayTime() : 0; }},
    {"first_frame_retry_count", [](const Stop& s) -> Value { return s.firstFrameRetryIndex; }},
    {"first_frame_retry_duration", [](const Stop& s) -> Value { return s.firstFrameRetryDuration; }},
    {"sdk_params", [](const Stop& s) { return presentTextOr(s.variant ? s.variant->params() : std::nullopt, kNone); }},
    {"error_recover_count", [](const Stop& s) -> Value { return s.recoverCount; }},
    {"error_recover_time", [](const Stop& s) -> Value { return s.recoverTime; }},
    {"nnsr_enabled", [](const Stop& s) -> Value { return s.option32(option::VideoProcessing); }},
    {"expected_sei_count", [](const Stop& s) -> Value { return saturate<int64_t>(s.expectedSEI); }},
    {"received_sei_count", [](const Stop& s) -> Value { return saturate<int64_t>(s.receivedSEI); }},
    {"expected_unique_sei_count", [](const Stop& s) -> Value { return saturate<int64_t>(s.expectedUniqueSEI); }},
    {"received_unique_sei_count", [](const Stop& s) -> Value { return saturate<int64_t>(s.receivedUniqueSEI); }},
    {"quic_CHLO_count", [](const Stop& s) -> Value { return s.first ? s.first->currentChloCount() : 0; }},
    {"cdn_abr_switch_performed", [](const Stop& s) -> Value { return flag(s.HASSwitch != nullptr); }},
    {"cdn_abr_switch_code",
     [](const Stop& s) -> Value { return s.HASSwitch && s.HASSwitch->error() ? s.HASSwitch->error()->code : 0; }},
    {"socket_receive_buffer_size_on_first_frame",
     [](const Stop& s) -> Value { return s.firstFrame ? s.firstFrame->socketRecvBufferSize : 0; }},
    {"socket_receive_buffer_size_on_stop",
     [](const Stop& s) -> Value { return s.option32(option::SocketReceiveBufferSize); }},
    {"used_drm", [](const Stop& s) -> Value { return s.variant && s.variant->secretKey ? 1 : -1; }},
    {"no_varender_before_first_frame",
     [](const Stop& s) -> Value { return saturate<int32_t>(s.statistics->noVARenderBeforeFirstFrame); }},
    {"no_varender_in_playing",
     [](const Stop& s) -> Value { return saturate<int32_t>(s.statistics->noVARenderInPlaying); }},
    {"enable_global_volume_balance", [](const Stop& s) -> Value { return flag(s.volumeBalance); }},
    {"volume_balance_type",
     [](const Stop& s) -> Value { return s.volumeBalance && s.item ? s.item->volumeBalanceType : -1; }},
    {"volume_balance_targetlufs",
     [](const Stop& s) -> Value { return s.volumeBalance && s.item ? s.item->volumeBalanceTargetLufs : -1; }},
    {"add_user_info_by_qvl", [](const Stop& s) -> Value { return flag(s.item && s.item->isEnableUseQvlWater); }},
    {"request_cdn_cached", [](const Stop& s) -> Value { return s.option32(option::VideoRequestCdnCached); }},
    {"request_time_to_source", [](const Stop& s) -> Value { return s.option32(option::VideoRequestTimeToSource); }},
    {"request_time_for_cdn", [](const Stop& s) -> Value { return s.option32(option::VideoRequestTimeForCdn); }},
    {"strategy_settings_params",
     [](const Stop& s) { return presentTextOr(s.item ? s.item->tznSettingParams : std::nullopt, kNone); }},
    {"sei_delay", [](const Stop& s) -> Value { return s.SEIDelay; }},
    {"first_sei_delay", [](const Stop& s) -> Value { return s.log.firstSEIDelay; }},
    {"enable_use_sdr2hdr", [](const Stop& s) -> Value { return flag(s.variant && s.variant->enableUseSDR2HDR); }},
    {"sharpen_used", [](const Stop& s) -> Value { return flag(s.variant && s.variant->didEnablePXFSharpen); }},
    {"enable_p2p_and_lowlatency_adapt",
     [](const Stop& s) -> Value { return s.variant ? s.variant->enablePcdnAndFlvAdapt : 0; }},
    {"pcdn_h2p_cache", [](const Stop& s) -> Value { return s.variant ? intValue(s.variant->pcdnH2pCache) : 0; }},
    {"pcdn_watch_threshold",
     [](const Stop& s) -> Value { return s.variant ? intValue(s.variant->pcdnWatchThreshold) : 0; }},
    {"start_play_buffer_wait_time",
     [](const Stop& s) -> Value { return s.variant ? s.variant->startPlayBufferWaitTime : 0; }},
    {"source_stream_luft", [](const Stop& s) -> Value { return s.log.sourceLuft; }},
    {"source_stream_luft_peak", [](const Stop& s) -> Value { return s.log.sourcePeakDB; }},
    {"strategy_common_trace", [](const Stop& s) -> Value { return s.log.strategySettingsConfigIdList; }},
    {"orrin_common_trace", [](const Stop& s) -> Value { return s.log.strategyOrrinConfigIdList; }},
};

/// Closes the collector's last error at `now`, then counts the runs of errors that recovered and the time from each
/// run's first error to the error that ended it.
void countErrorRecoveries(Stop& s) {
  if (!s.collector) return;
  const auto errors = s.collector->errorEvents();
  // The first error of the run now open, or null between runs. A run goes on through errors that
  // did not recover and ends at the first one that did.
  std::shared_ptr<KRPPlayerItemAccessLogErrorEvent> runStart;
  for (size_t k = 0; k < errors.size(); ++k) {
    const auto& error = errors[k];
    if (!error) continue;
    if (!runStart) runStart = error;
    // Must come before the test below: a run still open at the stop then ends with its last error
    // and is counted with the others.
    if (k + 1 == errors.size()) error->recover();
    // Two errors, the first starting at 1000 without recovering, the second starting at 3000 and
    // ending at 4000, are one run: the count rises by 1 and the time by 3000, measured from the
    // first error's start.
    if (error->hasRecovered()) {
      s.recoverCount = saturatingAdd(s.recoverCount, 1);
      s.recoverTime = saturatingAdd(
          s.recoverTime, saturatingSub(krp_timestamp(error->endDate()), krp_timestamp(runStart->startDate())));
      // The next error starts a run of its own, so the gap between two runs is not counted as
      // recovery time.
      runStart.reset();
    }
  }
}

/// The SEI checkers' counts over the attempts the record covers.
void countSEI(Stop& s) {
  // An attempt that is null or has no checker adds nothing. The sums are kept unsigned here and
  // saturated to signed values by the table's readers.
  const auto add = [&s](const KRPPlayerItemAccessLog::PullStreamEventPtr& attempt) {
    const auto checker = attempt ? attempt->SEIChecker : nullptr;
    if (!checker) return;
    s.expectedSEI += checker->expectedIndexedSEICount();
    s.receivedSEI += checker->receivedIndexedSEICount();
    s.expectedUniqueSEI += checker->expectedUniqueIndexedSEICount();
    s.receivedUniqueSEI += checker->receivedUniqueIndexedSEICount();
  };
  if (s.isSessionStop) {
    // Only the attempt being closed counts; the earlier attempts would otherwise be repeated in
    // each session's record.
    add(s.current);
  } else {
    for (const auto& attempt : s.statistics->pullStreamEvents()) add(attempt);
  }
}

/// Play time and room play time since the first frame, or, for a session stop, since the current attempt's own
/// first frame (its pull start while it has none).
void measurePlayTime(Stop& s) {
  // A session stop measures its own attempt once that attempt has a pull start; otherwise it falls
  // back on the first-frame attempt, as "play_stop" does. With neither, both times stay 0.
  const auto& attempt = s.isSessionStop && s.current && s.current->pullStreamStartDate ? s.current : s.firstFrame;
  if (!attempt) return;
  if (s.shown) {
    // The pull start is used only for the session's own attempt while it has no rendered frame. If
    // an earlier attempt showed a frame, and this one began its pull at 5000 and stops at 8000
    // without a frame, its play time is 3000. A first-frame attempt without a render date leaves
    // the play time at 0.
    const auto& base = attempt == s.current && s.isSessionStop && !attempt->firstFrameRenderedDate
                           ? attempt->pullStreamStartDate
                           : attempt->firstFrameRenderedDate;
    if (base) s.playTime = saturatingSub(s.now, krp_timestamp(base));
  }
  // Time of the finished stretches kept on the attempt, reported even when no frame was shown.
  s.roomPlayTime = attempt->roomPlayTimeMs;
  // The stretch still running is not yet in the stored total and is added here, without changing
  // the attempt. 4000 stored, a start at 10000 and `now` at 12500 give 6500.
  if (s.shown && s.log.inRoomPlay() && attempt->roomPlayStartDate) {
    s.roomPlayTime = saturatingAdd(s.roomPlayTime, saturatingSub(s.now, krp_timestamp(attempt->roomPlayStartDate)));
  }
}

/// Reads, once, everything the common stop fields report. Marks the collector's last error recovered.
Stop gatherStop(KRPPlayerItemAccessLog& log, bool isSessionStop,
                const KRPPlayerItemAccessLog::StatisticsPtr& statistics,
                const KRPPlayerItemAccessLog::PullStreamEventPtr& current) {
  // Binds the log; all other members start from their defaults, which are what the record reports
  // where a step below finds nothing.
  Stop s{log};
  s.isSessionStop = isSessionStop;
  // Read once, so that the stop time and the durations measured against it in `Stop` agree with
  // each other.
  s.now = krp_currentTimestamp();
  s.item = log.playerItem();
  s.variant = s.item ? s.item->preferences() : nullptr;
  s.player = s.item ? s.item->player.lock() : nullptr;
  s.statistics = statistics;
  // The attempt is cast to the shared base so that both branches have one type. `stopEvent` has
  // already returned if a session stop has no current attempt, so the pointer is not null here and
  // is used below without a test.
  s.collector = isSessionStop ? static_cast<KRPItemEventsCollectProtocol*>(current.get()) : statistics.get();
  s.current = current;
  s.firstFrame = log.firstFrameEvent();
  s.first = statistics->firstPullStreamEvent();
  // Has to be set before `measurePlayTime` runs, which reports no play time without it.
  s.shown = s.firstFrame && s.firstFrame->isFirstFrameViewed();

  s.retryCount = saturate<int64_t>(s.collector->retryEvents().size());
  s.stalls = s.collector->stallBaseInfomation();
  s.SEIDelay = s.player ? s.player->delay() : 0;
  // This step changes the collector, not just `s`: its last error is marked recovered.
  countErrorRecoveries(s);

  const auto attempts = statistics->pullStreamEvents();
  for (size_t k = 0; k < attempts.size(); ++k) {
    // Compares the pointers, so it looks for the same attempt object and not for an equal one.
    if (attempts[k] != s.firstFrame) continue;
    // If the third attempt brought the first frame, the index is 2. With the first pull started at
    // 1000 and the third at 4500, the duration below is 3500.
    s.firstFrameRetryIndex = saturate<int64_t>(k);
    if (s.first && s.first->pullStreamStartDate && s.firstFrame->pullStreamStartDate) {
      s.firstFrameRetryDuration =
          saturatingSub(krp_timestamp(s.firstFrame->pullStreamStartDate), krp_timestamp(s.first->pullStreamStartDate));
    }
    break;
  }
  // With a single attempt the player is asked for the wait directly. With more, the figure stored
  // on the first-frame attempt is used, so that a later attempt's player state doesn't replace it;
  // without such an attempt the wait stays 0.
  if (attempts.size() == 1) {
    s.wait = s.player ? s.player->getInt64ValueForKey(core_key::WaitedAfterFirstFrame) : 0;
  } else if (s.firstFrame) {
    s.wait = s.firstFrame->waitedTimeAfterFirstFrame;
  }
  countSEI(s);
  // Either the item's own switch or the app-wide setting is enough. When neither is on, the type
  // and the target are written as -1.
  s.volumeBalance = (s.item && s.item->isOpenGlobalVolumeBalance) ||
                    KRPSettingsManager::defaultManager().isAudioVolumeBalanceEnable();
  // Needs `now`, `current`, `firstFrame` and `shown`, all set above.
  measurePlayTime(s);
  s.SEI = s.player ? s.player->SEI() : std::nullopt;
  s.error = s.player ? s.player->error().get() : std::nullopt;
  const auto stalls = statistics->stallEvents();
  s.firstStall = stalls.empty() ? nullptr : stalls.front();
  s.HASSwitch = statistics->latestHASSwitchEvent();

  return s;
}

/// What only "play_stop" carries: the session's series and summaries, and the figures of its end.
void addPlayStopFields(Value& fields, const Stop& s) {
  // Beyond adding fields, this function ends events that are still open and may record a last
  // time-series entry, so it alters the log and its statistics.
  KRPPlayerItemAccessLog& log = s.log;
  const auto& statistics = s.statistics;
  const auto& item = s.item;
  const auto& firstFrame = s.firstFrame;

  mergeInto(fields, statistics->stallEventsInfo());
  mergeInto(fields, statistics->pushStallBaseInfo());
  // When no time-series event was recorded, one is requested now. It has to happen before the
  // series are read from the statistics below.
  if (statistics->timeSeriesEvents().empty()) log.recordCurrentTimeSeriesInfo();
  fields["algorithmlist"] = log.streamInputs().generateSeiReport();

  // Folds the list of entries into a single object, since "error_series" is written as one value.
  Value errorSeries = Value::object();
  for (const Value& entry : statistics->errorInfoSeries()) mergeInto(errorSeries, entry);
  // 0 stands for no start. The duration below is then 0 as well; subtracting 0 would give the
  // whole time since 1970.
  const int64_t start = firstFrame ? krp_timestamp(firstFrame->pullStreamStartDate) : 0;
  Value series{
      {"start_time", start},
      {"duration", start != 0 ? saturatingSub(krp_currentTimestamp(), start) : 0},
      {"render_fps_series", statistics->renderingFrameRateSeries()},
      {"download_bitrate_series", statistics->pullingBitrateSeries()},
      {"play_buffer_series", statistics->audioBufferDurationSeries()},
      {"push_bitrate_series", statistics->pushingBitrateSeries()},
      {"push_fps_series", statistics->pushingFrameRateSeries()},
      {"stall_series", statistics->stallEventsTimestampSeries()},
      {"video_stall_series", statistics->videoRenderStallEventsTimestampSeries()},
      {"audio_stall_series", statistics->audioRenderStallEventsTimestampSeries()},
      {"speed_switch_series", statistics->playSpeedChangeEventsTimestampSeries()},
      {"error_series", std::move(errorSeries)},
  };
  // The push-stall series goes inside the series object, while the push-stall base figures went
  // straight into the record above.
  mergeInto(series, statistics->pushStallSeriesInfo());
  fields["session_time_series"] = std::move(series);

  if (item && item->isEnableLogVoiceSilence) {
    // A silence still running is ended before the data is read, so the event has its end by the
    // time it is reported.
    if (const auto silence = statistics->currentSilenceEvent(); silence && silence->isOngoing()) silence->end();
    fields["silent_voice_event"] = statistics->silenceVoiceData();
  }
  if (item && item->isEnableLogAbrDecisionInfo) {
    Value decisions = statistics->abrSwitchSeriesInfoData();
    // Anything but an object is replaced by an empty one, so that the bitrate map can be added
    // under its key.
    if (!decisions.is_object()) decisions = Value::object();
    Value bitrates = Value::object();
    for (const auto& variant : item->supportedPreferences()) {
      // Keyed by resolution type: if two variants share a type, the later one's bitrate stays.
      if (variant) bitrates[variant->resolutionType()] = variant->defaultVideoBitrate();
    }
    decisions["abr_bitrate_map"] = std::move(bitrates);
    fields["abr_decision_info"] = std::move(decisions);
  }
  // The open event is ended, handed to the statistics and then dropped from the log, in that
  // order. This must precede the check below, or an event still open at the stop would be missing
  // from the summary; the reset keeps it from being appended a second time.
  if (const auto outOfSync = log.avOutSyncEvent; outOfSync && outOfSync->isOngoing()) {
    outOfSync->end();
    statistics->appendAVOutSyncEvent(outOfSync);
    log.avOutSyncEvent.reset();
  }
  if (!statistics->avOutSyncEvents().empty()) mergeInto(fields, statistics->avOutSyncInfo());
  if (log.strategyResults.is_object()) mergeInto(fields, log.strategyResults);
  if (log.bitrateList().is_array()) fields["average_bitrate"] = log.abr().averageBitrate();

  // 0 means that no bitrate is known, also when there is no player, and is not reported as a
  // failed switch. Playing at 2000000 while the statistics hold 4000000 gives "abr_switch_fail" 1.
  const int64_t playingBitrate = s.option64(option::CurrentVideoBitrate);
  // Without a player this is a null value, which fails the number test below, so the mute flag is
  // 0.
  const Value globalMute = s.player ? s.player->getGlobalValue(kGlobalMuteKey) : Value();
  fields["abr_switch_fail"] = flag(playingBitrate != 0 && playingBitrate != statistics->currentVideoBitrate);
  fields["bitrate_abnormal"] = item ? item->bitrateAbnormal : 0;
  fields["abr_codec_not_same"] = item ? item->codecNotSame : 0;
  fields["enable_global_mute"] = flag(isNumber(globalMute) && integerValue(globalMute) == 1);
  fields["enable_global_dummy_voice"] = flag(kKRPEnableGloablDummyVoice.load());
  fields["player_render_type"] = log.playerRenderType;
  fields["container_fps"] = s.option32(option::ContainerFps);
  fields["abr_switch_total_stall_time"] = log.abr().getTotalStallTimeInAbrSwitch();
  // Clamped before the cast: a negative time turned unsigned would become a huge number, -1 for
  // instance 18446744073709551615.
  fields["preplay_play_time_ms"] = static_cast<uint64_t>(std::max<int64_t>(log.calculatePreplayTime(), 0));

  // An infinite figure means the core measured nothing; both are left out then.
  const float cost = s.optionFloat(option::SuperResolutionCost);
  const float successRate = s.optionFloat(option::SuperResolutionSuccessRate);
  // One figure that isn't finite drops both, and NaN counts as such too. Without a player both
  // read as 0, which is finite, so the two keys are then written with 0.
  if (std::isfinite(cost) && std::isfinite(successRate)) {
    fields["sr_processor_cost"] = cost;
    fields["sr_processor_success_rate"] = successRate;
  }
  // A null result leaves the key out of the record altogether.
  if (const Value crossTalk = log.streamInputs().crossTalkInfo(); !crossTalk.is_null()) {
    fields["cross_talk_info"] = crossTalk;
  }
}

}  // namespace

// Gathers the facts into a `Stop`, writes the common fields from the table, adds those that depend
// on the variant, format or protocol, then those of the one record kind, and last the first-frame
// attempt's own log fields. Building a record is not a pure read: it closes errors and sets a date
// on the attempt, so a call made just to look would change later records.
Value KRPAccessLogRecords::stopEvent(bool isSessionStop) {
  const auto statistics = log_.statisticsData();
  const auto current = statistics->currentPullStreamEvent();
  // With no attempt to close, the caller gets a bare empty object that never went through
  // `finish`. The return also protects `gatherStop`, which dereferences the collector.
  if (isSessionStop && !current) return Value::object();

  Stop s = gatherStop(log_, isSessionStop, statistics, current);
  Value fields = Value::object();
  // The readers that go through the option helpers ask the player during this loop, so those
  // values are slightly newer than the gathered ones.
  for (const Field& field : kStopFields) fields[std::string(field.key)] = field.read(s);

  const Sources sources = this->sources();
  // The score fields appear only for a variant that has a score configuration; otherwise none of
  // the keys is written.
  if (s.variant && !s.variant->vqscoreConfig.is_null()) {
    const int32_t state =
        s.player ? s.player->getIntValueForKeyType(saturate<int32_t>(KRPOption::keyForIdentifier(option::VQScoreState)),
                                                   kVQScoreValueType)
                 : 0;
    // Stays 0 for a state that isn't in the table, and for a missing player unless the table lists
    // state 0.
    int32_t error = 0;
    for (const auto& known : kVQScoreErrors)
      if (known.state == state) error = known.error;
    fields["vqscore_error"] = error;
    // The message is asked for only in a known error state, and its key is left out when the core
    // has no text.
    if (error != 0 && s.player) {
      if (const auto message = s.player->getStringValueForKeyType(
              saturate<int32_t>(KRPOption::keyForIdentifier(option::VQScoreErrorMessage)), kVQScoreValueType)) {
        fields["vqscore_error_msg"] = *message;
      }
    }
    if (log_.vqscoreInfoList) fields["vqscore_series"] = Value(*log_.vqscoreInfoList);
  }
  if (sources.formatType() == KRPMediaFormatTypeCMAF) addPerTrackCDNFields(fields, sources);
  if (sources.protocolType() == KRPMediaProtocolTypeQUIC) log_.debugInfo().setQuicReportTagsInHandshake(fields);

  if (isSessionStop) {
    const auto attempts = statistics->pullStreamEvents();
    for (size_t k = 0; k < attempts.size(); ++k) {
      if (attempts[k] != current) continue;
      // Counted from 1, unlike "first_frame_retry_count": the third attempt has `k` 2 and index 3.
      // An attempt that isn't in the list gets no index.
      fields["index"] = static_cast<uint64_t>(k) + 1;
      break;
    }
    fields["start"] = krp_timestamp(current->startDate());
  } else {
    addPlayStopFields(fields, s);
  }

  if (s.firstFrame) {
    // A value of 0 or less, or no player, means that no audio frame was rendered. The attempt's
    // date is then cleared, so that none from an earlier reading remains.
    const int64_t audioRendered = s.player ? s.player->getInt64ValueForKey(core_key::FirstAudioFrameRendered) : 0;
    s.firstFrame->firstAudioFrameRenderDate =
        audioRendered > 0 ? std::optional<Date>(krp_dateWithTimestamp(audioRendered)) : std::nullopt;
    // Comes after the date is set, so that the attempt is up to date when its log fields are
    // built. This applies to both kinds of record, and for a session stop the attempt may be a
    // different one from the attempt being closed.
    mergeInto(fields, s.firstFrame->logInfo());
  }
  return finish(isSessionStop ? "session_stop" : "play_stop", fields);
}

}  // namespace brio
