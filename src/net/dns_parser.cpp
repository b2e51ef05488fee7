#include "net/dns_parser.h"

#include <utility>

#include <brio/run_loop.h>

#include "net/resolver_ip_lookup.h"
#include "support/errors.h"
#include "support/log.h"

namespace brio {

std::shared_ptr<KRPDNSParser> KRPDNSParser::create(std::string hostname) {
  std::shared_ptr<KRPDNSParser> parser(new KRPDNSParser(std::move(hostname)));
  parser->httpDNSParser_->setDelegate(parser);
  parser->localDNSParser_->setDelegate(parser);
  return parser;
}

KRPDNSParser::KRPDNSParser(std::string hostname)
    : hostname_(std::move(hostname)),
      httpDNSParser_(std::make_shared<KRPHTTPDNSParser>(hostname_)),
      localDNSParser_(std::make_shared<KRPLocalDNSParser>(hostname_)),
      currentDNSParser_(httpDNSParser_) {}

void KRPDNSParser::start() {
  if (hostname_.empty()) {
    log::warning("Parsing hostname is invalid, hostname: {}", hostname_);
    deliverResult(hostname_, std::nullopt,
                  errorWithCode(-100010, Value{{kLocalizedDescriptionKey, "Parsing hostname is invalid."}}));
    return;
  }
  canceled_ = false;

  if (const auto cache = tryCachedAddresses_ ? this->cache() : nullptr) {
    auto cached = cache->cachedIPAddressesForHost(hostname_);
    const bool hitted = cached && !cached->empty();
    main_loop::post([weakSelf = weak_from_this(), hitted] {
      const auto self = weakSelf.lock();
      if (const auto delegate = self ? self->delegate() : nullptr) {
        delegate->parserCacheOfHost(*self, self->hostname_, hitted);
      }
    });
    if (hitted) return deliverResult(hostname_, std::move(cached), std::nullopt);
  }

  const bool useHTTPDNS = preferredToHTTPDNS_ && KRPHTTPDNSParser::serverHost().has_value();
  currentDNSParser_ = useHTTPDNS ? std::static_pointer_cast<KRPBaseDNSParser>(httpDNSParser_)
                                 : std::static_pointer_cast<KRPBaseDNSParser>(localDNSParser_);
  currentDNSParser_->start();
}

void KRPDNSParser::cancel() {
  canceled_ = true;
  currentDNSParser_->cancel();
  main_loop::post([weakSelf = weak_from_this()] {
    const auto self = weakSelf.lock();
    if (const auto delegate = self ? self->delegate() : nullptr) {
      delegate->parserDidCancelParsingHostname(*self, self->hostname_);
    }
  });
}

void KRPDNSParser::setPreferredToHTTPDNS(bool preferred) {
  if (preferred == preferredToHTTPDNS_) return;
  preferredToHTTPDNS_ = preferred;
  currentDNSParser_ = preferred ? std::static_pointer_cast<KRPBaseDNSParser>(httpDNSParser_)
                                : std::static_pointer_cast<KRPBaseDNSParser>(localDNSParser_);
}

void KRPDNSParser::parserDidFinishParsingHostname(KRPDNSParsing&, const std::string& hostname,
                                                  const std::optional<IPAddresses>& addresses,
                                                  const std::optional<Error>& error) {
  deliverResult(hostname, addresses, error);
}

void KRPDNSParser::parserDidCancelParsingHostname(KRPDNSParsing&, const std::string&) {}

void KRPDNSParser::parserDidGetRecordWithHostname(KRPDNSParsing&, const std::string& hostname,
                                                  const IPAddresses& addresses, double timeToLive) {
  std::weak_ptr<KRPDNSCaching> cache = this->cache();
  if (cache.expired()) return;
  main_loop::post([cache = std::move(cache), hostname, addresses, timeToLive] {
    const auto strongCache = cache.lock();
    if (strongCache && !strongCache->tryCachingIPAddresses(addresses, hostname, timeToLive)) {
      log::warning("DNS cache refused the addresses of {} for {} s", hostname, timeToLive);
    }
  });
}

void KRPDNSParser::deliverResult(std::string hostname, std::optional<IPAddresses> addresses,
                                 std::optional<Error> error) {
  // Tested here, on the resolver's thread: a cancel after this point no longer stops the delivery.
  if (canceled_) return;
  main_loop::post([weakSelf = weak_from_this(), hostname = std::move(hostname), addresses = std::move(addresses),
                   error = std::move(error)] {
    const auto self = weakSelf.lock();
    if (const auto delegate = self ? self->delegate() : nullptr) {
      delegate->parserDidFinishParsingHostname(*self, hostname, addresses, error);
    }
  });
}

void KRPDNSParser::requestDNSServerWithCompletion(const DNSServerCompletion& completion) {
  KRPDNSServerParser::defaultParser()->requestDNSServerWithCompletion(completion);
}

}  // namespace brio
