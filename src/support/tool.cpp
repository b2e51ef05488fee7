#include "support/tool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <future>
#include <mutex>

#include <arpa/inet.h>

#include <brio/log_manager.h>
#include <brio/run_loop.h>

#include "platform/dispatch_queue.h"
#include "platform/guarded.h"
#include "platform/headers.h"
#include "platform/saturate.h"
#include "platform/text.h"
#include "platform/url.h"
#include "platform/value.h"
#include "support/log.h"

namespace brio {

unsigned long shouldLogToConsoleLevel = 2;

namespace {

using Callback = std::shared_ptr<const KRPTool::OrvaCallback>;

/// What the log entry point keeps for the process. Never destroyed: threads still write lines during exit.
struct LogState {
  std::atomic<bool> toConsole{false};
  std::atomic<bool> dynamicChange{false};
  /// Set by the first callback installed while `dynamicChange` was on; from then on `turns` is used whenever
  /// `dynamicChange` is on.
  std::atomic<bool> takesTurns{false};
  /// Callback calls and callback replacement take turns here. Recursive, so that a callback may replace itself.
  std::recursive_mutex turns;
  Guarded<Callback> callback;
};

LogState& logState() {
  static auto* const state = new LogState;
  return *state;
}

/// Set on a thread while it runs the app's callback: lines it writes from there skip the callback.
thread_local bool insideCallback = false;

/// The switch is read once per call, so a turn that is taken is also given back.
std::unique_lock<std::recursive_mutex> turnIfTakingTurns(LogState& state) {
  if (state.dynamicChange.load() && state.takesTurns.load()) return std::unique_lock(state.turns);
  return {};
}

unsigned long logLevel() { return std::atomic_ref(shouldLogToConsoleLevel).load(std::memory_order_relaxed); }

void callCallback(unsigned long level, const std::string& tag, const std::string& message) {
  LogState& state = logState();
  const auto turn = turnIfTakingTurns(state);
  const Callback callback = state.callback.get();
  if (!callback || !*callback) return;
  insideCallback = true;
  struct Reset {
    ~Reset() { insideCallback = false; }
  } reset;
  (*callback)(level, tag, message);
}

/// The number that the whole of `text` reads as, when it is a plain decimal number as a number formatter reads it.
std::optional<double> decimalNumber(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789.-") != text.npos) return std::nullopt;
  double number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, std::chars_format::fixed);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(number)) return std::nullopt;
  return number;
}

/// The last piece of the URL's path, or nothing for a text that is no URL or a path without a piece.
std::optional<std::string> lastPathComponent(std::string_view text) {
  const auto url = Url::parse(text);
  if (!url) return std::nullopt;
  auto components = url->pathComponents();
  if (components.empty() || components.back() == "/") return std::nullopt;
  return std::move(components.back());
}

bool convertsAsAddress(int family, std::string_view text) {
  if (text.find('\0') != text.npos) return false;
  std::array<unsigned char, sizeof(in6_addr)> address{};
  return inet_pton(family, std::string(text).c_str(), address.data()) == 1;
}

struct KeyName {
  std::string_view key;
  std::string_view name;
};

// Debug-information keys whose display name differs from the key; every other key shows as itself.
constexpr KeyName kKeyNames[] = {
    {"audio_buffer_time", "audio_buffer_time(s)"},
    {"cdn_ip", "CDN IP"},
    {"download_speed", "download_speed(Kbps)"},
    {"first_frame_cost", "first_frame_cost(ms)"},
    {"play_time", "play_time\uFF08ms\uFF09"},
    {"push_client_default_bitrate", "push_client_default_bitrate(Kbps)"},
    {"push_client_max_bitrate", "push_client_max_bitrate(Kbps)"},
    {"push_client_min_bitrate", "push_client_min_bitrate(Kbps)"},
    {"sei_delay", "sei_delay(ms)"},
    {"video_buffer_time", "video_buffer_time(s)"},
    {"video_download_size", "video_download_size(Byte)"},
    {"video_play_size", "video_play_size(Byte)"},
};

constexpr std::string_view kSessionIdKey = "_session_id";

constexpr std::string_view kCredentialHeaders[] = {header_name::Authorization, header_name::Cookie};

}  // namespace

