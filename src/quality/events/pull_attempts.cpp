/*
 * Creates pull attempts for a player item and copies the player core's measurements into the
 * current one, which is the last event in the host's list. The host hands out copies of that list,
 * but the events in them are shared, so writes reach the stored attempts. When one attempt follows
 * another, the outgoing one gets its byte counts, waited time and stop record before the new one
 * is appended, because those steps address the last event. A snapshot reads common values by key,
 * adds fields for the event's transport class and ends with the pushing client's metadata.
 */
#include "quality/events/pull_attempts.h"

#include <algorithm>

#include <brio/global_manager.h>
#include <brio/media_vocabulary.h>

#include "platform/core_keys.h"
#include "platform/saturate.h"
#include "platform/value.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "settings/settings_manager.h"
#include "stream/player_item.h"
#include "stream/player_item_internal.h"
#include "stream/preferences.h"
#include "support/tool.h"

namespace brio {

namespace {

using PullStreamEventPtr = std::shared_ptr<KRPPlayerItemAccessLogPullStreamEvent>;

// Option identifiers are not core keys: they are mapped first, then narrowed to the int32_t that
// the player's getters take. Constants from core_key skip this step and go to the getters
// directly.
int32_t coreKey(OptionId option) { return saturate<int32_t>(KRPOption::keyForIdentifier(option)); }

int64_t int64ForOption(KRPPlayer& player, OptionId option) { return player.getInt64ValueForKey(coreKey(option)); }

// The result is a plain Date, so an optional date field assigned from it holds a value after a
// snapshot, whatever number the core returned.
Date dateForOption(KRPPlayer& player, OptionId option) { return krp_dateWithTimestamp(int64ForOption(player, option)); }

Date dateForKey(KRPPlayer& player, int32_t key) { return krp_dateWithTimestamp(player.getInt64ValueForKey(key)); }

// These values come from the global manager's hook, not from the player. The option number is
// passed as it is, without coreKey, together with the item's live session ID.
int64_t ferrowValue(const KRPPlayerItem& item, uint64_t number) {
  return integerValue(
      BrioPlayerGlobalManager::defaultManager().hook_ferrowGetValue(number, item.currentLiveStreamSessionID()));
}

/// Sizes the core doesn't know read -1; they are kept as 0.
uint64_t byteCount(int64_t value) { return value == -1 ? 0 : saturate<uint64_t>(value); }

/// The latest audio DTS of the attempts before `current`, from the latest back; `kTimestampNoneYet` when none
/// received audio.
int64_t previousLatestAudioPacketDTS(const KRPPullAttemptsHost::PullStreamEvents& events,
                                     const PullStreamEventPtr& current) {
  // With attempts whose latest audio DTS are 5000, none yet and the current one, the walk skips
  // the current attempt, passes over the silent one and returns 5000. An attempt that failed
  // before any audio therefore doesn't hide the one before it.
  for (auto attempt = events.rbegin(); attempt != events.rend(); ++attempt) {
    if (*attempt == current) continue;
    if ((*attempt)->latestAudioPacketDTS() != kTimestampNoneYet) return (*attempt)->latestAudioPacketDTS();
  }
  return kTimestampNoneYet;
}

// Every snapshot overwrites all of these dates; unlike the TCP connection dates, they are not
// frozen once the first frame has been viewed.
void updateRTSMilestones(KRPPlayerItemAccessLogRTSPullStreamEvent& event, KRPPlayer& player) {
  const std::pair<std::optional<Date> KRPPlayerItemAccessLogRTSPullStreamEvent::*, OptionId> milestones[] = {
      {&KRPPlayerItemAccessLogRTSPullStreamEvent::initializationFinishedDate, option::RtsInitializationFinished},
      {&KRPPlayerItemAccessLogRTSPullStreamEvent::SDPDNSFinishedDate, option::RtsDnsAnalysisEnd},
      {&KRPPlayerItemAccessLogRTSPullStreamEvent::SDPTCPConnectedDate, option::RtsTcpConnectEnd},
      {&KRPPlayerItemAccessLogRTSPullStreamEvent::SDPTLSHandshakeFinishedDate, option::RtsSignalTLSHandshakeFinished},
      {&KRPPlayerItemAccessLogRTSPullStreamEvent::SDPOfferSentDate, option::RtsSignalOfferSent},
      {&KRPPlayerItemAccessLogRTSPullStreamEvent::SDPAnswerReceivedDate, option::RtsTcpFirstPacketEnd},
      {&KRPPlayerItemAccessLogRTSPullStreamEvent::SDPAnswerUpdatedDate, option::RtsSignalAnswerUpdated},
      {&KRPPlayerItemAccessLogRTSPullStreamEvent::SDPIceConnectedDate, option::RtsIceConnected},
  };
  for (const auto& [field, option] : milestones) event.*field = dateForOption(player, option);
}

// Called only for CMAF events. `options` is an empty Value when the item has no preferences, so
// the enableAsync lookup has to cope with a missing member.
void updateCMAFMilestones(KRPPlayerItemAccessLogCMAFPullStreamEvent& event, KRPPlayer& player, const Value& options) {
  using Event = KRPPlayerItemAccessLogCMAFPullStreamEvent;
  // The two video HTTP entries use the same options as httpReqFinishTimeDate and
  // httpResFinishTimeDate in the general snapshot, which keeps them as raw integers instead of
  // dates.
  const std::pair<std::optional<Date> Event::*, OptionId> milestones[] = {
      {&Event::mpdDNSAnalysisEnd, 166},
      {&Event::mpdConnectTime, 167},
      {&Event::mpdHTTPRequestFinishTime, 168},
      {&Event::mpdTCPFirstPackageEnd, 169},
      {&Event::mpdHTTPResponseFinishTime, 170},
      {&Event::mpdTCPConnectTime, 171},
      {&Event::audioDNSAnalysisEnd, 172},
      {&Event::audioTCPConnectTime, 173},
      {&Event::audioHTTPRequestFinishTime, 174},
      {&Event::audioTCPFirstPacketTime, 175},
      {&Event::audioHTTPResponseFinishTime, 176},
      {&Event::audioFirstSegmentConnectTime, 177},
      {&Event::videoHTTPRequestFinishTime, option::HttpRequestFinish},
      {&Event::videoHTTPResponseFinishTime, option::HttpResponseFinish},
      {&Event::videoFirstSegmentConnectTime, 180},
  };
  // dateWithOptionIdentifier takes the option identifier itself, so coreKey must not be applied
  // here as it is for the RTS table.
  for (const auto& [field, option] : milestones) event.*field = player.dateWithOptionIdentifier(option);
  event.enableAsync = intValue(member(options, "EnableAsync"));
}

}  // namespace

KRPPullAttempts::KRPPullAttempts(KRPPullAttemptsHost& host, std::weak_ptr<KRPPlayerItem> playerItem)
    : host_(host), playerItem_(std::move(playerItem)) {}

// The setting is read on each call, so a change affects attempts made afterwards and not a checker
// that already exists. A null result is normal, and code that uses an event's checker has to allow
// for it.
std::shared_ptr<KRPSEIChecker> KRPPullAttempts::SEICheckerWithConfiguration(const Value& configuration) {
  if (!KRPSettingsManager::defaultManager().isPTSSyncedSEINotificationEnabled()) return nullptr;
  auto checker = KRPSEIChecker::checkerWithConfiguration(configuration);
  if (checker) checker->setDelegate(host_.checkerDelegate());
  return checker;
}

// Depends on the same PTS-synced SEI setting as the SEI checker, so turning that off leaves new
// attempts without either checker.
std::shared_ptr<KRPAbnormalStreamChecker> KRPPullAttempts::abnormalStreamCheckerWithConfiguration(
    const Value& configuration) {
  if (!KRPSettingsManager::defaultManager().isPTSSyncedSEINotificationEnabled()) return nullptr;
  auto checker = KRPAbnormalStreamChecker::checkerWithConfiguration(configuration);
  if (checker) checker->setDelegate(host_.checkerDelegate());
  return checker;
}

// The item must not be null, since it is dereferenced before the factory tests anything; both
// callers lock the weak pointer and check it first.
PullStreamEventPtr KRPPullAttempts::makePullStreamEvent(const std::shared_ptr<KRPPlayerItem>& item) {
  const auto preferences = item->preferences();
  const Value configuration = preferences ? preferences->options : Value();
  PullStreamEventPtr event = KRPPlayerItemAccessLogPullStreamEvent::pullStreamEventWithPlayerItem(item);
  // Has to come before the assignments below: the factory returns null when the item has no
  // internal part or no current URL.
  if (!event) return nullptr;
  event->abnormalStreamChecker = abnormalStreamCheckerWithConfiguration(configuration);
  event->SEIChecker = SEICheckerWithConfiguration(configuration);
  event->playURL = item->internal()->currentURL();
  event->pullStreamStartDate = currentDate();
  // Copies the start just taken instead of reading the clock again, so both dates are exactly
  // equal. Outside room play the field keeps its default.
  if (host_.inRoomPlay()) event->roomPlayStartDate = event->pullStreamStartDate;
  return event;
}

// Closes nothing, so it fits only a session without a current attempt; a later attempt must go
// through appendPullStreamEvent. A null event is passed on for the host to ignore.
void KRPPullAttempts::startFirstPullStreamEvent() {
  const auto item = playerItem_.lock();
  if (!item) return;
  host_.appendPullStreamEvent(makePullStreamEvent(item));
}

void KRPPullAttempts::appendPullStreamEvent() {
  // Must run before the append: it writes to the last event, which is still the outgoing attempt
  // at this point. Run later, it would put the old transfer's bytes into the new attempt.
  updateCurrentDownloadDataSize();
  const auto item = playerItem_.lock();
  if (!item) return;
  PullStreamEventPtr event = makePullStreamEvent(item);

  // This copy is taken before the append, so its last element is the outgoing attempt, and the
  // reference to it below stays valid whatever the host does to its own list.
  const auto events = host_.pullStreamEvents();
  if (!events.empty()) {
    const PullStreamEventPtr& previous = events.back();
    // A preview still open carries over to the new attempt. Its running time is counted from the
    // new attempt's own start, so the earlier part isn't counted twice.
    if (event) event->setStartPreviewDate(previous->startPreviewDate());
    if (const auto player = item->player.lock()) {
      previous->waitedTimeAfterFirstFrame = player->getInt64ValueForKey(core_key::WaitedAfterFirstFrame);
    }
    // Published while the previous attempt is still the current one, so the record is that attempt's.
    host_.logSessionStop();
  }
  // When no event could be made, the previous attempt has still been closed and logged above, yet
  // it remains the current one.
  host_.appendPullStreamEvent(std::move(event));
}

// Nothing is written unless the item, an attempt and the player all exist. If the player has gone,
// the attempt keeps the values of its last snapshot.
void KRPPullAttempts::updateCurrentPullStreamEvent() {
  const auto item = playerItem_.lock();
  if (!item) return;
  const auto events = host_.pullStreamEvents();
  if (events.empty()) return;
  const PullStreamEventPtr& current = events.back();
  const auto player = item->player.lock();
  if (!player) return;
  const auto preferences = item->preferences();
  const Value options = preferences ? preferences->options : Value();

  // Multiplying before dividing keeps small speeds: 999 bytes a second gives 7992 / 1000 = 7,
  // while dividing first would give 0. 250000 bytes a second gives 2000.
  Value context{
      {"video_buffer_time", player->getInt64ValueForKey(core_key::VideoBuffer)},
      {"audio_buffer_time", player->getInt64ValueForKey(core_key::AudioBuffer)},
      // Bytes a second to kilobits a second.
      {"download_speed", saturatingMul(player->getInt64ValueForKey(core_key::DownloadSpeed), 8) / 1000},
      {"nnsr_enabled", player->getIntValueForKey(coreKey(option::VideoProcessing))},
  };

  // A first audio DTS behind the last one of the attempt before means the stream went back in time on reconnect.
  const int64_t previous = previousLatestAudioPacketDTS(events, current);
  // With 9000 as the last DTS before, a first DTS of 8500 is a rollback; 9000 itself is not, as
  // the comparison is strict. If either side has no audio yet the flag stays 0, but both raw
  // values are still recorded.
  const int64_t first = current->firstAudioPacketDTS();
  const bool rollback =
      previous != kTimestampNoneYet && first != kTimestampNoneYet && current != events.front() && first < previous;
  context["first_audio_packet_dts_rollback"] = rollback ? 1 : 0;
  context["first_audio_packet_dts"] = first;
  context["previous_audio_packet_dts"] = previous;
  // Counts from 1, because the current attempt is already in the list: the second attempt has
  // index 2.
  context["index"] = static_cast<int64_t>(events.size());

  // The event's class was chosen from the format when it was made, so the cast tells which extra
  // values apply. An event that matches none of the three gets only the common fields.
  if (auto* rts = dynamic_cast<KRPPlayerItemAccessLogRTSPullStreamEvent*>(current.get())) {
    updateRTSMilestones(*rts, *player);
  } else if (auto* cmaf = dynamic_cast<KRPPlayerItemAccessLogCMAFPullStreamEvent*>(current.get())) {
    updateCMAFMilestones(*cmaf, *player, options);
  } else if (dynamic_cast<KRPPlayerItemAccessLogLLASHPullStreamEvent*>(current.get())) {
    context["abr_startup_bitrate"] = player->getIntValueForKey(coreKey(option::AbrStartupBitrate));
  }

  // The lambda is called at once, and only when the event has no address yet, so capturing the
  // local player by reference is enough.
  current->updateServerAddress([&player] { return player->getIPAddress(); });

  // Once the attempt has shown its first frame its connection is history: a later snapshot (at an error, at stop)
  // would read the core's next connection into it.
  if (!current->isFirstFrameViewed()) {
    // With ferrowPlay the connection times are taken from the stream-IO hook instead of the
    // player's keys. Both branches fill the same three fields, so the log code needn't know the
    // source.
    if (preferences && preferences->ferrowPlay) {
      current->playerDNSFinishedDate = krp_dateWithTimestamp(ferrowValue(*item, option::FerrowDnsResolved));
      current->setTCPConnectedDate(krp_dateWithTimestamp(ferrowValue(*item, option::FerrowTcpConnected)));
      current->TCPFirstPacketArrivedDate = krp_dateWithTimestamp(ferrowValue(*item, option::FerrowFirstPacketArrived));
    } else {
      current->playerDNSFinishedDate = dateForKey(*player, core_key::DnsResolved);
      current->setTCPConnectedDate(dateForKey(*player, core_key::TcpConnected));
      current->TCPFirstPacketArrivedDate = dateForKey(*player, core_key::FirstPacketArrived);
    }
  }

  const bool isRTS = dynamic_cast<KRPPlayerItemAccessLogRTSPullStreamEvent*>(current.get()) != nullptr;
  // Only RTS events have packet times of their own. For the others these dates read the same core
  // keys as the frame arrival dates below, so the two pairs agree.
  current->firstVideoPacketArrivedDate =
      isRTS ? dateForOption(*player, option::RtsFirstVideoPacketTime) : dateForKey(*player, core_key::FirstVideoPacket);
  current->firstAudioPacketArrivedDate =
      isRTS ? dateForOption(*player, option::RtsFirstAudioPacketTime) : dateForKey(*player, core_key::FirstAudioPacket);

  current->firstVideoFrameArrivedDate = dateForKey(*player, core_key::FirstVideoPacket);
  current->firstAudioFrameArrivedDate = dateForKey(*player, core_key::FirstAudioPacket);
  current->firstVideoFrameToDecodeDate = dateForOption(*player, option::FirstVideoFrameToDecodeTime);
  current->firstAudioFrameToDecodeDate = dateForOption(*player, option::FirstAudioFrameToDecodeTime);
  current->firstVideoFrameDecodedDate = dateForKey(*player, core_key::FirstVideoFrameDecoded);
  current->firstAudioFrameDecodedDate = dateForKey(*player, core_key::FirstAudioFrameDecoded);
  current->firstAudioFrameRenderDate = dateForKey(*player, core_key::FirstAudioFrameRendered);
  current->videoDeviceOpenStartDate = dateForKey(*player, core_key::VideoDeviceOpenStart);
  current->videoDeviceOpenEndDate = dateForKey(*player, core_key::VideoDeviceOpenEnd);
  current->audioDeviceOpenStartDate = dateForKey(*player, core_key::AudioDeviceOpenStart);
  current->audioDeviceOpenEndDate = dateForKey(*player, core_key::AudioDeviceOpenEnd);
  current->videoDeviceWaitStartDate = dateForOption(*player, option::VideoDeviceWaitStart);
  current->videoDeviceWaitEndDate = dateForOption(*player, option::VideoDeviceWaitEnd);

  // Replaces the whole context, so an entry from an earlier snapshot doesn't survive unless it was
  // set again above.
  current->contextInfo = std::move(context);
  current->setCurrentChloCount(player->getIntValueForKey(coreKey(option::ChloCount)));

  const std::pair<int64_t KRPPlayerItemAccessLogPullStreamEvent::*, OptionId> timestamps[] = {
      {&KRPPlayerItemAccessLogPullStreamEvent::playerOpenInputStartDate, option::PlayerOpenInputStart},
      {&KRPPlayerItemAccessLogPullStreamEvent::httpOpenStartDate, option::HttpOpenStart},
      {&KRPPlayerItemAccessLogPullStreamEvent::transOpenStartDate, option::TransOpenStart},
      {&KRPPlayerItemAccessLogPullStreamEvent::playerDnsAnalysisStartDate, option::PlayerDnsAnalysisStart},
      {&KRPPlayerItemAccessLogPullStreamEvent::socketCreateEndDate, option::SocketCreateEnd},
      {&KRPPlayerItemAccessLogPullStreamEvent::redirectHappenTimeDate, option::Redirected},
      {&KRPPlayerItemAccessLogPullStreamEvent::httpReqFinishTimeDate, option::HttpRequestFinish},
      {&KRPPlayerItemAccessLogPullStreamEvent::httpResFinishTimeDate, option::HttpResponseFinish},
      {&KRPPlayerItemAccessLogPullStreamEvent::streamInfoFindEndDate, option::StreamInfoFindEnd},
  };
  // Stored as the core's integers without conversion to Date; logInfo writes them out unchanged.
  for (const auto& [field, option] : timestamps) (*current).*field = int64ForOption(*player, option);

  current->videoCodecID = player->getInt64ValueForKey(core_key::VideoCodec);
  // Comes last and locks the item and player again, because it can also be called on its own
  // between snapshots.
  updatePushClientMetaDataInfo();
}

void KRPPullAttempts::updatePushClientMetaDataInfo() {
  const auto item = playerItem_.lock();
  if (!item) return;
  const auto events = host_.pullStreamEvents();
  if (events.empty()) return;
  const auto player = item->player.lock();
  if (!player) return;
  // The pushing client's text, from the stream: anything but a JSON object leaves the metadata as it was.
  Value metaData = parseJsonObject(player->getStringValueForKey(core_key::StreamMetaData).value_or(""));
  // Each new object replaces the earlier one completely; the members of the two are not merged.
  if (metaData.is_object()) events.back()->metaData = std::move(metaData);
}

// Fills the last attempt only, so it has to be called before a new one is appended. The two groups
// are independent: without a player the byte counts stay as they were, while the stream-IO flows
// are still refreshed.
void KRPPullAttempts::updateCurrentDownloadDataSize() {
  const auto events = host_.pullStreamEvents();
  if (events.empty()) return;
  const auto item = playerItem_.lock();
  if (!item) return;
  const PullStreamEventPtr& current = events.back();
  if (const auto player = item->player.lock()) {
    current->downloadedDataSizeInBytes = byteCount(player->getInt64ValueForKey(core_key::BytesTransferred));
    current->playSizeInBytes = byteCount(player->getInt64ValueForKey(core_key::BytesPlayed));
  }
  const auto preferences = item->preferences();
  if (preferences && preferences->ferrowPlay) {
    // Negative flow sizes become 0, so -1 is stored as 0. The two play times below are stored as
    // the hook gives them, negative values included.
    current->ferrowHttpFlowSizeInBytes = std::max<int64_t>(ferrowValue(*item, option::FerrowHttpFlowSize), 0);
    current->ferrowP2pFlowSizeInBytes = std::max<int64_t>(ferrowValue(*item, option::FerrowP2pFlowSize), 0);
    current->ferrowP2pMobileSizeInBytes = std::max<int64_t>(ferrowValue(*item, option::FerrowP2pMobileSize), 0);
    current->ferrowHttpIOPlayTimeMs = ferrowValue(*item, option::FerrowHttpIOPlayTime);
    current->ferrowP2pIOPlayTimeMs = ferrowValue(*item, option::FerrowP2pIOPlayTime);
  }
}

}  // namespace brio
