/*
 * Turns the lists of main and backup streams and the caller's settings into one JSON description,
 * and asks KRPPlayerItem to make a player item from it. Invalid streams are removed first, which
 * may also change the default format. The remaining main streams name the resolution groups, and
 * both lists then fill those groups with one URL per format and one parameter text per source.
 * That text draws on the stored user settings and the shared setting manager, so the settings must
 * be stored before the groups are filled. Last, the item gets its first variant and its
 * main/backup switch.
 */
#include <algorithm>
#include <utility>

#include <brio/log_manager.h>
#include <brio/media_vocabulary.h>
#include <brio/player_stream.h>

#include "platform/value.h"
#include "settings/setting_manager.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "stream/stream_data.h"
#include "support/tool.h"

namespace brio {
namespace {

constexpr char kPublicLogTag[] = "BrioPlayer";
constexpr char kLogFile[] = "BrioPlayerStreamData";
constexpr char kSDKParams[] = "sdk_params";

// The ABR block of a description with ABR on.
constexpr int64_t kNoDemotionStallCount = 9999;

/// "[<stream>, <stream>]", or "(null)".
std::string describe(const std::optional<std::vector<BrioPlayerStream>>& streams) {
  if (!streams) return "(null)";
  std::string text = "[";
  for (const auto& stream : *streams) {
    // Text longer than the opening bracket already holds an entry, so a separator is due; an empty
    // list comes out as [].
    if (text.size() > 1) text += ", ";
    text += stream.description();
  }
  return text + "]";
}

/// The valid streams of `streams`; `dropped` is told of each other one.
template <class Dropped>
std::vector<BrioPlayerStream> validStreams(const std::vector<BrioPlayerStream>& streams, Dropped&& dropped) {
  std::vector<BrioPlayerStream> valid;
  for (const auto& stream : streams) {
    if (stream.isStreamValid()) {
      valid.push_back(stream);
    } else {
      dropped(stream);
    }
  }
  return valid;
}

}  // namespace

// Gives null without a main list, when no main stream survives the check, or when KRPPlayerItem
// makes no item. A call that stops for want of a main list keeps the earlier userSettings, but the
// check has by then pruned the backup list for good.
std::shared_ptr<KRPPlayerItem> BrioPlayerStreamData::generatePlayerItemWithUserSettings(const Value& properties) {
  checkStreamDataValidity();
  if (!mainStream) return nullptr;
  userSettings = properties;

  std::vector<std::string> resolutions;
  // Only main streams name groups, each once and in order of first appearance: streams mapping to
  // hd, sd, hd give hd, sd. A backup stream whose resolution isn't among them is skipped later by
  // addFormatList.
  for (const auto& stream : *mainStream) {
    const std::string resolution = BrioPlayerStream::krpResolutionByBrioPlayerResolution(stream.resolution);
    if (std::ranges::find(resolutions, resolution) == resolutions.end()) resolutions.push_back(resolution);
  }

  Value document = Value::object();
  if (enableABR) {
    document["common"]["auto"] = {
        {"list", resolutions},
        {"enable", 1},
        {"enable_origin_resolution", 1},
        {"strategy", kABRStrategyBB4Live},
        {"demotion", {{"stall_count", kNoDemotionStallCount}}},
        {"default", BrioPlayerStream::krpResolutionByBrioPlayerResolution(defaultResolution)},
    };
  }
  Value data = generateResolutionData(resolutions);
  // Null comes back when the main list exists but holds no valid stream, so there is no group to
  // describe.
  if (data.is_null()) {
    BrioPlayerLogManager::writeLogLevel(4, kPublicLogTag, kLogFile, __func__, __LINE__,
                                        "create player item error, mainStream : %s \t backupStream %s",
                                        describe(mainStream).c_str(), describe(backupStream).c_str());
    return nullptr;
  }
  document["data"] = std::move(data);
  BrioPlayerLogManager::writeLogLevel(2, kPublicLogTag, kLogFile, __func__, __LINE__, "stream data : %s",
                                      writeJson(document).c_str());

  auto item = KRPPlayerItem::playerItemWithStreamData(document);
  if (!item) return nullptr;

  // The first variant: the adaptive one with ABR, else the default resolution and format, of the main source. The
  // last match wins; without one the item keeps its own default choice.
  const std::string resolution =
      enableABR ? KRPMediaResolutionTypeAuto : BrioPlayerStream::krpResolutionByBrioPlayerResolution(defaultResolution);
  const std::string format =
      enableABR ? KRPMediaFormatTypeLLASH : BrioPlayerStream::krpFormatByBrioPlayerFormat(defaultFormat);
  for (const auto& preferences : item->supportedPreferences()) {
    if (preferences->resolutionType() == resolution && preferences->formatType() == format &&
        preferences->sourceType == KRPMediaSourceTypeMain) {
      item->setPreferences(preferences);
    }
  }
  // The flag goes to every supported variant, not just the chosen one, so a variant picked later
  // has it too. A number under MainBackupSwitch in a variant's own options overrides it when
  // allowsMainBackupSwitch() is read.
  for (const auto& preferences : item->supportedPreferences()) {
    preferences->setAllowsMainBackupSwitch(enableMainBackupSwitch);
  }
  return item;
}

// A setting may come as an object or as JSON text. An object is passed on unchanged, text goes
// through parseJsonObject, and anything else, a missing key included, gives null.
Value BrioPlayerStreamData::getUserPropertyValue(std::string_view key) const {
  const Value& value = member(userSettings, key);
  if (value.is_object()) return value;
  if (const auto text = asText(value)) return parseJsonObject(*text);
  return nullptr;
}

// The extra settings follow the stream's own format and protocol, while the two suggestions follow
// the defaults. With ABR on, an LLS stream can get LLSConfig but no ABR settings, and an FLV
// stream goes through both the ABR and the low-latency FLV step. Parameters that can't be written
// as JSON give an empty text.
std::string BrioPlayerStreamData::generateSdkParams(const BrioPlayerStream& stream) const {
  const BrioPlayerSettingManager& strategies = BrioPlayerSettingManager::sharedInstance();
  Value params = {
      {"vbitrate", stream.bitrate},
      {"SuggestFormat", BrioPlayerStream::krpFormatByBrioPlayerFormat(defaultFormat)},
      {"SuggestProtocol", BrioPlayerStream::krpProtoclByBrioPlayerProtocol(defaultProtocol)},
  };
  if (stream.format == BrioPlayerFormatLLS) {
    Value rtm = strategies.getRTMConfigWith(getUserPropertyValue(BrioPlayerKeySetParamsRTM));
    if (!rtm.is_null()) params["LLSConfig"] = std::move(rtm);
  }
  if (enableABR && (stream.format == BrioPlayerFormatFLV || stream.format == BrioPlayerFormatHLS)) {
    mergeInto(params, strategies.getABRConfigWith(getUserPropertyValue(BrioPlayerKeySetParamsABR)));
  }
  // Both sides must be QUIC: a QUIC stream under another default protocol goes without these
  // settings.
  if (defaultProtocol == BrioPlayerProtocolQUIC && stream.protocol == BrioPlayerProtocolQUIC) {
    const Value quic = strategies.getQuicConfigWith(getUserPropertyValue(BrioPlayerKeySetParamsQUIC));
    if (quic.is_object()) mergeInto(params, quic);
  }
  mergeInto(params, strategies.getPXFConfigWith(getUserPropertyValue(BrioPlayerKeySetParamsPXF)));
  mergeInto(params, strategies.getPXFSharpenWithUserConfig(getUserPropertyValue(BrioPlayerKeySetParamsSharpen)));
  mergeInto(params, strategies.getFLVBandwidthEstimatedWithUserConfig(
                        getUserPropertyValue(BrioPlayerKeySetParamsFLVBandwidthEstimated)));
  if (stream.format == BrioPlayerFormatFLV) {
    mergeInto(params, strategies.getLowLatencyFLVConfigWith(getUserPropertyValue(BrioPlayerKeySetParamsLowLatencyFlv)));
  }
  return krp_JSONString(params).value_or("");
}

// Replaces each list that is present by its valid streams. A list may end up empty yet stays
// present, so callers have to handle an empty list apart from an absent one.
void BrioPlayerStreamData::checkStreamDataValidity() {
  // Inside the lambdas `__func__` would name the lambda's call operator.
  const char* const function = __func__;
  if (mainStream) {
    mainStream = validStreams(*mainStream, [this, function](const BrioPlayerStream& stream) {
      // A removed main stream in the default format moves the default to FLV. generateSdkParams
      // and the choice of the first variant both read defaultFormat, so this has to happen before
      // either. Removed backup streams leave the default alone.
      if (defaultFormat == stream.format) defaultFormat = BrioPlayerFormatFLV;
      BrioPlayerLogManager::writeLogLevel(2, kPublicLogTag, kLogFile, function, __LINE__,
                                          "remove invalid main stream %s", stream.description().c_str());
    });
  }
  if (backupStream) {
    backupStream = validStreams(*backupStream, [function](const BrioPlayerStream& stream) {
      BrioPlayerLogManager::writeLogLevel(2, kPublicLogTag, kLogFile, function, __LINE__,
                                          "remove invalid backup stream %s", stream.description().c_str());
    });
  }
}

Value BrioPlayerStreamData::generateResolutionData(const std::vector<std::string>& resolutions) const {
  if (resolutions.empty()) return nullptr;
  Value data = Value::object();
  // The groups must exist before the lists are added, because addFormatList fills the groups it
  // finds and creates none.
  for (const auto& resolution : resolutions) data[resolution] = Value::object();
  if (mainStream) addFormatList(generateNewDefaultFlvDegradeStreamIfNeed(*mainStream), data);
  if (backupStream) addFormatList(generateNewDefaultFlvDegradeStreamIfNeed(*backupStream), data);
  return data;
}

// Files each URL under resolution, then source, then format. An LLS stream followed by an FLV
// stream of the same resolution and source gives one object with both URLs and the parameters of
// the LLS stream. A later stream with the same three keys replaces the URL but not the parameters.
void BrioPlayerStreamData::addFormatList(const std::vector<BrioPlayerStream>& streams, Value& streamData) const {
  if (!streamData.is_object()) return;
  for (const auto& stream : streams) {
    const auto group = streamData.find(BrioPlayerStream::krpResolutionByBrioPlayerResolution(stream.resolution));
    if (group == streamData.end() || !group->is_object()) continue;
    const std::string source = BrioPlayerStream::krpStreamTypeByBrioStreamType(stream.type);
    const std::string format = BrioPlayerStream::krpFormatByBrioPlayerFormat(stream.format);
    const std::string url = stream.url().value_or("");
    if (auto variants = group->find(source); variants != group->end() && variants->is_object()) {
      (*variants)[format] = url;
    } else {
      // A group takes the parameters of the stream that opens it.
      (*group)[source] = {{format, url}, {kSDKParams, generateSdkParams(stream)}};
    }
  }
}

// Adds one FLV entry for each resolution that has LLS but no FLV: LLS hd, LLS sd and FLV sd gain
// one entry, for hd. The entries go after the given streams because addFormatList takes a group's
// parameters from its first stream, and a fallback placed earlier could supply them instead.
std::vector<BrioPlayerStream> BrioPlayerStreamData::generateNewDefaultFlvDegradeStreamIfNeed(
    const std::vector<BrioPlayerStream>& streams) const {
  std::vector<BrioPlayerStream> result = streams;
  std::vector<std::string> seen;
  for (const auto& stream : streams) {
    const std::string resolution = BrioPlayerStream::krpResolutionByBrioPlayerResolution(stream.resolution);
    if (std::ranges::find(seen, resolution) != seen.end()) continue;
    seen.push_back(resolution);
    if (!hasFlvDegradeForRTMStream(streams, stream.resolution)) continue;
    BrioPlayerStream fallback;
    fallback.setUrl("");
    fallback.resolution = stream.resolution;
    fallback.format = BrioPlayerFormatFLV;
    // Type and protocol come from the first stream of the list, not from the LLS stream being
    // covered. The list can't be empty inside this loop.
    fallback.type = streams.front().type;
    fallback.protocol = streams.front().protocol;
    result.push_back(std::move(fallback));
  }
  return result;
}

// A single FLV stream of that resolution settles the answer in whatever order the streams come;
// LLS is merely remembered until the whole list has been seen. Resolutions are compared by their
// mapped names.
bool BrioPlayerStreamData::hasFlvDegradeForRTMStream(const std::vector<BrioPlayerStream>& streams,
                                                     BrioPlayerResolution resolution) const {
  const std::string wanted = BrioPlayerStream::krpResolutionByBrioPlayerResolution(resolution);
  bool hasLLS = false;
  for (const auto& stream : streams) {
    if (BrioPlayerStream::krpResolutionByBrioPlayerResolution(stream.resolution) != wanted) continue;
    if (stream.format == BrioPlayerFormatFLV) return false;
    if (stream.format == BrioPlayerFormatLLS) hasLLS = true;
  }
  return hasLLS;
}

}  // namespace brio
