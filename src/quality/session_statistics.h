#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <brio/value.h>

#include "platform/clock.h"
#include "quality/events/log_events.h"
#include "quality/events/pull_stream_event.h"

// What one play session of an access log has seen: the whole session in `KRPPlayerItemAccessLogOverallStatisticsData`
// and the running interval between two "playing" records in `KRPPlayerItemAccessLogObservedData`.
//
// The access log owns one of each. Appends and reads may come from the control thread, the engine's posting thread
// and the time-series timer at once, so every list of the statistics is guarded by the statistics lock and every
// read answers a copy. The interval snapshot has no lock: the access log copies and replaces it under its own.

namespace brio {

/// The interval since the last "playing" record.
class KRPPlayerItemAccessLogObservedData {
 public:
  /// Begins now.
  KRPPlayerItemAccessLogObservedData();
  /// A copy that shares the event objects but has lists of its own.
  KRPPlayerItemAccessLogObservedData(const KRPPlayerItemAccessLogObservedData& other) = default;
  KRPPlayerItemAccessLogObservedData& operator=(const KRPPlayerItemAccessLogObservedData&) = delete;

  /// When the interval began, milliseconds since 1970.
  int64_t timestamp() const { return timestamp_; }
  int64_t playSpeedChangeCount() const { return playSpeedChangeCount_; }
  /// Nothing until the first speed entry.
  const std::optional<std::string>& playSpeedChangeInfo() const { return playSpeedChangeInfo_; }
  void setReadOnlyVariable(int64_t timestamp, int64_t playSpeedChangeCount, std::optional<std::string> info);

  /// Bytes played and play position when the interval began.
  int64_t playedSizeInBytes = 0;
  int64_t playPosition = 0;
  KRPEventList<KRPPlayerItemAccessLogStallEvent> stallEvents;
  KRPEventList<KRPPlayerItemAccessLogRenderStallEvent> renderStallEvents;
  KRPEventList<KRPPlayerItemAccessLogAvOutSyncEvent> avOutSyncEvents;
  std::optional<Date> startPreviewDate;
  /// Milliseconds of the preview periods already closed.
  int64_t playTimePreview = 0;

  /// True opens a preview period (restarting a running one), false closes it.
  void handlePreview(bool preview);
  void endPreview();
  /// Milliseconds, a running period included.
  int64_t getPlayPreviewTime() const;

  /// Adds "<speed>:<ms>" to the speed text, comma-separated; every entry after the first counts as a change.
  void recordPlaySpeedChange(float speed);
  /// Null is ignored.
  void appendAVOutSyncEvent(std::shared_ptr<KRPPlayerItemAccessLogAvOutSyncEvent> event);

  int64_t durationOfStalls() const;
  int64_t durationOfStallsInPreview() const;
  int64_t stallCountInPreview() const;
  /// Video (type 1) and audio (type 0) render stall times and counts, also those in preview.
  Value renderStallInfo() const;
  /// Count, summed duration and the periods as JSON text; null without any period.
  Value avOutSyncInfo() const;

 private:
  int64_t timestamp_;
  int64_t playSpeedChangeCount_ = 0;
  std::optional<std::string> playSpeedChangeInfo_;
};

/// Everything a play session has seen. It also forwards stalls, render stalls, retries, errors and bitrate switches
/// to the current pull attempt, so that each attempt knows its own; the forwarding runs after the statistics lock
/// is released, so an attempt's lock is never taken under it.
class KRPPlayerItemAccessLogOverallStatisticsData : public KRPItemEventsCollectProtocol {
 public:
  using PullStreamEventPtr = std::shared_ptr<KRPPlayerItemAccessLogPullStreamEvent>;

  /// Push stall kinds of `addPushStallTime`.
  enum PushStallKind : int32_t { AudioCapture = 1, AudioSend = 2, VideoCapture = 3, VideoDrop = 4, VideoSend = 5 };

  KRPPlayerItemAccessLogOverallStatisticsData() = default;
  KRPPlayerItemAccessLogOverallStatisticsData(const KRPPlayerItemAccessLogOverallStatisticsData&) = delete;
  KRPPlayerItemAccessLogOverallStatisticsData& operator=(const KRPPlayerItemAccessLogOverallStatisticsData&) = delete;

  // Pull attempts; the last one is current.

