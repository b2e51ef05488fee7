/*
 * Turns access-log records into finished event records, delivers them, and builds statistics and
 * debug snapshots on request. A record passes through carry(), which corrects and enriches it,
 * then monitorLog(), which filters and counts it, then eventLog(), which numbers it and hands it
 * to the reporter, the delegate and the observer. onMonitorLog() and onEventLog() let a record
 * join at a later stage, skipping the earlier ones. Listeners run synchronously in this chain and
 * may release the player, so those entries hold a strong reference until the chain returns. The
 * snapshot methods read the current player, item and access log, any of which may be absent, and
 * then answer with placeholders.
 */
#include "manager/monitoring.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include <brio/event_log_reporter.h>
#include <brio/services.h>

#include "manager/manager_internals.h"
#include "platform/core_keys.h"
#include "platform/saturate.h"
#include "platform/url.h"
#include "platform/value.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "quality/access_log.h"
#include "quality/debug_information.h"
#include "quality/records/common_fields.h"
#include "quality/records/event_records.h"
#include "quality/stall_accounting.h"
#include "settings/settings_manager.h"
#include "stream/playable_url_forms.h"
#include "stream/player_item.h"
#include "stream/player_item_internal.h"
#include "stream/preferences.h"
#include "support/log.h"
#include "support/monitor.h"
#include "support/tool.h"

