#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <netinet/in.h>

#include <brio/error.h>

namespace brio {

class SocketAddress;
class UdpSocket;

/// The port that SNTP servers listen on.
inline constexpr uint16_t kNtpPort = 123;
/// The length of an SNTP message without extension fields or authenticator.
inline constexpr size_t kNtpMessageSize = 48;
/// The error of a client that could not make its socket.
inline constexpr char kNtpSocketErrorDomain[] = "NTP socket is not initialized.";
inline constexpr int64_t kNtpSocketErrorCode = -1000;

/// The three time stamps of one exchange, in milliseconds since 1970.
struct NtpMessage {
  /// T1: the device's time when the request left.
  int64_t originateTimestamp = 0;
  /// T2: the server's time when the request arrived.
  int64_t receiveTimestamp = 0;
  /// T3: the server's time when the answer left.
  int64_t transmitTimestamp = 0;

  friend bool operator==(const NtpMessage&, const NtpMessage&) = default;
};

/// One SNTP exchange over UDP: a request to each server of a list in turn, until one of them answers.
///
/// Blocking, and not safe for concurrent use: its owner calls it from one serial queue. Each exchange opens a
/// socket of its own and closes it at the end, answered or not.
class ZyNTPUDPClient {
 public:
  /// `timeout`, in milliseconds, bounds sending and the wait for each server's answer. `port` is where the
  /// servers listen.
  explicit ZyNTPUDPClient(int32_t timeout, uint16_t port = kNtpPort);
  ~ZyNTPUDPClient();
  ZyNTPUDPClient(const ZyNTPUDPClient&) = delete;
  ZyNTPUDPClient& operator=(const ZyNTPUDPClient&) = delete;

  /// Keeps `servers`; then, unless a socket is still open, makes one and runs an exchange (`sendNtpRequest`).
  /// Answers whether a server answered. `error` is set only when no socket could be made.
  bool openWithServerAddresses(std::vector<std::string> servers, std::optional<Error>& error);
  /// Asks the kept servers in order and stops at the first whose answer counts, keeping its time stamps in
  /// the message. Answers whether one did. The socket is IPv4: a server whose name resolves first to another
  /// family is passed over, as is one whose name doesn't resolve.
  bool sendNtpRequest(std::optional<Error>& error);
  /// Closes the socket, if one is open.
  void close();

  /// The time stamps of the last answered exchange.
  const NtpMessage& getMessage() const { return message_; }
  /// Takes T2 and T3 from an answer into the message. Only a full answer whose two time stamps are set
  /// counts; anything else leaves the message as it was and answers false.
  bool parseNtpResponse(std::span<const uint8_t> answer);

  int32_t timeout() const { return timeout_; }
  const std::vector<std::string>& serverList() const { return servers_; }

  /// A client request: version 3, mode 3, every other field 0. T1 stays with the client, not in the request.
  static std::array<uint8_t, kNtpMessageSize> createNtpRequest();
  /// The time stamp at byte `offset` of an answer (seconds since 1900, then their binary fraction), in
  /// milliseconds since 1970. The fraction is rounded to the nearest millisecond.
  static int64_t parseTimestamp(std::span<const uint8_t> answer, size_t offset);

  /// The first address that `name` resolves to, in text form. Blocks while the name is looked up.
  static std::optional<std::string> ipAddrFromName(const std::string& name);

  /// What a socket-address record holds.
  struct Endpoint {
    std::string host;
    uint16_t port = 0;
    /// AF_INET or AF_INET6.
    int family = 0;
  };
  /// Nothing for a family other than IPv4 and IPv6, or a record too short for its family.
  static std::optional<Endpoint> getHost(std::span<const uint8_t> address);
  /// The host of a socket-address record; empty when it holds none.
  static std::string hostFromAddress(std::span<const uint8_t> address);
  static std::string hostFromSockaddr4(const sockaddr_in& address);
  static uint16_t portFromSockaddr4(const sockaddr_in& address);
  static std::string hostFromSockaddr6(const sockaddr_in6& address);
  static uint16_t portFromSockaddr6(const sockaddr_in6& address);

 private:
  /// Waits for the answer of `server` to a request sent at `originate` and keeps its time stamps. Datagrams
  /// from anyone else, and answers that don't count, are passed over until the time-out.
  bool awaitAnswer(const SocketAddress& server, int64_t originate);

  const int32_t timeout_;
  const uint16_t port_;
  std::vector<std::string> servers_;
  std::unique_ptr<UdpSocket> socket_;
  NtpMessage message_;
};

}  // namespace brio