  KRPEventList<KRPPlayerItemAccessLogPullStreamEvent> pullStreamEvents();
  void setPullStreamEvents(KRPEventList<KRPPlayerItemAccessLogPullStreamEvent> events);
  void appendPullStreamEvent(PullStreamEventPtr event);
  PullStreamEventPtr currentPullStreamEvent();
  PullStreamEventPtr firstPullStreamEvent();
  /// The first attempt that showed its first frame; while none has, the current one; null without any. Once the
  /// session has shown a frame this stays that attempt, whatever retries follow.
  PullStreamEventPtr firstFrameEvent();
  /// The CDN form of the first attempt's URL; nothing without one.
  std::optional<std::string> CDNPlayURL();

  // Appends. Null is ignored.

  void appendRetryEvent(std::shared_ptr<KRPPlayerItemAccessLogRetryEvent> event) override;
  void appendStallEvent(std::shared_ptr<KRPPlayerItemAccessLogStallEvent> event) override;
  void appendRenderStallEvent(std::shared_ptr<KRPPlayerItemAccessLogRenderStallEvent> event) override;
  void appendErrorEvent(std::shared_ptr<KRPPlayerItemAccessLogErrorEvent> event) override;
  void appendBitrateSwitchEvent(std::shared_ptr<KRPPlayerItemAccessLogVideoBitrateSwitchEvent> event) override;
  void appendDemuxStallEvent(std::shared_ptr<KRPPlayerItemAccessLogRenderStallEvent> event) override;
  void appendDecodeStallEvent(std::shared_ptr<KRPPlayerItemAccessLogRenderStallEvent> event) override;
  void appendPushBufferStall(std::shared_ptr<KRPPlayerItemAccessLogPushStallEvent> event) override;
  void appendPushRenderStall(std::shared_ptr<KRPPlayerItemAccessLogPushRenderStallEvent> event) override;
  /// Adds to the push retry total, saturating.
  void appendPushRetryStall(int64_t milliseconds) override;
  /// A kind outside `PushStallKind` is ignored.
  void addPushStallTime(int32_t kind, int64_t milliseconds);
  /// Anything but a dictionary is ignored.
  void appendAbrDecisionInfo(const Value& info) override;
  void appendSilenceEvent(std::shared_ptr<KRPPlayerItemAccessLogSilenceEvent> event);
  void appendABRSessionEvent(std::shared_ptr<KRPPlayerItemAccessLogABRSessionEvent> event);
  void appendHASSwitchEvent(std::shared_ptr<KRPPlayerItemAccessLogHASSwitchEvent> event);
  void appendPreferenceSwitchEvent(std::shared_ptr<KRPPlayerItemAccessLogPreferencesSwitchEvent> event);
  void appendPlaySpeedChangeEvent(std::shared_ptr<KRPPlayerItemAccessLogPlaySpeedChangeEvent> event);
  void appendAVOutSyncEvent(std::shared_ptr<KRPPlayerItemAccessLogAvOutSyncEvent> event);
  void appendTimeSeriesEvent(std::shared_ptr<KRPPlayerItemAccessLogTimeSeriesEvent> event);

  // Lists, as copies.

  KRPEventList<KRPPlayerItemAccessLogRetryEvent> retryEvents() override;
  KRPEventList<KRPPlayerItemAccessLogStallEvent> stallEvents() override;
  KRPEventList<KRPPlayerItemAccessLogRenderStallEvent> renderStallEvents() override;
  KRPEventList<KRPPlayerItemAccessLogErrorEvent> errorEvents() override;
  KRPEventList<KRPPlayerItemAccessLogVideoBitrateSwitchEvent> videoBitrateSwitchEvents() override;
  KRPEventList<KRPPlayerItemAccessLogRenderStallEvent> demuxStallEvents() override;
  KRPEventList<KRPPlayerItemAccessLogRenderStallEvent> decodeStallEvents() override;
  KRPEventList<KRPPlayerItemAccessLogPushStallEvent> pushBufferStallEvents();
  KRPEventList<KRPPlayerItemAccessLogPushRenderStallEvent> pushRenderStallEvents();
  KRPEventList<KRPPlayerItemAccessLogTimeSeriesEvent> timeSeriesEvents();
  void setTimeSeriesEvents(KRPEventList<KRPPlayerItemAccessLogTimeSeriesEvent> events);
  KRPEventList<KRPPlayerItemAccessLogSilenceEvent> silenceEvents();
  void setSilenceEvents(KRPEventList<KRPPlayerItemAccessLogSilenceEvent> events);
  KRPEventList<KRPPlayerItemAccessLogHASSwitchEvent> HASSwitchEvents();
  void setHASSwitchEvents(KRPEventList<KRPPlayerItemAccessLogHASSwitchEvent> events);
  KRPEventList<KRPPlayerItemAccessLogABRSessionEvent> ABRSessionEvents();
  void setABRSessionEvents(KRPEventList<KRPPlayerItemAccessLogABRSessionEvent> events);
  KRPEventList<KRPPlayerItemAccessLogPreferencesSwitchEvent> preferencesSwitchEvents();
  void setPreferencesSwitchEvents(KRPEventList<KRPPlayerItemAccessLogPreferencesSwitchEvent> events);
  KRPEventList<KRPPlayerItemAccessLogPlaySpeedChangeEvent> playSpeedChangeEvents();
  KRPEventList<KRPPlayerItemAccessLogAvOutSyncEvent> avOutSyncEvents();
  void setAvOutSyncEvents(KRPEventList<KRPPlayerItemAccessLogAvOutSyncEvent> events);

