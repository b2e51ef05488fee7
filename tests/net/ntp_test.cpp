/*
 * Tests SNTP time measurement at two levels: ZyNTPUDPClient, which exchanges and decodes single
 * messages, and ZyNTPManager, which repeats the exchange on its own queue and reports clock
 * offsets. Local SntpServer instances answer on loopback with a chosen skew, and a ManualClock
 * stands still unless advanced, so time stamps and offsets can be compared exactly. TableResolver
 * replaces host lookup, and RecordingDelegate collects offsets across threads. The wire format
 * tests need neither server nor clock, as they decode bytes built by answerWith().
 */
#include <map>
#include <mutex>

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <pthread.h>

#include "net/ntp_client.h"
#include "net/ntp_manager.h"
#include "platform/host_resolver.h"
#include "tests/support/manual_clock.h"
#include "tests/support/sntp_server.h"
#include "tests/support/wait.h"

namespace brio {

// GoogleTest finds this through argument-dependent lookup, which would skip the unnamed namespace
// below, so it has to stand outside it. Without it a failed comparison would not show the three
// time stamps in readable form.
void PrintTo(const NtpMessage& message, std::ostream* out) {
  *out << "{T1 " << message.originateTimestamp << ", T2 " << message.receiveTimestamp << ", T3 "
       << message.transmitTimestamp << "}";
}

namespace {

using namespace std::chrono_literals;
using test::SntpServer;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// The manual clock's starting time. As nothing advances the clock in the client tests, it is both
// the expected T1 and the base of the server's stamps.
constexpr int64_t kNow = test::ManualClock::kStartMs;

/// Resolves the names of a table and fails every other, at once.
class TableResolver : public HostResolver {
 public:
  explicit TableResolver(std::map<std::string, std::string> table) : table_(std::move(table)) {}

  std::unique_ptr<HostResolution> createWithName(std::string name) override {
    const auto found = table_.find(name);
    // An unknown name still gets a Resolution, one without an address; the failure appears only
    // when it is run.
    return std::make_unique<Resolution>(found == table_.end() ? std::nullopt : std::optional(found->second));
  }

 private:
  class Resolution : public HostResolution {
   public:
    explicit Resolution(std::optional<std::string> address) : address_(std::move(address)) {}
    void setClient(Client client) override { client_ = std::move(client); }
    // Starting succeeds for unknown names too, so the caller meets the error through its client
    // callback, as with a real lookup.
    bool startInfoResolution(HostInfoType, HostStreamError&) override { return started_ = true; }
    bool runFor(Seconds) override {
      // Refuses to run before the start or once an address has been delivered. A failed lookup
      // leaves addressing_ empty, so it may run again and fail again.
      if (!started_ || addressing_) return false;
      HostStreamError error{kHostErrorDomainAddressInfo, EAI_NONAME};
      if (address_) {
        // The table's text is dereferenced unchecked, so each entry must be a literal IP address.
        addressing_ = {*socketAddressOf(*address_)};
        error = {};
      }
      // Called after addressing_ is filled, so that the client can read the addresses from inside
      // its callback. It runs synchronously, before runFor() returns.
      if (client_) client_(*this, HostInfoType::Addresses, error);
      return true;
    }
    std::optional<std::vector<SocketAddressData>> addressing() const override { return addressing_; }

   private:
    const std::optional<std::string> address_;
    Client client_;
    bool started_ = false;
    std::optional<std::vector<SocketAddressData>> addressing_;
  };

  const std::map<std::string, std::string> table_;
};

class NtpClient : public ::testing::Test {
 protected:
  // The resolver is global; this takes back the one a test may have installed, so that later tests
  // do not use its table.
  ~NtpClient() override { setHostResolver(nullptr); }

