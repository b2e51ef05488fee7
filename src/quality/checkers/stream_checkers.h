#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <brio/dispatch_queue.h>
#include <brio/export.h>
#include <brio/services.h>
#include <brio/value.h>

#include "quality/records/stream_records.h"

// Stream checkers compare what the stream's sender says it sent with what arrives and is rendered, and report
// what doesn't add up as "stream_abnormal" detections. The access log makes a pair for each pull attempt and feeds
// them from the core's packet and frame callbacks; a pair lives as long as its attempt.
//
// Every queue a checker keeps holds at most `kMaxQueuedEntries`; past that the oldest entries go, so memory stays
// flat however long a stream plays and whichever callbacks are on.

namespace brio {

class KRPChecker;

/// Receives a checker's detections, on the main loop.
class KRPCheckerDelegate {
 public:
  virtual ~KRPCheckerDelegate() = default;
  virtual void checker(KRPChecker& checker, const std::string& eventKey, const Value& eventInfo) = 0;
};

/// What the checkers share: a delegate and the way to report to it.
///
/// Held by `shared_ptr`: a pending report holds its checker weakly and is dropped once the checker is gone.
class KRPChecker : public std::enable_shared_from_this<KRPChecker> {
 public:
  /// The most entries any of a checker's queues holds.
  static constexpr size_t kMaxQueuedEntries = 1200;

  /// A plain checker; the configuration is not read.
  static std::shared_ptr<KRPChecker> checkerWithConfiguration(const Value& configuration);

  KRPChecker() = default;
  virtual ~KRPChecker() = default;
  KRPChecker(const KRPChecker&) = delete;
  KRPChecker& operator=(const KRPChecker&) = delete;

  std::weak_ptr<KRPCheckerDelegate> delegate() const;
  void setDelegate(std::weak_ptr<KRPCheckerDelegate> delegate);

  /// Hands the detection to the delegate later, on the main loop. Any thread.
  void hasDetectedEventWithKey(const std::string& eventKey, Value eventInfo);
  /// The same with the key "stream_abnormal".
  void hasDetectedStreamAbnormalWithEventInfo(Value eventInfo);

 private:
  mutable std::mutex delegateMutex_;
  std::weak_ptr<KRPCheckerDelegate> delegate_;
};

/// Compares, for each group of pictures, the video frames received with the number the sender says it sent.
///
/// Works on the calling thread: SEI and frames come from the core's frame callback, packets from its packet
/// callback, which may run on another thread, so each operation takes the checker's lock.
class KRPAbnormalStreamChecker : public KRPChecker {
 public:
  /// A checker only when configuration["TransInfoCheck"]["Enabled"] is a true number.
  static std::shared_ptr<KRPAbnormalStreamChecker> checkerWithConfiguration(const Value& configuration);

  /// Keeps the transfer information of a reliable SEI that carries one.
  void appendReliableSEI(const KRPSEI& sei);
  /// Keeps a video packet.
  void appendReceivedPacket(const KRPPacket& packet);
  /// Checks a video frame against the group of pictures it closes, then trims the queues.
  void appendRenderingInfo(const KRPRenderingInfo& info);

  size_t queuedTransInfoCount() const;
  size_t queuedVideoPacketCount() const;

 private:
  void checkFrame(int64_t renderedPTS);
  void dropOldestGroupOfPictures();
  void trim();

  mutable std::mutex mutex_;
  std::deque<KRPTransInfo> transInfoQueue_;
  std::deque<KRPPacket> receivedVideoPacketQueue_;
};

/// Checks that every key frame carries an SEI of its own PTS and that SEI indices run without gaps.
///
/// The queues and the first reliable SEI are worked on `get_checker_queue`; the arrival counters on the thread
/// that calls `checkForArrivalRate`. Both sides take their own lock, so the counters may be read from any thread.
class KRPSEIChecker : public KRPChecker {
 public:
  /// A checker only when configuration["SEICheck"]["Enabled"] is a true number.
  static std::shared_ptr<KRPSEIChecker> checkerWithConfiguration(const Value& configuration);

  /// Later, on the checker queue: keeps a reliable SEI of a rendered frame.
  void appendReliableSEI(const KRPSEI& sei);
  /// Later, on the checker queue: keeps a packet that contains a key frame.
  void appendReceivedPacket(const KRPPacket& packet);
  /// Later, on the checker queue: for a video frame, checks the key frames up to its PTS.
  void appendRenderingInfo(const KRPRenderingInfo& info);
  /// Now: counts an indexed, reliable SEI; a repeated or backward index is reported.
  void checkForArrivalRate(const KRPSEI& sei);

  uint64_t receivedIndexedSEICount() const { return receivedIndexedSEICount_; }
  uint64_t expectedIndexedSEICount() const { return expectedIndexedSEICount_; }
  uint64_t receivedUniqueIndexedSEICount() const { return receivedUniqueIndexedSEICount_; }
  uint64_t expectedUniqueIndexedSEICount() const { return expectedUniqueIndexedSEICount_; }
  std::optional<KRPSEI> lastIndexedSEI() const;

  std::optional<KRPSEI> firstReliableSEI() const;
  bool isSEIAvailable() const;
  size_t queuedKeyframePacketCount() const;
  size_t queuedReliableSEICount() const;

 private:
  /// Runs `work` on the checker queue unless the checker is gone by then.
  template <class Work>
  void onCheckerQueue(Work work);
  void checkKeyframes(int64_t renderedPTS);

  mutable std::mutex queueMutex_;  // the two queues and the first reliable SEI
  std::deque<KRPPacket> keyframeContainerPacketQueue_;
  std::deque<KRPSEI> reliableSEIQueue_;
  std::optional<KRPSEI> firstReliableSEI_;

  mutable std::mutex arrivalMutex_;  // the last indexed SEI and the writes of the counters
  std::optional<KRPSEI> lastIndexedSEI_;
  std::atomic<uint64_t> receivedIndexedSEICount_{0};
  std::atomic<uint64_t> expectedIndexedSEICount_{0};
  std::atomic<uint64_t> receivedUniqueIndexedSEICount_{0};
  std::atomic<uint64_t> expectedUniqueIndexedSEICount_{0};
};

}  // namespace brio
