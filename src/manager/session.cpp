/*
 * Brackets each play of a manager with its set-up beforehand and its final records afterwards, and
 * passes events in between to the current item's access log. A play enters through willPlay, which
 * runs krp_play_common from a resting state and then publishes the start record; willStop and
 * endOpenPlay both lead to endPlaySession, which writes the closing records and tells the strategy
 * modules. openStart_ ties the two ends together by remembering whose start record is still open.
 * During set-up, session identifiers come first, then the strategy answers, then the player
 * options, because later steps read what earlier ones stored on the item and in the internals.
 */
#include "manager/session.h"

#include <brio/global_manager.h>
#include <brio/log_manager.h>
#include <brio/player.h>

#include "manager/manager_internals.h"
#include "manager/public_api.h"
#include "platform/core_keys.h"
#include "platform/saturate.h"
#include "platform/value.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "quality/abr_accounting.h"
#include "quality/access_log.h"
#include "quality/debug_information.h"
#include "quality/stall_accounting.h"
#include "settings/setting_manager.h"
#include "settings/settings_manager.h"
#include "stream/playable_url_forms.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/dictionary_accessors.h"
#include "support/log.h"
#include "support/tool.h"

namespace brio {

namespace {

// Handed on through data() as a C string, so it has to stay a view of a whole literal, which ends
// in a null character.
constexpr std::string_view kClassName = "KRPManager";
constexpr std::string_view kStrategyConfigTag = "strategy_config";
/// The stream-IO module's option that carries the player's real-time data (the audio buffered, in milliseconds).
constexpr OptionId kFerrowRealTimeDataOption = option::FerrowRealTimeData;
constexpr Seconds kFerrowTaskInterval{0.3};

KRPSettingsManager& settingsStore() { return KRPSettingsManager::defaultManager(); }

// The comparison is made on the double, so 1 and 1.0 both count; a missing member or a value of
// another type gives false.
bool isNumberOne(const Value& value) { return isNumber(value) && doubleValue(value) == 1.0; }

/// The application name: the second component of the CDN URL's path ("live" of "/live/stream.flv"), else empty.
std::string applicationNameOf(const std::optional<Url>& url) {
  if (!url) return {};
  const auto cdn = Url::parse(krp_CDNPlayURL(*url));
  if (!cdn) return {};
  const auto components = cdn->pathComponents();
  // The application name sits at index 1, so the leading slash has to count as component 0. The
  // size check turns a shorter path into an empty name instead of a read past the end.
  return components.size() >= 2 ? components[1] : std::string();
}

/// The 64-bit value of a facade option, when it holds a number.
std::optional<int64_t> numberOfOption(KRPPlayer& player, OptionId identifier) {
  const auto option = player.optionForIdentifier(identifier);
  // The option's value is a variant: a missing option, an alternative other than Value and a Value
  // that is no number all end as nullopt, which recordLastAVRenderTs turns into 0.
  const auto* value = option ? std::get_if<Value>(&option->value()) : nullptr;
  return value && isNumber(*value) ? std::optional(integerValue(*value)) : std::nullopt;
}

}  // namespace

// ---- The steps of the player's own operations ---------------------------------------------------------------------

bool KRPManagerSession::willPlay() {
  auto& internals = internalsOf(manager_);
  if (!internals.preferences()) return false;
  const auto state = internals.state;
  // From Idle, Stopped or Closed the whole set-up runs and the start record follows. From Prepared
  // only the record is written, since prepare has already run the set-up. From any other state,
  // such as Paused, neither happens and play simply goes on.
  const bool startsSession =
      state == KRPManagerStateIdle || state == KRPManagerStateStopped || state == KRPManagerStateClosed;
  if (startsSession) {
    // Has to precede the set-up, which clears the log's events and renews the session identifiers;
    // the final records of the earlier play would otherwise be written against the new session.
    endOpenPlay();
    // The set-up may stop the player itself (the format choice gives up an RTS preload with a reset); that stop
    // ends the preload, not the app's play.
    krp_play_common();
  }
  if (startsSession || state == KRPManagerStatePrepared) {
    if (const auto log = internals.accessLog()) {
      // Set ahead of the record rather than after it: a stop made from inside the record reaches
      // willStop while the state is not yet Playing, and this pointer is then the only sign that
      // there is a play to close.
      openStart_ = log;
      // Read after the set-up, so a stop begun there is not counted. If the count is 3 here and 4
      // after the record, a listener has stopped the play and the caller must not go on.
      const uint64_t stopsBefore = internals.playback.stopsBegun();
      log->logPlaybackStartWithNEQInfo(internals.NEQInfo);
      // A listener that stopped, closed or reset the player from inside the start record has called the play off.
      if (internals.playback.stopsBegun() != stopsBefore) return false;
    }
  }
  return true;
}

void KRPManagerSession::willPlayURL() {
  auto& internals = internalsOf(manager_);
  // Without an item the identifier and smooth-switch steps do nothing, while the settings and the
  // user's properties are still applied.
  const auto item = internals.currentItem();
  updateLiveStreamSession();
  if (item) item->bizSessionID = internals.bizSessionId;
  resetSmoothlySwitch();
  const auto log = internals.accessLog();
  if (log) log->pcdnGroupIdList.clearPcdnGroupList();
  // Settings first, the user's properties second: where both write the same option, the user's
  // value is the one that stands. krp_play_common keeps the same order.
  internals.configure.configPlayerWithSettings();
  configPlayerWithUsers();
  if (stallCounterEnable && log) log->startCounterStallTimerWithIntervalInMillSecond(stallCounterIntervalInMillSeconds);
  if (item && item->enableUseTzn) internals.modules.hooking_setAppInfoBySessionId();
}

// The log's timers are ended whatever the state, even when there is no play to close. The final
// records need both an item and a started play, so a stop from a resting state writes none.
void KRPManagerSession::willStop(const std::shared_ptr<KRPPlayerItem>& item) {
  auto& internals = internalsOf(manager_);
  const auto log = internals.accessLog();
  if (log) {
    log->invalidTimerStallCounterTimer();
    log->invalidSilenceLogTimer();
  }
  // The state alone would miss a play whose start record is out but which never reached Playing.
  // The test for a non-null log matters: an expired or empty openStart_ locks to null and would
  // otherwise compare equal to a missing log.
  const bool started = internals.state == KRPManagerStatePlaying || internals.state == KRPManagerStatePaused ||
                       (log && openStart_.lock() == log);
  if (!item || !started) return;
  endPlaySession(item, log);
}

void KRPManagerSession::endOpenPlay() {
  auto& internals = internalsOf(manager_);
  const auto log = internals.accessLog();
  // Acts only when the open record belongs to the current item's log. endPlaySession clears the
  // pointer, so a second call finds nothing open and the play is closed once.
  if (log && openStart_.lock() == log) endPlaySession(internals.currentItem(), log);
}

void KRPManagerSession::endPlaySession(const std::shared_ptr<KRPPlayerItem>& item,
                                       const std::shared_ptr<KRPPlayerItemAccessLog>& log) {
  auto& internals = internalsOf(manager_);
  // Cleared before any record is written, so that endOpenPlay called by a listener from inside the
  // records below does not close the same play again. It is cleared even when there is no item to
  // report on.
  openStart_.reset();
  if (!item) return;

  // The render type and the trace configuration go into the log ahead of logPlaybackStop, so they
  // are already there when the stop is recorded.
  if (log) log->logPlayerRenderType(internals.options.playerViewRenderType());
  if (settingsStore().enableSetCommonTraceConfig()) setCommonTraceConfig();
  if (log) log->logPlaybackStop();

  // The stopping play's item, which a listener may have replaced from inside the records above.
  const bool usesStrategyModule = item->enableUseTzn;
  // Either a strategy request handler or the item's own flag is enough for the stopPlaySession
  // message; the two hooking calls after it are made for the flag alone.
  if (!internals.strategyInfoRequest && !usesStrategyModule) return;
  Value info = log ? log->debugInfo().stopPlaySessionInfo() : Value::object();
  // Keys are assigned to this value below, which needs an object, so any other kind of answer from
  // the log is replaced by an empty one.
  if (!info.is_object()) info = Value::object();
  const auto player = internals.player();
  const int64_t bytesPerSecond = player ? player->getInt64ValueForKey(core_key::DownloadSpeed) : 0;
  // Bytes per second become kilobits per second: 250000 * 8 / 1000 gives 2000. The multiplication
  // saturates, so a huge reading cannot wrap to a negative speed; without a player the speed is 0.
  info["download_speed"] = saturatingMul(bytesPerSecond, 8) / 1000;
  const auto& connectionType = member(internals.NEQInfo, "net_effective_connection_type");
  info["connect_type"] = isNumber(connectionType) ? integerValue(connectionType) : 0;
  internals.modules.strategyInfoRequest(item.get(), "stopPlaySession", info);
  if (!usesStrategyModule) return;
  internals.modules.hooking_strategyInfoRequest(
      "getConfigAndStrategyByIntKey", {{"sdkType", 2}, {"stream_session_vv_id", valueOrNull(item->liveVVSessionID)}});
  // Undoes hooking_setAppInfoBySessionId from willPlayURL; both depend on the item's enableUseTzn.
  internals.modules.hooking_removeAppInfoBySessionId();
}

// ---- The steps of other concerns' operations ----------------------------------------------------------------------

void KRPManagerSession::willSwitchPreferences(const std::shared_ptr<KRPPlayerItemPreferences>& from,
                                              const std::shared_ptr<KRPPlayerItemPreferences>& to,
                                              const Value& userInfo) {
  // When accessLog() gives null the event goes unrecorded and nothing else happens; the other
  // steps of this section treat a missing log the same way.
  if (const auto log = internalsOf(manager_).accessLog()) log->stalls().logPreferencesSwitchFrom(from, to, userInfo);
}

void KRPManagerSession::willReceiveError(const Error& error) {
  if (const auto log = internalsOf(manager_).accessLog()) log->stalls().logErrorReceived(error);
}

void KRPManagerSession::willRetry() {
  if (const auto log = internalsOf(manager_).accessLog()) log->stalls().logRetryStart();
}

void KRPManagerSession::willUpdateSEI(const Value& from, const Value& to) {
  if (const auto log = internalsOf(manager_).accessLog()) log->streamInputs().logSEIDidUpdateFrom(from, to);
}

void KRPManagerSession::willRenderFrame(int32_t streamType, int64_t DTS, int64_t PTS, const Value& frameInfo) {
  // The lock only pins the item while its log is taken: the write may publish a record, whose listener may
  // replace the item, which takes the same lock.
  std::shared_ptr<KRPPlayerItemAccessLog> log;
  {
    std::lock_guard lock(internalsOf(manager_).itemLock);
    log = internalsOf(manager_).accessLog();
  }
  if (log) log->streamInputs().logFrameWillRenderWithType(streamType, DTS, PTS, frameInfo);
}

void KRPManagerSession::willReceivePacket(int32_t streamType, int64_t DTS, int64_t PTS, const Value& packetInfo) {
  std::shared_ptr<KRPPlayerItemAccessLog> log;
  {
    // Taken for the same reason as in willRenderFrame. The shared pointer copied under the lock
    // keeps the log alive for the write, even if the item is replaced in between.
    std::lock_guard lock(internalsOf(manager_).itemLock);
    log = internalsOf(manager_).accessLog();
  }
  if (log) log->streamInputs().logPacketDidReceiveWithType(streamType, DTS, PTS, packetInfo);
}

void KRPManagerSession::willSwitchBitrateAutomatically(int64_t previousBitrate, int64_t currentBitrate) {
  auto& internals = internalsOf(manager_);
  // Both bitrates are translated through the current item's lists, so this has to run while that
  // item is still in place. A bitrate that maps to no resolution appears as "none", as in
  // "abr_none_to_none" when neither is known.
  const auto from = internals.switching.mediaResolutionTypeWithVideoBitrate(previousBitrate);
  const auto to = internals.switching.mediaResolutionTypeWithVideoBitrate(currentBitrate);
  const auto preferences = internals.preferences();
  const bool smoothly = preferences && preferences->enableSmoothlySwitch;
  // -1 is what resetSmoothSwitch leaves behind and is reported as 0, meaning no smooth switch was
  // asked for. A request with reason 0 is reported as 1, and one with any other reason as 2.
  const int64_t reason = internals.smoothSwitchReason;
  const Value info = {
      {"abr_switch_info", fmt::format("abr_{}_to_{}", from.value_or("none"), to.value_or("none"))},
      {"target_resoultion", to.value_or("none")},
      {"smoothly_switch", smoothly ? 1 : 0},
      {"external_smooth_switch", reason == -1  ? 0
                                 : reason == 0 ? 1
                                               : 2},
  };
  // Only passed along as a flag: the log is called in both cases and is told whether the ABR
  // record is to be reported.
  const bool reportsABRSwitch = !internals.llash.shouldReplaceABRSwitchReportingWithLLASHSwitch();
  if (const auto log = internals.accessLog()) {
    log->abr().logVideoDidAutomaticallySwitchFromPreviousBitrate(previousBitrate, currentBitrate, info,
                                                                 reportsABRSwitch);
  }
}

void KRPManagerSession::didSwitchHASResolution(const std::optional<std::string>& from,
                                               const std::optional<std::string>& to,
                                               const std::optional<Error>& error) {
  if (const auto log = internalsOf(manager_).accessLog()) log->stalls().logHASSwitchResolutionFrom(from, to, error);
}

// ---- Play set-up --------------------------------------------------------------------------------------------------

void KRPManagerSession::krp_play_common() {
  // Shared by willPlay and prepare. It works on the current item, so the item must be in place
  // before the call; without an item or a variant nothing is reset or sent.
  auto& internals = internalsOf(manager_);
  const auto item = internals.currentItem();
  const auto preferences = internals.preferences();
  if (!item || !preferences) return;

  resetManagerCacheWhenPlay();
  const auto log = internals.accessLog();
  if (log) {
    // Emptied before the preview status is written, so that the clearing cannot touch what belongs
    // to the new play.
    log->removeAllEvents();
    log->stalls().handlePreviewStatusChange(isNumberOne(member(internals.monitoringUserInfo, "is_preview")));
  }
  // A preload that already has its answer keeps the live-stream identifier it was made with; any
  // other start gets a new one.
  if (!(internals.playback.isPreloading() && internals.playback.preloadHasAnswer())) updateLiveStreamSession();
  item->bizSessionID = internals.bizSessionId;
  // Copied after the refresh above, so it holds this play's identifier. endPlaySession sends it as
  // stream_session_vv_id; willPlayURL copies only bizSessionID again and does not assign this one.
  item->liveVVSessionID = item->currentLiveStreamSessionID();
  const auto& enableUseTzn = member(preferences->options, "EnableUseTZN");
  // An absent or non-numeric option leaves the item's flag as it was; a number other than 1
  // switches it off.
  if (isNumber(enableUseTzn)) item->enableUseTzn = isNumberOne(enableUseTzn);

  const Value NEQInfo =
      internals.modules.strategyInfoRequest("updateValueForKey", {{"krp_strategy_info_request_key", "qznet_nqe_info"}});
  // A null answer keeps the network information of the previous request, which willPlay puts into
  // the start record and endPlaySession reads for the connection type.
  if (!NEQInfo.is_null()) internals.NEQInfo = NEQInfo;

  // Worked out before the startPlaySession request, which carries it.
  internals.orrinName = applicationNameOf(item->URLWithPreferences(preferences));
  const Value answer = internals.modules.strategyInfoRequest(
      "startPlaySession",
      {{"vbitrate", preferences->defaultVideoBitrateInKbps()}, {"orrinName", internals.orrinName.value_or("")}});
  const auto& transParams = member(answer, "personalTransParams");
  // Without an object here the item keeps its earlier parameters and bandwidth; -1 is written only
  // when the object is present but has no numeric Bandwidth. With numbers: 500 becomes 512000,
  // while 2097152 would reach 2^31 and is held at 2147483647.
  if (transParams.is_object()) {
    item->updateCurrentPersonalTransParams(transParams);
    const auto& bandwidth = member(transParams, "Bandwidth");
    // Kilobytes per second from outside, kept as bytes in 32 bits: saturated, never wrapped.
    item->strategyBandWidth =
        isNumber(bandwidth) ? saturate<int32_t>(saturatingMul(integerValue(bandwidth), 1024)) : -1;
  }
  const auto& dynamicSrType = member(answer, "dynamicSrType");
  if (isNumber(dynamicSrType)) item->dynamicSrType = integerValue(dynamicSrType);

  internals.modules.hooking_configStrategyListInfo();
  resetSmoothlySwitch();
  internals.configure.configPlayerWithSettings();
  configPlayerWithUsers();
  const bool prepareOptimized = settingsStore().enablePlayerPrepareOptimize() != 0;
  // Written at every set-up, also as 0, so the value of an earlier play does not linger. It is 1
  // only when the setting is on and prepare has marked the player as pre-created.
  setOption(Value(prepareOptimized && internals.playback.preCreatedPlayer ? 1 : 0), option::PreCreatedPlayer);
}

void KRPManagerSession::resetManagerCacheWhenPlay() {
  auto& internals = internalsOf(manager_);
  // Puts the retry values back to 5.0 and 50 and lifts the controller's stop flag, so that limits
  // changed or retries halted during an earlier play do not carry over into this one.
  internals.playback.shouldPlayerCloseWithoutStop = false;
  internals.shouldUseMaxRetryTimeInError = false;
  internals.retryTimeIntervalInError = 5.0;
  internals.retryMaximumTimesInError = 50;
  internals.controller->shouldStopRetry = false;
}

void KRPManagerSession::resetSmoothlySwitch() {
  const auto item = internalsOf(manager_).currentItem();
  if (!item) return;
  // Walks the item's original list, whose entries may be null. A variant with the flag off is
  // refused by smoothlySwitchCurrentItemResolution until the flag is set again.
  for (const auto& preferences : item->originSupportedPreferences()) {
    if (preferences) preferences->enableSmoothlySwitch = false;
  }
}

void KRPManagerSession::configPlayerWithUsers() {
  auto& internals = internalsOf(manager_);
  setOption(Value(internals.enableIgnoreAudioInterruption ? 1 : 0), option::IgnoreAudioInterruption);
  // Only what the app or a remote configuration set is applied. Several properties write process-wide settings,
  // which beat the host's settings source: the built-in defaults (and the built-in decoder list that forbids the
  // software H.265 decoder) would replace the host's values for good at the first play.
  const Value finalOptions =
      BrioPlayerSettingManager::sharedInstance().appAndRemoteSettingOrOptions(internals.userSetOptionOrSettings);
  const std::string line = fmt::format("user setting or option : {} \n the final setting or option : {}",
                                       describe(internals.userSetOptionOrSettings), describe(finalOptions));
  // The line goes in as an argument to "%s" and not as the format itself, because the user's
  // values may contain percent signs.
  BrioPlayerLogManager::writeLogLevel(1, kStrategyConfigTag, kClassName.data(), "-[KRPManager configPlayerWithUsers]",
                                      __LINE__, "%s", line.c_str());
  for (const auto& [key, value] : finalOptions.items()) public_api::_setProperty(manager_, key, value);
  setOption(Value(internals.configuration.enableBinarySei ? 1 : 0), option::BinarySei);
}

void KRPManagerSession::setCommonTraceConfig() {
  auto& internals = internalsOf(manager_);
  const auto log = internals.accessLog();
  if (!log) return;
  const auto item = internals.currentItem();
  if (item && item->enableUseTzn) {
    const Value answer = internals.modules.hooking_strategyInfoRequest(
        "excuteCommand", {{"command_key", "get_strategy_common_trace_info"}});
    const auto& result = member(answer, "result");
    // A null result is logged as no trace, a string goes in as its text, and any other value is
    // written out as JSON.
    log->debugInfo().logStrategyCommonTraceInfo(result.is_null()     ? std::nullopt
                                                : result.is_string() ? asText(result)
                                                                     : std::optional(writeJson(result)));
  }
  // Written whether or not the item uses the strategy module; without a variant the trace is
  // passed as nullopt.
  const auto preferences = internals.preferences();
  log->debugInfo().logOrrinCommonTraceInfo(preferences ? preferences->commonOrrinTrace : std::nullopt);
}

void KRPManagerSession::updateLiveStreamSession() {
  auto& internals = internalsOf(manager_);
  const auto item = internals.currentItem();
  if (!item) return;
  // The item's identifier is renewed before the log is asked for its session, so the LLASH
  // parameters get what the log reports after the renewal, or nullopt when there is no log.
  item->updateLiveStreamSessionID();
  const auto log = internals.accessLog();
  internals.llash.updateLLASHReqParamsWithSessionID(log ? log->currentSessionID() : std::nullopt);
}

// ---- Pre-created player, pull restart -----------------------------------------------------------------------------

void KRPManagerSession::prepare(std::shared_ptr<KRPPlayerItem> item) {
  auto& internals = internalsOf(manager_);
  // A missing item and an item without a variant are turned away alike, before any state is
  // touched.
  const auto preferences = item ? item->preferences() : nullptr;
  if (!preferences) {
    log::warning("Input item is null.");
    return;
  }
  const auto state = internals.state;
  if (state == KRPManagerStatePlaying || state == KRPManagerStatePrepared || state == KRPManagerStatePaused) {
    log::warning("Player state:{}, should not call prepare.", static_cast<int64_t>(state));
    return;
  }
  if (preferences->suggestedFormatType() == KRPMediaFormatTypeLLS) {
    log::warning("rts room, please not invoke prepare");
    return;
  }
  // Stored before it is tested, so a refused call also leaves the flag at false for the next
  // set-up to read.
  internals.playback.preCreatedPlayer = settingsStore().enablePreCreatedPlayer() != 0;
  if (!internals.playback.preCreatedPlayer) {
    log::warning("Not enable Pre-Created player feature, should not call prepare.");
    return;
  }
  log::info("call KRPManager prepare.");
  // With the state at Prepared, the willPlay of the first play skips the set-up and still
  // publishes the start record.
  internals.state = KRPManagerStatePrepared;
  // The item has to be in place before krp_play_common, which takes it from the internals. The
  // parameter is moved from here and must not be used afterwards.
  internals.playback.internalReplaceItem(std::move(item));
  krp_play_common();
  internals.playback.playInternal();
}

bool KRPManagerSession::setPullControlMessageInfo(const std::optional<std::string>& message) {
  auto& internals = internalsOf(manager_);
  log::info("{}: {}", kClassName, "-[KRPManager setPullControlMessageInfo:]");
  // Tested before the message itself, so with the setting off even a null or malformed message is
  // answered with true.
  if (!settingsStore().enableReportPullRestart()) {
    log::info("controlMessage disable by setting");
    return true;
  }
  if (!message) {
    log::write(log::Trace, "controlMessage invalid param");
    return false;
  }
  const Value parsed = krp_JSONObject(*message);
  if (!parsed.is_object()) {
    log::write(log::Trace, "controlMessage, not json");
    return false;
  }
  if (pull_control::controlMsg_Command(parsed) != "pull_restart") {
    log::write(log::Trace, "controlMessage, no pull restart cmd");
    return false;
  }
  const auto paramsText = pull_control::controlMsg_Params(parsed);
  if (!paramsText) {
    log::write(log::Trace, "controlMessage, no params");
    return false;
  }
  // The message is JSON in two layers: the outer object carries its parameters as text, which is
  // parsed a second time here.
  const Value params = krp_JSONObject(*paramsText);
  if (!params.is_object()) {
    log::write(log::Trace, "controlMessage, no params obj");
    return false;
  }
  const auto log = internals.accessLog();
  // With stream data the render times are captured now and handed to the item. Without it,
  // recordLastRenderTsInStop asks for the capture at a later stop, and -1 makes that capture read
  // fresh values.
  if (pull_control::controlMsg_StreamData(params)) {
    recordLastAVRenderTs();
    if (const auto item = internals.currentItem()) {
      const int64_t start = log ? log->startPlayTimeTs() : 0;
      // A captured 0 means that no time was available, so the play's start time stands in: 0 with
      // a start of 1000 gives 1000, while 5200 stays 5200. Without a log the substitute is 0.
      item->lastAudioRenderTs = lastAudioRenderTs > 0 ? lastAudioRenderTs : start;
      item->lastVideoRenderTs = lastVideoRenderTs > 0 ? lastVideoRenderTs : start;
      log::info("controlMessage, lastAudioRenderTime: {}, lastVideoRenderTime: {}", item->lastAudioRenderTs,
                item->lastVideoRenderTs);
    }
    if (log) log->debugInfo().logPullRestart();
    recordLastRenderTsInStop = false;
    // Must follow the copies to the item. Resetting the audio time alone is enough, because
    // recordLastAVRenderTs looks only at that one before it reads both again.
    lastAudioRenderTs = -1;
  } else {
    recordLastRenderTsInStop = true;
    lastAudioRenderTs = -1;
    if (log) log->debugInfo().logPullRestartRecvCmd(message);
  }
  return true;
}

void KRPManagerSession::recordLastAVRenderTs() {
  // The audio time guards both values. A missing player or option stores 0 and not -1, so a failed
  // capture also counts as taken until something resets it.
  if (lastAudioRenderTs != -1) return;
  const auto player = internalsOf(manager_).player();
  lastAudioRenderTs = player ? numberOfOption(*player, option::LastAudioRenderTimestamp).value_or(0) : 0;
  lastVideoRenderTs = player ? numberOfOption(*player, option::LastVideoRenderTimestamp).value_or(0) : 0;
}

// ---- Stream-IO real-time data -------------------------------------------------------------------------------------

void KRPManagerSession::startFerrowTask() {
  // Ends a timer that is still running, so repeated starts leave a single one.
  inValidTaskTimer();
  // The timer lives inside the manager's own internals; a strong pointer in its callback would
  // keep the manager alive for as long as the timer exists.
  const std::weak_ptr<KRPManager> weak = manager_.weak_from_this();
  pcdnTaskTimer = Timer(kFerrowTaskInterval, true, [weak] {
    if (const auto manager = weak.lock()) internalsOf(*manager).session.ferrowSetPlayerRealTimeData();
  });
  pcdnTaskTimer.schedule();
}

void KRPManagerSession::stopFerrowTask() { inValidTaskTimer(); }

void KRPManagerSession::inValidTaskTimer() {
  pcdnTaskTimer.invalidate();
  pcdnTaskTimer = Timer();
}

void KRPManagerSession::ferrowSetPlayerRealTimeData() {
  auto& internals = internalsOf(manager_);
  const auto player = internals.player();
  if (!player) return;
  const int64_t value = player->getInt64ValueForKey(core_key::AudioBuffer);
  // A buffer of 0 is a real measurement and is passed on; only -1 is held back.
  if (value == -1) return;  // nothing measured yet
  const auto item = internals.currentItem();
  const auto sessionID = item ? std::optional(item->currentLiveStreamSessionID()) : std::nullopt;
  const auto option = KRPOption::optionWithValue(Value(value), kFerrowRealTimeDataOption);
  BrioPlayerGlobalManager::defaultManager().hook_ferrowSetValue(*option, sessionID);
}

// ---- Helpers ------------------------------------------------------------------------------------------------------

void KRPManagerSession::setOption(const Value& value, int64_t identifier) {
  internalsOf(manager_).options.setOptionValue(value, identifier);
}

}  // namespace brio
