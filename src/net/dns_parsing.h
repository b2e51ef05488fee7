#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <brio/error.h>

#include "platform/guarded.h"

// The three roles of host-name resolution: a resolver, who hears its results, and a cache of addresses.

namespace brio {

/// IP address texts, in the order they should be tried.
using IPAddresses = std::vector<std::string>;

/// A resolver of one host name.
class KRPDNSParsing {
 public:
  virtual ~KRPDNSParsing() = default;
  virtual void start() = 0;
  virtual void cancel() = 0;
};

/// Hears a resolver. Each resolver says on which thread it calls.
class KRPDNSParserDelegate {
 public:
  virtual ~KRPDNSParserDelegate() = default;

  /// The result of a run: addresses or nothing, and an error or nothing.
  virtual void parserDidFinishParsingHostname(KRPDNSParsing& parser, const std::string& hostname,
                                              const std::optional<IPAddresses>& addresses,
                                              const std::optional<Error>& error) = 0;
  virtual void parserDidCancelParsingHostname(KRPDNSParsing& parser, const std::string& hostname) = 0;

  /// Whether an attached cache answered the host.
  virtual void parserCacheOfHost(KRPDNSParsing& parser, const std::string& hostname, bool isHitted) {
    (void)parser, (void)hostname, (void)isHitted;
  }
  /// A record worth caching, ahead of the result that carries it.
  virtual void parserDidGetRecordWithHostname(KRPDNSParsing& parser, const std::string& hostname,
                                              const IPAddresses& addresses, double timeToLive) {
    (void)parser, (void)hostname, (void)addresses, (void)timeToLive;
  }
};

/// Addresses by host name.
class KRPDNSCaching {
 public:
  virtual ~KRPDNSCaching() = default;
  /// Nothing when the host has no record.
  virtual std::optional<IPAddresses> cachedIPAddressesForHost(std::string_view host) = 0;
  /// True when stored.
  virtual bool tryCachingIPAddresses(const IPAddresses& addresses, std::string_view host, double timeToLive) = 0;
  virtual void flush() = 0;
};

/// What the two resolvers share: the host name and a delegate. Always owned by a shared_ptr, so that a run on
/// another thread can keep its resolver alive.
class KRPBaseDNSParser : public KRPDNSParsing, public std::enable_shared_from_this<KRPBaseDNSParser> {
 public:
  /// An empty name stands for none.
  explicit KRPBaseDNSParser(std::string hostname) : hostname_(std::move(hostname)) {}

  void start() override {}
  void cancel() override {}

  const std::string& hostname() const { return hostname_; }

  /// Held weakly. Any thread.
  std::shared_ptr<KRPDNSParserDelegate> delegate() const { return delegate_.get().lock(); }
  void setDelegate(const std::shared_ptr<KRPDNSParserDelegate>& delegate) { delegate_.set(delegate); }

 private:
  const std::string hostname_;
  Guarded<std::weak_ptr<KRPDNSParserDelegate>> delegate_;
};

}  // namespace brio