namespace brio {
namespace {

constexpr char kClientEventName[] = "livesdk_live_client_tevrin_monitor_log";
constexpr char kWebRtcEventName[] = "livesdk_live_client_tevrin_webrtc_monitor_log";
// Written where a text is absent and recognised again by isNoneOrMissing(), so the writing and the
// reading side depend on the same spelling.
constexpr char kNone[] = "none";

/// What the access log's "stall_reason" says.
constexpr int64_t kNetworkStall = 0;
constexpr int64_t kDecodeStall = 1;

bool isNoneOrMissing(const std::optional<std::string>& text) { return !text || *text == kNone; }

/// Bytes per second as kilobits per second, truncated toward zero.
int64_t kilobitsPerSecond(int64_t bytesPerSecond) { return saturatingMul(bytesPerSecond, 8) / 1000; }

/// An estimate in bits per second as kilobits per second; -1 while there is no positive estimate.
int64_t estimateInKbps(float bitsPerSecond) {
  // 2,500,000 bits per second gives 2500. A NaN fails the comparison as well and becomes -1, so it
  // never reaches the integer conversion.
  return bitsPerSecond > 0 ? saturate<int64_t>(bitsPerSecond / 1000.0F) : -1;
}

int32_t coreKey(OptionId identifier) { return saturate<int32_t>(KRPOption::keyForIdentifier(identifier)); }

// Empty parts are kept: "/app/x" gives "", "app" and "x", and an empty text gives one empty part.
// The result therefore has at least one element, which lets callers use front() without a check.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const auto end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::string lowercase(std::string text) {
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // a plain char can hold for bytes outside ASCII.
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

/// The text a debug line shows for a value: a text as it is, anything else as JSON.
std::string displayText(const Value& value) { return value.is_string() ? *asText(value) : writeJson(value); }

}  // namespace

// ---- The record road --------------------------------------------------------------------------------------------

void KRPManagerMonitoring::currentAccessLogInfoDidChange(const Value& record,
                                                         std::shared_ptr<KRPPlayerItemAccessLog> source) {
  if (record.is_null()) return;
  // A listener may drop the player while its record is on the way.
  const auto self = manager_.weak_from_this().lock();
  // The lock fails once the manager is being destroyed, and the record is dropped. Otherwise
  // `self` keeps the manager alive until carry() returns, and with it the internals that carry()
  // holds by reference.
  if (!self) return;
  carry(record, std::move(source));
}

// For records published while the manager goes away. weak_from_this() can't be locked during
// destruction, so the route through currentAccessLogInfoDidChange() would drop them; this one
// calls carry() directly.
void KRPManagerMonitoring::carryRecordOfTearDown(const Value& record) {
  if (!record.is_null()) carry(record);
}

void KRPManagerMonitoring::carry(const Value& record, std::shared_ptr<KRPPlayerItemAccessLog> source) {
  auto& internals = internalsOf(manager_);

  // The correction comes before the merges, so it sees only the record's own format and request
  // URL, not values from the monitoring or settings info.
  const Value corrected = KRPSettingsManager::defaultManager().shouldTryCorrectLiveStreamSessionID()
                              ? tryCorrectLiveStreamSessionID(record)
                              : record;
  Value enriched = corrected;
  // Keep the order of the merges: the monitoring info, the player's version and settings, then the
  // process-wide settings. When a key occurs in more than one source, the order decides which
  // value stays.
  mergeInto(enriched, internals.monitoringUserInfo);
  if (const auto player = internals.player()) {
    mergeInto(enriched, player->versionInfo());
    mergeInto(enriched, player->settingsInfo());
  }
  mergeInto(enriched, KRPSettingsManager::defaultManager().settingsInfo());

  monitorLog(KRPMonitor::defaultMonitor().reportDataWithUserInfo(enriched), std::move(source));
  // The module gets `enriched`, not the report that the monitor made from it. It also gets records
  // that monitorLog() dropped because the player had stopped.
  internals.modules.hooking_setEventInfoTZN(enriched);
}

// The session ID comes from the request URL. If that URL is missing, doesn't parse or holds no ID,
// the llash session is asked, but only for a record whose play format is "llash". An ID found this
// way replaces the one in the record; with none found the record is returned unchanged.
Value KRPManagerMonitoring::tryCorrectLiveStreamSessionID(const Value& record) {
  const auto format = textAt(record, record_key::PlayFormat);
  const auto requestURL = textAt(record, request_info::RequestURL);
  const auto url = requestURL ? Url::parse(*requestURL) : std::nullopt;
  std::optional<std::string> sessionID = url ? krp_liveStreamSessionID(*url) : std::nullopt;
  if (!sessionID && format == "llash") sessionID = internalsOf(manager_).llash.LLASHCurrentSessionID();
  if (!sessionID) return record;
  Value corrected = record;
  corrected[record_key::LiveStreamSessionID] = *sessionID;
  return corrected;
}

// Enters the chain after the enrichment, so the record is taken as already complete: no session
// correction, no merges and no call to the module.
void KRPManagerMonitoring::onMonitorLog(const Value& record, std::shared_ptr<KRPPlayerItemAccessLog> source) {
  const auto self = manager_.weak_from_this().lock();
  if (self) monitorLog(record, std::move(source));
}

void KRPManagerMonitoring::monitorLog(const Value& record, std::shared_ptr<KRPPlayerItemAccessLog> source) {
  auto& internals = internalsOf(manager_);
  auto& settings = KRPSettingsManager::defaultManager();
  const auto eventKey = textAt(record, record_key::EventKey);

  // With the setting on, a stopped or closed player lets only "start_play" through. That includes
  // "play_stop" among the dropped records, so it has to be published before the state changes. A
  // record without an event key is dropped too.
  const bool stopped = internals.state == KRPManagerStateStopped || internals.state == KRPManagerStateClosed;
  if (settings.enableUseStopState() && eventKey != "start_play" && stopped) return;

  Value counted = record;
  // A play's records are counted on its own access log, also those a stop publishes after a listener replaced the
  // item from inside one of them.
  if (const auto accessLog = source ? source : internals.accessLog()) {
    // The count spans one play. "start_play" sets it to 1, two further records raise it to 3, and
    // "play_stop" raises it to 4 and carries that 4 as its total.
    if (eventKey == "play_stop") {
      accessLog->safeIncreaseEventCountFromPlayStartToPlayStop();
      counted["log_total_count_when_playing"] = accessLog->safeGetEventCountFromPlayStartToPlayStop();
      // Reset only after the total has been read. From here until the next "start_play" the last
      // branch sees the not-started state and leaves other records uncounted.
      accessLog->safeReSetEventCountFromPlayStartToPlayStopWitValue(KRPPlayerItemAccessLogCountingStateNotStart);
    } else if (eventKey == "start_play") {
      accessLog->safeReSetEventCountFromPlayStartToPlayStopWitValue(1);
    } else if (accessLog->safeGetEventCountFromPlayStartToPlayStop() != KRPPlayerItemAccessLogCountingStateNotStart) {
      accessLog->safeIncreaseEventCountFromPlayStartToPlayStop();
    }
  }

  eventLog(counted);
  // The app's log callback hears the record as it stands here, before the numbering. As plain compact JSON: the
  // library's space-stripping form would change the record's texts (messages, URLs, user agents).
  if (settings.isPlayerLogCallbackEnabled()) krp_player_log_callback(writeJson(counted).c_str(), log::Info);
}

void KRPManagerMonitoring::onEventLog(const Value& record) {
  const auto self = manager_.weak_from_this().lock();
  if (self) eventLog(record);
}

void KRPManagerMonitoring::eventLog(const Value& record) {
  auto& internals = internalsOf(manager_);
  auto& settings = KRPSettingsManager::defaultManager();
  // Taken from the record as it came in, so app info merged further down can't change the event
  // name.
  const std::string eventName = getTevrinEventName(record);

  Value numbered = record;
  numbered["app_session_uuid"] = getAppSessionUUID();
  // Fetched once per record, so the reporter, the delegate and the observer see the same index for
  // the same event.
  numbered["event_index"] = getUploadLogEventIndex();
  if (settings.newEventIndex()) {
    const auto eventKey = textAt(record, record_key::EventKey);
    // An index of 0 or below means there is none for this key; the field is then left out instead
    // of being written as 0.
    if (const int32_t keyIndex = getUploadLogEventKeyIndex(eventKey); keyIndex > 0) {
      numbered["event_key_index"] = keyIndex;
    }
  }
  if (settings.shouldReportByTevrin()) {
    // The app info goes into `numbered` itself, which the delegate and the observer receive below.
    // They see those fields only when reporting is switched on and the fetcher is still alive.
    if (const auto fetcher = internals.appInfoFetcher.lock()) {
      if (const auto appInfo = fetcher->getAppInfo(); appInfo && appInfo->is_object()) mergeInto(numbered, *appInfo);
    }
    onEventTevrin(eventName, numbered);
  }

  // Each listener is locked right before its call, so it can't vanish while running. The observer
  // is looked up only after the delegate returns, which means a delegate that releases the
  // observer keeps it from hearing this record.
  if (const auto delegate = internals.delegate.lock()) delegate->onMonitorLog(numbered);
  if (const auto observer = internals.observer.lock()) observer->onMonitorLog(manager_, numbered, eventName);
}

// A record without a log type, or with any type other than the WebRTC one, gets the general client
// name.
std::string KRPManagerMonitoring::getTevrinEventName(const Value& record) {
  return textAt(record, kLogTypeKey) == kWebRtcMonitorLogType ? kWebRtcEventName : kClientEventName;
}

void KRPManagerMonitoring::onEventTevrin(const std::string& eventName, const Value& params) {
  const auto reporter = registry::make(kEventLogReporterComponent);
  // A missing reporter costs only this channel: eventLog() continues with the delegate and the
  // observer.
  if (!reporter) {
    log::warning("tracker not found.");
    return;
  }
  reporter->reportTEVRIN(eventName, params);
}

// ---- Statistics -------------------------------------------------------------------------------------------------

void KRPManagerMonitoring::onPlayerStaticData() {
  const auto self = manager_.weak_from_this().lock();
  if (!self) return;
  auto& internals = internalsOf(manager_);
  // With nobody listening the snapshot isn't built at all. The lock is not kept, which is why the
  // observer is looked up again before the call.
  if (!internals.observer.lock()) return;

  // The debug items form the base and the assignments below replace entries of the same name, so
  // they have to come after it.
  Value data = debugInfoItems();
  const auto item = internals.currentItem();
  const auto itemPlayer = item ? item->player.lock() : nullptr;
  const auto preferences = item ? item->preferences() : nullptr;
  const auto player = internals.player();

  // 250,000 bytes per second shows as 2000 kilobits: times 8, divided by 1000. The speed is read
  // from the item's own player, while the bandwidth and the hardware flag come from the manager's,
  // so one can be missing while the other is there.
  data["bitrate"] = itemPlayer ? kilobitsPerSecond(itemPlayer->getInt64ValueForKey(core_key::DownloadSpeed)) : 0;
  data["bandwidthEstimation"] = estimatedBandwidthInKbps();
  data["format"] = preferences ? preferences->formatType() : kNone;
  data["protocol"] = preferences ? preferences->protocolType() : kNone;
  data["hardware"] = player && player->isHardwareDecodeEnabled() ? 1 : 0;
  // The llash step gets the URL even when there is none and may put another in its place. "none"
  // is shown only if the result is still empty.
  std::optional<Url> current = item && item->internal() ? item->internal()->currentURL() : std::nullopt;
  current = internals.llash.changeDefaultSelectedResolutionIfNeed(current);
  data["url"] = current ? krp_CDNPlayURL(*current) : kNone;

  const BrioPlayerStatistics statistics(data);
  // Asked again: building the snapshot reads the player, and the listener may have gone meanwhile.
  if (const auto observer = internals.observer.lock()) observer->onStatistics(manager_, statistics);
}

int64_t KRPManagerMonitoring::downloadSpeedInKbps() {
  const auto player = internalsOf(manager_).player();
  return player ? kilobitsPerSecond(player->getInt64ValueForKey(core_key::DownloadSpeed)) : 0;
}

// No factor is applied here, unlike in downloadSpeedInKbps(): the option's value is only converted
// to an integer. Both speeds are 0 without a player.
int64_t KRPManagerMonitoring::downloadSpeedBasedFLVTagInKbps() {
  const auto player = internalsOf(manager_).player();
  return player ? saturate<int64_t>(player->getFloatValueForKey(coreKey(option::FlvTagBasedSpeed))) : 0;
}

// -1 stands both for no player and for no positive estimate yet, so callers can't tell the two
// apart. The three estimate getters below follow the same rule.
int64_t KRPManagerMonitoring::estimatedBandwidthInKbps() {
  const auto player = internalsOf(manager_).player();
  return player ? estimateInKbps(player->getFloatValueForKey(coreKey(option::EstimatedBandwidth))) : -1;
}

int64_t KRPManagerMonitoring::bandwidthEstimationSamplesAverage() {
  const auto player = internalsOf(manager_).player();
  return player ? estimateInKbps(player->getFloatValueForKey(coreKey(option::BandwidthSamplesAverage))) : -1;
}

int64_t KRPManagerMonitoring::estimatedBandwidthStandardDeviation() {
  const auto player = internalsOf(manager_).player();
  return player ? estimateInKbps(player->getFloatValueForKey(coreKey(option::EstimatedBandwidthStandardDeviation)))
                : -1;
}

int64_t KRPManagerMonitoring::bandwidthEstimationSamplesStandardDeviation() {
  const auto player = internalsOf(manager_).player();
  return player ? estimateInKbps(player->getFloatValueForKey(coreKey(option::BandwidthSamplesStandardDeviation))) : -1;
}

// ---- Debug information ------------------------------------------------------------------------------------------

Value KRPManagerMonitoring::debugInfoItems() {
  auto& internals = internalsOf(manager_);
  // Starts from the monitor's report for an empty record and adds the monitoring info, the
  // player's info and the access log's debug values. A missing player or access log just leaves
  // its part out.
  Value items = KRPMonitor::defaultMonitor().reportDataWithUserInfo(Value::object());
  mergeInto(items, internals.monitoringUserInfo);
  if (const auto player = internals.player()) {
    mergeInto(items, player->versionInfo());
    mergeInto(items, player->settingsInfo());
  }
  if (const auto accessLog = internals.accessLog())
    mergeInto(items, accessLog->debugInfo().currentAccessLogDebugInfo());
  return items;
}

Value KRPManagerMonitoring::formattedDebugInfoItems() {
  Value items = debugInfoItems();
  // Without a width there is no resolution to show, so the entry is left out.
  if (hasMember(items, "width") && !member(items, "width").is_null()) {
    // A width of 720 becomes "720p", whether it is stored as a number or as text. This has to
    // happen before the raw width and height are removed.
    items["video_resolution"] = fmt::format("{}p", displayText(member(items, "width")));
  }
  items.erase("width");
  items.erase("height");
  if (hasMember(items, "stall_reason")) {
    // 0 reads "network stall" and 1 "decode stall". Any other number, or a value that yields no
    // integer, reads "no stall". An entry that wasn't there isn't added.
    const auto reason = int64At(items, "stall_reason");
    items["stall_reason"] = reason == kNetworkStall  ? "network stall"
                            : reason == kDecodeStall ? "decode stall"
                                                     : "no stall";
  }
  Value formatted = Value::object();
  // Renaming comes last because the steps above look entries up by their raw keys. If two keys had
  // the same description, the one visited later would replace the other.
  for (const auto& [key, value] : items.items()) formatted[keyDescription(key)] = value;
  return formatted;
}

std::string KRPManagerMonitoring::formattedDebugInfo() {
  const Value items = formattedDebugInfoItems();
  std::string text;
  for (const auto& [name, value] : items.items()) {
    text += fmt::format("{}: {}\n", name, displayText(value));
  }
  return text;
}

Value KRPManagerMonitoring::connectionInfo() {
  auto& internals = internalsOf(manager_);
  const auto preferences = internals.preferences();
  // An empty object means the figure wasn't enabled or there are no preferences. That differs from
  // a "connectEnd" of -1, which means it was enabled but a milestone is missing.
  if (!preferences || !preferences->enableGetConnectionInfo) return Value::object();
  Value milestones = Value::object();
  if (const auto accessLog = internals.accessLog()) accessLog->records().firstFrameStateInfo(milestones);
  const auto connected = int64At(milestones, "tcp_connect_end");
  const auto resolved = int64At(milestones, "player_dns_analysis_end");
  // Time from the end of name resolution to the end of the TCP connect: 180 and 150 give 30. The
  // test is for presence, not value, so a milestone of 0 still counts.
  return Value{{"connectEnd", connected && resolved ? saturatingSub(*connected, *resolved) : int64_t{-1}}};
}

Value KRPManagerMonitoring::liveInfoItems() {
  auto& internals = internalsOf(manager_);
  const auto item = internals.currentItem();
  const auto preferences = item ? item->preferences() : nullptr;
  const auto player = internals.player();
  const auto accessLog = item ? item->accessLog() : nullptr;

  const auto url = item ? item->URLWithPreferences(preferences) : std::nullopt;
  const std::string cdnPlayURL = url ? krp_CDNPlayURL(*url) : "";
  // Read once and used for two entries below, so the bit rate and the download speed in one
  // snapshot agree.
  const int64_t speed = downloadSpeedInKbps();

  int64_t pushWidth = 0;
  int64_t pushHeight = 0;
  if (item) {
    // Only the first preference of the origin resolution is looked at. A push resolution of
    // "1280x720" gives 1280 and 720. A text that doesn't split into exactly two parts leaves both
    // at 0, and the search still ends there.
    for (const auto& candidate : item->originSupportedPreferences()) {
      if (candidate->resolutionType() != KRPMediaResolutionTypeOrigin) continue;
      const auto parts = split(candidate->pushResolution(), 'x');
      if (parts.size() == 2) {
        pushWidth = intValue(Value(parts[0]));
        pushHeight = intValue(Value(parts[1]));
      }
      break;
    }
  }

  // All entries are present even without an item or a player. Absent numbers are 0, the URL, the
  // address and the codec are empty texts, the session ID is "none", and the resolution falls back
  // to the origin type.
  Value items = Value::object();
  items["cdn_play_url"] = cdnPlayURL;
  items["cdn_ip"] = player ? player->getIPAddress().value_or("") : "";
  items["pull_stream_biterate"] = speed;
  items["render_fps"] = player ? saturate<int64_t>(player->getFloatValueForKey(core_key::RenderFps)) : 0;
  items["download_speed"] = speed;
  items["audio_buffer_time"] = player ? player->getInt64ValueForKey(core_key::AudioBuffer) : 0;
  items["video_buffer_time"] = player ? player->getInt64ValueForKey(core_key::VideoBuffer) : 0;
  items["resolution_type"] = preferences ? preferences->resolutionType() : std::string(KRPMediaResolutionTypeOrigin);
  items["push_client_width"] = pushWidth;
  items["push_client_height"] = pushHeight;
  items["push_client_codec_type"] = preferences ? preferences->videoCodecType() : "";
  items["stream_name"] = KRPTool::parseStreamNameFromURL(cdnPlayURL);
  items["live_vv_session_id"] = item && item->liveVVSessionID ? *item->liveVVSessionID : kNone;
  items["total_download_size"] = accessLog ? accessLog->stalls().currentTotalDownloadSize() : uint64_t{0};
  return items;
}

std::optional<Value> KRPManagerMonitoring::liveStreamInfoWithMonitorLog(const Value& record) {
  auto text = textAt(record, request_info::RequestURL);
  // The request URL is preferred. "none" counts as missing, so the play URL steps in for it as
  // well; without a URL that parses there is no stream info at all.
  if (isNoneOrMissing(text)) text = textAt(record, record_key::CdnPlayURL);
  auto url = text ? Url::parse(*text) : std::nullopt;
  if (!url) return std::nullopt;

  if (lowercase(url->scheme()) == "live") {
    // A local-proxy URL carries the stream's own URL, escaped, in its last "u0".
    std::optional<std::string> inner;
    for (const auto& item : url->queryItems()) {
      if (item.name == "u0") inner = item.value;
    }
    // The embedded URL replaces the outer one for everything below. It is unwrapped once only, and
    // a missing or unparsable "u0" ends the method without a result.
    url = inner ? Url::parse(*inner) : std::nullopt;
    if (!url) return std::nullopt;
  }

  const auto headersHost = textAt(record, request_info::HeadersHost);
  // The Host header wins over the URL's host, so a request addressed to an IP still reports the
  // domain it was meant for.
  std::string domain = !isNoneOrMissing(headersHost) ? *headersHost : url->host();
  if (domain.empty()) domain = kNone;

  const auto segments = split(url->path(), '/');
  // "/app/stream-1.flv" splits into "", "app" and "stream-1.flv", so the app is the second part.
  // "/stream-1.flv" has only two parts and gives "none".
  std::string app = segments.size() >= 3 ? segments[1] : kNone;

  std::string id = kNone;
  std::string suffix = kNone;
  for (const auto& segment : segments) {
    if (!segment.starts_with("stream-")) continue;
    const std::string name = segment.substr(0, segment.find('.'));
    // The segment starts with "stream-", which has no dot, so cutting at the first dot leaves the
    // prefix in `name` and rfind() always finds it. "stream-123_hd.flv" is cut to "stream-123_hd"
    // and leaves "123_hd".
    const std::string tail = name.substr(name.rfind("stream-") + std::string_view("stream-").size());
    const auto parts = split(tail, '_');
    id = parts.front();
    // "123_hd" gives the ID 123 and the suffix "hd". With more underscores, as in "123_a_b", the
    // ID is still 123 but the suffix stays "none".
    if (parts.size() == 2) suffix = parts.back();
    break;
  }

  return Value{{"scheme", url->scheme().empty() ? std::string(kNone) : url->scheme()},
               {"domain", domain},
               {"app", app},
               {"id", id},
               {"suffix", suffix},
               {"play_format", textAt(record, record_key::PlayFormat).value_or(kNone)}};
}

// ---- Monitoring setters and getters -----------------------------------------------------------------------------

bool KRPManagerMonitoring::shouldReportTimeSeries() const {
  return KRPMonitor::defaultMonitor().shouldReportTimeSeries;
}

// Set on the default monitor, not on this player, so it affects every player that reports through
// that monitor.
void KRPManagerMonitoring::setShouldReportTimeSeries(bool report) {
  KRPMonitor::defaultMonitor().shouldReportTimeSeries = report;
}

std::optional<std::string> KRPManagerMonitoring::commonTag() const {
  return textAt(internalsOf(manager_).monitoringUserInfo, "common_tag");
}

// Clearing the tag stores "none" instead of removing the entry, so commonTag() then returns
// "none", not an empty optional. carry() merges the stored info into the records it handles from
// then on.
void KRPManagerMonitoring::setCommonTag(const std::optional<std::string>& tag) {
  internalsOf(manager_).monitoringUserInfo["common_tag"] = tag.value_or(kNone);
}

// A missing key is stored as the text "-1", not as "none" like the tag.
void KRPManagerMonitoring::setProjectKey(const std::optional<std::string>& key) {
  internalsOf(manager_).monitoringUserInfo["project_key"] = key.value_or("-1");
}

// The flag is stored for later records even without an item. The stall accounting is told only for
// the item that is current now.
void KRPManagerMonitoring::setPreviewFlag(bool preview) {
  auto& internals = internalsOf(manager_);
  internals.monitoringUserInfo["is_preview"] = preview ? 1 : 0;
  if (const auto item = internals.currentItem()) {
    if (const auto accessLog = item->accessLog()) accessLog->stalls().handlePreviewStatusChange(preview);
  }
}

// The larger of the two buffers: 1200 ms of video and 800 ms of audio give 1200. Without an access
// log the answer is 0, the same as for empty buffers.
int64_t KRPManagerMonitoring::currentBufferInMilliSeconds() {
  const auto accessLog = internalsOf(manager_).accessLog();
  if (!accessLog) return 0;
  return std::max(accessLog->currentVideoBufferInMilliSeconds(), accessLog->currentAudioBufferInMilliSeconds());
}

int64_t KRPManagerMonitoring::maxCacheDurationInSeconds() {
  const auto player = internalsOf(manager_).player();
  return player ? player->getIntValueForKey(core_key::MaxCacheDuration) : 0;
}

// Any nonzero option value counts as full; without a player the answer is false.
bool KRPManagerMonitoring::isBufferingQueueFull() {
  const auto player = internalsOf(manager_).player();
  return player && player->getIntValueForKey(coreKey(option::BufferingQueueFull)) != 0;
}

}  // namespace brio
