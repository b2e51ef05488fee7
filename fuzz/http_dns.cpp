// HTTP-DNS answers as a server sends them: the body parsed as the network client parses it, then through the
// resolver facade into the process's address cache, and read back as the controller reads it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/input.h"
#include "net/dns_cache.h"
#include "net/dns_parser.h"
#include "platform/value.h"
#include "support/tool.h"
#include "tests/support/wait.h"

namespace {

constexpr char kHost[] = "live.example.com";

/// Keeps what the facade delivers, as the controller would.
class Listener : public brio::KRPDNSParserDelegate {
 public:
  void parserDidFinishParsingHostname(brio::KRPDNSParsing&, const std::string&,
                                      const std::optional<brio::IPAddresses>& result,
                                      const std::optional<brio::Error>&) override {
    addresses = result;
  }
  void parserDidCancelParsingHostname(brio::KRPDNSParsing&, const std::string&) override {}

  std::optional<brio::IPAddresses> addresses;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brio::KRPTool::setLogLevel(100);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brio;
  const auto body = fuzz::textOf(data, size);
  (void)KRPHTTPDNSParser::requestURLWithHost(body, 0);

  const auto& cache = KRPDNSCacheManager::defaultManager();
  cache->flush();
  const auto parser = KRPDNSParser::create(kHost);
  const auto listener = std::make_shared<Listener>();
  parser->setDelegate(listener);
  parser->setCache(cache);
  parser->httpDNSParser()->handleResponse(parseJson(body), std::nullopt);
  test::drainMainLoop();

  if (const auto record = cache->DNSCacheWithHostname(kHost)) {
    (void)record->hasExpired();
    (void)record->timeToLive();
  }
  (void)cache->cachedIPAddressesForHost(kHost);
  return 0;
}
