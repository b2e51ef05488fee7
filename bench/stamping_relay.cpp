#include "bench/stamping_relay.h"

#include <cerrno>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brio::bench {
namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

void noDelay(int socket) {
  const int on = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

/// Writes all of `size` bytes; false once the peer is gone or the socket was shut down.
bool writeAll(int socket, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::send(socket, data, size, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

/// The two sockets of one relayed connection. Its pump thread closes them when it ends; the relay's destructor
/// only shuts them down, which ends any read or write the pump is blocked in.
struct StampingRelay::Connection {
  std::mutex mutex;
  int client = -1;
  int upstream = -1;

  void shutDown() {
    std::lock_guard lock(mutex);
    for (const int socket : {client, upstream}) {
      if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
    }
  }
  void close() {
    std::lock_guard lock(mutex);
    for (int* socket : {&client, &upstream}) {
      if (*socket >= 0) ::close(*socket);
      *socket = -1;
    }
  }
};

StampingRelay::StampingRelay(int targetPort) : targetPort_(targetPort) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    if (listener_ >= 0) ::close(listener_);
    throw std::runtime_error("the relay could not listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept(); });
}

StampingRelay::~StampingRelay() {
  const char stop = 1;
  (void)!::write(stopPipe_[1], &stop, 1);
  acceptor_.join();
  // No connection is added once the acceptor has ended. A pump that waits sees the pipe; one blocked in a write to
  // a client that stopped reading is freed by the shutdown.
  for (const auto& connection : connections_) connection->shutDown();
  for (std::thread& pump : pumps_) pump.join();
  ::close(listener_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

std::string StampingRelay::url(std::string_view pathAndQuery) const {
  return fmt::format("http://127.0.0.1:{}{}", port_, pathAndQuery);
}

size_t StampingRelay::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

std::optional<StampingRelay::Clock::time_point> StampingRelay::waitForRequest(size_t index,
                                                                              Clock::time_point deadline) const {
  std::unique_lock lock(mutex_);
  if (!requested_.wait_until(lock, deadline, [&] { return requests_.size() > index; })) return std::nullopt;
  return requests_[index];
}

void StampingRelay::accept() {
  for (;;) {
    pollfd waits[] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (waits[1].revents) return;
    if (!(waits[0].revents & POLLIN)) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    auto connection = std::make_shared<Connection>();
    connection->client = client;
    std::lock_guard lock(mutex_);
    connections_.push_back(connection);
    pumps_.emplace_back([this, connection] {
      pump(*connection);
      connection->close();
    });
  }
}

void StampingRelay::pump(Connection& connection) {
  noDelay(connection.client);
  {
    std::lock_guard lock(connection.mutex);
    connection.upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  }
  const sockaddr_in target = loopback(targetPort_);
  // A refused upstream closes the client's connection, as the origin itself would.
  if (connection.upstream < 0 ||
      ::connect(connection.upstream, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    return;
  }
  noDelay(connection.upstream);
  bool stamped = false;
  char buffer[64 * 1024];
  for (;;) {
    pollfd waits[] = {{connection.client, POLLIN, 0}, {connection.upstream, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(waits, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    const auto arrived = Clock::now();
    if (waits[2].revents) return;
    for (int side = 0; side < 2; ++side) {
      if (!waits[side].revents) continue;
      const int from = side == 0 ? connection.client : connection.upstream;
      const int to = side == 0 ? connection.upstream : connection.client;
      const ssize_t read = ::recv(from, buffer, sizeof buffer, 0);
      if (read < 0 && errno == EINTR) continue;
      // Either side closing ends the whole connection: a live stream has nothing in flight the other way.
      if (read <= 0) return;
      if (side == 0 && !stamped) {
        stamped = true;
        std::lock_guard lock(mutex_);
        requests_.push_back(arrived);
        requested_.notify_all();
      }
      if (!writeAll(to, buffer, static_cast<size_t>(read))) return;
    }
  }
}

}  // namespace brio::bench
