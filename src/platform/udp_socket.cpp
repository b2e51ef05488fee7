/*
 * Keeps socket addresses as raw system records and wraps a datagram socket whose blocking wait can
 * be ended from another thread. Addresses enter through `fromRecord`, which checks family and
 * length before it copies anything. `receive` polls the socket together with an event counter;
 * `close` sets a flag and then raises that counter, while both descriptors stay open until
 * destruction. Failures come back as error codes.
 */
#include "platform/udp_socket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/host_resolver.h"

namespace brio {
namespace {

// Has to run before any other system call, which could overwrite errno.
std::error_code lastError() { return {errno, std::generic_category()}; }

// A size of 0 marks a family that isn't supported; `fromRecord` relies on that.
socklen_t recordSize(int family) {
  switch (family) {
    case AF_INET: return sizeof(sockaddr_in);
    case AF_INET6: return sizeof(sockaddr_in6);
    default: return 0;
  }
}

}  // namespace

std::optional<SocketAddress> SocketAddress::fromText(std::string_view host, uint16_t port) {
  const auto record = socketAddressOf(host);
  if (!record) return std::nullopt;
  auto address = fromRecord(*record);
  if (!address) return std::nullopt;
  // Both families keep the port, in network order, right after the family.
  const uint16_t networkPort = htons(port);
  std::memcpy(reinterpret_cast<uint8_t*>(&address->storage_) + offsetof(sockaddr_in, sin_port), &networkPort,
              sizeof networkPort);
  return address;
}

std::optional<SocketAddress> SocketAddress::fromRecord(std::span<const uint8_t> record) {
  sa_family_t family = AF_UNSPEC;
  // The first check covers just enough bytes to read the family; the family then decides how long
  // the whole record must be. The bytes are copied out because the span may not be aligned for a
  // sockaddr.
  if (record.size() < offsetof(sockaddr, sa_family) + sizeof family) return std::nullopt;
  std::memcpy(&family, record.data() + offsetof(sockaddr, sa_family), sizeof family);
  const socklen_t size = recordSize(family);
  if (size == 0 || record.size() < size) return std::nullopt;
  SocketAddress address;
  // Bytes beyond the family's size are dropped, and the rest of the storage stays zero.
  std::memcpy(&address.storage_, record.data(), size);
  address.size_ = size;
  return address;
}

uint16_t SocketAddress::port() const {
  uint16_t networkPort = 0;
  std::memcpy(&networkPort, reinterpret_cast<const uint8_t*>(&storage_) + offsetof(sockaddr_in, sin_port),
              sizeof networkPort);
  return ntohs(networkPort);
}

std::string SocketAddress::host() const {
  const auto bytes = record();
  return numericHost(SocketAddressData(bytes.begin(), bytes.end())).value_or("");
}

// Fields are compared one by one, so padding and the IPv6 flow label don't make two addresses
// differ.
bool operator==(const SocketAddress& a, const SocketAddress& b) {
  if (a.family() != b.family() || a.port() != b.port()) return false;
  if (a.family() == AF_INET) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(a.storage_);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b.storage_);
    return x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  const auto& x = reinterpret_cast<const sockaddr_in6&>(a.storage_);
  const auto& y = reinterpret_cast<const sockaddr_in6&>(b.storage_);
  return std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0 && x.sin6_scope_id == y.sin6_scope_id;
}

std::unique_ptr<UdpSocket> UdpSocket::open(int family, std::error_code& error) {
  error.clear();
  if (family != AF_INET && family != AF_INET6) {
    error = std::make_error_code(std::errc::address_family_not_supported);
    return nullptr;
  }
  const int descriptor = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (descriptor < 0) {
    error = lastError();
    return nullptr;
  }
  // Being non-blocking, the counter can't hold up the thread that calls `close`.
  const int wakeDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeDescriptor < 0) {
    // The error is taken before the descriptor is closed, since closing may change errno.
    error = lastError();
    ::close(descriptor);
    return nullptr;
  }
  return std::unique_ptr<UdpSocket>(new UdpSocket(family, descriptor, wakeDescriptor));
}

UdpSocket::UdpSocket(int family, int descriptor, int wakeDescriptor)
    : family_(family), descriptor_(descriptor), wakeDescriptor_(wakeDescriptor) {}

UdpSocket::~UdpSocket() {
  ::close(descriptor_);
  ::close(wakeDescriptor_);
}

