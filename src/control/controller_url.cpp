// The URL transformations of the final prepare step: the controller's query items, the RTS scheme rewrite and the
// hand-off to the stream-IO module.

#include <algorithm>
#include <utility>

#include <brio/global_manager.h>

#include "control/controller.h"
#include "platform/headers.h"
#include "platform/text.h"
#include "platform/value.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "quality/access_log.h"
#include "stream/playable_url.h"
#include "stream/playable_url_forms.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/log.h"
#include "support/tool.h"

namespace brio {

namespace {

/// The module's version, asked of it by number.
constexpr uint64_t kFerrowVersionKey = 50017;
// The highest TCP port number; a redirected port above it is ignored.
constexpr int64_t kHighestPort = 65535;

/// The number an option holds, or nothing.
std::optional<int64_t> integerOption(KRPPlayer& player, OptionId identifier) {
  // An option that is unset, holds something other than a `Value`, or holds a `Value` that
  // `asInt64` can't read gives nothing. A comparison such as `== 1` is then simply false, so
  // callers need no check of their own.
  const auto option = player.optionForIdentifier(identifier);
  const auto* value = option ? std::get_if<Value>(&option->value()) : nullptr;
  return value ? asInt64(*value) : std::nullopt;
}

/// The measurements an RTM stream reports in its URL, when its options ask for them.
QueryItems networkQueryItems(const KRPPlayerItemPreferences& variant) {
  QueryItems items;
  if (variant.formatType() != KRPMediaFormatTypeLLS) return items;
  // The switch must be present and nonzero; a missing "LLSConfig" counts as off.
  const auto enabled = int64At(objectAt(variant.options, "LLSConfig"), "EnableUrlWithNetType");
  if (!enabled || *enabled == 0) return items;
  if (variant.neqNetworkType > 0) items.push_back({"net_type", std::to_string(variant.neqNetworkType)});
  // The bounds lie a little outside 0 to 1, so a rate of exactly 0 or 1 passes in spite of
  // rounding. A value further out counts as not measured and is left out. A rate of 0.0567 is
  // written as "0.06".
  if (variant.rtmProbedLossrate > -0.0001 && variant.rtmProbedLossrate < 1.0001) {
    items.push_back({"lossrate", fmt::format("{:.2f}", variant.rtmProbedLossrate)});
  }
  if (variant.rtmProbedRttMin > 0) items.push_back({"rtt", std::to_string(variant.rtmProbedRttMin)});
  return items;
}

/// Adds `arguments`, already encoded, to the query of `url`.
void appendEncodedArguments(Url& url, std::string_view arguments) {
  const auto& query = url.query();
  // Without this case the result would begin with a stray "&". Otherwise "a=1" and the arguments
  // "b=2" give "a=1&b=2".
  if (!query || query->empty()) return url.setQuery(arguments);
  url.setQuery(*query + "&" + std::string(arguments));
}

/// `url` without the items equal to its last "abr_pts"; the other items keep their bytes and order.
Url withoutLastAbrPts(const Url& url) {
  const QueryItems items = url.queryItems();
  // Searched from the back, since the last "abr_pts" is the one to drop. Its value decides what
  // goes: "abr_pts=5&b=1&abr_pts=3" becomes "abr_pts=5&b=1", while "abr_pts=3&b=1&abr_pts=3"
  // becomes "b=1".
  const auto last =
      std::find_if(items.rbegin(), items.rend(), [](const QueryItem& item) { return item.name == kAbrPtsQueryName; });
  if (last == items.rend()) return url;
  const QueryItem removed = *last;
  std::string kept;
  // The raw pieces are filtered instead of a new query being built from `items`, because encoding
  // the items again could change bytes such as "%7E". Decoding serves the comparison alone.
  for (const auto& piece : split(url.query().value_or(""), "&")) {
    const auto equals = piece.find('=');
    // A piece without "=" is all name and has no value, so a bare "abr_pts" isn't equal to
    // "abr_pts=".
    const QueryItem item{percentDecoded(piece.substr(0, equals)),
                         equals == piece.npos ? std::nullopt : std::optional(percentDecoded(piece.substr(equals + 1)))};
    if (item == removed) continue;
    if (!kept.empty()) kept += "&";
    kept += piece;
  }
  Url trimmed = url;
  // When no piece is left, the query is removed, not set to an empty one.
  trimmed.setQuery(kept.empty() ? std::nullopt : std::optional<std::string_view>(kept));
  return trimmed;
}

std::string flag(bool value) { return value ? "1" : "0"; }

/// The headers as a dictionary; with `masked`, each credential's value is masked.
Value headerDictionary(const Headers& headers, bool masked) {
  Value values = Value::object();
  for (const auto& [name, value] : headers) {
    values[name] = masked && isCredentialHeader(name) ? std::string(kMaskedCredential) : value;
  }
  return values;
}

}  // namespace

// ---- Query items --------------------------------------------------------------------------------------------------

std::optional<Url> KRPController::parameterizedPlayURLWithURLAbsoluteString(const std::string& text) {
  // The result's items come in a fixed order: the URL's own with the redirect arguments, the
  // network measurements, the session ID, the business session ID. Text that doesn't parse as a
  // URL gives nothing.
  const auto variant = preferences();
  const QueryItems networkItems = variant ? networkQueryItems(*variant) : QueryItems();

  auto components = Url::parse(text);
  if (!components) return std::nullopt;

  const Value& commonInfo = objectAt(optimumNodeInfo_, "common_info");
  // This runs before `queryItems` is read below, so the redirect arguments are among the items the
  // result is built from.
  if (textAt(commonInfo, "UseRedirectedIp") == "1") {
    // Joined with "&" whenever the URL has a query already: a second "?" would make the arguments part of the
    // last item's value.
    if (const auto arguments = textAt(commonInfo, "NewArgs"); arguments && !arguments->empty()) {
      appendEncodedArguments(*components, *arguments);
    }
    const auto port = textAt(commonInfo, "RedirectedPort");
    // With "80", an empty text or no text the URL keeps the port it has. The same holds for a
    // number outside 1 to 65535, such as "0" or "70000".
    if (port && !port->empty() && *port != "80") {
      const int64_t number = leadingInteger(*port);
      if (number > 0 && number <= kHighestPort) components->setPort(number);
    }
  }

  QueryItems query = components->queryItems();
  query.insert(query.end(), networkItems.begin(), networkItems.end());
  const auto playableVariant = playableURL_ ? playableURL_->preferences() : nullptr;
  // An LLASH play gets no session ID here; `prepareFerrowPlayUrl` adds it to the CDN URL it hands
  // to the module instead.
  if (!(playableVariant && playableVariant->formatType() == KRPMediaFormatTypeLLASH)) {
    const auto log = accessLog();
    if (const auto sessionID = log ? log->currentSessionID() : std::nullopt) {
      query.push_back({kSessionIDQueryName, *sessionID});
    }
  }
  if (currentItem_ && currentItem_->bizSessionID && currentItem_->enableBizSessionID != 0) {
    query.push_back({"biz_session_id", *currentItem_->bizSessionID});
  }
  return krp_URLWithQueryItems(*components, query);
}

// ---- RTS rewrite ------------------------------------------------------------------------------------------------

Url KRPController::generateRtsUrl(const Url& url) {
  std::string text = url.absoluteString();
  // Taken from the path, so a query after ".sdp" doesn't hide the ending.
  const bool isSDP = url.path().ends_with(".sdp");
  if (integerOption(*player_, option::SdpOverHttp) == 1 && text.starts_with("https://") && isSDP) {
    text = replacingAll(text, "https://", "http://");
  }
  const auto variant = preferences();
  // Either the player's option or the stream's own protocol type is enough.
  if (integerOption(*player_, option::MiniSdp) == 1 ||
      (variant && variant->protocolType() == KRPMediaProtocolTypeUDPSDP)) {
    log::info("mRtcSupportMiniSdp.");
    if (text.starts_with("http://") && isSDP) text = replacingAll(text, "http://", "webrtc://");
  }
  // If the rewritten text no longer parses, the play goes on with the URL as it came.
  return Url::parse(text).value_or(url);
}

// ---- Stream-IO hand-off -------------------------------------------------------------------------------------------

Url KRPController::prepareFerrowPlayUrl(const Url& url, const Headers& headers, const std::optional<std::string>& ip) {
  const auto variant = preferences();
  // With the module disabled, or no preferences to consult, the URL goes back unchanged and no
  // hook of the module is called.
  if (!variant || !variant->enableFerrow) {
    if (variant) {
      log::info("enable ferrow:{}, enable ferrow play:{}, enable p2p:{}, enable pcdn rts:{}",
                flag(variant->enableFerrowOriginConfig), flag(variant->ferrowPlay), flag(variant->enableFerrowP2p),
                flag(variant->enablePcdnUseRTS));
    }
    return url;
  }
  const std::string format = variant->formatType();
  const bool useABR =
      (format == KRPMediaFormatTypeLLASH || variant->enableSmoothlySwitch) && variant->enableFerrowUseABR;

  Url source = url;
  QueryItems proxyItems;
  if (variant->options.is_object()) {
    // Peer-to-peer plays have a duration key of their own; the other key isn't consulted as a
    // fallback.
    const char* key = variant->enableFerrowP2p ? "P2PFastOpenDuration" : "FastOpenDuration";
    if (const auto duration = int64At(variant->options, key)) {
      // The option's duration replaces the URL's. With a duration of 2000 and "abr_pts=800" in the
      // URL, `source` loses its item and the proxy items carry "abr_pts=2000". Without the option,
      // the URL's own item stays where it is.
      proxyItems.push_back({kAbrPtsQueryName, std::to_string(*duration)});
      variant->finalUseFastOpenDuration = *duration;
      source = withoutLastAbrPts(source);
    }
  }
  const std::string protocol = variant->protocolType();
  // Decides the port of both the proxy URL and the CDN URL below, so the two stay in step.
  const bool portChosen = protocol == KRPMediaProtocolTypeTCP || protocol == kUndefinedTypeValue;
  const Url proxyURL = krp_urlWithFerrow(source, useABR, proxyItems, portChosen ? 80 : -1);

  const auto sessionID = liveStreamSessionID();
  Value playInfo = Value::object();
  // What the log shows of the play information: the module gets the credentials, the log never does.
  Value loggedPlayInfo = Value::object();
  // Without a session ID the play information stays an empty object, yet the prepare hook and the
  // version query still run.
  if (sessionID) {
    Headers requestHeaders = headers;
    requestHeaders[header_name::SessionID] = *sessionID;
    // Merged before the keys below are written, so that on a clash the values set here win over
    // the delegate's.
    if (const auto delegate = this->delegate()) mergeInto(playInfo, delegate->getFerrowParamsIfNeeded());

    // Stays empty when the CDN URL can't be parsed or rebuilt; "url" is written all the same.
    std::string cdnText;
    if (auto cdn = Url::parse(krp_CDNPlayURL(source))) {
      if (portChosen) cdn->setPort(80);
      QueryItems items = cdn->queryItems();
      items.insert(items.end(), proxyItems.begin(), proxyItems.end());
      const auto playableVariant = playableURL_ ? playableURL_->preferences() : nullptr;
      // The counterpart of `parameterizedPlayURLWithURLAbsoluteString`, which leaves the session
      // ID out for LLASH.
      if (playableVariant && playableVariant->formatType() == KRPMediaFormatTypeLLASH) {
        const auto log = accessLog();
        if (const auto logSessionID = log ? log->currentSessionID() : std::nullopt) {
          items.push_back({kSessionIDQueryName, *logSessionID});
        }
      }
      if (const auto withItems = krp_URLWithQueryItems(*cdn, items)) cdnText = withItems->absoluteString();
    }
    playInfo["url"] = cdnText;
    playInfo["task_start_time"] = int64_t{0};
    playInfo["is_low_latency_flv"] = variant->isLowLatencyFLV();
    playInfo["is_p2p_and_lowlatency_adapt"] = variant->enablePcdnAndFlvAdapt;
    playInfo["http_headers"] = writeJson(headerDictionary(requestHeaders, false));
    playInfo["suggest_protocol"] = protocol.empty() ? std::string(KRPMediaProtocolTypeTCP) : protocol;
    playInfo["is_rts"] = variant->enablePcdnUseRTS && format == KRPMediaFormatTypeLLS ? 1 : 0;
    // An IPv6 address gets brackets, as in a URL: "::1" becomes "[::1]". Without an address the
    // key is absent.
    if (ip) playInfo["given_ips"] = isIPv6Address(*ip) ? "[" + *ip + "]" : *ip;
    // Copied once the other keys are in place, so the logged object differs from the real one in
    // its headers alone. A key added after this line would be missing from the log.
    loggedPlayInfo = playInfo;
    loggedPlayInfo["http_headers"] = writeJson(headerDictionary(requestHeaders, true));
  }

  // Compact, but with the texts as they are: a header value such as "Bearer <token>" keeps its space.
  const std::string playInfoText = writeJson(playInfo);
  log::info("ferrow prepare playinfo {}", writeJson(loggedPlayInfo));
  auto& globalManager = BrioPlayerGlobalManager::defaultManager();
  globalManager.hook_ferrowPrepare(sessionID ? std::optional<std::string_view>(*sessionID) : std::nullopt,
                                   playInfoText);
  // A null answer clears the stored version, and the log line below then shows "(null)".
  const Value version = globalManager.hook_ferrowGetValue(kFerrowVersionKey, std::nullopt);
  variant->ferrowVersion = version.is_null() ? std::nullopt : std::optional(describe(version));

  // Set on this path alone; the early return above leaves the flag as it was.
  variant->ferrowPlay = true;
  log::info("enable ferrow:{}, enable ferrow play:{}, enable p2p:{}, enable pcdn rts:{}, ferrow version:{}",
            flag(variant->enableFerrowOriginConfig), flag(variant->ferrowPlay), flag(variant->enableFerrowP2p),
            flag(variant->enablePcdnUseRTS), variant->ferrowVersion.value_or("(null)"));
  return proxyURL;
}

}  // namespace brio
