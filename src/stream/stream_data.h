#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <brio/value.h>

#include "platform/url.h"

namespace brio {

class KRPPlayableURL;
using PlayableURLs = std::vector<std::shared_ptr<KRPPlayableURL>>;

/// Typed reads of a stream-data document:
///
///   {"data":   {<resolution>: {<source>: {<format>: <URL>, ..., "sdk_params": <JSON text>}}},
///    "common": {"http_ports", "rtmp_ports": {<source>: {<protocol>: <port>}},
///               "auto": {"enable", "strategy", "default", "list", "enable_origin_resolution", "demotion"},
///               "session_id", "secret_key", "app_id", "common_trace", "query": {<name>: <value>}},
///    "header": {<name>: <value>}}
///
/// The document comes from a server, so any member may be missing or of another kind: each read answers null,
/// nothing or false for a step that is missing or of the wrong kind.
namespace stream_data {
const Value& playableURLsRawData(const Value& document);
const Value& commonRawData(const Value& document);
const Value& commonHeaderRawData(const Value& document);
const Value& HTTPPorts(const Value& document);
const Value& RTMPPorts(const Value& document);
const Value& ABRConfiguration(const Value& document);
std::optional<std::string> sessionID(const Value& document);
std::optional<std::string> secretKey(const Value& document);
bool isABREnabled(const Value& document);
std::optional<std::string> ABRStrategy(const Value& document);
std::optional<std::string> ABRDefaultResolution(const Value& document);
/// True when "enable_origin_resolution" is there at all, whatever its value.
bool isOriginResolutionAvailableForLLASH(const Value& document);
/// The texts of "list" in order, each name once.
std::vector<std::string> ABRResolutionList(const Value& document);
/// A text as it is, an integer as its decimal text.
std::optional<std::string> streamAppId(const Value& document);
/// A text as it is, a dictionary as its compact JSON text.
std::optional<std::string> streamCommonTraceInfo(const Value& document);
}  // namespace stream_data

/// The strategy that adds one synthetic LLASH variant per source.
inline constexpr char kABRStrategyBB4Live[] = "abr_bb_4live";

/// Reads a stream-data document into playable URLs: one per resolution, source and registered format, each with
/// its variant preferences, and, when the document enables the "abr_bb_4live" strategy, one synthetic LLASH
/// variant per source whose manifest lists that source's FLV renditions.
///
/// Nothing is read until `playableURLs` is; `ABRLogInfo`, `codecNotSame` and `bitrateAbnormal` are set while it
/// computes. The preferences in the result are shared with the player item, which changes them later. No lock:
/// one thread at a time.
class KRPStreamData {
 public:
  static std::shared_ptr<KRPStreamData> streamDataWithRawData(Value rawData);
  explicit KRPStreamData(Value rawData);

  const Value& rawData() const { return rawData_; }
  /// Forgets the playable URLs of the previous document.
  void setRawData(Value rawData);

  /// Computed at the first read, then kept. Empty for a document that is no dictionary (nothing is kept then) or
  /// has nothing playable; a variant whose URL is empty or doesn't parse is left out.
  const PlayableURLs& playableURLs();

  /// What the access log records about the LLASH set-up; null until a synthetic variant was made.
  const Value& ABRLogInfo() const { return ABRLogInfo_; }
  /// 1 once a manifest was refused because its renditions' codecs differ.
  int64_t codecNotSame() const { return codecNotSame_; }
  /// 1 once a manifest was refused because its renditions' bitrates are out of order.
  int64_t bitrateAbnormal() const { return bitrateAbnormal_; }

  /// Nothing in the library sets or reads it.
  const std::optional<Url>& LLASHURL() const { return LLASHURL_; }
  void setLLASHURL(std::optional<Url> url) { LLASHURL_ = std::move(url); }

  /// The manifest of one source's FLV variants: {"version", "startPlayDelay", "adaptationSet": {"gopDuration",
  /// "defaultIndex", "representation", "defaultAbrPts" when a fast-open duration was found}}. Null for no input, no
  /// ABR resolution among them, or renditions that can't switch smoothly (mixed codecs or GOP durations, bitrates
  /// out of order). Marks the default rendition's preferences and gives every input its ABR list and default.
  Value LLASHMPDWithPlayableURLs(const PlayableURLs& flvURLs);
  /// "mem://llash/" and the manifest's compact JSON text (no spaces, CR or LF, also none inside texts); nothing
  /// for a manifest that is no dictionary.
  static std::optional<Url> LLASHURLWithMPD(const Value& mpd);
  /// "enable_resolution_auto_degrade", "abr_strategy", "defualt_res", "defualt_res_bitrate", "stall_count_rad".
  Value ABRLogInfoWithLLASHMPD(const Value& mpd) const;
  /// One item per member of "common"."query" whose value is a text or a number, in the document's order; nothing
  /// without a "query" dictionary.
  std::optional<QueryItems> commonQueryItems() const;

 private:
  PlayableURLs readPlayableURLs();
  void appendLLASHVariants(PlayableURLs& result, uint64_t& counter);

  Value rawData_;
  std::optional<PlayableURLs> playableURLs_;
  Value ABRLogInfo_;
  int64_t codecNotSame_ = 0;
  int64_t bitrateAbnormal_ = 0;
  std::optional<Url> LLASHURL_;
};

}  // namespace brio