std::error_code UdpSocket::bind(const SocketAddress& local) {
  if (isClosed()) return std::make_error_code(std::errc::operation_canceled);
  if (::bind(descriptor_, local.data(), local.size()) != 0) return lastError();
  return {};
}

std::optional<SocketAddress> UdpSocket::localAddress() const {
  sockaddr_storage storage{};
  socklen_t size = sizeof storage;
  if (::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&storage), &size) != 0) return std::nullopt;
  // The system reports the address's full length even when it had to cut it, so the span is
  // limited to the storage.
  return SocketAddress::fromRecord(
      {reinterpret_cast<const uint8_t*>(&storage), std::min<size_t>(size, sizeof storage)});
}

std::error_code UdpSocket::setSendTimeout(std::chrono::milliseconds timeout) {
  // An all-zero timeval tells the system to wait without limit.
  timeval limit{};
  if (timeout.count() > 0) {
    limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    // 1500 ms becomes 1 s and 500 * 1000 = 500000 microseconds.
    limit.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000);
  }
  if (::setsockopt(descriptor_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) return lastError();
  return {};
}

std::error_code UdpSocket::sendTo(std::span<const uint8_t> datagram, const SocketAddress& peer) {
  if (isClosed()) return std::make_error_code(std::errc::operation_canceled);
  for (;;) {
    const ssize_t sent =
        ::sendto(descriptor_, datagram.data(), datagram.size(), MSG_NOSIGNAL, peer.data(), peer.size());
    // A datagram is never sent in part, so any count that isn't negative means it went out whole.
    if (sent >= 0) return {};
    // An interrupted send has sent nothing and is repeated, with the full time-out again.
    if (errno == EINTR) continue;
    // A send that reached its time-out reports EAGAIN.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::make_error_code(std::errc::timed_out);
    return lastError();
  }
}

std::error_code UdpSocket::receive(std::span<uint8_t> buffer, Datagram& datagram) {
  // Cleared first, so a failed call leaves a size of 0 and no sender instead of the previous
  // datagram's.
  datagram = {};
  const auto timeout = receiveTimeout_;
  // The deadline is fixed once, so signals and vanished datagrams that send the loop round again
  // don't lengthen the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (isClosed()) return std::make_error_code(std::errc::operation_canceled);
    int wait = -1;
    if (timeout.count() > 0) {
      // Rounding up matters at the end: 0.4 ms left becomes a wait of 1 ms, where rounding down
      // would give 0 and time out early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::make_error_code(std::errc::timed_out);
      // `poll` takes an int. A longer wait is cut here and continued by the next round of the
      // loop.
      wait = static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX));
    }
    pollfd descriptors[] = {{.fd = descriptor_, .events = POLLIN}, {.fd = wakeDescriptor_, .events = POLLIN}};
    const int ready = ::poll(descriptors, std::size(descriptors), wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    // Tested before the socket, so closing wins over a datagram that is already waiting. Nothing
    // reads the counter, so once raised it stays readable and a close that comes just before
    // `poll` isn't missed.
    if (descriptors[1].revents != 0) return std::make_error_code(std::errc::operation_canceled);
    // The time-out is decided at the top of the loop, against the deadline.
    if (ready == 0 || descriptors[0].revents == 0) continue;

    // MSG_DONTWAIT is needed although `poll` saw data: if the datagram is gone by now, a blocking
    // call would wait where neither the deadline nor `close` could reach it.
    sockaddr_storage sender{};
    socklen_t senderSize = sizeof sender;
    // MSG_TRUNC makes the call answer the datagram's own length, however much of it the buffer took.
    const ssize_t size = ::recvfrom(descriptor_, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                    reinterpret_cast<sockaddr*>(&sender), &senderSize);
    if (size < 0) {
      // Another reader took it, or the kernel dropped it after a bad checksum: wait on.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return lastError();
    }
    datagram.size = static_cast<size_t>(size);
    datagram.sender = SocketAddress::fromRecord(
        {reinterpret_cast<const uint8_t*>(&sender), std::min<size_t>(senderSize, sizeof sender)});
    return {};
  }
}

void UdpSocket::close() {
  // The exchange lets a single caller raise the counter, and the flag is already set when the
  // waiting thread wakes.
  if (closed_.exchange(true)) return;
  const uint64_t one = 1;
  // The counter can't overflow from a single raise, so the write succeeds; its result says nothing more.
  [[maybe_unused]] const auto written = ::write(wakeDescriptor_, &one, sizeof one);
}

}  // namespace brio
