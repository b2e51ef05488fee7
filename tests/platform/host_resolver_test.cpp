#include "platform/host_resolver.h"

#include <chrono>
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

namespace brio {
namespace {

using ::testing::Contains;
using ::testing::Optional;

TEST(NumericHost, RoundTripsIPv4AndIPv6Texts) {
  for (const char* text : {"192.0.2.7", "0.0.0.0", "2001:db8::7", "::1", "::ffff:192.0.2.1"}) {
    const auto address = socketAddressOf(text);
    ASSERT_TRUE(address) << text;
    EXPECT_THAT(numericHost(*address), Optional(std::string(text)));
  }
}

TEST(NumericHost, RefusesWhatIsNoAddress) {
  for (const char* text : {"", "live.example", "192.0.2", "[::1]", "192.0.2.1:80", "fe80::1%eth0", " 192.0.2.1"}) {
    EXPECT_FALSE(socketAddressOf(text)) << text;
  }
  EXPECT_FALSE(socketAddressOf(std::string_view("192.0.2.1\0.9", 12)));

  const auto v6 = *socketAddressOf("2001:db8::7");
  EXPECT_FALSE(numericHost({}));
  EXPECT_FALSE(numericHost(SocketAddressData(v6.begin(), v6.begin() + 12))) << "cut short";
  sockaddr_in unix{};
  unix.sin_family = AF_UNIX;
  SocketAddressData other(sizeof unix);
  std::memcpy(other.data(), &unix, sizeof unix);
  EXPECT_FALSE(numericHost(other)) << "another family";
}

/// The system's resolver, on names that /etc/hosts and the numeric forms answer without a network.
std::optional<std::vector<std::string>> resolve(const std::string& name, HostStreamError& reported) {
  auto resolution = hostResolver()->createWithName(name);
  int calls = 0;
  resolution->setClient([&](HostResolution&, HostInfoType, const HostStreamError& error) {
    ++calls;
    reported = error;
  });
  HostStreamError error;
  EXPECT_TRUE(resolution->startInfoResolution(HostInfoType::Addresses, error));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (calls == 0 && std::chrono::steady_clock::now() < deadline) resolution->runFor(Seconds(0.05));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(resolution->runFor(Seconds(10))) << "nothing is left to wait for";
  const auto addresses = resolution->addressing();
  if (!addresses) return std::nullopt;
  std::vector<std::string> texts;
  for (const auto& address : *addresses) texts.push_back(numericHost(address).value_or("?"));
  return texts;
}

TEST(SystemHostResolver, ResolvesOnItsOwnThreadAndAnswersOnTheWaitingOne) {
  HostStreamError error{1, 1};
  const auto localhost = resolve("localhost", error);
  EXPECT_EQ(error, HostStreamError{});
  ASSERT_TRUE(localhost);
  EXPECT_THAT(*localhost, Contains("127.0.0.1"));

  const auto numeric = resolve("::1", error);
  EXPECT_EQ(error, HostStreamError{});
  EXPECT_THAT(numeric, Optional(std::vector<std::string>{"::1"}));
}

TEST(SystemHostResolver, ReportsANameItCannotResolve) {
  HostStreamError error;
  EXPECT_FALSE(resolve(std::string("localhost\0.example", 18), error));
  EXPECT_EQ(error.domain, kHostErrorDomainAddressInfo);
  EXPECT_NE(error.code, 0);
}

}  // namespace
}  // namespace brio
