#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <brio/value.h>

#include "platform/clock.h"
#include "quality/checkers/stream_checkers.h"

// What the access log learns from the stream itself: SEI messages, binary algorithm SEI, frames about to be
// rendered and packets received, and the app's cross-talk report. The access log owns one `KRPAccessLogStreamInputs`
// and hands it out as `streamInputs()`; records leave through the access log, which this part reaches through
// `KRPStreamInputsHost`.

namespace brio {

class KRPPlayerItem;

/// The current pull attempt's checkers; either may be absent.
struct KRPStreamCheckers {
  std::shared_ptr<KRPAbnormalStreamChecker> abnormalStreamChecker;
  std::shared_ptr<KRPSEIChecker> SEIChecker;
};

/// A send stall of the pushing side, from an SEI's push quality. Times in milliseconds.
struct KRPPushStall {
  int64_t audioSendStallTime = 0;
  int64_t videoSendStallTime = 0;
  int64_t durationSinceFirstFrame = 0;
  /// Nothing when the SEI names no source.
  std::optional<std::string> seiSource;
  /// The SEI's "push_retry_stall" list; null when it has none.
  Value pushRetryArray;
};

/// The same with the capture, drop and render stalls that a render stall on this side points at.
struct KRPPushRenderStall : KRPPushStall {
  int64_t audioCaptureStallTime = 0;  // the pushing side's audio render stall
  int64_t videoCaptureStallTime = 0;
  int64_t videoDropStallTime = 0;
};

/// What the stream inputs need of the access log that owns them. Called on the thread of the step being served.
class KRPStreamInputsHost {
 public:
  virtual ~KRPStreamInputsHost() = default;

  /// The current pull attempt's checkers, looked up under the log lock and returned without it.
  virtual KRPStreamCheckers currentStreamCheckers() = 0;
  /// When the session's first frame was shown; nothing while none has been.
  virtual std::optional<Date> firstFrameRenderedDate() = 0;
  /// The current attempt's latest audio packet DTS (`kTimestampNoneYet` without one), and storing a new one.
  virtual int64_t latestAudioPacketDTS() = 0;
  virtual void setLatestAudioPacketDTS(int64_t DTS) = 0;

  /// Builds the record of `eventKey` ("link", "timestamp_rollback", "stream_abnormal") from `eventInfo` and
  /// publishes it.
  virtual void publishEvent(std::string_view eventKey, const Value& eventInfo) = 0;
  /// Records and publishes a push stall ("push_stall") and adds it to the session statistics.
  virtual void logPushStall(const KRPPushStall& stall) = 0;
  /// The same for a push render stall ("push_render_stall").
  virtual void logPushRenderStall(const KRPPushRenderStall& stall) = 0;
  /// Adds to the session statistics' push retry stall total.
  virtual void appendPushRetryStall(int64_t milliseconds) = 0;
};

class KRPAccessLogStreamInputs {
 public:
  /// At most this many algorithm SEI entries are kept between two stop reports.
  static constexpr size_t kMaxAlgoSeiEntries = 10;

  /// `host` outlives this object; the item is held weakly, like the access log holds it.
  KRPAccessLogStreamInputs(KRPStreamInputsHost& host, std::weak_ptr<KRPPlayerItem> playerItem);

  // SEI messages.

  /// Before the manager takes a new SEI: counts its arrival, looks for a link change and, once a frame has been
  /// shown and this side stalled since the last report, reports the pushing side's stalls.
  void logSEIDidUpdateFrom(const Value& oldSEI, const Value& newSEI);
  void checkReceivedStringifiedSEI(const std::string& text);
  void logLinkStateChangeWithOldSEI(const Value& oldSEI, const Value& newSEI);
  void logPushQos(const Value& SEI);

  // Stall time gathered on this side until the next push report. Any thread.

  int64_t pushBufferTime() const { return pushBufferTime_; }
  void setPushBufferTime(int64_t milliseconds) { pushBufferTime_ = milliseconds; }
  /// Adds a stall's duration, saturating.
  void addPushBufferTime(int64_t milliseconds);
  bool isHappenedRenderStall() const { return isHappenedRenderStall_; }
  void setIsHappenedRenderStall(bool happened) { isHappenedRenderStall_ = happened; }

  // Binary algorithm SEI.

  /// Keeps the switches of one algorithm SEI payload, as JSON text, until the next report.
  void updateBinarySei(std::span<const uint8_t> bytes);
  /// The bytes with H.264/H.265 emulation prevention removed: each 0 0 3 followed by 0 to 3 loses its 3.
  static std::vector<uint8_t> parseAntiCollisionCode(std::span<const uint8_t> bytes);
  /// `value`, plus 1 when the client itself runs the algorithm of `type`.
  int64_t generateAlgSwitch(uint16_t value, int32_t type) const;
  /// Adds "1" for each algorithm the client runs that the entry doesn't mention.
  Value addClientAlg(Value entry) const;
  /// The kept entries as a JSON array of texts, then forgets them; "none" without any.
  std::string generateSeiReport();
  std::vector<std::string> algoSeiList() const;

  // Frames and packets, from the core's callbacks under the manager's item lock.

  /// `type` 0 video, 1 audio.
  void logFrameWillRenderWithType(int32_t type, int64_t DTS, int64_t PTS, const Value& frameInfo);
  void logPacketDidReceiveWithType(int32_t type, int64_t DTS, int64_t PTS, const Value& packetInfo);
  /// Reports an audio packet DTS that went back, then stores it.
  void updateLatestAudioPacketDTS(int64_t DTS);

  /// A checker's detection, on the main loop.
  void checkerHasDetectedEvent(const std::string& eventKey, const Value& eventInfo);

  // Cross talk.

  /// Replaces the cross-talk information with what the app reports and the player's own state in `extraPlayerInfo`.
  void logCrossTalkInfo(const Value& info, const Value& extraPlayerInfo);
  /// Null until the first report.
  Value crossTalkInfo() const;

 private:
  KRPStreamInputsHost& host_;
  const std::weak_ptr<KRPPlayerItem> playerItem_;

  std::atomic<int64_t> pushBufferTime_{0};
  std::atomic<bool> isHappenedRenderStall_{false};

  mutable std::mutex mutex_;  // the two below: the SEI step and the stop report may run on different threads
  std::vector<std::string> algoSeiList_;
  Value crossTalkInfo_;
};

}  // namespace brio
