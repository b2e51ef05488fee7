// SNTP answers as a server, or anyone who can reach the client's port, sends them: over loopback, to the client of
// the clock-offset measurement. Each input is a run of datagrams, each led by its length in one byte; a proper
// answer follows them, so that every exchange ends without waiting out the time-out.

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/socket.h>

#include "net/ntp_client.h"
#include "platform/udp_socket.h"
#include "support/tool.h"

namespace {

using brio::kNtpMessageSize;
using Datagram = std::vector<uint8_t>;

/// Answers every request on 127.0.0.1 with the datagrams of the current input, then a proper answer.
class Responder {
 public:
  Responder() {
    std::error_code error;
    socket_ = brio::UdpSocket::open(AF_INET, error);
    if (!socket_ || socket_->bind(*brio::SocketAddress::fromText("127.0.0.1", 0))) std::abort();
    port_ = socket_->localAddress()->port();
    thread_ = std::thread([this] { serve(); });
  }

  uint16_t port() const { return port_; }

  void setDatagrams(std::vector<Datagram> datagrams) {
    std::lock_guard lock(mutex_);
    datagrams_ = std::move(datagrams);
  }

  /// Receive and transmit time stamps that count: a little after 1970, in seconds since 1900.
  static Datagram properAnswer() {
    Datagram answer(kNtpMessageSize);
    answer[0] = 0x1c;
    for (size_t offset : {32, 40}) {
      answer[offset] = 0x83;
      answer[offset + 1] = 0xaa;
      answer[offset + 2] = 0x7e;
      answer[offset + 3] = 0x81;
    }
    return answer;
  }

 private:
  [[noreturn]] void serve() {
    std::array<uint8_t, 512> request{};
    for (;;) {
      brio::UdpSocket::Datagram received;
      if (socket_->receive(request, received) || !received.sender) continue;
      std::vector<Datagram> datagrams;
      {
        std::lock_guard lock(mutex_);
        datagrams = datagrams_;
      }
      datagrams.push_back(properAnswer());
      for (const auto& datagram : datagrams) (void)socket_->sendTo(datagram, *received.sender);
    }
  }

  std::unique_ptr<brio::UdpSocket> socket_;
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::vector<Datagram> datagrams_;
  std::thread thread_;
};

/// Whether the client takes the datagram for the answer, as it reads the first bytes of it.
bool counts(const Datagram& datagram) {
  if (datagram.size() < kNtpMessageSize) return false;
  const auto nonZero = [&](size_t offset) {
    return std::any_of(datagram.begin() + offset, datagram.begin() + offset + 8, [](uint8_t byte) { return byte; });
  };
  return nonZero(32) && nonZero(40);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brio::KRPTool::setLogLevel(100);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never destroyed: its thread serves until the process ends.
  static Responder& responder = *new Responder;
  std::vector<Datagram> datagrams;
  for (size_t at = 0; at < size && datagrams.size() < 8;) {
    const size_t length = std::min<size_t>(data[at], size - at - 1);
    datagrams.emplace_back(data + at + 1, data + at + 1 + length);
    at += 1 + length;
  }
  const auto firstCounting = std::find_if(datagrams.begin(), datagrams.end(), counts);
  const Datagram expected = firstCounting == datagrams.end() ? Responder::properAnswer() : *firstCounting;
  responder.setDatagrams(std::move(datagrams));

  brio::ZyNTPUDPClient client(5000, responder.port());
  std::optional<brio::Error> error;
  if (!client.openWithServerAddresses({"127.0.0.1"}, error)) std::abort();
  const auto& message = client.getMessage();
  const std::span<const uint8_t> answer(expected.data(), kNtpMessageSize);
  if (message.receiveTimestamp != brio::ZyNTPUDPClient::parseTimestamp(answer, 32) ||
      message.transmitTimestamp != brio::ZyNTPUDPClient::parseTimestamp(answer, 40)) {
    std::abort();
  }

  // The same bytes as a socket-address record, as the client reads the sender of a datagram.
  (void)brio::ZyNTPUDPClient::getHost({data, size});
  (void)brio::ZyNTPUDPClient::hostFromAddress({data, size});
  return 0;
}
