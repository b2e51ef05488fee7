/*
 * Checks address parsing without any network, then sends real datagrams over the loopback
 * interface. The socket tests get their sockets from one helper that binds to port 0, so the
 * system picks a free port and the peers learn it through localAddress(). Receives that expect
 * data or a timeout set a limit first, so a lost datagram fails the test instead of hanging it.
 * The last test has no limit and relies on close() from another thread to end the wait.
 */
#include "platform/udp_socket.h"

#include <fstream>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brio {
namespace {

using ::testing::ElementsAreArray;

TEST(SocketAddress, ReadsOnlyAddressTexts) {
  struct Case {
    const char* text;
    int family;
    const char* host;
  };
  // A null host marks a text that must be refused. Names, ports, brackets and out-of-range octets
  // all belong to that group, because only a bare numeric address is accepted.
  const Case cases[] = {
      {"127.0.0.1", AF_INET, "127.0.0.1"}, {"::1", AF_INET6, "::1"},          {"2001:db8::7", AF_INET6, "2001:db8::7"},
      {"localhost", AF_UNSPEC, nullptr},   {"", AF_UNSPEC, nullptr},          {"1.2.3.4:80", AF_UNSPEC, nullptr},
      {"[::1]", AF_UNSPEC, nullptr},       {"256.1.1.1", AF_UNSPEC, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto address = SocketAddress::fromText(c.text, 123);
    ASSERT_EQ(address.has_value(), c.host != nullptr);
    if (!address) continue;
    EXPECT_EQ(address->family(), c.family);
    EXPECT_EQ(address->port(), 123);
    EXPECT_EQ(address->host(), c.host);
  }
}

TEST(SocketAddress, TakesRecordsOfItsTwoFamiliesWhole) {
  sockaddr_in v4{.sin_family = AF_INET, .sin_port = htons(8080), .sin_addr = {htonl(INADDR_LOOPBACK)}};
  // The span views v4 itself, so the later change of its family is seen through the same bytes.
  const std::span bytes(reinterpret_cast<const uint8_t*>(&v4), sizeof v4);
  const auto address = SocketAddress::fromRecord(bytes);
  ASSERT_TRUE(address);
  EXPECT_EQ(address->host(), "127.0.0.1");
  EXPECT_EQ(address->port(), 8080);
  EXPECT_EQ(address, SocketAddress::fromText("127.0.0.1", 8080));
  EXPECT_NE(address, SocketAddress::fromText("127.0.0.1", 8081));
  EXPECT_NE(address, SocketAddress::fromText("127.0.0.2", 8080));

  // One byte short of a full record is refused for either family: 15 of 16 bytes here, 27 of 28
  // for IPv6.
  EXPECT_FALSE(SocketAddress::fromRecord(bytes.first(sizeof v4 - 1)));
  sockaddr_in6 v6{.sin6_family = AF_INET6};
  EXPECT_FALSE(SocketAddress::fromRecord({reinterpret_cast<const uint8_t*>(&v6), sizeof v6 - 1}));
  v4.sin_family = AF_UNIX;
  EXPECT_FALSE(SocketAddress::fromRecord(bytes));
}

// Returns a bound socket, or null if opening failed. It uses EXPECT because ASSERT cannot return
// from a function with a result, so callers must test the pointer. The host must be a numeric
// address, since the parsed value is dereferenced unchecked.
std::unique_ptr<UdpSocket> listening(const std::string& host) {
  std::error_code error;
  auto socket = UdpSocket::open(SocketAddress::fromText(host, 0)->family(), error);
  EXPECT_FALSE(error) << error.message();
  if (socket) error = socket->bind(*SocketAddress::fromText(host, 0));
  EXPECT_FALSE(error) << error.message();
  return socket;
}

class UdpLoopback : public ::testing::TestWithParam<std::string> {};

TEST_P(UdpLoopback, CarriesADatagramAndNamesItsSender) {
  const auto receiver = listening(GetParam());
  const auto sender = listening(GetParam());
  ASSERT_TRUE(receiver && sender);
  receiver->setReceiveTimeout(std::chrono::seconds(10));

  const std::vector<uint8_t> sent{1, 2, 3, 4, 5};
  ASSERT_FALSE(sender->sendTo(sent, *receiver->localAddress()));
  std::vector<uint8_t> buffer(64);
  UdpSocket::Datagram datagram;
  ASSERT_FALSE(receiver->receive(buffer, datagram));
  EXPECT_EQ(datagram.size, sent.size());
  EXPECT_THAT(std::span(buffer).first(sent.size()), ElementsAreArray(sent));
  // The sender was bound before sending, so its local address already holds the port the receiver
  // sees.
  EXPECT_EQ(datagram.sender, sender->localAddress());
}

TEST_P(UdpLoopback, ReportsTheFullLengthOfADatagramTooLongForTheBuffer) {
  const auto receiver = listening(GetParam());
  const auto sender = listening(GetParam());
  ASSERT_TRUE(receiver && sender);
  receiver->setReceiveTimeout(std::chrono::seconds(10));

  std::vector<uint8_t> sent(100);
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i);
  ASSERT_FALSE(sender->sendTo(sent, *receiver->localAddress()));
  std::vector<uint8_t> buffer(48);
  UdpSocket::Datagram datagram;
  ASSERT_FALSE(receiver->receive(buffer, datagram));
  // The size is that of the datagram, not of the bytes stored: 100 arrived, 48 fit. A caller
  // detects truncation by comparing it with the buffer's size.
  EXPECT_EQ(datagram.size, 100u);
  EXPECT_THAT(buffer, ElementsAreArray(sent.begin(), sent.begin() + 48));
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, UdpLoopback, ::testing::Values("127.0.0.1", "::1"));

TEST(UdpSocket, GivesUpWaitingAfterItsReceiveTimeout) {
  const auto socket = listening("127.0.0.1");
  ASSERT_TRUE(socket);
  socket->setReceiveTimeout(std::chrono::milliseconds(20));
  std::vector<uint8_t> buffer(8);
  UdpSocket::Datagram datagram;
  EXPECT_EQ(socket->receive(buffer, datagram), std::errc::timed_out);
}

/// Whether the thread is asleep in the kernel, as one blocked in a wait is.
bool isSleeping(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The thread's name stands in parentheses and may itself contain one, so the last one is
  // searched for. In "12 (a) b) S 1" the state letter is two characters after it. An unreadable
  // file gives an empty text and the answer false.
  const auto end = text.rfind(')');
  return end != text.npos && end + 2 < text.size() && text[end + 2] == 'S';
}

TEST(UdpSocket, CloseFromAnotherThreadEndsAWaitWithoutTimeout) {
  const auto socket = listening("127.0.0.1");
  ASSERT_TRUE(socket);
  std::promise<pid_t> waiter;
  auto result = std::async(std::launch::async, [&] {
    // The kernel's thread id is needed for the lookup under /proc; std::thread::id does not give
    // it.
    waiter.set_value(static_cast<pid_t>(::syscall(SYS_gettid)));
    std::vector<uint8_t> buffer(8);
    UdpSocket::Datagram datagram;
    return socket->receive(buffer, datagram);
  });
  const pid_t thread = waiter.get_future().get();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!isSleeping(thread) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();

  // By now the waiter should be blocked inside receive. Closing earlier would test only a receive
  // on a closed socket.
  socket->close();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(result.get(), std::errc::operation_canceled);
  EXPECT_TRUE(socket->isClosed());
  // The address stays readable after close, while sending reports the same cancellation as the
  // interrupted wait.
  EXPECT_EQ(socket->sendTo(std::vector<uint8_t>{1}, *socket->localAddress()), std::errc::operation_canceled);
}

}  // namespace
}  // namespace brio
