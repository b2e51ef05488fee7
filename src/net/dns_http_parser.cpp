#include "net/dns_http_parser.h"

#include <fmt/format.h>

#include "net/network_client.h"
#include "platform/guarded.h"
#include "platform/url.h"
#include "platform/value.h"
#include "support/errors.h"
#include "support/tool.h"

namespace brio {
namespace {

Guarded<std::optional<std::string>>& sharedServerHost() {
  static auto& host = *new Guarded<std::optional<std::string>>;
  return host;
}

Guarded<HttpSession::Configuration>& sharedClientConfiguration() {
  static auto& configuration = *new Guarded<HttpSession::Configuration>;
  return configuration;
}

/// The server's addresses, without the entries that are no IP address: those would be dialled as host names.
IPAddresses addressesIn(const Value& ips) {
  IPAddresses addresses;
  for (auto& text : textsIn(ips)) {
    if (isIPAddress(text)) addresses.push_back(std::move(text));
  }
  return addresses;
}

}  // namespace

KRPHTTPDNSParser::KRPHTTPDNSParser(std::string hostname) : KRPBaseDNSParser(std::move(hostname)) {}

KRPHTTPDNSParser::~KRPHTTPDNSParser() = default;

void KRPHTTPDNSParser::start() {
  if (hostname().empty()) return;
  client_ = std::make_shared<KRPNetworkClient>(clientConfiguration());
  const auto text = requestURLWithHost(hostname(), provider);
  const auto url = text ? Url::parse(*text) : std::nullopt;
  if (!url) {
    // No request can be made of this server, so the run ends here rather than never.
    handleResponse(std::nullopt,
                   errorWithCode(network_error::kNotHttpResponse,
                                 Value{{kLocalizedDescriptionKey, "URL response is not http response."}}));
    return;
  }
  client_->requestWithURL(*url, [weakSelf = weak_from_this()](std::optional<Value> dictionary,
                                                              std::optional<HttpResponse>, std::optional<Error> error) {
    if (const auto self = std::static_pointer_cast<KRPHTTPDNSParser>(weakSelf.lock())) {
      self->handleResponse(dictionary, error);
    }
  });
}

void KRPHTTPDNSParser::cancel() {
  if (const auto client = std::exchange(client_, nullptr)) client->invalidAndCancel();
}

std::optional<std::string> KRPHTTPDNSParser::requestURLWithHost(std::string_view host, uint64_t provider) {
  if (provider > 1) return std::nullopt;
  const auto server = serverHost();
  if (!server) return std::nullopt;
  return fmt::format("https://{}/q?host={}", *server, percentEncoded(host));
}

void KRPHTTPDNSParser::handleResponse(const std::optional<Value>& response, const std::optional<Error>& error) {
  const auto delegate = this->delegate();
  std::optional<IPAddresses> addresses;
  if (!error) {
    const Value& answer = response ? *response : Value();
    const Value& ips = arrayAt(answer, "ips");
    if (!ips.is_null()) addresses = addressesIn(ips);
    const double timeToLive = doubleValue(member(answer, "ttl"));
    if (delegate)
      delegate->parserDidGetRecordWithHostname(*this, hostname(), addresses.value_or(IPAddresses{}), timeToLive);
  }
  if (delegate) delegate->parserDidFinishParsingHostname(*this, hostname(), addresses, error);
}

std::optional<std::string> KRPHTTPDNSParser::serverHost() { return sharedServerHost().get(); }

void KRPHTTPDNSParser::setServerHost(std::optional<std::string> host) {
  if (host && host->empty()) host.reset();
  sharedServerHost().set(std::move(host));
}

HttpSession::Configuration KRPHTTPDNSParser::clientConfiguration() { return sharedClientConfiguration().get(); }

void KRPHTTPDNSParser::setClientConfiguration(HttpSession::Configuration configuration) {
  sharedClientConfiguration().set(std::move(configuration));
}

}  // namespace brio
