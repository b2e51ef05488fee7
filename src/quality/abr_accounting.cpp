/*
 * Writes the adaptive-bitrate part of the access log: sessions at one bitrate, the switches
 * between them, the stall time they cost and the average bitrate. An automatic switch closes the
 * ongoing session, opens the next, counts itself in the current pull attempt and then builds its
 * record from a table of fields. The values come from the player facade, the statistics and the
 * switch information. The sessions, stalls and bitrate list live in `log_`, and two of the reads
 * also empty what they read: the stall time of a switch and the average bitrate.
 */
#include "quality/abr_accounting.h"

#include <span>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include <brio/media_vocabulary.h>

#include "platform/core_keys.h"
#include "platform/saturate.h"
#include "platform/value.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "quality/access_log.h"
#include "quality/records/event_records.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/tool.h"

namespace brio {

namespace {

constexpr char kNone[] = "none";

/// What a switch record reads of the facade; without one every value reads 0 or nothing.
struct FacadeValues {
  // A strong reference, so the player stays alive while one record reads many values from it.
  std::shared_ptr<KRPPlayer> player;

  int64_t core(int32_t key) const { return player ? player->getInt64ValueForKey(key) : 0; }
  // Identifiers are first mapped to a core key, then clamped to 32 bits because the facade's
  // getters take an `int32_t`.
  int64_t option(OptionId id) const { return core(saturate<int32_t>(KRPOption::keyForIdentifier(id))); }
  int32_t option32(OptionId id) const {
    return player ? player->getIntValueForKey(saturate<int32_t>(KRPOption::keyForIdentifier(id))) : 0;
  }
  Value textOption(OptionId id) const {
    const auto text =
        player ? player->getStringValueForKey(saturate<int32_t>(KRPOption::keyForIdentifier(id))) : std::nullopt;
    // A missing text is written as "none", so the key is still present in the record.
    return text ? Value(*text) : Value(kNone);
  }
};

// A null item and an item whose player is already gone both give an empty facade, so callers need
// no check of their own.
FacadeValues facadeOf(const std::shared_ptr<KRPPlayerItem>& item) { return {item ? item->player.lock() : nullptr}; }

/// A number of the switch information as it came, or -1.
Value numberOr(const Value& info, std::string_view key) {
  const Value& value = member(info, key);
  // A number is passed on unchanged, keeping its own type; a value of another kind becomes -1.
  return isNumber(value) ? value : Value(-1);
}

std::string textOr(const Value& info, std::string_view key) { return textAt(info, key).value_or(kNone); }

/// What one switch record knows besides the switch information.
struct Switch {
  // Both references point at objects the logging method holds, so a `Switch` must not outlive that
  // call.
  const Value& info;
  const FacadeValues& facade;
  int64_t playTime;
  int64_t stallCount;
  int64_t stallTimeInSwitch;
  int64_t predictBitrate;
  int64_t switchCount;
};

using Reader = Value (*)(const Switch&);
// One key of a record and the function that computes it. The readers capture nothing, which lets
// them convert to plain function pointers; whatever they need has to come in through `Switch`.
struct Field {
  std::string_view key;
  Reader read;
};

void setFields(Value& into, const Switch& s, std::span<const Field> fields) {
  // Assigns by key, so a field replaces a value of the same name already in `into`.
  for (const Field& field : fields) into[std::string(field.key)] = field.read(s);
}

// Set over the core's own switch information after an LLASH switch.
const Field kLLASHSwitchFields[] = {
    {"is_auto_switch", [](const Switch&) -> Value { return int32_t{1}; }},
    {"play_time", [](const Switch& s) -> Value { return s.playTime; }},
    {"abr_switch_info",
     [](const Switch& s) -> Value {
       // From "720p" to "1080p" this gives "abr_720p_to_1080p"; with the source missing it gives
       // "abr_none_to_1080p".
       return fmt::format("abr_{}_to_{}", textOr(s.info, "source_resolution"), textOr(s.info, "target_resolution"));
     }},
    {"predict_bitrate", [](const Switch& s) { return numberOr(s.info, "target_bitrate"); }},
    {"tcp_connect_cost", [](const Switch& s) { return numberOr(s.info, "tran_connect_cost"); }},
    {"tcp_first_package_cost", [](const Switch& s) { return numberOr(s.info, "tran_first_packet_cost"); }},
    {"abr_switch_count", [](const Switch& s) { return numberOr(s.info, "switch_count"); }},
    {"stall_count", [](const Switch& s) -> Value { return s.stallCount; }},
    {"abr_switch_stall_time", [](const Switch& s) -> Value { return s.stallTimeInSwitch; }},
    {request_info::RequestURL, [](const Switch& s) { return s.facade.textOption(option::RequestUrl); }},
    {"smoothly_switch", [](const Switch&) -> Value { return int32_t{1}; }},
    {"external_smooth_switch", [](const Switch&) -> Value { return int32_t{-1}; }},
};

// The whole event of an automatic bitrate switch; the switch information only fills keys these leave out.
const Field kAutomaticSwitchFields[] = {
    {"is_auto_switch", [](const Switch&) -> Value { return int32_t{1}; }},
    {"predict_bitrate", [](const Switch& s) -> Value { return s.predictBitrate; }},
    {"cur_download_speed",
     [](const Switch& s) -> Value { return saturatingMul(s.facade.core(core_key::DownloadSpeed), 8) / 1000; }},
    {"cur_audio_buffer_time", [](const Switch& s) -> Value { return s.facade.core(core_key::AudioBuffer); }},
    {"cur_video_buffer_time", [](const Switch& s) -> Value { return s.facade.core(core_key::VideoBuffer); }},
    {"switch_cost", [](const Switch& s) -> Value { return s.facade.option(option::SwitchCost); }},
    {request_info::RequestURL, [](const Switch& s) { return s.facade.textOption(option::RequestUrl); }},
    {"find_stream_info_cost", [](const Switch& s) -> Value { return s.facade.option(option::FindStreamInfoCost); }},
    {"tcp_connect_cost",
     [](const Switch& s) -> Value {
       // The difference of two points in time: resolved at 120 and connected at 165 gives 45.
       // Without a player both read 0, and so does the cost.
       return saturatingSub(s.facade.core(core_key::TcpConnected), s.facade.core(core_key::DnsResolved));
     }},
    {"tcp_first_package_cost",
     [](const Switch& s) -> Value {
       // Starts where the connect cost ends, so the two costs do not overlap.
       return saturatingSub(s.facade.core(core_key::FirstPacketArrived), s.facade.core(core_key::TcpConnected));
     }},
    {"prev_video_buffer_time", [](const Switch& s) -> Value { return s.facade.option(option::PrevVideoBufferTime); }},
    {"prev_audio_buffer_time", [](const Switch& s) -> Value { return s.facade.option(option::PrevAudioBufferTime); }},
    {"stall_count", [](const Switch& s) -> Value { return s.stallCount; }},
    {"abr_switch_count", [](const Switch& s) -> Value { return s.switchCount; }},
    {"close_io_cost", [](const Switch& s) -> Value { return s.facade.option(option::CloseIOCost); }},
    {"request_cdn_cached", [](const Switch& s) -> Value { return s.facade.option32(option::VideoRequestCdnCached); }},
    {"request_time_to_source",
     [](const Switch& s) -> Value { return s.facade.option32(option::VideoRequestTimeToSource); }},
    {"request_time_for_cdn",
     [](const Switch& s) -> Value { return s.facade.option32(option::VideoRequestTimeForCdn); }},
    {"play_time", [](const Switch& s) -> Value { return s.playTime; }},
    {"abr_switch_stall_time", [](const Switch& s) -> Value { return s.stallTimeInSwitch; }},
};

// Adds up the stalls flagged as happening during a switch. Null entries are skipped, and the sum
// stays at the limit of the type instead of overflowing.
int64_t sumOfSwitchStalls(const std::vector<std::shared_ptr<KRPPlayerItemAccessLogStallEvent>>& events) {
  int64_t total = 0;
  for (const auto& event : events) {
    if (event && event->happendInAbrSwitch) total = saturatingAdd(total, event->duration());
  }
  return total;
}

}  // namespace

// ---- Sessions -----------------------------------------------------------------------------------------------------

std::shared_ptr<KRPPlayerItemAccessLogABRSessionEvent> KRPAccessLogABR::closeCurrentABRSession() {
  const auto statistics = log_.statisticsData();
  auto session = statistics->currentABRSessionEvent();
  // Null tells the caller that nothing was ongoing; an automatic switch then opens no new session
  // either.
  if (!session || !session->isOngoing()) return nullptr;
  // Ends the session before the statistics are asked, because its end date bounds the window in
  // which stalls are counted.
  session->end();
  const auto window =
      statistics->stallStatisticsData(krp_timestamp(session->startDate()), krp_timestamp(session->endDate()));
  session->stallTime = window.time;
  session->stallCount = window.count;
  // Comes after the stall figures are set, so the record is built from the finished session.
  log_.setCurrentAccessLogInfo(log_.records().ABRSessionEventWithUserInfo(session->logInfo()));
  return session;
}

void KRPAccessLogABR::startAndAppend(std::shared_ptr<KRPPlayerItemAccessLogABRSessionEvent> session) {
  session->start();
  // Appended once started; the pointer is moved away here, so nothing may use `session`
  // afterwards.
  log_.statisticsData()->appendABRSessionEvent(std::move(session));
}

void KRPAccessLogABR::openABRSessionForPreferences(const KRPPlayerItemPreferences& switchedTo) {
  const auto item = log_.playerItem();
  // The item still holds the variant being left when the switch is logged; the session reports its figures.
  const auto leaving = item ? item->preferences() : nullptr;
  // With no item, or an item without preferences, there is nothing being left and the new variant
  // describes the session.
  const KRPPlayerItemPreferences& source = leaving ? *leaving : switchedTo;
  const Value& startupFlag = member(source.options, "ABROptimumStartupBiterateEnabled");
  // Only a number equal to 1 selects the optimum-bitrate startup; a missing flag, another number
  // or a value of another type means a plain one.
  const uint64_t startupType =
      isNumber(startupFlag) && integerValue(startupFlag) == 1 ? kStartupOptimumBitrate : kStartupPlain;
  const int64_t bitrate = source.defaultVideoBitrate();
  std::optional<std::string> previousResolution = std::string(kUndefinedTypeValue);
  int64_t previousBitrate = 0;
  // The previous resolution and bitrate are known only when the variant being left is LLASH and a
  // session exists. Otherwise they stay at the undefined value and 0.
  if (leaving && leaving->formatType() == KRPMediaFormatTypeLLASH) {
    // Must be read before `startAndAppend` below, which adds a newer session to the same
    // statistics.
    if (const auto previous = log_.statisticsData()->currentABRSessionEvent()) {
      previousResolution = previous->currentResolution;
      previousBitrate = previous->currentBitrate;
    }
  }
  startAndAppend(KRPPlayerItemAccessLogABRSessionEvent::ABRSessionWithStartupType(
      startupType, 0, item ? item->resolutionWithVideoBitrate(bitrate) : std::nullopt, bitrate,
      std::move(previousResolution), previousBitrate));
}

void KRPAccessLogABR::reopenABRSessionAfterRetry(const KRPPlayerItemAccessLogABRSessionEvent& closed) {
  // Carries on with the resolutions and bitrates of the closed session, since a retry changes
  // neither; only the startup type tells the two apart.
  startAndAppend(KRPPlayerItemAccessLogABRSessionEvent::ABRSessionWithStartupType(
      kStartupAfterRetry, 0, closed.currentResolution, closed.currentBitrate, closed.previousResolution,
      closed.previousBitrate));
}

// ---- Switches -----------------------------------------------------------------------------------------------------

int64_t KRPAccessLogABR::playTimeSinceFirstFrame() {
  const auto first = log_.firstFrameEvent();
  // Gives 0 until the first frame event has finished and carries a rendering date.
  if (!first || first->isOngoing() || !first->firstFrameRenderedDate) return 0;
  // Plain elapsed time up to now: pauses and stalls after the first frame are included.
  return krp_relativeTimestampSinceDate(currentDate(), first->firstFrameRenderedDate);
}

void KRPAccessLogABR::logLLASHSwitchPerformedWithSwitchInfo(const Value& switchInfo, bool shouldReportABRSwitch) {
  const auto item = log_.playerItem();
  const FacadeValues facade = facadeOf(item);
  // Building this already empties the list of switch stalls, even when the switch is not reported,
  // so the next switch starts counting from zero. The last two members are 0 because the LLASH
  // table takes the predicted bitrate and the switch count from the switch information instead.
  const Switch s{switchInfo,
                 facade,
                 playTimeSinceFirstFrame(),
                 log_.statisticsData()->stallBaseInfomation().stall.count,
                 getCurrentStallTimeInAbrSwitch(),
                 0,
                 0};
  // Works on a copy of the core's information; anything but an object is dropped and the record
  // starts empty.
  Value fields = switchInfo.is_object() ? switchInfo : Value::object();
  setFields(fields, s, kLLASHSwitchFields);
  if (shouldReportABRSwitch) log_.setCurrentAccessLogInfo(log_.records().ABRSwitchEventWithUserInfo(fields));
}

void KRPAccessLogABR::logVideoDidAutomaticallySwitchFromPreviousBitrate(int64_t previousBitrate, int64_t currentBitrate,
                                                                        const Value& switchInfo,
                                                                        bool shouldReportABRSwitch) {
  const auto item = log_.playerItem();
  const FacadeValues facade = facadeOf(item);

  // The old session is closed and logged before the new one starts, so the two never overlap and
  // its record is set ahead of the switch's own.
  if (closeCurrentABRSession()) {
    startAndAppend(KRPPlayerItemAccessLogABRSessionEvent::ABRSessionWithStartupType(
        previousBitrate < currentBitrate ? kStartupSwitchUp : kStartupSwitchDown, facade.option(option::SwitchCost),
        item ? item->resolutionWithVideoBitrate(currentBitrate) : std::nullopt, currentBitrate,
        item ? item->resolutionWithVideoBitrate(previousBitrate) : std::nullopt, previousBitrate));
  }

  const auto statistics = log_.statisticsData();
  const int64_t stallCount = statistics->stallBaseInfomation().stall.count;

  auto switchEvent = std::make_shared<KRPPlayerItemAccessLogVideoBitrateSwitchEvent>();
  switchEvent->bitrateDidSwitchFrom(previousBitrate, currentBitrate);
  // Appended before the events are counted below, so the count includes this switch: the third one
  // in an attempt reports 3.
  statistics->appendBitrateSwitchEvent(std::move(switchEvent));
  const auto attempt = statistics->currentPullStreamEvent();
  // Counts within the current pull attempt only, and gives 0 when there is none.
  const int64_t switchCount = attempt ? saturate<int64_t>(attempt->videoBitrateSwitchEvents().size()) : 0;

  const Switch s{switchInfo,     facade,     playTimeSinceFirstFrame(), stallCount, getCurrentStallTimeInAbrSwitch(),
                 currentBitrate, switchCount};
  Value fields = Value::object();
  setFields(fields, s, kAutomaticSwitchFields);
  const Value record = log_.records().ABRSwitchEventWithUserInfo(fields);
  // The session change and the switch event above are kept even when the switch is not reported;
  // the flag only decides whether a record is published.
  if (!shouldReportABRSwitch) return;
  // The record is built from the table alone and joined with the core's information here, whereas
  // an LLASH switch passes both through the record builder together.
  Value published = switchInfo.is_object() ? switchInfo : Value::object();
  mergeInto(published, record);
  log_.setCurrentAccessLogInfo(std::move(published));
}

// ---- Stalls during switches ---------------------------------------------------------------------------------------

std::vector<std::shared_ptr<KRPPlayerItemAccessLogStallEvent>> KRPAccessLogABR::abrSwtichStallEvents() {
  return log_.abrSwtichStallEvents();
}

void KRPAccessLogABR::removeAllAbrSwtichStallEvents() { log_.removeAllAbrSwtichStallEvents(); }

// Reads and clears in one step, so a stall is charged to one switch only: stalls of 300 and 200
// give 500, and a second call right after gives 0.
int64_t KRPAccessLogABR::getCurrentStallTimeInAbrSwitch() {
  const int64_t total = sumOfSwitchStalls(abrSwtichStallEvents());
  removeAllAbrSwtichStallEvents();
  return total;
}

int64_t KRPAccessLogABR::getTotalStallTimeInAbrSwitch() {
  const auto statistics = log_.statisticsData();
  // Sums over the stall events of the statistics and removes nothing, so it can be called
  // repeatedly and is not affected by the clearing above.
  return statistics ? sumOfSwitchStalls(statistics->stallEvents()) : 0;
}

// ---- Bitrates -----------------------------------------------------------------------------------------------------

void KRPAccessLogABR::logBitrateChange(int64_t kbps) {
  // Held over the whole read, append and write back. Two threads working on their own copies of
  // the list would otherwise lose an entry.
  std::lock_guard lock(bitrateLock_);
  Value list = log_.bitrateList();
  // The list is no array before the first bitrate and again after `averageBitrate` has cleared it.
  if (!list.is_array()) list = Value::array();
  list.push_back(kbps);
  log_.setBitrateList(std::move(list));
}

float KRPAccessLogABR::averageBitrate() {
  // The same lock as in `logBitrateChange`, so no bitrate can slip in between reading the list and
  // clearing it.
  std::lock_guard lock(bitrateLock_);
  const Value list = log_.bitrateList();
  // -1 means no bitrate has been logged since the last call, which differs from the 0 of an empty
  // array.
  if (!list.is_array()) return -1.0f;
  // Clears the list, so the next average covers only bitrates logged from now on.
  log_.setBitrateList(Value());
  // Also keeps the division below from dividing by zero.
  if (list.empty()) return 0.0f;
  int64_t sum = 0;
  for (const Value& bitrate : list) sum = saturatingAdd(sum, integerValue(bitrate));
  // Divides as integers before converting, which drops the fraction: 1000 and 1501 average to
  // 1250, not 1250.5.
  return static_cast<float>(sum / saturate<int64_t>(list.size()));
}

}  // namespace brio
