#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/udp_socket.h"

namespace brio::test {

/// An SNTP server on a loopback address, answering on a thread of its own.
///
/// Its time is the library's clock (so the manual clock, where a test has one) shifted by a chosen skew, which
/// makes the offset a client measures exact. It can also keep silent, or send a decoy before its answer.
class SntpServer {
 public:
  /// What the server sends ahead of its answer.
  enum class Decoy {
    /// The first 47 bytes of an answer.
    Short,
    /// A full answer whose receive and transmit time stamps are 0.
    ZeroTimestamps,
    /// A full answer, skewed by an hour more, from another port of the same address.
    OtherPort,
  };

  /// Listens on `host` (a loopback address) at `port`, or at a port the system chooses for 0.
  explicit SntpServer(std::string host = "127.0.0.1", uint16_t port = 0);
  ~SntpServer();

  const std::string& host() const { return host_; }
  uint16_t port() const { return port_; }

  /// How far the time stamps run ahead of the library's clock: T2 by `receive`, T3 by `transmit`.
  void setSkew(std::chrono::milliseconds receive, std::chrono::milliseconds transmit);
  void setSkew(std::chrono::milliseconds skew) { setSkew(skew, skew); }
  /// A silent server takes requests but never answers.
  void setSilent(bool silent);
  void setDecoys(std::vector<Decoy> decoys);

  /// Every request received so far, as it came.
  std::vector<std::vector<uint8_t>> requests() const;
  size_t requestCount() const;
  /// Waits, in real time, until `count` requests have come. False when `patience` ran out first.
  [[nodiscard]] bool waitForRequests(size_t count, std::chrono::milliseconds patience = std::chrono::seconds(30));

 private:
  void serve();
  std::vector<uint8_t> answer(const std::vector<uint8_t>& request, Date received,
                              std::chrono::milliseconds extraSkew = {}) const;

  const std::string host_;
  std::unique_ptr<UdpSocket> socket_;
  /// Where the OtherPort decoy comes from.
  std::unique_ptr<UdpSocket> otherSocket_;
  uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable requestArrived_;
  std::chrono::milliseconds receiveSkew_{0};
  std::chrono::milliseconds transmitSkew_{0};
  bool silent_ = false;
  std::vector<Decoy> decoys_;
  std::vector<std::vector<uint8_t>> requests_;

  std::thread thread_;
};

}  // namespace brio::test