void KRPTool::reportOrva(unsigned long level, std::string_view tag, std::string_view message) {
  const std::string tagText(tag);
  const std::string messageText(message);
  const bool atLevel = level >= logLevel();

  if (atLevel && !insideCallback) callCallback(level, tagText, messageText);

  if (atLevel || logState().toConsole.load()) {
    // One write, so that lines of different threads don't interleave.
    const std::string line = fmt::format("KRPOrva - Level: {}, Tag: {} Message: {}\n", level, tagText, messageText);
    std::fwrite(line.data(), 1, line.size(), stderr);
  }

  globalQueue(QueuePriority::Default).async([level, tag = tagText, message = messageText] {
    BrioPlayerLogManager::writeLogLevel(level, tag, message);
  });
}

void KRPTool::setOrvaCallback(OrvaCallback callback) {
  LogState& state = logState();
  Callback replacement = callback ? std::make_shared<const OrvaCallback>(std::move(callback)) : nullptr;
  Callback previous;  // Released after the turn is given back: what it captured may log as it goes.
  std::unique_lock<std::recursive_mutex> turn;
  if (state.dynamicChange.load()) {
    state.takesTurns.store(true);
    turn = std::unique_lock(state.turns);
  }
  state.callback.with([&](Callback& current) { previous = std::exchange(current, std::move(replacement)); });
}

void KRPTool::setLogLevel(unsigned long level) {
  std::atomic_ref(shouldLogToConsoleLevel).store(level, std::memory_order_relaxed);
}

void KRPTool::setShouldLogToConsole(bool enabled) { logState().toConsole.store(enabled); }

void KRPTool::setShouldDynamicChangeLogCallbackValue(bool enabled) { logState().dynamicChange.store(enabled); }

Value KRPTool::parse_SEI(std::string_view text) {
  if (text.starts_with("JSON")) text.remove_prefix(4);
  return parseJsonObject(text);
}

int64_t KRPTool::sumIntArray(const Value& array) {
  int64_t sum = 0;
  if (!array.is_array()) return sum;
  for (const Value& element : array) sum += intValue(element);
  return sum;
}

std::string KRPTool::parseStreamNameFromURL(std::string_view url) {
  std::string name = lastPathComponent(url).value_or("none");
  if (name == "none") return name;
  if (const size_t underscore = name.find('_'); underscore != name.npos) return name.substr(0, underscore);
  if (const size_t dot = name.find('.'); dot != name.npos) return name.substr(0, dot);
  return name;
}

// Never destroyed: work may still be queued on them while the process exits.
DispatchQueue& get_krp_queue() {
  static auto* const queue = new DispatchQueue("com.xv.qzm.qzvideolive");
  return *queue;
}

DispatchQueue& get_stall_queue() {
  static auto* const queue = new DispatchQueue("com.xv.qzm.stall");
  return *queue;
}

DispatchQueue& get_upload_queue() {
  static auto* const queue = new DispatchQueue("com.xv.qzm.upload");
  return *queue;
}

void performDelegateMethod(std::function<void()> call, bool onMain) {
  if (!call) return;
  if (onMain) {
    main_loop::post(std::move(call));
  } else {
    get_krp_queue().async(std::move(call));
  }
}

void dispatch_on_main_queue(std::function<void()> block, KRPDispatchMode mode) {
  if (!block) return;
  if (main_loop::isCurrent()) return block();
  switch (mode) {
    case KRPDispatchMode::Async: return main_loop::post(std::move(block));
    case KRPDispatchMode::Sync: {
      // Shared with the posted task, which may still be finishing after the waiting thread has moved on.
      const auto task = std::make_shared<std::packaged_task<void()>>(std::move(block));
      auto done = task->get_future();
      main_loop::post([task] { (*task)(); });
      return done.get();
    }
  }
  log::warning("{}: Unknown KRPDispatchMode.", "KRPTool");
  block();
}

int64_t getTimeStamp() { return krp_timestamp(currentDate()); }

const Value* krp_checkNSNull(const Value* value) { return value != nullptr && !value->is_null() ? value : nullptr; }

Date krp_dateWithTimestamp(int64_t milliseconds) {
  constexpr int64_t kTicksPerMillisecond = Date::duration(std::chrono::milliseconds(1)).count();
  return Date(Date::duration(saturatingMul(milliseconds, kTicksPerMillisecond)));
}

int64_t krp_currentTimestamp() { return krp_timestamp(currentDate()); }

int64_t krp_timestamp(Date date) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

int64_t krp_timestamp(const std::optional<Date>& date) { return date ? krp_timestamp(*date) : 0; }

int64_t krp_relativeTimestampSinceDate(Date date, const std::optional<Date>& other) {
  return saturatingSub(krp_timestamp(date), krp_timestamp(other));
}

