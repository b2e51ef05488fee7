#pragma once

#include <vector>

#include <brio/notification_center.h>
#include <brio/subscription.h>

// The player core's process-wide quality notifications, turned into figures, events and records of one access log.
// Registered for any sender when the log is made; a handler that only counts its own item's core checks the
// sender. Handlers run on the main loop.

namespace brio {

class KRPPlayerItemAccessLog;

class KRPAccessLogNotifications {
 public:
  /// Owned by `log`, which outlives it; registers at once and unregisters when destroyed.
  explicit KRPAccessLogNotifications(KRPPlayerItemAccessLog& log);
  KRPAccessLogNotifications(const KRPAccessLogNotifications&) = delete;
  KRPAccessLogNotifications& operator=(const KRPAccessLogNotifications&) = delete;

 private:
  KRPPlayerItemAccessLog& log_;
  std::vector<Subscription> subscriptions_;
};

}  // namespace brio
