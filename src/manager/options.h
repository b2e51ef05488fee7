#pragma once

namespace brio {

class KRPManager;

/// The option dispatcher (`setOptionValue` by option number) and the operations forwarded to the controller and the
/// facade.
///
/// One of the concerns a player is split into; owned by the player's internals and used on the main loop unless a
/// comment says otherwise. Reaches the other concerns and the shared state through `internalsOf(manager)`.
class KRPManagerOptions {
 public:
  explicit KRPManagerOptions(KRPManager& manager) : manager_(manager) {}
  KRPManagerOptions(const KRPManagerOptions&) = delete;
  KRPManagerOptions& operator=(const KRPManagerOptions&) = delete;

 private:
  KRPManager& manager_;
};

}  // namespace brio
