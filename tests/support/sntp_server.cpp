/*
 * Runs a small UDP time server for tests, with one background thread that receives, records and
 * answers requests. Construction binds two sockets and starts the thread only if both succeed;
 * destruction closes the main socket and joins. For each datagram the loop stores the bytes, wakes
 * waiting tests, then sends the configured decoys followed by the real answer, unless told to be
 * silent. Test threads and the loop share the skews, silence flag, decoys and request log under
 * one mutex.
 */
#include "tests/support/sntp_server.h"

#include <gtest/gtest.h>

namespace brio::test {
namespace {

constexpr size_t kMessageSize = 48;
/// Leap indicator 0, version 3, mode 4: a server's answer.
constexpr uint8_t kServerAnswerHeader = 0x1C;
constexpr int64_t kSecondsFrom1900To1970 = 2'208'988'800;

void putBigEndian32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

/// A date as an NTP time stamp: seconds since 1900, then their binary fraction.
void putTimestamp(std::vector<uint8_t>& bytes, size_t offset, Date date) {
  // Half a second past 1970 gives 500,000,000 ns, and (500,000,000 << 32) / 1,000,000,000 =
  // 0x80000000, half of the 32-bit fraction. Flooring keeps the remainder non-negative for dates
  // before 1970 too, and being below 2^30 it survives the shift in 64 bits.
  const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch());
  const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  const auto nanoseconds = static_cast<uint64_t>((sinceEpoch - seconds).count());
  putBigEndian32(bytes, offset, static_cast<uint32_t>(seconds.count() + kSecondsFrom1900To1970));
  putBigEndian32(bytes, offset + 4, static_cast<uint32_t>((nanoseconds << 32) / 1'000'000'000));
}

// Failure is reported to the running test and returned as null, so callers must check the result.
std::unique_ptr<UdpSocket> boundSocket(const std::string& host, uint16_t port) {
  const auto address = SocketAddress::fromText(host, port);
  if (!address) ADD_FAILURE() << "not an address: " << host;
  if (!address) return nullptr;
  std::error_code error;
  auto socket = UdpSocket::open(address->family(), error);
  if (socket) error = socket->bind(*address);
  if (error) ADD_FAILURE() << "cannot listen on " << host << ":" << port << ": " << error.message();
  return error ? nullptr : std::move(socket);
}

}  // namespace

SntpServer::SntpServer(std::string host, uint16_t port)
    : host_(std::move(host)), socket_(boundSocket(host_, port)), otherSocket_(boundSocket(host_, 0)) {
  if (!socket_ || !otherSocket_) return;
  // Read back from the socket, because a requested port of 0 is replaced by one the system picks.
  port_ = socket_->localAddress()->port();
  thread_ = std::thread(&SntpServer::serve, this);
}

SntpServer::~SntpServer() {
  // The serving loop ends only when receive fails, so the close must come before the join, which
  // would otherwise wait forever.
  if (socket_) socket_->close();
  if (thread_.joinable()) thread_.join();
}

void SntpServer::setSkew(std::chrono::milliseconds receive, std::chrono::milliseconds transmit) {
  std::lock_guard lock(mutex_);
  receiveSkew_ = receive;
  transmitSkew_ = transmit;
}

void SntpServer::setSilent(bool silent) {
  std::lock_guard lock(mutex_);
  silent_ = silent;
}

void SntpServer::setDecoys(std::vector<Decoy> decoys) {
  std::lock_guard lock(mutex_);
  decoys_ = std::move(decoys);
}

std::vector<std::vector<uint8_t>> SntpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t SntpServer::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

bool SntpServer::waitForRequests(size_t count, std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  // Counts requests since construction, so ones that came before the call satisfy it at once.
  return requestArrived_.wait_for(lock, patience, [&] { return requests_.size() >= count; });
}

void SntpServer::serve() {
  std::vector<uint8_t> buffer(512);
  for (;;) {
    UdpSocket::Datagram datagram;
    if (const auto error = socket_->receive(buffer, datagram)) {
      if (error != std::errc::operation_canceled) ADD_FAILURE() << "SNTP server: " << error.message();
      return;
    }
    const Date received = currentDate();
    const std::vector<uint8_t> request(buffer.begin(), buffer.begin() + std::min(datagram.size, buffer.size()));
    bool silent = false;
    std::vector<Decoy> decoys;
    {
      // Settings are copied and the lock released before sending: `answer` takes the same
      // non-recursive mutex and would deadlock. Silent requests are still logged and counted.
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      silent = silent_;
      decoys = decoys_;
    }
    requestArrived_.notify_all();
    if (silent || !datagram.sender) continue;

    const auto& client = *datagram.sender;
    for (const Decoy decoy : decoys) {
      switch (decoy) {
        case Decoy::Short: {
          auto bytes = answer(request, received);
          bytes.pop_back();
          (void)socket_->sendTo(bytes, client);
          break;
        }
        case Decoy::ZeroTimestamps: {
          auto bytes = answer(request, received);
          // Clears bytes 32 to 47 and leaves the echoed originate field intact.
          std::fill(bytes.begin() + 32, bytes.end(), 0);
          (void)socket_->sendTo(bytes, client);
          break;
        }
        case Decoy::OtherPort: (void)otherSocket_->sendTo(answer(request, received, std::chrono::hours(1)), client);
      }
    }
    (void)socket_->sendTo(answer(request, received), client);
  }
}

std::vector<uint8_t> SntpServer::answer(const std::vector<uint8_t>& request, Date received,
                                        std::chrono::milliseconds extraSkew) const {
  std::chrono::milliseconds receiveSkew, transmitSkew;
  {
    std::lock_guard lock(mutex_);
    receiveSkew = receiveSkew_ + extraSkew;
    transmitSkew = transmitSkew_ + extraSkew;
  }
  std::vector<uint8_t> bytes(kMessageSize, 0);
  bytes[0] = kServerAnswerHeader;
  bytes[1] = 1;  // Stratum 1: a reference clock of its own.
  // The originate field echoes the request's transmit field, as a server does.
  if (request.size() >= kMessageSize) std::copy(request.begin() + 40, request.begin() + 48, bytes.begin() + 24);
  putTimestamp(bytes, 32, received + receiveSkew);
  // Read afresh for each answer, unlike the arrival time above. With a frozen clock, skews of 100
  // and 300 ms make a client compute an offset of (100 + 300) / 2 = 200 ms.
  putTimestamp(bytes, 40, currentDate() + transmitSkew);
  return bytes;
}

}  // namespace brio::test
