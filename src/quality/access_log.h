#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <brio/services.h>
#include <brio/subscription.h>
#include <brio/value.h>

#include "platform/observable.h"
#include "platform/timer.h"
#include "quality/checkers/stream_inputs.h"
#include "quality/events/pull_attempts.h"
#include "quality/records/common_fields.h"
#include "quality/session_statistics.h"

// The quality log of one player item. The controller's and the manager's steps call it before or after their own
// work; it keeps what happens during a play in its session statistics and interval snapshot, runs the playing and
// time-series timers, and hands every record it makes to whoever observes `currentAccessLogInfo`.
//
// Owned by its item (made at the item's first use of it) and used on the main loop. The statistics and the
// snapshot may also be read from other threads, which is what `logLock` and the statistics' own lock are for.
// The timers hold the log weakly, so a tick after it is gone does nothing.

namespace brio {

class KRPPlayer;
class KRPPlayerItem;
class KRPAccessLogRecords;
class KRPAccessLogStalls;
class KRPAccessLogNotifications;
class KRPAccessLogABR;
class KRPAccessLogDebugInfo;

class KRPPlayerItemAccessLog final : public KRPPullAttemptsHost,
                                     public KRPCommonFieldsSource,
                                     public KRPStreamInputsHost,
                                     public KRPCheckerDelegate,
                                     public std::enable_shared_from_this<KRPPlayerItemAccessLog> {
 public:
  using PullStreamEventPtr = std::shared_ptr<KRPPlayerItemAccessLogPullStreamEvent>;
  using StatisticsPtr = std::shared_ptr<KRPPlayerItemAccessLogOverallStatisticsData>;
  using ObservedDataPtr = std::shared_ptr<KRPPlayerItemAccessLogObservedData>;

  /// The log of `playerItem`, held weakly.
  static std::shared_ptr<KRPPlayerItemAccessLog> initWithPlayerItem(std::weak_ptr<KRPPlayerItem> playerItem);

  struct Passkey {
   private:
    Passkey() = default;
    friend class KRPPlayerItemAccessLog;
  };
  KRPPlayerItemAccessLog(Passkey, std::weak_ptr<KRPPlayerItem> playerItem);
  ~KRPPlayerItemAccessLog() override;
  KRPPlayerItemAccessLog(const KRPPlayerItemAccessLog&) = delete;
  KRPPlayerItemAccessLog& operator=(const KRPPlayerItemAccessLog&) = delete;

  // The concerns the log is split into, each owned by it for its whole life.

  KRPAccessLogRecords& records() { return *records_; }
  KRPAccessLogStalls& stalls() { return *stalls_; }
  KRPAccessLogABR& abr() { return *abr_; }
  KRPAccessLogDebugInfo& debugInfo() { return *debugInfo_; }
  KRPAccessLogNotifications& notifications() { return *notifications_; }
  KRPPullAttempts& pullAttempts() { return pullAttempts_; }
  /// SEI, frames, packets and cross talk, as the manager hands them over.
  KRPAccessLogStreamInputs& streamInputs() { return streamInputs_; }

  // Publishing. Every record leaves through here, synchronously on the publishing thread.

  /// The latest record; null before the first.
  const Value& currentAccessLogInfo() const { return currentAccessLogInfo_.get(); }
  /// Observers hear every assignment, also of the same record twice or of null.
  void setCurrentAccessLogInfo(Value record) { currentAccessLogInfo_.set(std::move(record)); }
  Subscription observeCurrentAccessLogInfo(std::function<void(const Value& record)> observer) const;

  // Play entry points.

  /// The play start: keeps the network-quality information and opens the session's first pull attempt unless
  /// the session already has one.
  void logPlaybackStartWithNEQInfo(const Value& NEQInfo);
  /// The controller saw a pull attempt render its first frame. The session's first frame arms the playing and
  /// time-series timers.
  void logStartRender();
  /// Publishes the session's "first_frame" record.
  void logFirstFrame();
  /// One time-series sample into the statistics.
  void recordCurrentTimeSeriesInfo();
  /// Publishes the periodic "playing" record and starts the next interval's SEI delay and byte count from here.
  void logPlaying();
  /// The stop: closes the current attempt's figures, the timers, a running stall and a running ABR session, and
  /// publishes the final "playing", "abr_session", "session_stop" and "play_stop" records.
  void logPlaybackStop();
  /// Drops the snapshot and the statistics; the next read starts a fresh session.
  void removeAllEvents();

  /// Seconds between two "playing" records for the item's current variant. Never less than one.
  int64_t playingInterval() const;

  // Timers that the manager runs, each on the main loop and holding the log weakly.

  /// (Re)starts the stall counter: every `milliseconds`, at least every two seconds.
  void startCounterStallTimerWithIntervalInMillSecond(int64_t milliseconds);
  void invalidTimerStallCounterTimer();
  /// (Re)starts the silence check at the item's interval, when the item logs silence.
  void startSilenceLogTimer();
  void invalidSilenceLogTimer();
  /// One silence sample: the level of the sound against the item's threshold.
  void checkSilence();
  /// The interval the stall counter runs at; nothing while it doesn't run.
  std::optional<Seconds> stallCounterInterval() const { return stallCounterInterval_; }

  // Pull attempts.

  /// A new attempt after the current one, at a variant switch or a retry.
  void appendPullStreamEvent();
  void updateCurrentPullStreamEvent();
  void updateCurrentDownloadDataSize();
  void updatePushClientMetaDataInfo();
  std::shared_ptr<KRPSEIChecker> SEICheckerWithConfiguration(const Value& configuration);
  std::shared_ptr<KRPAbnormalStreamChecker> abnormalStreamCheckerWithConfiguration(const Value& configuration);

  /// Starts a new interval: the snapshot of the running interval is replaced, splitting a stall that spans both.
  void observeAccessData();

  // The event counter of the manager's record pipeline. Any thread.

  void safeIncreaseEventCountFromPlayStartToPlayStop();
  void safeReSetEventCountFromPlayStartToPlayStopWitValue(int32_t value);
  int32_t safeGetEventCountFromPlayStartToPlayStop();

  // Queries.

  /// Created when absent, so it exists again right after `removeAllEvents`.
  StatisticsPtr statisticsData();
  void setStatisticsData(StatisticsPtr statistics);
  /// The attempt that showed the session's first frame; while none has, the current one; null without any.
  PullStreamEventPtr firstFrameEvent();
  int64_t currentVideoBufferInMilliSeconds();
  int64_t currentAudioBufferInMilliSeconds();
  /// Stalls after the first frame.
  int64_t currentTotalStallCount();
  int64_t currentTotalStallTime();
  /// Milliseconds since the session's first frame; 0 before it.
  int64_t playTimeInMilliseconds();
  /// The pull start of the first-frame attempt, milliseconds since 1970; 0 without one.
  int64_t startPlayTimeTs();
  /// Milliseconds from the start of the pull (or the first decoded frame, before the first render) to the
  /// pre-play picture; 0 without a pre-play.
  int64_t calculatePreplayTime();

  // Setters of the manager.

  void setPreplayType(int64_t type) { preplayType_ = type; }
  /// Notes when the pre-play picture was first shown.
  void setPreplayShow(int64_t show);
  int64_t preplayTimeMs() const { return preplayTimeMs_; }
  void setLoundnessInof(float sourceLuft, float sourcePeakDB);
  void logPlayerRenderType(int64_t type) { playerRenderType = type; }
  void setEnableDropFrameByUser(int64_t enabled) { enableDropFrameByUser_ = enabled; }
  void setDropFrameRate(int64_t rate) { dropFrameRate_ = rate; }
  void setDropFrameMinFps(int64_t fps) { dropFrameMinFps_ = fps; }

  ObservedDataPtr previousObservedData();
  void setPreviousObservedData(ObservedDataPtr data);
  /// A copy of the list, taken under the log lock.
  std::vector<std::shared_ptr<KRPPlayerItemAccessLogStallEvent>> abrSwtichStallEvents();
  void appendAbrSwitchStallEvent(std::shared_ptr<KRPPlayerItemAccessLogStallEvent> event);
  void removeAllAbrSwtichStallEvents();
  /// Null until the first bitrate is logged; else an array of numbers.
  Value bitrateList();
  void setBitrateList(Value list);

  // Plain values, used on the main loop.

  int64_t firstSEIDelay = 0;
  int64_t lastSEIDelay = 0;
  int64_t playerRenderType = -1;
  float sourceLuft = -1.0f;
  float sourcePeakDB = -1.0f;
  int64_t lastAudioRMSGetTimeInMs = -1;
  int32_t audio_outlet_rms = -1;
  int32_t audio_decoder_rms = -1;
  bool isPullRestart = false;
  void setRTSDidFallbackToFLV(bool fellBack) { RTSDidFallbackToFLV_ = fellBack; }
  bool disableRtcStatisicInfo = true;
  bool inRoomPlayEnabled = false;
  bool isPreview = false;
  int32_t stallFallbackSwitch = 0;
  int32_t stallFallbackDurationThreshold = 0;
  int32_t stallFallbackCountThreshold = 0;
  int32_t silenceDetectedCount = 0;
  int32_t preloadingState() const { return preloadingState_; }
  void setPreloadingState(int32_t state) { preloadingState_ = state; }
  int32_t rtsFallbackCode = -1;
  int32_t vqscoreIndex = 0;
  std::shared_ptr<KRPPlayerItemAccessLogAvOutSyncEvent> avOutSyncEvent;
  uint64_t previousDownloadDataSizeInBytes = 0;
  /// A dictionary or null.
  Value strategyResults;
  /// The VQ scores kept for the stop record: made, empty, by the first VQ score to keep, and from then on reported
  /// by every stop record; emptied at every play start.
  std::optional<std::vector<Value>> vqscoreInfoList;
  std::string strategySettingsConfigIdList;
  std::string strategyOrrinConfigIdList;
  KRPPcdnGroupList pcdnGroupIdList;

  // What the pull-attempt bookkeeping asks of its owner.

  KRPPullAttemptsHost::PullStreamEvents pullStreamEvents() override;
  void appendPullStreamEvent(PullStreamEventPtr event) override;
  bool inRoomPlay() override { return inRoomPlayEnabled; }
  /// Publishes "session_stop" when the settings ask for it.
  void logSessionStop() override;
  /// The log itself: a detection after the log is gone is dropped.
  std::weak_ptr<KRPCheckerDelegate> checkerDelegate() override { return weak_from_this(); }

  // What the stream inputs ask of the log.

  KRPStreamCheckers currentStreamCheckers() override;
  std::optional<Date> firstFrameRenderedDate() override;
  int64_t latestAudioPacketDTS() override;
  void setLatestAudioPacketDTS(int64_t DTS) override;
  void publishEvent(std::string_view eventKey, const Value& eventInfo) override;
  void logPushStall(const KRPPushStall& stall) override;
  void logPushRenderStall(const KRPPushRenderStall& stall) override;
  void appendPushRetryStall(int64_t milliseconds) override;

  /// A checker of the current attempt found the stream abnormal; main loop.
  void checker(KRPChecker& checker, const std::string& eventKey, const Value& eventInfo) override;

  // What the common record fields read of the log.

  std::shared_ptr<KRPPlayerItem> playerItem() override { return playerItem_.lock(); }
  std::shared_ptr<KRPPlayerItemAccessLogPullStreamEvent> currentPullStreamEvent() override;
  bool hasRenderedFirstFrame() override;
  std::optional<std::string> CDNPlayURL() override;
  std::optional<std::string> QzNetNQEInfo() override;
  int64_t currentVideoBitrate() override;
  std::optional<std::string> currentSessionID() override;
  bool RTSDidFallbackToFLV() override { return RTSDidFallbackToFLV_; }
  int64_t RTSFallbackCode() override { return rtsFallbackCode; }
  int32_t fallbackType() override { return fallbackType_; }
  void setFallbackType(int32_t type) override { fallbackType_ = type; }
  int64_t enableDropFrameByUser() override { return enableDropFrameByUser_; }
  int64_t dropFrameMinFps() override { return dropFrameMinFps_; }
  int64_t dropFrameRate() override { return dropFrameRate_; }
  int64_t preplayType() override { return preplayType_; }
  KRPPcdnGroupList& pcdnGroupList() override { return pcdnGroupIdList; }

 private:
  /// The item's facade; null without an item or a player.
  std::shared_ptr<KRPPlayer> player() const;
  void playingTick();

  const std::weak_ptr<KRPPlayerItem> playerItem_;
  KRPPullAttempts pullAttempts_;
  Observable<Value> currentAccessLogInfo_;

  Timer timer_;            // the playing timer
  Timer timeSeriesTimer_;  // every five seconds
  Timer stallCounterTimer_;
  std::optional<Seconds> stallCounterInterval_;
  Timer checkSilenceVoiceTimer_;

  std::mutex logLock_;  // the four below; never held across a publication
  StatisticsPtr statisticsData_;
  ObservedDataPtr previousObservedData_;
  std::vector<std::shared_ptr<KRPPlayerItemAccessLogStallEvent>> abrSwtichStallEvents_;
  Value bitrateList_;

  std::mutex eventCountLock_;  // the manager's record pipeline may count from any publishing thread
  int32_t eventCountFromPlayStartToPlayStop_ = KRPPlayerItemAccessLogCountingStateNotStart;

  std::unique_ptr<KRPAccessLogRecords> records_;
  std::unique_ptr<KRPAccessLogStalls> stalls_;
  std::unique_ptr<KRPAccessLogABR> abr_;
  std::unique_ptr<KRPAccessLogDebugInfo> debugInfo_;
  KRPAccessLogStreamInputs streamInputs_;
  // Last: registered once the rest exists, unregistered before the rest goes.
  std::unique_ptr<KRPAccessLogNotifications> notifications_;

  bool RTSDidFallbackToFLV_ = false;
  int32_t fallbackType_ = 0;
  int64_t enableDropFrameByUser_ = 0;
  int64_t dropFrameRate_ = -1;
  int64_t dropFrameMinFps_ = 0;
  int64_t preplayType_ = 0;
  int64_t preplayTimeMs_ = 0;
  int32_t preloadingState_ = -1;
};

}  // namespace brio
