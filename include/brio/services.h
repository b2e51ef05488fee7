#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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
// application and listener calls; the stall and upload queues have no user in the library and are there for hosts
// and optional modules.

extern "C" BRIO_EXPORT DispatchQueue& get_krp_queue();
extern "C" BRIO_EXPORT DispatchQueue& get_stall_queue();
extern "C" BRIO_EXPORT DispatchQueue& get_upload_queue();
/// "com.xv.qzm.seichecker": the bookkeeping of every player's SEI checkers.
BRIO_EXPORT DispatchQueue& get_checker_queue();
/// "com.xv.qzm.audiometricdetect": where every player's audio-metric timer does its work.
BRIO_EXPORT DispatchQueue& get_audio_metric_detect_queue();

/// Hands a listener call to the work queue (`onMain` false) or to the main loop; what the call captures is held
/// until it has run.
BRIO_EXPORT void performDelegateMethod(std::function<void()> call, bool onMain);

namespace detail {
template <class Listener, class Method, class... Arguments>
void performDelegateMethod(bool onMain, std::shared_ptr<Listener> listener, Method method, Arguments... arguments) {
  if (!listener) return;
  brio::performDelegateMethod([listener = std::move(listener), method,
                               ... arguments = std::move(arguments)] { std::invoke(method, *listener, arguments...); },
                              onMain);
}
}  // namespace detail

/// Calls `listener->*method(arguments...)` later, on `get_krp_queue`.
///
/// Listeners are interfaces whose optional operations are virtuals with empty defaults, so calling one that a
/// listener doesn't implement is harmless and there is nothing to ask the listener first. Where it matters whether
/// the listener handles the call, that is the caller's business, asked before it calls this. The call holds the
/// listener and copies of the arguments until it has run; a null listener makes it do nothing.
template <class Listener, class Method, class... Arguments>
void krp_performDelegateMethod(std::shared_ptr<Listener> listener, Method method, Arguments... arguments) {
  detail::performDelegateMethod(false, std::move(listener), method, std::move(arguments)...);
}

/// The same, on the main loop.
template <class Listener, class Method, class... Arguments>
void krp_performDelegateMethodInMain(std::shared_ptr<Listener> listener, Method method, Arguments... arguments) {
  detail::performDelegateMethod(true, std::move(listener), method, std::move(arguments)...);
}

enum class KRPDispatchMode : int { Sync = 0, Async = 1 };

/// On the main thread, runs `block` at once in either mode. Elsewhere, Async posts it to the main loop and
/// returns, Sync waits until the main loop has run it. Any other mode logs a warning and runs it at once.
BRIO_EXPORT void dispatch_on_main_queue(std::function<void()> block, KRPDispatchMode mode);

/// Milliseconds since 1970, from the library's clock.
extern "C" BRIO_EXPORT int64_t getTimeStamp();

/// Null for a value that is null or absent, else the value.
BRIO_EXPORT const Value* krp_checkNSNull(const Value* value);

/// What a player item's count of records since "start_play" reads outside a play.
BRIO_EXPORT inline constexpr int32_t KRPPlayerItemAccessLogCountingStateNotStart = -1;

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

/// The process-wide mute (`KRPManager::setGlobalMute`): while set, each player plays on a silent sound device from
/// its next start, and its records say so.
BRIO_EXPORT extern std::atomic<bool> kKRPEnableGloablDummyVoice;

/// The log hook of the player core: a UTF-8 text and its level. While the setting
/// "live_sdk_player_log_callback_enabled" is on, the engine's own log lines and every quality record, as JSON text
/// at level 2, come through it. Goes to the player class's log callback (`KRPManager::setLogCallback`) when the app
/// set one, else to the library's own log at level 2 with the tag "QzVideoLive". A null text is ignored. Any
/// thread.
extern "C" BRIO_EXPORT void krp_player_log_callback(const char* text, int32_t level);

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
