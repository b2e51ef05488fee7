#include <atomic>

#include <brio/services.h>

namespace brio {

// Written by the player class's global mute on the app's thread; read by every player's start and stop records.
std::atomic<bool> kKRPEnableGloablDummyVoice{false};

}  // namespace brio
