#pragma once

namespace brio {

class KRPManager;

/// Choosing the next variant after an error: backup, lower resolution, format and origin fallbacks, and their history.
///
/// One of the concerns a player is split into; owned by the player's internals and used on the main loop unless a
/// comment says otherwise. Reaches the other concerns and the shared state through `internalsOf(manager)`.
class KRPManagerFallback {
 public:
  explicit KRPManagerFallback(KRPManager& manager) : manager_(manager) {}
  KRPManagerFallback(const KRPManagerFallback&) = delete;
  KRPManagerFallback& operator=(const KRPManagerFallback&) = delete;

 private:
  KRPManager& manager_;
};

}  // namespace brio
