#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <brio/error.h>
#include <brio/value.h>

#include "platform/clock.h"

// The small events an access log keeps about one play: stalls, render stalls, errors until they recover, retry
// waits, switches, ABR sessions, time-series samples, silence and A/V out-of-sync periods, and the latest
// audio-analyser result. The access log creates, fills, starts and ends them; the session statistics and the pull
// attempts hold them in lists (by `shared_ptr`, since an event is ended after it was appended); the record builders
// read them.
//
// Events are plain objects used on the access log's thread, without locks of their own; the audio-metric event
// alone has one, so that a result can arrive while a record builder reads the previous one. All time comes from the
// library's clock. An absent date counts as 0 milliseconds.

namespace brio {

class KRPPlayerItemPreferences;

/// What every event has: a start and an end, each set once (the first call wins), and the time between them.
class KRPPlayerItemLogEvent {
 public:
  KRPPlayerItemLogEvent() = default;
  virtual ~KRPPlayerItemLogEvent() = default;
  KRPPlayerItemLogEvent(const KRPPlayerItemLogEvent&) = delete;
  KRPPlayerItemLogEvent& operator=(const KRPPlayerItemLogEvent&) = delete;

  /// Sets the start to now, unless there is one.
  void start();
  /// Sets the end to now, unless there is one; also on an event that was never started.
  void end();

  virtual std::optional<Date> startDate() const { return startDate_; }
  virtual std::optional<Date> endDate() const { return endDate_; }
  /// Started and not yet ended.
  bool isOngoing() const;
  /// Milliseconds from start to end; up to now while ongoing; 0 for an event that was never started.
  int64_t duration() const;

  /// The event's log fields (`reflectedLogFields`) by key: a "TS" field as milliseconds since 1970 (0 without a
  /// date), an "INT" field as a 32-bit number. Every declared field is present.
  virtual Value logInfo() const;

  /// One log field of the event's own class, named "KRP_LIVE_LOG_FIELD__<kind>__<key>". Kinds: "TS", a date;
  /// "INT", an integer. A name that doesn't split at "__" into exactly that prefix, a kind and a key, or whose
  /// kind is neither, gives no entry.
  struct LogField {
    std::string_view name;
    std::variant<std::optional<Date>, int64_t> value;
  };
  /// The log fields that the concrete class itself declares, not those of its bases; none here.
  virtual std::vector<LogField> reflectedLogFields() const { return {}; }

 protected:
  /// Where `start` and `end` keep their dates; a class whose dates are fields of its own redirects them.
  virtual void storeStartDate(Date date) { startDate_ = date; }
  virtual void storeEndDate(Date date) { endDate_ = date; }

 private:
  std::optional<Date> startDate_;
  std::optional<Date> endDate_;
};

/// One period at a resolution of an adaptive stream, from the first frame or a switch to the next switch or stop.
class KRPPlayerItemAccessLogABRSessionEvent : public KRPPlayerItemLogEvent {
 public:
  /// Not started. Startup types: 0 plain start, 1 optimum start-up bitrate, 2 after a retry, 3 an automatic
  /// switch up, 4 one down or to the same bitrate.
  static std::shared_ptr<KRPPlayerItemAccessLogABRSessionEvent> ABRSessionWithStartupType(
      uint64_t startupType, int64_t switchCostInMilliseconds, std::optional<std::string> currentResolution,
      int64_t currentBitrate, std::optional<std::string> previousResolution, int64_t previousBitrate);

  std::optional<std::string> currentResolution;
  int64_t currentBitrate = 0;
  std::optional<std::string> previousResolution;
  int64_t previousBitrate = 0;
  uint64_t startupType = 0;
  int64_t switchCostInMilliseconds = 0;
  int64_t stallCount = 0;
  /// Milliseconds.
  int64_t stallTime = 0;

