/*
 * Turns the JSON description of a live stream into a list of playable URLs, one for each usable
 * resolution, source and format. The list is read at the first request and kept until the document
 * is replaced. Plain variants come first, because the adaptive step builds on them: for a source
 * it joins the FLV variants into one in-memory manifest, checks that they can form a ladder, and
 * adds a variant that plays this manifest. That step also writes into the FLV variants' shared
 * preferences (ladder, default, link to the manifest URL), so the order of the steps matters.
 */
#include "stream/stream_data.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include <brio/media_vocabulary.h>

#include "platform/saturate.h"
#include "platform/value.h"
#include "settings/settings_manager.h"
#include "stream/playable_url.h"
#include "stream/preferences.h"
#include "support/log.h"

namespace brio {
namespace stream_data {

const Value& playableURLsRawData(const Value& document) { return objectAt(document, "data"); }
const Value& commonRawData(const Value& document) { return objectAt(document, "common"); }
const Value& commonHeaderRawData(const Value& document) { return objectAt(document, "header"); }
// Ports are grouped by source here; `readPlayableURLs` picks the group of the variant's source
// before handing it to the preferences.
const Value& HTTPPorts(const Value& document) { return objectAt(commonRawData(document), "http_ports"); }
const Value& RTMPPorts(const Value& document) { return objectAt(commonRawData(document), "rtmp_ports"); }
const Value& ABRConfiguration(const Value& document) { return objectAt(commonRawData(document), "auto"); }

std::optional<std::string> sessionID(const Value& document) { return textAt(commonRawData(document), "session_id"); }
std::optional<std::string> secretKey(const Value& document) { return textAt(commonRawData(document), "secret_key"); }

bool isABREnabled(const Value& document) { return boolAt(ABRConfiguration(document), "enable").value_or(false); }
std::optional<std::string> ABRStrategy(const Value& document) { return textAt(ABRConfiguration(document), "strategy"); }
std::optional<std::string> ABRDefaultResolution(const Value& document) {
  return textAt(ABRConfiguration(document), "default");
}
// Asks whether the member is there and doesn't read its value.
bool isOriginResolutionAvailableForLLASH(const Value& document) {
  return hasMember(ABRConfiguration(document), "enable_origin_resolution");
}

// Drops repeats and keeps the order of first appearance, so "hd", "sd", "hd" reads as "hd", "sd".
// The order counts: unless the ladder is sorted later, a position here decides the position in the
// manifest.
std::vector<std::string> ABRResolutionList(const Value& document) {
  std::vector<std::string> list;
  for (std::string& resolution : textsIn(arrayAt(ABRConfiguration(document), "list"))) {
    if (std::ranges::find(list, resolution) == list.end()) list.push_back(std::move(resolution));
  }
  return list;
}

// The id may come as text or as an integer, and 42 answers "42". Any other kind, a fraction
// included, counts as absent.
std::optional<std::string> streamAppId(const Value& document) {
  const Value& appId = member(commonRawData(document), "app_id");
  if (appId.is_string()) return asText(appId);
  if (appId.is_number_integer()) return writeJson(appId);
  return std::nullopt;
}

// A trace given as an object is passed on as its JSON text, so callers handle one type.
std::optional<std::string> streamCommonTraceInfo(const Value& document) {
  const Value& trace = member(commonRawData(document), "common_trace");
  if (trace.is_string()) return asText(trace);
  if (trace.is_object()) return writeJson(trace);
  return std::nullopt;
}

}  // namespace stream_data

namespace {

constexpr char kSDKParamsKey[] = "sdk_params";
constexpr int64_t kNoGOPDuration = std::numeric_limits<int64_t>::min();
// As the smallest integer it can't be greater than a bitrate, so an absent target fails the `>`
// test in `LLASHMPDWithPlayableURLs` without a check of its own.
constexpr int64_t kNoTargetOriginBitrate = std::numeric_limits<int64_t>::min();

template <class List>
size_t indexIn(const List& list, std::string_view name) {
  // An absent name answers the largest `size_t`, which is past the end of the list, so a caller
  // can test for it with `>= size()`.
  const auto found = std::ranges::find(list, name);
  return found == list.end() ? std::numeric_limits<size_t>::max() : static_cast<size_t>(found - list.begin());
}

template <class List>
bool holds(const List& list, std::string_view name) {
  return std::ranges::find(list, name) != list.end();
}

bool numberEqualsOne(const Value& value) { return isNumber(value) && asDouble(value) == 1.0; }

/// `components` with `front` before its own query items and `back` after them; the items it has keep their bytes.
void surroundQuery(Url& components, const QueryItems& front, const QueryItems& back) {
  // The old query is taken out, the front items are appended to the bare URL, and the old text is
  // then joined on as it was instead of being parsed and encoded again. With "a=1" in the URL, x=2
  // in front and y=3 at the back, the result is "x=2&a=1&y=3".
  const std::optional<std::string> own = components.query();
  components.setQuery(std::nullopt);
  for (const QueryItem& item : front) components.appendQueryItem(item);
  // Joining an empty query would leave a stray "&" after the front items.
  if (own && !own->empty()) {
    const std::optional<std::string> added = components.query();
    components.setQuery(added ? *added + "&" + *own : *own);
  }
  for (const QueryItem& item : back) components.appendQueryItem(item);
}

/// The switches of a source's ladder, read from its origin FLV variant.
struct LadderSwitches {
  // These defaults stand when the source has no origin FLV variant: both checks run and smooth
  // switching is off.
  bool smoothSwitch = false;
  bool codecCheck = true;
  bool gopCheck = true;
  int64_t targetOriginBitrate = kNoTargetOriginBitrate;
};

LadderSwitches ladderSwitches(const PlayableURLs& flvURLs) {
  LadderSwitches switches;
  // An origin variant overwrites all three flags, so when none names a target bitrate the last
  // one's flags stand.
  for (const auto& url : flvURLs) {
    const KRPPlayerItemPreferences& preferences = *url->preferences();
    if (preferences.resolutionType() != KRPMediaResolutionTypeOrigin ||
        preferences.formatType() != KRPMediaFormatTypeFLV) {
      continue;
    }
    const Value& options = preferences.options;
    switches.smoothSwitch = integerValue(member(objectAt(options, "SmoothSwitchStrategy"), "Enable")) == 1;
    const Value& codecCheck = member(options, "EnableAbrCodecCheck");
    // A missing option, or one that isn't a number, leaves the check on; a number other than 1
    // turns it off.
    switches.codecCheck = !isNumber(codecCheck) || numberEqualsOne(codecCheck);
    const Value& gopCheck = member(options, "EnableAbrGopCheck");
    switches.gopCheck = !isNumber(gopCheck) || numberEqualsOne(gopCheck);
    // The first origin variant that names a target bitrate decides.
    if (const Value& target = member(options, "TargetOriginBitRate"); isNumber(target)) {
      switches.targetOriginBitrate = asInt64(target).value_or(kNoTargetOriginBitrate);
      break;
    }
  }
  return switches;
}

/// The default rendition when the ladder lacks the document's default: the first candidate at or after the next
/// step down in `sequence`, else the last candidate.
std::string substituteDefault(const std::vector<std::string>& candidates, const std::vector<std::string>& sequence,
                              const std::optional<std::string>& wanted) {
  // With the sequence origin, uhd, hd, sd and the candidates origin, sd, a wanted "uhd" is found
  // at 1, the search starts at 2, "hd" is no candidate and "sd" is answered.
  const size_t found = wanted ? indexIn(sequence, *wanted) : std::numeric_limits<size_t>::max();
  // Adding 1 to the not-found value would wrap to 0 and start the search at the top. Kept as it
  // is, it is clamped to the last step of the sequence.
  const size_t next = found == std::numeric_limits<size_t>::max() ? found : found + 1;
  const size_t start = sequence.empty() ? 0 : std::min(next, sequence.size() - 1);
  for (size_t index = start; index < sequence.size(); ++index) {
    if (holds(candidates, sequence[index])) return sequence[index];
  }
  // Needs at least one candidate; the caller returns before this point when the ladder is empty.
  return candidates.back();
}

}  // namespace

std::shared_ptr<KRPStreamData> KRPStreamData::streamDataWithRawData(Value rawData) {
  return std::make_shared<KRPStreamData>(std::move(rawData));
}

KRPStreamData::KRPStreamData(Value rawData) : rawData_(std::move(rawData)) {}

void KRPStreamData::setRawData(Value rawData) {
  rawData_ = std::move(rawData);
  // Destroys the list, so a reference that `playableURLs` gave out earlier must not be used after
  // this call.
  playableURLs_.reset();
}

const PlayableURLs& KRPStreamData::playableURLs() {
  static const PlayableURLs none;
  if (playableURLs_) return *playableURLs_;
  // A document that is no object answers a shared empty list and leaves the cache unset. An object
  // without usable variants is cached as an empty list.
  if (!rawData_.is_object()) return none;
  playableURLs_ = readPlayableURLs();
  return *playableURLs_;
}

PlayableURLs KRPStreamData::readPlayableURLs() {
  namespace sd = stream_data;
  const Value& data = sd::playableURLsRawData(rawData_);
  const Value& header = sd::commonHeaderRawData(rawData_);
  const auto secretKey = sd::secretKey(rawData_);
  const auto appId = sd::streamAppId(rawData_);
  const auto commonTrace = sd::streamCommonTraceInfo(rawData_);
  const QueryItems commonItems = commonQueryItems().value_or(QueryItems{});
  const std::vector<std::string> formats = KRPPlayerItemPreferences::registeredFormatTypes();

  PlayableURLs result;
  uint64_t counter = 0;
  for (const auto& [resolution, sources] : data.items()) {
    if (!sources.is_object()) continue;
    for (const auto& [source, group] : sources.items()) {
      if (!group.is_object()) continue;
      // The options text sits beside the URLs in the group and applies to all its formats, which
      // is why the loop below has to step over its key.
      const auto sdkParams = textAt(group, kSDKParamsKey);
      for (const auto& [format, urlText] : group.items()) {
        if (format == kSDKParamsKey || !holds(formats, format)) continue;
        const auto text = asText(urlText);
        if (!text || text->empty()) continue;
        auto components = Url::parse(*text);
        if (!components) {
          log::warning("KRPStreamData: skipped the {} {} {} variant, its URL is no URL: {}", resolution, source, format,
                       *text);
          continue;
        }

        // The record gets the URL text as the document gives it. The port and query changes
        // further down go into `components`, from which the playable URL is made.
        Value info = {
            {KRPPreferencesDataKeyID, counter},
            {KRPPreferencesDataKeyURL, *text},
            {KRPPreferencesDataKeyMediaResolutionType, resolution},
            {KRPPreferencesDataKeyMediaSourceType, source},
            {KRPPreferencesDataKeyMediaFormatType, format},
        };
        if (sdkParams) info[KRPPreferencesDataKeySDKParams] = *sdkParams;
        if (header.is_object()) info[KRPPreferencesDataKeyHTTPHeaders] = header;
        if (secretKey) info[KRPPreferencesDataKeySecretKey] = *secretKey;
        if (appId) info[KRPPreferencesDataKeyAppId] = *appId;
        if (commonTrace) info[KRPPreferencesDataKeyCommonOrrinTrace] = *commonTrace;

        const auto preferences = KRPPlayerItemPreferences::preferencesWithData(info);
        preferences->setHTTPPorts(objectAt(sd::HTTPPorts(rawData_), source));
        preferences->setRTMPPorts(objectAt(sd::RTMPPorts(rawData_), source));

        // Reliable QUIC is served on port 80 whatever the URL names.
        if (preferences->protocolType() == KRPMediaProtocolTypeQUIC) components->setPort(80);
        // More than a read: it may take over a predicted fast-open duration, and it records the
        // "abr_pts" it answers in the preferences.
        const QueryItems optionItems = preferences->getUncommonQueryWithSDKParams().value_or(QueryItems{});
        if (!commonItems.empty() || !optionItems.empty()) surroundQuery(*components, commonItems, optionItems);

        // Counted after the skips above, so rejected entries leave no gaps in the ids.
        ++counter;
        result.push_back(KRPPlayableURL::create(*components, preferences));
      }
    }
  }

  if (sd::isABREnabled(rawData_) && sd::ABRStrategy(rawData_) == kABRStrategyBB4Live) {
    appendLLASHVariants(result, counter);
  }
  return result;
}

void KRPStreamData::appendLLASHVariants(PlayableURLs& result, uint64_t& counter) {
  // Gathered apart and appended after the loop, so the scan for one source doesn't meet the
  // manifest variant of another.
  PlayableURLs llashURLs;
  for (const std::string& source : KRPPlayerItemPreferences::registeredSourceTypes()) {
    PlayableURLs flvURLs;
    for (const auto& url : result) {
      const auto& preferences = url->preferences();
      if (preferences->sourceType == source && preferences->formatType() == KRPMediaFormatTypeFLV) {
        flvURLs.push_back(url);
      }
    }

    const Value mpd = LLASHMPDWithPlayableURLs(flvURLs);
    const Value& adaptationSet = objectAt(mpd, "adaptationSet");
    const int32_t fastOpen =
        hasMember(adaptationSet, "defaultAbrPts") ? intValue(member(adaptationSet, "defaultAbrPts")) : -1;

    // `defaultSelectd` is set while the manifest is built, so this search has to follow that call.
    // The manifest variant then plays with the options of its default rendition.
    std::optional<std::string> inheritedParams;
    for (const auto& url : flvURLs) {
      if (url->preferences()->defaultSelectd) inheritedParams = url->preferences()->params();
    }

    const auto manifestURL = LLASHURLWithMPD(mpd);
    // No manifest means no FLV variants or a ladder that failed a check. The source then gets no
    // adaptive variant and uses up no id.
    if (!manifestURL) continue;

    const Value info = {
        {KRPPreferencesDataKeyID, counter},
        {KRPPreferencesDataKeyURL, krp_CDNPlayURL(*manifestURL)},
        {KRPPreferencesDataKeyMediaResolutionType, KRPMediaResolutionTypeAuto},
        {KRPPreferencesDataKeyMediaSourceType, source},
        {KRPPreferencesDataKeyMediaFormatType, KRPMediaFormatTypeLLASH},
        {KRPPreferencesDataKeySDKParams, inheritedParams.value_or("none")},
    };
    const auto preferences = KRPPlayerItemPreferences::preferencesWithData(info);
    preferences->setHTTPPorts(objectAt(stream_data::HTTPPorts(rawData_), source));
    preferences->setRTMPPorts(objectAt(stream_data::RTMPPorts(rawData_), source));
    preferences->finalUseFastOpenDuration = fastOpen;

    const auto llashURL = KRPPlayableURL::create(*manifestURL, preferences);
    // The preferences point back at the URL that holds them. The link is weak, so the two don't
    // keep each other alive.
    preferences->smoothlyPlayableURL = llashURL;

    std::optional<std::vector<std::string>> ladder;
    for (const auto& url : flvURLs) {
      const auto& flv = url->preferences();
      flv->smoothlyPlayableURL = llashURL;
      if (!preferences->abrResolutionList) {
        preferences->abrResolutionList = flv->abrResolutionList;
        preferences->abrDefaultResolution = flv->abrDefaultResolution;
      }
      if (!ladder) ladder = flv->abrResolutionList;
    }
    if (ladder) {
      // The source's variants in other formats learn the ladder too, but not its default
      // resolution.
      for (const auto& url : result) {
        const auto& other = url->preferences();
        if (other->sourceType == source && other->formatType() != KRPMediaFormatTypeFLV) {
          other->abrResolutionList = ladder;
        }
      }
    }

    ++counter;
    llashURLs.push_back(llashURL);
    // Overwritten for each source that has a manifest, so the last one's values remain.
    ABRLogInfo_ = ABRLogInfoWithLLASHMPD(mpd);
  }
  result.insert(result.end(), llashURLs.begin(), llashURLs.end());
}

Value KRPStreamData::LLASHMPDWithPlayableURLs(const PlayableURLs& flvURLs) {
  // Null, here and below, means that these variants can't form a ladder. Besides the manifest, the
  // method leaves results in the preferences: the default mark during the checks, the ladder and
  // its default once all have passed.
  if (flvURLs.empty()) return nullptr;

  const auto hasVariant = [&](std::string_view resolution) {
    return std::ranges::any_of(flvURLs,
                               [&](const auto& url) { return url->preferences()->resolutionType() == resolution; });
  };
  bool sortLadder = true;
  for (const auto& url : flvURLs) {
    const Value& sort = member(url->preferences()->options, "EnableSortAbrResolutionList");
    // The last variant that gives a number decides; without one the ladder is sorted.
    if (isNumber(sort)) sortLadder = asBool(sort).value_or(true);
  }

  std::vector<std::string> candidates;
  for (std::string& resolution : stream_data::ABRResolutionList(rawData_)) {
    // Keeping just resolutions that have an FLV variant ensures that every slot of the manifest
    // can be filled.
    if (hasVariant(resolution)) candidates.push_back(std::move(resolution));
  }
  const std::vector<std::string>& degradeSequence =
      KRPSettingsManager::defaultManager().recommendedResolutionDegradeSequence();
  // Sorting also filters: a resolution that the settings' sequence lacks drops out. Candidates sd,
  // x, origin with the sequence origin, hd, sd become origin, sd.
  if (sortLadder) {
    std::vector<std::string> sorted;
    for (const std::string& resolution : degradeSequence) {
      if (holds(candidates, resolution)) sorted.push_back(resolution);
    }
    candidates = std::move(sorted);
  }
  // `substituteDefault` takes the last candidate and the bitrate loop starts from the size minus
  // one, so neither can work on an empty ladder.
  if (candidates.empty()) return nullptr;

  const auto wantedDefault = stream_data::ABRDefaultResolution(rawData_);
  const std::string defaultResolution =
      wantedDefault && holds(candidates, *wantedDefault)
          ? *wantedDefault
          : substituteDefault(candidates, sortLadder ? degradeSequence : candidates, wantedDefault);

  // The first origin variant sets the reference. Without one it keeps the sentinel, which no
  // ordinary GOP equals, so with the check on, a ladder variant with a nonzero GOP ends the build.
  int64_t gopReference = kNoGOPDuration;
  for (const auto& url : flvURLs) {
    if (url->preferences()->resolutionType() == KRPMediaResolutionTypeOrigin) {
      gopReference = url->preferences()->GOPDurationInMillseconds();
      break;
    }
  }
  const LadderSwitches switches = ladderSwitches(flvURLs);

  Value representations = Value::array();
  // The names hold the slots open, so a rendition can be put at its ladder position whatever the
  // order of `flvURLs`.
  for (const std::string& resolution : candidates) representations.push_back(resolution);
  std::optional<std::string> codecReference;
  std::optional<int64_t> fastOpen;
  for (const auto& url : flvURLs) {
    KRPPlayerItemPreferences& preferences = *url->preferences();
    const size_t index = indexIn(candidates, preferences.resolutionType());
    // Variants outside the ladder are passed over before the checks, so their codec or GOP can't
    // reject it.
    if (index >= candidates.size()) continue;

    if (switches.codecCheck) {
      const std::string codec = preferences.videoCodecType();
      // The first ladder variant sets the codec that the others must match. A variant without a
      // codec carries the undefined value, which differs from a named codec and so rejects the
      // ladder.
      if (!codecReference) {
        codecReference = codec;
      } else if (codec != *codecReference) {
        codecNotSame_ = 1;
        return nullptr;
      }
    }
    if (switches.gopCheck) {
      const int64_t gop = preferences.GOPDurationInMillseconds();
      // 0 means that the GOP isn't known and passes. With a reference of 2000, variants of 2000
      // and 0 pass and one of 4000 ends the build.
      if (gop != 0 && gop != gopReference) return nullptr;
    }

    preferences.defaultSelectd = preferences.resolutionType() == defaultResolution;
    representations[index] = url->LLASHRepresentation();

    // The first ladder variant that yields a duration decides for the whole manifest; within a
    // variant, a duration set through the API goes before the option.
    if (!fastOpen) {
      if (preferences.isUseFastOpenDurationFromSetAPI()) {
        fastOpen = preferences.getFastOpenDuration();
      } else if (const Value& duration = member(preferences.options, kSDKQueryFastOpenDuration);
                 isNumber(duration) || duration.is_string()) {
        // Servers send the duration as a number or as its text.
        fastOpen = integerValue(duration);
      } else {
        fmt::print(stderr, "No key FastOpenDuration\n");
      }
    }
  }

  // Without smooth switching the player picks renditions by bitrate, so each must need more than the next one
  // down. An origin rendition may stand in with the target bitrate.
  if (!switches.smoothSwitch) {
    // Runs from the second-lowest rendition up, so a replaced bitrate would be what the rendition
    // above is compared with. Origin 1500, hd 2000, sd 1000 with a target of 5000: hd passes
    // against sd, origin fails against 2000, and 5000 takes its place. An equal bitrate fails too,
    // and a single rendition has nothing to compare.
    for (size_t index = representations.size() - 1; index-- > 0;) {
      Value& rendition = representations[index];
      const int64_t next = integerValue(member(representations[index + 1], "bitrate"));
      if (integerValue(member(rendition, "bitrate")) > next) continue;
      if (textAt(rendition, "qualityType") == KRPMediaResolutionTypeOrigin && switches.targetOriginBitrate > next) {
        rendition["bitrate"] = switches.targetOriginBitrate;
        continue;
      }
      bitrateAbnormal_ = 1;
      return nullptr;
    }
  }

  Value adaptationSet = {
      {"gopDuration", gopReference},
      {"defaultIndex", indexIn(candidates, defaultResolution)},
      {"representation", std::move(representations)},
  };
  if (fastOpen) adaptationSet["defaultAbrPts"] = *fastOpen;

  // Reached after all checks, so a rejected ladder is not stored. Variants outside the ladder
  // receive it as well.
  for (const auto& url : flvURLs) {
    url->preferences()->abrResolutionList = candidates;
    url->preferences()->abrDefaultResolution = defaultResolution;
  }
  return {{"version", "1.0"}, {"startPlayDelay", 0}, {"adaptationSet", std::move(adaptationSet)}};
}

std::optional<Url> KRPStreamData::LLASHURLWithMPD(const Value& mpd) {
  if (mpd.is_null()) return std::nullopt;
  static const Url base = *Url::parse("mem://llash");
  return llashURLReplacingManifest(base, mpd);
}

Value KRPStreamData::ABRLogInfoWithLLASHMPD(const Value& mpd) const {
  const auto defaultResolution = stream_data::ABRDefaultResolution(rawData_);
  int64_t defaultBitrate = 0;
  if (defaultResolution) {
    // Looks for the document's own default, not the one that may have replaced it, so the bitrate
    // is 0 when that default isn't on the ladder.
    for (const Value& rendition : arrayAt(objectAt(mpd, "adaptationSet"), "representation")) {
      if (textAt(rendition, "qualityType") == *defaultResolution) {
        defaultBitrate = int64At(rendition, "bitrate").value_or(0);
        break;
      }
    }
  }
  const Value& stallCount = member(objectAt(stream_data::ABRConfiguration(rawData_), "demotion"), "stall_count");
  return {
      {"enable_resolution_auto_degrade", stream_data::isABREnabled(rawData_)},
      {"abr_strategy", stream_data::ABRStrategy(rawData_).value_or("none")},
      {"defualt_res", defaultResolution.value_or("none")},
      {"defualt_res_bitrate", defaultBitrate},
      {"stall_count_rad", isNumber(stallCount) ? stallCount : Value(0)},
  };
}

std::optional<QueryItems> KRPStreamData::commonQueryItems() const {
  const Value& query = objectAt(stream_data::commonRawData(rawData_), "query");
  if (!query.is_object()) return std::nullopt;
  QueryItems items;
  // Entries that are neither text nor numbers are left out: "a": "x", "n": 5 and an object give
  // a=x and n=5.
  for (const auto& [name, value] : query.items()) {
    if (value.is_string()) {
      items.push_back({name, asText(value)});
    } else if (value.is_number()) {
      items.push_back({name, writeJson(value)});
    }
  }
  return items;
}

}  // namespace brio
