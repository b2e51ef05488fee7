/*
 * Implements the events' timing, their conversion to record entries and the small calculations on
 * their figures. Durations rest on two dates in the base event, written through virtual setters
 * only while still absent, so a repeated start or end changes nothing. Switches and samples start
 * and end in one step and serve as points in time. The base turns declared log fields into entries
 * by decoding their names, while the ABR session builds its own entries. The audio metric keeps
 * only its latest result, which it swaps in and copies out under a lock.
 */
#include "quality/events/log_events.h"

#include <fmt/format.h>

#include <brio/media_vocabulary.h>

#include "platform/saturate.h"
#include "platform/value.h"
#include "support/tool.h"

namespace brio {

namespace {

// Holds single underscores only, so the split at "__" leaves it in one piece.
constexpr std::string_view kLogFieldPrefix = "KRP_LIVE_LOG_FIELD";
constexpr std::string_view kLogFieldSeparator = "__";

/// The parts of `name` between its "__" separators.
std::vector<std::string_view> splitLogFieldName(std::string_view name) {
  // The parts are views into `name` and must not outlive it. "KRP_LIVE_LOG_FIELD__INT__retry"
  // gives the prefix, "INT" and "retry"; a key that itself contains "__" gives a fourth part, and
  // `logInfo` then skips the field.
  std::vector<std::string_view> parts;
  for (size_t position = 0;;) {
    const size_t separator = name.find(kLogFieldSeparator, position);
    if (separator == std::string_view::npos) {
      // The rest is added even when empty, so the result has at least one part.
      parts.push_back(name.substr(position));
      return parts;
    }
    parts.push_back(name.substr(position, separator - position));
    position = separator + kLogFieldSeparator.size();
  }
}

/// The resolution as the ABR records write it: "none" for nothing or the placeholder.
std::string resolutionForLog(const std::optional<std::string>& resolution) {
  if (!resolution || *resolution == kUndefinedTypeValue) return "none";
  return *resolution;
}

/// A number two levels down, as a 32-bit float; 0 when either level is missing or of another kind.
float metricNumber(const Value& result, std::string_view group, std::string_view key) {
  return floatAt(objectAt(result, group), key).value_or(0.0f);
}

}  // namespace

// ---- The base event -----------------------------------------------------------------------------------------------

void KRPPlayerItemLogEvent::start() {
  // Asks the virtual getter and not the member: a class that keeps its dates elsewhere must
  // override getter and setter together, or the first call no longer wins.
  if (!startDate()) storeStartDate(currentDate());
}

void KRPPlayerItemLogEvent::end() {
  // Needs no start. An event that only has an end is not ongoing, and its duration is 0.
  if (!endDate()) storeEndDate(currentDate());
}

bool KRPPlayerItemLogEvent::isOngoing() const { return startDate().has_value() && !endDate().has_value(); }

int64_t KRPPlayerItemLogEvent::duration() const {
  const std::optional<Date> started = startDate();
  if (!started) return 0;
  const std::optional<Date> ended = endDate();
  // Both dates become milliseconds before the subtraction, which clamps instead of overflowing. A
  // start at 1000 and an end at 3500 give 2500; without an end the current time takes its place,
  // so the result grows from call to call.
  return saturatingSub(ended ? krp_timestamp(*ended) : krp_currentTimestamp(), krp_timestamp(*started));
}

Value KRPPlayerItemLogEvent::logInfo() const {
  Value info = Value::object();
  for (const LogField& field : reflectedLogFields()) {
    const std::vector<std::string_view> parts = splitLogFieldName(field.name);
    // A name of another shape is passed over silently, so a misspelt prefix shows only as a
    // missing entry.
    if (parts.size() != 3 || parts[0] != kLogFieldPrefix) continue;
    const std::string_view kind = parts[1];
    const std::string key(parts[2]);
    if (kind == "TS") {
      // The kind in the name and the type of the value are declared separately. When they
      // disagree, `get_if` gives null and the entry becomes 0 instead of disappearing.
      const auto* date = std::get_if<std::optional<Date>>(&field.value);
      info[key] = date ? krp_timestamp(*date) : int64_t{0};
    } else if (kind == "INT") {
      const auto* number = std::get_if<int64_t>(&field.value);
      // Clamped to 32 bits: 3000000000 is written as 2147483647.
      info[key] = number ? saturate<int32_t>(*number) : int32_t{0};
    }
  }
  return info;
}

// ---- ABR session --------------------------------------------------------------------------------------------------

std::shared_ptr<KRPPlayerItemAccessLogABRSessionEvent> KRPPlayerItemAccessLogABRSessionEvent::ABRSessionWithStartupType(
    uint64_t startupType, int64_t switchCostInMilliseconds, std::optional<std::string> currentResolution,
    int64_t currentBitrate, std::optional<std::string> previousResolution, int64_t previousBitrate) {
  // The caller has to start the event; until then its "play_time" reads 0.
  auto event = std::make_shared<KRPPlayerItemAccessLogABRSessionEvent>();
  event->startupType = startupType;
  event->switchCostInMilliseconds = switchCostInMilliseconds;
  event->currentResolution = std::move(currentResolution);
  event->currentBitrate = currentBitrate;
  event->previousResolution = std::move(previousResolution);
  event->previousBitrate = previousBitrate;
  return event;
}

// Replaces the base's version without calling it, so declared log fields would not appear here.
// "play_time" is taken at the call: for a running session it is the time so far.
Value KRPPlayerItemAccessLogABRSessionEvent::logInfo() const {
  // Both resolutions as they are, the placeholder included: "abr_Undefied_to_hd" says the session began the play.
  const std::string switchInfo = currentResolution && previousResolution
                                     ? fmt::format("abr_{}_to_{}", *previousResolution, *currentResolution)
                                     : std::string("none");
  return Value{
      {"current_resolution", resolutionForLog(currentResolution)},
      {"current_bitrate", currentBitrate},
      {"previous_resolution", resolutionForLog(previousResolution)},
      {"previous_bitrate", previousBitrate},
      {"startup_type", startupType},
      {"play_time", duration()},
      {"switch_cost", switchCostInMilliseconds},
      {"stall_count", stallCount},
      {"stall_time", stallTime},
      {"abr_switch_info", switchInfo},
  };
}

// ---- Stalls -------------------------------------------------------------------------------------------------------

KRPPlayerItemAccessLogRenderStallEvent::KRPPlayerItemAccessLogRenderStallEvent(int64_t type, int64_t stallTime)
    : type(type), renderStallTime(stallTime) {
  // An end without a start keeps the event from ever counting as ongoing, but `duration()` is then
  // 0. Readers must take the length from `renderStallTime`.
  end();
}

std::shared_ptr<KRPPlayerItemAccessLogRenderStallEvent>
KRPPlayerItemAccessLogRenderStallEvent::renderStallEventWithStallEvent(const KRPPlayerItemAccessLogStallEvent& stall,
                                                                       int64_t type) {
  // An ongoing stall has no final length yet. One that was never started passes this check and
  // gives a render stall of 0 milliseconds.
  if (stall.isOngoing()) return nullptr;
  auto event = std::make_shared<KRPPlayerItemAccessLogRenderStallEvent>(type, stall.duration());
  // Only the length and this flag are carried over; reason, buffer lengths and the other stall
  // fields keep their defaults.
  event->isHappenedInPreview = stall.isHappenedInPreview;
  return event;
}

KRPPlayerItemAccessLogPushStallEvent::KRPPlayerItemAccessLogPushStallEvent(int64_t audioSendStallTime,
                                                                           int64_t videoSendStallTime,
                                                                           int64_t durationSinceFirstFrame,
                                                                           std::optional<std::string> seiSource)
    : audioSendStallTime(audioSendStallTime),
      videoSendStallTime(videoSendStallTime),
      durationSinceFirstFrame(durationSinceFirstFrame),
      seiSource(std::move(seiSource)) {}

int32_t KRPPlayerItemAccessLogPushStallEvent::getRetryTime() const {
  // The list comes from the stream's SEI: an element of another kind reads as 0.
  return intValue(element(pushRetryArray, 0));
}

int32_t KRPPlayerItemAccessLogPushStallEvent::getRetryCode() const {
  // The size is checked first because a missing code must differ from a code of 0: [3000] gives
  // -1, [3000, 0] gives 0.
  if (!pushRetryArray.is_array() || pushRetryArray.size() < 2) return -1;
  return intValue(element(pushRetryArray, 1));
}

void KRPPlayerItemAccessLogPushRenderStallEvent::initRenderStallTime(int64_t audioCaptureStallTime,
                                                                     int64_t videoCaptureStallTime,
                                                                     int64_t videoDropStallTime) {
  // The parameters hide the members of the same names, so `this->` is needed for the assignment to
  // reach the members.
  this->audioCaptureStallTime = audioCaptureStallTime;
  this->videoCaptureStallTime = videoCaptureStallTime;
  this->videoDropStallTime = videoDropStallTime;
}

// ---- Errors and switches ------------------------------------------------------------------------------------------

void KRPPlayerItemAccessLogErrorEvent::setError(const Error& error) {
  // With nothing stored yet the comparison fails, so the first error gets through. A different
  // error later replaces the stored one, but the start stays that of the first, and an event that
  // has recovered is not reopened.
  if (error_ == error) return;
  error_ = error;
  start();
}

void KRPPlayerItemAccessLogVideoBitrateSwitchEvent::bitrateDidSwitchFrom(int64_t fromBitrate, int64_t toBitrate) {
  // Start comes before end so that the duration can't run backwards. A second call would replace
  // the bitrates but keep the first dates, so each switch takes an event of its own.
  start();
  end();
  fromBitrate_ = fromBitrate;
  toBitrate_ = toBitrate;
}

void KRPPlayerItemAccessLogPreferencesSwitchEvent::preferencesDidSwitchFrom(PreferencesPtr fromPreferences,
                                                                            PreferencesPtr toPreferences) {
  start();
  end();
  // The event shares ownership, so both preferences live at least as long as it does.
  fromPreferences_ = std::move(fromPreferences);
  toPreferences_ = std::move(toPreferences);
}

void KRPPlayerItemAccessLogHASSwitchEvent::HASSwitchResolutionFrom(std::optional<std::string> fromResolution,
                                                                   std::optional<std::string> toResolution,
                                                                   std::optional<Error> error) {
  // The switch is dated the same way with or without an error.
  start();
  end();
  fromResolution_ = std::move(fromResolution);
  toResolution_ = std::move(toResolution);
  error_ = std::move(error);
}

void KRPPlayerItemAccessLogPlaySpeedChangeEvent::logPlaySpeedChange(float speed) {
  start();
  end();
  toSpeed_ = speed;
}

// ---- Samples and periods ------------------------------------------------------------------------------------------

KRPPlayerItemAccessLogTimeSeriesEvent::KRPPlayerItemAccessLogTimeSeriesEvent() {
  // The sample's time is fixed here; figures filled in afterwards don't move it.
  start();
  end();
}

// Ongoing from construction, so its duration keeps growing until `end` is called.
KRPPlayerItemAccessLogSilenceEvent::KRPPlayerItemAccessLogSilenceEvent() { start(); }

void KRPPlayerItemAccessLogSilenceEvent::addSampleDBValue(int64_t value) {
  // Count and sum saturate, so a very long silence can't overflow into a wrong sign.
  sampleCount_ = saturatingAdd(sampleCount_, 1);
  sampleSum_ = saturatingAdd(sampleSum_, value);
}

int64_t KRPPlayerItemAccessLogSilenceEvent::averageDBValue() const {
  // The check prevents a division by zero. Samples of -50 and -55 sum to -105, and the average is
  // -52.
  return sampleCount_ == 0 ? 0 : sampleSum_ / sampleCount_;
}

// ---- Audio metric -------------------------------------------------------------------------------------------------

void KRPPlayerItemAccessLogAudioMetricEvent::updateAudioMetricDetectResult(const Value& result) {
  if (result.is_null()) return;
  // The copy is made before the lock is taken, and the old result, swapped into this variable, is
  // freed after it is released. The lock then covers the swap alone, and a reader hardly waits.
  Value replaced = result;
  {
    std::lock_guard lock(mutex_);
    std::swap(latestResult_, replaced);
  }
}

Value KRPPlayerItemAccessLogAudioMetricEvent::metricLogInfo() const {
  Value result;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock, so the groups below are built from one consistent result even if a
    // new one arrives meanwhile.
    result = latestResult_;
  }
  if (result.is_null()) return Value();

