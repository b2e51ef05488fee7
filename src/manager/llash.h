#pragma once

namespace brio {

class KRPManager;

/// LLASH switch requests, the automatic smooth switch and the server-side switch.
///
/// One of the concerns a player is split into; owned by the player's internals and used on the main loop unless a
/// comment says otherwise. Reaches the other concerns and the shared state through `internalsOf(manager)`.
class KRPManagerLLASH {
 public:
  explicit KRPManagerLLASH(KRPManager& manager) : manager_(manager) {}
  KRPManagerLLASH(const KRPManagerLLASH&) = delete;
  KRPManagerLLASH& operator=(const KRPManagerLLASH&) = delete;

 private:
  KRPManager& manager_;
};

}  // namespace brio
