/*
 * Holds the data of one pull attempt and turns it into log values. A factory picks the event class
 * from the item's format; afterwards the owner fills in dates, addresses and DTS values and
 * appends stalls, errors, retries and bitrate switches. Those event lists share one mutex and are
 * handed out as copies, so the summing code walks them without holding the lock. Log output is
 * built in layers: the common keys come first, then the transport's class adds its own.
 */
#include "quality/events/pull_stream_event.h"

#include <algorithm>

#include <fmt/format.h>

#include <brio/media_vocabulary.h>

#include "platform/saturate.h"
#include "platform/text.h"
#include "stream/player_item.h"
#include "stream/player_item_internal.h"
#include "stream/preferences.h"
#include "support/tool.h"

namespace brio {

namespace {

// Null events are dropped here, which is why the loops over the lists dereference their elements
// without a check.
template <class Event>
void appendLocked(std::mutex& mutex, KRPEventList<Event>& list, std::shared_ptr<Event> event) {
  if (!event) return;
  std::lock_guard lock(mutex);
  list.push_back(std::move(event));
}

// The returned copy is complete before the lock is released. It holds the same shared events, so a
// caller sees later changes to an event but not later additions to the list.
template <class Event>
KRPEventList<Event> copyLocked(std::mutex& mutex, const KRPEventList<Event>& list) {
  std::lock_guard lock(mutex);
  return list;
}

// Time and count grow together, so a stall of zero length still counts as one.
void add(KRPItemStallInfomation::Sum& sum, int64_t time) {
  sum.time = saturatingAdd(sum.time, time);
  sum.count = saturatingAdd(sum.count, 1);
}

}  // namespace

// Returns null for a null item, an item without its internal part or one without a current URL.
// Otherwise the class chosen here decides which milestones a snapshot fills and which keys are
// logged, and it can't change later in the attempt.
std::shared_ptr<KRPPlayerItemAccessLogPullStreamEvent>
KRPPlayerItemAccessLogPullStreamEvent::pullStreamEventWithPlayerItem(const std::shared_ptr<KRPPlayerItem>& item) {
  if (!item || !item->internal()) return nullptr;
  std::optional<Url> url = item->internal()->currentURL();
  if (!url) return nullptr;

  const auto preferences = item->preferences();
  const std::string format = preferences ? preferences->formatType() : std::string(kUndefinedTypeValue);
  std::shared_ptr<KRPPlayerItemAccessLogPullStreamEvent> event;
  // LLS is served by the RTS event class. A format that matches none of the three names, including
  // one that is simply unknown, falls back to the HTTP event.
  if (format == KRPMediaFormatTypeLLS) {
    event = std::make_shared<KRPPlayerItemAccessLogRTSPullStreamEvent>();
  } else if (format == KRPMediaFormatTypeLLASH) {
    event = std::make_shared<KRPPlayerItemAccessLogLLASHPullStreamEvent>();
  } else if (format == KRPMediaFormatTypeCMAF) {
    event = std::make_shared<KRPPlayerItemAccessLogCMAFPullStreamEvent>();
  } else {
    event = std::make_shared<KRPPlayerItemAccessLogHTTPPullStreamEvent>();
  }
  event->playURL = std::move(url);
  return event;
}

// Log code should use this getter and not the stored field. For the two UDP schemes a stored TCP
// date is passed over, and without a URL the stored date is returned.
std::optional<Date> KRPPlayerItemAccessLogPullStreamEvent::TCPConnectedDate() const {
  // These transports run over UDP: the connection is ready once the host is resolved.
  if (playURL) {
    const std::string scheme = lowercased(playURL->scheme());
    if (scheme == "httpk" || scheme == "httpq") return playerDNSFinishedDate;
  }
  return TCPConnectedDate_;
}

// Marks the address as not given by the core. Passing no address clears the field, and the next
// updateServerAddress then asks the core. serverAddressFromPlayerCore_ changes only at that next
// update.
void KRPPlayerItemAccessLogPullStreamEvent::setServerAddress(std::optional<std::string> address) {
  serverAddress_ = std::move(address);
  serverAddressTakenFromCore_ = false;
}

// An address already present wins, and the core is asked only while there is none. If the core has
// no address at the first snapshot, the next one asks again; once it gives one, later snapshots
// keep that address and still report it as the core's. An address set through setServerAddress is
// reported as not from the core.
void KRPPlayerItemAccessLogPullStreamEvent::updateServerAddress(
    const std::function<std::optional<std::string>()>& coreAddress) {
  if (serverAddress_) {
    // An address the core gave at an earlier snapshot is still the core's.
    serverAddressFromPlayerCore_ = serverAddressTakenFromCore_;
    return;
  }
  // Set even if the core then returns nothing, whereas serverAddressTakenFromCore_ becomes true
  // only when an address really came.
  serverAddressFromPlayerCore_ = true;
  serverAddress_ = coreAddress();
  serverAddressTakenFromCore_ = serverAddress_.has_value();
}

// The latest value moves with every call and the first is written once: 100 and then 140 leave
// first at 100 and latest at 140. KRPPullAttempts compares the first value with an earlier
// attempt's latest to detect a stream that went back in time.
void KRPPlayerItemAccessLogPullStreamEvent::setLatestAudioPacketDTS(int64_t DTS) {
  latestAudioPacketDTS_ = DTS;
  if (firstAudioPacketDTS_ == kTimestampNoneYet) firstAudioPacketDTS_ = DTS;
}

// Follows the same first-and-latest rule as the packet DTS, but for frames being rendered; the two
// pairs are independent.
void KRPPlayerItemAccessLogPullStreamEvent::setLatestRenderingAudioFrameDTS(int64_t DTS) {
  latestRenderingAudioFrameDTS_ = DTS;
  if (firstRenderingAudioFrameDTS_ == kTimestampNoneYet) firstRenderingAudioFrameDTS_ = DTS;
}

// Reads the size under the lock and so avoids copying the list just to count it.
int64_t KRPPlayerItemAccessLogPullStreamEvent::totalStallCount() {
  std::lock_guard lock(listMutex_);
  return static_cast<int64_t>(stallEvents_.size());
}

// Works on a copy of the list, but the event returned is the stored one, so changes made through
// it show up in the stall sums. Null when there was no stall.
std::shared_ptr<KRPPlayerItemAccessLogStallEvent> KRPPlayerItemAccessLogPullStreamEvent::latestStallEvent() {
  const auto stalls = stallEvents();
  return stalls.empty() ? nullptr : stalls.back();
}

// ---- Lists --------------------------------------------------------------------------------------------------------

void KRPPlayerItemAccessLogPullStreamEvent::appendRetryEvent(std::shared_ptr<KRPPlayerItemAccessLogRetryEvent> event) {
  appendLocked(listMutex_, retryEvents_, std::move(event));
}

void KRPPlayerItemAccessLogPullStreamEvent::appendStallEvent(std::shared_ptr<KRPPlayerItemAccessLogStallEvent> event) {
  appendLocked(listMutex_, stallEvents_, std::move(event));
}

void KRPPlayerItemAccessLogPullStreamEvent::appendRenderStallEvent(
    std::shared_ptr<KRPPlayerItemAccessLogRenderStallEvent> event) {
  appendLocked(listMutex_, renderStallEvents_, std::move(event));
}

void KRPPlayerItemAccessLogPullStreamEvent::appendErrorEvent(std::shared_ptr<KRPPlayerItemAccessLogErrorEvent> event) {
  appendLocked(listMutex_, errorEvents_, std::move(event));
}

void KRPPlayerItemAccessLogPullStreamEvent::appendBitrateSwitchEvent(
    std::shared_ptr<KRPPlayerItemAccessLogVideoBitrateSwitchEvent> event) {
  appendLocked(listMutex_, videoBitrateSwitchEvents_, std::move(event));
}

KRPEventList<KRPPlayerItemAccessLogRetryEvent> KRPPlayerItemAccessLogPullStreamEvent::retryEvents() {
  return copyLocked(listMutex_, retryEvents_);
}

KRPEventList<KRPPlayerItemAccessLogStallEvent> KRPPlayerItemAccessLogPullStreamEvent::stallEvents() {
  return copyLocked(listMutex_, stallEvents_);
}

KRPEventList<KRPPlayerItemAccessLogRenderStallEvent> KRPPlayerItemAccessLogPullStreamEvent::renderStallEvents() {
  return copyLocked(listMutex_, renderStallEvents_);
}

KRPEventList<KRPPlayerItemAccessLogErrorEvent> KRPPlayerItemAccessLogPullStreamEvent::errorEvents() {
  return copyLocked(listMutex_, errorEvents_);
}

KRPEventList<KRPPlayerItemAccessLogVideoBitrateSwitchEvent>
KRPPlayerItemAccessLogPullStreamEvent::videoBitrateSwitchEvents() {
  return copyLocked(listMutex_, videoBitrateSwitchEvents_);
}

// Writes one "bitrate:end time," entry per switch in the order appended. A switch to 2000000 that
// ended at 5000 gives "2000000:5000,"; the comma after the last entry is part of the format, and
// no switches give an empty string.
std::string KRPPlayerItemAccessLogPullStreamEvent::videoBitrateSwitchInfo() {
  std::string info;
  for (const auto& event : videoBitrateSwitchEvents()) {
    fmt::format_to(std::back_inserter(info), "{}:{},", event->toBitrate(), krp_timestamp(event->endDate()));
  }
  return info;
}

// ---- Preview and stall sums ---------------------------------------------------------------------------------------

int64_t KRPPlayerItemAccessLogPullStreamEvent::runningPreviewTime() const {
  // The preview period opened before this attempt counts from the attempt's start.
  const int64_t since = std::max(krp_timestamp(startPreviewDate_), krp_timestamp(pullStreamStartDate));
  // If the preview opened at 1000, the attempt started at 5000 and it is now 8000, this gives
  // 3000; the 4000 before the start don't belong to this attempt.
  return saturatingSub(krp_currentTimestamp(), since);
}

// Without an open preview this does nothing, so a second call adds no time.
void KRPPlayerItemAccessLogPullStreamEvent::endPreview() {
  if (!startPreviewDate_) return;
  // The running time must be added before the reset, since it is computed from startPreviewDate_.
  previewPlayTime_ = saturatingAdd(previewPlayTime_, runningPreviewTime());
  startPreviewDate_.reset();
}

// Leaves the state untouched, so it can be asked at any moment: with 3000 stored and a preview
// open for 1500 it returns 4500, and it keeps growing until endPreview.
int64_t KRPPlayerItemAccessLogPullStreamEvent::getPlayTimePreview() {
  return startPreviewDate_ ? saturatingAdd(previewPlayTime_, runningPreviewTime()) : previewPlayTime_;
}

// The sums overlap and must not be added up. A stall of 800 before the first frame, in preview and
// with reason 0, adds 800 and one count to stallBeforeFirstFrame, stallInPreview and networkStall,
// but nothing to stall.
KRPItemStallInfomation KRPPlayerItemAccessLogPullStreamEvent::stallBaseInfomation() {
  KRPItemStallInfomation info;
  for (const auto& stall : stallEvents()) {
    // Read once, so every sum that takes this stall gets the same time.
    const int64_t time = stall->duration();
    add(stall->isHappenedBeforeFirstFrame ? info.stallBeforeFirstFrame : info.stall, time);
    if (stall->isHappenedInPreview) add(info.stallInPreview, time);
    if (stall->reason == 0) add(info.networkStall, time);
  }
  // Render stalls have their own sums and don't enter the ones above. A type that is neither video
  // nor audio is left out.
  for (const auto& stall : renderStallEvents()) {
    if (stall->type == KRPPlayerItemAccessLogRenderStallEvent::kTypeVideo) {
      add(info.videoRenderStall, stall->renderStallTime);
      if (stall->isHappenedInPreview) add(info.videoRenderStallInPreview, stall->renderStallTime);
    } else if (stall->type == KRPPlayerItemAccessLogRenderStallEvent::kTypeAudio) {
      add(info.audioRenderStall, stall->renderStallTime);
      if (stall->isHappenedInPreview) add(info.audioRenderStallInPreview, stall->renderStallTime);
    }
  }
  return info;
}

// ---- Log information ----------------------------------------------------------------------------------------------

Value KRPPlayerItemAccessLogPullStreamEvent::logInfo() const {
  Value info = KRPPlayerItemLogEvent::logInfo();
  // Key, then source: a date as milliseconds since 1970 (0 when it didn't happen), a core timestamp as it came.
  const std::pair<const char*, const std::optional<Date>&> dates[] = {
      {"start", pullStreamStartDate},
      {"sdk_dns_analysis_end", SDKDNSFinishedDate},
      {"player_dns_analysis_end", playerDNSFinishedDate},
      {"first_video_package_end", firstVideoPacketArrivedDate},
      {"first_audio_package_end", firstAudioPacketArrivedDate},
      {"first_video_frame_decode_end", firstVideoFrameDecodedDate},
      {"first_audio_frame_decode_end", firstAudioFrameDecodedDate},
      {"first_audio_frame_end", firstAudioFrameRenderDate},
      {"first_frame_render_end", firstFrameRenderedDate},
      {"video_device_open_start", videoDeviceOpenStartDate},
      {"video_device_open_end", videoDeviceOpenEndDate},
      {"audio_device_open_start", audioDeviceOpenStartDate},
      {"audio_device_open_end", audioDeviceOpenEndDate},
  };
  // The table holds references to the members, so each date is converted straight from the event
  // without being copied first.
  for (const auto& [key, date] : dates) info[key] = krp_timestamp(date);
  info["hit_cache"] = isDNSCacheHitted ? 1 : 0;
  // find_stream_info_start has no field of its own: it repeats the open-input start, so both keys
  // carry the same number.
  const std::pair<const char*, int64_t> timestamps[] = {
      {"player_open_input_start", playerOpenInputStartDate},
      {"http_open_start", httpOpenStartDate},
      {"trans_open_start", transOpenStartDate},
      {"player_dns_analysis_start", playerDnsAnalysisStartDate},
      {"socket_create_end", socketCreateEndDate},
      {"3xx_happen_time", redirectHappenTimeDate},
      {"http_req_finish_time", httpReqFinishTimeDate},
      {"http_res_finish_time", httpResFinishTimeDate},
      {"find_stream_info_start", playerOpenInputStartDate},
      {"find_stream_info_end", streamInfoFindEndDate},
  };
  for (const auto& [key, timestamp] : timestamps) info[key] = timestamp;
  return info;
}

Value KRPPlayerItemAccessLogHTTPPullStreamEvent::logInfo() const {
  Value info = KRPPlayerItemAccessLogPullStreamEvent::logInfo();
  // Goes through the getter, so for httpk and httpq this key carries the DNS finish time.
  info["tcp_connect_end"] = krp_timestamp(TCPConnectedDate());
  info["tcp_first_package_end"] = krp_timestamp(TCPFirstPacketArrivedDate);
  return info;
}

// The video connection has no CMAF fields for DNS and TCP: its entries come from the common
// playerDNSFinishedDate, TCPConnectedDate() and TCPFirstPacketArrivedDate. Changing how a snapshot
// fills those three therefore changes the CMAF video fields as well.
std::vector<KRPPlayerItemLogEvent::LogField> KRPPlayerItemAccessLogCMAFPullStreamEvent::reflectedLogFields() const {
  return {
      {"KRP_LIVE_LOG_FIELD__INT__enable_async", int64_t{enableAsync}},
      {"KRP_LIVE_LOG_FIELD__TS__cmaf_mpd_dns_analysis_end", mpdDNSAnalysisEnd},
      {"KRP_LIVE_LOG_FIELD__TS__cmaf_mpd_tcp_connect_time", mpdTCPConnectTime},
      {"KRP_LIVE_LOG_FIELD__TS__cmaf_mpd_tcp_first_package_end", mpdTCPFirstPackageEnd},
      {"KRP_LIVE_LOG_FIELD__TS__cmaf_mpd_http_req_finish_time", mpdHTTPRequestFinishTime},
      {"KRP_LIVE_LOG_FIELD__TS__cmaf_mpd_http_res_finish_time", mpdHTTPResponseFinishTime},
      {"KRP_LIVE_LOG_FIELD__TS__cmaf_audio_firstseg_connect_time", audioFirstSegmentConnectTime},
      {"KRP_LIVE_LOG_FIELD__TS__cmaf_video_firstseg_connect_time", videoFirstSegmentConnectTime},
      {"KRP_LIVE_LOG_FIELD__TS__cmaf_mpd_connect_time", mpdConnectTime},
      {"KRP_LIVE_LOG_FIELD__TS__audio_dns_analysis_end", audioDNSAnalysisEnd},
      {"KRP_LIVE_LOG_FIELD__TS__video_dns_analysis_end", playerDNSFinishedDate},
      {"KRP_LIVE_LOG_FIELD__TS__audio_tcp_connect_time", audioTCPConnectTime},
      {"KRP_LIVE_LOG_FIELD__TS__audio_http_req_finish_time", audioHTTPRequestFinishTime},
      {"KRP_LIVE_LOG_FIELD__TS__audio_tcp_first_packet_time", audioTCPFirstPacketTime},
      {"KRP_LIVE_LOG_FIELD__TS__audio_http_res_finish_time", audioHTTPResponseFinishTime},
      {"KRP_LIVE_LOG_FIELD__TS__video_http_req_finish_time", videoHTTPRequestFinishTime},
      {"KRP_LIVE_LOG_FIELD__TS__video_http_res_finish_time", videoHTTPResponseFinishTime},
      {"KRP_LIVE_LOG_FIELD__TS__video_tcp_connect_time", TCPConnectedDate()},
      {"KRP_LIVE_LOG_FIELD__TS__video_tcp_first_packet_time", TCPFirstPacketArrivedDate},
  };
}

// Builds on the common keys, not on the HTTP ones, so it adds no tcp_connect_end or
// tcp_first_package_end. Several dates are logged twice under different names: the first video
// packet appears as first_video_package_end and as rtm_data_first_video_packet, and a change to
// that field moves both.
Value KRPPlayerItemAccessLogRTSPullStreamEvent::logInfo() const {
  Value info = KRPPlayerItemAccessLogPullStreamEvent::logInfo();
  info["rtc_use_sdk_dns"] = 1;
  const std::pair<const char*, const std::optional<Date>&> dates[] = {
      {"rtm_init_end", initializationFinishedDate},
      {"rtm_signal_dns_analysis_end", SDPDNSFinishedDate},
      {"rtm_signal_transport_connected", SDPTCPConnectedDate},
      {"rtm_tls_handshake_end", SDPTLSHandshakeFinishedDate},
      {"rtm_signal_offer_sent", SDPOfferSentDate},
      {"rtm_signal_answer_received", SDPAnswerReceivedDate},
      {"rtm_signal_answer_updated", SDPAnswerUpdatedDate},
      {"rtm_data_ice_connected", SDPIceConnectedDate},
      {"rtm_data_first_video_packet", firstVideoPacketArrivedDate},
      {"rtm_data_first_audio_packet", firstAudioPacketArrivedDate},
      {"rtm_data_first_video_frame_end", firstVideoFrameArrivedDate},
      {"rtm_data_first_audio_frame_end", firstAudioFrameArrivedDate},
      {"rtm_data_first_video_frame_decode_start", firstVideoFrameToDecodeDate},
      {"rtm_data_first_audio_frame_decode_start", firstAudioFrameToDecodeDate},
      {"rtm_data_first_video_frame_decoded", firstVideoFrameDecodedDate},
      {"rtm_data_first_audio_frame_decoded", firstAudioFrameDecodedDate},
      {"rtm_data_first_video_frame_rendered", firstFrameRenderedDate},
  };
  // A milestone without a date is written as 0 and its key is not left out, so every key in the
  // table is present for each RTS attempt.
  for (const auto& [key, date] : dates) info[key] = krp_timestamp(date);
  return info;
}

}  // namespace brio
