#include "net/dns_parser.h"

#include <chrono>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include "net/dns_cache.h"
#include "platform/value.h"
#include "support/errors.h"
#include "tests/net/dns_recorder.h"
#include "tests/support/fake_host_resolver.h"
#include "tests/support/http_server.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

namespace brio {
namespace {

using test::DNSEvent;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;
using ::testing::Optional;

constexpr auto kPatience = std::chrono::seconds(30);

class DNSParserTest : public ::testing::Test {
 protected:
  DNSParserTest() {
    KRPHTTPDNSParser::setServerHost(std::nullopt);
    KRPDNSCacheManager::defaultManager()->flush();
  }
  ~DNSParserTest() override {
    KRPHTTPDNSParser::setServerHost(std::nullopt);
    KRPHTTPDNSParser::setClientConfiguration({});
    KRPDNSCacheManager::defaultManager()->flush();
  }

  std::shared_ptr<KRPDNSParser> parserFor(const std::string& host) {
    auto parser = KRPDNSParser::create(host);
    parser->setDelegate(recorder);
    return parser;
  }

  /// Runs the main loop until the delegate has heard a result.
  DNSEvent resultOf(KRPDNSParser& parser) {
    parser.start();
    EXPECT_TRUE(test::runUntil([&] { return recorder->finished().has_value(); }));
    return recorder->finished().value_or(DNSEvent{});
  }

