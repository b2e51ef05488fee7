/*
 * Checks how a start turns an item's URL into the URL, headers and options that the core player
 * receives. A test sets address sources, preferences or settings on the controller, starts
 * playback, and then reads what the core, the delegate or the current attempt recorded. Where
 * addresses are not the subject, live DNS is turned off so that the host name stays in the URL.
 * The host table set through a static call, the DNS cache and the settings manager are shared
 * beyond one controller, so tests that fill them also empty them.
 */
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/media_vocabulary.h>

#include "net/dns_parser.h"
#include "platform/text.h"
#include "tests/control/controller_story.h"

namespace brio::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kStreamURL[] = "http://live.test/live/stream.flv";

class StartupChain : public ControllerStory {};

TEST_F(StartupChain, TakesTheAddressFromTheFirstSourceThatHasOne) {
  // Five sources each hold a different address for the same host, so the last digit of the played
  // address tells which one was used. The test then disables them from the front of the order: the
  // player's own table, the shared table, the node callback, the DNS cache and finally the
  // resolver.
  controller->hostIpList = Value{{"live.test", {"192.0.2.1"}}};
  KRPController::setHttpDNSHostIpList(Value{{"live.test", {"192.0.2.2"}}});
  controller->optimumNodeInfoRequest = [](const std::string& cdn) {
    return cdn == kStreamURL ? Value{{"ips", {"192.0.2.3"}}} : Value();
  };
  KRPDNSCacheManager::defaultManager()->tryCachingIPAddresses({"192.0.2.4"}, "live.test", 600);
  resolver.answer("live.test", {.addresses = {"192.0.2.5"}});

  play(kStreamURL);
  EXPECT_THAT(playedURL(), StartsWith("http://192.0.2.1/live/stream.flv"));
  EXPECT_EQ(playedHeader("Host"), "live.test");

  // An entry that is not an array counts as none.
  controller->hostIpList = Value{{"live.test", "192.0.2.1"}};
  play(kStreamURL);
  EXPECT_THAT(playedURL(), StartsWith("http://192.0.2.2/"));

  // With the shared table gone, the callback is asked with the full stream URL and answers with an
  // "ips" array.
  KRPController::setHttpDNSHostIpList(nullptr);
  play(kStreamURL);
  EXPECT_THAT(playedURL(), StartsWith("http://192.0.2.3/"));
  EXPECT_FALSE(currentAttempt()->isDNSCacheHitted);

  controller->optimumNodeInfoRequest = nullptr;
  play(kStreamURL);
  EXPECT_THAT(playedURL(), StartsWith("http://192.0.2.4/"));
  EXPECT_TRUE(controller->isCacheHitted());
  EXPECT_TRUE(currentAttempt()->isDNSCacheHitted);

  KRPDNSCacheManager::defaultManager()->flush();
  play(kStreamURL);
  EXPECT_THAT(playedURL(), StartsWith("http://192.0.2.5/"));
  EXPECT_EQ(playedHeader("Host"), "live.test");
  // The four starts before this one found their address elsewhere, so the resolver was asked just
  // once.
  EXPECT_THAT(resolver.lookups(), ElementsAre("live.test"));
  EXPECT_FALSE(controller->isCacheHitted());
  EXPECT_EQ(currentAttempt()->serverAddress(), "192.0.2.5");
}

TEST_F(StartupChain, PlaysTheURLAsItIsWhereNoAddressApplies) {
  struct Case {
    const char* url;
    bool liveDNS;
    // The "Host" header expected at the core; nullopt means that none is sent.
    std::optional<std::string> host;
  };
  // The first four URLs keep their host for different reasons: an .M3U8 path, here in capitals, a
  // file scheme, a bare path without a scheme, and live DNS turned off. The last one already names
  // an address, so there is nothing to resolve.
  const Case cases[] = {
      {"http://live.test/live/index.M3U8", true, std::nullopt},
      {"file:///media/stream.flv", true, std::nullopt},
      {"/media/stream.flv", true, std::nullopt},
      {"http://live.test/live/stream.flv", false, std::nullopt},
      // An address that the mapping table doesn't know is its own "Host".
      {"http://192.0.2.7/live/stream.flv", true, "192.0.2.7"},
  };
  for (const auto& [url, liveDNS, host] : cases) {
    SCOPED_TRACE(url);
    controller->shouldUseLiveDNS = liveDNS;
    play(url);
    // Looks for the URL anywhere in the played string, which leaves room for text around it, such
    // as added query arguments.
    EXPECT_THAT(playedURL(), HasSubstr(url));
    EXPECT_EQ(playedHeader("Host"), host);
  }
  EXPECT_THAT(resolver.lookups(), IsEmpty());
}

