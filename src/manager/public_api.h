#pragma once

#include <memory>
#include <optional>
#include <string>

#include <brio/player_frame.h>
#include <brio/value.h>

// What the public face of a player does for the rest of the library: the public configuration and the app's
// properties applied at play, and frames handed to the app's observer. It keeps no state: every value lives in the
// player, its controller, its facade or the process-wide stores.
//
// Main loop, except the two frame hand-offs, which the engine's threads call.

namespace brio {

class KRPManager;

namespace public_api {

/// Applies the player's configuration object at play: hardware decode, live DNS, network time-out, the retry
/// interval and count, and the statistics timer (started once, left running after).
void configConfiguration(KRPManager& manager);

/// Routes one of the app's properties to a player option, a process-wide setting or the NTP state; a key it
/// doesn't know, or a value of the wrong kind for its key, is ignored. The play path calls it for each entry of the
/// public option set.
void _setProperty(KRPManager& manager, const std::string& key, const Value& value);
/// The option keys; true when `key` is one of them, whether or not its value was accepted.
bool setOptions(KRPManager& manager, const std::string& key, const Value& value);
/// The setting keys, likewise. A write changes the settings of every player.
bool setSettings(const std::string& key, const Value& value);
/// A number as it is; a text as 1 when it is "1" and 0 otherwise; nothing for any other value.
std::optional<Value> convertBoolNumber(const Value& value);

/// Hands a rendered picture to the observer: on the calling thread for buffer type 1, else later on the
/// low-priority queue. Nothing happens once the player is gone. Any thread.
void processVideoFrame(KRPManager& manager, std::shared_ptr<BrioPlayerVideoFrame> frame);
/// Hands played samples to the observer on the audio-callback queue, in order. Any thread.
void processAudioFrame(KRPManager& manager, std::shared_ptr<BrioPlayerAudioFrame> frame);

}  // namespace public_api
}  // namespace brio
