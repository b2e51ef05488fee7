#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A TCP relay on loopback in front of an origin, which notes the moment each connection's first bytes arrive: when
// the origin would see the request, for any client, in-process or not. Every client goes through it alike, so the
// extra hop on loopback costs each the same.
//
//     StampingRelay relay(origin.port());
//     start a player on relay.url("/live/stream.flv") ...
//     const auto requested = relay.waitForRequest(0, deadline);

namespace brio::bench {

class StampingRelay {
 public:
  using Clock = std::chrono::steady_clock;

  /// Listens on 127.0.0.1 at a free port and forwards each connection to 127.0.0.1:`targetPort`.
  explicit StampingRelay(int targetPort);
  /// Closes every connection and ends its threads.
  ~StampingRelay();
  StampingRelay(const StampingRelay&) = delete;
  StampingRelay& operator=(const StampingRelay&) = delete;

  int port() const { return port_; }
  /// "http://127.0.0.1:<port><pathAndQuery>".
  std::string url(std::string_view pathAndQuery) const;

  /// How many connections have sent their first bytes so far.
  size_t requestCount() const;
  /// When the `index`th connection (in the order their first bytes came) sent them; nothing when that has not
  /// happened by `deadline`.
  std::optional<Clock::time_point> waitForRequest(size_t index, Clock::time_point deadline) const;

 private:
  struct Connection;
  void accept();
  void pump(Connection& connection);

  const int targetPort_;
  int listener_ = -1;
  int port_ = 0;
  /// Written to once to wake the threads for their end.
  int stopPipe_[2] = {-1, -1};
  std::thread acceptor_;

  mutable std::mutex mutex_;
  mutable std::condition_variable requested_;
  std::vector<Clock::time_point> requests_;
  std::vector<std::shared_ptr<Connection>> connections_;
  std::vector<std::thread> pumps_;
};

}  // namespace brio::bench
