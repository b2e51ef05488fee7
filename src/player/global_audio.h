#pragma once

#include <atomic>

namespace brio {

/// The process-wide global mute: while set, every prepared player renders its audio to the silent device, and
/// stop records report it. Written by the player objects' class-level setter; read anywhere, any thread.
inline std::atomic<bool> kKRPEnableGloablDummyVoice{false};

}  // namespace brio
