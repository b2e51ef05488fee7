#include "support/counters.h"

#include <array>
#include <atomic>
#include <random>

#include <brio/global_manager.h>
#include <brio/registry.h>

namespace brio {
namespace {

// One read-modify-write each, so concurrent callers get distinct values in the order of their increments.
std::atomic<int32_t> playSessions{0};
std::atomic<int32_t> uploadedEvents{0};

constexpr std::string_view kCountedEventKeys[] = {"start_play",   "first_frame",  "playing",
                                                  "render_stall", "session_stop", "play_stop"};
std::array<std::atomic<int32_t>, std::size(kCountedEventKeys)> eventKeyCounters{};

int32_t next(std::atomic<int32_t>& counter) { return counter.fetch_add(1) + 1; }

}  // namespace

std::string randomUUIDText() {
  std::random_device source;
  std::array<uint8_t, 16> bytes{};
  for (size_t index = 0; index < bytes.size(); index += 4) {
    const uint32_t word = source();
    for (size_t offset = 0; offset < 4; ++offset) bytes[index + offset] = static_cast<uint8_t>(word >> (8 * offset));
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(32);
  for (uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0f];
  }
  return text;
}

int32_t getPlaySessionIndex() { return next(playSessions); }

int32_t getUploadLogEventIndex() { return next(uploadedEvents); }

int32_t getUploadLogEventKeyIndex(std::optional<std::string_view> eventKey) {
  if (!eventKey) return -1;
  for (size_t index = 0; index < std::size(kCountedEventKeys); ++index) {
    if (*eventKey == kCountedEventKeys[index]) return next(eventKeyCounters[index]);
  }
  return -1;
}

const std::string& getAppSessionUUID() {
  static const std::string* const uuid = new std::string(randomUUIDText());  // Kept for exiting threads.
  return *uuid;
}

const std::string& getAppSessionAppID() {
  static const std::string* const identifier = [] {
    auto registered = registry::make(kAppIdentifierComponent);
    return new std::string(registered ? *registered : std::string());
  }();
  return *identifier;
}

}  // namespace brio
