#include "net/ntp_client.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "platform/host_resolver.h"
#include "platform/udp_socket.h"
#include "support/tool.h"

namespace brio {
namespace {

/// Leap indicator 0, version 3, mode 3: a client's request.
constexpr uint8_t kClientRequestHeader = 0x1B;
/// Where the answer keeps T2 and T3, each as seconds since 1900 and then their binary fraction.
constexpr size_t kReceiveTimestampOffset = 32;
constexpr size_t kTransmitTimestampOffset = 40;
/// The milliseconds between 1900 and 1970, when the two clocks begin.
constexpr int64_t kMillisecondsFrom1900To1970 = 2'208'988'800'000;
/// How long a server's name may take to resolve. A round blocks its queue meanwhile.
constexpr Seconds kResolutionLimit{10};

/// Bytes past the end of `bytes` read as 0, as they would from a zeroed buffer.
uint32_t bigEndian32(std::span<const uint8_t> bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t i = offset; i < offset + 4; ++i) value = value << 8 | (i < bytes.size() ? bytes[i] : 0);
  return value;
}

uint64_t rawTimestamp(std::span<const uint8_t> answer, size_t offset) {
  return uint64_t{bigEndian32(answer, offset)} << 32 | bigEndian32(answer, offset + 4);
}

/// Console lines go to the process's standard error, whatever the log level.
template <class... Arguments>
void consoleLine(fmt::format_string<Arguments...> format, Arguments&&... arguments) {
  fmt::print(stderr, "{}\n", fmt::format(format, std::forward<Arguments>(arguments)...));
}

std::chrono::milliseconds milliseconds(int32_t timeout) { return std::chrono::milliseconds(timeout); }

}  // namespace

ZyNTPUDPClient::ZyNTPUDPClient(int32_t timeout, uint16_t port) : timeout_(timeout), port_(port) {}

ZyNTPUDPClient::~ZyNTPUDPClient() = default;

bool ZyNTPUDPClient::openWithServerAddresses(std::vector<std::string> servers, std::optional<Error>& error) {
  servers_ = std::move(servers);
  if (socket_) return false;
  std::error_code failure;
  socket_ = UdpSocket::open(AF_INET, failure);
  if (socket_) {
    socket_->setReceiveTimeout(milliseconds(timeout_));
    // A send time-out that the socket refuses leaves sending without limit, which a datagram rarely needs.
    [[maybe_unused]] const auto refused = socket_->setSendTimeout(milliseconds(timeout_));
  }
  return sendNtpRequest(error);
}

bool ZyNTPUDPClient::sendNtpRequest(std::optional<Error>& error) {
  if (!socket_) {
    error = Error{.domain = kNtpSocketErrorDomain, .code = kNtpSocketErrorCode};
    return false;
  }
  for (const auto& server : servers_) {
    const auto host = ipAddrFromName(server);
    if (!host) continue;
    const auto address = SocketAddress::fromText(*host, port_);
    if (!address || address->family() != AF_INET) continue;

    const auto request = createNtpRequest();
    const int64_t originate = krp_currentTimestamp();
    if (socket_->sendTo(request, *address)) {
      consoleLine("sendto failed");
      continue;
    }
    if (!awaitAnswer(*address, originate)) {
      consoleLine("recvfrom failed");
      continue;
    }
    // The first server that answers wins; the others are not asked.
    close();
    return true;
  }
  // The next exchange starts over with a new socket.
  close();
  return false;
}

bool ZyNTPUDPClient::awaitAnswer(const SocketAddress& server, int64_t originate) {
  const auto deadline = std::chrono::steady_clock::now() + milliseconds(timeout_);
  std::array<uint8_t, kNtpMessageSize> answer{};
  for (;;) {
    // Whatever is passed over counts against the one time-out, so a stream of strays can't hold the round.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (timeout_ > 0 && left.count() <= 0) return false;
    socket_->setReceiveTimeout(timeout_ > 0 ? left : std::chrono::milliseconds(0));
    answer.fill(0);
    UdpSocket::Datagram datagram;
    if (socket_->receive(answer, datagram)) return false;
    // Only the server's own answer, whole, counts: anyone can send a datagram to this port.
    if (datagram.sender != server || datagram.size < kNtpMessageSize || !parseNtpResponse(answer)) continue;
    message_.originateTimestamp = originate;
    return true;
  }
}

