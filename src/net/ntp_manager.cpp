#include "net/ntp_manager.h"

#include <cstdio>

#include <fmt/format.h>

#include "support/tool.h"

namespace brio {

std::shared_ptr<ZyNTPManager> ZyNTPManager::create(uint16_t port) {
  return std::make_shared<ZyNTPManager>(Passkey{}, port);
}

ZyNTPManager::ZyNTPManager(Passkey, uint16_t port) : port_(port) {}

ZyNTPManager::~ZyNTPManager() {
  std::lock_guard lock(mutex_);
  stopTimeSync();
}

void ZyNTPManager::startWithServerList(std::vector<std::string> servers, std::weak_ptr<ZyNTPManagerDelegate> delegate) {
  std::lock_guard lock(mutex_);
  if (started_) return;
  client_ = std::make_shared<ZyNTPUDPClient>(kClientTimeout, port_);
  servers_ = std::move(servers);
  startTimeSync();
  delegate_ = std::move(delegate);
  started_ = true;
}

void ZyNTPManager::stop() {
  std::lock_guard lock(mutex_);
  started_ = false;
  stopTimeSync();
}

bool ZyNTPManager::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

std::vector<std::string> ZyNTPManager::sdkNTPServerURL() const {
  std::lock_guard lock(mutex_);
  return servers_;
}

int32_t ZyNTPManager::sdkNTPTimeDiff() const {
  std::lock_guard lock(mutex_);
  return timeDiff_;
}

std::shared_ptr<ZyNTPManagerDelegate> ZyNTPManager::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

std::shared_ptr<ZyNTPUDPClient> ZyNTPManager::ntpClient() const {
  std::lock_guard lock(mutex_);
  return client_;
}

void ZyNTPManager::startTimeSync() {
  // The timer holds the manager weakly: it is the manager's owner, not its timer, that keeps it.
  ntpTask_ = Timer(kRoundInterval, true, [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->timerFired();
  });
  ntpTask_.schedule(Seconds(0));
}

void ZyNTPManager::stopTimeSync() { ntpTask_.invalidate(); }

void ZyNTPManager::timerFired() {
  std::lock_guard lock(mutex_);
  if (!started_ || roundWaiting_) return;
  roundWaiting_ = true;
  queue_.async([self = shared_from_this()] { self->runRound(); });
}

void ZyNTPManager::runRound() {
  std::shared_ptr<ZyNTPUDPClient> client;
  std::vector<std::string> servers;
  {
    std::lock_guard lock(mutex_);
    roundWaiting_ = false;
    if (!started_) return;
    client = client_;
    servers = servers_;
  }
  startNTP(*client, servers);
}

void ZyNTPManager::startNTP(ZyNTPUDPClient& client, const std::vector<std::string>& servers) {
  std::optional<Error> error;
  const bool answered = client.openWithServerAddresses(servers, error);
  if (error) {
    fmt::print(stderr, "Failed to open NTP client: {}\n", error->description());
    return;
  }
  if (!answered) return;

  const int64_t arrival = krp_currentTimestamp();
  const NtpMessage& message = client.getMessage();
  // ((T2 - T1) + (T3 - T4)) / 2 in 32-bit arithmetic: the differences wrap, which keeps the result exact for
  // offsets within about twelve days, and the halving truncates toward zero.
  const uint32_t sum = static_cast<uint32_t>(message.receiveTimestamp - message.originateTimestamp) +
                       static_cast<uint32_t>(message.transmitTimestamp - arrival);
  const int32_t offset = static_cast<int32_t>(sum) / 2;

  std::shared_ptr<ZyNTPManagerDelegate> delegate;
  {
    std::lock_guard lock(mutex_);
    timeDiff_ = offset;
    delegate = delegate_.lock();
  }
  fmt::print(stderr, "sdkNTPTimeDiff: {}\n", offset);
  if (delegate) delegate->manager(*this, offset);
}

}  // namespace brio
