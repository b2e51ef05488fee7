#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/dns_http_parser.h"
#include "net/dns_local_parser.h"
#include "net/dns_parsing.h"
#include "platform/guarded.h"

namespace brio {

/// One resolver run for one host: through HTTP-DNS when preferred and a server is set, else through the
/// system's resolver.
///
/// Made, started and cancelled on one thread; a run is not started again after its result. Everything reaches
/// the delegate later, on the main loop, with this facade as the resolver. A facade destroyed before then
/// delivers nothing; a cancel delivers only its notice, unless the result had already been queued.
class KRPDNSParser final : public KRPDNSParsing,
                           public KRPDNSParserDelegate,
                           public std::enable_shared_from_this<KRPDNSParser> {
 public:
  /// The completion of `requestDNSServerWithCompletion`: the resolver's IP address, or nothing, and whether
  /// that record has expired.
  using DNSServerCompletion = std::function<void(const std::optional<std::string>& ip, bool expired)>;

  /// A facade with both resolvers made for the host, HTTP-DNS current.
  static std::shared_ptr<KRPDNSParser> create(std::string hostname);

  void start() override;
  void cancel() override;

  /// Switches the current resolver to HTTP-DNS (true) or the system's resolver (false) when the value changes.
  void setPreferredToHTTPDNS(bool preferred);
  bool isPreferredToHTTPDNS() const { return preferredToHTTPDNS_; }

  /// Consult the attached cache before resolving.
  bool shouldTryCachedAddresses() const { return tryCachedAddresses_; }
  void setTryCachedAddresses(bool enabled) { tryCachedAddresses_ = enabled; }

  /// Held weakly.
  std::shared_ptr<KRPDNSCaching> cache() const { return cache_.get().lock(); }
  void setCache(const std::shared_ptr<KRPDNSCaching>& cache) { cache_.set(cache); }
  /// Held weakly.
  std::shared_ptr<KRPDNSParserDelegate> delegate() const { return delegate_.get().lock(); }
  void setDelegate(const std::shared_ptr<KRPDNSParserDelegate>& delegate) { delegate_.set(delegate); }

  const std::string& hostname() const { return hostname_; }
  bool isCanceled() const { return canceled_; }

  const std::shared_ptr<KRPHTTPDNSParser>& httpDNSParser() const { return httpDNSParser_; }
  const std::shared_ptr<KRPLocalDNSParser>& localDNSParser() const { return localDNSParser_; }
  const std::shared_ptr<KRPBaseDNSParser>& currentDNSParser() const { return currentDNSParser_; }

  /// What the two resolvers tell the facade, on their threads; passed on to the main loop.
  void parserDidFinishParsingHostname(KRPDNSParsing& parser, const std::string& hostname,
                                      const std::optional<IPAddresses>& addresses,
                                      const std::optional<Error>& error) override;
  void parserDidCancelParsingHostname(KRPDNSParsing& parser, const std::string& hostname) override;
  void parserDidGetRecordWithHostname(KRPDNSParsing& parser, const std::string& hostname, const IPAddresses& addresses,
                                      double timeToLive) override;

  /// Answers at once with the device's DNS resolver address, as far as it is known, and refreshes it in the
  /// background when it is missing or old. Any thread.
  static void requestDNSServerWithCompletion(const DNSServerCompletion& completion);

 private:
  explicit KRPDNSParser(std::string hostname);

  /// Delivers a result to the delegate on the main loop, unless this facade is gone by then.
  void deliverResult(std::string hostname, std::optional<IPAddresses> addresses, std::optional<Error> error);

  const std::string hostname_;
  std::shared_ptr<KRPHTTPDNSParser> httpDNSParser_;
  std::shared_ptr<KRPLocalDNSParser> localDNSParser_;
  std::shared_ptr<KRPBaseDNSParser> currentDNSParser_;
  // Set on the facade's thread, read on the resolvers' threads.
  std::atomic<bool> canceled_ = false;
  bool tryCachedAddresses_ = false;
  bool preferredToHTTPDNS_ = true;
  Guarded<std::weak_ptr<KRPDNSCaching>> cache_;
  Guarded<std::weak_ptr<KRPDNSParserDelegate>> delegate_;
};

}  // namespace brio