void ZyNTPUDPClient::close() { socket_.reset(); }

bool ZyNTPUDPClient::parseNtpResponse(std::span<const uint8_t> answer) {
  if (answer.size() < kNtpMessageSize) return false;
  if (rawTimestamp(answer, kReceiveTimestampOffset) == 0 || rawTimestamp(answer, kTransmitTimestampOffset) == 0) {
    return false;
  }
  message_.receiveTimestamp = parseTimestamp(answer, kReceiveTimestampOffset);
  message_.transmitTimestamp = parseTimestamp(answer, kTransmitTimestampOffset);
  return true;
}

std::array<uint8_t, kNtpMessageSize> ZyNTPUDPClient::createNtpRequest() {
  std::array<uint8_t, kNtpMessageSize> request{};
  request[0] = kClientRequestHeader;
  return request;
}

int64_t ZyNTPUDPClient::parseTimestamp(std::span<const uint8_t> answer, size_t offset) {
  const int64_t seconds = bigEndian32(answer, offset);
  const uint64_t fraction = bigEndian32(answer, offset + 4);
  const auto fractionMilliseconds = static_cast<int64_t>((fraction * 1000 + (uint64_t{1} << 31)) >> 32);
  return seconds * 1000 - kMillisecondsFrom1900To1970 + fractionMilliseconds;
}

std::optional<std::string> ZyNTPUDPClient::ipAddrFromName(const std::string& name) {
  const auto host = hostResolver()->createWithName(name);
  if (!host) {
    consoleLine("CFHostCreateWithName <nil> for {}", name);
    return std::nullopt;
  }
  // A resolver's failure arrives with its answer; one that can't even start reports at once.
  HostStreamError failure;
  host->setClient([&failure](HostResolution&, HostInfoType, const HostStreamError& error) { failure = error; });
  if (!host->startInfoResolution(HostInfoType::Addresses, failure)) {
    consoleLine("CFHostStartInfoResolution error {} for {}", failure.code, name);
    return std::nullopt;
  }
  host->runFor(kResolutionLimit);
  host->setClient(nullptr);
  if (failure != HostStreamError{}) {
    consoleLine("CFHostStartInfoResolution error {} for {}", failure.code, name);
    return std::nullopt;
  }
  const auto addresses = host->addressing();
  if (!addresses) {
    consoleLine("CFHostGetAddressing: {} NOT resolved", name);
    return std::nullopt;
  }
  if (addresses->empty()) {
    consoleLine("CFHostGetAddressing: no addresses resolved for {}", name);
    return std::nullopt;
  }
  return hostFromAddress(addresses->front());
}

std::optional<ZyNTPUDPClient::Endpoint> ZyNTPUDPClient::getHost(std::span<const uint8_t> address) {
  const auto record = SocketAddress::fromRecord(address);
  if (!record) return std::nullopt;
  return Endpoint{.host = record->host(), .port = record->port(), .family = record->family()};
}

std::string ZyNTPUDPClient::hostFromAddress(std::span<const uint8_t> address) {
  auto endpoint = getHost(address);
  return endpoint ? std::move(endpoint->host) : std::string();
}

std::string ZyNTPUDPClient::hostFromSockaddr4(const sockaddr_in& address) {
  if (address.sin_family != AF_INET) return {};
  return hostFromAddress({reinterpret_cast<const uint8_t*>(&address), sizeof address});
}

uint16_t ZyNTPUDPClient::portFromSockaddr4(const sockaddr_in& address) { return ntohs(address.sin_port); }

std::string ZyNTPUDPClient::hostFromSockaddr6(const sockaddr_in6& address) {
  if (address.sin6_family != AF_INET6) return {};
  return hostFromAddress({reinterpret_cast<const uint8_t*>(&address), sizeof address});
}

uint16_t ZyNTPUDPClient::portFromSockaddr6(const sockaddr_in6& address) { return ntohs(address.sin6_port); }

}  // namespace brio
