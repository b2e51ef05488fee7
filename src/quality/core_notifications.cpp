/*
 * Listens to the player core's notifications and writes what they tell into the access log. The
 * constructor subscribes from one table; each notification is first matched to this log's own
 * player core, then goes to its handler or, for the three stall kinds, to the stall accounting.
 * Handlers update the session statistics, the current pull event or the observed-data snapshot, or
 * publish a record. The start and end of an audio/video desync are paired through an event kept in
 * the log, and quality scores are either published at once or collected in a list.
 */
#include "quality/core_notifications.h"

#include <utility>

#include "platform/clock.h"
#include "platform/core_keys.h"
#include "platform/core_notifications.h"
#include "platform/headers.h"
#include "platform/saturate.h"
#include "platform/text.h"
#include "platform/value.h"
#include "player/player.h"
#include "quality/access_log.h"
#include "quality/records/event_records.h"
#include "quality/stall_accounting.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/log.h"
#include "support/tool.h"

namespace brio {

namespace {

constexpr std::string_view kClassName = "KRPPlayerItemAccessLog";

using Handler = void (KRPAccessLogNotifications::*)(const Notification&);

// A null handler sends the notification to the stall accounting instead.
struct Registration {
  std::string_view name;
  Handler handler;
};

}  // namespace

KRPAccessLogNotifications::KRPAccessLogNotifications(KRPPlayerItemAccessLog& log) : log_(log) {
  // The three stall notifications belong to the stall accounting; the table keeps one row a notification.
  static constexpr Handler kOtherStall = nullptr;
  // The start and end of a desync share one handler, which tells them apart by the notification's
  // name.
  static constexpr Registration kRegistrations[] = {
      {core_notification::PlayspeedDidChange, &KRPAccessLogNotifications::logPlaySpeedChange},
      {core_notification::ResponseHeadersDidGet, &KRPAccessLogNotifications::parseResponseHeaders},
      {core_notification::RenderStall, kOtherStall},
      {core_notification::DemuxStall, kOtherStall},
      {core_notification::DecodeStall, kOtherStall},
      {core_notification::AudioSilenceDetected, &KRPAccessLogNotifications::handleAudioSilenceNotification},
      {core_notification::DidReceiveVideoCodecParameterSet,
       &KRPAccessLogNotifications::handleVideoCodecParameterSetDidReceiveNotification},
      {core_notification::NoVARenderBeforeFirstFrame, &KRPAccessLogNotifications::logNoVARenderBeforFirstFrame},
      {core_notification::NoVARenderStart, &KRPAccessLogNotifications::logNoVARenderInPlaying},
      {core_notification::AVOutsyncStart, &KRPAccessLogNotifications::handleAVOutSyncNotification},
      {core_notification::AVOutsyncEnd, &KRPAccessLogNotifications::handleAVOutSyncNotification},
      {core_notification::VQScoreResult, &KRPAccessLogNotifications::handleVQScoreNotification},
      {core_notification::DidReciveAudioMetricResult, &KRPAccessLogNotifications::handleAudioMetricResultNotification},
  };
  subscriptions_.reserve(std::size(kRegistrations));
  for (const auto& [name, handler] : kRegistrations) {
    // The callback captures this, so the subscriptions must not outlive the object that holds
    // them.
    subscriptions_.push_back(notification_center::observe(name, [this, handler](const Notification& notification) {
      // Observation is by name only, so notifications of other players' cores arrive here too and
      // are dropped.
      if (!isFromOwnCore(notification)) return;
      // A record's listener may drop the log from inside the handler; it stays until the handler returns.
      const auto keepAlive = log_.weak_from_this().lock();
      // Empty while no shared_ptr owns the log yet, as during its construction, and once the last
      // owner has let go; the notification is then ignored.
      if (!keepAlive) return;
      if (handler) {
        (this->*handler)(notification);
      } else {
        // All three stall kinds take this branch, so the whole notification is passed on, name
        // included.
        log_.stalls().logOtherStall(notification);
      }
    }));
  }
}

// Also false once the item or its player is gone, so a late notification from a core being torn
// down changes nothing.
bool KRPAccessLogNotifications::isFromOwnCore(const Notification& notification) const {
  const auto item = log_.playerItem();
  const auto facade = item ? item->player.lock() : nullptr;
  return facade && facade->isContainerOfPlayerCore(notification.sender);
}

// The change is recorded twice: in the observed-data snapshot, if there is one, and in the session
// statistics in any case.
void KRPAccessLogNotifications::logPlaySpeedChange(const Notification& notification) {
  const float speed = floatValue(member(notification.userInfo, core_notification::info::NewValue));
  if (const auto snapshot = log_.previousObservedData()) {
    // The snapshot is replaced, never changed in place: other threads may be reading it.
    auto copy = std::make_shared<KRPPlayerItemAccessLogObservedData>(*snapshot);
    copy->recordPlaySpeedChange(speed);
    // Set only after the copy is complete, so a reader gets either the old snapshot or the
    // finished new one.
    log_.setPreviousObservedData(std::move(copy));
  }
  auto event = std::make_shared<KRPPlayerItemAccessLogPlaySpeedChangeEvent>();
  event->logPlaySpeedChange(speed);
  log_.statisticsData()->appendPlaySpeedChangeEvent(std::move(event));
}

// Belongs to the current pull attempt and is dropped when there is none. The attempt's headers are
// replaced as a whole, so nothing from an earlier response lingers, and lines that headerOfLine
// can't turn into a header are skipped.
void KRPAccessLogNotifications::parseResponseHeaders(const Notification& notification) {
  const auto current = log_.currentPullStreamEvent();
  if (!current) return;
  Headers headers;
  const auto text = textAt(notification.userInfo, core_notification::info::HeaderLines);
  for (const auto& line : split(text.value_or(""), "\n")) {
    // A later line of a name replaces an earlier one, whatever the case of either.
    if (auto header = headerOfLine(line)) headers.insert_or_assign(std::move(header->first), std::move(header->second));
  }
  current->responseHeaders = std::move(headers);
}

void KRPAccessLogNotifications::handleAudioSilenceNotification(const Notification& /*notification*/) {
  log::write(log::Trace, "{}: Audio silence detected.", kClassName);
  // Stops at the largest int32_t and does not wrap to a negative count.
  log_.silenceDetectedCount = saturate<int32_t>(saturatingAdd(log_.silenceDetectedCount, 1));
}

void KRPAccessLogNotifications::handleVideoCodecParameterSetDidReceiveNotification(const Notification& notification) {
  const auto parameterSet = textAt(notification.userInfo, core_notification::info::ParameterSet);
  log_.setCurrentAccessLogInfo(
      log_.records().videoParameterSetDidReceiveEventWithUserInfo(Value{{"spspps", parameterSet.value_or("none")}}));
}

// The phase decides the field: while the first frame is still awaited the type counts as before
// the first frame, otherwise, also when there is no first frame event, as during playback. A later
// notification overwrites the type stored for its phase.
void KRPAccessLogNotifications::logNoVARenderBeforFirstFrame(const Notification& notification) {
  const int32_t type = intValue(member(notification.userInfo, core_notification::info::NoRenderType));
  const auto firstFrame = log_.firstFrameEvent();
  const auto statistics = log_.statisticsData();
  if (firstFrame && firstFrame->isOngoing()) {
    statistics->noVARenderBeforeFirstFrame = type;
  } else {
    statistics->noVARenderInPlaying = type;
  }
}

void KRPAccessLogNotifications::logNoVARenderInPlaying(const Notification& notification) {
  const int32_t type = intValue(member(notification.userInfo, core_notification::info::NoRenderType));
  const auto firstFrame = log_.firstFrameEvent();
  // Stricter than the handler above: without a first frame event, or while it is still ongoing,
  // the notification is ignored.
  if (firstFrame && !firstFrame->isOngoing()) log_.statisticsData()->noVARenderInPlaying = type;
}

// A non-null avOutSyncEvent means that a desync is open. Start fills it and end empties it, so one
// event covers one pair; a notification that doesn't fit this order is only logged.
void KRPAccessLogNotifications::handleAVOutSyncNotification(const Notification& notification) {
  const int32_t timestamp = intValue(member(notification.userInfo, core_notification::info::Timestamp));
  if (notification.name == core_notification::AVOutsyncStart) {
    // A second start leaves the open event alone, so the desync keeps its first start timestamp.
    if (log_.avOutSyncEvent) {
      log::write(log::Trace, "{}: The event should be nil, AVOutSyncNotification is out of order.", kClassName);
      return;
    }
    auto event = std::make_shared<KRPPlayerItemAccessLogAvOutSyncEvent>();
    event->avOutSyncStartPts = timestamp;
    event->start();
    log_.avOutSyncEvent = std::move(event);
    return;
  }

  // Takes the event out and clears the slot in one step, so the next start finds it empty whatever
  // happens below.
  const auto event = std::exchange(log_.avOutSyncEvent, nullptr);
  if (!event) {
    log::write(log::Trace, "{}: The event should NOT be nil, AVOutSyncNotification is out of order.", kClassName);
    return;
  }
  event->avOutSyncEndPts = timestamp;
  const auto item = log_.playerItem();
  const auto facade = item ? item->player.lock() : nullptr;
  event->avOutSyncPtsInfo =
      (facade ? facade->getStringValueForKey(core_key::AVOutSyncPtsInfo) : std::nullopt).value_or("");
  // The event is completed before it is handed on, because the snapshot and the statistics are
  // both given this same object.
  event->end();
  if (const auto snapshot = log_.previousObservedData()) {
    auto copy = std::make_shared<KRPPlayerItemAccessLogObservedData>(*snapshot);
    copy->appendAVOutSyncEvent(event);
    log_.setPreviousObservedData(std::move(copy));
  }
  log_.statisticsData()->appendAVOutSyncEvent(event);
}

// Works in one of two modes chosen by "EnableReportInstantly": exactly 1 publishes a record for
// each score, anything else adds the entry to the log's list. Without a configuration object
// scores are ignored altogether.
void KRPAccessLogNotifications::handleVQScoreNotification(const Notification& notification) {
  const auto item = log_.playerItem();
  const auto preferences = item ? item->preferences() : nullptr;
  if (!preferences || !preferences->vqscoreConfig.is_object()) return;
  const auto info = textAt(notification.userInfo, core_notification::info::VQScoreResult);
  if (!info) return;
  log::info("handleVQScoreNotification, vqscoreInfo: {}", *info);

  const bool instant = intValue(member(preferences->vqscoreConfig, "EnableReportInstantly")) == 1;
  // Created before the text is parsed, so in this mode the list exists, possibly empty, even if no
  // score can be read. The push_back at the end relies on it.
  if (!instant && !log_.vqscoreInfoList) log_.vqscoreInfoList.emplace();
  const Value parsed = krp_JSONObject(*info);
  if (!parsed.is_object()) return;
  // Only results that parse to an object are numbered, so unreadable ones leave no gap in the
  // index.
  log_.vqscoreIndex = saturate<int32_t>(saturatingAdd(log_.vqscoreIndex, 1));

  // Every entry starts with the full set of defaults, where -1.0 stands for a value the core
  // didn't give. A result with only some of the keys still yields a complete entry.
  Value entry = {
      {"index", log_.vqscoreIndex},
      {"timestamp", krp_currentTimestamp()},
      {"vqscore_result", -1.0},
      {"vqscore_result_after_effect", -1.0},
      {"sr_alg_type", -1.0},
      {"sharpen_alg_type", -1.0},
      {"is_hdr", false},
  };
  // The two modes use different names and types for the same facts: a 0 or 1 under "sharpen_used"
  // here, a boolean under "use_sharpen" for the list.
  if (instant) {
    entry["sharpen_used"] = int32_t{0};
    entry["sr_scale_type_float"] = 1.0;
  } else {
    entry["use_sharpen"] = false;
    entry["sr_scale_type"] = 1.0;
  }

  // Kept aside as well as in the entry, because the fallback after the loop needs all three and
  // the keys may come in any order.
  double result = -1.0;
  double afterEffect = -1.0;
  bool processesEffect = false;
  for (const auto& [key, value] : parsed.items()) {
    // A value that isn't a number is skipped, and the default stays.
    if (!isNumber(value)) continue;
    if (key == "kVQScoreInfoResult") {
      result = doubleValue(value);
      entry["vqscore_result"] = result;
    } else if (key == "kVQScoreInfoResultAfterEffect") {
      afterEffect = doubleValue(value);
      entry["vqscore_result_after_effect"] = afterEffect;
    } else if (key == "kVQScoreInfoSRScaleType") {
      const double scale = convertFloatSrScaleType(integerValue(value));
      entry["sr_scale_type"] = scale;
      if (instant) entry["sr_scale_type_float"] = scale;
    } else if (key == "kVQScoreInfoSRAlgorithmType") {
      entry["sr_alg_type"] = doubleValue(value);
    } else if (key == "kVQScoreInfoSharpenAlgorithmType") {
      entry["sharpen_alg_type"] = doubleValue(value);
    } else if (key == "kVQScoreInfoSharpenUsed") {
      if (instant) {
        entry["sharpen_used"] = int32_t{boolValue(value) ? 1 : 0};
      } else {
        entry["use_sharpen"] = boolValue(value);
      }
    } else if (key == "kVQScoreInfoSDR2HDR") {
      entry["is_hdr"] = boolValue(value);
    } else if (key == "kVQScoreEnableProcessEffect") {
      processesEffect = boolValue(value);
    }
  }
  // Effect processing was on but brought no score of its own, so the plain score stands in: a
  // result of 62.5 alone gives 62.5 for both. Without the flag the second one stays -1.0.
  if (processesEffect && afterEffect == -1.0 && result != -1.0) entry["vqscore_result_after_effect"] = result;

  // The item can't be null here, since the preferences checked at the top came from it.
  const auto facade = item->player.lock();
  if (instant) {
    const int64_t bytesPerSecond = facade ? facade->getInt64ValueForKey(core_key::DownloadSpeed) : 0;
    // Bytes per second to kilobits per second: 250000 gives 2000. Multiplying first keeps the
    // precision that dividing first would lose, and saturates if the speed is huge.
    entry["download_speed"] = saturatingMul(bytesPerSecond, 8) / 1000;
    log_.setCurrentAccessLogInfo(log_.records().VQScoreReportEventWithUserInfo(entry));
    return;
  }
  // Collected entries also carry the picture size and the stream suffix; a record published at
  // once does not get them here.
  entry["width"] = saturate<int64_t>(item->presentationSize.width);
  entry["height"] = saturate<int64_t>(item->presentationSize.height);
  const auto requestURL = facade ? textAt(facade->requestInfo(), request_info::RequestURL) : std::nullopt;
  entry["stream_suffix"] = requestURL ? KRPPlayerItemPreferences::getStreamSuffix(*requestURL) : "none";
  log_.vqscoreInfoList->push_back(std::move(entry));
}

double KRPAccessLogNotifications::convertFloatSrScaleType(int64_t index) {
  // The position is the core's scale type, so the order matters although the scales aren't sorted:
  // 0 gives 1.5 and 2 gives 1.1. Any other index gives -1.0, the same as a scale that was never
  // reported.
  static constexpr double kScales[] = {1.5, 2.0, 1.1, 1.2, 1.3, 1.4};
  return index >= 0 && index < static_cast<int64_t>(std::size(kScales)) ? kScales[index] : -1.0;
}

void KRPAccessLogNotifications::handleAudioMetricResultNotification(const Notification& notification) {
  const auto result = textAt(notification.userInfo, core_notification::info::AudioMetricResult);
  if (!result) return;
  // Only a value of exactly 1 marks the result as measured after the audio effect.
  updateAudioeMetric(*result,
                     integerValue(member(notification.userInfo, core_notification::info::AudioMetricAfterEffect)) == 1);
}

// Results from before and after the audio effect update separate events of the statistics, so
// neither overwrites the other. Text that isn't a JSON object, or a missing event, leaves the
// statistics as they are.
void KRPAccessLogNotifications::updateAudioeMetric(std::string_view result, bool isAfterAE) {
  const Value parsed = krp_JSONObject(result);
  if (!parsed.is_object()) return;
  const auto statistics = log_.statisticsData();
  const auto event = isAfterAE ? statistics->audioMetricAfterAEEffect() : statistics->audioMetricBeforeAEEffect();
  if (event) event->updateAudioMetricDetectResult(parsed);
}

}  // namespace brio
