// The start-up chain: from a playable string to a prepared facade, through the sources of the host's addresses.

#include <algorithm>
#include <utility>

#include "control/controller.h"
#include "net/dns_cache.h"
#include "net/dns_parser.h"
#include "net/network_tool.h"
#include "platform/headers.h"
#include "platform/text.h"
#include "platform/value.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "quality/access_log.h"
#include "quality/stall_accounting.h"
#include "settings/settings_manager.h"
#include "stream/playable_url.h"
#include "stream/playable_url_forms.h"
#include "stream/player_item.h"
#include "stream/player_item_internal.h"
#include "stream/preferences.h"
#include "support/errors.h"
#include "support/log.h"
#include "support/tool.h"

namespace brio {

namespace {

// Turns a playable string into a prepared player, choosing on the way which address of the host to
// connect to. prepareToPlay clears the state of the last start, then tries the sources in a fixed
// order: configured tables, optimum node, cache, and at last the DNS parser, whose answer arrives
// through parserDidFinishParsingHostname. Found addresses meet in didFinishParsingHostname, which
// plays the first and keeps the others for tryNextURLWithError. Each path that plays ends in
// krp_prepareToPlayURLWithOptions, where headers are merged and the player receives its URL.
// currentPlayURL_ holds the string as given throughout.
constexpr char kClassName[] = "KRPController";

/// No URL, or no host, while a backup source could be tried instead.
constexpr int64_t kNoHostErrorCode = -100006;
// Goes to the application and to the debug report, yet playback still continues with the
// unreplaced URL.
constexpr int64_t kDNSFailedErrorCode = -100010;
// Listed among the codes that handleError reports at once, so it starts no timed retry.
constexpr int64_t kNoPlayURLErrorCode = -100020;
constexpr char kPlayScene[] = "live_pull";
/// The audio device that renders nothing, for the global mute.
constexpr uint64_t kSilentAudioRenderDevice = 10;

// Changes ASCII letters only and so does not depend on the locale: "https" becomes "HTTPS", while
// bytes of multi-byte characters pass through unchanged.
std::string uppercased(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : char(c); });
  return result;
}

// A missing URL gives an empty string, so callers test for emptiness alone.
std::string hostOf(const std::optional<Url>& url) { return url ? krp_host(*url) : std::string(); }

std::string schemeOf(std::string_view text) {
  const auto url = Url::parse(text);
  return url ? uppercased(url->scheme()) : std::string();
}

// CR or LF inside a header would end its line early and turn the rest into another header. The
// whole entry is dropped rather than repaired. The log gets only the name, written as JSON so that
// control characters appear escaped, and not the value.
Headers withoutUnsafeHeaders(Headers headers) {
  std::erase_if(headers, [](const auto& header) {
    if (isSafeHeaderText(header.first) && isSafeHeaderText(header.second)) return false;
    log::warning("Dropped the request header {}: it holds CR, LF or NUL.", writeJson(Value(header.first)));
    return true;
  });
  return headers;
}

/// The strategy parameters as "key=value" pairs joined by "&".
std::string strategyParameterHeader(const Value& params) {
  Value copy = params;
  const std::string networkClass = KRPNetworkTool::getNetworkClass();
  // The current network class replaces an "AccessType" that is already there; the key is not added
  // to parameters that lack it.
  if (!networkClass.empty() && hasMember(copy, "AccessType")) copy["AccessType"] = networkClass;
  std::string joined;
  for (const auto& [key, value] : copy.items()) {
    joined += fmt::format("{}={}&", key, describe(value));
  }
  // Each pair ends in "&", so "a=1&b=2&" loses its last character. Even an empty key with an empty
  // value gives the two characters "=&", so a shorter string means there were no pairs.
  if (joined.size() >= 2) joined.pop_back();
  return joined;
}

}  // namespace

// ---- A: the start -----------------------------------------------------------------------------------------------