  // A reference rather than a copy; `result` must stay unchanged until the record is built.
  const Value& score = objectAt(objectAt(result, "anomaly_info"), "score");
  // Each pair is a source group and a key: {"clipping", "rate"} reads the rate inside "clipping"
  // and writes it as "rate". The source is not part of the output key, so keys within one call
  // must differ.
  const auto pick = [&result](std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
    Value group = Value::object();
    for (const auto& [source, key] : fields) group[std::string(key)] = metricNumber(result, source, key);
    return group;
  };
  Value loudness =
      pick({{"loudness", "integrated_loudness"}, {"loudness", "max_mom_loud"}, {"loudness", "max_short_term_loud"}});
  // Added by hand because it comes from another source group and is renamed on the way, which
  // `pick` can't do.
  loudness["left_right_rms_diff"] = metricNumber(result, "rms_stats", "left_right_diff");
  // All six groups are present once there is a result: missing figures read 0, and a missing score
  // becomes an empty object.
  return Value{
      {"score", score.is_object() ? score : Value::object()},
      {"loudness", std::move(loudness)},
      {"clipping", pick({{"clipping", "rate"}, {"clipping", "peak_rate_left"}, {"clipping", "peak_rate_right"}})},
      {"dynamicrange", pick({{"rms_stats", "dynamic_range_left"}, {"rms_stats", "dynamic_range_right"}})},
      {"snr", pick({{"rms_stats", "estimated_snr_left"}, {"rms_stats", "estimated_snr_right"}})},
      {"backgroundnoise", pick({{"rms_stats", "background_noise_left"}, {"rms_stats", "background_noise_right"}})},
  };
}

}  // namespace brio
