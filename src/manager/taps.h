#pragma once

namespace brio {

class KRPManager;

/// The core's callbacks, the video and audio frame taps and the trait objects that carry them.
///
/// One of the concerns a player is split into; owned by the player's internals and used on the main loop unless a
/// comment says otherwise. Reaches the other concerns and the shared state through `internalsOf(manager)`.
class KRPManagerTaps {
 public:
  explicit KRPManagerTaps(KRPManager& manager) : manager_(manager) {}
  KRPManagerTaps(const KRPManagerTaps&) = delete;
  KRPManagerTaps& operator=(const KRPManagerTaps&) = delete;

 private:
  KRPManager& manager_;
};

}  // namespace brio
