#pragma once

namespace brio {

class KRPManager;

/// Play, pause, stop, close, reset, item replacement and the RTS preload.
///
/// One of the concerns a player is split into; owned by the player's internals and used on the main loop unless a
/// comment says otherwise. Reaches the other concerns and the shared state through `internalsOf(manager)`.
class KRPManagerPlayback {
 public:
  explicit KRPManagerPlayback(KRPManager& manager) : manager_(manager) {}
  KRPManagerPlayback(const KRPManagerPlayback&) = delete;
  KRPManagerPlayback& operator=(const KRPManagerPlayback&) = delete;

 private:
  KRPManager& manager_;
};

}  // namespace brio