std::optional<std::string> krp_JSONString(const Value& dictionary) {
  if (!dictionary.is_object()) {
    log::warning("{}: {} create json data failed with error: {} ", dictionary.type_name(), describe(dictionary),
                 "not a dictionary");
    return std::nullopt;
  }
  std::string text = writeJson(dictionary);
  std::erase_if(text, [](char c) { return c == ' ' || c == '\r' || c == '\n'; });
  return text;
}

bool isIPv4Address(std::string_view text) { return convertsAsAddress(AF_INET, text); }

bool isIPv6Address(std::string_view text) { return convertsAsAddress(AF_INET6, text); }

bool isIPAddress(std::string_view text) { return isIPv4Address(text) || isIPv6Address(text); }

std::string keyDescription(std::string_view key) {
  for (const KeyName& row : kKeyNames) {
    if (row.key == key) return std::string(row.name);
  }
  return std::string(key);
}

Value krp_JSONObject(std::string_view text) { return parseJsonObject(text); }

Value extractAVPHStreamInfo(std::string_view text) {
  Value streams = Value::array();
  for (const std::string& group : split(text, ";")) {
    Value stream = Value::object();
    for (const std::string& piece : split(group, ",")) {
      const std::vector<std::string> fields = split(piece, ":");
      if (fields.size() != 2) continue;
      const std::string& text = fields[1];
      const auto number = decimalNumber(text);
      if (number && saturate<int64_t>(*number) != 0) {
        stream[fields[0]] = leadingInteger(text);
      } else if (text == "0") {
        stream[fields[0]] = 0;
      } else {
        stream[fields[0]] = text;
      }
    }
    streams.push_back(std::move(stream));
  }
  return streams;
}

std::optional<std::string> getStreamName(std::string_view url) {
  auto component = lastPathComponent(url);
  if (!component) return std::nullopt;
  const size_t dot = component->rfind('.');
  if (dot == component->npos) return std::nullopt;
  return component->substr(0, dot);
}

namespace {

/// Where the query parameter named "_session_id" begins, at `from` or later; npos without one. A parameter whose
/// name only ends in it ("app_session_id") is another parameter.
size_t findSessionIdParameter(std::string_view url, size_t from = 0) {
  for (size_t at = url.find(kSessionIdKey, from); at != url.npos; at = url.find(kSessionIdKey, at + 1)) {
    const size_t after = at + kSessionIdKey.size();
    const bool nameStarts = at == 0 || url[at - 1] == '?' || url[at - 1] == '&';
    const bool nameEnds = after == url.size() || url[after] == '=' || url[after] == '&';
    if (nameStarts && nameEnds) return at;
  }
  return url.npos;
}

}  // namespace

std::optional<std::string> getSessionID(std::string_view url) {
  const size_t start = findSessionIdParameter(url);
  if (start == url.npos) return std::nullopt;
  const size_t end = url.find('&', start);
  return std::string(url.substr(start, end == url.npos ? url.npos : end - start));
}

std::string krp_stringByRemoveSessionID(std::string_view url) {
  std::string result(url);
  for (size_t at = findSessionIdParameter(result); at != result.npos; at = findSessionIdParameter(result, at)) {
    const size_t end = result.find('&', at);
    const size_t length = (end == result.npos ? result.size() : end) - at;
    if (at > 0 && result[at - 1] == '&') {
      // "&_session_id=..." goes with the "&" before it.
      result.erase(at - 1, length + 1);
      --at;
    } else if (end != result.npos) {
      // The first parameter, with others behind it: it goes with the "&" after it.
      result.erase(at, length + 1);
    } else {
      // The only parameter: it goes with its "?".
      const bool afterQuestionMark = at > 0 && result[at - 1] == '?';
      result.erase(afterQuestionMark ? at - 1 : at, afterQuestionMark ? length + 1 : length);
      break;
    }
  }
  return result;
}

bool isCredentialHeader(std::string_view name) {
  return std::ranges::any_of(kCredentialHeaders,
                             [name](std::string_view credential) { return equalsIgnoringCase(name, credential); });
}

Timer krp_timerWithTimeInterval(Seconds interval, bool repeats, std::function<void()> block) {
  if (!block) block = [] {};
  return Timer(interval, repeats, std::move(block));
}

Timer krp_scheduledTimerWithTimeInterval(Seconds interval, bool repeats, std::function<void()> block) {
  Timer timer = krp_timerWithTimeInterval(interval, repeats, std::move(block));
  timer.schedule();
  return timer;
}

Value BrioPlayerCrashSymbol::getSymbols() {
  const auto address = [](const void* code) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(code)); };
  return {{"BrioPlayer", {{"start", address(BrioPlayerBeginSymbol())}, {"end", address(BrioPlayerEndSymbol())}}}};
}

}  // namespace brio