  test::ManualClock clock;
  SntpServer server;
};

TEST_F(NtpClient, TakesTheServersTimeStampsToTheMillisecond) {
  // 1234 ms: the fraction fields carry the 234.
  server.setSkew(1234ms, 1240ms);
  ZyNTPUDPClient client(5000, server.port());
  std::optional<Error> error;
  ASSERT_TRUE(client.openWithServerAddresses({"127.0.0.1"}, error));
  EXPECT_FALSE(error);
  // T1 is the client's own sending time, while T2 and T3 come from the server with 1234 and 1240
  // ms of skew. The two differ so that mixing them up would show.
  EXPECT_EQ(client.getMessage(), (NtpMessage{kNow, kNow + 1234, kNow + 1240}));

  // Version 3, mode 3, and nothing else of the device's.
  const auto requests = server.requests();
  ASSERT_THAT(requests, SizeIs(1));
  std::vector<uint8_t> expected(48, 0);
  // 0x1B is binary 00 011 011: leap indicator 0, version 3, mode 3 (client). The other 47 bytes
  // must be zero, so the client does not send its own time either.
  expected[0] = 0x1B;
  EXPECT_EQ(requests[0], expected);
}

TEST_F(NtpClient, PassesOverAnswersThatDoNotCount) {
  // Each decoy runs an hour ahead, so taking one would show.
  const SntpServer::Decoy decoys[] = {SntpServer::Decoy::Short, SntpServer::Decoy::ZeroTimestamps,
                                      SntpServer::Decoy::OtherPort};
  // The true answer runs 250 ms behind, far from a decoy's hour ahead, so the expected message can
  // only come from it. It also covers a server clock that is behind the client's.
  server.setSkew(-250ms);
  for (const auto decoy : decoys) {
    SCOPED_TRACE(static_cast<int>(decoy));
    server.setDecoys({decoy});
    ZyNTPUDPClient client(5000, server.port());
    std::optional<Error> error;
    ASSERT_TRUE(client.openWithServerAddresses({"127.0.0.1"}, error));
    EXPECT_EQ(client.getMessage(), (NtpMessage{kNow, kNow - 250, kNow - 250}));
  }
}

TEST_F(NtpClient, GivesUpOnSilenceAndAsksAgainNextTime) {
  server.setSilent(true);
  ZyNTPUDPClient client(50, server.port());
  std::optional<Error> error;
  EXPECT_FALSE(client.openWithServerAddresses({"127.0.0.1"}, error));
  // Silence is told by the return value alone; error is kept for faults such as the missing socket
  // tested further down.
  EXPECT_FALSE(error);
  EXPECT_EQ(client.getMessage(), NtpMessage{});

  server.setSilent(false);
  server.setSkew(7ms);
  EXPECT_TRUE(client.openWithServerAddresses({"127.0.0.1"}, error));
  // One request for each call: the silent server counted the first although it did not answer, and
  // the client did not resend within a call.
  EXPECT_EQ(server.requestCount(), 2u);
  EXPECT_EQ(client.getMessage().receiveTimestamp, kNow + 7);
}

TEST_F(NtpClient, AsksTheServersInOrderUntilOneAnswers) {
  // A second loopback address, on the same port, since the port belongs to the client.
  SntpServer second("127.0.0.2", server.port());
  second.setSkew(2s);
  ZyNTPUDPClient client(50, server.port());
  std::optional<Error> error;

  ASSERT_TRUE(client.openWithServerAddresses({"127.0.0.1", "127.0.0.2"}, error));
  EXPECT_EQ(client.getMessage().receiveTimestamp, kNow);
  EXPECT_EQ(second.requestCount(), 0u);

  server.setSilent(true);
  ASSERT_TRUE(client.openWithServerAddresses({"127.0.0.1", "127.0.0.2"}, error));
  EXPECT_EQ(client.getMessage().receiveTimestamp, kNow + 2000);
  // Two requests in all: the one answered above and the one just ignored. Only the ignored one
  // sent the client on to the second server.
  EXPECT_EQ(server.requestCount(), 2u);
  EXPECT_EQ(second.requestCount(), 1u);

  // Nothing listens on a third loopback address: the port is refused, which a datagram socket hears as silence.
  ASSERT_TRUE(client.openWithServerAddresses({"127.0.0.3", "127.0.0.2"}, error));
  EXPECT_EQ(client.getMessage().receiveTimestamp, kNow + 2000);
  EXPECT_EQ(second.requestCount(), 2u);
  EXPECT_FALSE(error);
}

TEST_F(NtpClient, SkipsNamesThatDoNotResolveToAnIPv4Address) {
  // Shares the port, so if the client did try the IPv6 address, this server would count the
  // request.
  SntpServer v6("::1", server.port());
  setHostResolver(std::make_shared<TableResolver>(
      std::map<std::string, std::string>{{"v6.test", "::1"}, {"ntp.test", "127.0.0.1"}}));
  EXPECT_EQ(ZyNTPUDPClient::ipAddrFromName("ntp.test"), "127.0.0.1");
  EXPECT_EQ(ZyNTPUDPClient::ipAddrFromName("missing.test"), std::nullopt);

  ZyNTPUDPClient client(5000, server.port());
  std::optional<Error> error;
  // The first name does not resolve and the second gives only an IPv6 address; neither ends the
  // search or counts as an error.
  ASSERT_TRUE(client.openWithServerAddresses({"missing.test", "v6.test", "ntp.test"}, error));
  EXPECT_EQ(v6.requestCount(), 0u);
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(NtpClient, ReportsAnExchangeWithoutSocket) {
  ZyNTPUDPClient client(50, server.port());
  std::optional<Error> error;
  // No server has been opened, so there is no socket yet. Unlike silence, this sets error, with
  // the message text carried in its domain.
  EXPECT_FALSE(client.sendNtpRequest(error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, "NTP socket is not initialized.");
  EXPECT_EQ(error->code, -1000);
  EXPECT_TRUE(error->userInfo.is_null());
}

// Builds an answer holding only the receive stamp at byte 32 and the transmit stamp at byte 40,
// each as 32-bit seconds followed by a 32-bit fraction. The full 48 bytes are filled before the
// resize, so a smaller size cuts real content off the end: 47 loses the last byte of the transmit
// fraction.
std::vector<uint8_t> answerWith(uint32_t receiveSeconds, uint32_t receiveFraction, uint32_t transmitSeconds,
                                uint32_t transmitFraction, size_t size = 48) {
  std::vector<uint8_t> bytes(48, 0);
  const auto put = [&](size_t offset, uint32_t value) {
    // Network byte order, highest byte first: 0x11223344 is shifted by 24, 16, 8 and 0 and stored
    // as 11 22 33 44.
    for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  };
  put(32, receiveSeconds);
  put(36, receiveFraction);
  put(40, transmitSeconds);
  put(44, transmitFraction);
  bytes.resize(size);
  return bytes;
}

TEST(NtpWireFormat, ConvertsTimeStampsWithTheirFraction) {
  constexpr uint32_t k2024 = 3'913'056'000;  // 2024-01-01 00:00:00, in seconds since 1900
  // The NTP count less the 2,208,988,800 seconds from 1900 to 1970: 3,913,056,000 - 2,208,988,800
  // = 1,704,067,200 seconds, here in milliseconds.
  constexpr int64_t k2024Ms = 1'704'067'200'000;
  struct Case {
    uint32_t fraction;
    int64_t milliseconds;
  };
  // The fraction counts units of 1/2^32 second, so 0x80000000 is 500 ms. 0x0020C49C is 2,147,484
  // units, a hair over 0.5 ms, and the smallest fraction that rounds up to 1; truncation would
  // give 0. 0xFFFFFFFF is about 999.9999998 ms and must carry into the seconds.
  const Case cases[] = {
      {0, k2024Ms},
      {0x80000000u, k2024Ms + 500},
      {0x40000000u, k2024Ms + 250},
      {0x0020C49Cu, k2024Ms + 1},     // 1 ms, rounded from just below
      {0xFFFFFFFFu, k2024Ms + 1000},  // rounds up into the next second
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fraction);
    EXPECT_EQ(ZyNTPUDPClient::parseTimestamp(answerWith(k2024, c.fraction, 0, 0), 32), c.milliseconds);
  }
  // Zero is decoded as the start of 1900 and not refused here; turning away unset stamps is the
  // job of parseNtpResponse().
  EXPECT_EQ(ZyNTPUDPClient::parseTimestamp(answerWith(0, 0, 0, 0), 32), -2'208'988'800'000);
}

TEST(NtpWireFormat, TakesOnlyFullAnswersWithBothTimeStampsSet) {
  ZyNTPUDPClient client(50);
  ASSERT_TRUE(client.parseNtpResponse(answerWith(3'913'056'000, 0, 3'913'056'001, 0x80000000u)));
  // T1 stays 0 because no request was sent. The transmit stamp is one and a half seconds after the
  // receive stamp: 1,704,067,200,000 + 1,500.
  const NtpMessage taken{0, 1'704'067'200'000, 1'704'067'201'500};
  EXPECT_EQ(client.getMessage(), taken);

  // These three are one byte short, without a receive stamp and without a transmit stamp. Their
  // seconds end in 9, so a message taken by mistake would differ from the one already held.
  EXPECT_FALSE(client.parseNtpResponse(answerWith(3'913'056'009, 0, 3'913'056'009, 0, 47)));
  EXPECT_FALSE(client.parseNtpResponse(answerWith(0, 0, 3'913'056'009, 0)));
  EXPECT_FALSE(client.parseNtpResponse(answerWith(3'913'056'009, 0, 0, 0)));
  // A refused answer leaves the last good message whole, with no field overwritten.
  EXPECT_EQ(client.getMessage(), taken);
  // A fraction alone is a time stamp.
  EXPECT_TRUE(client.parseNtpResponse(answerWith(0, 1, 0, 1)));
}

TEST(NtpAddressText, ReadsSocketAddressRecords) {
  // The port is stored in network byte order, while the checks below expect it back in host order.
  sockaddr_in v4{.sin_family = AF_INET, .sin_port = htons(123)};
  inet_pton(AF_INET, "192.0.2.7", &v4.sin_addr);
  sockaddr_in6 v6{.sin6_family = AF_INET6, .sin6_port = htons(8123)};
  inet_pton(AF_INET6, "2001:db8::7", &v6.sin6_addr);
  const std::span v4Bytes(reinterpret_cast<const uint8_t*>(&v4), sizeof v4);
  const std::span v6Bytes(reinterpret_cast<const uint8_t*>(&v6), sizeof v6);

  const auto endpoint4 = ZyNTPUDPClient::getHost(v4Bytes);
  ASSERT_TRUE(endpoint4);
  EXPECT_EQ(endpoint4->host, "192.0.2.7");
  EXPECT_EQ(endpoint4->port, 123);
  EXPECT_EQ(endpoint4->family, AF_INET);
  const auto endpoint6 = ZyNTPUDPClient::getHost(v6Bytes);
  ASSERT_TRUE(endpoint6);
  EXPECT_EQ(endpoint6->host, "2001:db8::7");
  EXPECT_EQ(endpoint6->port, 8123);
  EXPECT_EQ(endpoint6->family, AF_INET6);

  // The records take 16 and 28 bytes; one byte less must be refused rather than read past the end
  // of the span.
  EXPECT_FALSE(ZyNTPUDPClient::getHost(v4Bytes.first(15)));
  EXPECT_FALSE(ZyNTPUDPClient::getHost(v6Bytes.first(27)));
  // Where getHost() returns no value for a short record, this one answers with an empty string.
  EXPECT_EQ(ZyNTPUDPClient::hostFromAddress(v6Bytes.first(27)), "");
  EXPECT_EQ(ZyNTPUDPClient::hostFromAddress(v4Bytes), "192.0.2.7");

  EXPECT_EQ(ZyNTPUDPClient::hostFromSockaddr4(v4), "192.0.2.7");
  EXPECT_EQ(ZyNTPUDPClient::portFromSockaddr4(v4), 123);
  EXPECT_EQ(ZyNTPUDPClient::hostFromSockaddr6(v6), "2001:db8::7");
  EXPECT_EQ(ZyNTPUDPClient::portFromSockaddr6(v6), 8123);
  // Only the family changes and the address bytes stay valid, so the empty result shows that the
  // family is checked.
  v4.sin_family = AF_UNIX;
  EXPECT_EQ(ZyNTPUDPClient::hostFromSockaddr4(v4), "");
}

/// Keeps the offsets it is told, and the name of the thread that told it.
class RecordingDelegate : public ZyNTPManagerDelegate {
 public:
  void manager(ZyNTPManager&, int32_t ntpTimeUpdate) override {
    // Linux limits a thread name to 15 characters and a terminator, so 16 bytes hold any name. It
    // is read inside the callback, since only there is the current thread the one that reports.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::lock_guard lock(mutex_);
    offsets_.push_back(ntpTimeUpdate);
    threads_.emplace_back(name);
  }

  std::vector<int32_t> offsets() const {
    std::lock_guard lock(mutex_);
    return offsets_;
  }

  std::vector<std::string> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int32_t> offsets_;
  std::vector<std::string> threads_;
};

class NtpManager : public ::testing::Test {
 protected:
  bool offsetsReach(size_t count) {
    // Looks at whichever recorder delegate points to now, so putting in a new one starts the count
    // again from zero.
    return test::runUntil([&] { return delegate->offsets().size() >= count; });
  }

  test::ManualClock clock;
  SntpServer server;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(NtpManager, ReportsTheOffsetOfEachRoundOnItsQueue) {
  struct Case {
    std::chrono::milliseconds receive, transmit;
    int32_t offset;
  };
  // With the clock at rest the client sends and receives at the same instant, so the offset is the
  // mean of the two skews: (1000 + 980) / 2 = 990, and 500 with -500 cancels to 0. The last row is
  // a whole day behind, which still fits in the int32_t that the delegate is given.
  const Case cases[] = {
      {1000ms, 980ms, 990},
      {500ms, -500ms, 0},
      {-3ms, -4ms, -3},  // -7 / 2 truncates toward zero
      {-86'400'000ms, -86'400'000ms, -86'400'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    server.setSkew(c.receive, c.transmit);
    // A fresh recorder for each case; with the old one, offsetsReach(1) would be satisfied at once
    // by the previous case's offset.
    delegate = std::make_shared<RecordingDelegate>();
    const auto manager = ZyNTPManager::create(server.port());
    manager->startWithServerList({"127.0.0.1"}, delegate);
    ASSERT_TRUE(offsetsReach(1));
    EXPECT_THAT(delegate->offsets(), ElementsAre(c.offset));
    EXPECT_THAT(delegate->threads(), ElementsAre("NTP_TASK"));
    EXPECT_EQ(manager->sdkNTPTimeDiff(), c.offset);
    manager->stop();
  }
}

TEST_F(NtpManager, MeasuresEverySecondUntilStoppedAndCanStartAgain) {
  server.setSkew(40ms);
  const auto manager = ZyNTPManager::create(server.port());
  manager->startWithServerList({"127.0.0.1"}, delegate);
  ASSERT_TRUE(offsetsReach(1));
  const auto firstClient = manager->ntpClient();

  // The first round came from the start itself, not from the timer; this second of manual time
  // brings exactly one more.
  clock.advance(1s);
  ASSERT_TRUE(offsetsReach(2));
  EXPECT_EQ(server.requestCount(), 2u);

  manager->stop();
  EXPECT_FALSE(manager->started());
  // Enough for five more rounds if the timer had outlived stop().
  clock.advance(5s);

  // The rounds of one manager take turns on its queue, so any round left from before the stop would have
  // asked the server by the time the first round of the new start reports.
  manager->startWithServerList({"127.0.0.1"}, delegate);
  ASSERT_TRUE(offsetsReach(3));
  // Two rounds before the stop and one after the restart. A round left over from the five seconds
  // would make it more.
  EXPECT_EQ(server.requestCount(), 3u);
  EXPECT_THAT(delegate->offsets(), Each(40));
  // A restart builds a new client instead of reusing the old one.
  EXPECT_NE(manager->ntpClient(), firstClient);
}

TEST_F(NtpManager, IgnoresASecondStartWhileStarted) {
  // Listens on the second caller's address, so a request sent there would be counted.
  SntpServer other("127.0.0.2", server.port());
  const auto manager = ZyNTPManager::create(server.port());
  manager->startWithServerList({"127.0.0.1"}, delegate);
  const auto latecomer = std::make_shared<RecordingDelegate>();
  manager->startWithServerList({"127.0.0.2"}, latecomer);

  ASSERT_TRUE(offsetsReach(1));
  // The second start changes nothing: the server list, the delegate and the running measurement
  // all stay those of the first.
  EXPECT_THAT(manager->sdkNTPServerURL(), ElementsAre("127.0.0.1"));
  EXPECT_EQ(manager->delegate(), delegate);
  EXPECT_THAT(latecomer->offsets(), IsEmpty());
  EXPECT_EQ(other.requestCount(), 0u);
}

TEST_F(NtpManager, StopsWhenItsOwnerLetsGo) {
  auto manager = ZyNTPManager::create(server.port());
  // Observes the manager without owning it, so the reset below lets go of the test's only share.
  const std::weak_ptr<ZyNTPManager> watch = manager;
  manager->startWithServerList({"127.0.0.1"}, delegate);
  ASSERT_TRUE(offsetsReach(1));

  manager.reset();
  // Only a round in progress may still hold it, and only until it ends; the timer never does.
  ASSERT_TRUE(test::runUntil([&] { return watch.expired(); }, 5s));
  clock.advance(3s);
  // Three seconds would have brought three more rounds, so a count still at 1 shows that the timer
  // ended with the manager, although stop() was not called.
  EXPECT_EQ(server.requestCount(), 1u);
}

}  // namespace
}  // namespace brio
