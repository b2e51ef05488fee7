#include "net/resolver_ip_lookup.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include <brio/network.h>

#include "net/dns_cache.h"
#include "platform/dispatch_queue.h"
#include "settings/settings_manager.h"
#include "support/log.h"

namespace brio {

const std::shared_ptr<KRPDNSServerParser>& KRPDNSServerParser::defaultParser() {
  static const auto& parser = *new std::shared_ptr<KRPDNSServerParser>(new KRPDNSServerParser);
  return parser;
}

void KRPDNSServerParser::requestDNSServerWithCompletion(const KRPDNSParser::DNSServerCompletion& completion) {
  const std::string host = resolverIdentificationHost();
  const auto record = host.empty() ? nullptr : KRPDNSCacheManager::defaultManager()->DNSCacheWithHostname(host);
  std::optional<std::string> address;
  if (record && !record->resolvedIPAddresses().empty()) address = record->resolvedIPAddresses().front();
  const bool expired = record && record->hasExpired();
  if (completion) completion(address, expired);

  if (host.empty() || (record && !expired) || didHasStartDNSParser_) return;
  try {
    std::thread([self = shared_from_this()] {
      nameCurrentThread("brio.dns-server");
      self->updateDNSServerIP();
    }).detach();
  } catch (const std::system_error& failure) {
    log::warning("DNS server refresh not started: {}", failure.what());
  }
}

void KRPDNSServerParser::updateDNSServerIP() {
  const std::string host = resolverIdentificationHost();
  if (host.empty()) return;

  Guard guard = Guard::None;
  if (KRPSettingsManager::defaultManager().enableParseDNSNoBlock()) {
    if (!cacheMutex_.try_acquire()) return;
    if (parser()) {
      cacheMutex_.release();
      return;
    }
    guard = Guard::NonBlocking;
  } else {
    if (parser()) return;
    // Waits for the running lookup to answer, then starts another.
    lock_.acquire();
    guard = Guard::Blocking;
  }

  didHasStartDNSParser_ = true;
  auto lookup = KRPDNSParser::create(host);
  lookup->setDelegate(shared_from_this());
  lookup->setPreferredToHTTPDNS(false);
  {
    std::lock_guard lock(lookupsMutex_);
    lookups_.push_back({lookup, guard});
  }
  lookup->start();
}

void KRPDNSServerParser::parserDidFinishParsingHostname(KRPDNSParsing& parser, const std::string& hostname,
                                                        const std::optional<IPAddresses>& addresses,
                                                        const std::optional<Error>&) {
  if (addresses && !addresses->empty()) {
    KRPDNSCacheManager::defaultManager()->tryCachingIPAddresses(*addresses, hostname, kTimeToLive);
  }
  Lookup finished;
  {
    std::lock_guard lock(lookupsMutex_);
    const auto found =
        std::ranges::find_if(lookups_, [&](const Lookup& lookup) { return lookup.parser.get() == &parser; });
    if (found != lookups_.end()) {
      finished = std::move(*found);
      lookups_.erase(found);
    }
  }
  didHasStartDNSParser_ = false;
  release(finished.guard);
}

void KRPDNSServerParser::parserDidCancelParsingHostname(KRPDNSParsing& parser, const std::string&) {
  // The lookup stays as the running one, so no refresh starts another.
  Guard guard = Guard::None;
  {
    std::lock_guard lock(lookupsMutex_);
    const auto found =
        std::ranges::find_if(lookups_, [&](const Lookup& lookup) { return lookup.parser.get() == &parser; });
    if (found != lookups_.end()) guard = std::exchange(found->guard, Guard::None);
  }
  didHasStartDNSParser_ = false;
  release(guard);
}

std::shared_ptr<KRPDNSParser> KRPDNSServerParser::parser() const {
  std::lock_guard lock(lookupsMutex_);
  return lookups_.empty() ? nullptr : lookups_.back().parser;
}

void KRPDNSServerParser::release(Guard guard) {
  switch (guard) {
    case Guard::None: break;
    case Guard::NonBlocking: cacheMutex_.release(); break;
    case Guard::Blocking: lock_.release(); break;
  }
}

}  // namespace brio

namespace brio {

void setResolverIdentificationHost(std::string host) {
  KRPDNSServerParser::defaultParser()->setResolverIdentificationHost(std::move(host));
}

}  // namespace brio
