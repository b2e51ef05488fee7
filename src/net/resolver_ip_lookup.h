#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

#include "net/dns_parser.h"
#include "net/dns_parsing.h"
#include "platform/guarded.h"

namespace brio {

/// Learns the address of the device's DNS resolver by resolving a resolver-identification host name, whose
/// answer is the address of the resolver that asked, through the system's resolver. The answer is kept in the
/// process-wide DNS cache under that name for 300 seconds.
///
/// Requests answer at once from the cache, on any thread, and start a refresh on a background thread when the
/// record is missing or expired. One lookup runs at a time; its answer arrives on the main loop.
class KRPDNSServerParser final : public KRPDNSParserDelegate, public std::enable_shared_from_this<KRPDNSServerParser> {
 public:
  /// How long a learnt address is kept, in seconds.
  static constexpr double kTimeToLive = 300;

  /// The one lookup of the process, made at the first call and never destroyed.
  static const std::shared_ptr<KRPDNSServerParser>& defaultParser();

  /// Calls `completion` before it returns, with the cached address (nothing without one) and whether it has
  /// expired (false without one).
  void requestDNSServerWithCompletion(const KRPDNSParser::DNSServerCompletion& completion);
  /// The background refresh: starts a lookup unless one is running.
  void updateDNSServerIP();

  /// The lookup's answers, on the main loop.
  void parserDidFinishParsingHostname(KRPDNSParsing& parser, const std::string& hostname,
                                      const std::optional<IPAddresses>& addresses,
                                      const std::optional<Error>& error) override;
  void parserDidCancelParsingHostname(KRPDNSParsing& parser, const std::string& hostname) override;

  /// The name whose answer is the resolver's address. Empty, and no lookup starts, until the host sets it.
  /// Any thread.
  std::string resolverIdentificationHost() const { return resolverIdentificationHost_.get(); }
  void setResolverIdentificationHost(std::string host) { resolverIdentificationHost_.set(std::move(host)); }

  /// A lookup has been started and has not answered yet.
  bool didHasStartDNSParser() const { return didHasStartDNSParser_; }
  /// The running lookup, or null.
  std::shared_ptr<KRPDNSParser> parser() const;

 private:
  enum class Guard { None, NonBlocking, Blocking };
  struct Lookup {
    std::shared_ptr<KRPDNSParser> parser;
    /// What its refresh took, and its answer releases: the setting may have changed in between.
    Guard guard = Guard::None;
  };

  KRPDNSServerParser() = default;
  void release(Guard guard);

  /// The lookups not yet answered, newest last. Only a change of the setting during a lookup makes two.
  mutable std::mutex lookupsMutex_;
  std::vector<Lookup> lookups_;
  // Taken on the refresh thread and released on the main loop, so semaphores rather than mutexes.
  /// The guard while the setting `enableParseDNSNoBlock` is on: taken without waiting.
  std::binary_semaphore cacheMutex_{1};
  /// The guard while it is off: taken with waiting.
  std::binary_semaphore lock_{1};
  std::atomic<bool> didHasStartDNSParser_ = false;
  Guarded<std::string> resolverIdentificationHost_;
};

}  // namespace brio
