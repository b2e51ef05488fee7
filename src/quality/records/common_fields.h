#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <brio/value.h>

// The common part of every quality record: what the stream, the variant, the player, the connection and the
// stream-IO module look like at the moment of the record. `commonRecordWithEvent` merges it over the event's own
// fields, group by group in a fixed order; each group is a table of key and source in common_fields.cpp.
//
// Nothing is cached between records: every call reads every source again. A call runs on the thread of the record
// builder that makes it and keeps its dictionary to itself.

namespace brio {

/// Keys of the common part that the library itself reads back from a finished record.
namespace record_key {
inline constexpr char EventKey[] = "event_key";
inline constexpr char LiveStreamSessionID[] = "live_stream_session_id";
inline constexpr char CdnPlayURL[] = "cdn_play_url";
inline constexpr char PlayFormat[] = "play_format";
}  // namespace record_key

class KRPPlayerItem;
class KRPPlayerItemAccessLogPullStreamEvent;

/// The PCDN A/B group ids of a play. Owned by the access log; any thread, each operation under one lock.
class KRPPcdnGroupList {
 public:
  /// Appends the id as a 32-bit number.
  void logPcdnGroupList(int64_t groupId);
  void clearPcdnGroupList();
  /// An independent copy, an array of numbers (possibly empty).
  Value safeCopyPcdnGroupList() const;

 private:
  mutable std::mutex lock_;
  std::vector<int32_t> ids_;
};

/// What the common fields read of the access log, its session statistics and of what lies above the quality
/// layer. The access log implements it; every read answers the state at that moment.
class KRPCommonFieldsSource {
 public:
  virtual ~KRPCommonFieldsSource() = default;

  /// The item being logged (held weakly by the access log); null once it is gone.
  virtual std::shared_ptr<KRPPlayerItem> playerItem() = 0;
  /// The statistics' current pull attempt; null before the first one.
  virtual std::shared_ptr<KRPPlayerItemAccessLogPullStreamEvent> currentPullStreamEvent() = 0;
  /// The session's first frame has been shown (its first-frame event has ended). False without any attempt.
  virtual bool hasRenderedFirstFrame() = 0;

  // Session statistics.
  virtual std::optional<std::string> CDNPlayURL() = 0;
  virtual std::optional<std::string> QzNetNQEInfo() = 0;
  virtual int64_t currentVideoBitrate() = 0;

  // The access log's own values.
  virtual std::optional<std::string> currentSessionID() = 0;
  virtual bool RTSDidFallbackToFLV() = 0;
  virtual int64_t RTSFallbackCode() = 0;
  virtual int32_t fallbackType() = 0;
  virtual void setFallbackType(int32_t type) = 0;
  virtual int64_t enableDropFrameByUser() = 0;
  virtual int64_t dropFrameMinFps() = 0;
  virtual int64_t dropFrameRate() = 0;
  virtual int64_t preplayType() = 0;
  virtual KRPPcdnGroupList& pcdnGroupList() = 0;

  // From above the quality layer.

  /// The device's output volume, 0 to 1; nothing where the platform can't tell.
  virtual std::optional<float> deviceOutputVolume() { return std::nullopt; }
};

/// What a record asks of the playback controller that drives the item's facade. The controller lives above the
/// quality layer and implements this; a facade whose controller doesn't reports HTTP-DNS as not in use. Asked on
/// the thread that builds the record.
class KRPLiveDNSState {
 public:
  virtual ~KRPLiveDNSState() = default;
  /// Live DNS is on and prefers HTTP-DNS to the platform's resolver.
  virtual bool isLiveHTTPDNSPreferred() const = 0;
};

/// The whole record of `eventKey`: the event's fields (null counts as empty) with the common groups merged over
/// them. Never fails. May change the source's fallback type and PCDN group list and the variant's PCDN values.
Value commonRecordWithEvent(KRPCommonFieldsSource& source, std::string_view eventKey, const Value& eventInfo);

/// {"request_url": ...} for the representation of a synthetic "mem://llash" manifest URL that plays `bitrate`
/// (else the default one), with the manifest appended as the query item "llash"; nothing without either.
std::optional<Value> findRequestInfoFromLLASHRequestURL(std::string_view url, int64_t bitrate);

/// The codec name of a core video codec identifier: "h264", "zephvc1", "zephvc2" or "none".
std::string_view decodedCodecName(int64_t codecID);

}  // namespace brio
