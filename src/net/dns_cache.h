#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/dns_parsing.h"
#include "platform/clock.h"
#include "platform/timer.h"

namespace brio {

/// The addresses of one host, good until a date. Immutable.
class KRPDNSCache {
 public:
  static std::shared_ptr<const KRPDNSCache> cacheWithHostname(std::string hostname, IPAddresses addresses,
                                                              double timeToLive);
  /// Expires `timeToLive` seconds from now.
  KRPDNSCache(std::string hostname, IPAddresses addresses, double timeToLive);

  const std::string& hostname() const { return hostname_; }
  const IPAddresses& resolvedIPAddresses() const { return resolvedIPAddresses_; }
  Date expiredDate() const { return expiredDate_; }

  /// Whether now has reached the expiry date.
  bool hasExpired() const;
  /// Seconds left until the expiry date, never below 0.
  double timeToLive() const;

 private:
  std::string hostname_;
  IPAddresses resolvedIPAddresses_;
  Date expiredDate_;
};

/// The addresses last used for each stream host, shared by every player of the process, at most one record per
/// host. Every 600 seconds the main loop empties it.
///
/// Any thread.
class KRPDNSCacheManager final : public KRPDNSCaching {
 public:
  static constexpr Seconds kAutoFlushInterval{600};

  /// The one cache of the process, made at the first call and never destroyed.
  static const std::shared_ptr<KRPDNSCacheManager>& defaultManager();

  KRPDNSCacheManager(const KRPDNSCacheManager&) = delete;
  KRPDNSCacheManager& operator=(const KRPDNSCacheManager&) = delete;

  /// The host's addresses, or nothing. Expired records are answered too, unless
  /// `shouldUseCacheRecordExpiredDate` is on: then they are dropped here.
  std::optional<IPAddresses> cachedIPAddressesForHost(std::string_view host) override;
  /// Replaces the host's record. False, changing nothing, for an empty host or address list or a time to live
  /// that is not above 0.
  bool tryCachingIPAddresses(const IPAddresses& addresses, std::string_view host, double timeToLive) override;
  /// The host's record, expired or not.
  std::shared_ptr<const KRPDNSCache> DNSCacheWithHostname(std::string_view host) const;
  /// Removes every record.
  void flush() override;

  /// Off unless set.
  bool shouldUseCacheRecordExpiredDate() const { return shouldUseCacheRecordExpiredDate_; }
  void setShouldUseCacheRecordExpiredDate(bool enabled) { shouldUseCacheRecordExpiredDate_ = enabled; }
  /// A copy of the records, oldest store first.
  std::vector<std::shared_ptr<const KRPDNSCache>> caches() const;
  /// Repeats every `kAutoFlushInterval` for the life of the process.
  const Timer& autoFlushTimer() const { return autoFlushTimer_; }

 private:
  KRPDNSCacheManager();

  std::atomic<bool> shouldUseCacheRecordExpiredDate_ = false;
  // Recursive, so that an operation may call another.
  mutable std::recursive_mutex lock_;
  std::vector<std::shared_ptr<const KRPDNSCache>> caches_;
  Timer autoFlushTimer_;
};

}  // namespace brio
