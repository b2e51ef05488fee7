#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <brio/value.h>

#include "net/dns_parsing.h"
#include "platform/http.h"

namespace brio {

class KRPNetworkClient;

/// Resolves a host through an HTTP-DNS server: a GET of "https://<server>/q?host=<host>" answered by JSON with
/// "ips" and "ttl".
///
/// Started and cancelled on one thread. Its delegate hears it on the network client's queue, never on the main
/// thread.
class KRPHTTPDNSParser : public KRPBaseDNSParser {
 public:
  explicit KRPHTTPDNSParser(std::string hostname);
  ~KRPHTTPDNSParser() override;

  /// Without a host name this does nothing, and nothing is ever delivered.
  void start() override;
  /// Nothing is delivered afterwards.
  void cancel() override;

  /// "https://<server host>/q?host=<host, escaped>"; nothing for a provider above 1 or without a server host.
  static std::optional<std::string> requestURLWithHost(std::string_view host, uint64_t provider);
  /// Turns the server's answer into the record and the result for the delegate.
  void handleResponse(const std::optional<Value>& response, const std::optional<Error>& error);

  /// The HTTP-DNS server of the process, "host" or "host:port"; nothing while none is set. Any thread.
  static std::optional<std::string> serverHost();
  /// Nothing, or an empty text, clears it.
  static void setServerHost(std::optional<std::string> host);

  /// The session configuration of the clients that runs make from now on: the system's authorities and
  /// time-outs unless set. Any thread.
  static HttpSession::Configuration clientConfiguration();
  static void setClientConfiguration(HttpSession::Configuration configuration);

  /// Only providers 0 and 1 have a request URL.
  uint64_t provider = 0;

 private:
  std::shared_ptr<KRPNetworkClient> client_;
};

}  // namespace brio
