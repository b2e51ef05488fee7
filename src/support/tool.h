#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <brio/dispatch_queue.h>
#include <brio/export.h>
#include <brio/services.h>
#include <brio/value.h>

#include "platform/clock.h"
#include "platform/timer.h"

// The small process-wide services that the rest of the library leans on: the one entry point for diagnostic lines,
// the serial work queues, calls of listeners on another thread, time stamps, JSON text and string helpers. None of
// them keeps per-player state; what they keep is created on first use and lives as long as the process.

namespace brio {

/// The tag of every internal diagnostic line.
inline constexpr char kLogTag[] = "QzVideoLive";

/// The one entry point for the library's diagnostic lines, its switches, and a few parsers. Any thread.
class KRPTool {
 public:
  using OrvaCallback = std::function<void(unsigned long level, const std::string& tag, const std::string& message)>;

  /// Writes one line: to the app's callback and to the console (stderr) by level, on the calling thread, and
  /// always, later and on a global queue, to the public log manager, so lines may reach its writer out of order.
  ///
  /// A line written from inside the callback skips the callback, so a callback that logs neither recurses nor
  /// waits for itself.
  static void reportOrva(unsigned long level, std::string_view tag, std::string_view message);
  /// Installs the app's log callback; an empty function removes it. A call of the previous callback that has
  /// already begun still finishes.
  static void setOrvaCallback(OrvaCallback callback);

  static void setLogLevel(unsigned long level);
  /// While on, every line goes to the console whatever its level.
  static void setShouldLogToConsole(bool enabled);
  /// While on (once a callback has been installed with it on), callback calls and callback replacement take turns.
  static void setShouldDynamicChangeLogCallbackValue(bool enabled);

  /// An SEI payload text as a dictionary: a leading "JSON" is dropped and the rest parsed. Null unless that gives a
  /// dictionary.
  static Value parse_SEI(std::string_view text);
  /// The sum of the elements' 32-bit integer values; 0 for anything but an array.
  static int64_t sumIntArray(const Value& array);
  /// The last path component of a URL cut before its first "_", else before its first "."; "none" without one.
  static std::string parseStreamNameFromURL(std::string_view url);
};

// Dates and milliseconds since 1970 (signed 64-bit). Conversions truncate toward zero and saturate.

Date krp_dateWithTimestamp(int64_t milliseconds);
int64_t krp_currentTimestamp();
int64_t krp_timestamp(Date date);
/// 0 for no date.
int64_t krp_timestamp(const std::optional<Date>& date);
/// `date` minus `other`; `date` itself without another date.
int64_t krp_relativeTimestampSinceDate(Date date, const std::optional<Date>& other);

/// A dictionary as JSON text without a single space, CR or LF, also none inside its texts ("CDN IP" comes out as
/// "CDNIP"). Nothing, and a warning, for anything but a dictionary.
std::optional<std::string> krp_JSONString(const Value& dictionary);

// String helpers.

/// Addresses as written for the socket interface: no brackets, port or zone.
bool isIPv4Address(std::string_view text);
bool isIPv6Address(std::string_view text);
bool isIPAddress(std::string_view text);
/// The display name of a debug-information key; the key itself when it has none of its own.
std::string keyDescription(std::string_view key);
/// The text parsed as JSON; null unless it is a dictionary.
Value krp_JSONObject(std::string_view text);
/// AVPH stream information, "k:v,k:v;k:v": one dictionary per ";"-separated group. A value is a number when it
/// reads as a decimal number whose integer part isn't 0 (then its integer part), 0 when it is exactly "0", else
/// text. Pieces that aren't one "key:value" are skipped.
Value extractAVPHStreamInfo(std::string_view text);
/// The URL's last path component cut before its last "."; nothing without a URL, a component or a ".".
std::optional<std::string> getStreamName(std::string_view url);
/// The first query parameter named "_session_id", from its name up to the next "&" or the end; nothing without one.
std::optional<std::string> getSessionID(std::string_view url);
/// The URL without its "_session_id" query parameters, each with the "&" or "?" that goes with it.
std::string krp_stringByRemoveSessionID(std::string_view url);
/// What a log line or a record shows in place of a credential.
inline constexpr char kMaskedCredential[] = "***";
/// Whether a request header of this name carries a credential (Authorization, Cookie), in any letter case; no log
/// line or record shows its value.
bool isCredentialHeader(std::string_view name);

// Timers that don't keep their owner alive. They fire on the main loop (see platform/timer.h); a repeating timer
// with an interval of 0 or less fires every Timer::kFallbackInterval.

/// A timer that calls `block`. Capture the owner weakly: the timer keeps nothing else.
Timer krp_timerWithTimeInterval(Seconds interval, bool repeats, std::function<void()> block);
/// The same, scheduled.
Timer krp_scheduledTimerWithTimeInterval(Seconds interval, bool repeats, std::function<void()> block);

/// A timer that calls `selector` on `target`, with `userInfo` when the selector takes it, and does nothing once
/// the target has gone.
template <class Target, class Selector>
Timer krp_timerNoRetainWithTimeInterval(Seconds interval, std::weak_ptr<Target> target, Selector selector,
                                        Value userInfo, bool repeats) {
  return Timer(interval, repeats, [target = std::move(target), selector, userInfo = std::move(userInfo)] {
    const auto strong = target.lock();
    if (!strong) return;
    if constexpr (std::is_invocable_v<Selector, Target&, const Value&>) {
      std::invoke(selector, *strong, userInfo);
    } else {
      std::invoke(selector, *strong);
    }
  });
}

/// The same, scheduled.
template <class Target, class Selector>
Timer krp_scheduledNoRetainTimerWithTimeInterval(Seconds interval, std::weak_ptr<Target> target, Selector selector,
                                                 Value userInfo, bool repeats) {
  Timer timer = krp_timerNoRetainWithTimeInterval(interval, std::move(target), selector, std::move(userInfo), repeats);
  timer.schedule();
  return timer;
}

}  // namespace brio
