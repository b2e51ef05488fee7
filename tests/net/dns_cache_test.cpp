#include "net/dns_cache.h"

#include <cmath>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/manual_clock.h"

namespace brio {
namespace {

using ::testing::ElementsAre;
using ::testing::Optional;

class DNSCacheTest : public ::testing::Test {
 protected:
  DNSCacheTest() { cache->flush(); }
  ~DNSCacheTest() override {
    cache->setShouldUseCacheRecordExpiredDate(false);
    cache->flush();
  }

  test::ManualClock clock;
  const std::shared_ptr<KRPDNSCacheManager>& cache = KRPDNSCacheManager::defaultManager();
};

TEST_F(DNSCacheTest, KeepsOneRecordPerHostTheLatest) {
  EXPECT_TRUE(cache->tryCachingIPAddresses({"192.0.2.1"}, "a.example", 600));
  EXPECT_TRUE(cache->tryCachingIPAddresses({"192.0.2.9"}, "b.example", 600));
  EXPECT_TRUE(cache->tryCachingIPAddresses({"192.0.2.2", "192.0.2.3"}, "a.example", 300));

  EXPECT_THAT(cache->cachedIPAddressesForHost("a.example"), Optional(ElementsAre("192.0.2.2", "192.0.2.3")));
  EXPECT_EQ(cache->DNSCacheWithHostname("a.example")->timeToLive(), 300);
  EXPECT_EQ(cache->caches().size(), 2u);
  EXPECT_FALSE(cache->cachedIPAddressesForHost("c.example"));
  EXPECT_EQ(cache->DNSCacheWithHostname("c.example"), nullptr);
}

TEST_F(DNSCacheTest, RefusesIncompleteRecords) {
  cache->tryCachingIPAddresses({"192.0.2.1"}, "a.example", 600);
  const struct {
    IPAddresses addresses;
    const char* host;
    double timeToLive;
  } refused[] = {
      {{"192.0.2.2"}, "", 600},
      {{}, "a.example", 600},
      {{"192.0.2.2"}, "a.example", 0},
      {{"192.0.2.2"}, "a.example", -1},
      {{"192.0.2.2"}, "a.example", std::nan("")},
  };
  for (const auto& [addresses, host, timeToLive] : refused) {
    EXPECT_FALSE(cache->tryCachingIPAddresses(addresses, host, timeToLive)) << host << " " << timeToLive;
  }
  EXPECT_THAT(cache->cachedIPAddressesForHost("a.example"), Optional(ElementsAre("192.0.2.1")));
  EXPECT_EQ(cache->caches().size(), 1u);
}

TEST_F(DNSCacheTest, AnswersExpiredRecordsUntilTheyAreFlushed) {
  cache->tryCachingIPAddresses({"192.0.2.1"}, "a.example", 10);
  clock.advance(Seconds(4));
  const auto record = cache->DNSCacheWithHostname("a.example");
  EXPECT_FALSE(record->hasExpired());
  EXPECT_EQ(record->timeToLive(), 6);

  clock.advance(Seconds(6));
  EXPECT_TRUE(record->hasExpired());
  EXPECT_EQ(record->timeToLive(), 0);
  clock.advance(Seconds(100));
  EXPECT_EQ(record->timeToLive(), 0) << "never below 0";
  EXPECT_THAT(cache->cachedIPAddressesForHost("a.example"), Optional(ElementsAre("192.0.2.1")));

  cache->setShouldUseCacheRecordExpiredDate(true);
  cache->tryCachingIPAddresses({"192.0.2.9"}, "b.example", 1000);
  EXPECT_FALSE(cache->cachedIPAddressesForHost("a.example"));
  EXPECT_EQ(cache->DNSCacheWithHostname("a.example"), nullptr) << "dropped by the lookup";
  EXPECT_THAT(cache->cachedIPAddressesForHost("b.example"), Optional(ElementsAre("192.0.2.9")));
}

TEST_F(DNSCacheTest, BoundsTimesToLiveThatDoNotFitTheCalendar) {
  for (const double timeToLive : {1e300, HUGE_VAL}) {
    ASSERT_TRUE(cache->tryCachingIPAddresses({"192.0.2.1"}, "a.example", timeToLive));
    const auto record = cache->DNSCacheWithHostname("a.example");
    EXPECT_FALSE(record->hasExpired());
    EXPECT_GT(record->timeToLive(), 3e9);
  }
}

TEST_F(DNSCacheTest, EmptiesItselfEveryTenMinutes) {
  ASSERT_TRUE(cache->autoFlushTimer().isValid());
  cache->tryCachingIPAddresses({"192.0.2.1"}, "a.example", 1e6);
  // Each test starts its own process, so the timer was armed on this clock, at construction.
  clock.advance(Seconds(599));
  EXPECT_EQ(cache->caches().size(), 1u);
  clock.advance(Seconds(1));
  EXPECT_TRUE(cache->caches().empty());

  cache->tryCachingIPAddresses({"192.0.2.1"}, "a.example", 1e6);
  clock.advance(Seconds(600));
  EXPECT_TRUE(cache->caches().empty());
}

TEST_F(DNSCacheTest, TakesStoresLookupsAndFlushesFromAnyThread) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      const std::string host = fmt::format("host{}.example", t % 2);
      for (int i = 0; i < 200; ++i) {
        cache->tryCachingIPAddresses({fmt::format("192.0.2.{}", i)}, host, 60);
        if (const auto addresses = cache->cachedIPAddressesForHost(host)) {
          EXPECT_EQ(addresses->size(), 1u);
        }
        if (i % 50 == 0) cache->flush();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_LE(cache->caches().size(), 2u);
}

}  // namespace
}  // namespace brio