TEST_F(StartupChain, SendsTheMappedNameOfAnAddressHostOverHTTPOnly) {
  controller->ipMappingTable = Value{{"192.0.2.7", "live.test"}};
  play("http://192.0.2.7/live/stream.flv");
  EXPECT_THAT(playedURL(), StartsWith("http://192.0.2.7/live/stream.flv"));
  EXPECT_EQ(playedHeader("Host"), "live.test");

  play("rtmp://192.0.2.7/live/stream");
  EXPECT_EQ(playedHeader("Host"), std::nullopt);
}

TEST_F(StartupChain, ReplacesTheHostByTheSchemesOwnRules) {
  struct Case {
    const char* url;
    const char* address;
    const char* played;
  };
  // An IPv6 address needs brackets in a URL, or its colons would be taken for the port separator.
  // For RTMP the original name isn't lost either: it becomes the first path segment, in front of
  // "app".
  const Case cases[] = {
      {"http://live.test/live/stream.flv", "2001:db8::5", "http://[2001:db8::5]/live/stream.flv"},
      {"rtmp://live.test/app/stream", "192.0.2.5", "rtmp://192.0.2.5/live.test/app/stream"},
  };
  for (const auto& [url, address, played] : cases) {
    SCOPED_TRACE(url);
    resolver.answer("live.test", {.addresses = {address}});
    play(url);
    EXPECT_THAT(playedURL(), StartsWith(played));
  }
}

TEST_F(StartupChain, KeepsTheHostNameOfAnRTMStreamAndHandsTheCoreTheProbedAddress) {
  useItem(kStreamURL);
  // With this format the URL keeps live.test, and the address found in the table reaches the core
  // as a separate option instead.
  item->preferences()->setFormatType(KRPMediaFormatTypeLLS);
  controller->hostIpList = Value{{"live.test", {"192.0.2.1"}}};
  controller->play();
  EXPECT_THAT(playedURL(), StartsWith(kStreamURL));
  EXPECT_EQ(optionValue(option::RtsPeerAddress), "192.0.2.1");

  item->preferences()->rtmProbedIp = "198.51.100.9";
  controller->play();
  EXPECT_EQ(optionValue(option::RtsPeerAddress), "198.51.100.9");
}

TEST_F(StartupChain, KeepsTheOtherResolvedAddressesOnlyWhenAskedTo) {
  resolver.answer("live.test", {.addresses = {"192.0.2.1", "192.0.2.2", "192.0.2.3"}});
  play(kStreamURL);
  EXPECT_THAT(controller->availableParsedIPAddresses(), IsEmpty());

  // Without the flag the two unused addresses were dropped. With it, the first is played and the
  // other two are kept in the order of the answer.
  controller->shouldTryAllResolvedIPAddresses = true;
  play(kStreamURL);
  EXPECT_THAT(playedURL(), StartsWith("http://192.0.2.1/"));
  EXPECT_THAT(controller->availableParsedIPAddresses(), ElementsAre("192.0.2.2", "192.0.2.3"));
  EXPECT_EQ(controller->parsedHostname(), "live.test");
}

TEST_F(StartupChain, PlaysTheUnresolvedURLWhenTheResolverFails) {
  // The resolver was given no answer for live.test, so the lookup fails. The failure is reported
  // once as an error and once as a debug error, yet the start goes on with the host name in the
  // URL.
  play(kStreamURL);
  EXPECT_THAT(delegate->errors, ElementsAre(-100010));
  EXPECT_THAT(delegate->debugErrors, ElementsAre(-100010));
  EXPECT_THAT(playedURL(), StartsWith(kStreamURL));
  EXPECT_TRUE(controller->hasTriedOriginalURL());
}