  std::shared_ptr<KRPPlayerItemAccessLogStallEvent> latestStallEvent();
  std::shared_ptr<KRPPlayerItemAccessLogRetryEvent> latestRetryEvent();
  std::shared_ptr<KRPPlayerItemAccessLogErrorEvent> latestErrorEvent();
  std::shared_ptr<KRPPlayerItemAccessLogABRSessionEvent> currentABRSessionEvent();
  std::shared_ptr<KRPPlayerItemAccessLogHASSwitchEvent> latestHASSwitchEvent();
  std::shared_ptr<KRPPlayerItemAccessLogSilenceEvent> currentSilenceEvent();
  /// Created at the first read, measuring before (detect type 0) and after (1) the audio effects.
  std::shared_ptr<KRPPlayerItemAccessLogAudioMetricEvent> audioMetricBeforeAEEffect();
  std::shared_ptr<KRPPlayerItemAccessLogAudioMetricEvent> audioMetricAfterAEEffect();

  // Sums and counts over the attempts and the lists. Byte sums saturate.

  uint64_t downloadedDataSize() override;
  uint64_t playDataSize() override;
  int64_t ferrowHttpFlowSize() override;
  int64_t ferrowP2pFlowSize() override;
  int64_t ferrowP2pMobileSize() override;
  int64_t ferrowHttpIOPlayTime() override;
  int64_t ferrowP2pIOPlayTime() override;
  int64_t totalStallCount();
  int64_t totalRetryCount();

  // Summaries and series for the records.

  KRPItemStallInfomation stallBaseInfomation() override;
  /// Demux and decode stall times and counts of audio and video, also those in preview.
  Value stallEventsInfo() override;
  /// Summed duration and count of the stalls that started in [from, to), milliseconds since 1970.
  struct StallWindow {
    int64_t time = 0;
    int64_t count = 0;
  };
  StallWindow stallStatisticsData(int64_t fromMilliseconds, int64_t toMilliseconds);
  std::string videoBitrateSwitchInfo() override;
  /// Stall starts relative to the first attempt's first frame (now before it), each followed by its negated end
  /// when it ended before the stop.
  Value stallEventsTimestampSeries();
  /// "<end>:<render stall ms>" of each ended event, relative to the first attempt's first frame.
  std::string renderStallEventsTimestampSeries(const KRPEventList<KRPPlayerItemAccessLogRenderStallEvent>& events);
  std::string videoRenderStallEventsTimestampSeries();
  std::string audioRenderStallEventsTimestampSeries();
  /// "<start>:<speed>" relative to the first attempt's pull start.
  std::string playSpeedChangeEventsTimestampSeries();
  /// One {"<start>": code} per error, relative to the first attempt's pull start.
  Value errorInfoSeries();
  /// The samples' values of the time-series field named by the key up to "Series"; an empty list for an unknown
  /// name or before the first frame.
  Value timeSeriesForKey(std::string_view key);
  Value audioBufferDurationSeries() { return timeSeriesForKey("audioBufferDurationSeries"); }
  Value renderingFrameRateSeries() { return timeSeriesForKey("renderingFrameRateSeries"); }
  Value pullingBitrateSeries() { return timeSeriesForKey("pullingBitrateSeries"); }
  Value pushingFrameRateSeries() { return timeSeriesForKey("pushingFrameRateSeries"); }
  Value pushingBitrateSeries() { return timeSeriesForKey("pushingBitrateSeries"); }
  Value pushStallBaseInfo();
  Value pushStallSeriesInfo();
  /// Count, summed duration and the periods as JSON text; an empty dictionary without any period.
  Value avOutSyncInfo();
  /// The ABR decisions since the previous read, as seven lists; the read empties them.
  Value abrSwitchSeriesInfoData() override;
  /// The silence periods since the previous read as JSON text, or "none"; the read empties them.
  std::string silenceVoiceData();