  /// "current_resolution", "current_bitrate", "previous_resolution", "previous_bitrate", "startup_type",
  /// "play_time", "switch_cost", "stall_count", "stall_time", "abr_switch_info".
  Value logInfo() const override;
};

/// A stall of the player. Its reason and end reason are set by the stall accounting.
class KRPPlayerItemAccessLogStallEvent : public KRPPlayerItemLogEvent {
 public:
  bool isHappenedBeforeFirstFrame = false;
  bool isHappenedInPreview = false;
  bool hasEndedBeforeStop = true;
  int64_t reason = -1;
  int64_t endReason = 0;
  /// The core's buffer lengths, in milliseconds, at the stall's start and end.
  int64_t startAudioBufferLength = 0;
  int64_t startVideoBufferLength = 0;
  int64_t endAudioBufferLength = 0;
  int64_t endVideoBufferLength = 0;
  /// From the SEI at the stall's start.
  int64_t subScene = 0;
  int64_t seiVersion = 0;
  bool happendInAbrSwitch = false;
};

/// A render stall that the core reports after the fact: it has an end and no start, and its time lives in
/// `renderStallTime`.
class KRPPlayerItemAccessLogRenderStallEvent : public KRPPlayerItemAccessLogStallEvent {
 public:
  static constexpr int64_t kTypeAudio = 0;
  static constexpr int64_t kTypeVideo = 1;

  /// Ended at once.
  KRPPlayerItemAccessLogRenderStallEvent(int64_t type, int64_t stallTime);
  /// Null while `stall` is ongoing; otherwise its duration as render stall time and its preview flag.
  static std::shared_ptr<KRPPlayerItemAccessLogRenderStallEvent> renderStallEventWithStallEvent(
      const KRPPlayerItemAccessLogStallEvent& stall, int64_t type);

  int64_t type = 0;
  /// Milliseconds.
  int64_t renderStallTime = 0;
  int64_t renderStallTimeFPS = 0;
};

/// A send stall on the pushing side, learnt from the stream's SEI.
class KRPPlayerItemAccessLogPushStallEvent : public KRPPlayerItemAccessLogStallEvent {
 public:
  /// Not started.
  KRPPlayerItemAccessLogPushStallEvent(int64_t audioSendStallTime, int64_t videoSendStallTime,
                                       int64_t durationSinceFirstFrame, std::optional<std::string> seiSource);

  /// Milliseconds.
  int64_t audioSendStallTime = 0;
  int64_t videoSendStallTime = 0;
  int64_t durationSinceFirstFrame = 0;
  std::optional<std::string> seiSource;
  /// The pushing side's retry: its time, then its code. An array.
  Value pushRetryArray = Value::array();

  /// The first element as a 32-bit number; 0 without one.
  int32_t getRetryTime() const;
  /// The second element as a 32-bit number; -1 without one.
  int32_t getRetryCode() const;
};

/// A push stall together with the pushing side's capture and drop stalls.
class KRPPlayerItemAccessLogPushRenderStallEvent : public KRPPlayerItemAccessLogPushStallEvent {
 public:
  using KRPPlayerItemAccessLogPushStallEvent::KRPPlayerItemAccessLogPushStallEvent;

  /// Sets the three times below.
  void initRenderStallTime(int64_t audioCaptureStallTime, int64_t videoCaptureStallTime, int64_t videoDropStallTime);

  /// Milliseconds.
  int64_t audioCaptureStallTime = 0;
  int64_t videoCaptureStallTime = 0;
  int64_t videoDropStallTime = 0;
};

/// The wait of one retry.
class KRPPlayerItemAccessLogRetryEvent : public KRPPlayerItemLogEvent {
 public:
  /// Kept for the records; nothing assigns it.
  int64_t result = 0;
};

/// An error, from when it happened until playback recovered.
class KRPPlayerItemAccessLogErrorEvent : public KRPPlayerItemLogEvent {
 public:
  const std::optional<Error>& error() const { return error_; }
  /// Stores an error that differs from the stored one, and starts the event.
  void setError(const Error& error);
  void recover() { end(); }
  /// An event that was never started counts as recovered.
  bool hasRecovered() const { return !isOngoing(); }

 private:
  std::optional<Error> error_;
};

/// A change of the video bitrate; instantaneous.
class KRPPlayerItemAccessLogVideoBitrateSwitchEvent : public KRPPlayerItemLogEvent {
 public:
  void bitrateDidSwitchFrom(int64_t fromBitrate, int64_t toBitrate);
  int64_t fromBitrate() const { return fromBitrate_; }
  int64_t toBitrate() const { return toBitrate_; }