TEST_F(StartupChain, OnlyTheResolutionOfTheCurrentStartAnswers) {
  resolver.answer("live.test", {.addresses = {"192.0.2.5"}});
  // Holding the resolver leaves the first start waiting in its lookup, so that a second start can
  // overtake it.
  resolver.hold();
  useItem(kStreamURL);
  controller->play();
  ASSERT_TRUE(runUntil([&] { return resolver.waiting() == 1; })) << "the first start waits for its resolver";
  // A weak reference observes the first parser without keeping it alive; a shared one would make
  // the expiry check below fail.
  const std::weak_ptr<KRPDNSParser> earlier = controller->parser();

  // A newer start finds its address in the player's own table and needs no resolver.
  controller->hostIpList = Value{{"live.test", {"192.0.2.1"}}};
  controller->play();
  EXPECT_TRUE(earlier.expired()) << "the earlier run is dropped, and its answer with it";

  resolver.release();
  ASSERT_TRUE(runUntil([&] { return resolver.waiting() == 0; }));
  drainMainLoop();
  EXPECT_THAT(playedURL(), StartsWith("http://192.0.2.1/"));
  EXPECT_EQ(currentAttempt()->serverAddress(), "192.0.2.1");
  EXPECT_EQ(core()->count("replaceCurrentItem"), 1u);
  EXPECT_THAT(delegate->errors, IsEmpty());
}

TEST_F(StartupChain, BuildsTheRequestHeadersAndDropsThoseThatCouldSplitTheRequest) {
  useItem(kStreamURL);
  item->updateLiveStreamSessionID("session-1");
  item->preferences()->setHTTPHeaders({{"Referer", "https://app.test/"}, {"X-Override", "item"}});
  // A line break inside a value would end the header early and begin another one, so X-Injected is
  // dropped whole, as is the header with a NUL in its name. The explicit length 6 covers the five
  // letters of "X-Nul" and the NUL; without it the string would end before the NUL.
  controller->extraRequestHeaderByUser =
      Headers{{"x-override", "user"}, {"X-Injected", "a\r\nSet-Cookie: b"}, {std::string("X-Nul\0", 6), "1"}};
  item->updateCurrentPersonalTransParams(Value{{"Tier", "gold"}});
  controller->shouldUseLiveDNS = false;
  controller->play();

  EXPECT_EQ(playedHeader("Referer"), "https://app.test/");
  EXPECT_EQ(playedHeader("X-Override"), "user") << "a header of the same name in another case replaces it";
  // Counts over the raw headers without regard to case, which shows that one entry is left rather
  // than two that differ only in spelling.
  EXPECT_EQ(std::ranges::count_if(core()->itemHeaders(),
                                  [](const auto& header) { return equalsIgnoringCase(header.first, "X-Override"); }),
            1);
  EXPECT_EQ(playedHeader("X-Session-ID"), "session-1");
  EXPECT_EQ(playedHeader("ZephStrategyPS"), "Tier=gold");
  EXPECT_EQ(playedHeader("X-Injected"), std::nullopt);
  EXPECT_EQ(core()->itemHeaders().count(std::string("X-Nul\0", 6)), 0u);

  // An empty object still sends the header, with an empty value, so the result is "" and not
  // nullopt.
  item->updateCurrentPersonalTransParams(Value::object());
  controller->play();
  EXPECT_EQ(playedHeader("ZephStrategyPS"), "");
}

