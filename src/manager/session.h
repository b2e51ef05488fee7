#pragma once

namespace brio {

class KRPManager;

/// The set-up of each play session and the manager's steps into the item's access log: before play, play with a URL and
/// stop; the pull-control message, the stream-IO module's real-time data timer.
///
/// One of the concerns a player is split into; owned by the player's internals and used on the main loop unless a
/// comment says otherwise. Reaches the other concerns and the shared state through `internalsOf(manager)`.
class KRPManagerSession {
 public:
  explicit KRPManagerSession(KRPManager& manager) : manager_(manager) {}
  KRPManagerSession(const KRPManagerSession&) = delete;
  KRPManagerSession& operator=(const KRPManagerSession&) = delete;

 private:
  KRPManager& manager_;
};

}  // namespace brio
