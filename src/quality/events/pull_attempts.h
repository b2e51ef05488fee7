#pragma once

#include <memory>
#include <vector>

#include <brio/value.h>

#include "quality/checkers/stream_checkers.h"
#include "quality/events/pull_stream_event.h"

// How an access log starts pull attempts and fills the current one from the player core: the snapshot of the
// core's start-up milestones, timestamps and codec at render start, at errors and at stop; the byte counts and the
// stream-IO module's flows; the pushing client's stream metadata.
//
// All of it runs on the access log's thread and calls into the item's facade synchronously; a snapshot makes a
// few dozen such calls, so it runs at those moments only, never per frame.

namespace brio {

class KRPPlayerItem;

/// What the bookkeeping needs of the access log that owns it.
class KRPPullAttemptsHost {
 public:
  using PullStreamEvents = std::vector<std::shared_ptr<KRPPlayerItemAccessLogPullStreamEvent>>;

  virtual ~KRPPullAttemptsHost() = default;

  /// The session statistics' attempts, a copy; the last one is current.
  virtual PullStreamEvents pullStreamEvents() = 0;
  /// Appends to the session statistics' attempts; null is ignored.
  virtual void appendPullStreamEvent(std::shared_ptr<KRPPlayerItemAccessLogPullStreamEvent> event) = 0;
  /// The app's room play is on.
  virtual bool inRoomPlay() = 0;
  /// Publishes the "session_stop" record of the current attempt when the settings ask for it.
  virtual void logSessionStop() = 0;
  /// Receives the detections of the attempts' checkers.
  virtual std::weak_ptr<KRPCheckerDelegate> checkerDelegate() = 0;
};

class KRPPullAttempts {
 public:
  /// `host` outlives this object; the item is held weakly, as the access log holds it.
  KRPPullAttempts(KRPPullAttemptsHost& host, std::weak_ptr<KRPPlayerItem> playerItem);

  /// The session's first attempt, at the play start.
  void startFirstPullStreamEvent();
  /// A new attempt after the current one, at a variant switch or a retry: closes the current one's byte counts
  /// and waited time, and may publish its "session_stop" record.
  void appendPullStreamEvent();
  /// Takes the core's view of the current attempt.
  void updateCurrentPullStreamEvent();
  /// The current attempt's byte counts and the stream-IO module's flows.
  void updateCurrentDownloadDataSize();
  /// The pushing client's stream metadata, when the core has a JSON object of it.
  void updatePushClientMetaDataInfo();

  /// A SEI checker for the configuration (the variant's options) when PTS-synced SEI is enabled, reporting to the
  /// host's delegate; else null.
  std::shared_ptr<KRPSEIChecker> SEICheckerWithConfiguration(const Value& configuration);
  /// The same for the abnormal-stream checker.
  std::shared_ptr<KRPAbnormalStreamChecker> abnormalStreamCheckerWithConfiguration(const Value& configuration);

 private:
  /// A new attempt with its checkers, URL and start; null without a current URL.
  std::shared_ptr<KRPPlayerItemAccessLogPullStreamEvent> makePullStreamEvent(
      const std::shared_ptr<KRPPlayerItem>& item);

  KRPPullAttemptsHost& host_;
  const std::weak_ptr<KRPPlayerItem> playerItem_;
};

}  // namespace brio
