#include "quality/records/event_records.h"

#include <algorithm>
#include <array>
#include <span>

#include <fmt/format.h>

#include <brio/global_manager.h>
#include <brio/media_vocabulary.h>

#include "platform/core_errors.h"
#include "platform/core_keys.h"
#include "platform/saturate.h"
#include "platform/text.h"
#include "platform/url.h"
#include "platform/value.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "quality/abr_accounting.h"
#include "quality/access_log.h"
#include "quality/debug_information.h"
#include "quality/records/common_fields.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/dictionary_accessors.h"
#include "support/log.h"
#include "support/node_optimize_info.h"
#include "support/tool.h"

namespace brio {

namespace {

// The text a record carries where a value is missing. It is also compared and formatted like a
// real value, for example in `switchReason`, so changing it changes reported reasons as well.
constexpr char kNone[] = "none";
constexpr char kUnknown[] = "Unknown";

// Values of the stream-IO module, by number.
constexpr uint64_t kFerrowDNSAnalysisEnd = option::FerrowDnsResolved;
// The three Ferrow numbers are passed as keys to the global manager's hook in
// `firstFrameStateInfo`, and only when the variant plays through Ferrow.
constexpr uint64_t kFerrowTCPConnectEnd = option::FerrowTcpConnected;
constexpr uint64_t kFerrowTCPFirstPackageEnd = option::FerrowFirstPacketArrived;

// Retry reasons.
constexpr int64_t kRetryPlain = -1000;
// `retryEvent` tests for this reason first, so it wins over an unrecovered error and over a
// network switch that hold at the same moment.
constexpr int64_t kRetryDuringStall = -1001;
constexpr int64_t kRetryDuringError = -1002;
constexpr int64_t kRetryByNetworkSwitch = -1004;

// Switch codes of a protocol downgrade.

// The RTS settings under a "lls" variant's "LLSConfig", and their defaults.
constexpr int32_t kDefaultStallFallbackInterval = 10000;
// Used when "RtcStallFallback" is enabled but has no readable "Times"; the interval default above
// works the same way for "Interval". A disabled or absent entry never brings the defaults in.
constexpr int32_t kDefaultStallFallbackTimes = 10;

/// One event field: its key and where its value comes from. Each builder walks its own table.
template <class Facts>
struct Row {
  // Only a view, so it has to point at text that outlives the table; the tables here use string
  // literals.
  std::string_view key;
  // A plain function pointer, which keeps the tables constexpr. A lambda in a table therefore
  // can't capture anything: whatever it needs has to be put into the facts first.
  Value (*read)(const Facts&);
};

// Writes each row in table order; a key that is already in `fields` is overwritten. Callers spell
// out the facts type, as in `addRows<StallFacts>`, because a built-in array can't be deduced as a
// `std::span` argument.
template <class Facts>
void addRows(Value& fields, const Facts& facts, std::span<const Row<Facts>> rows) {
  for (const Row<Facts>& row : rows) fields[std::string(row.key)] = row.read(facts);
}

/// A variant's text as the records show it: its placeholder for a text it was never given too.
std::optional<std::string> given(const std::string& text) {
  // Turning empty text into nothing lets callers use one fallback through `textOr`, and makes two
  // variants without a value compare equal in `switchReason`.
  if (text.empty()) return std::nullopt;
  return text;
}

Value textOr(const std::optional<std::string>& text, std::string_view missing) {
  return Value(text ? *text : std::string(missing));
}

/// Milliseconds since 1970; 0 for a date that didn't happen.
Value time(const std::optional<Date>& date) { return krp_timestamp(date); }

/// Render-stall types as the records name them.
std::string stallTypeName(int64_t type) {
  // Types other than audio and video are passed through as their decimal number, so a type 7 would
  // show as "7" instead of being lost.
  if (type == KRPPlayerItemAccessLogRenderStallEvent::kTypeAudio) return "audio";
  if (type == KRPPlayerItemAccessLogRenderStallEvent::kTypeVideo) return "video";
  return std::to_string(type);
}

// Finds the event by pointer identity, not by content: two events with equal fields are still
// different entries. The position is zero-based, and a null event or one outside the list gives
// nothing.
template <class Event>
std::optional<size_t> positionOf(const KRPEventList<Event>& events, const std::shared_ptr<Event>& event) {
  if (!event) return std::nullopt;
  const auto found = std::find(events.begin(), events.end(), event);
  if (found == events.end()) return std::nullopt;
  return static_cast<size_t>(found - events.begin());
}

/// The one-based position of `event`; 0 when it isn't in the list.
template <class Event>
uint64_t ordinalOf(const KRPEventList<Event>& events, const std::shared_ptr<Event>& event) {
  // The shift by one keeps 0 free to mean "not in the list": the first event gives 1, the third
  // gives 3.
  const auto position = positionOf(events, event);
  return position ? *position + 1 : 0;
}

}  // namespace

// ---- What the builders read ---------------------------------------------------------------------------------------

int64_t KRPAccessLogRecords::Sources::coreInt64(int32_t key) const {
  // Without a player every core read falls back to a neutral value, here 0, so builders needn't
  // test for the player themselves. A 0 in a record can thus mean either a real zero or no player.
  return player ? player->getInt64ValueForKey(key) : 0;
}

float KRPAccessLogRecords::Sources::coreFloat(int32_t key) const {
  return player ? player->getFloatValueForKey(key) : 0.0f;
}

// Unlike the numeric reads, this one keeps "no text" apart from an empty text, which
// `stallCounterEventOrNil` relies on to leave early.
std::optional<std::string> KRPAccessLogRecords::Sources::coreText(int32_t key) const {
  return player ? player->getStringValueForKey(key) : std::nullopt;
}

// Option ids aren't core keys; they go through `keyForIdentifier` first, and the result is clamped
// to the 32-bit range the player's getters take.
int32_t KRPAccessLogRecords::Sources::intOption(OptionId id) const {
  return player ? player->getIntValueForKey(saturate<int32_t>(KRPOption::keyForIdentifier(id))) : 0;
}

int64_t KRPAccessLogRecords::Sources::int64Option(OptionId id) const {
  return coreInt64(saturate<int32_t>(KRPOption::keyForIdentifier(id)));
}

float KRPAccessLogRecords::Sources::floatOption(OptionId id) const {
  return coreFloat(saturate<int32_t>(KRPOption::keyForIdentifier(id)));
}

std::optional<std::string> KRPAccessLogRecords::Sources::textOption(OptionId id) const {
  return coreText(saturate<int32_t>(KRPOption::keyForIdentifier(id)));
}

// Nothing without a variant or when its text is empty. A comparison with a format constant is then
// simply false, so a caller that finds a match also knows that `variant` is set.
std::optional<std::string> KRPAccessLogRecords::Sources::formatType() const {
  return variant ? given(variant->formatType()) : std::nullopt;
}

std::optional<std::string> KRPAccessLogRecords::Sources::protocolType() const {
  return variant ? given(variant->protocolType()) : std::nullopt;
}

// The record knows two states only: 1 when the variant has a secret key, -1 otherwise, also
// without a variant. It never gives 0.
int32_t KRPAccessLogRecords::Sources::usedDRM() const { return variant && variant->secretKey ? 1 : -1; }

// Takes strong references once per record, so the item, its variant and the player stay alive
// until the builder is done, and all fields of that builder come from the same three objects. With
// the item gone all three stay null, which the read helpers accept.
KRPAccessLogRecords::Sources KRPAccessLogRecords::sources() const {
  Sources sources;
  sources.item = log_.playerItem();
  if (sources.item) {
    sources.variant = sources.item->preferences();
    // The item holds its player weakly; the lock can come back empty although the item is still
    // there.
    sources.player = sources.item->player.lock();
  }
  return sources;
}

// Gives the JSON text of the attempt's IPs, not a nested value. No attempt, no node info and a
// null IP value all end in the same "none".
std::string KRPAccessLogRecords::optimizedIPs(const std::shared_ptr<KRPPlayerItemAccessLogPullStreamEvent>& attempt) {
  if (!attempt || !attempt->nodeOptimizeInfo) return kNone;
  const Value& IPs = attempt->nodeOptimizeInfo->IPs();
  return IPs.is_null() ? std::string(kNone) : writeJson(IPs);
}

// Splits the CDN request figures by audio and video track. `firstFrameViewedEvent` adds them for
// CMAF only, next to the unsplit "request_..." fields that it always writes. Without a player all
// six are 0.
void KRPAccessLogRecords::addPerTrackCDNFields(Value& fields, const Sources& sources) {
  static constexpr std::pair<std::string_view, OptionId> kPerTrack[] = {
      {"audio_request_cdn_cached", option::AudioRequestCdnCached},
      {"video_request_cdn_cached", option::VideoRequestCdnCached},
      {"audio_request_time_to_source", option::AudioRequestTimeToSource},
      {"video_request_time_to_source", option::VideoRequestTimeToSource},
      {"audio_request_time_for_cdn", option::AudioRequestTimeForCdn},
      {"video_request_time_for_cdn", option::VideoRequestTimeForCdn},
  };
  for (const auto& [key, id] : kPerTrack) fields[std::string(key)] = sources.intOption(id);
}

// Merges two dictionaries of the attempt into the event's fields, the log info before the context
// info. Builders call it after their table has been written and before `finish`. A null attempt
// leaves the fields as they are.
void KRPAccessLogRecords::addAttemptInfo(Value& fields,
                                         const std::shared_ptr<KRPPlayerItemAccessLogPullStreamEvent>& attempt) {
  if (!attempt) return;
  mergeInto(fields, attempt->logInfo());
  mergeInto(fields, attempt->contextInfo);
}

// The one way a record leaves this class. The access log itself serves as the source of the common
// fields, and the merge may change its fallback type and PCDN group list, so call it exactly once
// for a record that is really wanted.
Value KRPAccessLogRecords::finish(std::string_view eventKey, const Value& fields) {
  return commonRecordWithEvent(log_, eventKey, fields);
}

// ---- "start_play" -------------------------------------------------------------------------------------------------

namespace {

/// An "lls" play start takes the RTS playing-info switch and the stall-fallback thresholds from the variant.
void takeRTSSettings(KRPPlayerItemAccessLog& log, const Value& options) {
  const Value& config = member(options, "LLSConfig");
  // Without a usable entry the playing records leave the RTC statistics out.
  const double disable = config.is_object() ? doubleAt(config, "DisableRTSPlayingInfo").value_or(1.0) : 1.0;
  // Only exactly 1 disables the statistics. A missing entry, or a config that isn't an object,
  // counts as 1 and disables them too; an explicit 0 turns them on.
  log.disableRtcStatisicInfo = disable == 1.0;
  log::info("DisableRTSPlayingInfo: {}", log.disableRtcStatisicInfo ? 1 : 0);

  const Value& fallback = objectAt(config, "RtcStallFallback");
  const auto enable = int32At(fallback, "Enable");
  // Without an "Enable" number the log keeps the switch and thresholds it already had. This
  // differs from an explicit 0, which is stored and turns the switch off.
  if (!enable) return;
  log.stallFallbackSwitch = *enable;
  // Switched off, the thresholds aren't touched, so values from an earlier start stay in the log
  // but go with a switch of 0.
  if (*enable == 0) return;
  // For example {"Enable": 1, "Times": 3} gives an interval of 10000 and a count of 3: each
  // threshold falls back to its default on its own.
  log.stallFallbackDurationThreshold = int32At(fallback, "Interval").value_or(kDefaultStallFallbackInterval);
  log.stallFallbackCountThreshold = int32At(fallback, "Times").value_or(kDefaultStallFallbackTimes);
}

// Facts are collected before the table is walked, so the readers only format what is already there
// and don't go back to the log or the player.
struct StartPlayFacts {
  int64_t now = 0;
  std::string streamData;
};

constexpr Row<StartPlayFacts> kStartPlayRows[] = {
    {"start_play_time", [](const StartPlayFacts& f) -> Value { return f.now; }},
    {"stream_data", [](const StartPlayFacts& f) -> Value { return f.streamData; }},
};

}  // namespace

Value KRPAccessLogRecords::startPlayEvent() {
  const Sources s = sources();
  // A match implies that the variant exists, because `formatType()` gives nothing without one;
  // that is what allows the dereference in the same line. For other formats the log's RTS settings
  // stay unchanged.
  if (s.formatType() == KRPMediaFormatTypeLLS) takeRTSSettings(log_, s.variant->options);

  const StartPlayFacts facts{.now = krp_currentTimestamp(), .streamData = s.item ? s.item->rawDataString() : kNone};
  Value fields = Value::object();
  addRows<StartPlayFacts>(fields, facts, kStartPlayRows);
  return finish("start_play", fields);
}

// ---- "first_frame" and "pull_restart_success" ---------------------------------------------------------------------

namespace {

// The defaults are what the record shows if a value is never filled in. `firstFrame` and `first`
// may be different attempts: one comes from the log's first-frame event, the other is the first
// pull of the session, and either can be null.
struct FirstFrameFacts {
  std::shared_ptr<KRPPlayerItemAccessLogPullStreamEvent> firstFrame;
  std::shared_ptr<KRPPlayerItemAccessLogPullStreamEvent> first;
  int64_t totalCost = 0;
  int64_t SEIDelay = 0;
  int64_t stallTime = 0;
  std::string optimizedIPs;
  int32_t usedDRM = -1;
  int32_t preloadingState = -1;
  int32_t cdnCached = 0;
  int32_t timeToSource = 0;
  int32_t timeForCdn = 0;
  int32_t containerFps = 0;
};

// Rows that read an attempt check it for null themselves. A missing attempt or date becomes 0
// through `time`, while the CHLO count uses -1, so that no attempt can be told from a count of
// zero.
constexpr Row<FirstFrameFacts> kFirstFrameRows[] = {
    {"total_cost", [](const FirstFrameFacts& f) -> Value { return f.totalCost; }},
    {"first_sei_delay", [](const FirstFrameFacts& f) -> Value { return f.SEIDelay; }},
    {"prepare_block_end",
     [](const FirstFrameFacts& f) { return time(f.firstFrame ? f.firstFrame->prepareStartDate : std::nullopt); }},
    {"prepare_end",
     [](const FirstFrameFacts& f) { return time(f.firstFrame ? f.firstFrame->prepareEndDate : std::nullopt); }},
    {"session_start",
     [](const FirstFrameFacts& f) { return time(f.first ? f.first->pullStreamStartDate : std::nullopt); }},
    {"video_device_wait_start",
     [](const FirstFrameFacts& f) { return time(f.first ? f.first->videoDeviceWaitStartDate : std::nullopt); }},
    {"video_device_wait_end",
     [](const FirstFrameFacts& f) { return time(f.first ? f.first->videoDeviceWaitEndDate : std::nullopt); }},
    {"stall_time", [](const FirstFrameFacts& f) -> Value { return f.stallTime; }},
    {"quic_CHLO_count", [](const FirstFrameFacts& f) -> Value { return f.first ? f.first->currentChloCount() : -1; }},
    {"optimizedIPs", [](const FirstFrameFacts& f) -> Value { return f.optimizedIPs; }},
    {"used_drm", [](const FirstFrameFacts& f) -> Value { return f.usedDRM; }},
    {"rtc_preload_result", [](const FirstFrameFacts& f) -> Value { return f.preloadingState; }},
    {"request_cdn_cached", [](const FirstFrameFacts& f) -> Value { return f.cdnCached; }},
    {"request_time_to_source", [](const FirstFrameFacts& f) -> Value { return f.timeToSource; }},
    {"request_time_for_cdn", [](const FirstFrameFacts& f) -> Value { return f.timeForCdn; }},
    {"container_fps", [](const FirstFrameFacts& f) -> Value { return f.containerFps; }},
};

/// Milliseconds from the SEI's push time to now, with the app's clock offset when NTP is on; 0 without an SEI.
int64_t SEIDelayNow(KRPPlayer* player) {
  const auto SEI = player ? player->SEI() : std::nullopt;
  if (!SEI) return 0;
  // An SEI without a push time starts from a delay of 0; with NTP on, the clock offset is still
  // added and becomes the whole result.
  int64_t delay = SEI->hasTSValue() ? saturatingSub(krp_currentTimestamp(), SEI->tsValue()) : 0;
  if (player->isNTPEnabled()) {
    // Summed in single precision, as the offset is kept.
    const float sum = static_cast<float>(delay) + player->appNTPTimeDiff();
    delay = saturate<int64_t>(sum);
  }
  return delay;
}

}  // namespace

// The record for the session's first frame. It counts only stalls flagged as having happened
// before that frame and adds their durations with saturation, so a huge value can't wrap around.
Value KRPAccessLogRecords::firstFrameViewedEvent() {
  int64_t stallTime = 0;
  for (const auto& stall : log_.statisticsData()->stallEvents()) {
    if (stall->isHappenedBeforeFirstFrame) stallTime = saturatingAdd(stallTime, stall->duration());
  }
  return firstFrameViewedEvent("first_frame", stallTime);
}

// Shared by the records that report a shown frame; key and stall time come from the caller.
// Besides building the record it restarts the log's SEI delay values and refreshes the first
// attempt's CHLO count, so calling it twice isn't neutral.
Value KRPAccessLogRecords::firstFrameViewedEvent(std::string_view eventKey, int64_t stallTime) {
  const Sources s = sources();
  const auto statistics = log_.statisticsData();
  FirstFrameFacts facts;
  facts.firstFrame = log_.firstFrameEvent();
  facts.first = statistics->firstPullStreamEvent();
  const auto current = statistics->currentPullStreamEvent();

  // The cost runs from the start of the first attempt to the frame of the current one, so time
  // spent in failed attempts between them is included. A first attempt at 1000 ms and a frame at
  // 3500 ms in the second attempt give 2500. If either date is missing it stays 0.
  if (current && current->isFirstFrameViewed() && facts.first && facts.first->startDate()) {
    facts.totalCost = krp_relativeTimestampSinceDate(*current->firstFrameRenderedDate, facts.first->startDate());
  }
  facts.optimizedIPs = optimizedIPs(current);
  facts.SEIDelay = SEIDelayNow(s.player.get());
  // Both delays are set to the same value here, also for a record other than "first_frame";
  // whatever the log held before is replaced.
  log_.firstSEIDelay = facts.SEIDelay;
  log_.lastSEIDelay = facts.SEIDelay;
  // Has to come before the table is walked: the "quic_CHLO_count" row reads `currentChloCount()`
  // from this same attempt.
  if (facts.first) facts.first->updateChlo();

  facts.stallTime = stallTime;
  facts.usedDRM = s.usedDRM();
  facts.preloadingState = log_.preloadingState();
  facts.cdnCached = s.intOption(option::VideoRequestCdnCached);
  facts.timeToSource = s.intOption(option::VideoRequestTimeToSource);
  facts.timeForCdn = s.intOption(option::VideoRequestTimeForCdn);
  facts.containerFps = s.intOption(option::ContainerFps);

  Value fields = Value::object();
  addRows<FirstFrameFacts>(fields, facts, kFirstFrameRows);
  // The extra fields depend on the variant: per-track CDN figures for the CMAF format, handshake
  // tags for the QUIC protocol. The two tests are independent, so a variant can get both.
  if (s.formatType() == KRPMediaFormatTypeCMAF) addPerTrackCDNFields(fields, s);
  if (s.protocolType() == KRPMediaProtocolTypeQUIC) log_.debugInfo().setQuicReportTagsInHandshake(fields);
  addAttemptInfo(fields, facts.firstFrame);
  return finish(eventKey, fields);
}

// ---- "prepare_result" ---------------------------------------------------------------------------------------------

namespace {

// `error` is borrowed from the caller and read only while the table is walked. Null stands for a
// successful preparation.
struct PrepareFacts {
  const Error* error = nullptr;
  std::optional<std::string> channelID;
  std::optional<std::string> SDKParams;
  std::optional<std::string> formatType;
  std::string optimizedIPs;
  bool currentShowedFrame = false;
  bool currentIsFirstFrameAttempt = false;
};

// "result" is 0 without an error and the error's code otherwise. "is_playing" is 1 only if there
// is an error and the current attempt had already shown a frame; a successful result reports 0
// even while a picture is up.
constexpr Row<PrepareFacts> kPrepareRows[] = {
    {"result", [](const PrepareFacts& f) -> Value { return f.error ? f.error->code : 0; }},
    {"error_msg",
     [](const PrepareFacts& f) -> Value {
       // No error, null user info and empty user info all read as "none"; anything else is written
       // as JSON text.
       if (!f.error || f.error->userInfo.is_null() || f.error->userInfo.empty()) return kNone;
       return writeJson(f.error->userInfo);
     }},
    {"channel_id", [](const PrepareFacts& f) { return textOr(f.channelID, kNone); }},
    {"sdk_params", [](const PrepareFacts& f) { return textOr(f.SDKParams, kNone); }},
    {"format_type", [](const PrepareFacts& f) { return textOr(f.formatType, kNone); }},
    {"optimizedIPs", [](const PrepareFacts& f) -> Value { return f.optimizedIPs; }},
    {"is_playing", [](const PrepareFacts& f) -> Value { return int32_t{f.error && f.currentShowedFrame ? 1 : 0}; }},
    {"is_first_success", [](const PrepareFacts& f) -> Value { return int32_t{f.currentIsFirstFrameAttempt ? 1 : 0}; }},
};

}  // namespace

// Reports on the current attempt, not on the first one. A null `error` means success and still
// makes a full record.
Value KRPAccessLogRecords::prepareResultEventWithError(const Error* error) {
  const Sources s = sources();
  const auto current = log_.statisticsData()->currentPullStreamEvent();
  const auto SEI = s.player ? s.player->SEI() : std::nullopt;
  const auto firstFrame = log_.firstFrameEvent();
  const PrepareFacts facts{
      .error = error,
      .channelID = SEI ? SEI->channelID() : std::nullopt,
      .SDKParams = s.variant && s.variant->params() ? given(*s.variant->params()) : std::nullopt,
      .formatType = s.formatType(),
      .optimizedIPs = optimizedIPs(current),
      .currentShowedFrame = current && current->isFirstFrameViewed(),
      .currentIsFirstFrameAttempt = current && current == firstFrame,
  };
  Value fields = Value::object();
  addRows<PrepareFacts>(fields, facts, kPrepareRows);
  addAttemptInfo(fields, current);
  return finish("prepare_result", fields);
}

// ---- Stalls -------------------------------------------------------------------------------------------------------

namespace {

// `stall` must not be null, since the rows dereference it unchecked; `stallEvent` guarantees that.
// The -1 in `startAfterFirstFrame` stands for a session whose first frame hasn't been shown.
struct StallFacts {
  std::shared_ptr<KRPPlayerItemAccessLogStallEvent> stall;
  uint64_t index = 0;
  std::optional<std::string> lastResolution;
  std::optional<std::string> settingsResolution;
  int64_t startAfterFirstFrame = -1;
};

constexpr Row<StallFacts> kStallRows[] = {
    {"stall_start", [](const StallFacts& f) { return time(f.stall->startDate()); }},
    {"stall_end", [](const StallFacts& f) { return time(f.stall->endDate()); }},
    {"start_video_buffer_time", [](const StallFacts& f) -> Value { return f.stall->startVideoBufferLength; }},
    {"start_audio_buffer_time", [](const StallFacts& f) -> Value { return f.stall->startAudioBufferLength; }},
    {"end_video_buffer_time", [](const StallFacts& f) -> Value { return f.stall->endVideoBufferLength; }},
    {"end_audio_buffer_time", [](const StallFacts& f) -> Value { return f.stall->endAudioBufferLength; }},
    {"index", [](const StallFacts& f) -> Value { return f.index; }},
    {"last_res", [](const StallFacts& f) { return textOr(f.lastResolution, kNone); }},
    {"settings_res", [](const StallFacts& f) { return textOr(f.settingsResolution, kNone); }},
    {"start_time_after_first_frame", [](const StallFacts& f) -> Value { return f.startAfterFirstFrame; }},
    {"recover_reason", [](const StallFacts& f) -> Value { return f.stall->endReason; }},
    {"reason", [](const StallFacts& f) -> Value { return f.stall->reason; }},
    {"stall_start_sub_scene", [](const StallFacts& f) -> Value { return f.stall->subScene; }},
    {"stall_start_ver", [](const StallFacts& f) -> Value { return f.stall->seiVersion; }},
};

// Accepts a missing variant, which a recorded switch may have on either side. The overload further
// down takes a reference and serves `switchReason`.
std::optional<std::string> resolutionOf(const std::shared_ptr<KRPPlayerItemPreferences>& variant) {
  return variant ? given(variant->resolutionType()) : std::nullopt;
}

// Used for demux, decode and render stalls alike. The first two tables read only the event, so
// their builders leave the index and buffers at 0.
struct RenderStallFacts {
  std::shared_ptr<KRPPlayerItemAccessLogRenderStallEvent> event;
  uint64_t index = 0;
  int64_t audioBuffer = 0;
  int64_t videoBuffer = 0;
};

// Copes with a null event, because the builders pass one when the list is empty; the type is then
// "none" and the time 0.
Value renderStallType(const RenderStallFacts& f) { return f.event ? stallTypeName(f.event->type) : kNone; }
Value renderStallTime(const RenderStallFacts& f) { return f.event ? f.event->renderStallTime : 0; }

constexpr Row<RenderStallFacts> kDemuxOrDecodeStallRows[] = {
    {"type", renderStallType},
    {"stall_time", renderStallTime},
};

constexpr Row<RenderStallFacts> kRenderStallRows[] = {
    {"index", [](const RenderStallFacts& f) -> Value { return f.index; }},
    {"type", renderStallType},
    {"stall_time", renderStallTime},
    {"audio_buffer", [](const RenderStallFacts& f) -> Value { return f.audioBuffer; }},
    {"video_buffer", [](const RenderStallFacts& f) -> Value { return f.videoBuffer; }},
};

// Called from both push tables, so the push render-stall event has to stay convertible to this
// type.
std::string seiSourceOf(const KRPPlayerItemAccessLogPushStallEvent& event) { return event.seiSource.value_or(kNone); }

// Here the event itself serves as the facts, with no struct in between. The builder has to reject
// a null event before it dereferences it for the table.
constexpr Row<KRPPlayerItemAccessLogPushStallEvent> kPushStallRows[] = {
    {"sei_source", [](const KRPPlayerItemAccessLogPushStallEvent& e) -> Value { return seiSourceOf(e); }},
    {"audio_stall_time_2", [](const KRPPlayerItemAccessLogPushStallEvent& e) -> Value { return e.audioSendStallTime; }},
    {"video_stall_time_2", [](const KRPPlayerItemAccessLogPushStallEvent& e) -> Value { return e.videoSendStallTime; }},
    {"push_retry_stall",
     [](const KRPPlayerItemAccessLogPushStallEvent& e) -> Value {
       // Anything that isn't an array is replaced by an empty one, so the key has the same shape
       // in every such record.
       return e.pushRetryArray.is_array() ? e.pushRetryArray : Value::array();
     }},
};

// The source key of this record is spelled as the dashboards know it.
constexpr Row<KRPPlayerItemAccessLogPushRenderStallEvent> kPushRenderStallRows[] = {
    {"sei_souce", [](const KRPPlayerItemAccessLogPushRenderStallEvent& e) -> Value { return seiSourceOf(e); }},
    {"audio_stall_time_0",
     [](const KRPPlayerItemAccessLogPushRenderStallEvent& e) -> Value { return e.audioCaptureStallTime; }},
    {"audio_stall_time_2",
     [](const KRPPlayerItemAccessLogPushRenderStallEvent& e) -> Value { return e.audioSendStallTime; }},
    {"video_stall_time_0",
     [](const KRPPlayerItemAccessLogPushRenderStallEvent& e) -> Value { return e.videoCaptureStallTime; }},
    {"video_stall_time_1",
     [](const KRPPlayerItemAccessLogPushRenderStallEvent& e) -> Value { return e.videoDropStallTime; }},
    {"video_stall_time_2",
     [](const KRPPlayerItemAccessLogPushRenderStallEvent& e) -> Value { return e.videoSendStallTime; }},
    {"push_retry_stall",
     [](const KRPPlayerItemAccessLogPushRenderStallEvent& e) -> Value {
       return e.pushRetryArray.is_array() ? e.pushRetryArray : Value::array();
     }},
};

/// One of the core's stall counters, packed as duration × 1000 + count.
struct StallCounter {
  std::string_view group;
  std::string_view threshold;
  std::string_view durationKey;
  std::string_view countKey;
};

// Groups and thresholds are looked up in the core's JSON as written here, including their uneven
// capitals. A new counter needs only a row: `stallCounterEventOrNil` sizes its array from this
// table and pairs values with rows by index.
constexpr StallCounter kStallCounters[] = {
    {"renderStall", "200", "render_stall_200_duration", "render_stall_200_count"},
    {"renderStall", "300", "render_stall_300_duration", "render_stall_300_count"},
    {"renderStall", "400", "render_stall_400_duration", "render_stall_400_count"},
    {"renderStall", "500", "render_stall_500_duration", "render_stall_500_count"},
    {"videoDemuxerStall", "500", "demuxer_stall_500_duration", "demuxer_stall_500_count"},
    {"VideoDecoderPreStall", "500", "decode_pre_stall_500_duration", "decode_pre_stall_500_count"},
    {"VideoDecoderPostStall", "500", "decode_post_stall_500_duration", "decode_post_stall_500_count"},
};

}  // namespace

// Describes the latest stall. With no stall recorded it still yields a record, with an empty event
// in its place and index 0, because that event isn't in the list.
Value KRPAccessLogRecords::stallEvent() {
  const auto statistics = log_.statisticsData();
  StallFacts facts;
  facts.stall = statistics->latestStallEvent();
  if (!facts.stall) facts.stall = std::make_shared<KRPPlayerItemAccessLogStallEvent>();  // reads as nothing
  facts.index = ordinalOf(statistics->stallEvents(), facts.stall);
  const auto switches = statistics->preferencesSwitchEvents();
  // Both resolutions come from the most recent variant switch. In a session without a switch they
  // stay unset and show as "none", even though a resolution may be playing.
  if (!switches.empty()) {
    facts.lastResolution = resolutionOf(switches.back()->fromPreferences());
    facts.settingsResolution = resolutionOf(switches.back()->toPreferences());
  }
  // Measured from the session's first frame, which a failed first attempt never shows.
  if (const auto firstFrame = log_.firstFrameEvent(); firstFrame && firstFrame->isFirstFrameViewed()) {
    // Three outcomes: -1 if no first frame has been shown, 0 if the stall has no start date, else
    // the distance between the two. A frame at 2000 ms and a stall at 5000 ms give 3000.
    facts.startAfterFirstFrame =
        facts.stall->startDate()
            ? krp_relativeTimestampSinceDate(*facts.stall->startDate(), firstFrame->firstFrameRenderedDate)
            : 0;
  }
  Value fields = Value::object();
  addRows<StallFacts>(fields, facts, kStallRows);
  return finish("stall", fields);
}

// Takes the last entry of its list; an empty list still gives a record, with type "none" and time
// 0. `decodeStallEvent` does the same with its own list.
Value KRPAccessLogRecords::demuxStallEvent() {
  const auto events = log_.statisticsData()->demuxStallEvents();
  const RenderStallFacts facts{.event = events.empty() ? nullptr : events.back()};
  Value fields = Value::object();
  addRows<RenderStallFacts>(fields, facts, kDemuxOrDecodeStallRows);
  return finish("demux_stall", fields);
}

Value KRPAccessLogRecords::decodeStallEvent() {
  const auto events = log_.statisticsData()->decodeStallEvents();
  const RenderStallFacts facts{.event = events.empty() ? nullptr : events.back()};
  Value fields = Value::object();
  addRows<RenderStallFacts>(fields, facts, kDemuxOrDecodeStallRows);
  return finish("decode_stall", fields);
}

// Differs from the demux and decode records by an ordinal and the buffer levels. The levels are
// read from the player now, when the record is built, not when the stall began.
Value KRPAccessLogRecords::renderStallEvent() {
  const Sources s = sources();
  const auto events = log_.statisticsData()->renderStallEvents();
  RenderStallFacts facts{.event = events.empty() ? nullptr : events.back()};
  facts.index = ordinalOf(events, facts.event);
  facts.audioBuffer = s.coreInt64(core_key::AudioBuffer);
  facts.videoBuffer = s.coreInt64(core_key::VideoBuffer);
  Value fields = Value::object();
  addRows<RenderStallFacts>(fields, facts, kRenderStallRows);
  return finish("render_stall", fields);
}

Value KRPAccessLogRecords::pushBufferStallEvent(const std::shared_ptr<KRPPlayerItemAccessLogPushStallEvent>& event) {
  // Without an event there is no record: the result is a default Value and the common fields
  // aren't touched. The caller has to expect that.
  if (!event) return Value();
  Value fields = Value::object();
  addRows<KRPPlayerItemAccessLogPushStallEvent>(fields, *event, kPushStallRows);
  return finish("push_stall", fields);
}

Value KRPAccessLogRecords::pushRenderStallEvent(
    const std::shared_ptr<KRPPlayerItemAccessLogPushRenderStallEvent>& event) {
  if (!event) return Value();
  Value fields = Value::object();
  addRows<KRPPlayerItemAccessLogPushRenderStallEvent>(fields, *event, kPushRenderStallRows);
  return finish("push_render_stall", fields);
}

// Reads the core's counters as JSON and gives a record only if there is something to tell. Missing
// text, text that doesn't parse, a root that isn't an object and counters without any positive
// value all return a default Value before `finish` is reached.
Value KRPAccessLogRecords::stallCounterEventOrNil() {
  const auto text = sources().coreText(core_key::StallCounters);
  if (!text) return Value();
  const auto counters = parseJson(*text);
  if (!counters || !counters->is_object()) return Value();

  std::array<int64_t, std::size(kStallCounters)> values{};
  bool anyStall = false;
  for (size_t i = 0; i < values.size(); ++i) {
    const StallCounter& counter = kStallCounters[i];
    // A missing or unreadable counter counts as 0, so one absent group doesn't discard the others.
    values[i] = int64At(member(*counters, counter.group), counter.threshold).value_or(0);
    anyStall = anyStall || values[i] > 0;
  }
  // Once a single counter is positive, all rows are written, those at zero included, so the set of
  // keys is the same in each record of this kind.
  if (!anyStall) return Value();

  Value fields = Value::object();
  fields["type"] = "video";
  for (size_t i = 0; i < values.size(); ++i) {
    // Unpacks the two halves: 1500003 gives a duration of 1500 and a count of 3. The count has
    // room for 999 at most; beyond that it would run into the duration.
    const int64_t duration = values[i] / 1000;
    fields[std::string(kStallCounters[i].durationKey)] = duration;
    fields[std::string(kStallCounters[i].countKey)] = values[i] - duration * 1000;
  }
  return finish("stall_counter", fields);
}

// ---- Retries, errors and switches ---------------------------------------------------------------------------------

namespace {

// The defaults describe a plain retry for which no particular cause was found. `code` is filled
// only for the error reason.
struct RetryFacts {
  int64_t reason = kRetryPlain;
  int64_t code = 0;
};

constexpr Row<RetryFacts> kRetryRows[] = {
    {"reason", [](const RetryFacts& f) -> Value { return f.reason; }},
    {"code", [](const RetryFacts& f) -> Value { return f.code; }},
};

// The facts are the optional error itself. Without one the record shows code 0 and an empty info
// text, not "none".
constexpr Row<std::optional<Error>> kPlayErrorRows[] = {
    {"code", [](const std::optional<Error>& e) -> Value { return e ? e->code : 0; }},
    {"info", [](const std::optional<Error>& e) -> Value { return e ? e->description() : ""; }},
};

// A URL that couldn't be built shows as the text "null", unlike the "none" used for missing values
// in the other records.
struct SwitchFacts {
  std::optional<Url> fromURL;
  std::optional<Url> toURL;
  int64_t code = 0;
  int64_t bitrate = 0;
  std::string reason;
};

constexpr Row<SwitchFacts> kSwitchRows[] = {
    {"last_cdn_play_url",
     [](const SwitchFacts& f) -> Value { return f.fromURL ? f.fromURL->absoluteString() : "null"; }},
    {"next_cdn_play_url", [](const SwitchFacts& f) -> Value { return f.toURL ? f.toURL->absoluteString() : "null"; }},
    {"code", [](const SwitchFacts& f) -> Value { return f.code; }},
    {"res_bitrate", [](const SwitchFacts& f) -> Value { return f.bitrate; }},
    {"reason", [](const SwitchFacts& f) -> Value { return f.reason; }},
};

}  // namespace

// Picks a single cause, in fixed order: a stall still going on, then a last error that hasn't
// recovered, then a network switch flagged on the item, else plain. If a stall and an error
// coincide, the stall is reported and the error's code stays out, so "code" is 0.
Value KRPAccessLogRecords::retryEvent() {
  const Sources s = sources();
  const auto statistics = log_.statisticsData();
  const auto errors = statistics->errorEvents();
  const auto lastError = errors.empty() ? nullptr : errors.back();

  RetryFacts facts;
  if (const auto stall = statistics->latestStallEvent(); stall && stall->isOngoing()) {
    facts.reason = kRetryDuringStall;
  } else if (lastError && !lastError->hasRecovered()) {
    facts.reason = kRetryDuringError;
    // An event may exist without an error object; the reason is still that of an error, with code
    // 0.
    facts.code = lastError->error() ? lastError->error()->code : 0;
  } else if (s.item && s.item->triggerRetryByNetworkSwitching) {
    facts.reason = kRetryByNetworkSwitch;
  }
  Value fields = Value::object();
  addRows<RetryFacts>(fields, facts, kRetryRows);
  return finish("retry", fields);
}

// Reports the last recorded error whether or not it has recovered, in contrast to `retryEvent`,
// which skips recovered ones.
Value KRPAccessLogRecords::playErrorEvent() {
  const auto errors = log_.statisticsData()->errorEvents();
  const std::optional<Error> error = errors.empty() ? std::nullopt : errors.back()->error();
  Value fields = Value::object();
  addRows<std::optional<Error>>(fields, error, kPlayErrorRows);
  return finish("play_error", fields);
}

namespace {

std::optional<std::string> codecOf(const KRPPlayerItemPreferences& variant) { return given(variant.videoCodecType()); }

std::optional<std::string> resolutionOf(const KRPPlayerItemPreferences& variant) {
  return given(variant.resolutionType());
}

std::optional<std::string> sourceOf(const KRPPlayerItemPreferences& variant) { return given(variant.sourceType); }

// Lowercased, so the comparisons in `switchReason` ignore case. No URL gives an empty scheme,
// which matches none of them.
std::string schemeOf(const std::optional<Url>& url) { return url ? lowercased(url->scheme()) : std::string(); }

/// Why the variant changed: a protocol downgrade, the secure-transport drop, else the first property that differs.
std::string switchReason(int64_t code, const std::optional<Url>& fromURL, const std::optional<Url>& toURL,
                         const KRPPlayerItemPreferences& from, const KRPPlayerItemPreferences& to) {
  // The downgrade codes come first: such a switch is named by its code even if codec or resolution
  // changed too.
  if (std::ranges::find(core_error::kProtocolDowngradeCodes, code) != std::end(core_error::kProtocolDowngradeCodes)) {
    return "protocol_downgrade";
  }
  if (schemeOf(fromURL) == "httpk" && schemeOf(toURL).starts_with("http")) return "httpk_to_http";
  using Property = std::optional<std::string> (*)(const KRPPlayerItemPreferences&);
  // The order decides which change is named: codec, resolution, source. If codec and resolution
  // both differ, only the codec appears. The `Property` type also selects the `resolutionOf`
  // overload that takes a reference.
  for (const Property property : {Property{codecOf}, Property{resolutionOf}, Property{sourceOf}}) {
    const auto before = property(from);
    const auto after = property(to);
    // A change from resolution "HD" to a variant without one reads "hd_to_none".
    if (before != after) return lowercased(fmt::format("{}_to_{}", before.value_or(kNone), after.value_or(kNone)));
  }
  return kNone;
}

}  // namespace

// Expects the switch to be recorded in the statistics before the call; otherwise no shared
// variants are found and both URLs read "null". It also tells the ABR accounting about the new
// bitrate, so call it once per switch.
Value KRPAccessLogRecords::switchEventWithFromPreferences(const KRPPlayerItemPreferences& fromVariant,
                                                          const KRPPlayerItemPreferences& toVariant,
                                                          const Value& userInfo) {
  const Sources s = sources();
  // The item builds URLs from the variants it shares; the switch just recorded holds them.
  std::shared_ptr<KRPPlayerItemPreferences> from;
  std::shared_ptr<KRPPlayerItemPreferences> to;
  if (const auto switches = log_.statisticsData()->preferencesSwitchEvents(); !switches.empty()) {
    const auto& recorded = switches.back();
    // Compares addresses, not contents: the recorded variant is used only if it is the very object
    // the caller passed. A copy with equal fields doesn't match and leaves that side without a
    // URL.
    if (recorded->fromPreferences().get() == &fromVariant) from = recorded->fromPreferences();
    if (recorded->toPreferences().get() == &toVariant) to = recorded->toPreferences();
  }
  SwitchFacts facts;
  facts.fromURL = s.item && from ? s.item->URLWithPreferences(from) : std::nullopt;
  facts.toURL = s.item && to ? s.item->URLWithPreferences(to) : std::nullopt;
  facts.code = integerValue(member(userInfo, "code"));
  facts.bitrate = toVariant.defaultVideoBitrate();
  // Needs the URLs and the code set just above. With both URLs missing, the scheme rule can't
  // apply and the reason comes from the code or the variants' properties.
  facts.reason = switchReason(facts.code, facts.fromURL, facts.toURL, fromVariant, toVariant);
  // The accounting gets the rate in kbps, while "res_bitrate" comes from `defaultVideoBitrate()`;
  // the two aren't interchangeable.
  log_.abr().logBitrateChange(toVariant.defaultVideoBitrateInKbps());

  Value fields = Value::object();
  addRows<SwitchFacts>(fields, facts, kSwitchRows);
  return finish("switch_url", fields);
}

// ---- Records whose fields the entry point assembled ---------------------------------------------------------------

Value KRPAccessLogRecords::ABRSwitchEventWithUserInfo(const Value& userInfo) { return finish("abr_switch", userInfo); }

// The caller's dictionary goes to `finish` untouched, and null counts as empty. A key that the
// common groups also write ends up with the common value, since those are merged over it.
Value KRPAccessLogRecords::ABRSessionEventWithUserInfo(const Value& userInfo) {
  return finish("abr_session", userInfo);
}

Value KRPAccessLogRecords::VQScoreReportEventWithUserInfo(const Value& userInfo) {
  return finish("vqscore_report", userInfo);
}

Value KRPAccessLogRecords::linkEventWithUserInfo(const Value& userInfo) { return finish("link", userInfo); }

Value KRPAccessLogRecords::videoParameterSetDidReceiveEventWithUserInfo(const Value& userInfo) {
  return finish("recved_spspps", userInfo);
}

Value KRPAccessLogRecords::illegalCallEventWithUserInfo(const Value& userInfo) {
  return finish("illegal_call", userInfo);
}

// Works on a copy, so the caller's dictionary stays as it was. The two fixed keys replace entries
// of the same name, and input that isn't an object is dropped in favour of an empty one.
Value KRPAccessLogRecords::audioPacketDTSRollbackEventWithUserInfo(const Value& userInfo) {
  Value fields = userInfo.is_object() ? userInfo : Value::object();
  fields["packet_type"] = "audio";
  fields["timestamp_type"] = "dts";
  return finish("timestamp_rollback", fields);
}

// There is nothing of its own to report: the record consists of the event key and the common
// groups.
Value KRPAccessLogRecords::startBackgroundGPUEvent() { return finish("start_background_gpu_render", Value::object()); }

Value KRPAccessLogRecords::stopBackgroundGPUEvent() { return finish("stop_background_gpu_render", Value::object()); }

// ---- Queries ------------------------------------------------------------------------------------------------------

Headers KRPAccessLogRecords::latestReceivedResponseHeaders() {
  // Gives a copy, so the result stays valid when the attempt changes. No attempt and an attempt
  // without a response both give empty headers and can't be told apart.
  const auto current = log_.statisticsData()->currentPullStreamEvent();
  if (!current || !current->responseHeaders) return {};
  return *current->responseHeaders;
}

// Zero-based, unlike the ordinals in the stall records: the first attempt gives 0 here. Nothing is
// returned before the first attempt.
std::optional<size_t> KRPAccessLogRecords::indexOfCurrentPullStreamEvent() {
  const auto statistics = log_.statisticsData();
  return positionOf(statistics->pullStreamEvents(), statistics->currentPullStreamEvent());
}

// Fills `info` with the milestones on the way to the first frame, as far as the attempt got. Each
// early return marks a stage not reached, so a missing key means "not yet" and not zero. The
// result doesn't pass through `finish`, so it carries no common fields.
void KRPAccessLogRecords::firstFrameStateInfo(Value& info) {
  // Anything that isn't an object is replaced; an object keeps its entries, and the milestones are
  // added to them.
  if (!info.is_object()) info = Value::object();
  const auto attempt = log_.firstFrameEvent();
  if (!attempt || !attempt->startDate()) return;
  info["start"] = krp_timestamp(attempt->startDate());
  if (!attempt->SDKDNSFinishedDate) return;
  info["sdk_dns_analysis_end"] = krp_timestamp(attempt->SDKDNSFinishedDate);
  // This date only opens the way to the connection steps; the reported "player_dns_analysis_end"
  // itself is read from one of the three sources below.
  if (!attempt->playerDNSFinishedDate) return;

  const Sources s = sources();
  // Ferrow takes precedence over the format for the connection steps. The media steps further down
  // don't look at it and choose by format only.
  const bool viaFerrow = s.variant && s.variant->ferrowPlay;
  const bool isLLS = s.formatType() == KRPMediaFormatTypeLLS;
  // Zero and negative times mean that the step hasn't been timed, so their keys are left out. The
  // result tells whether the key was written, which only the media steps use.
  const auto writePositive = [&info](std::string_view key, int64_t value) {
    if (value <= 0) return false;
    info[std::string(key)] = value;
    return true;
  };

  // One connection step with its key in each of the three places it can come from: the Ferrow
  // hook, an RTS option for "lls", or the core. Exactly one of them is asked per step.
  struct Connection {
    std::string_view key;
    uint64_t ferrowKey;
    OptionId rtsOption;
    int32_t coreKey;
  };
  static constexpr Connection kConnection[] = {
      {"player_dns_analysis_end", kFerrowDNSAnalysisEnd, option::RtsDnsAnalysisEnd, core_key::DnsResolved},
      {"tcp_connect_end", kFerrowTCPConnectEnd, option::RtsTcpConnectEnd, core_key::TcpConnected},
      {"tcp_first_package_end", kFerrowTCPFirstPackageEnd, option::RtsTcpFirstPacketEnd, core_key::FirstPacketArrived},
  };
  // The Ferrow hook is asked per session; without an item it gets no session id.
  const auto sessionID = s.item ? std::optional<std::string>(s.item->currentLiveStreamSessionID()) : std::nullopt;
  for (const Connection& step : kConnection) {
    int64_t value = 0;
    if (viaFerrow) {
      value = integerValue(BrioPlayerGlobalManager::defaultManager().hook_ferrowGetValue(step.ferrowKey, sessionID));
    } else {
      value = isLLS ? s.int64Option(step.rtsOption) : s.coreInt64(step.coreKey);
    }
    writePositive(step.key, value);
  }

  struct Media {
    std::string_view key;
    OptionId rtsOption;
    int32_t coreKey;
  };
  static constexpr Media kMedia[] = {
      {"first_video_package_end", option::RtsFirstVideoPacketTime, core_key::FirstVideoPacket},
      {"first_video_frame_decode_end", option::RtsFirstAudioPacketTime, core_key::FirstVideoFrameDecoded},
  };
  bool wroteMedia = false;
  for (const Media& step : kMedia) {
    // The write is done in a statement of its own. Folded into the `||` below, it would be skipped
    // for the second step as soon as the first had succeeded.
    const bool wrote = writePositive(step.key, isLLS ? s.int64Option(step.rtsOption) : s.coreInt64(step.coreKey));
    wroteMedia = wroteMedia || wrote;
  }
  // The render time is added only if at least one media step had a positive time and the attempt
  // has a rendered date.
  if (!wroteMedia || !attempt->firstFrameRenderedDate) return;
  info["first_frame_render_end"] = krp_timestamp(attempt->firstFrameRenderedDate);
}

}  // namespace brio
