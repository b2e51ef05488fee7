/*
 * Collects what happens during one playback session and condenses it into the values and series
 * that the access log reports. Events arrive through the append methods, which store shared
 * pointers in lists under a mutex; some are also handed to the latest pull attempt, so the session
 * and the attempt hold the same object. Summaries mostly copy a list under its lock and then
 * compute without it, and the ABR and silence reports also empty their lists. `logLock_` guards
 * most of the state, while bitrate, HAS and preference switches have their own locks and push
 * stall times are atomics. The interval snapshot does similar sums over its own lists without
 * locking.
 */
#include "quality/session_statistics.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "platform/saturate.h"
#include "platform/value.h"
#include "stream/playable_url_forms.h"
#include "support/tool.h"

namespace brio {

namespace {

// Drops a null event, so the loops that later read the list can dereference its entries without a
// check. The event is moved in, so a caller that still needs it must pass a copy of the pointer.
template <class Event>
void appendLocked(std::mutex& mutex, KRPEventList<Event>& list, std::shared_ptr<Event> event) {
  if (!event) return;
  std::lock_guard lock(mutex);
  list.push_back(std::move(event));
}

// The copy is made before the guard releases the mutex. It copies the pointers, not the events, so
// a caller can iterate while others append, but sees later changes to an event it holds.
template <class Event>
KRPEventList<Event> copyLocked(std::mutex& mutex, const KRPEventList<Event>& list) {
  std::lock_guard lock(mutex);
  return list;
}

// Returns a shared pointer, not a reference into the list, so the event outlives a later
// replacement or emptying of the list. An empty list gives null, which callers have to check.
template <class Event>
std::shared_ptr<Event> lastLocked(std::mutex& mutex, const KRPEventList<Event>& list) {
  std::lock_guard lock(mutex);
  return list.empty() ? nullptr : list.back();
}

// Time and count move together here, so a sum's count is the number of stalls behind its time.
// Both stop at the limit instead of wrapping.
void add(KRPItemStallInfomation::Sum& sum, int64_t time) {
  sum.time = saturatingAdd(sum.time, time);
  sum.count = saturatingAdd(sum.count, 1);
}

/// Render, demux or decode stalls summed by medium, video (type 1) and audio (type 0), and again for those in
/// preview; events of another type count nowhere.
struct MediaStallSums {
  // The order matters: `renderStallInfo` and `stallEventsInfo` unpack these four by position, so
  // swapping two would mislabel the reported numbers without a compile error.
  KRPItemStallInfomation::Sum video, audio, videoPreview, audioPreview;
};

MediaStallSums sumByMedium(const KRPEventList<KRPPlayerItemAccessLogRenderStallEvent>& events) {
  MediaStallSums sums;
  for (const auto& stall : events) {
    const bool isVideo = stall->type == KRPPlayerItemAccessLogRenderStallEvent::kTypeVideo;
    // Without this test an event of an unknown type would fall into the audio sum, because the
    // code below only asks whether it is video.
    if (!isVideo && stall->type != KRPPlayerItemAccessLogRenderStallEvent::kTypeAudio) continue;
    add(isVideo ? sums.video : sums.audio, stall->renderStallTime);
    // Preview sums are a subset, not a separate share. A 200 video stall in preview adds 200 to
    // both `video` and `videoPreview`, so adding the two would count it twice.
    if (stall->isHappenedInPreview) add(isVideo ? sums.videoPreview : sums.audioPreview, stall->renderStallTime);
  }
  return sums;
}

void addAtomic(std::atomic<int64_t>& total, int64_t value) {
  int64_t current = total.load();
  // A failed exchange reloads `current`, so the sum is computed again from the newest total and no
  // concurrent addition is lost. A plain `fetch_add` would wrap on overflow where this stops at
  // the limit.
  while (!total.compare_exchange_weak(current, saturatingAdd(current, value))) {
  }
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const auto& part : parts) {
    // The separator depends on the text so far, not on the position, so leading empty parts would
    // get none. Callers here pass parts that contain at least a colon, so this doesn't arise.
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

/// The out-of-sync periods as the records report them; `snapshotForm` writes the snapshot's variant, in which the
/// times and the PTS information are always present.
Value outSyncSummary(const KRPEventList<KRPPlayerItemAccessLogAvOutSyncEvent>& events, bool snapshotForm) {
  int64_t duration = 0;
  std::string info;
  for (const auto& event : events) {
    duration = saturatingAdd(duration, event->duration());
    // Each period becomes its own indented JSON object, and the objects are appended to `info` one
    // after another with no separator. The result is text, not a JSON array.
    Value period = Value::object();
    if (snapshotForm || event->startDate()) period["start_time"] = krp_timestamp(event->startDate());
    if (snapshotForm || event->endDate()) period["end_time"] = krp_timestamp(event->endDate());
    period["start_pts"] = event->avOutSyncStartPts;
    period["end_pts"] = event->avOutSyncEndPts;
    if (snapshotForm || !event->avOutSyncPtsInfo.empty()) period["info"] = event->avOutSyncPtsInfo;
    // The `replace` handler substitutes bytes that aren't valid UTF-8; the default handler would
    // throw, and one bad PTS text would cost the whole report.
    info += period.dump(4, ' ', false, Value::error_handler_t::replace);
  }
  // Two periods lasting 200 and 300 give a count of 2 and a duration of 500. The count is the
  // number of events, whether or not a period has an end date.
  return Value{{"av_out_sync_count", static_cast<int64_t>(events.size())},
               {"av_out_sync_duration", duration},
               {"av_out_sync_info", info}};
}

}  // namespace

// ---- Interval snapshot --------------------------------------------------------------------------------------------

KRPPlayerItemAccessLogObservedData::KRPPlayerItemAccessLogObservedData() : timestamp_(krp_currentTimestamp()) {}

// Overwrites the values that have no other direct setter here. Passing an earlier snapshot's speed
// text lets `recordPlaySpeedChange` go on appending to it; passing nothing or an empty text makes
// the next speed the first again.
void KRPPlayerItemAccessLogObservedData::setReadOnlyVariable(int64_t timestamp, int64_t playSpeedChangeCount,
                                                             std::optional<std::string> info) {
  timestamp_ = timestamp;
  playSpeedChangeCount_ = playSpeedChangeCount;
  playSpeedChangeInfo_ = std::move(info);
}

void KRPPlayerItemAccessLogObservedData::handlePreview(bool preview) {
  if (preview) {
    startPreviewDate = currentDate();
  } else {
    endPreview();
  }
}

// Ending a preview that isn't running does nothing, so repeated calls don't add time twice. The
// start date is cleared only after the elapsed time has been computed from it.
void KRPPlayerItemAccessLogObservedData::endPreview() {
  if (!startPreviewDate) return;
  playTimePreview = saturatingAdd(playTimePreview, krp_relativeTimestampSinceDate(currentDate(), startPreviewDate));
  startPreviewDate.reset();
}

// Adds the running period without closing it, so it can be read at any moment during a preview.
// With 3000 already stored and a preview that began 500 ago it gives 3500, and `playTimePreview`
// stays 3000.
int64_t KRPPlayerItemAccessLogObservedData::getPlayPreviewTime() const {
  if (!startPreviewDate) return playTimePreview;
  return saturatingAdd(playTimePreview, krp_relativeTimestampSinceDate(currentDate(), startPreviewDate));
}

// Appends "speed:timestamp" to a comma-separated text. The first entry is the starting speed and
// so counts as no change: 1.0 at 1000, then 1.5 at 2000, gives "1.000000:1000,1.500000:2000" and a
// count of 1.
void KRPPlayerItemAccessLogObservedData::recordPlaySpeedChange(float speed) {
  if (!playSpeedChangeInfo_) playSpeedChangeInfo_.emplace();
  // Taken before the append, since the text is no longer empty afterwards; both the count and the
  // leading comma depend on it.
  const bool first = playSpeedChangeInfo_->empty();
  playSpeedChangeCount_ = first ? 0 : saturatingAdd(playSpeedChangeCount_, 1);
  fmt::format_to(std::back_inserter(*playSpeedChangeInfo_), "{}{:f}:{}", first ? "" : ",", static_cast<double>(speed),
                 krp_currentTimestamp());
}

void KRPPlayerItemAccessLogObservedData::appendAVOutSyncEvent(
    std::shared_ptr<KRPPlayerItemAccessLogAvOutSyncEvent> event) {
  if (event) avOutSyncEvents.push_back(std::move(event));
}

// Sums whatever each stall reports as its duration at this moment, stopping at the integer limit.
// The preview variant below applies the same sum to the flagged stalls only, so its result is part
// of this one.
int64_t KRPPlayerItemAccessLogObservedData::durationOfStalls() const {
  int64_t total = 0;
  for (const auto& stall : stallEvents) total = saturatingAdd(total, stall->duration());
  return total;
}

int64_t KRPPlayerItemAccessLogObservedData::durationOfStallsInPreview() const {
  int64_t total = 0;
  for (const auto& stall : stallEvents) {
    if (stall->isHappenedInPreview) total = saturatingAdd(total, stall->duration());
  }
  return total;
}

int64_t KRPPlayerItemAccessLogObservedData::stallCountInPreview() const {
  return std::ranges::count_if(stallEvents, [](const auto& stall) { return stall->isHappenedInPreview; });
}

Value KRPPlayerItemAccessLogObservedData::renderStallInfo() const {
  // The names bind to the fields of `MediaStallSums` in declaration order. All eight keys are
  // written even when nothing stalled, so a reader finds zeros, not gaps.
  const auto [video, audio, videoPreview, audioPreview] =
      sumByMedium(KRPEventList<KRPPlayerItemAccessLogRenderStallEvent>(renderStallEvents));
  return Value{{"video_render_stall_time", video.time},
               {"video_render_stall_count", video.count},
               {"audio_render_stall_time", audio.time},
               {"audio_render_stall_count", audio.count},
               {"video_render_stall_time_preview", videoPreview.time},
               {"video_render_stall_count_preview", videoPreview.count},
               {"audio_render_stall_time_preview", audioPreview.time},
               {"audio_render_stall_count_preview", audioPreview.count}};
}

Value KRPPlayerItemAccessLogObservedData::avOutSyncInfo() const {
  // Gives null when there was no such period, whereas the session's method of the same name gives
  // an empty dictionary.
  if (avOutSyncEvents.empty()) return Value();
  return outSyncSummary(avOutSyncEvents, true);
}

// ---- Session statistics: pull attempts ----------------------------------------------------------------------------

KRPEventList<KRPPlayerItemAccessLogPullStreamEvent> KRPPlayerItemAccessLogOverallStatisticsData::pullStreamEvents() {
  // The methods below go through this copy instead of holding `logLock_` while they work on the
  // attempts. The mutex isn't recursive, so this must not be called by code that already holds it.
  return copyLocked(logLock_, pullStreamEvents_);
}

void KRPPlayerItemAccessLogOverallStatisticsData::setPullStreamEvents(
    KRPEventList<KRPPlayerItemAccessLogPullStreamEvent> events) {
  std::lock_guard lock(logLock_);
  pullStreamEvents_ = std::move(events);
}

void KRPPlayerItemAccessLogOverallStatisticsData::appendPullStreamEvent(PullStreamEventPtr event) {
  appendLocked(logLock_, pullStreamEvents_, std::move(event));
}

KRPPlayerItemAccessLogOverallStatisticsData::PullStreamEventPtr
KRPPlayerItemAccessLogOverallStatisticsData::currentPullStreamEvent() {
  // The latest attempt is the current one. It is null until a first attempt is appended, and then
  // events are kept in the session's lists alone.
  return lastLocked(logLock_, pullStreamEvents_);
}

KRPPlayerItemAccessLogOverallStatisticsData::PullStreamEventPtr
KRPPlayerItemAccessLogOverallStatisticsData::firstPullStreamEvent() {
  std::lock_guard lock(logLock_);
  return pullStreamEvents_.empty() ? nullptr : pullStreamEvents_.front();
}

KRPPlayerItemAccessLogOverallStatisticsData::PullStreamEventPtr
KRPPlayerItemAccessLogOverallStatisticsData::firstFrameEvent() {
  // Picks the earliest attempt whose first frame was viewed, and falls back to the latest attempt
  // when there is none. With attempts A, B and C, where B and C showed a frame, it gives B; if
  // none did, it gives C.
  const auto events = pullStreamEvents();
  const auto viewed = std::ranges::find_if(events, [](const auto& event) { return event->isFirstFrameViewed(); });
  if (viewed != events.end()) return *viewed;
  return events.empty() ? nullptr : events.back();
}

std::optional<std::string> KRPPlayerItemAccessLogOverallStatisticsData::CDNPlayURL() {
  const auto first = firstPullStreamEvent();
  // Works from the first attempt's URL, even after later attempts have used another. No attempt,
  // or one without a URL, gives nothing.
  if (!first || !first->playURL) return std::nullopt;
  return krp_CDNPlayURL(*first->playURL);
}

// ---- Appends ------------------------------------------------------------------------------------------------------

void KRPPlayerItemAccessLogOverallStatisticsData::appendRetryEvent(
    std::shared_ptr<KRPPlayerItemAccessLogRetryEvent> event) {
  // The check can't be left to `appendLocked`, which would skip a null but still let it travel on
  // to the attempt below.
  if (!event) return;
  // The pointer is copied here and moved only in the next statement, so both lists share one event
  // and a later change to it shows in both. `appendLocked` has released `logLock_` by then, which
  // `currentPullStreamEvent` needs to take again.
  appendLocked(logLock_, retryEvents_, event);
  if (const auto current = currentPullStreamEvent()) current->appendRetryEvent(std::move(event));
}

void KRPPlayerItemAccessLogOverallStatisticsData::appendStallEvent(
    std::shared_ptr<KRPPlayerItemAccessLogStallEvent> event) {
  if (!event) return;
  // Same two steps as for a retry: into the session's list first, then to the current attempt if
  // there is one. The two appends aren't one atomic step, so a reader may briefly find the event
  // in the session only.
  appendLocked(logLock_, stallEvents_, event);
  if (const auto current = currentPullStreamEvent()) current->appendStallEvent(std::move(event));
}

void KRPPlayerItemAccessLogOverallStatisticsData::appendRenderStallEvent(
    std::shared_ptr<KRPPlayerItemAccessLogRenderStallEvent> event) {
  if (!event) return;
  appendLocked(logLock_, renderStallEvents_, event);
  if (const auto current = currentPullStreamEvent()) current->appendRenderStallEvent(std::move(event));
}

void KRPPlayerItemAccessLogOverallStatisticsData::appendErrorEvent(
    std::shared_ptr<KRPPlayerItemAccessLogErrorEvent> event) {
  if (!event) return;
  appendLocked(logLock_, errorEvents_, event);
  if (const auto current = currentPullStreamEvent()) current->appendErrorEvent(std::move(event));
}

void KRPPlayerItemAccessLogOverallStatisticsData::appendBitrateSwitchEvent(
    std::shared_ptr<KRPPlayerItemAccessLogVideoBitrateSwitchEvent> event) {
  if (!event) return;
  // This lock stays held while `currentPullStreamEvent` takes `logLock_`, so the order is
  // `bitrateSwitchLock_` first, then `logLock_`. Code that takes them the other way round could
  // deadlock with this method.
  std::lock_guard lock(bitrateSwitchLock_);
  videoBitrateSwitchEvents_.push_back(event);
  if (const auto current = currentPullStreamEvent()) current->appendBitrateSwitchEvent(std::move(event));
}

void KRPPlayerItemAccessLogOverallStatisticsData::appendDemuxStallEvent(
    std::shared_ptr<KRPPlayerItemAccessLogRenderStallEvent> event) {
  // Demux, decode, push, silence and the remaining events below are kept by the session only and
  // aren't passed to the current attempt. A null event is dropped by `appendLocked`.
  appendLocked(logLock_, demuxStallEvents_, std::move(event));
}

void KRPPlayerItemAccessLogOverallStatisticsData::appendDecodeStallEvent(
    std::shared_ptr<KRPPlayerItemAccessLogRenderStallEvent> event) {
  appendLocked(logLock_, decodeStallEvents_, std::move(event));
}

void KRPPlayerItemAccessLogOverallStatisticsData::appendPushBufferStall(
    std::shared_ptr<KRPPlayerItemAccessLogPushStallEvent> event) {
  appendLocked(logLock_, pushBufferStallEvents_, std::move(event));
}

void KRPPlayerItemAccessLogOverallStatisticsData::appendPushRenderStall(
    std::shared_ptr<KRPPlayerItemAccessLogPushRenderStallEvent> event) {
  appendLocked(logLock_, pushRenderStallEvents_, std::move(event));
}

void KRPPlayerItemAccessLogOverallStatisticsData::appendPushRetryStall(int64_t milliseconds) {
  addAtomic(totalPushRetryTime_, milliseconds);
}

// Adds to one of five independent atomic totals, so it needs no lock and doesn't wait for readers
// of the lists. An unknown kind is ignored.
void KRPPlayerItemAccessLogOverallStatisticsData::addPushStallTime(int32_t kind, int64_t milliseconds) {
  switch (kind) {
    case AudioCapture: return addAtomic(pushAudioStallTimeCapture_, milliseconds);
    case AudioSend: return addAtomic(pushAudioStallTimeSend_, milliseconds);
    case VideoCapture: return addAtomic(pushVideoStallTimeCapture_, milliseconds);
    case VideoDrop: return addAtomic(pushVideoStallTimeDrop_, milliseconds);
    case VideoSend: return addAtomic(pushVideoStallTimeSend_, milliseconds);
    default: return;
  }
}

void KRPPlayerItemAccessLogOverallStatisticsData::appendAbrDecisionInfo(const Value& info) {
  // Only dictionaries are kept, because `abrSwitchSeriesInfoData` reads each decision by key and
  // adds one entry per decision to its series.
  if (!info.is_object()) return;
  std::lock_guard lock(logLock_);
  abrDecisionSeriesInfo_.push_back(info);
}

void KRPPlayerItemAccessLogOverallStatisticsData::appendSilenceEvent(
    std::shared_ptr<KRPPlayerItemAccessLogSilenceEvent> event) {
  appendLocked(logLock_, silenceEvents_, std::move(event));
}

void KRPPlayerItemAccessLogOverallStatisticsData::appendABRSessionEvent(
    std::shared_ptr<KRPPlayerItemAccessLogABRSessionEvent> event) {
  appendLocked(logLock_, ABRSessionEvents_, std::move(event));
}

void KRPPlayerItemAccessLogOverallStatisticsData::appendHASSwitchEvent(
    std::shared_ptr<KRPPlayerItemAccessLogHASSwitchEvent> event) {
  // Uses the list's own lock. The getter, the setter and the latest-event lookup for HAS switches
  // take the same one; using `logLock_` in any of them would leave the list unguarded.
  appendLocked(HASSwitchLock_, HASSwitchEvents_, std::move(event));
}

void KRPPlayerItemAccessLogOverallStatisticsData::appendPreferenceSwitchEvent(
    std::shared_ptr<KRPPlayerItemAccessLogPreferencesSwitchEvent> event) {
  appendLocked(preferencesSwitchLock_, preferencesSwitchEvents_, std::move(event));
}

void KRPPlayerItemAccessLogOverallStatisticsData::appendPlaySpeedChangeEvent(
    std::shared_ptr<KRPPlayerItemAccessLogPlaySpeedChangeEvent> event) {
  appendLocked(logLock_, playSpeedChangeEvents_, std::move(event));
}

void KRPPlayerItemAccessLogOverallStatisticsData::appendAVOutSyncEvent(
    std::shared_ptr<KRPPlayerItemAccessLogAvOutSyncEvent> event) {
  appendLocked(logLock_, avOutSyncEvents_, std::move(event));
}

void KRPPlayerItemAccessLogOverallStatisticsData::appendTimeSeriesEvent(
    std::shared_ptr<KRPPlayerItemAccessLogTimeSeriesEvent> event) {
  appendLocked(logLock_, timeSeriesEvents_, std::move(event));
}

// ---- Lists --------------------------------------------------------------------------------------------------------

KRPEventList<KRPPlayerItemAccessLogRetryEvent> KRPPlayerItemAccessLogOverallStatisticsData::retryEvents() {
  // This getter and those below return a copy of the list, so changing the result doesn't change
  // the session. Use the append or set methods for that.
  return copyLocked(logLock_, retryEvents_);
}
KRPEventList<KRPPlayerItemAccessLogStallEvent> KRPPlayerItemAccessLogOverallStatisticsData::stallEvents() {
  return copyLocked(logLock_, stallEvents_);
}
KRPEventList<KRPPlayerItemAccessLogRenderStallEvent> KRPPlayerItemAccessLogOverallStatisticsData::renderStallEvents() {
  return copyLocked(logLock_, renderStallEvents_);
}
KRPEventList<KRPPlayerItemAccessLogErrorEvent> KRPPlayerItemAccessLogOverallStatisticsData::errorEvents() {
  return copyLocked(logLock_, errorEvents_);
}
KRPEventList<KRPPlayerItemAccessLogVideoBitrateSwitchEvent>
KRPPlayerItemAccessLogOverallStatisticsData::videoBitrateSwitchEvents() {
  // Has to take `bitrateSwitchLock_`, the lock under which switches are appended, not `logLock_`.
  return copyLocked(bitrateSwitchLock_, videoBitrateSwitchEvents_);
}
KRPEventList<KRPPlayerItemAccessLogRenderStallEvent> KRPPlayerItemAccessLogOverallStatisticsData::demuxStallEvents() {
  return copyLocked(logLock_, demuxStallEvents_);
}
KRPEventList<KRPPlayerItemAccessLogRenderStallEvent> KRPPlayerItemAccessLogOverallStatisticsData::decodeStallEvents() {
  return copyLocked(logLock_, decodeStallEvents_);
}
KRPEventList<KRPPlayerItemAccessLogPushStallEvent>
KRPPlayerItemAccessLogOverallStatisticsData::pushBufferStallEvents() {
  return copyLocked(logLock_, pushBufferStallEvents_);
}
KRPEventList<KRPPlayerItemAccessLogPushRenderStallEvent>
KRPPlayerItemAccessLogOverallStatisticsData::pushRenderStallEvents() {
  return copyLocked(logLock_, pushRenderStallEvents_);
}
KRPEventList<KRPPlayerItemAccessLogTimeSeriesEvent> KRPPlayerItemAccessLogOverallStatisticsData::timeSeriesEvents() {
  return copyLocked(logLock_, timeSeriesEvents_);
}
void KRPPlayerItemAccessLogOverallStatisticsData::setTimeSeriesEvents(
    KRPEventList<KRPPlayerItemAccessLogTimeSeriesEvent> events) {
  std::lock_guard lock(logLock_);
  // Replaces the whole list, including samples appended since the caller took its copy. Reading,
  // editing and setting back is therefore not atomic.
  timeSeriesEvents_ = std::move(events);
}
KRPEventList<KRPPlayerItemAccessLogSilenceEvent> KRPPlayerItemAccessLogOverallStatisticsData::silenceEvents() {
  return copyLocked(logLock_, silenceEvents_);
}
void KRPPlayerItemAccessLogOverallStatisticsData::setSilenceEvents(
    KRPEventList<KRPPlayerItemAccessLogSilenceEvent> events) {
  std::lock_guard lock(logLock_);
  silenceEvents_ = std::move(events);
}
KRPEventList<KRPPlayerItemAccessLogHASSwitchEvent> KRPPlayerItemAccessLogOverallStatisticsData::HASSwitchEvents() {
  return copyLocked(HASSwitchLock_, HASSwitchEvents_);
}
void KRPPlayerItemAccessLogOverallStatisticsData::setHASSwitchEvents(
    KRPEventList<KRPPlayerItemAccessLogHASSwitchEvent> events) {
  std::lock_guard lock(HASSwitchLock_);
  HASSwitchEvents_ = std::move(events);
}
KRPEventList<KRPPlayerItemAccessLogABRSessionEvent> KRPPlayerItemAccessLogOverallStatisticsData::ABRSessionEvents() {
  return copyLocked(logLock_, ABRSessionEvents_);
}
void KRPPlayerItemAccessLogOverallStatisticsData::setABRSessionEvents(
    KRPEventList<KRPPlayerItemAccessLogABRSessionEvent> events) {
  std::lock_guard lock(logLock_);
  ABRSessionEvents_ = std::move(events);
}
KRPEventList<KRPPlayerItemAccessLogPreferencesSwitchEvent>
KRPPlayerItemAccessLogOverallStatisticsData::preferencesSwitchEvents() {
  return copyLocked(preferencesSwitchLock_, preferencesSwitchEvents_);
}
void KRPPlayerItemAccessLogOverallStatisticsData::setPreferencesSwitchEvents(
    KRPEventList<KRPPlayerItemAccessLogPreferencesSwitchEvent> events) {
  std::lock_guard lock(preferencesSwitchLock_);
  preferencesSwitchEvents_ = std::move(events);
}
KRPEventList<KRPPlayerItemAccessLogPlaySpeedChangeEvent>
KRPPlayerItemAccessLogOverallStatisticsData::playSpeedChangeEvents() {
  return copyLocked(logLock_, playSpeedChangeEvents_);
}
KRPEventList<KRPPlayerItemAccessLogAvOutSyncEvent> KRPPlayerItemAccessLogOverallStatisticsData::avOutSyncEvents() {
  return copyLocked(logLock_, avOutSyncEvents_);
}
void KRPPlayerItemAccessLogOverallStatisticsData::setAvOutSyncEvents(
    KRPEventList<KRPPlayerItemAccessLogAvOutSyncEvent> events) {
  std::lock_guard lock(logLock_);
  avOutSyncEvents_ = std::move(events);
}

std::shared_ptr<KRPPlayerItemAccessLogStallEvent> KRPPlayerItemAccessLogOverallStatisticsData::latestStallEvent() {
  // The latest event is the one appended last, which need not be the one with the latest date.
  return lastLocked(logLock_, stallEvents_);
}
std::shared_ptr<KRPPlayerItemAccessLogRetryEvent> KRPPlayerItemAccessLogOverallStatisticsData::latestRetryEvent() {
  return lastLocked(logLock_, retryEvents_);
}
std::shared_ptr<KRPPlayerItemAccessLogErrorEvent> KRPPlayerItemAccessLogOverallStatisticsData::latestErrorEvent() {
  return lastLocked(logLock_, errorEvents_);
}
std::shared_ptr<KRPPlayerItemAccessLogABRSessionEvent>
KRPPlayerItemAccessLogOverallStatisticsData::currentABRSessionEvent() {
  return lastLocked(logLock_, ABRSessionEvents_);
}
std::shared_ptr<KRPPlayerItemAccessLogHASSwitchEvent>
KRPPlayerItemAccessLogOverallStatisticsData::latestHASSwitchEvent() {
  return lastLocked(HASSwitchLock_, HASSwitchEvents_);
}
std::shared_ptr<KRPPlayerItemAccessLogSilenceEvent> KRPPlayerItemAccessLogOverallStatisticsData::currentSilenceEvent() {
  // Null before the first silence event, and again after `silenceVoiceData` has taken the list.
  return lastLocked(logLock_, silenceEvents_);
}

std::shared_ptr<KRPPlayerItemAccessLogAudioMetricEvent>
KRPPlayerItemAccessLogOverallStatisticsData::audioMetricBeforeAEEffect() {
  std::lock_guard lock(logLock_);
  // Created on first use, under the lock, so that threads asking at the same time get the same
  // event and their measurements don't end up in separate objects. The flag is false for this one
  // and true for its counterpart below.
  if (!audioMetricBeforeAEEvent_)
    audioMetricBeforeAEEvent_ = std::make_shared<KRPPlayerItemAccessLogAudioMetricEvent>(false);
  return audioMetricBeforeAEEvent_;
}

std::shared_ptr<KRPPlayerItemAccessLogAudioMetricEvent>
KRPPlayerItemAccessLogOverallStatisticsData::audioMetricAfterAEEffect() {
  std::lock_guard lock(logLock_);
  if (!audioMetricAfterAEEvent_)
    audioMetricAfterAEEvent_ = std::make_shared<KRPPlayerItemAccessLogAudioMetricEvent>(true);
  return audioMetricAfterAEEvent_;
}

// ---- Sums ---------------------------------------------------------------------------------------------------------

uint64_t KRPPlayerItemAccessLogOverallStatisticsData::downloadedDataSize() {
  uint64_t total = 0;
  for (const auto& event : pullStreamEvents()) {
    // On overflow the builtin leaves a wrapped value in `total`, which is replaced by the maximum.
    // `saturatingAdd` has this role for the signed sums.
    if (__builtin_add_overflow(total, event->downloadedDataSizeInBytes, &total)) total = UINT64_MAX;
  }
  return total;
}

uint64_t KRPPlayerItemAccessLogOverallStatisticsData::playDataSize() {
  uint64_t total = 0;
  for (const auto& event : pullStreamEvents()) {
    if (__builtin_add_overflow(total, event->playSizeInBytes, &total)) total = UINT64_MAX;
  }
  return total;
}

// Generates one method for each pair below: `name` is the session method and `member` the field of
// the attempt it adds up. Each call works on a fresh copy of the attempts, so two totals read one
// after the other may cover different numbers of attempts.
#define BRIO_SUM_OVER_ATTEMPTS(name, member)                                                  \
  int64_t KRPPlayerItemAccessLogOverallStatisticsData::name() {                               \
    int64_t total = 0;                                                                        \
    for (const auto& event : pullStreamEvents()) total = saturatingAdd(total, event->member); \
    return total;                                                                             \
  }
BRIO_SUM_OVER_ATTEMPTS(ferrowHttpFlowSize, ferrowHttpFlowSizeInBytes)
BRIO_SUM_OVER_ATTEMPTS(ferrowP2pFlowSize, ferrowP2pFlowSizeInBytes)
BRIO_SUM_OVER_ATTEMPTS(ferrowP2pMobileSize, ferrowP2pMobileSizeInBytes)
BRIO_SUM_OVER_ATTEMPTS(ferrowHttpIOPlayTime, ferrowHttpIOPlayTimeMs)
BRIO_SUM_OVER_ATTEMPTS(ferrowP2pIOPlayTime, ferrowP2pIOPlayTimeMs)
#undef BRIO_SUM_OVER_ATTEMPTS

int64_t KRPPlayerItemAccessLogOverallStatisticsData::totalStallCount() {
  // Reads the size in place, which avoids copying the whole list just to count it.
  std::lock_guard lock(logLock_);
  return static_cast<int64_t>(stallEvents_.size());
}

int64_t KRPPlayerItemAccessLogOverallStatisticsData::totalRetryCount() {
  std::lock_guard lock(logLock_);
  return static_cast<int64_t>(retryEvents_.size());
}

// ---- Summaries ----------------------------------------------------------------------------------------------------

KRPItemStallInfomation KRPPlayerItemAccessLogOverallStatisticsData::stallBaseInfomation() {
  KRPItemStallInfomation info;
  for (const auto& stall : stallEvents()) {
    const int64_t time = stall->duration();
    // A stall counts in exactly one of these two sums, so together they cover all stalls. The
    // preview and network sums below overlap with them: a 300 stall after the first frame, in
    // preview and with reason 0, adds 300 to `stall`, `stallInPreview` and `networkStall`.
    add(stall->isHappenedBeforeFirstFrame ? info.stallBeforeFirstFrame : info.stall, time);
    if (stall->isHappenedInPreview) add(info.stallInPreview, time);
    if (stall->reason == 0) add(info.networkStall, time);
  }
  // Render stalls come from a separate list and keep their own sums, so they don't add to the
  // stall times above.
  const MediaStallSums renderStalls = sumByMedium(renderStallEvents());
  info.videoRenderStall = renderStalls.video;
  info.audioRenderStall = renderStalls.audio;
  info.videoRenderStallInPreview = renderStalls.videoPreview;
  info.audioRenderStallInPreview = renderStalls.audioPreview;
  return info;
}

Value KRPPlayerItemAccessLogOverallStatisticsData::stallEventsInfo() {
  Value info = Value::object();
  // Builds the key from medium and stage, such as "video_decode_stall_time" and, for the preview
  // share, "video_decode_stall_time_preview". Stages must have different names, or the second
  // would overwrite the first.
  const auto sumInto = [&info](const KRPEventList<KRPPlayerItemAccessLogRenderStallEvent>& events,
                               std::string_view stage) {
    const auto [video, audio, videoPreview, audioPreview] = sumByMedium(events);
    // The pairs hold references to the bound sums, so they are valid only within this call of the
    // lambda.
    const std::pair<std::string_view, const KRPItemStallInfomation::Sum&> sums[] = {{"video", video}, {"audio", audio}};
    const std::pair<std::string_view, const KRPItemStallInfomation::Sum&> previewSums[] = {{"video", videoPreview},
                                                                                           {"audio", audioPreview}};
    for (const auto& [media, sum] : sums) {
      info[fmt::format("{}_{}_stall_time", media, stage)] = sum.time;
      info[fmt::format("{}_{}_stall_count", media, stage)] = sum.count;
    }
    for (const auto& [media, sum] : previewSums) {
      info[fmt::format("{}_{}_stall_time_preview", media, stage)] = sum.time;
      info[fmt::format("{}_{}_stall_count_preview", media, stage)] = sum.count;
    }
  };
  // Only the decode and demux stages are reported here; render stalls go out through
  // `stallBaseInfomation`.
  sumInto(decodeStallEvents(), "decode");
  sumInto(demuxStallEvents(), "demux");
  return info;
}

KRPPlayerItemAccessLogOverallStatisticsData::StallWindow
KRPPlayerItemAccessLogOverallStatisticsData::stallStatisticsData(int64_t fromMilliseconds, int64_t toMilliseconds) {
  StallWindow window;
  std::lock_guard lock(logLock_);
  // Iterates the list itself under the lock instead of a copy. Nothing in this loop may call a
  // method that takes `logLock_`, as that would deadlock.
  for (const auto& stall : stallEvents_) {
    const int64_t start = krp_timestamp(stall->startDate());
    // The window includes its start and excludes its end, so adjacent windows don't count a stall
    // twice. For 1000 to 2000, a stall starting at 1999 counts with its full duration, even the
    // part after 2000, and one starting at 2000 belongs to the next window.
    if (start < fromMilliseconds || start >= toMilliseconds) continue;
    window.time = saturatingAdd(window.time, stall->duration());
    window.count = saturatingAdd(window.count, 1);
  }
  return window;
}

std::string KRPPlayerItemAccessLogOverallStatisticsData::videoBitrateSwitchInfo() {
  std::string info;
  for (const auto& event : videoBitrateSwitchEvents()) {
    // Each entry is the target bitrate and the switch's end time followed by a comma, the last
    // entry included: a switch to 800 that ended at 5000 gives "800:5000,".
    fmt::format_to(std::back_inserter(info), "{}:{},", event->toBitrate(), krp_timestamp(event->endDate()));
  }
  return info;
}

// Series are relative to the session's first frame (the attempt that showed it, or now while none has) and to the
// session's start (the first attempt's pull start).

Value KRPPlayerItemAccessLogOverallStatisticsData::stallEventsTimestampSeries() {
  Value series = Value::array();
  const auto reference = firstFrameEvent();
  if (!reference) return series;
  // Taken once before the loop, so that all entries share one zero point even when no frame has
  // been rendered and the current time stands in.
  const Date firstFrame = reference->firstFrameRenderedDate.value_or(currentDate());
  for (const auto& stall : stallEvents()) {
    series.push_back(krp_relativeTimestampSinceDate(stall->startDate().value_or(Date{}), firstFrame));
    if (stall->hasEndedBeforeStop) {
      // An end is written negated to tell it from a start. A stall from 2000 to 2500 after the
      // first frame gives 2000, -2500; one that hadn't ended before the stop gives only its start.
      series.push_back(saturatingSub(0, krp_relativeTimestampSinceDate(stall->endDate().value_or(Date{}), firstFrame)));
    }
  }
  return series;
}

std::string KRPPlayerItemAccessLogOverallStatisticsData::renderStallEventsTimestampSeries(
    const KRPEventList<KRPPlayerItemAccessLogRenderStallEvent>& events) {
  const auto reference = firstFrameEvent();
  if (!reference) return "";
  const Date firstFrame = reference->firstFrameRenderedDate.value_or(currentDate());
  std::vector<std::string> parts;
  for (const auto& stall : events) {
    // An unfinished stall has no end to place it by and is left out. The others are written as end
    // offset and stall time, so one that ended 2500 after the first frame and took 400 gives
    // "2500:400".
    if (!stall->endDate()) continue;
    parts.push_back(
        fmt::format("{}:{}", krp_relativeTimestampSinceDate(*stall->endDate(), firstFrame), stall->renderStallTime));
  }
  return joined(parts, ",");
}

std::string KRPPlayerItemAccessLogOverallStatisticsData::videoRenderStallEventsTimestampSeries() {
  KRPEventList<KRPPlayerItemAccessLogRenderStallEvent> video;
  // The filter runs over a temporary copy of the list, which lives until this statement ends; the
  // pointers copied into `video` keep the events alive after that.
  std::ranges::copy_if(renderStallEvents(), std::back_inserter(video), [](const auto& stall) {
    return stall->type == KRPPlayerItemAccessLogRenderStallEvent::kTypeVideo;
  });
  return renderStallEventsTimestampSeries(video);
}

std::string KRPPlayerItemAccessLogOverallStatisticsData::audioRenderStallEventsTimestampSeries() {
  KRPEventList<KRPPlayerItemAccessLogRenderStallEvent> audio;
  std::ranges::copy_if(renderStallEvents(), std::back_inserter(audio), [](const auto& stall) {
    return stall->type == KRPPlayerItemAccessLogRenderStallEvent::kTypeAudio;
  });
  return renderStallEventsTimestampSeries(audio);
}

std::string KRPPlayerItemAccessLogOverallStatisticsData::playSpeedChangeEventsTimestampSeries() {
  const auto first = firstPullStreamEvent();
  if (!first) return "";
  std::vector<std::string> parts;
  for (const auto& change : playSpeedChangeEvents()) {
    // Offsets count from the first attempt's pull start, not from the first frame as in the stall
    // series. A change to 1.25 made 1500 after that start gives "1500:1.25".
    parts.push_back(fmt::format(
        "{}:{:.2f}", krp_relativeTimestampSinceDate(change->startDate().value_or(Date{}), first->pullStreamStartDate),
        static_cast<double>(change->toSpeed())));
  }
  return joined(parts, ",");
}

Value KRPPlayerItemAccessLogOverallStatisticsData::errorInfoSeries() {
  Value series = Value::array();
  const auto first = firstPullStreamEvent();
  if (!first) return series;
  for (const auto& event : errorEvents()) {
    const int64_t start =
        krp_relativeTimestampSinceDate(event->startDate().value_or(Date{}), first->pullStreamStartDate);
    // Each error gets its own one-entry dictionary, from offset to code, so two errors at the same
    // offset are both kept. Code -5 at 1200 gives {"1200": -5}; an event without an error object
    // reports 0.
    series.push_back(Value{{std::to_string(start), event->error() ? event->error()->code : 0}});
  }
  return series;
}

Value KRPPlayerItemAccessLogOverallStatisticsData::timeSeriesForKey(std::string_view key) {
  using Sample = KRPPlayerItemAccessLogTimeSeriesEvent;
  // Maps the names accepted in keys to fields of a sample. A new series needs only a further entry
  // here, provided the field is an `int64_t`.
  static constexpr std::pair<std::string_view, int64_t Sample::*> kFields[] = {
      {"audioBufferDuration", &Sample::audioBufferDuration}, {"renderingFrameRate", &Sample::renderingFrameRate},
      {"pullingBitrate", &Sample::pullingBitrate},           {"pushingFrameRate", &Sample::pushingFrameRate},
      {"pushingBitrate", &Sample::pushingBitrate},
  };
  Value series = Value::array();
  // Cuts the key at the first "Series", so "pullingBitrateSeries" looks up "pullingBitrate". A key
  // without that word is used whole and finds the same field.
  const std::string_view name = key.substr(0, key.find("Series"));
  const auto field = std::ranges::find(kFields, name, &std::pair<std::string_view, int64_t Sample::*>::first);
  if (name.empty() || field == std::end(kFields)) return series;
  // Samples are held back while the reference attempt says it is ongoing, and the series is then
  // empty. With no attempt at all they are returned.
  if (const auto reference = firstFrameEvent(); reference && reference->isOngoing()) return series;
  for (const auto& sample : timeSeriesEvents()) series.push_back((*sample).*(field->second));
  return series;
}

Value KRPPlayerItemAccessLogOverallStatisticsData::pushStallBaseInfo() {
  // The suffix names the stage: 0 is capture, 1 is drop and 2 is send. Audio has no drop total, so
  // its 1 is absent. `pushStallSeriesInfo` uses the same digits.
  return Value{
      {"push_audio_stall_time_0", pushAudioStallTimeCapture()}, {"push_audio_stall_time_2", pushAudioStallTimeSend()},
      {"push_video_stall_time_0", pushVideoStallTimeCapture()}, {"push_video_stall_time_1", pushVideoStallTimeDrop()},
      {"push_video_stall_time_2", pushVideoStallTimeSend()},    {"push_retry_stall", totalPushRetryTime()}};
}

Value KRPPlayerItemAccessLogOverallStatisticsData::pushStallSeriesInfo() {
  Value stallSeries = Value::array();
  for (const auto& stall : pushBufferStallEvents()) stallSeries.push_back(stall->durationSinceFirstFrame);
  std::vector<std::string> audio, video;
  // Gives the stage's digit when it stalled and an empty text when it didn't, so the digits after
  // the colon list the affected stages. Video that stalled in capture and send at 1200 gives
  // "1200:02".
  const auto digit = [](int64_t time, char stage) { return time > 0 ? std::string(1, stage) : std::string(); };
  for (const auto& stall : pushRenderStallEvents()) {
    const int64_t since = stall->durationSinceFirstFrame;
    // An event without any audio stall adds nothing to the audio series; otherwise an entry with
    // no digit would follow the colon. The video test below does the same for its three stages.
    if (stall->audioCaptureStallTime > 0 || stall->audioSendStallTime > 0) {
      audio.push_back(fmt::format("{}:{}{}", since, digit(stall->audioCaptureStallTime, '0'),
                                  digit(stall->audioSendStallTime, '2')));
    }
    if (stall->videoCaptureStallTime > 0 || stall->videoDropStallTime > 0 || stall->videoSendStallTime > 0) {
      video.push_back(fmt::format("{}:{}{}{}", since, digit(stall->videoCaptureStallTime, '0'),
                                  digit(stall->videoDropStallTime, '1'), digit(stall->videoSendStallTime, '2')));
    }
  }
  return Value{{"push_stall_series", std::move(stallSeries)},
               {"push_audio_stall_series", joined(audio, ",")},
               {"push_video_stall_series", joined(video, ",")}};
}

Value KRPPlayerItemAccessLogOverallStatisticsData::avOutSyncInfo() {
  const auto events = avOutSyncEvents();
  // An empty dictionary adds no keys to a report, so a session without such periods shows none
  // instead of zeros.
  if (events.empty()) return Value::object();
  return outSyncSummary(events, false);
}

Value KRPPlayerItemAccessLogOverallStatisticsData::abrSwitchSeriesInfoData() {
  std::vector<Value> decisions;
  {
    std::lock_guard lock(logLock_);
    // Takes the decisions and leaves the list empty in one locked step, so a decision appended
    // meanwhile goes to the next report and none is reported twice. Calling this therefore changes
    // the session: a second call right after gives empty series.
    decisions.swap(abrDecisionSeriesInfo_);
  }
  Value offsets = Value::array(), speeds = Value::array(), bitrates = Value::array(), predicted = Value::array(),
        probes = Value::array(), buffers = Value::array(), buffering = Value::array();
  for (const auto& decision : decisions) {
    // A missing value is entered as 0, not skipped, because the seven series are read in parallel:
    // entry k of each must belong to decision k.
    offsets.push_back(int64At(decision, "offset_time").value_or(0));
    speeds.push_back(int64At(decision, "current_download_speed").value_or(0));
    bitrates.push_back(int64At(decision, "current_bitrate").value_or(0));
    predicted.push_back(int64At(decision, "predict_bitrate").value_or(0));
    probes.push_back(int64At(decision, "probe_bandwidth").value_or(0));
    buffers.push_back(doubleAt(decision, "buffer_len").value_or(0.0));
    // Compares an optional, so a missing "is_buffering" counts as 0, as does any number other than
    // 1.
    buffering.push_back(int64At(decision, "is_buffering") == 1 ? 1 : 0);
  }
  // Two names differ from their sources: the download speed goes out as "abr_cur_bandwidth_set"
  // and the probed bandwidth as "abr_predict_bandwidth_set".
  return Value{{"abr_time_offset_set", std::move(offsets)},       {"abr_cur_bitrate_set", std::move(bitrates)},
               {"abr_predict_bitrate_set", std::move(predicted)}, {"abr_cur_bandwidth_set", std::move(speeds)},
               {"abr_predict_bandwidth_set", std::move(probes)},  {"abr_player_buffer_set", std::move(buffers)},
               {"abr_stall_status_set", std::move(buffering)}};
}

std::string KRPPlayerItemAccessLogOverallStatisticsData::silenceVoiceData() {
  KRPEventList<KRPPlayerItemAccessLogSilenceEvent> periods;
  {
    std::lock_guard lock(logLock_);
    // Empties the session's list as well as reading it, so each period is reported once and a
    // later call without new periods gives "none".
    periods.swap(silenceEvents_);
  }
  if (periods.empty()) return "none";
  Value data = Value::object();
  for (size_t k = 0; k < periods.size(); ++k) {
    const auto& period = *periods[k];
    // Periods are keyed by their position, "0", "1" and so on, starting again at "0" in each
    // report. The start is rounded from milliseconds to whole seconds, so 12600 becomes "13".
    data[std::to_string(k)] = Value{
        {"start_time", fmt::format("{:.0f}", krp_timestamp(period.startDate()) / 1000.0)},
        {"duration", period.duration()},
        {"average_db", period.averageDBValue()},
    };
  }
  return krp_JSONString(data).value_or("none");
}

// ---- Preview ------------------------------------------------------------------------------------------------------

int64_t KRPPlayerItemAccessLogOverallStatisticsData::runningPreviewTimeLocked() const {
  // The caller must hold `logLock_`; taking it here would deadlock. Without a running preview the
  // result is 0, so callers can add it unconditionally.
  return startPreviewDate_ ? krp_relativeTimestampSinceDate(currentDate(), startPreviewDate_) : 0;
}

void KRPPlayerItemAccessLogOverallStatisticsData::handlePreview(bool preview) {
  if (!preview) return endPreview();
  // Read once, so the session and the current attempt start the period at the same instant.
  const Date now = currentDate();
  {
    std::lock_guard lock(logLock_);
    startPreviewDate_ = now;
  }
  // Runs after the block above has released `logLock_`, which `currentPullStreamEvent` takes
  // itself.
  if (const auto current = currentPullStreamEvent()) current->setStartPreviewDate(now);
}

void KRPPlayerItemAccessLogOverallStatisticsData::endPreview() {
  if (!startPreviewDate()) return;
  // The attempt is closed before the lock is taken, for the same reason as in `handlePreview`.
  if (const auto current = currentPullStreamEvent()) current->endPreview();
  std::lock_guard lock(logLock_);
  // Must come before the reset, which would make the running time 0. If another thread ended the
  // preview after the check above, this adds 0 and the total stays right.
  totalPlayTimePreview_ = saturatingAdd(totalPlayTimePreview_, runningPreviewTimeLocked());
  startPreviewDate_.reset();
}

int64_t KRPPlayerItemAccessLogOverallStatisticsData::getPlayTimePreview() {
  std::lock_guard lock(logLock_);
  // Completed periods plus the running one, read under one lock so that a preview ending at the
  // same time is counted neither twice nor not at all.
  return saturatingAdd(totalPlayTimePreview_, runningPreviewTimeLocked());
}

std::optional<Date> KRPPlayerItemAccessLogOverallStatisticsData::startPreviewDate() {
  std::lock_guard lock(logLock_);
  return startPreviewDate_;
}

void KRPPlayerItemAccessLogOverallStatisticsData::setStartPreviewDate(std::optional<Date> date) {
  std::lock_guard lock(logLock_);
  // Sets the date alone: time from a period already running isn't added to the total, and the
  // current attempt isn't told. `handlePreview` and `endPreview` do the full change.
  startPreviewDate_ = date;
}

}  // namespace brio
