/*
 * Keeps resolved IP addresses per host in memory, behind one process-wide manager. Storing
 * replaces the host's earlier record; a lookup scans the list and, when expiry dates are in use,
 * also drops stale records of other hosts. A timer empties the whole list through `flush`, so even
 * unexpired records go. One lock guards the list, while the records are immutable and shared, so a
 * caller may keep one after its removal.
 */
#include "net/dns_cache.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "support/tool.h"

namespace brio {
namespace {

/// Times to live may come from a server, so they are bounded before they meet the calendar's arithmetic.
Date dateAfter(double seconds) {
  constexpr double kLongest = 100.0 * 365 * 24 * 3600;
  // `std::clamp` would pass NaN through, and rounding it to an integer duration is undefined, so
  // NaN becomes 0: a record that has already expired.
  const double bounded = std::isnan(seconds) ? 0 : std::clamp(seconds, -kLongest, kLongest);
  return currentDate() + std::chrono::round<Date::duration>(Seconds(bounded));
}

}  // namespace

std::shared_ptr<const KRPDNSCache> KRPDNSCache::cacheWithHostname(std::string hostname, IPAddresses addresses,
                                                                  double timeToLive) {
  return std::make_shared<const KRPDNSCache>(std::move(hostname), std::move(addresses), timeToLive);
}

KRPDNSCache::KRPDNSCache(std::string hostname, IPAddresses addresses, double timeToLive)
    : hostname_(std::move(hostname)), resolvedIPAddresses_(std::move(addresses)), expiredDate_(dateAfter(timeToLive)) {}

bool KRPDNSCache::hasExpired() const { return currentDate() >= expiredDate_; }

double KRPDNSCache::timeToLive() const { return std::max(Seconds(expiredDate_ - currentDate()).count(), 0.0); }

const std::shared_ptr<KRPDNSCacheManager>& KRPDNSCacheManager::defaultManager() {
  // The heap-held pointer is never deleted, so the manager stays usable during static destruction.
  // Its timer gets only a weak reference.
  static const auto& manager = *new std::shared_ptr<KRPDNSCacheManager>([] {
    std::shared_ptr<KRPDNSCacheManager> made(new KRPDNSCacheManager);
    made->autoFlushTimer_ = krp_timerNoRetainWithTimeInterval(kAutoFlushInterval, std::weak_ptr(made),
                                                              &KRPDNSCacheManager::flush, Value(), true);
    made->autoFlushTimer_.schedule();
    return made;
  }());
  return manager;
}

KRPDNSCacheManager::KRPDNSCacheManager() = default;

std::optional<IPAddresses> KRPDNSCacheManager::cachedIPAddressesForHost(std::string_view host) {
  std::lock_guard lock(lock_);
  const bool dropExpired = shouldUseCacheRecordExpiredDate_;
  std::shared_ptr<const KRPDNSCache> match;
  std::vector<std::shared_ptr<const KRPDNSCache>> expired;
  for (const auto& record : caches_) {
    if (dropExpired && record->hasExpired()) {
      expired.push_back(record);
    } else if (!match && record->hostname() == host) {
      match = record;
    }
  }
  // Removes exactly the records judged expired above; asking the clock again could erase the match
  // just chosen.
  std::erase_if(caches_, [&](const auto& record) { return std::ranges::find(expired, record) != expired.end(); });
  if (!match) return std::nullopt;
  return match->resolvedIPAddresses();
}

bool KRPDNSCacheManager::tryCachingIPAddresses(const IPAddresses& addresses, std::string_view host, double timeToLive) {
  // Written as a negation so that NaN is refused along with zero and negative times.
  if (host.empty() || addresses.empty() || !(timeToLive > 0)) return false;
  auto record = KRPDNSCache::cacheWithHostname(std::string(host), addresses, timeToLive);
  std::lock_guard lock(lock_);
  std::erase_if(caches_, [&](const auto& cached) { return cached->hostname() == host; });
  caches_.push_back(std::move(record));
  return true;
}

std::shared_ptr<const KRPDNSCache> KRPDNSCacheManager::DNSCacheWithHostname(std::string_view host) const {
  // Walks a copy of the list without the lock, and may return an expired record.
  for (const auto& record : caches()) {
    if (record->hostname() == host) return record;
  }
  return nullptr;
}

void KRPDNSCacheManager::flush() {
  // Declared before the lock, so the old records are destroyed after it is released.
  std::vector<std::shared_ptr<const KRPDNSCache>> removed;
  std::lock_guard lock(lock_);
  removed.swap(caches_);
}

std::vector<std::shared_ptr<const KRPDNSCache>> KRPDNSCacheManager::caches() const {
  std::lock_guard lock(lock_);
  return caches_;
}

}  // namespace brio
