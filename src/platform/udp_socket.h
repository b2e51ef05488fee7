#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/socket.h>

// Datagram sockets over IPv4 and IPv6: what the clock-offset client and its loopback test server speak.

namespace brio {

/// An IPv4 or IPv6 address with a port, laid out as the system's socket calls take it.
class SocketAddress {
 public:
  /// Nothing unless `host` is an address in text form, such as "127.0.0.1" or "::1". Names are not looked up.
  static std::optional<SocketAddress> fromText(std::string_view host, uint16_t port);
  /// A copy of a socket-address record as the system fills one in. Nothing for a family other than IPv4 and
  /// IPv6, or a record too short for its family.
  static std::optional<SocketAddress> fromRecord(std::span<const uint8_t> record);

  /// AF_INET or AF_INET6.
  int family() const { return storage_.ss_family; }
  uint16_t port() const;
  /// The address in text form, without the port: "127.0.0.1", "::1".
  std::string host() const;

  const sockaddr* data() const { return reinterpret_cast<const sockaddr*>(&storage_); }
  socklen_t size() const { return size_; }
  /// The record's bytes.
  std::span<const uint8_t> record() const { return {reinterpret_cast<const uint8_t*>(&storage_), size_}; }

  /// Same family, address and port; an IPv6 scope counts too.
  friend bool operator==(const SocketAddress& a, const SocketAddress& b);

 private:
  SocketAddress() = default;

  sockaddr_storage storage_{};
  socklen_t size_ = 0;
};

/// One UDP socket, unconnected: each datagram names its peer.
///
/// The socket belongs to one thread at a time, except `close`, which any thread may call while another waits
/// in `receive`: the wait ends at once. The descriptor itself is released only on destruction, so a closing
/// thread never races a waiting one for it.
class UdpSocket {
 public:
  /// A socket of `family` (AF_INET or AF_INET6), not yet bound. Null, with the system's error in `error`, when
  /// none can be made.
  static std::unique_ptr<UdpSocket> open(int family, std::error_code& error);

  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  int family() const { return family_; }

  std::error_code bind(const SocketAddress& local);
  /// Where the socket is bound, for instance the port the system chose for port 0.
  std::optional<SocketAddress> localAddress() const;

  /// How long a send may block. Zero or less: without limit, as a new socket does.
  std::error_code setSendTimeout(std::chrono::milliseconds timeout);
  /// How long `receive` waits for a datagram. Zero or less: until one comes or the socket is closed.
  void setReceiveTimeout(std::chrono::milliseconds timeout) { receiveTimeout_ = timeout; }

  /// Sends one datagram, whole or not at all.
  std::error_code sendTo(std::span<const uint8_t> datagram, const SocketAddress& peer);

  struct Datagram {
    /// The length the datagram had on the wire, which may exceed what the buffer took.
    size_t size = 0;
    std::optional<SocketAddress> sender;
  };
  /// Waits for one datagram and copies as much of it as fits into `buffer`. std::errc::timed_out when the
  /// receive time-out passed first; std::errc::operation_canceled once the socket is closed.
  std::error_code receive(std::span<uint8_t> buffer, Datagram& datagram);

  /// Ends a wait in `receive`, now and for good: every later call fails. Any thread; repeating it is harmless.
  void close();
  bool isClosed() const { return closed_.load(); }

 private:
  UdpSocket(int family, int descriptor, int wakeDescriptor);

  const int family_;
  const int descriptor_;
  /// An event counter that `close` raises to wake the waiting thread.
  const int wakeDescriptor_;
  std::atomic<bool> closed_{false};
  std::chrono::milliseconds receiveTimeout_{0};
};

}  // namespace brio
