/*
 * Turns stream-side input into access log events, checker input and stored report data. JSON SEI
 * updates go to the arrival check, the link comparison and the push-stall report, which uses up
 * the stall time gathered through the atomics. Binary algorithm SEI is decoded into JSON texts
 * that pile up under the mutex until a report takes them. Frames and packets are wrapped with
 * their stream type and timestamps and passed to whichever checkers the host currently returns.
 * Events, stall records and the latest audio DTS go through the host, while the algorithm entries
 * and the cross-talk object stay here under the mutex.
 */
#include "quality/checkers/stream_inputs.h"

#include <algorithm>
#include <utility>

#include "platform/core_taps.h"
#include "platform/saturate.h"
#include "platform/value.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/dictionary_accessors.h"
#include "support/tool.h"

namespace brio {

namespace {

// The algorithm types of binary algorithm SEI that the client may run itself.
constexpr int32_t kAlgorithmSharpening = 5;
constexpr int32_t kAlgorithmSuperResolution = 6;
constexpr int32_t kAlgorithmSDRToHDR = 8;

// Layout of a binary algorithm SEI payload, little-endian 16-bit numbers.
constexpr size_t kItemCountOffset = 6;
// A single byte, unlike the 16-bit numbers around it; zero means the payload reports no change.
constexpr size_t kChangeFlagOffset = 9;
constexpr size_t kFirstItemOffset = 10;
// Three 16-bit numbers: the length of the body that follows, the algorithm type and its value.
constexpr size_t kItemHeaderSize = 6;
constexpr uint16_t kMaxItemCount = 65280;

// The low byte comes first, so the bytes 0x34 0x12 give 0x1234. Nothing is checked here: the
// caller must make sure that offset + 1 is inside the span.
uint16_t readUInt16(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::string textOrNone(const Value& object, std::string_view key) { return textAt(object, key).value_or("none"); }

// An entry that isn't an object or has no "islive" counts as not live.
bool isLiveEntry(const Value& entry) { return entry.is_object() && boolAt(entry, "islive").value_or(false); }

}  // namespace

KRPAccessLogStreamInputs::KRPAccessLogStreamInputs(KRPStreamInputsHost& host, std::weak_ptr<KRPPlayerItem> playerItem)
    : host_(host), playerItem_(std::move(playerItem)) {}

// ---- SEI messages -------------------------------------------------------------------------------------------------

void KRPAccessLogStreamInputs::logSEIDidUpdateFrom(const Value& oldSEI, const Value& newSEI) {
  if (newSEI.is_object()) {
    if (const std::optional<std::string> text = krp_JSONString(newSEI)) checkReceivedStringifiedSEI(*text);
  }
  logLinkStateChangeWithOldSEI(oldSEI, newSEI);
  // The pushing side's stalls are worth a report only once this side has shown a frame and stalled since.
  if ((pushBufferTime_ > 0 || isHappenedRenderStall_) && host_.firstFrameRenderedDate()) {
    logPushQos(newSEI);
    // Cleared only after logPushQos, which reads both values. They are cleared even when the SEI
    // carried no push quality, so a stall is matched with the first SEI that gets this far and not
    // with a later one.
    pushBufferTime_ = 0;
    isHappenedRenderStall_ = false;
  }
}

void KRPAccessLogStreamInputs::checkReceivedStringifiedSEI(const std::string& text) {
  const std::shared_ptr<KRPSEIChecker> checker = host_.currentStreamCheckers().SEIChecker;
  if (!checker) return;
  // The SEI arrives here as bare text, without a frame to take a DTS or PTS from, so both are
  // passed as not known yet.
  if (const std::optional<KRPSEI> sei = KRPSEI::SEIWithData(text, kTimestampNoneYet, kTimestampNoneYet)) {
    checker->checkForArrivalRate(*sei);
  }
}

// Compares two successive SEI messages and reports only the transition, so a link that simply goes
// on publishes nothing. Both must be key frame SEI and neither may come from Corvo; otherwise a
// missing SDK mark would not tell anything about a link.
void KRPAccessLogStreamInputs::logLinkStateChangeWithOldSEI(const Value& oldSEI, const Value& newSEI) {
  if (!oldSEI.is_object() || !newSEI.is_object()) return;
  const SeiMessage previous(oldSEI);
  const SeiMessage current(newSEI);
  if (!previous.isKeyFrameSEI() || !current.isKeyFrameSEI() || previous.isFromCorvo() || current.isFromCorvo()) {
    return;
  }
  // The pusher's own SDK stops stamping the SEI when a co-host link takes over the stream, and resumes after it.
  if (previous.isFromQzLiveSDK() && !current.isFromQzLiveSDK()) {
    // Both events take the channel from the message without the SDK mark: the new one at the
    // start, the old one at the end. That way the two events name the channel seen during the
    // link.
    host_.publishEvent("link", {{"channel_id", current.channelID().value_or("none")}, {"info", "start"}});
  } else if (!previous.isFromQzLiveSDK() && current.isFromQzLiveSDK()) {
    host_.publishEvent("link", {{"channel_id", previous.channelID().value_or("none")}, {"info", "end"}});
  }
}

// Combines two sources: the pushing side's "push_qos" lists say which kinds of stall happened
// there, and pushBufferTime_ says how long this side waited. Must run before the caller clears the
// gathered stall state.
void KRPAccessLogStreamInputs::logPushQos(const Value& SEI) {
  const SeiMessage message(SEI);
  const Value& qos = message.pushQos();
  if (qos.is_null()) return;

  // Read once, so that all fields of this report use the same duration even if another thread adds
  // a stall meanwhile.
  const int64_t bufferTime = pushBufferTime_;
  const std::optional<Date> firstFrame = host_.firstFrameRenderedDate();
  const int64_t sinceFirstFrame = firstFrame ? krp_relativeTimestampSinceDate(currentDate(), *firstFrame) : 0;
  const auto present = [](const Value& object, std::string_view key) {
    return hasMember(object, key) && !member(object, key).is_null();
  };

  KRPPushRenderStall stall;
  stall.durationSinceFirstFrame = sinceFirstFrame;
  stall.seiSource = message.SEISource();
  if (const Value& audio = objectAt(qos, "audio_stall"); audio.is_object()) {
    stall.audioCaptureStallTime = KRPTool::sumIntArray(member(audio, "0"));
    // Only the presence of "2" matters, not its content: the time reported is this side's. With
    // 300 ms gathered, an entry "2": [5] gives 300, and a missing or null "2" gives 0.
    stall.audioSendStallTime = present(audio, "2") ? bufferTime : 0;
  }
  if (const Value& video = objectAt(qos, "video_stall"); video.is_object()) {
    stall.videoCaptureStallTime = KRPTool::sumIntArray(member(video, "0"));
    stall.videoDropStallTime = KRPTool::sumIntArray(member(video, "1"));
    stall.videoSendStallTime = present(video, "2") ? bufferTime : 0;
  }
  // The retry total grows whenever the key is present, whether or not one of the stall records
  // below is sent.
  if (present(qos, "push_retry_stall")) {
    host_.appendPushRetryStall(bufferTime);
    stall.pushRetryArray = arrayAt(qos, "push_retry_stall");
  }

  // The send times are copies of bufferTime, so they are nonzero only when it is; the extra test
  // keeps a negative duration, which setPushBufferTime would accept, out of the push stall record.
  if ((stall.audioSendStallTime != 0 || stall.videoSendStallTime != 0) && bufferTime > 0) {
    host_.logPushStall(stall);
  }
  const bool anyStall = stall.audioSendStallTime != 0 || stall.videoSendStallTime != 0 ||
                        stall.audioCaptureStallTime != 0 || stall.videoCaptureStallTime != 0 ||
                        stall.videoDropStallTime != 0;
  // Independent of the record above, so one SEI can produce both. A render stall with no gathered
  // buffer time can still be reported here through the capture or drop times alone.
  if (isHappenedRenderStall_ && anyStall) host_.logPushRenderStall(stall);
}

void KRPAccessLogStreamInputs::addPushBufferTime(int64_t milliseconds) {
  int64_t current = pushBufferTime_.load();
  // A plain atomic add would wrap on overflow, hence the loop. A failed exchange reloads current,
  // so the saturated sum is computed again from the value another thread has just stored.
  while (!pushBufferTime_.compare_exchange_weak(current, saturatingAdd(current, milliseconds))) {
  }
}

// ---- Binary algorithm SEI -----------------------------------------------------------------------------------------

void KRPAccessLogStreamInputs::updateBinarySei(std::span<const uint8_t> bytes) {
  bool hasEntries = false;
  {
    std::lock_guard lock(mutex_);
    // Checked before decoding to spare the work when the list is full; generateSeiReport makes
    // room again.
    if (algoSeiList_.size() >= kMaxAlgoSeiEntries) return;
    hasEntries = !algoSeiList_.empty();
  }
  const std::vector<uint8_t> payload = parseAntiCollisionCode(bytes);
  // Guarantees that the item count and the change flag below can be read.
  if (payload.size() < kFirstItemOffset) return;
  // A payload that says nothing changed only matters while nothing is known yet.
  if (payload[kChangeFlagOffset] == 0 && hasEntries) return;

  Value entry = {{"timestamp", krp_currentTimestamp()}};
  const uint16_t itemCount = std::min(readUInt16(payload, kItemCountOffset), kMaxItemCount);
  size_t offset = kFirstItemOffset;
  for (uint16_t item = 0; item < itemCount; ++item) {
    // The previous item's length may have moved offset past the end. Testing that first keeps the
    // unsigned subtraction from wrapping to a huge size.
    if (offset > payload.size() || payload.size() - offset < kItemHeaderSize) break;
    const uint16_t length = readUInt16(payload, offset);
    // A zero length ends the list, whatever the item count says.
    if (length == 0) break;
    const uint16_t type = readUInt16(payload, offset + 2);
    const uint16_t value = readUInt16(payload, offset + 4);
    // Keys and values are both decimal text. If a type occurs twice, the later item wins.
    entry[std::to_string(type)] = std::to_string(generateAlgSwitch(value, type));
    // The length counts the body only: an item at 10 with length 4 is followed by one at 10 + 6 +
    // 4 = 20.
    offset += kItemHeaderSize + length;
  }
  // Done even when the loop found no item, so such an entry still carries the timestamp and the
  // algorithms the client runs.
  entry = addClientAlg(std::move(entry));
  std::optional<std::string> text = krp_JSONString(entry);
  if (!text) return;

  std::lock_guard lock(mutex_);
  // The size is checked again because the lock was released during decoding and another call may
  // have filled the last place.
  if (algoSeiList_.size() < kMaxAlgoSeiEntries) algoSeiList_.push_back(std::move(*text));
}

std::vector<uint8_t> KRPAccessLogStreamInputs::parseAntiCollisionCode(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> decoded;
  decoded.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The test looks at the input, not at the decoded bytes, so 0 0 3 1 becomes 0 0 1. A 3 at the
    // very end has no following byte and is kept.
    const bool preventionByte =
        i >= 2 && bytes[i] == 3 && bytes[i - 1] == 0 && bytes[i - 2] == 0 && i + 1 < bytes.size() && bytes[i + 1] <= 3;
    if (preventionByte) continue;
    decoded.push_back(bytes[i]);
  }
  return decoded;
}

// Without an item, or for a type the client can't run, the value passes through unchanged. The sum
// is wider than 16 bits, so 65535 becomes 65536 and does not wrap.
int64_t KRPAccessLogStreamInputs::generateAlgSwitch(uint16_t value, int32_t type) const {
  const std::shared_ptr<KRPPlayerItem> item = playerItem_.lock();
  if (!item) return value;
  const auto preferences = item->preferences();
  switch (type) {
    case kAlgorithmSharpening: return value + (preferences && preferences->didEnablePXFSharpen ? 1 : 0);
    case kAlgorithmSuperResolution: {
      const std::shared_ptr<KRPPlayer> player = item->player.lock();
      if (!player) return value;
      const auto key = saturate<int32_t>(KRPOption::keyForIdentifier(option::VideoProcessing));
      return value + (player->getInt64ValueForKey(key) != 0 ? 1 : 0);
    }
    case kAlgorithmSDRToHDR: return value + (preferences && preferences->enableUseSDR2HDR ? 1 : 0);
    default: return value;
  }
}

Value KRPAccessLogStreamInputs::addClientAlg(Value entry) const {
  const std::shared_ptr<KRPPlayerItem> item = playerItem_.lock();
  if (!item) return entry;
  const auto mark = [&](int32_t type, bool used) {
    const std::string key = std::to_string(type);
    // A type the payload already mentioned keeps its value, to which generateAlgSwitch has already
    // added the client's share.
    if (used && !hasMember(entry, key)) entry[key] = "1";
  };
  if (const std::shared_ptr<KRPPlayer> player = item->player.lock()) {
    const auto key = saturate<int32_t>(KRPOption::keyForIdentifier(option::VideoProcessing));
    mark(kAlgorithmSuperResolution, player->getInt64ValueForKey(key) == 1);
  }
  if (const auto preferences = item->preferences()) {
    mark(kAlgorithmSDRToHDR, preferences->enableUseSDR2HDR);
    mark(kAlgorithmSharpening, preferences->didEnablePXFSharpen);
  }
  return entry;
}

// The list is emptied by the swap, so each entry is reported once and JSON is written outside the
// lock. An emptied list also lets updateBinarySei accept a payload marked as unchanged again. The
// array's elements are JSON texts, not nested objects.
std::string KRPAccessLogStreamInputs::generateSeiReport() {
  std::vector<std::string> entries;
  {
    std::lock_guard lock(mutex_);
    entries.swap(algoSeiList_);
  }
  if (entries.empty()) return "none";
  return writeJson(Value(entries));
}

std::vector<std::string> KRPAccessLogStreamInputs::algoSeiList() const {
  std::lock_guard lock(mutex_);
  return algoSeiList_;
}

// ---- Frames and packets -------------------------------------------------------------------------------------------

namespace {

/// The core's type of a callback (0 video, 1 audio) as a stream type; nothing for any other.
std::optional<int64_t> streamTypeOfCallback(int32_t type) {
  switch (type) {
    case 0: return kStreamTypeVideo;
    case 1: return kStreamTypeAudio;
    default: return std::nullopt;
  }
}

Value withTimestamps(const Value& info, const char* typeKey, int64_t streamType, const char* ptsKey, int64_t PTS,
                     const char* dtsKey, int64_t DTS) {
  // Works on a copy, so the caller's object is untouched. The arguments replace members of the
  // same name, and info that isn't an object is treated as empty.
  Value extended = info.is_object() ? info : Value::object();
  extended[typeKey] = streamType;
  extended[ptsKey] = PTS;
  extended[dtsKey] = DTS;
  return extended;
}

}  // namespace

void KRPAccessLogStreamInputs::logFrameWillRenderWithType(int32_t type, int64_t DTS, int64_t PTS,
                                                          const Value& frameInfo) {
  const std::optional<int64_t> streamType = streamTypeOfCallback(type);
  // The copied shared pointers keep both checkers alive until this call ends, even if the host
  // moves on to another attempt.
  const KRPStreamCheckers checkers = host_.currentStreamCheckers();
  if (!checkers.abnormalStreamChecker && !checkers.SEIChecker) return;

  if (hasMember(frameInfo, core_frame_info::StreamExternInfo)) {
    const std::optional<KRPSEI> sei =
        KRPSEI::SEIWithData(member(frameInfo, core_frame_info::StreamExternInfo), DTS, PTS);
    if (sei && sei->isReliable()) {
      if (checkers.abnormalStreamChecker) checkers.abnormalStreamChecker->appendReliableSEI(*sei);
      if (checkers.SEIChecker) checkers.SEIChecker->appendReliableSEI(*sei);
    }
  }
  // Checked only after the SEI, so an SEI attached to a callback of another type still reaches the
  // checkers.
  if (!streamType) return;
  const KRPRenderingInfo info = KRPRenderingInfo::renderingInfoWithFrameInfo(
      withTimestamps(frameInfo, KRPRenderingFrameInfoStreamType, *streamType, KRPRenderingFrameInfoPTS, PTS,
                     KRPRenderingFrameInfoDTS, DTS));
  if (checkers.abnormalStreamChecker) checkers.abnormalStreamChecker->appendRenderingInfo(info);
  if (checkers.SEIChecker) checkers.SEIChecker->appendRenderingInfo(info);
}

void KRPAccessLogStreamInputs::logPacketDidReceiveWithType(int32_t type, int64_t DTS, int64_t PTS,
                                                           const Value& packetInfo) {
  const std::optional<int64_t> streamType = streamTypeOfCallback(type);
  // Comes before the checkers are looked up, so a timestamp rollback is reported even when there
  // are none.
  if (streamType == kStreamTypeAudio) updateLatestAudioPacketDTS(DTS);
  if (!streamType) return;
  const KRPStreamCheckers checkers = host_.currentStreamCheckers();
  if (!checkers.abnormalStreamChecker && !checkers.SEIChecker) return;

  const std::optional<KRPPacket> packet = KRPPacket::packetWithInfo(
      withTimestamps(packetInfo, KRPPacketInfoStreamType, *streamType, KRPPacketInfoPTS, PTS, KRPPacketInfoDTS, DTS));
  if (!packet) return;
  if (checkers.abnormalStreamChecker) checkers.abnormalStreamChecker->appendReceivedPacket(*packet);
  if (checkers.SEIChecker) checkers.SEIChecker->appendReceivedPacket(*packet);
}

void KRPAccessLogStreamInputs::updateLatestAudioPacketDTS(int64_t DTS) {
  const int64_t previous = host_.latestAudioPacketDTS();
  // An equal DTS is not a rollback. The lower value is stored afterwards, so a jump from 5000 to
  // 3000 gives one event and the next packet at 3040 gives none.
  if (DTS < previous) host_.publishEvent("timestamp_rollback", {{"latest_ts", DTS}, {"previous_ts", previous}});
  host_.setLatestAudioPacketDTS(DTS);
}

void KRPAccessLogStreamInputs::checkerHasDetectedEvent(const std::string& eventKey, const Value& eventInfo) {
  host_.publishEvent(eventKey, eventInfo);
}

// ---- Cross talk ---------------------------------------------------------------------------------------------------

void KRPAccessLogStreamInputs::logCrossTalkInfo(const Value& info, const Value& extraPlayerInfo) {
  Value crossTalk = extraPlayerInfo.is_object() ? extraPlayerInfo : Value::object();
  crossTalk["biz_domain"] = textOrNone(info, "biz_domain");
  crossTalk["block_name"] = textOrNone(info, "block_name");
  crossTalk["pageName"] = textOrNone(info, "page_name");
  crossTalk["playerViewTreeInfo"] = textOrNone(info, "player_view_tree_info");
  // Only the presence of "enginehash" counts, not its value.
  crossTalk["is_cross"] = hasMember(info, "enginehash") ? 1 : 0;
  int64_t crossTalkType = -1;
  // Looks at the first two players only: 0 when both are live, 1 when at least one isn't, and -1
  // stays when fewer than two are listed.
  if (const Value& players = arrayAt(info, "crosstalk_info_list"); players.size() >= 2) {
    crossTalkType = isLiveEntry(element(players, 0)) && isLiveEntry(element(players, 1)) ? 0 : 1;
  }
  crossTalk["cross_talk_type"] = crossTalkType;
  crossTalk["happened_time"] = krp_currentTimestamp();

  std::lock_guard lock(mutex_);
  crossTalkInfo_ = std::move(crossTalk);
}

Value KRPAccessLogStreamInputs::crossTalkInfo() const {
  std::lock_guard lock(mutex_);
  return crossTalkInfo_;
}

}  // namespace brio
