#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <brio/export.h>

// Process-wide numbers and identifiers that stamp quality records and stream session identifiers. Any thread;
// each counter starts at 0, hands out its next value from 1 upwards and is never reset.

namespace brio {

/// The next play-session number.
BRIO_EXPORT int32_t getPlaySessionIndex();
/// The next number of a record delivered by any player of the process.
BRIO_EXPORT int32_t getUploadLogEventIndex();
/// The next number of records of this event key, for "start_play", "first_frame", "playing", "render_stall",
/// "session_stop" and "play_stop", each counted apart; -1, and nothing counted, for any other key or none.
BRIO_EXPORT int32_t getUploadLogEventKeyIndex(std::optional<std::string_view> eventKey);
/// A random identifier made at the first call: 32 lower-case hexadecimal digits.
BRIO_EXPORT const std::string& getAppSessionUUID();
/// A new random version 4 UUID in lower case, without its hyphens.
std::string randomUUIDText();
/// The host's application identifier, asked once from the component it registers; empty without one.
BRIO_EXPORT const std::string& getAppSessionAppID();

}  // namespace brio
