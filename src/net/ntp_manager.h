#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <brio/dispatch_queue.h>

#include "net/ntp_client.h"
#include "platform/clock.h"
#include "platform/timer.h"

namespace brio {

class ZyNTPManager;

/// Told each clock offset that a round measures.
class ZyNTPManagerDelegate {
 public:
  virtual ~ZyNTPManagerDelegate() = default;

  /// Called on the manager's queue "NTP_TASK", once per answered round. `ntpTimeUpdate` is the server's clock
  /// minus the device's, in milliseconds.
  virtual void manager([[maybe_unused]] ZyNTPManager& manager, [[maybe_unused]] int32_t ntpTimeUpdate) {}
};

/// Measures, once a second while started, the offset between the device's clock and that of the first server in
/// a list that answers, and tells the delegate.
///
/// Rounds run one at a time on the manager's own serial queue "NTP_TASK" and block it while they wait for an
/// answer; firings that come while a round runs fold into one. The one-second timer runs on the main loop, on
/// the library's clock, like every timer of the library, so that one clock (a test's manual one) paces the rounds;
/// the tick only hands a round to the queue. Start and stop may be called from any thread; stop doesn't interrupt a
/// round that has begun, but no round begins after it. A round keeps the manager alive while it runs; the timer
/// doesn't, and the manager stops when its last owner lets it go.
class ZyNTPManager : public std::enable_shared_from_this<ZyNTPManager> {
  struct Passkey {};

 public:
  /// The client's time-out, in milliseconds.
  static constexpr int32_t kClientTimeout = 10000;
  static constexpr Seconds kRoundInterval{1};

  /// `port` is where the servers listen: the SNTP port but in tests.
  static std::shared_ptr<ZyNTPManager> create(uint16_t port = kNtpPort);

  ZyNTPManager(Passkey, uint16_t port);
  ~ZyNTPManager();
  ZyNTPManager(const ZyNTPManager&) = delete;
  ZyNTPManager& operator=(const ZyNTPManager&) = delete;

  /// Unless started: a new client, the server list (in order of preference) and the delegate (held weakly) are
  /// kept, and the rounds begin at once. While started, changes nothing.
  void startWithServerList(std::vector<std::string> servers, std::weak_ptr<ZyNTPManagerDelegate> delegate);
  /// Ends the rounds. The client and its last exchange are kept; a later start makes a new client.
  void stop();

  bool started() const;
  std::vector<std::string> sdkNTPServerURL() const;
  /// The last offset measured, in milliseconds; 0 before the first.
  int32_t sdkNTPTimeDiff() const;
  std::shared_ptr<ZyNTPManagerDelegate> delegate() const;
  /// The client of the current or last start; null before the first.
  std::shared_ptr<ZyNTPUDPClient> ntpClient() const;

 private:
  /// Call with the lock held.
  void startTimeSync();
  void stopTimeSync();
  /// The timer's firing: hands a round to the queue unless one is waiting there already.
  void timerFired();
  /// A round, unless the manager was stopped since it was handed over. On the queue.
  void runRound();
  /// One measurement with `client` against `servers`. On the queue.
  void startNTP(ZyNTPUDPClient& client, const std::vector<std::string>& servers);

  const uint16_t port_;
  DispatchQueue queue_{"NTP_TASK"};

  mutable std::mutex mutex_;
  bool started_ = false;
  /// A round has been handed to the queue and hasn't begun: further firings fold into it.
  bool roundWaiting_ = false;
  std::vector<std::string> servers_;
  int32_t timeDiff_ = 0;
  std::weak_ptr<ZyNTPManagerDelegate> delegate_;
  std::shared_ptr<ZyNTPUDPClient> client_;
  /// The one-second timer while started.
  Timer ntpTask_;
};

}  // namespace brio
