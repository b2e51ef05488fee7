#pragma once

namespace brio {

class KRPManager;

/// SEI arrival, the crop area it drives, loudness balance and the NTP client.
///
/// One of the concerns a player is split into; owned by the player's internals and used on the main loop unless a
/// comment says otherwise. Reaches the other concerns and the shared state through `internalsOf(manager)`.
class KRPManagerSEI {
 public:
  explicit KRPManagerSEI(KRPManager& manager) : manager_(manager) {}
  KRPManagerSEI(const KRPManagerSEI&) = delete;
  KRPManagerSEI& operator=(const KRPManagerSEI&) = delete;

 private:
  KRPManager& manager_;
};

}  // namespace brio
