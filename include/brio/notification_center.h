#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <brio/export.h>
#include <brio/subscription.h>
#include <brio/value.h>

namespace brio {

struct Notification {
  std::string name;
  /// Who posted it. An identity to compare, never to dereference.
  const void* sender = nullptr;
  /// A dictionary, or null.
  Value userInfo;
};

/// A host posts these when its window leaves and re-enters the screen.
inline constexpr char kApplicationDidEnterBackgroundNotification[] = "ApplicationDidEnterBackgroundNotification";
inline constexpr char kApplicationWillEnterForegroundNotification[] = "ApplicationWillEnterForegroundNotification";

/// The process-wide notification centre. Handlers run on the main loop only.
namespace notification_center {

/// Calls `handler` for every notification of that name, from any sender. Main thread.
BRIO_EXPORT Subscription observe(std::string_view name, std::function<void(const Notification&)> handler);
/// The same for the notifications of one sender.
BRIO_EXPORT Subscription observe(std::string_view name, const void* sender,
                                 std::function<void(const Notification&)> handler);

/// On the main thread, calls the handlers before it returns, oldest first. From any other, posts that to the
/// main loop.
BRIO_EXPORT void post(const Notification& notification);

}  // namespace notification_center
}  // namespace brio