void KRPController::prepareToPlay(const std::optional<std::string>& playableString) {
  log::trace(kClassName, "prepareToPlay:");
  // Returns before anything is reset, so a call without a string leaves the current start and its
  // resolver untouched.
  if (!playableString) return;
  const auto self = shared_from_this();

  // Only the resolution of the current start may answer: a run of an earlier start, still out, is dropped with
  // its answer, also when this start finds its addresses elsewhere.
  parser_.reset();
  // From here on the state belongs to the new start. Leftover addresses or a set
  // hasTriedOriginalURL_ would make tryNextURLWithError act on the previous one.
  hasCallStop_ = false;
  hasTriedOriginalURL_ = false;
  parsedHostname_.reset();
  availableParsedIPAddresses_.clear();
  optimumNodeInfo_ = nullptr;
  cacheHitted_ = false;
  currentPlayURL_ = playableString;
  // Reads currentPlayURL_, so it must follow the assignment above. optimumNodeInfo_ has to be null
  // by now, because the update can return without setting it.
  updateOptimumNodeInfo();

  const std::string& text = *playableString;
  const auto url = Url::parse(text);
  const std::string host = hostOf(url);
  // An empty host alone is no error here: a local path has none and is handled further down.
  if (host.empty() && currentItemHasBackup()) {
    reportToApplication(errorWithCode(kNoHostErrorCode));
    return;
  }

  player_->setOptionValue(Value(kPlayScene), option::PlayScene);

  // Only the path is tested, so a query after "live.M3U8" does not hide the ending. These URLs are
  // played as they are, without address lookup or "Host" header.
  if ((url && lowercased(url->path()).ends_with("m3u8")) || isLocalPlayURL(text)) {
    return krp_prepareToPlayURLWithHost(text, std::nullopt, std::nullopt);
  }
  const bool hostIsIP = isIPAddress(host);
  if (hostIsIP) {
    // The URL keeps its IP address, and the mapped name goes into the "Host" header for HTTP and
    // MEM URLs.
    if (const auto mappedName = textAt(ipMappingTable, host)) {
      return krp_prepareToPlayURLWithHost(text, mappedName, std::nullopt);
    }
  }
  // Kept in a local because the loop points into it.
  const Value processTable = httpDNSHostIpList();
  // The controller's own list is asked before the process-wide one, so it wins when both know the
  // host.
  for (const Value* table : {static_cast<const Value*>(&hostIpList), &processTable}) {
    const Value& addresses = arrayAt(*table, host);
    // An array settles the search even when it is empty; didFinishParsingHostname then takes its
    // failure branch instead of asking the next source.
    if (addresses.is_array()) {
      return didFinishParsingHostname(host, textsIn(addresses), std::nullopt);
    }
  }
  if (shouldUseLiveDNS && !hostIsIP) {
    const Value& nodeAddresses = krp_IPAddressesForOptimumNode(optimumNodeInfo_);
    if (nodeAddresses.is_array()) return didFinishParsingHostname(host, textsIn(nodeAddresses), std::nullopt);
  }
  if (shouldUseLiveDNS && shouldTryCachedAddresses && !hostIsIP) {
    auto cached = KRPDNSCacheManager::defaultManager()->cachedIPAddressesForHost(host);
    if (cached && !cached->empty()) {
      // Marks the hit before playback is prepared, so the access log has the DNS result ahead of
      // the prepare start.
      cacheOfHost(host, true);
      return didFinishParsingHostname(host, std::move(cached), std::nullopt);
    }
  }
  // Past this branch the host is a name and live DNS is on, which is what the parser below needs.
  if (!shouldUseLiveDNS || hostIsIP) {
    log::info("Will not use DNS parse");
    cacheOfHost(host, false);
    // The URL itself is being played now, so trying the original again after a failure would gain
    // nothing.
    hasTriedOriginalURL_ = true;
    return krp_prepareToPlayURLWithHost(text, hostIsIP ? std::optional(host) : std::nullopt, std::nullopt);
  }

  log::info("Ready to start DNS parse.");
  playerDebugState_ = kDebugStateParsingDNS;
  parser_ = KRPDNSParser::create(host);
  parser_->setPreferredToHTTPDNS(preferredToHTTPDNS_);
  // Preference and delegate are set before start(), so that the parser runs with both in place
  // from the beginning.
  parser_->setDelegate(self);
  parser_->start();
}

// ---- B: the optimum node ----------------------------------------------------------------------------------------

