/*
 * Represents one thing to play: a set of variants, each a URL with its preferences, plus the raw
 * URL or stream description it came from. The factories build the playable URLs and hand them to
 * an internal item, which the variant queries, requests and cancellation then go through. Many
 * methods first ask `preferences()` for the current variant, and that call can itself select the
 * default resolution, so even a query may change the selection. The preferences objects are shared
 * by pointer, so a flag set on one is seen by whoever else holds it. `lock_` is taken only around
 * the live session identifier.
 */
#include "stream/player_item.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include <fmt/format.h>

#include <brio/media_vocabulary.h>

#include "platform/core_notifications.h"
#include "platform/saturate.h"
#include "platform/text.h"
#include "platform/value.h"
#include "player/player.h"
#include "settings/settings_manager.h"
#include "stream/directly_playable_item.h"
#include "stream/fallback_info.h"
#include "stream/playable_url.h"
#include "stream/preferences.h"
#include "stream/stream_data.h"
#include "support/counters.h"
#include "support/log.h"
#include "support/tool.h"

namespace brio {
namespace {

constexpr char kEnableAdaptSuggestFormatInAuto[] = "EnableAdaptSuggestFormatInAuto";

/// Tells live items apart in identifiers; never reused within a process.
std::atomic<uint64_t> nextIdentity{1};

/// The stream description as log lines and quality records may show it: the stream's key and the credential
/// headers are replaced, whatever their kind.
Value maskedStreamData(Value document) {
  if (!document.is_object()) return document;
  if (auto common = document.find("common"); common != document.end() && common->is_object()) {
    if (auto key = common->find("secret_key"); key != common->end()) *key = kMaskedCredential;
  }
  if (auto header = document.find("header"); header != document.end() && header->is_object()) {
    for (auto entry = header->begin(); entry != header->end(); ++entry) {
      if (isCredentialHeader(entry.key())) entry.value() = kMaskedCredential;
    }
  }
  return document;
}

std::string describe(const KRPPlayerItem::PreferencesPtr& preferences) {
  return preferences ? preferences->description() : std::string("(null)");
}

bool contains(const std::vector<std::string>& list, std::string_view text) {
  return std::ranges::find(list, text) != list.end();
}

}  // namespace

// Construction.

KRPPlayerItem::KRPPlayerItem(Passkey) : identity_(nextIdentity.fetch_add(1)) {
  // The subscription ends with the item, so the handler never outlives it.
  videoSizeObservation_ = notification_center::observe(
      core_notification::VideoSizeChange,
      [this](const Notification& notification) { handleVideoSizeChangedNotification(notification); });
}

void KRPPlayerItem::handleVideoSizeChangedNotification(const Notification& notification) {
  const auto facade = player.lock();
  // Notifications are matched by sender, since the subscription also hears size changes from cores
  // of other players. An item without a living player ignores them all.
  if (!facade || !facade->isContainerOfPlayerCore(notification.sender)) return;
  presentationSize = {doubleValue(member(notification.userInfo, core_notification::info::Width)),
                      doubleValue(member(notification.userInfo, core_notification::info::Height))};
}

KRPPlayerItem::~KRPPlayerItem() = default;

std::shared_ptr<KRPPlayerItem> KRPPlayerItem::create() { return std::make_shared<KRPPlayerItem>(Passkey()); }

std::shared_ptr<KRPPlayerItem> KRPPlayerItem::initWithItemInternal(std::shared_ptr<KRPPlayerItemInternal> internal) {
  auto item = create();
  item->internal_ = std::move(internal);
  return item;
}

std::shared_ptr<KRPPlayerItem> KRPPlayerItem::initWithInfoData(const InfoData& infoData) {
  std::vector<std::shared_ptr<KRPPlayableURL>> urls;
  urls.reserve(infoData.size());
  for (const auto& [url, preferences] : infoData) urls.push_back(KRPPlayableURL::create(url, preferences));
  return withPlayableURLs(std::move(urls));
}

// Without a URL this still gives an item, of URL type but with no variants, whereas
// `playerItemWithURL` answers null.
std::shared_ptr<KRPPlayerItem> KRPPlayerItem::initWithURL(const std::optional<Url>& url) {
  InfoData info;
  if (url) info.emplace_back(*url, KRPPlayerItemPreferences::defaultPreferences());
  auto item = initWithInfoData(info);
  if (url) item->rawData_ = *url;
  item->type_ = kTypeURL;
  return item;
}

std::shared_ptr<KRPPlayerItem> KRPPlayerItem::initWithPlayableURLs(std::vector<std::shared_ptr<KRPPlayableURL>> urls) {
  return withPlayableURLs(std::move(urls));
}

std::shared_ptr<KRPPlayerItem> KRPPlayerItem::withPlayableURLs(std::vector<std::shared_ptr<KRPPlayableURL>> urls) {
  auto item = create();
  for (const auto& url : urls) {
    // Each URL learns its item before the list is moved into the internal item; afterwards `urls`
    // may no longer be read. Null entries are skipped here but stay in the list.
    if (url) url->setPlayerItem(item);
  }
  item->internal_ = std::make_shared<KRPDirectlyPlayableItem>(std::move(urls));
  return item;
}

std::shared_ptr<KRPPlayerItem> KRPPlayerItem::playerItemWithURL(const std::optional<Url>& url) {
  if (!url) return nullptr;
  return initWithURL(url);
}

std::shared_ptr<KRPPlayerItem> KRPPlayerItem::playerItemWithInfoData(const std::optional<InfoData>& infoData) {
  if (!infoData) return nullptr;
  return initWithInfoData(*infoData);
}

std::shared_ptr<KRPPlayerItem> KRPPlayerItem::playerItemWithStreamData(const Value& streamData) {
  if (!streamData.is_object()) return nullptr;
  const auto reader = KRPStreamData::streamDataWithRawData(streamData);
  const PlayableURLs& urls = reader->playableURLs();
  // A description that yields no playable URL gives no item at all, so an item from stream data
  // starts with at least one entry.
  if (urls.empty()) return nullptr;
  auto item = withPlayableURLs(urls);
  item->rawData_ = streamData;
  item->type_ = kTypeStreamData;
  item->sessionID = stream_data::sessionID(streamData);
  item->ABRLogInfo_ = reader->ABRLogInfo();
  item->codecNotSame = reader->codecNotSame();
  item->bitrateAbnormal = reader->bitrateAbnormal();
  return item;
}

// Answers 0 when no difference is found or either side has no "data", 1 when a side is no object
// or a compared URL is missing, 2 when stream names differ, and 3 when the resolutions differ.
// Checks run in the order of the first document, so the first difference met decides the answer.
int64_t KRPPlayerItem::compareStreamData(const Value& data1, const Value& data2) {
  if (!data1.is_object() || !data2.is_object()) return 1;
  if (!hasMember(data1, "data") || !hasMember(data2, "data")) return 0;
  const Value& resolutions1 = objectAt(data1, "data");
  const Value& resolutions2 = objectAt(data2, "data");
  static constexpr std::string_view kComparedFormats[] = {"flv", "lls", "hls", "tsl"};
  bool compared = false;
  for (const auto& [resolution, entry1] : resolutions1.items()) {
    if (!hasMember(resolutions2, resolution)) return 3;
    // Names are compared only for the first resolution that has a main entry on both sides; later
    // ones are only checked for presence. With "hd" and "sd" against "hd" alone, equal "hd" names
    // pass and the missing "sd" then gives 3.
    if (compared) continue;
    const Value& main1 = objectAt(entry1, KRPMediaSourceTypeMain);
    const Value& main2 = objectAt(member(resolutions2, resolution), KRPMediaSourceTypeMain);
    if (main1.is_null() || main2.is_null()) continue;
    for (std::string_view format : kComparedFormats) {
      const auto url1 = textAt(main1, format);
      const auto url2 = textAt(main2, format);
      // All four formats must be present on both sides; one missing URL ends the comparison with
      // 1, before any later format is looked at.
      if (!url1 || !url2) return 1;
      if (KRPTool::parseStreamNameFromURL(*url1) != KRPTool::parseStreamNameFromURL(*url2)) return 2;
    }
    compared = true;
  }
  // The first loop can't see resolutions that only the second document has, so they are looked for
  // here.
  for (const auto& [resolution, entry2] : resolutions2.items()) {
    if (!hasMember(resolutions1, resolution)) return 3;
  }
  return 0;
}

// Variants.

std::optional<std::string> KRPPlayerItem::ABRDefaultResolution() const {
  const Value* document = std::get_if<Value>(&rawData_);
  if (!document || !document->is_object()) return std::nullopt;
  return stream_data::ABRDefaultResolution(*document);
}

KRPPlayerItem::PreferencesPtr KRPPlayerItem::preferences() {
  if (!internal_) return nullptr;
  // Until a caller has set preferences, each call applies the default resolution of the stream
  // data again. After that the caller's choice must not be overwritten, which the flag ensures.
  if (!hasSetPreferences_) {
    if (const auto resolution = ABRDefaultResolution()) internal_->fallbackPreferences(*resolution);
  }
  return internal_->preferences();
}

void KRPPlayerItem::setPreferences(PreferencesPtr preferences) {
  if (!internal_) return;
  // Compares pointers, not contents, and only decides whether to log; the new value is passed on
  // either way. This must come before the move below.
  if (internal_->preferences() != preferences) {
    log::info("KRPPlayerItem: {} will update preferences, preferences: {}", static_cast<const void*>(this),
              describe(preferences));
  }
  // Null doesn't count as a choice, so after `setPreferences(nullptr)` on an item never given any,
  // `preferences()` goes on applying the default resolution.
  if (preferences) hasSetPreferences_ = true;
  internal_->setPreferences(std::move(preferences));
}

KRPPlayerItem::PreferencesList KRPPlayerItem::supportedPreferences() const { return originSupportedPreferences(); }

const KRPPlayerItem::PreferencesList& KRPPlayerItem::originSupportedPreferences() const {
  // Static, so that an item without an internal one can still return a reference.
  static const PreferencesList kNone;
  return internal_ ? internal_->supportedPreferences() : kNone;
}

std::vector<std::string> KRPPlayerItem::supportedResolutionTypes() const {
  std::vector<std::string> resolutions;
  for (const auto& preferences : originSupportedPreferences()) {
    // Keeps the order of first appearance: variants hd/flv, hd/hls, sd/flv give hd, sd.
    if (!contains(resolutions, preferences->resolutionType())) resolutions.push_back(preferences->resolutionType());
  }
  return resolutions;
}

std::optional<Url> KRPPlayerItem::URLWithPreferences(const PreferencesPtr& preferences) const {
  if (!internal_) return std::nullopt;
  return internal_->URLWithPreferences(preferences);
}

KRPPlayerItem::PreferencesList KRPPlayerItem::findEquivalentPreferencesWithPreferences(
    const PreferencesPtr& preferences, const std::vector<std::string>& requiredProperties) const {
  PreferencesList found;
  if (!preferences) return found;
  for (const auto& candidate : originSupportedPreferences()) {
    // The found entries are the item's own preferences objects, not copies, so changing one
    // changes the variant.
    if (candidate->isEqualToPreferencesRequiredProperties(preferences.get(), requiredProperties)) {
      found.push_back(candidate);
    }
  }
  return found;
}

KRPPlayerItem::PreferencesList KRPPlayerItem::findLowerPreferencesWithCurrentResolution(
    std::string_view, std::string_view targetResolution) const {
  PreferencesList found;
  for (const auto& candidate : originSupportedPreferences()) {
    // Takes the variants at exactly `targetResolution`, in the item's order; the current
    // resolution isn't consulted.
    if (candidate->resolutionType() == targetResolution) found.push_back(candidate);
  }
  return found;
}

KRPPlayerItem::PreferencesPtr KRPPlayerItem::suggestedPreferencesWithPreferences(
    const PreferencesPtr& preferences, const KRPSuggestedPreferencesUserInfo& userInfo) const {
  if (!preferences) return nullptr;
  const bool ignoreFormat = userInfo.fallbackInfo && userInfo.fallbackInfo->shouldIgnoreSuggestedFormatType();
  const bool ignoreProtocol = userInfo.fallbackInfo && userInfo.fallbackInfo->shouldIgnoreSuggestedProtocolType();
  // When the fallback info says to ignore the suggested format, the variant's own format becomes
  // the target, so the search below stays within the same format.
  const std::string target = ignoreFormat ? preferences->formatType() : preferences->suggestedFormatType();

  PreferencesPtr result = preferences;
  const bool adaptInAuto = int64At(preferences->options, kEnableAdaptSuggestFormatInAuto) == 1;
  // For a main variant at the auto resolution with "lls" suggested and "hd" as the default, this
  // branch looks for main/hd/lls. With the option off, the other branch looks for main/auto/lls.
  // If neither search matches, the preferences passed in are answered.
  if (adaptInAuto && preferences->resolutionType() == KRPMediaResolutionTypeAuto && target != KRPMediaFormatTypeFLV &&
      target != kUndefinedTypeValue) {
    // An adaptive variant suggested to leave FLV plays the suggested format at the ladder's default resolution.
    if (const auto resolution = ABRDefaultResolution()) {
      for (const auto& candidate : originSupportedPreferences()) {
        if (candidate->formatType() == target && candidate->sourceType == preferences->sourceType &&
            candidate->resolutionType() == *resolution) {
          // The loop doesn't stop at a match, so the last matching candidate is taken; the other
          // branch takes the first.
          result = candidate;
        }
      }
    }
  } else {
    const auto equivalents = findEquivalentPreferencesWithPreferences(
        preferences, {KRPPlayerItemPreferencesPropertySourceType, KRPPlayerItemPreferencesPropertyResolutionType});
    const auto match = std::ranges::find_if(equivalents, [&](const auto& p) { return p->formatType() == target; });
    if (match != equivalents.end()) result = *match;
  }
  // Sets the flag on the shared object, so it stays set on that variant after this call, also when
  // the result is the very object passed in.
  if (ignoreProtocol) result->ignoreSuggestedProtocolType = true;
  return result;
}

KRPPlayerItem::PreferencesPtr KRPPlayerItem::recommendedPreferencesWithResolution(std::string_view resolution) const {
  for (const auto& candidate : originSupportedPreferences()) {
    // Only FLV variants of the main source qualify; there is no fallback to another format or
    // source.
    if (candidate->sourceType == KRPMediaSourceTypeMain && candidate->formatType() == KRPMediaFormatTypeFLV &&
        candidate->resolutionType() == resolution) {
      return candidate;
    }
  }
  return nullptr;
}

KRPPlayerItem::PreferencesPtr KRPPlayerItem::highestPriorityPreferencesLowerThanPreferences(
    const PreferencesPtr& preferences) const {
  PreferencesList ordered = originSupportedPreferences();
  // Sorts a copy, so the item's own order stays. The sort is stable, so variants of equal priority
  // keep that order among themselves.
  std::ranges::stable_sort(ordered, [](const auto& a, const auto& b) { return a->priority > b->priority; });
  if (!preferences) return ordered.empty() ? nullptr : ordered.front();
  // Strictly lower, so that stepping down repeatedly must end. With priorities 3, 2, 2, 1, a
  // current 3 gives the first of the 2s, a current 2 gives the 1, and a current 1 gives null.
  // Using "not higher" would return the same level again and again.
  const auto lower = std::ranges::find_if(ordered, [&](const auto& p) { return p->priority < preferences->priority; });
  return lower != ordered.end() ? *lower : nullptr;
}

bool KRPPlayerItem::isBackupPreferencesExistent() {
  const auto current = preferences();
  if (!current) return false;
  return std::ranges::any_of(originSupportedPreferences(), [&](const auto& candidate) {
    // Backup means any source other than the current one at the same resolution and format; while
    // a backup source plays, the main one counts.
    return candidate->resolutionType() == current->resolutionType() && candidate->sourceType != current->sourceType &&
           candidate->formatType() == current->formatType();
  });
}

std::optional<std::string> KRPPlayerItem::resolutionWithVideoBitrate(int64_t bitrate) {
  const auto current = preferences();
  if (!current) return std::nullopt;
  // The current resolution is the answer when no bitrate matches. When several variants match, the
  // last one decides, as the loop runs to its end.
  std::string resolution = current->resolutionType();
  for (const auto& candidate : originSupportedPreferences()) {
    if (candidate->sourceType == current->sourceType && candidate->formatType() == KRPMediaFormatTypeFLV &&
        candidate->defaultVideoBitrate() == bitrate) {
      resolution = candidate->resolutionType();
    }
  }
  return resolution;
}

std::optional<std::string> KRPPlayerItem::resolutionWithVideoBitrateInAbrList(int64_t bitrate) {
  const auto current = preferences();
  if (!current) return std::nullopt;
  std::string resolution = current->resolutionType();
  // Only resolutions on the current variant's ladder may answer. Without a ladder the list is
  // empty, nothing matches and the current resolution is returned.
  const std::vector<std::string> ladder = current->abrResolutionList.value_or(std::vector<std::string>{});
  for (const auto& candidate : originSupportedPreferences()) {
    if (candidate->sourceType == current->sourceType && candidate->formatType() == KRPMediaFormatTypeFLV &&
        contains(ladder, candidate->resolutionType()) && candidate->defaultVideoBitrate() == bitrate) {
      resolution = candidate->resolutionType();
    }
  }
  return resolution;
}

int32_t KRPPlayerItem::getCurrentShortEdge() {
  if (!internal_) return 0;
  const auto current = preferences();
  if (!current || !current->params()) return 0;
  const auto size = textAt(parseJsonObject(*current->params()), "resolution");
  if (!size) return 0;
  const std::vector<std::string> sides = split(*size, "x");
  // The size must be exactly two sides: "720x1280" gives 720, while "720" or "720x1280x2" gives 0,
  // the same answer as for unknown.
  if (sides.size() != 2) return 0;
  return saturate<int32_t>(std::min(leadingInteger(sides[0]), leadingInteger(sides[1])));
}

// Data and requests.

const Value& KRPPlayerItem::currentStreamData() const {
  static const Value kNone;
  const Value* document = std::get_if<Value>(&rawData_);
  // The reference points into `rawData_`, or to a static null when the item wasn't made from a
  // stream description.
  return document && document->is_object() ? *document : kNone;
}

std::string KRPPlayerItem::rawDataString() const {
  if (const Url* url = std::get_if<Url>(&rawData_)) return url->absoluteString();
  if (const Value* document = std::get_if<Value>(&rawData_); document && document->is_object()) {
    if (auto text = krp_JSONString(maskedStreamData(*document))) return *std::move(text);
  }
  return "none";
}

Headers KRPPlayerItem::HTTPHeaders() {
  const auto current = preferences();
  return current ? current->HTTPHeaders() : Headers{};
}

void KRPPlayerItem::krp_requestItemInfoWithCompletion(const RequestCompletion& completion) {
  // Returns before the size is reset, so a call without a completion leaves the item as it was.
  if (!completion) {
    log::warning("KRPPlayerItem: Player item info request complation is nil, and request will not be performed.");
    return;
  }
  // Cleared before the request, so that a size from earlier playback isn't read as that of the new
  // one.
  presentationSize = {};
  if (!internal_) {
    // Nothing can answer, and a caller waiting for its completion must still hear of it.
    completion(false, std::nullopt);
    return;
  }
  internal_->requestItemInfoWithCompletion(completion);
}

void KRPPlayerItem::krp_cancel() {
  if (internal_) internal_->cancel();
}

std::optional<Url> KRPPlayerItem::findHASSwitchControlURLWithPreferences(const PreferencesPtr& preferences,
                                                                         std::string_view) const {
  if (!preferences) return std::nullopt;
  return preferences->HASControlURL();
}

// Session identifiers.

std::string KRPPlayerItem::generateLiveStreamSessionID() {
  std::lock_guard lock(lock_);
  return buildLiveStreamSessionID();
}

// Reads the stored identifier without locking, so the caller must hold `lock_`, as
// `generateLiveStreamSessionID` and `updateLiveStreamSessionID` do. It stores nothing itself:
// until an update, a marked identifier is given out unmarked on each call.
std::string KRPPlayerItem::buildLiveStreamSessionID() const {
  if (currentLiveStreamSessionID_ && currentLiveStreamSessionID_->starts_with(kLiveStreamSessionIDPrefix)) {
    // A fresh identifier serves its first play once more, unmarked.
    return replacingAll(*currentLiveStreamSessionID_, kLiveStreamSessionIDPrefix, "");
  }
  // Only an item with no identifier yet gets the mark. With version 0 and session "s", the first
  // refresh stores the mark and "s.100", the second stores "s.100" without the mark, and the third
  // builds a new one such as "s.250". The first play and its first refresh thus share one
  // identifier.
  std::string identifier = currentLiveStreamSessionID_ ? "" : kLiveStreamSessionIDPrefix;
  const int64_t version = KRPSettingsManager::defaultManager().newSessionIdVersion();
  if (version == 0 || version == 1) {
    identifier += sessionID ? *sessionID : randomUUIDText();
    identifier += fmt::format(".{}", getTimeStamp());
    // Two items with the same session can be built at the same timestamp; the item's own number
    // keeps their identifiers apart.
    if (version == 1) identifier += fmt::format(".{}", identity_);
  } else if (version == 2) {
    // A missing session leaves an empty field here, where versions 0 and 1 put a random UUID in
    // its place, so the number of fields stays the same.
    identifier = fmt::format("{}.{}.{}.{}.{}", identifier, sessionID.value_or(""), getAppSessionUUID(),
                             getPlaySessionIndex(), getAppSessionAppID());
  }
  return identifier;
}

void KRPPlayerItem::updateLiveStreamSessionID(std::optional<std::string> identifier) {
  std::lock_guard lock(lock_);
  currentLiveStreamSessionID_ = std::move(identifier);
}

void KRPPlayerItem::updateLiveStreamSessionID() {
  // Built and stored under one hold of the lock, so that two refreshes don't interleave.
  std::lock_guard lock(lock_);
  currentLiveStreamSessionID_ = buildLiveStreamSessionID();
}

std::string KRPPlayerItem::currentLiveStreamSessionID() const {
  std::lock_guard lock(lock_);
  if (!currentLiveStreamSessionID_) return "none";
  // The mark is internal bookkeeping and is removed for readers; the stored identifier keeps it,
  // since `buildLiveStreamSessionID` depends on it.
  return replacingAll(*currentLiveStreamSessionID_, kLiveStreamSessionIDPrefix, "");
}

bool KRPPlayerItem::checkCurrentStateSupportOrNot(int64_t mode) {
  const auto current = preferences();
  if (!current) return false;
  // Any mode but -1 just reads the flag. Only -1 runs the checks below, which can also change it.
  if (mode != -1) return current->enableFerrow;

  const std::string format = current->formatType();
  const std::string protocol = current->protocolType();
  const std::string resolution = current->resolutionType();
  const bool isLLASH = format == KRPMediaFormatTypeLLASH;
  // Starts from the flag, and the checks can only take permission away, so their order doesn't
  // matter and a variant with the flag off is never allowed.
  bool allowed = current->enableFerrow;
  if (format != KRPMediaFormatTypeFLV && !isLLASH) allowed = false;
  const bool quicAllowed = protocol == KRPMediaProtocolTypeH2Q && current->enableFerrowSupprotQuic;
  // FLV needs TCP, or H2Q with the QUIC flag on; LLASH is exempt from the protocol check.
  if (protocol != KRPMediaProtocolTypeTCP && !quicAllowed && !isLLASH) allowed = false;
  const bool usesManifest = resolution == KRPMediaResolutionTypeAuto || current->enableSmoothlySwitch;
  // FLV over TCP passes the checks above, but at the auto resolution it is still refused unless
  // `enableFerrowUseABR` is set. Smooth switching falls under the same rule.
  if (usesManifest && !current->enableFerrowUseABR) allowed = false;
  if (resolution == KRPMediaResolutionTypeAudioOnly) allowed = false;
  if (allowed) return true;

  // Writes the refusal into the shared preferences, so later calls in any mode answer false until
  // something sets the flag again.
  current->enableFerrow = false;
  log::info(
      "ferrow proxy not support, format:{}, protocol:{}, resolution:{}, enable ferrow abr:{:d}, current llash "
      "enable:{:d}, enable pcdn use rts:{:d}",
      format, protocol, resolution, current->enableFerrowUseABR, usesManifest, current->enablePcdnUseRTS);
  return false;
}

Value KRPPlayerItem::ABRLogInfo() const {
  // Items not made from stream data have no record of their own; they get one with neutral values,
  // so a log reader finds the same keys.
  if (!ABRLogInfo_.is_null()) return ABRLogInfo_;
  return Value{{"enable_resolution_auto_degrade", 0},
               {"abr_strategy", "none"},
               {"defualt_res", "none"},
               {"defualt_res_bitrate", 0},
               {"stall_count_rad", 0}};
}

}  // namespace brio
