// Errors, retries and the events that the facade relays from the backend.

#include <algorithm>
#include <utility>

#include <brio/global_manager.h>

#include "control/controller.h"
#include "net/dns_cache.h"
#include "platform/core_errors.h"
#include "platform/saturate.h"
#include "platform/text.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "quality/access_log.h"
#include "quality/stall_accounting.h"
#include "settings/settings_manager.h"
#include "stream/playable_url.h"
#include "stream/playable_url_forms.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/errors.h"
#include "support/log.h"
#include "support/tool.h"

namespace brio {

namespace {

// Decides what follows an error, a stall or a rendered frame, and passes the other player events
// to the delegate. An error can go straight to the application, move playback to the next address
// of the host, or start a timed retry that resets the player. Errors and stalls share the single
// timer in retryer_, and isStalling_ tells handleError whether a pending timer may be replaced. A
// reset runs the whole start-up again through prepareToPlay, which refills the address list that
// tryNextURLWithError uses up. A rendered frame stops the timer.
constexpr char kClassName[] = "KRPController";
// Reported by the retry timer once either its count or its duration limit is reached.
constexpr int64_t kRetryFailedErrorCode = -100014;
/// Seconds that an address played after the first frame stays in the process-wide cache.
constexpr double kPlayedAddressTimeToLive = 600;

/// Codes that no retry here can mend: the player object decides (fallbacks, or the app hears of them).
constexpr int64_t kReportedAtOnceCodes[] = {
    -499978, -499977, -100020, -499963, -499981, -100, core_error::ProtocolFailed, core_error::ProtocolUnsupported,
    -500001, -500002};

// The code -100020 in the list is also the one krp_prepareToPlayURLWithOptions raises for a
// missing play URL. A reset would start from the same playable string again, so that error skips
// the retry timer.
bool isReportedAtOnce(int64_t code) {
  return std::ranges::find(kReportedAtOnceCodes, code) != std::end(kReportedAtOnceCodes);
}

}  // namespace

// ---- A: classification ------------------------------------------------------------------------------------------

void KRPController::handleError(const Error& error) {
  // Keeps the controller alive to the end of the method, since a delegate called on the way may
  // drop the last outside reference. shared_from_this needs a controller that is already owned by
  // a shared_ptr.
  const auto self = shared_from_this();
  log::error("{}: {}", "handleError:", error.description());
  reportErrorToDebug(error);

  // The debug report above has already gone out, so an error swallowed here is still seen there.
  // During a stall the error takes over: the stall's timer stops and the error is classified
  // afresh.
  if (retryer_ && retryer_->isValid()) {
    // An error while an error retry is pending belongs to that retry.
    if (!isStalling_) return;
    retryer_->stop();
  }
  const auto variant = preferences();
  const std::string format = variant ? variant->formatType() : std::string();
  // With a backup source, or in the LLASH and LLS formats, the error skips both the next address
  // and the timer, whatever its code is.
  if (currentItemHasBackup() || format == KRPMediaFormatTypeLLASH || format == KRPMediaFormatTypeLLS ||
      isReportedAtOnce(error.code)) {
    return reportToApplication(error);
  }
  const unsigned kind = type(error);
  // These two kinds are answered by changing the address. The remaining kinds keep the playable
  // string and reset the player on a timer.
  if (kind == 2 || kind == 3) return tryNextURLWithError(error);
  if (!shouldStopRetry) {
    retryWithResetPlayerWithReason(kRetryReasonError, retryTimeIntervalInError, kMaximumErrorRetryTimes,
                                   retryMaximumDuration);
  }
}

void KRPController::reportToApplication(const Error& error) {
  if (const auto delegate = this->delegate()) delegate->recieveError(error);
}

void KRPController::reportErrorToDebug(const Error& error) {
  if (const auto delegate = this->delegate()) delegate->receivePlayerErrorForDebug(error);
}

// ---- B: the retry timer -----------------------------------------------------------------------------------------

void KRPController::retryWithResetPlayerWithReason(int64_t reason, double timeInterval, int64_t maximumTimes,
                                                   double maximumDuration) {
  // The callback holds the controller weakly because the controller itself holds the retryer in
  // retryer_; a strong capture would keep both alive through each other.
  auto retryer = KRPRetryer::retryerWithTimeInterval(timeInterval, [weakSelf = weak_from_this(), reason, maximumTimes,
                                                                    maximumDuration](int64_t tick, double seconds) {
    const auto self = weakSelf.lock();
    if (!self) return;
    // Held for the tick: the delegate, or the retry, may replace the retryer.
    const auto retryer = self->retryer_;
    // The delegate is asked on each tick before the limits are looked at, so its refusal ends the
    // retry without the "Retry failed." error.
    if (!self->shouldRetryWithReason(reason, tick, seconds)) {
      if (retryer) retryer->stop();
      return;
    }
    // A stop called between two ticks ends the retry silently. prepareToPlay clears hasCallStop_,
    // so this has to be read before the reset below.
    if (KRPSettingsManager::defaultManager().enableUseStopState() && self->hasCallStop_) {
      if (retryer) retryer->stop();
      return;
    }
    // Both limits are exclusive. With maximumTimes 3 and time left, tick 2 still resets the
    // player, while tick 3 reports -100014 and stops the timer.
    if (tick < maximumTimes && seconds < maximumDuration) return self->retryWithResetPlayer();
    self->reportToApplication(errorWithCode(kRetryFailedErrorCode, Value{{kLocalizedDescriptionKey, "Retry failed."}}));
    if (retryer) retryer->stop();
  });
  // The previous timer stops as it is released.
  if (retryer_) retryer_->stop();
  // Stored before start(), so that a tick finds its own retryer in retryer_ and can stop it.
  retryer_ = retryer;
  retryer->start();
}

bool KRPController::shouldRetryWithReason(int64_t reason, int64_t times, double duration) {
  const auto delegate = this->delegate();
  // Without a delegate nobody can object, so the retry goes on until a limit ends it.
  return !delegate || delegate->playerControllerShouldRetryWithReason(*this, reason, times, duration);
}

void KRPController::retryWithResetPlayer() {
  const auto self = shared_from_this();
  if (const auto log = accessLog()) log->stalls().logRetryStart();
  log::trace(kClassName, "retryWithResetPlayer");
  resetPlayer();
}

void KRPController::resetPlayer() {
  // Read before stop(), so that a change of the flag while the player stops cannot alter the
  // choice below.
  const bool showedFirstFrame = hasShowedFirstFrame_;
  player_->stop();
  // Without a first frame the core may be stuck in its connection; closing it lets go of that.
  if (!showedFirstFrame) player_->close();
  // The old session is finished before prepareToPlay sets up the next one. Without a session ID
  // there is nothing to name, and the call is skipped.
  notifyStopToFerrow();
  prepareToPlay(playableString());
}

void KRPController::notifyStopToFerrow() {
  const auto variant = preferences();
  const auto sessionID = liveStreamSessionID();
  if (variant && variant->enableFerrow && sessionID) {
    BrioPlayerGlobalManager::defaultManager().hook_ferrowNotifyFinish(*sessionID, "");
  }
}

// ---- E: the next address ----------------------------------------------------------------------------------------

void KRPController::tryNextURLWithError(const Error& error) {
  log::trace(kClassName, "tryNextURLWithError:");
  const auto self = shared_from_this();
  // The failed player is stopped first, also when the delegate then declines and the error only
  // goes to the application.
  player_->stop();
  const auto delegate = this->delegate();
  if (!delegate || !delegate->shouldTryNextURLs()) return reportToApplication(error);

  // currentPlayURL_ keeps the host name even while an IP address is being played, because the
  // replaced URL is only handed down the chain. That is why its host can be compared with
  // parsedHostname_.
  const auto url = currentPlayURL_ ? Url::parse(*currentPlayURL_) : std::nullopt;
  const std::string host = url ? krp_host(*url) : std::string();
  // Addresses left from another host must not be put into this URL, so they are forgotten along
  // with their name.
  if (host != parsedHostname_) {
    parsedHostname_.reset();
    availableParsedIPAddresses_.clear();
  }
  if (!availableParsedIPAddresses_.empty()) {
    // Copied rather than referenced, because the erase below removes this very element while the
    // value is still needed.
    const std::string ip = availableParsedIPAddresses_.front();
    const auto variant = preferences();
    std::optional<std::string> next = currentPlayURL_;
    // With enableFerrow the URL keeps its host name and the address travels separately as the ip
    // argument.
    if (!(variant && variant->enableFerrow)) next = krp_replaceHostnameOfPlayURL(currentPlayURL_, parsedHostname_, ip);
    if (next) {
      // Taking the address out makes the list shrink with each failure. If three addresses were
      // resolved, the start plays the first, the next failure the second, and the one after that
      // the third.
      std::erase(availableParsedIPAddresses_, ip);
      return retryAvailableParsedUrl(next, ip);
    }
  }
  // The original URL gets one attempt per start: hasTriedOriginalURL_ stays set until
  // prepareToPlay clears it.
  if (!shouldTryAllResolvedIPAddresses || hasTriedOriginalURL_) return reportToApplication(error);
  if (shouldUseLiveDNS || !optimumNodeInfo_.is_null()) return retryOriginalUrl();
  reportToApplication(error);
}

void KRPController::retryAvailableParsedUrl(const std::optional<std::string>& url,
                                            const std::optional<std::string>& ip) {
  const auto self = shared_from_this();
  if (const auto log = accessLog()) log->stalls().logRetryStart();
  // The name goes along with the URL so that an HTTP request to a bare address still carries it in
  // the "Host" header.
  krp_prepareToPlayURLWithHost(url, parsedHostname_, ip);
}

void KRPController::retryOriginalUrl() {
  const auto self = shared_from_this();
  if (const auto log = accessLog()) log->stalls().logRetryStart();
  // Without an address the URL comes back unchanged; the call still records in the access log that
  // no replacement took place.
  const auto url = krp_replaceHostnameOfPlayURL(currentPlayURL_, parsedHostname_, std::nullopt);
  krp_prepareToPlayURLWithOptions(url, std::nullopt, std::nullopt);
  hasTriedOriginalURL_ = true;
}

// ---- C: stalls --------------------------------------------------------------------------------------------------

void KRPController::playerDidStartStallingWithReason(const void* /*sender*/, int64_t reason) {
  const auto self = shared_from_this();
  if (const auto log = accessLog()) log->stalls().logStallStartWithReason(reason);
  log::trace(kClassName, "player:didStartStallingWithReason:");
  playerDebugState_ = kDebugStateStalling;
  // A repeated start of the same stall is logged but neither tells the delegate again nor restarts
  // the timer, which would set its count back.
  if (isStalling_) return;
  if (const auto delegate = this->delegate()) delegate->stallStart();
  // Replaces any timer already running, including one started for an error.
  retryWithResetPlayerWithReason(kRetryReasonStall, retryTimeIntervalInStall, retryMaximumTimesInStall,
                                 retryMaximumDuration);
  isStalling_ = true;
}

void KRPController::playerDidStopStalling(const void* /*sender*/) {
  const auto self = shared_from_this();
  if (const auto log = accessLog()) log->stalls().logStallEndWithReason(KRPAccessLogStalls::kStallEndPlayerResumed);
  log::trace(kClassName, "playerDidStopStalling:");
  playerDebugState_ = kDebugStatePlaying;
  // Without a stall on record the timer is left alone, since it may be one that handleError
  // started.
  if (!isStalling_) return;
  stopRetryer();
  if (const auto delegate = this->delegate()) delegate->stallEnd();
  isStalling_ = false;
}

// ---- D: the first frame -----------------------------------------------------------------------------------------

void KRPController::startVideoRender() {
  const auto self = shared_from_this();
  if (const auto log = accessLog()) log->logStartRender();
  if (const auto delegate = this->delegate()) delegate->startVideoRender();
  // A rendered frame shows that playback works, so a pending retry, whether for an error or a
  // stall, must not reset the player any more.
  stopRetryer();
  // What follows this block runs for the first frame only. A later frame just closes a stall that
  // is still open.
  if (hasShowedFirstFrame_) {
    if (isStalling_) playerDidStopStalling(player_.get());
    return;
  }
  hasShowedFirstFrame_ = true;

  const auto variant = preferences();
  const std::string format = variant ? variant->formatType() : std::string();
  if (!shouldCacheUrlIPAddressAfterStartRender || format == KRPMediaFormatTypeTSL || format == KRPMediaFormatTypeM3U8) {
    return;
  }
  const auto keyOf = [](OptionId identifier) { return saturate<int32_t>(KRPOption::keyForIdentifier(identifier)); };
  // After a redirect the connected address may belong to another host than the one in
  // currentPlayURL_. Cached under that name, it would send later starts to the wrong server.
  if (player_->getInt64ValueForKey(keyOf(option::Redirected)) > 0 ||
      player_->getStringValueForKey(keyOf(option::RedirectUrl))) {
    log::info("{}: {}", kClassName, "this is 302 ip address, should skip cache");
    return;
  }
  const auto url = currentPlayURL_ ? Url::parse(*currentPlayURL_) : std::nullopt;
  const std::string host = url ? krp_host(*url) : std::string();
  // A literal IP address has no name to file it under.
  if (host.empty() || isIPAddress(host)) return;
  const auto& cache = KRPDNSCacheManager::defaultManager();
  const auto cached = cache->cachedIPAddressesForHost(host);
  // An existing list may hold several addresses, so it is not replaced by the single one just
  // played.
  if (cached && !cached->empty()) return;
  if (const auto address = player_->getIPAddress()) {
    // A later prepareToPlay for this host can take the address from the cache and skip the DNS
    // parse, if shouldUseLiveDNS and shouldTryCachedAddresses are set.
    cache->tryCachingIPAddresses({*address}, host, kPlayedAddressTimeToLive);
  }
}

// ---- Relayed events ---------------------------------------------------------------------------------------------

void KRPController::playerVideoSizeDidChange(const void* /*sender*/, Size size) {
  const auto self = shared_from_this();
  if (const auto delegate = this->delegate()) delegate->playerControllerVideoSizeDidChange(*this, size);
}

void KRPController::playerItemStatusDidChange(const void* /*sender*/, int64_t status) {
  const auto self = shared_from_this();
  if (const auto delegate = this->delegate()) delegate->playerControllerPlayerItemStatusDidChange(*this, status);
}

void KRPController::loadStateChanged(int64_t state) {
  if (const auto delegate = this->delegate()) delegate->loadStateChanged(state);
}

// Player errors take the same path as those the start-up chain raises itself, so both pass one
// classification.
void KRPController::recieveError(const Error& error) { handleError(error); }

void KRPController::onStreamDryup(const Error& error) {
  // Needed because the debug report runs after the delegate call, which may release the
  // controller. Unlike recieveError, this event starts no retry.
  const auto self = shared_from_this();
  if (const auto delegate = this->delegate()) delegate->onStreamDryup(error);
  reportErrorToDebug(error);
}

void KRPController::onReceiveSeiMessage(const std::string& sei) {
  if (const auto delegate = this->delegate()) delegate->onReceiveSeiMessage(sei);
}

void KRPController::startAudioRender() {
  if (const auto delegate = this->delegate()) delegate->startAudioRender();
}

void KRPController::handleRenderStall(const Notification& notification) {
  if (const auto delegate = this->delegate()) delegate->handleRenderStall(notification);
}

void KRPController::onReadyToPlay(const void* /*sender*/, int32_t videoCodecID, int32_t audioCodecID) {
  const auto self = shared_from_this();
  if (const auto delegate = this->delegate()) {
    delegate->playerControllerReadyToPlayVideoCodecID(*this, videoCodecID, audioCodecID);
  }
}

std::optional<KRPPlayerController::Bytes> KRPController::getDRMCertificateData() {
  const auto delegate = this->delegate();
  return delegate ? delegate->getDRMCertificateData() : std::nullopt;
}

std::optional<std::string> KRPController::getDRMTokenUrl() {
  const auto delegate = this->delegate();
  return delegate ? delegate->getDRMTokenUrl() : std::nullopt;
}

void KRPController::hlsChooseStreamOnStreamInfo(const Value& streamInfo) {
  const auto self = shared_from_this();
  if (const auto delegate = this->delegate()) delegate->playerControllerHlsChooseStreamOnStreamInfo(*this, streamInfo);
}

int32_t KRPController::hlsStreamChooseVariantBandwidth() {
  const auto self = shared_from_this();
  const auto delegate = this->delegate();
  // 0 is the answer when no delegate is there to choose.
  return delegate ? delegate->hlsStreamChooseVariantBandwidthWithPlayerController(*this) : 0;
}

int32_t KRPController::hlsStreamChooseRenditionInfoIdForVariant(int32_t variant) {
  const auto self = shared_from_this();
  const auto delegate = this->delegate();
  return delegate ? delegate->playerControllerHlsStreamChooseRenditionInfoIdForVariant(*this, variant) : 0;
}

}  // namespace brio