// The delegate is taken afresh for each call: the player object may be gone after the one before.
void KRPController::updateOptimumNodeInfo() {
  const auto self = shared_from_this();
  // The body is a lambda so that its early return still reaches the log call at the end.
  [&] {
    const auto url = currentPlayURL_ ? Url::parse(*currentPlayURL_) : std::nullopt;
    const std::string cdn = url ? krp_CDNPlayURL(*url) : std::string();
    // A literal address leaves no node to choose; the preconnect below is skipped as well.
    if (isIPAddress(hostOf(Url::parse(cdn)))) return;
    const std::string host = hostOf(url);
    const auto variant = preferences();
    // Anything but an object becomes null, so that the is_null test in tryNextURLWithError means
    // that no node information was obtained.
    const auto asNodeInfo = [](Value answer) { return answer.is_object() ? std::move(answer) : Value(); };

    const Value designated = variant ? variant->designatedNodeInfoMap() : Value();
    // A designated entry for this host outranks the delegate and the request callback, and neither
    // is then asked.
    if (hasMember(designated, host)) {
      optimumNodeInfo_ = member(designated, host);
    } else if (currentItem_ && currentItem_->enableUseTzn) {
      if (KRPSettingsManager::defaultManager().enablePreProcess()) {
        // When the preferences name no protocol, the request says "tcp".
        const auto suggested = variant ? textAt(variant->options, "SuggestProtocol") : std::nullopt;
        const Value extraInfo{{"UseRedirected", currentItem_->useRedirected ? 1 : 0},
                              {"SuggestProtocol", suggested.value_or("tcp")},
                              {"url", currentPlayURL_.value_or("")}};
        if (const auto delegate = this->delegate()) {
          optimumNodeInfo_ = asNodeInfo(delegate->nodeInfoWithHostFromTzn(host, extraInfo));
        }
      } else if (const auto delegate = this->delegate()) {
        optimumNodeInfo_ = asNodeInfo(delegate->nodeInfoWithHostFromTzn(host));
      }
    } else if (optimumNodeInfoRequest) {
      optimumNodeInfo_ = asNodeInfo(optimumNodeInfoRequest(cdn));
    }

    if (KRPSettingsManager::defaultManager().enablePreparePreConnect() != 0 && currentItem_) {
      if (const auto delegate = this->delegate()) delegate->preconnectWithStreamData(currentItem_->currentStreamData());
    }
  }();
  logNodeOptimizeAfterUpdate();
}

bool KRPController::isLocalPlayURL(std::string_view text) {
  // An absolute path counts as local without any scheme, and a "file" URL does in any letter case.
  if (text.starts_with('/')) return true;
  return schemeOf(text) == "FILE";
}

// ---- The resolver's answers and D: addresses found ----------------------------------------------------------------

void KRPController::cacheOfHost(const std::string& /*host*/, bool isHitted) {
  // false covers both a DNS answer and a start that needed no DNS at all.
  if (const auto log = accessLog()) log->stalls().logDNSResultWithCacheHitted(isHitted);
  cacheHitted_ = isHitted;
}

void KRPController::parserDidFinishParsingHostname(KRPDNSParsing& /*parser*/, const std::string& hostname,
                                                   const std::optional<IPAddresses>& addresses,
                                                   const std::optional<Error>& error) {
  const auto self = shared_from_this();
  // An answer from the resolver is by definition no cache hit, whether it brings addresses or an
  // error.
  cacheOfHost(hostname, false);
  didFinishParsingHostname(hostname, addresses, error);
}

void KRPController::parserDidCancelParsingHostname(KRPDNSParsing& /*parser*/, const std::string& /*hostname*/) {
  // A cancelled run prepares nothing and reports no error; the chain simply ends here.
  cacheHitted_ = false;
}

