#pragma once

namespace brio {

class KRPManager;

/// The optional modules' extension points (absent by default; a host installs them) and the bridge to the strategy
/// module.
///
/// One of the concerns a player is split into; owned by the player's internals and used on the main loop unless a
/// comment says otherwise. Reaches the other concerns and the shared state through `internalsOf(manager)`.
class KRPManagerModules {
 public:
  explicit KRPManagerModules(KRPManager& manager) : manager_(manager) {}
  KRPManagerModules(const KRPManagerModules&) = delete;
  KRPManagerModules& operator=(const KRPManagerModules&) = delete;

 private:
  KRPManager& manager_;
};

}  // namespace brio
