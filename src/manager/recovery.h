#pragma once

namespace brio {

class KRPManager;

/// Errors, the retry timer and its two modes, network switching.
///
/// One of the concerns a player is split into; owned by the player's internals and used on the main loop unless a
/// comment says otherwise. Reaches the other concerns and the shared state through `internalsOf(manager)`.
class KRPManagerRecovery {
 public:
  explicit KRPManagerRecovery(KRPManager& manager) : manager_(manager) {}
  KRPManagerRecovery(const KRPManagerRecovery&) = delete;
  KRPManagerRecovery& operator=(const KRPManagerRecovery&) = delete;

 private:
  KRPManager& manager_;
};

}  // namespace brio