TEST_F(StartupChain, AddsTheRedirectArgumentsAndPortOfTheOptimumNode) {
  struct Case {
    const char* url;
    const char* port;
    const char* played;
  };
  // The arguments follow "?" when the URL has no query and "&" when it has one. Port 8080 is
  // written after the host, while 80, an empty string and text that isn't a number leave the host
  // as it was.
  const Case cases[] = {
      {"http://live.test/live/stream.flv", "8080", "http://live.test:8080/live/stream.flv?redirect=1&_session_id="},
      {"http://live.test/live/stream.flv?token=t", "80", "http://live.test/live/stream.flv?token=t&redirect=1&"},
      {"http://live.test/live/stream.flv?a=1&b=2", "", "http://live.test/live/stream.flv?a=1&b=2&redirect=1&"},
      {"http://live.test/live/stream.flv", "not a port", "http://live.test/live/stream.flv?redirect=1&"},
  };
  controller->shouldUseLiveDNS = false;
  for (const auto& [url, port, played] : cases) {
    SCOPED_TRACE(url);
    controller->optimumNodeInfoRequest = [port](const std::string&) {
      return Value{{"common_info", {{"UseRedirectedIp", "1"}, {"NewArgs", "redirect=1"}, {"RedirectedPort", port}}}};
    };
    play(url);
    EXPECT_THAT(playedURL(), StartsWith(played));
  }
}

TEST_F(StartupChain, AddsTheMeasurementsOfAnRTMStreamThatAsksForThem) {
  struct Case {
    float lossrate;
    int64_t rtt;
    const char* query;
  };
  // The loss rate is written with two decimals, so 1.0f becomes 1.00. A rate of -1 and a
  // round-trip time of 0 are left out, and the session argument then follows net_type directly.
  const Case cases[] = {
      {1.0f, 20, "net_type=2&lossrate=1.00&rtt=20"},
      {-1.0f, 0, "net_type=2&_session_id"},
  };
  controller->shouldUseLiveDNS = false;
  for (const auto& [lossrate, rtt, query] : cases) {
    useItem(kStreamURL);
    const auto preferences = item->preferences();
    preferences->setFormatType(KRPMediaFormatTypeLLS);
    preferences->options = Value{{"LLSConfig", {{"EnableUrlWithNetType", 1}}}};
    preferences->neqNetworkType = 2;
    preferences->rtmProbedLossrate = lossrate;
    preferences->rtmProbedRttMin = rtt;
    controller->play();
    EXPECT_THAT(playedURL(), HasSubstr(query));
  }
}

TEST_F(StartupChain, RewritesSessionDescriptionURLsForRTS) {
  controller->shouldUseLiveDNS = false;
  const auto setOption = [&](OptionId identifier, int value) {
    controller->player()->setOptionValue(Value(value), identifier);
  };
  // The first option is not cleared before the second is set. With SdpOverHttp alone an https .sdp
  // URL is played over http; once MiniSdp is on as well, webrtc wins. The .flv URL at the end
  // keeps https, so the rewrite depends on the path too.
  setOption(option::SdpOverHttp, 1);
  play("https://live.test/live/stream.sdp");
  EXPECT_THAT(playedURL(), StartsWith("http://live.test/live/stream.sdp"));

  setOption(option::MiniSdp, 1);
  play("https://live.test/live/stream.sdp");
  EXPECT_THAT(playedURL(), StartsWith("webrtc://live.test/live/stream.sdp"));

  play("https://live.test/live/stream.flv");
  EXPECT_THAT(playedURL(), StartsWith("https://live.test/live/stream.flv"));
}

TEST_F(StartupChain, DoesNotPrepareWhilePlaybackIsInterrupted) {
  delegate->interrupted = true;
  controller->shouldUseLiveDNS = false;
  play(kStreamURL);
  // An interrupted start doesn't create a core at all, rather than creating one and leaving it
  // idle.
  EXPECT_EQ(core(), nullptr);
  EXPECT_FALSE(controller->isPrepared());
}

TEST_F(StartupChain, PreparesAPreCreatedPlayerOnlyWithItsSetting) {
  controller->shouldUseLiveDNS = false;
  useItem(kStreamURL);
  controller->prepare();
  ASSERT_NE(core(), nullptr);
  // Without the setting, prepare() creates the core and marks the controller as prepared, but
  // passes neither call on to the core.
  EXPECT_FALSE(core()->received("prepare"));
  EXPECT_FALSE(core()->received("play"));
  EXPECT_TRUE(controller->isPrepared());

  KRPSettingsManager::defaultManager().updateSettingValue(Value(1), KRPSettingsItemKeyEnablePreCreatedPlayer);
  controller->prepare();
  EXPECT_TRUE(core()->received("prepare"));
  controller->play();
  EXPECT_TRUE(core()->received("play"));
  // The settings manager outlives this test, so the value is taken out again for the tests that
  // follow.
  KRPSettingsManager::defaultManager().updateSettingValue(nullptr, KRPSettingsItemKeyEnablePreCreatedPlayer);
}

