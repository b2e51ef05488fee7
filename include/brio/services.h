#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <brio/dispatch_queue.h>
#include <brio/export.h>
#include <brio/value.h>

// Process-wide services that the library shares with hosts and optional modules: the log level, the serial work
// queues, main-thread dispatch, time stamps, the counters and identifiers that number quality records, and the
// address range of the library's code for a crash reporter. Every one is safe from any thread.

namespace brio {

/// The log level: a line reaches the app's callback and the console when its level is at least this. Initially 2.
/// Levels: 1 traces the entry of an operation, 2 information, 3 warning, 4 error. The library reads and writes it
/// atomically; a host that writes it directly should do so before the first player exists.
extern "C" BRIO_EXPORT unsigned long shouldLogToConsoleLevel;

// Serial queues, created at the first call and never destroyed. `get_krp_queue` carries asynchronous option
// application and listener calls; the other two are exported for hosts and optional modules.

extern "C" BRIO_EXPORT DispatchQueue& get_krp_queue();
extern "C" BRIO_EXPORT DispatchQueue& get_stall_queue();
extern "C" BRIO_EXPORT DispatchQueue& get_upload_queue();

/// Hands a listener call to the work queue (`onMain` false) or to the main loop; what the call captures is held
/// until it has run.
BRIO_EXPORT void performDelegateMethod(std::function<void()> call, bool onMain);

enum class KRPDispatchMode : int { Sync = 0, Async = 1 };

/// On the main thread, runs `block` at once in either mode. Elsewhere, Async posts it to the main loop and
/// returns, Sync waits until the main loop has run it. Any other mode logs a warning and runs it at once.
BRIO_EXPORT void dispatch_on_main_queue(std::function<void()> block, KRPDispatchMode mode);

/// Milliseconds since 1970, from the library's clock.
extern "C" BRIO_EXPORT int64_t getTimeStamp();

/// Null for a value that is null or absent, else the value.
BRIO_EXPORT const Value* krp_checkNSNull(const Value* value);

/// The next play-session number.
BRIO_EXPORT int32_t getPlaySessionIndex();
/// The next number of a record delivered by any player of the process.
BRIO_EXPORT int32_t getUploadLogEventIndex();
/// The next number of records of this event key, for "start_play", "first_frame", "playing", "render_stall",
/// "session_stop" and "play_stop", each counted apart; -1, and nothing counted, for any other key or none.
BRIO_EXPORT int32_t getUploadLogEventKeyIndex(std::optional<std::string_view> eventKey);
/// A random identifier made at the first call: 32 lower-case hexadecimal digits.
BRIO_EXPORT const std::string& getAppSessionUUID();
/// The host's application identifier, asked once from the component it registers; empty without one.
BRIO_EXPORT const std::string& getAppSessionAppID();

// Where the library's own code lies in memory, for a host's crash reporter. The two markers are the first and the
// last function of the library's code; each answers its own address.

extern "C" BRIO_EXPORT const void* BrioPlayerBeginSymbol();
extern "C" BRIO_EXPORT const void* BrioPlayerEndSymbol();

class BRIO_EXPORT BrioPlayerCrashSymbol {
 public:
  /// {"BrioPlayer": {"start": <begin marker's address>, "end": <end marker's address>}}, as unsigned numbers.
  static Value getSymbols();
};

}  // namespace brio
