#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <brio/error.h>
#include <brio/value.h>

#include "platform/headers.h"
#include "player/option.h"

// The record builders of an access log. Each builds one record (its own fields, then the common part merged over
// them) and returns it; none publishes: the entry point that called it assigns the result to the log's
// `currentAccessLogInfo`. A builder that answers null means no record.
//
// Builders read the access log, its statistics, the item and the item's facade at the moment of the call. They run
// on the entry point's thread and take no lock of their own beyond what the reads take.

namespace brio {

class KRPPlayer;
class KRPPlayerItem;
class KRPPlayerItemAccessLog;
class KRPPlayerItemAccessLogPullStreamEvent;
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

  /// For an "lls" variant, also takes the RTS playing-info switch and the stall-fallback thresholds from its
  /// "LLSConfig" into the log.
  Value startPlayEvent();
  /// "first_frame", with the stalls before the first frame as its stall time.
  Value firstFrameViewedEvent();
  /// Also stores the SEI delay as the log's first and last SEI delay, and freezes the first attempt's QUIC
  /// handshake count.
  Value firstFrameViewedEvent(std::string_view eventKey, int64_t stallTime);
  /// Null `error`: the prepare succeeded.
  Value prepareResultEventWithError(const Error* error);
  Value retryEvent();
  Value playErrorEvent();
  Value stallEvent();
  Value demuxStallEvent();
  Value decodeStallEvent();
  Value renderStallEvent();
  /// Null unless the core's stall counters parse and one of them is above 0.
  Value stallCounterEventOrNil();
  Value startBackgroundGPUEvent();
  Value stopBackgroundGPUEvent();
  /// Built after the switch was recorded in the statistics, whose variants give the URLs. Also logs the new
  /// variant's bitrate in the ABR bitrate list.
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
  /// Adds the packet and timestamp types to the two timestamps it is given.
  Value audioPacketDTSRollbackEventWithUserInfo(const Value& userInfo);

  // The periodic "playing" record.

  /// Who a "playing" record is for. A record that is only read (the debug information) leaves the silence count
  /// for the next published one.
  enum class PlayingRecordUse { Published, ReadOnly };

  Value routinePlayingEvent(PlayingRecordUse use = PlayingRecordUse::Published);
  /// The record at stop, marked "is_last".
  Value lastPlayingEvent();
  Value playingEventWithUserInfo(const Value& userInfo, PlayingRecordUse use = PlayingRecordUse::Published);

  // The stop records: "session_stop" when `isSessionStop`, else "play_stop".

  Value stopEvent(bool isSessionStop);

  // Queries.

  /// A copy of the current attempt's response headers; an empty dictionary without any.
  Headers latestReceivedResponseHeaders();
  /// The current attempt's zero-based position among the session's attempts; nothing without one.
  std::optional<size_t> indexOfCurrentPullStreamEvent();
  /// Writes the first-frame attempt's connection milestones into `info`, in order, up to the first that is
  /// missing.
  void firstFrameStateInfo(Value& info);

 private:
  /// What a builder reads, gathered once at the start of the call; each part may be null.
  struct Sources {
    std::shared_ptr<KRPPlayerItem> item;
    std::shared_ptr<KRPPlayerItemPreferences> variant;
    std::shared_ptr<KRPPlayer> player;

    // Values of the facade: by raw core key, or by option number mapped through the option table. Without a
    // facade they read 0 or nothing.
    int64_t coreInt64(int32_t key) const;
    float coreFloat(int32_t key) const;
    std::optional<std::string> coreText(int32_t key) const;
    int32_t intOption(OptionId id) const;
    int64_t int64Option(OptionId id) const;
    float floatOption(OptionId id) const;
    std::optional<std::string> textOption(OptionId id) const;

    /// The variant's format or protocol; nothing when it has none.
    std::optional<std::string> formatType() const;
    std::optional<std::string> protocolType() const;
    /// 1 when the variant is encrypted, else -1.
    int32_t usedDRM() const;
  };
  Sources sources() const;

  /// The current attempt's optimized node list as JSON text; "none" without one.
  static std::string optimizedIPs(const std::shared_ptr<KRPPlayerItemAccessLogPullStreamEvent>& attempt);
  /// The CDN cache and source-fetch figures of a CMAF stream's audio and video tracks.
  static void addPerTrackCDNFields(Value& fields, const Sources& sources);
  /// The attempt's milestones, then its context, over `fields`.
  static void addAttemptInfo(Value& fields, const std::shared_ptr<KRPPlayerItemAccessLogPullStreamEvent>& attempt);
  /// The whole record: `fields` with the common part merged over them.
  Value finish(std::string_view eventKey, const Value& fields);

  KRPPlayerItemAccessLog& log_;
};

}  // namespace brio
