#pragma once

namespace brio {

class KRPManager;

/// The record pipeline from the item's access log to the app, the public statistics and the debug information.
///
/// One of the concerns a player is split into; owned by the player's internals and used on the main loop unless a
/// comment says otherwise. Reaches the other concerns and the shared state through `internalsOf(manager)`.
class KRPManagerMonitoring {
 public:
  explicit KRPManagerMonitoring(KRPManager& manager) : manager_(manager) {}
  KRPManagerMonitoring(const KRPManagerMonitoring&) = delete;
  KRPManagerMonitoring& operator=(const KRPManagerMonitoring&) = delete;

 private:
  KRPManager& manager_;
};

}  // namespace brio