void KRPController::didFinishParsingHostname(const std::string& host,
                                             const std::optional<std::vector<std::string>>& addresses,
                                             const std::optional<Error>& error) {
  log::write(log::Info, "{}: {}", kClassName, "didFinishParsingHostname:withParesedAddresses:error:");
  const auto self = shared_from_this();

  // An empty list without an error counts as a failure too, which also makes front() below valid.
  if (addresses && !error && !addresses->empty()) {
    std::vector<std::string> list = *addresses;
    const std::string ip = list.front();
    const auto variant = preferences();
    // The stream-IO module is given the address itself ("given_ips") and keeps the host name.
    std::optional<std::string> url = currentPlayURL_;
    if (!(variant && variant->enableFerrow)) url = krp_replaceHostnameOfPlayURL(currentPlayURL_, host, ip);
    // Removes every copy of the address about to be played. From first, first, second only the
    // second stays for later tries.
    std::erase(list, ip);
    if (!shouldTryAllResolvedIPAddresses) list.clear();
    // Name and list are stored before the prepare call, so that an error raised during it already
    // finds the right addresses.
    parsedHostname_ = host;
    availableParsedIPAddresses_ = std::move(list);
    return krp_prepareToPlayURLWithHost(url, host, ip);
  }

  // With a backup source the application only hears of the failure; the original URL is not tried.
  if (currentItemHasBackup()) return reportToApplication(errorWithCode(kNoHostErrorCode));
  const Value userInfo = error ? error->userInfo : Value();
  reportToApplication(errorWithCode(kDNSFailedErrorCode, userInfo));
  reportErrorToDebug(errorWithCode(kDNSFailedErrorCode, userInfo));
  // The next call plays the original URL, so tryNextURLWithError must not offer it a second time.
  hasTriedOriginalURL_ = true;
  krp_prepareToPlayURLWithHost(currentPlayURL_, std::nullopt, std::nullopt);
}

// ---- E: host replacement ------------------------------------------------------------------------------------------

std::optional<std::string> KRPController::krp_replaceHostnameOfPlayURL(const std::optional<std::string>& url,
                                                                       const std::optional<std::string>& host,
                                                                       const std::optional<std::string>& ip) {
  // Wrapped in a lambda so that each way out, including the failures, passes the log call below.
  const auto replaced = [&]() -> std::optional<std::string> {
    if (!ip) return url;
    if (!url || !host) return std::nullopt;
    auto components = Url::parse(*url);
    // An address is valid only for the host it was resolved for. If the URL has another host,
    // there is no result instead of a wrong mix.
    if (!components || krp_host(*components) != *host) return std::nullopt;

    const auto variant = preferences();
    if (variant && variant->formatType() == KRPMediaFormatTypeLLS) {
      // An RTM stream keeps its host name; the core is told the address to connect to.
      const auto internal = currentItem_ ? currentItem_->internal() : nullptr;
      const std::string currentHost = hostOf(internal ? internal->currentURL() : std::nullopt);
      // The address is handed over only if the host is also that of the item's current URL;
      // otherwise the option stays as it was. The URL is returned unchanged either way.
      if (*host == currentHost) {
        log::warning("RTM KRPController host: {}, parsedAddress: {}, probed ip: {}", *host, *ip,
                     variant->rtmProbedIp.value_or("(null)"));
        // A probed address from the preferences takes precedence over the resolved one.
        player_->setOptionValue(Value(variant->rtmProbedIp.value_or(*ip)), option::RtsPeerAddress);
      } else {
        log::warning("host != cur_host, host: {}, cur_host: {}, ip: {}", *host, currentHost, *ip);
      }
      return url;
    }

    // An IPv6 address contains colons, so a URL needs brackets around it to tell it from a port.
    const std::string address = isIPv6Address(*ip) ? "[" + *ip + "]" : *ip;
    const std::string scheme = uppercased(components->scheme());
    if (scheme == "RTMP") {
      // The application name of an RTMP URL may be the host's; it moves into the path.
      components->setPath("/" + components->host() + components->path());
      components->setHost(address);
    } else if (scheme.starts_with("HTTP") || scheme == "MEM") {
      components = krp_replaceHostWithIp(*components, address);
      if (!components) return std::nullopt;
    }
    // A URL of any other scheme gets here with its host unchanged.
    return components->absoluteString();
  }();
  if (const auto log = accessLog()) log->stalls().logHostReplacement(ip);
  return replaced;
}

// ---- C: the "Host" header ---------------------------------------------------------------------------------------

void KRPController::krp_prepareToPlayURLWithHost(const std::optional<std::string>& url,
                                                 const std::optional<std::string>& host,
                                                 const std::optional<std::string>& ip) {
  std::optional<Headers> headers;
  if (host && url) {
    const std::string scheme = schemeOf(*url);
    // The prefix test covers HTTPS too. The header lets the server recognise the site although the
    // URL may name only an address; RTMP carries the name in its path instead.
    if (scheme.starts_with("HTTP") || scheme == "MEM") headers = Headers{{header_name::Host, *host}};
  }
  krp_prepareToPlayURLWithOptions(url, headers, ip);
}

