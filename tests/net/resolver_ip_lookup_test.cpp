#include "net/resolver_ip_lookup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/settings.h>

#include "net/dns_cache.h"
#include "settings/settings_manager.h"
#include "tests/support/fake_host_resolver.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

namespace brio {
namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;

constexpr char kIdentificationHost[] = "whoami.resolver.example";

struct Answer {
  bool called = false;
  std::optional<std::string> ip;
  bool expired = false;
};

class ResolverIPLookupTest : public ::testing::Test {
 protected:
  ResolverIPLookupTest() {
    KRPDNSCacheManager::defaultManager()->flush();
    lookup->setResolverIdentificationHost(kIdentificationHost);
    resolver.answer(kIdentificationHost, {.addresses = {"192.0.2.53"}});
    setNonBlocking(false);
  }
  ~ResolverIPLookupTest() override {
    resolver.release();
    EXPECT_TRUE(test::runUntil([&] { return idle(); }));
    lookup->setResolverIdentificationHost("");
    KRPSettingsManager::defaultManager().updateSettingValue(Value(), KRPSettingsItemKeyEnableParseDNSNoBlock);
    KRPDNSCacheManager::defaultManager()->flush();
  }

  static void setNonBlocking(bool enabled) {
    KRPSettingsManager::defaultManager().updateSettingValue(Value(enabled), KRPSettingsItemKeyEnableParseDNSNoBlock);
  }

  /// Answers before it returns, or not at all.
  Answer request() {
    Answer answer;
    KRPDNSParser::requestDNSServerWithCompletion([&](const std::optional<std::string>& ip, bool expired) {
      answer = {true, ip, expired};
    });
    return answer;
  }

  bool idle() const { return !lookup->didHasStartDNSParser() && !lookup->parser(); }

  /// Runs the main loop until the lookup has answered and stored what it learnt.
  void awaitLearnt() {
    ASSERT_TRUE(test::runUntil(
        [&] { return idle() && KRPDNSCacheManager::defaultManager()->DNSCacheWithHostname(kIdentificationHost); }));
  }

  test::ManualClock clock;
  test::FakeHostResolver resolver;
  const std::shared_ptr<KRPDNSServerParser>& lookup = KRPDNSServerParser::defaultParser();
};

TEST_F(ResolverIPLookupTest, LearnsTheAddressOnceAndThenAnswersFromTheCache) {
  const auto first = request();
  EXPECT_TRUE(first.called);
  EXPECT_FALSE(first.ip);
  EXPECT_FALSE(first.expired);

  awaitLearnt();
  EXPECT_THAT(resolver.lookups(), ElementsAre(kIdentificationHost));
  EXPECT_EQ(KRPDNSCacheManager::defaultManager()->DNSCacheWithHostname(kIdentificationHost)->timeToLive(), 300);

  const auto second = request();
  EXPECT_EQ(second.ip, "192.0.2.53");
  EXPECT_FALSE(second.expired);
  EXPECT_TRUE(idle()) << "a fresh record starts no refresh";
  EXPECT_THAT(resolver.lookups(), SizeIs(1));
}

TEST_F(ResolverIPLookupTest, AnswersAnExpiredAddressAndRefreshesIt) {
  request();
  awaitLearnt();
  resolver.answer(kIdentificationHost, {.addresses = {"192.0.2.54"}});
  clock.advance(Seconds(300));

  const auto old = request();
  EXPECT_EQ(old.ip, "192.0.2.53");
  EXPECT_TRUE(old.expired);
  ASSERT_TRUE(test::runUntil([&] {
    const auto record = KRPDNSCacheManager::defaultManager()->DNSCacheWithHostname(kIdentificationHost);
    return idle() && record && !record->hasExpired();
  }));
  EXPECT_EQ(request().ip, "192.0.2.54");
  EXPECT_THAT(resolver.lookups(), SizeIs(2));
}

TEST_F(ResolverIPLookupTest, AFlushForgetsTheAddressAndTheNextRequestLearnsItAgain) {
  request();
  awaitLearnt();
  KRPDNSCacheManager::defaultManager()->flush();

  const auto after = request();
  EXPECT_FALSE(after.ip);
  EXPECT_FALSE(after.expired);
  awaitLearnt();
  EXPECT_THAT(resolver.lookups(), SizeIs(2));
}

TEST_F(ResolverIPLookupTest, AFailedLookupStoresNothing) {
  resolver.answer(kIdentificationHost, {.silent = true});
  request();
  ASSERT_TRUE(test::runUntil([&] { return resolver.lookups().size() == 1 && idle(); }));
  EXPECT_EQ(KRPDNSCacheManager::defaultManager()->DNSCacheWithHostname(kIdentificationHost), nullptr);
}

TEST_F(ResolverIPLookupTest, StartsNothingWithoutAnIdentificationHost) {
  lookup->setResolverIdentificationHost("");
  const auto answer = request();
  EXPECT_TRUE(answer.called);
  EXPECT_FALSE(answer.ip);
  lookup->updateDNSServerIP();
  EXPECT_TRUE(idle());
  EXPECT_TRUE(resolver.lookups().empty());
}

TEST_F(ResolverIPLookupTest, RunsOneLookupAtATimeInEitherMode) {
  for (const bool nonBlocking : {false, true}) {
    KRPDNSCacheManager::defaultManager()->flush();
    setNonBlocking(nonBlocking);
    const auto before = resolver.lookups().size();
    resolver.hold();
    request();
    ASSERT_TRUE(test::runUntil([&] { return resolver.waiting() == 1; }));

    // A refresh while one runs neither waits nor starts another.
    lookup->updateDNSServerIP();
    request();
    EXPECT_THAT(resolver.lookups(), SizeIs(before + 1)) << nonBlocking;

    resolver.release();
    awaitLearnt();
  }
}

TEST_F(ResolverIPLookupTest, ReleasesTheGuardItTookWhenTheSettingChangesMidLookup) {
  setNonBlocking(true);
  resolver.hold();
  request();
  ASSERT_TRUE(test::runUntil([&] { return resolver.waiting() == 1; }));
  setNonBlocking(false);
  resolver.release();
  awaitLearnt();

  setNonBlocking(true);
  clock.advance(Seconds(300));
  EXPECT_TRUE(request().expired);
  ASSERT_TRUE(test::runUntil([&] { return resolver.lookups().size() == 2 && idle(); }));
}

}  // namespace
}  // namespace brio