TEST_F(StartupChain, StopsOnlyForAnotherPlayableString) {
  controller->shouldUseLiveDNS = false;
  play(kStreamURL);
  ASSERT_TRUE(controller->isPrepared());
  // Forgets the calls of the first start, so that a "stop" seen below can only come from setting a
  // URL.
  core()->clearCalls();

  controller->setPlayableURL(item->preferences()->playableURL());
  EXPECT_FALSE(core()->received("stop"));
  EXPECT_TRUE(controller->isPrepared());

  controller->setPlayableURL(KRPPlayableURL::create(*Url::parse("http://live.test/live/other.flv")));
  EXPECT_TRUE(core()->received("stop"));
  EXPECT_FALSE(controller->isPrepared());
  EXPECT_TRUE(controller->hasCallStop());
}

TEST_F(StartupChain, ClosingWithAModeKeepsTheRequestFlags) {
  controller->shouldUseLiveDNS = false;
  play(kStreamURL);
  // Closing with an argument leaves the earlier play request standing and records no stop; the
  // plain close() below clears the one and sets the other.
  controller->close(true);
  EXPECT_TRUE(controller->callPlay());
  EXPECT_FALSE(controller->hasCallStop());
  controller->close();
  EXPECT_FALSE(controller->callPlay());
  EXPECT_TRUE(controller->hasCallStop());
}

TEST_F(StartupChain, WritesTheMissedNodeAndTurnsTheStreamIOModuleOffWhenItAsksSo) {
  useItem(kStreamURL);
  // With this check on, node information from the callback switches enableFerrow off, and the
  // stream is played straight from the node's address. The same information is kept on the attempt
  // as compact JSON text.
  item->preferences()->enableFerrowCheckNodeOptimizer = true;
  item->preferences()->enableFerrow = true;
  controller->optimumNodeInfoRequest = [](const std::string&) { return Value{{"ips", {"192.0.2.3"}}}; };
  controller->play();

  EXPECT_FALSE(item->preferences()->enableFerrow);
  EXPECT_THAT(playedURL(), StartsWith("http://192.0.2.3/"));
  EXPECT_EQ(currentAttempt()->missOptimizeInfo, R"({"ips":["192.0.2.3"]})");
  ASSERT_NE(currentAttempt()->nodeOptimizeInfo, nullptr);

  // Without node information there is no text to write, and no warning about it at every start.
  const LogCapture logs;
  controller->optimumNodeInfoRequest = nullptr;
  controller->shouldUseLiveDNS = false;
  controller->play();
  EXPECT_EQ(currentAttempt()->missOptimizeInfo, std::nullopt);
  EXPECT_FALSE(logs.has("create json data failed"));
}

TEST_F(StartupChain, HandsEachPullAttemptItsSessionOfTheAutoTestScript) {
  // The script has two sessions and the loop makes three attempts, so the last one finds none left
  // and must leave the option alone.
  KRPSettingsManager::defaultManager().updateSettingValue(
      Value{{"sessions", {{{"step", "first"}}, {{"step", "second"}}}}}, KRPSettingsItemKeyAutoTestScript);
  controller->shouldUseLiveDNS = false;
  useItem(kStreamURL);
  std::vector<Value> sessions;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Puts a marker in the option first; an attempt that writes nothing then reads back "unset"
    // and not the session of the attempt before.
    controller->player()->setOptionValue(Value("unset"), option::AutoTestSession);
    if (attempt > 0)
      controller->retryWithResetPlayer();
    else
      controller->play();
    sessions.push_back(optionValue(option::AutoTestSession));
  }
  EXPECT_THAT(sessions, ElementsAre(Value(R"({"step":"first"})"), Value(R"({"step":"second"})"), Value("unset")));
  KRPSettingsManager::defaultManager().updateSettingValue(nullptr, KRPSettingsItemKeyAutoTestScript);
}

}  // namespace
}  // namespace brio::test
