/*
 * Holds one playable variant of a player item and works out its effective format, protocol,
 * bitrate, query items and smooth-switch state. The raw values come from a data dictionary, and a
 * JSON text of options is parsed into an object that most getters read afresh, so a change of the
 * options shows at once. Format and protocol are layered: the options and the state of the smooth
 * switch can override what the data or the URL says, and equality, headers and queries use the
 * layered values. Some calls also record state, notably the fast-open duration, so their order
 * matters.
 */
#include "stream/preferences.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "platform/headers.h"
#include "platform/saturate.h"
#include "platform/text.h"
#include "platform/value.h"
#include "settings/settings_manager.h"
#include "stream/playable_url.h"
#include "support/log.h"
#include "support/tool.h"

namespace brio {
namespace {

constexpr char kClassName[] = "KRPPlayerItemPreferences";

// Option keys of "sdk_params" that the variant itself reads. Other layers read further keys of the same object.
constexpr char kSuggestFormat[] = "SuggestFormat";
constexpr char kAvLines[] = "AvLines";
constexpr char kSuggestProtocol[] = "SuggestProtocol";
constexpr char kEnableTZNSuggestProtocol[] = "EnableTZNSuggestProtocol";
constexpr char kVCodec[] = "VCodec";
constexpr char kMainBackupSwitch[] = "MainBackupSwitch";
// Also written by BrioPlayerStreamData::generateSdkParams, as are SuggestFormat and
// SuggestProtocol; the spelling must match on both sides.
constexpr char kVideoBitrate[] = "vbitrate";
constexpr char kTargetOriginBitRate[] = "TargetOriginBitRate";
constexpr char kDRType[] = "drType";
constexpr char kPushResolution[] = "resolution";
constexpr char kSEICCInfoEnabled[] = "SEICCInfoEnabled";
constexpr char kSEICCInfoInterval[] = "SEICCInfoInterval";
constexpr char kDesignatedNodeInfoMap[] = "DesignatedNodeInfoMap";
constexpr char kGop[] = "gop";
constexpr char kGopDuration[] = "GopDuration";
constexpr char kMinTimeShift[] = "MinTimeShift";
constexpr char kEnableOnlyAudioInAoRes[] = "EnableOnlyAudioInAoRes";
constexpr char kEnableLowLatencyFLV[] = "EnableLowLatencyFLV";
constexpr char kVR[] = "VR";
constexpr char kSVCEnabled[] = "SVCEnabled";
constexpr char kEnableForcedAutomaticSwitch[] = "EnableForcedAutomaticSwitch";
constexpr char kForcedVideoBitrateChangeReport[] = "ForcedVideoBitrateChangeReport";
constexpr char kHASSessionPath[] = "HASSessionPath";

// Options of an unreliable-QUIC variant and the query items they become, in the order they are added.
struct QuicuQuery {
  const char* option;
  const char* item;
};
constexpr QuicuQuery kQuicuQueries[] = {
    {"durationCache", "duration_cache"},
    {"videoTimeout", "video_timeout"},
    {"audioTimeout", "audio_timeout"},
    {"demuxerSynDuration", "demuxer_syn_duration"},
};

// Suggestions that would carry the stream in the clear: "tcp" is plain HTTP, and "kcp" ends there too (its "httpk"
// scheme is no longer supported and becomes "http").
constexpr std::string_view kCleartextProtocols[] = {KRPMediaProtocolTypeTCP, KRPMediaProtocolTypeKCP};

// What a URL's scheme says of its protocol, tested in order: "https" before "http", "h2qu" before "h2q" before
// "h2". "httpk" is no longer supported, so it names none.
struct SchemeProtocol {
  // Compared with a lowercased URL, so an entry has to be in lower case to match.
  std::string_view prefix;
  std::string_view protocol;
};
constexpr SchemeProtocol kSchemeProtocols[] = {
    {"https", KRPMediaProtocolTypeTLS},  {"httpq", KRPMediaProtocolTypeQUICU}, {"httpk", kUndefinedTypeValue},
    {"webrtc", KRPMediaProtocolTypeRTP}, {"h2qu", KRPMediaProtocolTypeH2QU},   {"h2q", KRPMediaProtocolTypeH2Q},
    {"h2", KRPMediaProtocolTypeH2},      {"http", KRPMediaProtocolTypeTCP},
};

// The comparable attributes, read by name.
using PropertyReader = std::optional<std::string> (*)(const KRPPlayerItemPreferences&);
struct ComparableProperty {
  std::string_view name;
  PropertyReader read;
};
// The readers call the effective getters, not the raw fields, so two variants made from equal data
// can still differ once the options or the smooth switch of one has changed. Only the reader of
// the parameters can give no value.
const ComparableProperty kComparableProperties[] = {
    {KRPPlayerItemPreferencesPropertySourceType, [](const auto& p) { return std::optional(p.sourceType); }},
    {KRPPlayerItemPreferencesPropertyVideoCodecType, [](const auto& p) { return std::optional(p.videoCodecType()); }},
    {KRPPlayerItemPreferencesPropertyFormatType, [](const auto& p) { return std::optional(p.formatType()); }},
    {KRPPlayerItemPreferencesPropertyProtocolType, [](const auto& p) { return std::optional(p.protocolType()); }},
    {KRPPlayerItemPreferencesPropertyResolutionType, [](const auto& p) { return std::optional(p.resolutionType()); }},
    {KRPPlayerItemPreferencesPropertyParams, [](const auto& p) { return p.params(); }},
};

// An unknown name gives no value, and isEqualToPreferencesRequiredProperties counts that as a
// difference rather than skipping it.
std::optional<std::string> comparableValue(const KRPPlayerItemPreferences& preferences, std::string_view name) {
  for (const ComparableProperty& property : kComparableProperties) {
    if (property.name == name) return property.read(preferences);
  }
  return std::nullopt;
}

bool contains(const std::vector<std::string>& list, std::string_view entry) {
  return std::find(list.begin(), list.end(), entry) != list.end();
}

/// Exactly that number; a text never is.
bool isNumberEqualTo(const Value& value, double number) { return asDouble(value) == number; }

/// A number as a query value: whole numbers in decimal, a boolean as 1 or 0.
std::string numberText(const Value& number) {
  if (number.is_number_float()) return writeJson(number);
  return std::to_string(asInt64(number).value_or(0));
}

/// Position in the degrade order; a resolution that isn't in it comes after every one that is.
size_t degradeRank(std::string_view resolution) {
  const auto& sequence = KRPSettingsManager::defaultManager().recommendedResolutionDegradeSequence();
  // A resolution that isn't listed gets the length of the sequence. Two such resolutions therefore
  // tie, and a strict comparison finds neither below the other.
  return static_cast<size_t>(std::find(sequence.begin(), sequence.end(), resolution) - sequence.begin());
}

// Entries whose port can't be read as an integer are left out, and anything but an object gives an
// empty table. The port setters take an empty table as a reason to keep the ports they have.
KRPPlayerItemPreferences::PortTable portTableFrom(const Value& ports) {
  KRPPlayerItemPreferences::PortTable table;
  if (!ports.is_object()) return table;
  for (const auto& [protocol, port] : ports.items()) {
    if (const auto number = asInt64(port)) table[protocol] = *number;
  }
  return table;
}

/// A text as it is; an application identifier may also come as a number.
std::optional<std::string> identifierText(const Value& value) {
  if (value.is_number_integer() || value.is_number_unsigned()) return numberText(value);
  return asText(value);
}

/// A text as it is; a trace that arrives as a dictionary is carried as its JSON text.
std::optional<std::string> traceText(const Value& value) {
  if (value.is_object()) return writeJson(value);
  return asText(value);
}

}  // namespace

// Construction.

std::shared_ptr<KRPPlayerItemPreferences> KRPPlayerItemPreferences::defaultPreferences() {
  return std::make_shared<KRPPlayerItemPreferences>();
}

// Missing texts become kUndefinedTypeValue, which the other methods compare against, while the
// secret key, the application identifier and the trace stay without a value.
std::shared_ptr<KRPPlayerItemPreferences> KRPPlayerItemPreferences::preferencesWithData(const Value& data) {
  auto preferences = defaultPreferences();
  preferences->ID = saturate<uint64_t>(integerValue(member(data, KRPPreferencesDataKeyID)));
  preferences->URL = textAt(data, KRPPreferencesDataKeyURL).value_or(kUndefinedTypeValue);
  preferences->sourceType = textAt(data, KRPPreferencesDataKeyMediaSourceType).value_or(kUndefinedTypeValue);
  preferences->formatType_ = textAt(data, KRPPreferencesDataKeyMediaFormatType).value_or(kUndefinedTypeValue);
  preferences->initialResolutionType =
      textAt(data, KRPPreferencesDataKeyMediaResolutionType).value_or(kUndefinedTypeValue);
  // Goes through the setter because that also parses the text into the options; storing the text
  // alone would leave the getters with nothing to read.
  preferences->setParams(textAt(data, KRPPreferencesDataKeySDKParams));
  for (const auto& [name, value] : objectAt(data, KRPPreferencesDataKeyHTTPHeaders).items()) {
    if (const auto text = asText(value)) preferences->HTTPHeaders_[name] = *text;
  }
  // Both resolutions start out equal. formatType() looks at the initial one to recognise an
  // adaptive variant.
  preferences->actualResolutionType = preferences->initialResolutionType;
  preferences->secretKey = textAt(data, KRPPreferencesDataKeySecretKey);
  preferences->appId = identifierText(member(data, KRPPreferencesDataKeyAppId));
  preferences->commonOrrinTrace = traceText(member(data, KRPPreferencesDataKeyCommonOrrinTrace));
  return preferences;
}

std::vector<std::string> KRPPlayerItemPreferences::registeredFormatTypes() {
  return {KRPMediaFormatTypeFLV,   KRPMediaFormatTypeM3U8, KRPMediaFormatTypeCMAF, KRPMediaFormatTypeDASH,
          KRPMediaFormatTypeLLASH, KRPMediaFormatTypeTSL,  KRPMediaFormatTypeLLS,  KRPMediaFormatTypeAVPH};
}

std::vector<std::string> KRPPlayerItemPreferences::registeredSourceTypes() {
  return {KRPMediaSourceTypeMain, KRPMediaSourceTypeBackup};
}

// Built from the same table that comparableValue searches, so each default name is certain to have
// a reader.
std::vector<std::string> KRPPlayerItemPreferences::defaultComparableProperties() {
  std::vector<std::string> names;
  for (const ComparableProperty& property : kComparableProperties) names.emplace_back(property.name);
  return names;
}

// The options text.

void KRPPlayerItemPreferences::setParams(std::optional<std::string> params) {
  // Parsing has to come before the move, which empties the argument. The text is stored even when
  // it can't be parsed, in which case the options keep their earlier content.
  updateOptionsWithData(params);
  params_ = std::move(params);
}

// Replaces the options as a whole, without merging, and only when the text is a JSON object. No
// text, broken JSON or another JSON type leaves the earlier options in place; the last two are
// logged.
void KRPPlayerItemPreferences::updateOptionsWithData(const std::optional<std::string>& text) {
  if (!text) return;
  auto parsed = parseJson(*text);
  if (parsed && parsed->is_object()) {
    options = std::move(*parsed);
    return;
  }
  // Valid JSON that is no dictionary carries no parse error of its own.
  log::warning("{}: {}", kClassName, parsed ? "(null)" : "The options are not JSON text, or nest too deeply.");
}

// Either merges the settings or forbids them, not both. When forbidden, the settings are ignored
// and a suggested LLS is turned into FLV. Otherwise each setting replaces the option of the same
// name, except that a null is skipped and so can't erase one: options {gop: 2000} with settings
// {gop: null, VCodec: x} become {gop: 2000, VCodec: x}. The stored parameter text stays as it was.
void KRPPlayerItemPreferences::updateSdkParamsFromTznSettings(const Value& settings, bool shouldForbidUseTzn) {
  Value merged = options.is_object() ? options : Value::object();
  if (shouldForbidUseTzn) {
    if (textAt(merged, kSuggestFormat) == KRPMediaFormatTypeLLS) merged[kSuggestFormat] = KRPMediaFormatTypeFLV;
  } else if (settings.is_object()) {
    for (const auto& [key, value] : settings.items()) {
      if (!value.is_null()) merged[key] = value;
    }
  }
  options = std::move(merged);
}

// Ports and headers.

void KRPPlayerItemPreferences::setHTTPPorts(const Value& ports) {
  // Input that yields no usable port keeps the current table, so a call with null or an empty
  // object doesn't clear it. The RTMP setter follows the same rule.
  if (auto table = portTableFrom(ports); !table.empty()) HTTPPorts_ = std::move(table);
}

void KRPPlayerItemPreferences::setRTMPPorts(const Value& ports) {
  if (auto table = portTableFrom(ports); !table.empty()) RTMPPorts_ = std::move(table);
}

Headers KRPPlayerItemPreferences::HTTPHeaders() const {
  // Works on a copy, so the suggested protocol follows the current options and isn't stored among
  // the variant's own headers. Plain TCP goes without the header.
  Headers headers = HTTPHeaders_;
  if (std::string protocol = protocolType(); protocol != KRPMediaProtocolTypeTCP) {
    headers[header_name::SuggestProtocol] = std::move(protocol);
  }
  return headers;
}

// Effective identity values.

std::string KRPPlayerItemPreferences::suggestedFormatType() const {
  const auto suggested = textAt(options, kSuggestFormat);
  if (!suggested) return kUndefinedTypeValue;
  // Has to read the stored formatType_: formatType() calls this method, and calling it back from
  // here would recurse without end. All three line settings must match, else the plain FLV
  // suggestion stands.
  if (*suggested == KRPMediaFormatTypeFLV && formatType_ == KRPMediaFormatTypeFLV) {
    // FLV that the server splits into an audio line and a video line.
    const Value& lines = objectAt(options, kAvLines);
    if (textAt(lines, "IsEnable") == "true" && textAt(lines, "VideoOnly") == "only_video=1" &&
        textAt(lines, "AudioOnly") == "only_audio=1") {
      return KRPMediaFormatTypeAVPH;
    }
  }
  return *suggested;
}

// The order of the tests is the precedence: split audio and video lines first, then an adaptive
// variant, then an active smooth switch, then the stored format. A suggested format other than the
// split one has no effect here. Since the smooth URL is held weakly, the result goes back to the
// stored format once that URL is destroyed.
std::string KRPPlayerItemPreferences::formatType() const {
  if (suggestedFormatType() == KRPMediaFormatTypeAVPH) return KRPMediaFormatTypeAVPH;
  if (initialResolutionType == KRPMediaResolutionTypeAuto) return KRPMediaFormatTypeLLASH;
  if (enableSmoothlySwitch && !smoothlyPlayableURL.expired()) return KRPMediaFormatTypeLLASH;
  return formatType_;
}

// Tries the suggestion first and the URL's scheme second. For an https URL, a suggested "kcp"
// gives TLS while a suggested "h2q" stands, unless EnableTZNSuggestProtocol is 1 and
// TZNSuggestQuic is false; then the scheme decides and the result is TLS again.
std::string KRPPlayerItemPreferences::protocolType() const {
  const auto suggested = textAt(options, kSuggestProtocol);
  if (suggested && !ignoreSuggestedProtocolType) {
    // A suggested "h2q" that the strategy module made stands only while it suggests QUIC itself.
    const bool byStrategyModule = asInt64(member(options, kEnableTZNSuggestProtocol)) == 1;
    if (*suggested != KRPMediaProtocolTypeH2Q || !byStrategyModule || TZNSuggestQuic) {
      // A URL over TLS stays on it (a suggestion is only a default, and following it would send the stream and
      // its headers in the clear, unverified); so its port and what the records say are those of TLS.
      const std::string fromURL = protocolTypeFromURL(URL);
      if (fromURL == KRPMediaProtocolTypeTLS &&
          std::ranges::find(kCleartextProtocols, *suggested) != std::end(kCleartextProtocols)) {
        return fromURL;
      }
      return *suggested;
    }
  }
  return protocolTypeFromURL(URL);
}

std::string KRPPlayerItemPreferences::protocolTypeFromURL(std::string_view url) {
  if (url == kUndefinedTypeValue) return kUndefinedTypeValue;
  // Schemes are case-insensitive, so "HTTPS" has to match as "https" does. A scheme outside the
  // table, such as "rtmp", gives the undefined value.
  const std::string lower = lowercased(url);
  for (const SchemeProtocol& entry : kSchemeProtocols) {
    if (lower.starts_with(entry.prefix)) return std::string(entry.protocol);
  }
  return kUndefinedTypeValue;
}

std::string KRPPlayerItemPreferences::videoCodecType() const {
  return textAt(options, kVCodec).value_or(kUndefinedTypeValue);
}

// Equality.

bool KRPPlayerItemPreferences::isEqual(const KRPPlayerItemPreferences* other) const {
  return isEqualToPreferencesIgnoreProperties(other, {});
}

bool KRPPlayerItemPreferences::isEqualToPreferencesIgnoreProperties(
    const KRPPlayerItemPreferences* other, const std::vector<std::string>& ignoreProperties) const {
  std::vector<std::string> required = defaultComparableProperties();
  // What is left after removing the ignored names becomes the required list, so an ignored name
  // that isn't comparable does no harm.
  std::erase_if(required, [&](const std::string& name) { return contains(ignoreProperties, name); });
  return isEqualToPreferencesRequiredProperties(other, required);
}

// The same object is equal to itself even where a value is missing. Between two objects a missing
// value on either side makes them unequal, so two separate variants without parameters differ as
// long as the parameters are among the required names. With an empty list any two variants are
// equal.
bool KRPPlayerItemPreferences::isEqualToPreferencesRequiredProperties(
    const KRPPlayerItemPreferences* other, const std::vector<std::string>& requiredProperties) const {
  if (other == this) return true;
  if (!other) return false;
  for (const std::string& name : requiredProperties) {
    const auto mine = comparableValue(*this, name);
    const auto theirs = comparableValue(*other, name);
    if (!mine || !theirs || *mine != *theirs) return false;
  }
  return true;
}

// Flags whose getters do more than read.

bool KRPPlayerItemPreferences::allowsMainBackupSwitch() {
  // A readable number under "Enabled" overwrites the stored flag, true for 1 and false for any
  // other. The getter writes the member, so the value outlasts a later removal of the option.
  if (const auto enabled = asInt64(member(objectAt(options, kMainBackupSwitch), "Enabled"))) {
    allowsMainBackupSwitch_ = *enabled == 1;
  }
  return allowsMainBackupSwitch_;
}

void KRPPlayerItemPreferences::setFastOpenDuration(int64_t milliseconds) {
  fastOpenDuration_ = milliseconds;
  log::info("setFastOpenDuration : {}", milliseconds);
}

// Needs both the flag, which getUncommonQueryWithSDKParams refreshes from the options, and a
// duration other than -1.
bool KRPPlayerItemPreferences::isUseFastOpenDurationFromSetAPI() const {
  return useFastOpenDurationFromSetAPI_ && fastOpenDuration_ != -1;
}

// The playable URL.

std::shared_ptr<KRPPlayableURL> KRPPlayerItemPreferences::playableURL() const {
  // Both URLs are held weakly, so the result can be null and callers must check it. The returned
  // pointer keeps the URL alive while it is in use.
  if (enableSmoothlySwitch) {
    if (auto smooth = smoothlyPlayableURL.lock()) return smooth;
  }
  return originPlayableURL.lock();
}

void KRPPlayerItemPreferences::updatePlayableUrlToTargetResolution(const std::optional<std::string>& resolution) const {
  if (!resolution) return;
  // Although the method is const, this changes the URL object, which others may share.
  if (const auto url = playableURL()) url->updateMPDToTargetResolution(resolution);
}

// Values derived from the options.

int64_t KRPPlayerItemPreferences::defaultVideoBitrate() const {
  // The bitrate starts as "vbitrate" and changes to TargetOriginBitRate when the variant is at
  // origin, or is adaptive with origin as its default, and that option is a number. With 2000000
  // and 5000000 in the two options, an origin variant gives 5000000 and an hd variant 2000000.
  const Value* bitrate = &member(options, kVideoBitrate);
  const bool origin =
      resolutionType() == KRPMediaResolutionTypeOrigin ||
      (resolutionType() == KRPMediaResolutionTypeAuto && abrDefaultResolution == KRPMediaResolutionTypeOrigin);
  if (const Value& target = member(options, kTargetOriginBitRate); origin && isNumber(target)) bitrate = &target;
  return asInt64(*bitrate).value_or(0);
}

// Integer division drops the remainder: 1999999 gives 1999.
int64_t KRPPlayerItemPreferences::defaultVideoBitrateInKbps() const { return defaultVideoBitrate() / 1000; }

int64_t KRPPlayerItemPreferences::defaultVideoBitrateForLLASH() const {
  // A bitrate that isn't positive is not passed on for resolutions other than origin; they give 0.
  if (const int64_t bitrate = defaultVideoBitrate(); bitrate > 0) return bitrate;
  if (resolutionType() == KRPMediaResolutionTypeOrigin)
    return asInt64(member(options, kTargetOriginBitRate)).value_or(0);
  return 0;
}

std::string KRPPlayerItemPreferences::DRType() const { return textAt(options, kDRType).value_or(kUndefinedTypeValue); }

std::string KRPPlayerItemPreferences::pushResolution() const {
  return textAt(options, kPushResolution).value_or(kUndefinedTypeValue);
}

bool KRPPlayerItemPreferences::isSEICCInfoEnabled() const { return boolAt(options, kSEICCInfoEnabled).value_or(false); }

int64_t KRPPlayerItemPreferences::SEICCInfoIntervalInMilliseconds() const {
  return int64At(options, kSEICCInfoInterval).value_or(0);
}

QueryItem KRPPlayerItemPreferences::SEICCIntervalQueryItem() const {
  // The core reads bit 16 as "captions on" and the rest as the interval, which it takes no shorter than 100 ms.
  const int64_t interval = std::max<int64_t>(SEICCInfoIntervalInMilliseconds(), 100);
  // With no interval or one of 50 the result is 100 + 65536 = 65636; with 2000 it is 67536.
  return {"sei_cc_interval", std::to_string(interval | 0x10000)};
}

// The reference may point into the options, so it must not be held across setParams or
// updateSdkParamsFromTznSettings, which replace them. VRConfiguration() has the same limit.
const Value& KRPPlayerItemPreferences::designatedNodeInfoMap() const { return member(options, kDesignatedNodeInfoMap); }

const Value& KRPPlayerItemPreferences::VRConfiguration() const { return member(options, kVR); }

// Any value that isn't null counts, an empty object included.
bool KRPPlayerItemPreferences::isVRModeAvailable() const { return !VRConfiguration().is_null(); }

bool KRPPlayerItemPreferences::isSVCAvailable() const { return boolAt(options, kSVCEnabled).value_or(false); }

bool KRPPlayerItemPreferences::isLowLatencyFLV() const {
  // Tests the effective format, so an FLV variant that is split into lines or switched smoothly
  // doesn't count, even with the option on.
  return formatType() == KRPMediaFormatTypeFLV && boolAt(options, kEnableLowLatencyFLV).value_or(false);
}

bool KRPPlayerItemPreferences::supportAoResolution() const {
  // The option must be the number 1; a text "1" doesn't count. Without a suggested format the
  // variant still qualifies, but a split-line FLV does not.
  if (!isNumberEqualTo(member(options, kEnableOnlyAudioInAoRes), 1)) return false;
  const std::string suggested = suggestedFormatType();
  return suggested == KRPMediaFormatTypeFLV || suggested == kUndefinedTypeValue;
}

bool KRPPlayerItemPreferences::isForcedAutomaticSwitchEnabled() const {
  return boolAt(options, kEnableForcedAutomaticSwitch).value_or(false);
}

bool KRPPlayerItemPreferences::forcedVideoBitrateChangeReport() const {
  return boolAt(options, kForcedVideoBitrateChangeReport).value_or(false);
}

bool KRPPlayerItemPreferences::allowsFormatFallback() const {
  const Value list = KRPSettingsManager::defaultManager().formatFallbackList();
  return contains(textsIn(list), formatType());
}

bool KRPPlayerItemPreferences::supportsTimeShift() const {
  const auto url = playableURL();
  return url && url->supportsTimeShift();
}

// Uses the effective format, so an FLV variant loses the extra query while it plays as LLASH or as
// split lines.
bool KRPPlayerItemPreferences::shouldUseSDKQuery() const {
  const std::string format = formatType();
  return format == KRPMediaFormatTypeFLV || format == KRPMediaFormatTypeCMAF;
}

int64_t KRPPlayerItemPreferences::GOPDurationInMillseconds() const {
  // "gop" wins whenever it is present and not null. If it can't be read as a number the result is
  // 0, without a look at "GopDuration".
  const Value& gop = member(options, kGop);
  return asInt64(gop.is_null() ? member(options, kGopDuration) : gop).value_or(0);
}

int64_t KRPPlayerItemPreferences::timeShiftLowerBoundInSeconds() const {
  // Without a live playable URL that supports time shift the bound is invalid, whatever the
  // options hold.
  if (!supportsTimeShift()) return kInvalidTimeShiftLowerBound;
  return int64At(options, kMinTimeShift).value_or(kInvalidTimeShiftLowerBound);
}

// A duration set through the API comes first. Otherwise the result is the one recorded by the last
// getUncommonQueryWithSDKParams that added an abr_pts item, so that method should have run before.
// Reading also marks the prediction as used when both of its options are present.
int64_t KRPPlayerItemPreferences::fastOpenGOPCacheInMilliseconds() {
  if (isUseFastOpenDurationFromSetAPI()) return fastOpenDuration_;
  if (!member(options, kSDKQueryPredictFastOpenDuration).is_null() &&
      !member(options, kSDKQueryUseFastOpenDurationFromSetAPI).is_null()) {
    isUsedPredictFastOpenDuration = 1;
  }
  return finalUseFastOpenDuration;
}

std::optional<QueryItems> KRPPlayerItemPreferences::getUncommonQueryWithSDKParams() {
  // No value means that the extra query doesn't apply to this variant; an empty list means that it
  // applies but has nothing to add.
  if (!options.is_object() || !shouldUseSDKQuery()) return std::nullopt;
  QueryItems items;
  const std::string format = formatType();

  // A duration predicted by the server stands in for one the app would set.
  useFastOpenDurationFromSetAPI_ = asInt32(member(options, kSDKQueryUseFastOpenDurationFromSetAPI)) == 1;
  const Value& predicted = member(options, kSDKQueryPredictFastOpenDuration);
  // The prediction is stored as if the app had set it, replacing an earlier duration, so it must
  // be handled before abr_pts is chosen below.
  if ((isNumber(predicted) || predicted.is_string()) && useFastOpenDurationFromSetAPI_) {
    setFastOpenDuration(integerValue(predicted));
    isUsedPredictFastOpenDuration = 1;
  }

  // The first source that fits wins: the CMAF option for a CMAF variant, then the set duration,
  // then the general option. An FLV variant with the flag at 1 and a prediction of 800 sends
  // abr_pts=800; a CMAF variant with its own option at 1500 sends 1500 despite that prediction.
  std::optional<int64_t> abrPts;
  if (const Value& cmaf = member(options, kSDKQueryCMAFFastOpenDuration);
      format == KRPMediaFormatTypeCMAF && isNumber(cmaf)) {
    abrPts = asInt64(cmaf);
  } else if (isUseFastOpenDurationFromSetAPI()) {
    abrPts = fastOpenDuration_;
  } else if (const Value& fastOpen = member(options, kSDKQueryFastOpenDuration); isNumber(fastOpen)) {
    abrPts = asInt64(fastOpen);
  }
  // The value sent is remembered for fastOpenGOPCacheInMilliseconds(). When no source gives one,
  // the value of an earlier call remains.
  if (abrPts) {
    items.push_back({"abr_pts", std::to_string(*abrPts)});
    finalUseFastOpenDuration = *abrPts;
  }

  // The item is added unless the URL already asks for audio only, which avoids sending it twice. A
  // URL that can't be parsed counts as not asking.
  if (resolutionType() == KRPMediaResolutionTypeAudioOnly && supportAoResolution()) {
    const auto own = Url::parse(URL);
    const QueryItems ownItems = own ? own->queryItems() : QueryItems{};
    const bool alreadyAudioOnly = std::any_of(ownItems.begin(), ownItems.end(), [](const QueryItem& item) {
      return item.name == "only_audio" && item.value == "1";
    });
    if (!alreadyAudioOnly) items.push_back({"only_audio", "1"});
  }

  // Uses the effective protocol, so either an "httpq" URL or a suggestion can bring these items
  // in. Options that are missing or not numbers are left out: a lone durationCache of 300 gives
  // unreliable=1 and duration_cache=300.
  if (protocolType() == KRPMediaProtocolTypeQUICU) {
    items.push_back({"unreliable", "1"});
    for (const QuicuQuery& query : kQuicuQueries) {
      if (const Value& value = member(options, query.option); isNumber(value)) {
        items.push_back({query.item, numberText(value)});
      }
    }
  }
  return items;
}

void KRPPlayerItemPreferences::checkSmoothlyResolutionIsValide() {
  if (resolutionType() == KRPMediaResolutionTypeAuto) {
    checkSmoothlyResolutionIsValideInAuto();
  } else {
    checkSmoothlyResolutionIsValideInNotAuto();
  }
}

void KRPPlayerItemPreferences::checkSmoothlyResolutionIsValideInAuto() {
  // Without a list there is nothing to check against, and the switch stays as it is; the method
  // for fixed resolutions turns it off in that case.
  if (!abrResolutionList) return;
  const auto listed = [&](const std::optional<std::string>& resolution) {
    return resolution && contains(*abrResolutionList, *resolution);
  };
  // Can turn the switch off but not on. It stays on only if the external resolution is the default
  // and both the default and the target are in the list.
  if (!useExternalResolutionAsDefault || !listed(abrDefaultResolution) || !listed(abrTargetSmoothlyResolution)) {
    enableSmoothlySwitch = false;
  }
}

void KRPPlayerItemPreferences::checkSmoothlyResolutionIsValideInNotAuto() {
  // Both this resolution and the reference must be in the list, and the reference must rank
  // strictly later. If the degrade order were origin, hd, sd, an hd variant with reference sd has
  // 1 < 2 and keeps the switch; with reference origin, 1 < 0 fails, and with hd itself the ranks
  // tie, so the switch goes off.
  const std::string& resolution = resolutionType();
  const std::optional<std::string>& reference =
      useExternalResolutionAsDefault ? abrTargetSmoothlyResolution : abrDefaultResolution;
  // Switching smoothly only ever goes down the ladder from here, so the reference must lie below.
  enableSmoothlySwitch = enableSmoothlySwitch && abrResolutionList && contains(*abrResolutionList, resolution) &&
                         reference && contains(*abrResolutionList, *reference) &&
                         degradeRank(resolution) < degradeRank(*reference);
  // The smooth URL is moved to this variant's resolution when the default is a different one or
  // has no value. This must follow the decision above, since a switch that was just turned off
  // must not touch the URL.
  if (enableSmoothlySwitch && useExternalResolutionAsDefault && abrDefaultResolution != resolution) {
    if (const auto smooth = smoothlyPlayableURL.lock()) smooth->updateMPDToTargetResolution(resolution);
  }
}

// Reads the manifest out of a URL of the form mem, host llash, with the JSON text as its path; the
// leading slash is cut off before parsing. Another effective format, a dead URL, another scheme or
// host, or a path of just a slash gives null.
Value KRPPlayerItemPreferences::LLASHMPD() const {
  if (formatType() != KRPMediaFormatTypeLLASH) return nullptr;
  const auto playable = playableURL();
  if (!playable) return nullptr;
  const Url url = playable->URL();
  if (!equalsIgnoringCase(url.scheme(), "mem") || !equalsIgnoringCase(url.host(), "llash")) return nullptr;
  const std::string path = url.path();
  if (path.size() < 2) return nullptr;
  return krp_JSONObject(std::string_view(path).substr(1));
}

const Value& KRPPlayerItemPreferences::videoBitrateMap() {
  // Built while the cache is empty and then reused, so the options and the playable URL at the
  // first call decide the content. Later changes to them don't show here.
  if (!videoBitrateMap_) {
    Value map = Value::object();
    const Value manifest = LLASHMPD();
    if (manifest.is_object()) {
      for (const Value& representation : arrayAt(objectAt(manifest, "adaptationSet"), "representation")) {
        const auto quality = textAt(representation, "qualityType");
        const Value& bitrate = member(representation, "bitrate");
        // Representations without a quality name or bitrate are left out, and of two with the same
        // name the later one wins.
        if (quality && !bitrate.is_null()) map[*quality] = bitrate;
      }
    } else {
      // Without a manifest the variant has a single quality, so the map gets one entry, for its
      // own resolution.
      map[resolutionType()] = defaultVideoBitrate();
    }
    videoBitrateMap_ = std::move(map);
  }
  return *videoBitrateMap_;
}

const Value& KRPPlayerItemPreferences::videoCodecMap() {
  // Cached like the bitrates. The fallback to the variant's own codec applies only without a
  // manifest, so a manifest that names no codecs gives an empty map.
  if (!videoCodecMap_) {
    Value map = Value::object();
    const Value manifest = LLASHMPD();
    if (manifest.is_object()) {
      for (const Value& representation : arrayAt(objectAt(manifest, "adaptationSet"), "representation")) {
        const auto quality = textAt(representation, "qualityType");
        const Value& codec = member(representation, "codec");
        if (quality && !codec.is_null()) map[*quality] = codec;
      }
    } else {
      map[resolutionType()] = videoCodecType();
    }
    videoCodecMap_ = std::move(map);
  }
  return *videoCodecMap_;
}

std::string KRPPlayerItemPreferences::getStreamSuffix(std::string_view url) {
  constexpr char kNone[] = "none";
  const auto parsed = url.empty() ? std::nullopt : Url::parse(url);
  if (!parsed) return kNone;
  // A local-proxy URL carries the stream URL in its query.
  const std::string part =
      url.starts_with("live://127.0.0.1") ? percentDecoded(parsed->query().value_or("")) : parsed->path();

  constexpr std::string_view kPrefix = "stream-";
  const size_t prefix = part.find(kPrefix);
  if (prefix == std::string::npos || prefix == 0) return kNone;
  size_t end = std::string::npos;
  // The markers are tried in this order over the whole text, so the first one found wins even if
  // another stands earlier in the text.
  for (std::string_view marker : {".flv", "/index.m3u8", ".sdp"}) {
    if ((end = part.find(marker)) != std::string::npos) break;
  }
  const size_t start = prefix + kPrefix.size();
  // An end at or before the start means an empty name or a marker that stands ahead of the prefix;
  // without this test the length below would wrap around or give an empty name.
  if (end == std::string::npos || end <= start) return kNone;

  const std::string_view name = std::string_view(part).substr(start, end - start);
  const size_t underscore = name.find('_');
  return underscore == name.npos ? std::string(KRPMediaResolutionTypeOrigin) : std::string(name.substr(underscore + 1));
}

// Takes scheme and host from the variant's URL and the path from the options; the path and query
// of the stream itself aren't carried over. No value results if the option is missing or the URL
// lacks a scheme or host.
std::optional<Url> KRPPlayerItemPreferences::HASControlURL() const {
  const auto path = textAt(options, kHASSessionPath);
  const auto base = path ? Url::parse(URL) : std::nullopt;
  if (!base || base->scheme().empty() || base->host().empty()) return std::nullopt;
  // The word "host" is a placeholder that makes the text a complete URL; setHost replaces it with
  // the real one.
  auto control = Url::parse(base->scheme() + "://host");
  if (!control) return std::nullopt;
  control->setHost(base->host());
  // Behind a host a path is absolute.
  control->setPath(path->starts_with('/') ? *path : "/" + *path);
  return control;
}

std::string KRPPlayerItemPreferences::description() const {
  // Prints the URL in use, which may be the smooth one, and not the URL field; with neither alive
  // it prints "(null)". The other values are the effective ones.
  const auto url = playableURL();
  return fmt::format(
      "KRPPlayerItemPreferences: {} Source: {} Resolution: {} VCodec: {} Format: {} Protocol: {} URL: {}",
      fmt::ptr(this), sourceType, resolutionType(), videoCodecType(), formatType(), protocolType(),
      url ? url->playableString() : "(null)");
}

}  // namespace brio