  // Preview.

  void handlePreview(bool preview);
  void endPreview() override;
  int64_t getPlayTimePreview() override;
  std::optional<Date> startPreviewDate() override;
  void setStartPreviewDate(std::optional<Date> date) override;

  // Plain values. The counters are touched on the control thread only.

  int64_t countOfObserving = 0;
  int64_t countOfStallTillRetryStarted = 0;
  int64_t totalDurationOfStallTillRetryStarted = 0;
  int64_t noVARenderBeforeFirstFrame = -1;
  int64_t noVARenderInPlaying = -1;
  std::optional<std::string> QzNetNQEInfo;
  int64_t currentVideoBitrate = 0;

  int64_t pushAudioStallTimeCapture() const { return pushAudioStallTimeCapture_; }
  int64_t pushAudioStallTimeSend() const { return pushAudioStallTimeSend_; }
  int64_t pushVideoStallTimeCapture() const { return pushVideoStallTimeCapture_; }
  int64_t pushVideoStallTimeDrop() const { return pushVideoStallTimeDrop_; }
  int64_t pushVideoStallTimeSend() const { return pushVideoStallTimeSend_; }
  int64_t totalPushRetryTime() const { return totalPushRetryTime_; }

 private:
  /// Milliseconds of the running preview period; 0 without one. Called with the lock held.
  int64_t runningPreviewTimeLocked() const;

  std::mutex logLock_;  // every list and the preview state below
  KRPEventList<KRPPlayerItemAccessLogPullStreamEvent> pullStreamEvents_;
  KRPEventList<KRPPlayerItemAccessLogRetryEvent> retryEvents_;
  KRPEventList<KRPPlayerItemAccessLogStallEvent> stallEvents_;
  KRPEventList<KRPPlayerItemAccessLogRenderStallEvent> renderStallEvents_;
  KRPEventList<KRPPlayerItemAccessLogRenderStallEvent> demuxStallEvents_;
  KRPEventList<KRPPlayerItemAccessLogRenderStallEvent> decodeStallEvents_;
  KRPEventList<KRPPlayerItemAccessLogPushStallEvent> pushBufferStallEvents_;
  KRPEventList<KRPPlayerItemAccessLogPushRenderStallEvent> pushRenderStallEvents_;
  KRPEventList<KRPPlayerItemAccessLogErrorEvent> errorEvents_;
  KRPEventList<KRPPlayerItemAccessLogPlaySpeedChangeEvent> playSpeedChangeEvents_;
  KRPEventList<KRPPlayerItemAccessLogTimeSeriesEvent> timeSeriesEvents_;
  KRPEventList<KRPPlayerItemAccessLogABRSessionEvent> ABRSessionEvents_;
  KRPEventList<KRPPlayerItemAccessLogSilenceEvent> silenceEvents_;
  KRPEventList<KRPPlayerItemAccessLogAvOutSyncEvent> avOutSyncEvents_;
  std::vector<Value> abrDecisionSeriesInfo_;
  std::shared_ptr<KRPPlayerItemAccessLogAudioMetricEvent> audioMetricBeforeAEEvent_;
  std::shared_ptr<KRPPlayerItemAccessLogAudioMetricEvent> audioMetricAfterAEEvent_;
  std::optional<Date> startPreviewDate_;
  int64_t totalPlayTimePreview_ = 0;

  // The switch lists each have their own lock, held while appending; the bitrate switch then takes the statistics
  // lock briefly and, after it, the current attempt's. No path takes them the other way round.
  std::mutex bitrateSwitchLock_;
  KRPEventList<KRPPlayerItemAccessLogVideoBitrateSwitchEvent> videoBitrateSwitchEvents_;
  std::mutex HASSwitchLock_;
  KRPEventList<KRPPlayerItemAccessLogHASSwitchEvent> HASSwitchEvents_;
  std::mutex preferencesSwitchLock_;
  KRPEventList<KRPPlayerItemAccessLogPreferencesSwitchEvent> preferencesSwitchEvents_;

  std::atomic<int64_t> pushAudioStallTimeCapture_{0};
  std::atomic<int64_t> pushAudioStallTimeSend_{0};
  std::atomic<int64_t> pushVideoStallTimeCapture_{0};
  std::atomic<int64_t> pushVideoStallTimeDrop_{0};
  std::atomic<int64_t> pushVideoStallTimeSend_{0};
  std::atomic<int64_t> totalPushRetryTime_{0};
};

}  // namespace brio
