/*
 * Turns a variant's stored URL into the text that is played, in two stages. URL works on a copy
 * and applies the manifest's default resolution, then the time shift, then "abr_pts";
 * parsePlayableString then sets the scheme, the port and the FLV query items. Both stages read the
 * shared preferences and also write to them, so computing a string can influence later calls
 * although the methods are const. The strategy information comes from the owning item, which is
 * held weakly and may be gone.
 */
#include "stream/playable_url.h"

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include <brio/media_vocabulary.h>

#include "platform/saturate.h"
#include "platform/text.h"
#include "platform/value.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/log.h"

namespace brio {
namespace {

constexpr char kTimeShiftFormatQueryName[] = "TimeShiftFormat";
constexpr char kLiveStartFastOpenTimeKey[] = "live_start_fs_time";

struct ProtocolScheme {
  std::string_view protocol;
  std::string_view scheme;
};

// Several protocols share a scheme, so the protocol cannot be recovered from it. The port lookup
// therefore uses the protocol itself.
constexpr ProtocolScheme kSchemeByProtocol[] = {
    {KRPMediaProtocolTypeTLS, "https"}, {KRPMediaProtocolTypeQUIC, "httpq"}, {KRPMediaProtocolTypeQUICU, "httpq"},
    {KRPMediaProtocolTypeH2, "httpx"},  {KRPMediaProtocolTypeH2Q, "httpx"},  {KRPMediaProtocolTypeH2QU, "httpx"},
    {KRPMediaProtocolTypeKCP, "httpk"}, {KRPMediaProtocolTypeTCP, "http"},
};

}  // namespace

std::shared_ptr<KRPPlayableURL> KRPPlayableURL::create(const Url& url) {
  return create(url, KRPPlayerItemPreferences::defaultPreferences());
}

std::shared_ptr<KRPPlayableURL> KRPPlayableURL::create(const Url& url,
                                                       std::shared_ptr<KRPPlayerItemPreferences> preferences) {
  if (!preferences) preferences = KRPPlayerItemPreferences::defaultPreferences();
  // The constructor is private, which rules out make_shared.
  std::shared_ptr<KRPPlayableURL> playableURL(new KRPPlayableURL(url, std::move(preferences)));
  // Needs the finished shared pointer, so it cannot be done in the constructor. Preferences passed
  // to create a second time point at the newer object.
  playableURL->preferences_->originPlayableURL = playableURL;
  return playableURL;
}

KRPPlayableURL::KRPPlayableURL(const Url& url, std::shared_ptr<KRPPlayerItemPreferences> preferences)
    : URLComponents_(url), preferences_(std::move(preferences)) {}

void KRPPlayableURL::updateMPDToTargetResolution(std::optional<std::string> resolution) {
  mpdDefaultResolution_ = std::move(resolution);
}

Url KRPPlayableURL::URL() const {
  Url url = URLComponents_;
  if (mpdDefaultResolution_) url = updateDefaultResolutionOfLLASHMPD(url, mpdDefaultResolution_);

  const auto timeShiftName = timeShiftFormat();
  if (preferences_->timeShiftInSeconds != 0 && timeShiftName) {
    // Just the query of this copy is taken over, so a manifest changed in the path above survives.
    // With TimeShiftFormat=delay and a shift of 30, any old "delay" items are removed and delay=30
    // is appended.
    Url shifted = URLComponents_;
    shifted.removeQueryItems(*timeShiftName);
    shifted.appendQueryItem({*timeShiftName, std::to_string(preferences_->timeShiftInSeconds)});
    url.setQuery(shifted.query());
  }

  // The first source that applies wins: the CMAF value, then the duration set through the API,
  // then the item's strategy information.
  if (preferences_->cmafAbrPts != 0 && preferences_->formatType() == KRPMediaFormatTypeCMAF) {
    url = generateURLWithAdaptiveGopCache(url, preferences_->cmafAbrPts);
    preferences_->finalUseFastOpenDuration = preferences_->cmafAbrPts;
  } else if (preferences_->isUseFastOpenDurationFromSetAPI()) {
    url = generateURLWithAdaptiveGopCache(url, preferences_->getFastOpenDuration());
  } else {
    url = generateURLWithCurrentStrategy(url);
  }
  return url;
}

std::string KRPPlayableURL::playableString() const { return parsePlayableString(URL()); }

Value KRPPlayableURL::LLASHRepresentation() const {
  Url url = URL();
  // The URL call may already have recorded finalUseFastOpenDuration; removing the item here does
  // not undo that.
  url.removeQueryItems(kAbrPtsQueryName);
  const KRPPlayerItemPreferences& preferences = *preferences_;
  return {
      {"id", preferences.ID},
      {"codec", preferences.videoCodecType()},
      {"format", preferences.formatType()},
      {"url", url.absoluteString()},
      {"bitrate", preferences.defaultVideoBitrateForLLASH()},
      {"qualityType", preferences.resolutionType()},
      {"hidden", preferences.isHidden() ? 1 : 0},
      {"enableAdaptive", preferences.isAdaptiveEnabled() ? 1 : 0},
      {"defaultSelect", preferences.defaultSelectd ? 1 : 0},
  };
}

std::optional<std::string> KRPPlayableURL::timeShiftFormat() const {
  return URLComponents_.queryValue(kTimeShiftFormatQueryName);
}

std::optional<std::string> KRPPlayableURL::mediaProtocolToStr() const {
  const std::string protocol = preferences_->protocolType();
  for (const ProtocolScheme& row : kSchemeByProtocol) {
    if (row.protocol == protocol) return std::string(row.scheme);
  }
  return std::nullopt;
}

Url KRPPlayableURL::updateDefaultResolutionOfLLASHMPD(const Url& url,
                                                      const std::optional<std::string>& targetResolution) {
  if (!targetResolution) return url;
  const std::string path = url.path();
  // The manifest is the path after its leading slash. The empty check comes first because
  // substr(1) on an empty view throws.
  Value mpd = path.empty() ? Value() : parseJsonObject(std::string_view(path).substr(1));
  if (!mpd.is_object()) return url;

  // The set and its list are worked on as separate values, so both must be written back, the inner
  // one first, or the changes are lost.
  if (Value adaptationSet = objectAt(mpd, "adaptationSet"); adaptationSet.is_object()) {
    if (Value representations = arrayAt(adaptationSet, "representation"); representations.is_array()) {
      std::optional<size_t> defaultIndex;
      for (size_t index = 0; index < representations.size(); ++index) {
        Value& rendition = representations[index];
        if (!rendition.is_object()) continue;
        const bool matches = textAt(rendition, "qualityType") == *targetResolution;
        // Flags are cleared as well as set, so an earlier default does not linger. For "hd",
        // "origin", "hd" with target "hd" the flags become 1, 0, 1 and defaultIndex 2.
        rendition["defaultSelect"] = matches ? 1 : 0;
        if (matches) defaultIndex = index;
      }
      adaptationSet["representation"] = std::move(representations);
      // Without a match the manifest keeps the defaultIndex it had.
      if (defaultIndex) adaptationSet["defaultIndex"] = *defaultIndex;
    }
    mpd["adaptationSet"] = std::move(adaptationSet);
  }
  return llashURLReplacingManifest(url, mpd).value_or(url);
}

Url KRPPlayableURL::generateURLWithAdaptiveGopCache(const Url& url, int64_t abrPts) {
  Url rebuilt = url;
  rebuilt.setQueryItem({kAbrPtsQueryName, std::to_string(saturate<int32_t>(abrPts))});
  return rebuilt;
}

Url KRPPlayableURL::generateURLWithCurrentStrategy(const Url& url) const {
  const auto item = playerItem();
  if (!item) return url;
  const Value& strategyInfo = item->currenStrategyInfo();
  if (!strategyInfo.is_object() || strategyInfo.empty()) return url;
  // URL has already tested this before coming here; the check serves direct callers of this step.
  if (preferences_->isUseFastOpenDurationFromSetAPI()) {
    return generateURLWithAdaptiveGopCache(url, preferences_->getFastOpenDuration());
  }
  if (const auto startTime = int64At(strategyInfo, kLiveStartFastOpenTimeKey)) {
    // The same narrowed number is recorded and written into the URL, so the two agree.
    const int32_t abrPts = saturate<int32_t>(*startTime);
    preferences_->finalUseFastOpenDuration = abrPts;
    return generateURLWithAdaptiveGopCache(url, abrPts);
  }
  return url;
}

// Takes the URL by value and edits that copy. The order matters: the scheme is settled first,
// because it selects the port table, and the query items are added last.
std::string KRPPlayableURL::parsePlayableString(Url components) const {
  KRPPlayerItemPreferences& preferences = *preferences_;
  const std::string protocol = preferences.protocolType();

  if (!preferences.ignoreSuggestedProtocolType) {
    const auto scheme = mediaProtocolToStr();
    // An RTMP URL keeps its scheme whatever the protocol says.
    if (scheme && !lowercased(components.scheme()).starts_with("rtmp")) {
      components = krp_replaceProtocolWithTarget(components, *scheme).value_or(components);
    }
  }

  // Read again because the replacement above may have changed it. The "http" prefix also covers
  // https, httpq, httpx and httpk.
  std::string scheme = lowercased(components.scheme());
  const KRPPlayerItemPreferences::PortTable* ports = nullptr;
  if (scheme.starts_with("http") || scheme.starts_with(kLLASHScheme)) {
    ports = &preferences.HTTPPorts();
  } else if (scheme.starts_with("rtmp")) {
    ports = &preferences.RTMPPorts();
  }
  if (ports) {
    // A protocol without an entry leaves the port as it was.
    if (const auto port = ports->find(protocol); port != ports->end()) {
      components = krp_replacePort(components, port->second).value_or(components);
    }
  }

  // Must follow the port step, so that 80 replaces a port taken from the table. The flag stays set
  // in the preferences, so later calls skip the scheme replacement.
  if (lowercased(components.scheme()) == "httpk") {
    components.setScheme("http");
    components.setPort(80);
    preferences.ignoreSuggestedProtocolType = true;
    log::info("{}", "httpk is no longer supported, force switch httpk to http.");
  }

  const bool isFLV = preferences.formatType() == KRPMediaFormatTypeFLV;
  if (isFLV && preferences.isSVCAvailable() && preferences.SVCEnabled) {
    components.appendQueryItem(
        {"discard_max_temporal_id_offset", std::to_string(preferences.discardMaxTemporalIdOffset)});
    // A negative interval means none is set and leaves the item out; 0 is sent.
    if (preferences.discardInterval >= 0) {
      components.appendQueryItem({"discard_interval", std::to_string(preferences.discardInterval)});
    }
  }
  if (isFLV && preferences.isSEICCInfoEnabled()) components.appendQueryItem(preferences.SEICCIntervalQueryItem());

  return components.absoluteString();
}

std::string KRPPlayableURL::description() const {
  return fmt::format("<{}>: <{}>, playable string: {}, preferences: {}", "KRPPlayableURL", fmt::ptr(this),
                     playableString(), preferences_->description());
}

}  // namespace brio
