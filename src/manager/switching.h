#pragma once

namespace brio {

class KRPManager;

/// Manual, smooth and automatic resolution switching, and the stall-driven and start-up degrades.
///
/// One of the concerns a player is split into; owned by the player's internals and used on the main loop unless a
/// comment says otherwise. Reaches the other concerns and the shared state through `internalsOf(manager)`.
class KRPManagerSwitching {
 public:
  explicit KRPManagerSwitching(KRPManager& manager) : manager_(manager) {}
  KRPManagerSwitching(const KRPManagerSwitching&) = delete;
  KRPManagerSwitching& operator=(const KRPManagerSwitching&) = delete;

 private:
  KRPManager& manager_;
};

}  // namespace brio