 private:
  int64_t fromBitrate_ = 0;
  int64_t toBitrate_ = 0;
};

/// A switch of the item's variant; instantaneous.
class KRPPlayerItemAccessLogPreferencesSwitchEvent : public KRPPlayerItemLogEvent {
 public:
  using PreferencesPtr = std::shared_ptr<KRPPlayerItemPreferences>;

  void preferencesDidSwitchFrom(PreferencesPtr fromPreferences, PreferencesPtr toPreferences);
  const PreferencesPtr& fromPreferences() const { return fromPreferences_; }
  const PreferencesPtr& toPreferences() const { return toPreferences_; }

 private:
  PreferencesPtr fromPreferences_;
  PreferencesPtr toPreferences_;
};

/// A server-side resolution switch; instantaneous.
class KRPPlayerItemAccessLogHASSwitchEvent : public KRPPlayerItemLogEvent {
 public:
  void HASSwitchResolutionFrom(std::optional<std::string> fromResolution, std::optional<std::string> toResolution,
                               std::optional<Error> error);
  const std::optional<std::string>& fromResolution() const { return fromResolution_; }
  const std::optional<std::string>& toResolution() const { return toResolution_; }
  const std::optional<Error>& error() const { return error_; }

 private:
  std::optional<std::string> fromResolution_;
  std::optional<std::string> toResolution_;
  std::optional<Error> error_;
};

/// A change of the play speed; instantaneous.
class KRPPlayerItemAccessLogPlaySpeedChangeEvent : public KRPPlayerItemLogEvent {
 public:
  void logPlaySpeedChange(float speed);
  float toSpeed() const { return toSpeed_; }

 private:
  float toSpeed_ = 0;
};

/// One sample of the time series, taken at construction.
///
/// The session statistics name each series after a field, with "Series" appended ("pullingBitrateSeries").
class KRPPlayerItemAccessLogTimeSeriesEvent : public KRPPlayerItemLogEvent {
 public:
  KRPPlayerItemAccessLogTimeSeriesEvent();

  /// Milliseconds.
  int64_t audioBufferDuration = 0;
  int64_t renderingFrameRate = 0;
  /// Kilobits a second.
  int64_t pullingBitrate = 0;
  int64_t pushingFrameRate = 0;
  int64_t pushingBitrate = 0;
};

/// A period of audio silence, started at construction, with the sound levels sampled during it.
class KRPPlayerItemAccessLogSilenceEvent : public KRPPlayerItemLogEvent {
 public:
  KRPPlayerItemAccessLogSilenceEvent();

  /// One sample, in dB.
  void addSampleDBValue(int64_t value);
  /// The mean of the samples, truncated toward zero; 0 without samples.
  int64_t averageDBValue() const;
  int64_t sampleCount() const { return sampleCount_; }

 private:
  int64_t sampleSum_ = 0;
  int64_t sampleCount_ = 0;
};

/// A period in which audio and video ran out of sync.
class KRPPlayerItemAccessLogAvOutSyncEvent : public KRPPlayerItemLogEvent {
 public:
  int32_t avOutSyncStartPts = 0;
  int32_t avOutSyncEndPts = 0;
  std::string avOutSyncPtsInfo;
};

/// The latest result of the audio analyser, before or after the audio effects.
///
/// Results arrive on any thread and are read on the access log's; both take the event's lock.
class KRPPlayerItemAccessLogAudioMetricEvent : public KRPPlayerItemLogEvent {
 public:
  /// `afterAudioEffects`: the results are measured after the effects.
  explicit KRPPlayerItemAccessLogAudioMetricEvent(bool afterAudioEffects)
      : detectAfterAudioEffects_(afterAudioEffects) {}

  bool detectAfterAudioEffects() const { return detectAfterAudioEffects_; }
  /// Replaces the latest result; null is ignored.
  void updateAudioMetricDetectResult(const Value& result);
  /// "score", "loudness", "clipping", "dynamicrange", "snr" and "backgroundnoise" of the latest result; null
  /// before the first.
  Value metricLogInfo() const;

 private:
  const bool detectAfterAudioEffects_;
  mutable std::mutex mutex_;
  Value latestResult_;
};

}  // namespace brio
