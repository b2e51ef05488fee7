#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <brio/error.h>
#include <brio/value.h>

// The record builders of an access log. Each builds one record (its own fields, then the common part merged over
// them) and returns it; none publishes: the entry point that called it assigns the result to the log's
// `currentAccessLogInfo`. A builder that answers null means no record.
//
// Builders read the access log, its statistics, the item and the item's facade at the moment of the call. They run
// on the entry point's thread and take no lock of their own beyond what the reads take.

namespace brio {

class KRPPlayerItemAccessLog;
class KRPPlayerItemPreferences;
class KRPPlayerItemAccessLogPushStallEvent;
class KRPPlayerItemAccessLogPushRenderStallEvent;

class KRPAccessLogRecords {
 public:
  /// Owned by `log`, which outlives it.
  explicit KRPAccessLogRecords(KRPPlayerItemAccessLog& log) : log_(log) {}
  KRPAccessLogRecords(const KRPAccessLogRecords&) = delete;
  KRPAccessLogRecords& operator=(const KRPAccessLogRecords&) = delete;

  // Event records.

  Value startPlayEvent();
  Value firstFrameViewedEvent();
  Value firstFrameViewedEvent(std::string_view eventKey, int64_t stallTime);
  /// Null `error`: the prepare succeeded.
  Value prepareResultEventWithError(const Error* error);
  Value retryEvent();
  Value playErrorEvent();
  Value stallEvent();
  Value demuxStallEvent();
  Value decodeStallEvent();
  Value renderStallEvent();
  /// Null when there is nothing to report.
  Value stallCounterEventOrNil();
  Value startBackgroundGPUEvent();
  Value stopBackgroundGPUEvent();
  Value switchEventWithFromPreferences(const KRPPlayerItemPreferences& from, const KRPPlayerItemPreferences& to,
                                       const Value& userInfo);
  /// Null without an event.
  Value pushBufferStallEvent(const std::shared_ptr<KRPPlayerItemAccessLogPushStallEvent>& event);
  Value pushRenderStallEvent(const std::shared_ptr<KRPPlayerItemAccessLogPushRenderStallEvent>& event);

  // Pass-through builders: the entry point assembled the event's fields.

  Value ABRSwitchEventWithUserInfo(const Value& userInfo);
  Value ABRSessionEventWithUserInfo(const Value& userInfo);
  Value VQScoreReportEventWithUserInfo(const Value& userInfo);
  Value linkEventWithUserInfo(const Value& userInfo);
  Value videoParameterSetDidReceiveEventWithUserInfo(const Value& userInfo);
  Value illegalCallEventWithUserInfo(const Value& userInfo);
  Value audioPacketDTSRollbackEventWithUserInfo(const Value& userInfo);

  // The periodic "playing" record.

  Value routinePlayingEvent();
  Value lastPlayingEvent();
  Value playingEventWithUserInfo(const Value& userInfo);

  // The stop records: "session_stop" when `isSessionStop`, else "play_stop".

  Value stopEvent(bool isSessionStop);

 private:
  KRPPlayerItemAccessLog& log_;
};

}  // namespace brio
