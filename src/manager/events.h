#pragma once

#include "control/controller_delegate.h"

namespace brio {

class KRPManager;

/// The controller's events that are not errors, and the calls they make to the app's two listeners; the handlers of the
/// core's RTC trace and test notifications.
///
/// One of the concerns a player is split into; owned by the player's internals and used on the main loop unless a
/// comment says otherwise. Reaches the other concerns and the shared state through `internalsOf(manager)`.
class KRPManagerEvents : public KRPPlayerControllerDelegate {
 public:
  explicit KRPManagerEvents(KRPManager& manager) : manager_(manager) {}
  KRPManagerEvents(const KRPManagerEvents&) = delete;
  KRPManagerEvents& operator=(const KRPManagerEvents&) = delete;

 private:
  KRPManager& manager_;
};

}  // namespace brio