  test::ManualClock clock;
  test::FakeHostResolver resolver;
  std::shared_ptr<test::DNSRecorder> recorder = std::make_shared<test::DNSRecorder>();
};

std::string messageOf(const std::optional<Error>& error) {
  return error ? textAt(error->userInfo, kLiveErrorMessageKey).value_or("") : "";
}

TEST_F(DNSParserTest, ResolvesLocallyOnTheMainLoopWhenNoHTTPDNSServerIsSet) {
  resolver.answer("live.example", {.addresses = {"192.0.2.2", "2001:db8::1", "192.0.2.1"}});
  const auto parser = parserFor("live.example");
  ASSERT_TRUE(parser->isPreferredToHTTPDNS());

  const auto result = resultOf(*parser);

  EXPECT_THAT(resolver.lookups(), ElementsAre("live.example"));
  EXPECT_EQ(parser->currentDNSParser(), parser->localDNSParser());
  EXPECT_EQ(result.hostname, "live.example");
  EXPECT_THAT(result.addresses, Optional(ElementsAre("192.0.2.2", "2001:db8::1", "192.0.2.1")));
  EXPECT_FALSE(result.error);
  EXPECT_TRUE(result.onMainThread);
}

TEST_F(DNSParserTest, ReportsEachWayALocalResolutionFails) {
  const struct {
    const char* host;
    std::optional<test::FakeHostResolver::Answer> answer;
    const char* message;
  } cases[] = {
      {"unstartable.example", {{.failsToStart = true}}, "CFHostStartInfoResolution failed"},
      {"silent.example", {{.silent = true}}, "resolution time out"},
      {"unknown.example", std::nullopt, "resolution time out"},
      {"empty.example", {{.addresses = {}}}, "CFHostGetAddressing failed"},
  };
  for (const auto& [host, answer, message] : cases) {
    if (answer) resolver.answer(host, *answer);
    recorder = std::make_shared<test::DNSRecorder>();
    const auto parser = parserFor(host);
    const auto result = resultOf(*parser);
    EXPECT_FALSE(result.addresses) << host;
    ASSERT_TRUE(result.error) << host;
    EXPECT_EQ(result.error->domain, kLiveErrorDomain) << host;
    EXPECT_EQ(result.error->code, -100010) << host;
    EXPECT_EQ(messageOf(result.error), message) << host;
  }
}

TEST_F(DNSParserTest, RefusesAnEmptyHostnameLaterOnTheMainLoop) {
  const auto parser = parserFor("");
  parser->start();
  EXPECT_EQ(recorder->count(), 0u) << "not before the main loop runs";

  test::drainMainLoop();
  const auto result = recorder->finished();
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->addresses);
  ASSERT_TRUE(result->error);
  EXPECT_EQ(result->error->code, -100010);
  EXPECT_EQ(result->error->localizedDescription(), "Parsing hostname is invalid.");
  EXPECT_THAT(resolver.lookups(), IsEmpty());
}

TEST_F(DNSParserTest, AnswersFromAnAttachedCacheAndFillsItFromTheResolver) {
  const auto& cache = KRPDNSCacheManager::defaultManager();
  cache->tryCachingIPAddresses({"198.51.100.1"}, "cached.example", 60);
  resolver.answer("fresh.example", {.addresses = {"198.51.100.2"}});

  const auto hit = parserFor("cached.example");
  hit->setCache(cache);
  hit->setTryCachedAddresses(true);
  hit->start();
  ASSERT_TRUE(test::runUntil([&] { return recorder->count() == 2; }, kPatience));
  const auto heard = recorder->events();
  EXPECT_EQ(heard[0].kind, DNSEvent::CacheOfHost);
  EXPECT_TRUE(heard[0].hitted);
  EXPECT_EQ(heard[1].kind, DNSEvent::Finished);
  EXPECT_THAT(heard[1].addresses, Optional(ElementsAre("198.51.100.1")));
  EXPECT_THAT(resolver.lookups(), IsEmpty());

  recorder = std::make_shared<test::DNSRecorder>();
  const auto miss = parserFor("fresh.example");
  miss->setCache(cache);
  miss->setTryCachedAddresses(true);
  const auto result = resultOf(*miss);
  EXPECT_THAT(result.addresses, Optional(ElementsAre("198.51.100.2")));
  ASSERT_EQ(recorder->events().front().kind, DNSEvent::CacheOfHost);
  EXPECT_FALSE(recorder->events().front().hitted);
  // The record reaches the cache on the main loop, after the result.
  ASSERT_TRUE(test::runUntil([&] { return cache->DNSCacheWithHostname("fresh.example") != nullptr; }, kPatience));
  EXPECT_EQ(cache->DNSCacheWithHostname("fresh.example")->timeToLive(), KRPLocalDNSParser::kTimeToLive);
}

TEST_F(DNSParserTest, ACancelledRunDeliversOnlyTheCancelNotice) {
  resolver.answer("slow.example", {.silent = true});
  resolver.hold();
  const auto parser = parserFor("slow.example");
  auto spy = std::make_shared<test::DNSRelaySpy>(parser);
  parser->localDNSParser()->setDelegate(spy);
  auto passed = spy->passed();
  parser->start();
  ASSERT_TRUE(test::runUntil([&] { return resolver.waiting() == 1; }, kPatience));

  parser->cancel();
  resolver.release();
  ASSERT_EQ(passed.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(messageOf(passed.get()), "resolution time out") << "the wait ends at once";

  test::drainMainLoop();
  EXPECT_THAT(recorder->events(), ElementsAre(Field(&DNSEvent::kind, DNSEvent::Canceled)));
}

TEST_F(DNSParserTest, AResultQueuedBeforeACancelIsStillDelivered) {
  resolver.answer("live.example", {.addresses = {"192.0.2.1"}});
  const auto parser = parserFor("live.example");
  auto spy = std::make_shared<test::DNSRelaySpy>(parser);
  parser->localDNSParser()->setDelegate(spy);
  auto passed = spy->passed();
  parser->start();
  ASSERT_EQ(passed.wait_for(kPatience), std::future_status::ready);

  parser->cancel();
  test::drainMainLoop();
  EXPECT_THAT(recorder->events(),
              ElementsAre(Field(&DNSEvent::kind, DNSEvent::Finished), Field(&DNSEvent::kind, DNSEvent::Canceled)));
}

TEST_F(DNSParserTest, AFacadeReleasedBeforeDeliveryDeliversNothing) {
  resolver.answer("live.example", {.addresses = {"192.0.2.1"}});
  auto parser = parserFor("live.example");
  auto spy = std::make_shared<test::DNSRelaySpy>(parser);
  parser->localDNSParser()->setDelegate(spy);
  auto passed = spy->passed();
  parser->start();
  ASSERT_EQ(passed.wait_for(kPatience), std::future_status::ready);

  parser.reset();
  test::drainMainLoop();
  EXPECT_THAT(recorder->events(), IsEmpty());
}

TEST_F(DNSParserTest, ALocalRunWithoutHostnameAnswersAnEmptyList) {
  const auto local = std::make_shared<KRPLocalDNSParser>("");
  local->setDelegate(recorder);
  local->start();
  ASSERT_TRUE(test::runUntil([&] { return recorder->count() == 1; }, kPatience));
  const auto result = recorder->events().front();
  EXPECT_EQ(result.kind, DNSEvent::Finished);
  EXPECT_THAT(result.addresses, Optional(IsEmpty()));
  EXPECT_FALSE(result.error);
  EXPECT_FALSE(result.onMainThread);
  EXPECT_THAT(resolver.lookups(), IsEmpty());
}

TEST_F(DNSParserTest, ALocalRecordFollowsItsResultWithTheFixedTimeToLive) {
  resolver.answer("live.example", {.addresses = {"192.0.2.1"}});
  const auto local = std::make_shared<KRPLocalDNSParser>("live.example");
  local->setDelegate(recorder);
  local->start();
  ASSERT_TRUE(test::runUntil([&] { return recorder->count() == 2; }, kPatience));
  const auto heard = recorder->events();
  EXPECT_EQ(heard[0].kind, DNSEvent::Finished);
  EXPECT_EQ(heard[1].kind, DNSEvent::Record);
  EXPECT_EQ(heard[1].timeToLive, 600);
  EXPECT_THAT(heard[1].addresses, Optional(ElementsAre("192.0.2.1")));
}

TEST(LocalDNSParser, TurnsSocketAddressesIntoTextsSkippingTheBrokenOnes) {
  EXPECT_FALSE(KRPLocalDNSParser::resolvedAddressesWithAddressArrayRef(std::nullopt));
  const auto v4 = *socketAddressOf("203.0.113.9");
  const auto v6 = *socketAddressOf("2001:db8::9");
  const SocketAddressData broken(v6.begin(), v6.begin() + 8);
  EXPECT_THAT(KRPLocalDNSParser::resolvedAddressesWithAddressArrayRef(std::vector{v6, broken, {}, v4}),
              Optional(ElementsAre("2001:db8::9", "203.0.113.9")));
}

TEST(LocalDNSParser, CountsOnlyAnAnswerWithoutDomainAndCodeAsSuccess) {
  const auto parser = std::make_shared<KRPLocalDNSParser>("live.example");
  const std::pair<HostStreamError, bool> cases[] = {
      {{0, 0}, true},
      {{kHostErrorDomainAddressInfo, EAI_NONAME}, false},
      {{0, EAI_AGAIN}, false},
      {{kHostErrorDomainPOSIX, 0}, false},
  };
  for (const auto& [error, succeeded] : cases) {
    parser->resolutionSucceeded = !succeeded;
    KRPResolutionHostClientCallBack(nullptr, HostInfoType::Addresses, &error, parser.get());
    EXPECT_EQ(parser->resolutionSucceeded, succeeded) << error.domain << "/" << error.code;
  }
}

TEST(LocalDNSParser, ResolvesThroughTheSystemResolver) {
  auto recorder = std::make_shared<test::DNSRecorder>();
  const auto parser = KRPDNSParser::create("localhost");
  parser->setDelegate(recorder);
  parser->setPreferredToHTTPDNS(false);
  parser->start();
  ASSERT_TRUE(test::runUntil([&] { return recorder->finished().has_value(); }, kPatience));
  EXPECT_FALSE(recorder->finished()->error);
  EXPECT_THAT(recorder->finished()->addresses, Optional(::testing::Contains("127.0.0.1")));
}

// HTTP-DNS, against servers on loopback.

class HTTPDNSTest : public DNSParserTest {
 protected:
  HTTPDNSTest() {
    KRPHTTPDNSParser::setClientConfiguration({.timeoutForRequest = std::chrono::milliseconds(300),
                                              .trustedCertificates = test::testAuthority().certificate});
  }

  /// Points HTTP-DNS at the server whose URL is given.
  void useServer(const std::string& url) {
    const auto parsed = Url::parse(url);
    ASSERT_TRUE(parsed);
    KRPHTTPDNSParser::setServerHost(fmt::format("{}:{}", parsed->host(), parsed->port().value_or(443)));
  }
};

TEST(HTTPDNSParser, BuildsItsRequestURLOnlyForKnownProvidersAndAServer) {
  KRPHTTPDNSParser::setServerHost(std::nullopt);
  EXPECT_FALSE(KRPHTTPDNSParser::requestURLWithHost("live.example", 0));
  KRPHTTPDNSParser::setServerHost("");
  EXPECT_FALSE(KRPHTTPDNSParser::serverHost());

  KRPHTTPDNSParser::setServerHost("dns.example");
  EXPECT_THAT(KRPHTTPDNSParser::requestURLWithHost("live.example", 0),
              Optional(std::string("https://dns.example/q?host=live.example")));
  EXPECT_THAT(KRPHTTPDNSParser::requestURLWithHost("a b&host=c#d", 1),
              Optional(std::string("https://dns.example/q?host=a%20b%26host%3Dc%23d")));
  EXPECT_FALSE(KRPHTTPDNSParser::requestURLWithHost("live.example", 2));
  KRPHTTPDNSParser::setServerHost(std::nullopt);
}

TEST_F(HTTPDNSTest, AsksTheServerForTheEscapedHostAndKeepsOnlyIPAddresses) {
  test::HttpServer server(test::HttpServer::Https);
  server.answer("/q", {.body = R"({"ips": ["192.0.2.1", "cdn.example", "", 7, "192.0.2.300", "2001:db8::1"],
                                   "ttl": 60})"});
  useServer(server.url(""));
  const auto& cache = KRPDNSCacheManager::defaultManager();
  const std::string host = "live.example&host=evil.example";
  const auto parser = parserFor(host);
  parser->setCache(cache);

  const auto result = resultOf(*parser);

  EXPECT_THAT(result.addresses, Optional(ElementsAre("192.0.2.1", "2001:db8::1")));
  EXPECT_FALSE(result.error);
  EXPECT_TRUE(result.onMainThread);
  EXPECT_EQ(parser->currentDNSParser(), parser->httpDNSParser());
  EXPECT_THAT(resolver.lookups(), IsEmpty());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/q");
  EXPECT_EQ(requests[0].query.count("host"), 1u);
  EXPECT_EQ(requests[0].query.find("host")->second, host);

  ASSERT_TRUE(test::runUntil([&] { return cache->DNSCacheWithHostname(host) != nullptr; }, kPatience));
  EXPECT_EQ(cache->DNSCacheWithHostname(host)->timeToLive(), 60);
}

TEST_F(HTTPDNSTest, TellsAnswersWithoutAddressesFromFailures) {
  const struct {
    test::HttpServer::Reply reply;
    std::optional<IPAddresses> addresses;
    std::optional<int64_t> code;
  } cases[] = {
      {{.body = R"({"ips": [], "ttl": 60})"}, IPAddresses{}, std::nullopt},
      {{.body = R"({"ttl": 60})"}, std::nullopt, std::nullopt},
      {{.body = R"({"ips": "192.0.2.1"})"}, std::nullopt, std::nullopt},
      {{.status = 503, .body = R"({"ips": ["192.0.2.1"]})"}, std::nullopt, -100004},
      {{.body = R"({"ips": [)"}, std::nullopt, -100000},
      {{.body = R"({"ips": ["192.0.2.1"], "ttl": 60})", .cutAfter = 8}, std::nullopt, -100006},
  };
  test::HttpServer server(test::HttpServer::Https);
  useServer(server.url(""));
  for (const auto& [reply, addresses, code] : cases) {
    server.answer("/q", reply);
    recorder = std::make_shared<test::DNSRecorder>();
    const auto parser = parserFor("live.example");
    const auto result = resultOf(*parser);
    EXPECT_EQ(result.addresses, addresses) << reply.body;
    EXPECT_EQ(result.error ? std::optional(result.error->code) : std::nullopt, code) << reply.body;
  }
}

TEST_F(HTTPDNSTest, ReportsServersThatCannotBeReached) {
  test::ClosedPort refusing;
  test::SilentPort silent;
  test::HttpServer untrusted(test::HttpServer::Https, test::untrustedAuthority());
  untrusted.answer("/q", {.body = R"({"ips": ["192.0.2.1"]})"});
  for (const auto& url : {refusing.url("https", ""), silent.url("https", ""), untrusted.url("")}) {
    useServer(url);
    recorder = std::make_shared<test::DNSRecorder>();
    const auto parser = parserFor("live.example");
    const auto result = resultOf(*parser);
    EXPECT_FALSE(result.addresses) << url;
    ASSERT_TRUE(result.error) << url;
    EXPECT_EQ(result.error->code, -100008) << url;
  }
  EXPECT_THAT(untrusted.requests(), IsEmpty());
}

TEST_F(HTTPDNSTest, ACancelledQueryDeliversOnlyTheCancelNotice) {
  KRPHTTPDNSParser::setClientConfiguration(
      {.timeoutForRequest = std::chrono::seconds(60), .trustedCertificates = test::testAuthority().certificate});
  test::SilentPort silent;
  useServer(silent.url("https", ""));
  const auto parser = parserFor("live.example");
  parser->start();
  parser->cancel();

  test::drainMainLoop();
  EXPECT_THAT(recorder->events(), ElementsAre(Field(&DNSEvent::kind, DNSEvent::Canceled)));
}

}  // namespace
}  // namespace brio
