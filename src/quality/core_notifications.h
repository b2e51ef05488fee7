#pragma once

#include <string_view>
#include <vector>

#include <brio/notification_center.h>
#include <brio/subscription.h>

// The player core's process-wide quality notifications, turned into figures, events and records of one access log.
// Registered for any sender when the log is made; every handler then keeps only what its own item's core posted,
// since several players may play in one process. Handlers run on the main loop, where the notification centre
// delivers them.

namespace brio {

class KRPPlayerItemAccessLog;

class KRPAccessLogNotifications {
 public:
  /// Owned by `log`, which outlives it; registers at once and unregisters when destroyed.
  explicit KRPAccessLogNotifications(KRPPlayerItemAccessLog& log);
  KRPAccessLogNotifications(const KRPAccessLogNotifications&) = delete;
  KRPAccessLogNotifications& operator=(const KRPAccessLogNotifications&) = delete;

  // The handlers, each for the notifications named in the constructor.

  void logPlaySpeedChange(const Notification& notification);
  /// Replaces the current pull attempt's response headers with those of the notification's text.
  void parseResponseHeaders(const Notification& notification);
  void handleAudioSilenceNotification(const Notification& notification);
  void handleVideoCodecParameterSetDidReceiveNotification(const Notification& notification);
  void logNoVARenderBeforFirstFrame(const Notification& notification);
  void logNoVARenderInPlaying(const Notification& notification);
  void handleAVOutSyncNotification(const Notification& notification);
  void handleVQScoreNotification(const Notification& notification);
  void handleAudioMetricResultNotification(const Notification& notification);

  /// Hands the audio analyser's result (JSON text of a dictionary) to the statistics' event after or before the
  /// audio effects. Text that is no dictionary is ignored.
  void updateAudioeMetric(std::string_view result, bool isAfterAE);
  /// The super-resolution scale of a core index; -1 for an unknown index. A double, so that 1.1 reads 1.1 in a
  /// record.
  static double convertFloatSrScaleType(int64_t index);

 private:
  /// Whether the notification comes from the core of the log's own item.
  bool isFromOwnCore(const Notification& notification) const;

  KRPPlayerItemAccessLog& log_;
  std::vector<Subscription> subscriptions_;
};

}  // namespace brio