// ---- F: the final step ------------------------------------------------------------------------------------------

void KRPController::krp_prepareToPlayURLWithOptions(const std::optional<std::string>& url,
                                                    const std::optional<Headers>& givenHeaders,
                                                    const std::optional<std::string>& ip) {
  const auto self = shared_from_this();
  logAutoTestScriptBeforePrepare();
  if (const auto log = accessLog()) log->stalls().logPrepareStart();

  // The lambda lets the early returns still reach logPrepareEnd, so that each logged start has its
  // end.
  [&] {
    if (callPlay_) playerDebugState_ = kDebugStatePlaying;
    log::info("{}: {}, debug state:{}", kClassName, "krp_prepareToPlayURL:withOptions:withGivenIp:", playerDebugState_);
    const auto delegate = this->delegate();
    // Without a URL, or during an interruption, the player is left untouched and only a log line
    // is written.
    if (!url || (delegate && delegate->isPlaybackInterrupted())) {
      log::error("URLAbsoluteString url is null");
      return;
    }

    auto playURL = parameterizedPlayURLWithURLAbsoluteString(*url);

    Headers headers = givenHeaders.value_or(Headers());
    // Later sources overwrite earlier ones of the same name: given headers, then the item's, the
    // session ID, the user's and last the strategy parameters. A "Host" set by the user therefore
    // replaces the one derived from the resolved name.
    if (currentItem_) {
      for (auto& [name, value] : currentItem_->HTTPHeaders()) headers[name] = value;
    }
    if (const auto identifier = liveStreamSessionID()) headers[header_name::SessionID] = *identifier;
    if (extraRequestHeaderByUser) {
      for (const auto& [name, value] : *extraRequestHeaderByUser) headers[name] = value;
    }
    if (currentItem_ && currentItem_->currenPersonalTransParams().is_object()) {
      headers[header_name::StrategyParameters] = strategyParameterHeader(currentItem_->currenPersonalTransParams());
    }
    // Runs after all merging, so that headers from each source go through the same check.
    headers = withoutUnsafeHeaders(std::move(headers));
    // A local file takes the URL without the added parameters, and request headers have no meaning
    // for it.
    if (isLocalPlayURL(*url)) {
      playURL = Url::parse(*url);
      headers.clear();
    }

    updatePlayeyWithDecryptedKey();
    player_->setOptionValue(Value(frameDroppingTerminatedDTS), option::FrameDroppingTerminatedDts);

    if (!playURL || playURL->absoluteString().empty()) {
      log::error("Player happend url is null, current playItem stream data is {}, URLAbsoluteString is {}",
                 currentItem_ ? currentItem_->rawDataString() : "none", *url);
      // The code is one of those reported at once, so this cannot loop through a reset back to
      // here.
      handleError(
          errorWithCode(kNoPlayURLErrorCode, Value{{kLocalizedDescriptionKey, "Player url is nil or length is 0."}}));
      return;
    }

    const Url rts = generateRtsUrl(*playURL);
    const Url final = prepareFerrowPlayUrl(rts, headers, ip);
    // Key, options and the final URL are set before prepareToPlay() below, which works on what the
    // player then holds.
    player_->replaceCurrentURLWithPlayURL(final, headers);
    player_->prepareToPlay();
    setIsPrepared(true);
    initLutFilterWhenNeeded();
    if (kKRPEnableGloablDummyVoice) player_->setAudioRenderDeviceType(kSilentAudioRenderDevice);
    if (callPrepare_ && KRPSettingsManager::defaultManager().enablePreCreatedPlayer() != 0) player_->prepare();
    // The start-up chain does not change callPlay_, so after a reset by the retry timer playback
    // resumes without a new call from the application.
    if (callPlay_) player_->play();
  }();

  if (const auto log = accessLog()) log->stalls().logPrepareEnd();
}

void KRPController::initLutFilterWhenNeeded() {
  if (const auto delegate = this->delegate()) delegate->initLutFilterWhenNeeded();
}

}  // namespace brio
