/*
 * Delivers notifications by name to handlers on the main loop's thread. A post from another thread
 * queues a copy there and returns without waiting; one made on that thread calls the handlers
 * before it returns.
 */
#include <map>

#include <brio/notification_center.h>
#include <brio/run_loop.h>

#include "platform/observable.h"

namespace brio::notification_center {
namespace {

std::map<std::string, Signal<Notification>>& signals() {
  static auto& byName = *new std::map<std::string, Signal<Notification>>;
  return byName;
}

}  // namespace

Subscription observe(std::string_view name, std::function<void(const Notification&)> handler) {
  return signals()[std::string(name)].subscribe(std::move(handler));
}

Subscription observe(std::string_view name, const void* sender, std::function<void(const Notification&)> handler) {
  return observe(name, [sender, handler = std::move(handler)](const Notification& notification) {
    if (notification.sender == sender) handler(notification);
  });
}

void post(const Notification& notification) {
  if (!main_loop::isCurrent()) return main_loop::post([notification] { post(notification); });
  // Looks the name up with find, as the subscript would add an entry for a name that was never
  // observed.
  if (const auto found = signals().find(notification.name); found != signals().end()) found->second.emit(notification);
}

}  // namespace brio::notification_center
