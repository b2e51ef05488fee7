#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include <brio/option_value.h>
#include <brio/value.h>

#include "player/option.h"

// The vocabulary of a stream's SDK parameters ("sdk_params"): one row a key, saying which kind of value the key
// takes and what it does with it. The rows of one concern live in one table (transport, decoding, rendering,
// buffering, ABR, formats, audio, monitoring), and one dispatcher walks the stream's dictionary over all of them.
//
// A row's effect is either a rule the dispatcher applies itself (an option written from the value, read one way or
// another, with a floor or a clamp) or a function, for the keys that have logic of their own. A key absent from
// every table, a value of another kind than its row names, or a number outside its row's floor is ignored without
// a word.
//
// Main loop (the thread that starts the play); nothing here is shared between players.

namespace brio {

class KRPManager;
class KRPPlayer;
class KRPPlayerItem;
class KRPPlayerItemPreferences;
struct SdkRun;

/// The kind of value a key takes; any other kind leaves the key ignored.
enum class SdkValueKind {
  Number,              ///< a number (a boolean counts as one)
  Dictionary,          ///< a dictionary, empty or not
  NonEmptyDictionary,  ///< a dictionary with at least one entry
  Array,
};

/// How a rule reads the number before writing it.
enum class SdkRead {
  Integer,    ///< signed 64-bit, a fraction truncated toward zero, saturated
  Integer32,  ///< signed 32-bit, truncated and saturated
  Float,      ///< 32-bit floating point
  Given,      ///< the value as it came, unchanged (1.0 stays 1.0)
  NonZero,    ///< 1 when the integer is not 0, else 0
  EqualsOne,  ///< 1 when the 32-bit integer is 1, else 0
};

/// What a rule does with a number outside its bound.
enum class SdkBound {
  None,
  IgnoreBelow,    ///< the key is ignored when the integer is below the bound
  IgnoreBelow32,  ///< the same, comparing the 32-bit integer
  RaiseBelow,     ///< a value below the bound is written as the bound (read as the rule reads)
};

/// A key with logic of its own: called with the run and the key's value, already checked to be of the row's kind.
using SdkKeyHandler = void (*)(SdkRun& run, const Value& value);

/// What a row does. Made by the functions below, never by hand.
struct SdkEffect {
  /// A row may name its function, or hold a captureless lambda, alone.
  template <class Function>
  requires std::is_convertible_v<Function, SdkKeyHandler>
  constexpr SdkEffect(Function function) : handler(function) {}  // NOLINT(google-explicit-constructor)
  constexpr SdkEffect(SdkRead read, OptionId option) : read(read), option(option) {}

  SdkKeyHandler handler = nullptr;
  SdkRead read = SdkRead::Given;
  OptionId option = 0;
  SdkBound bound = SdkBound::None;
  int64_t limit = 0;
};

/// option ← the integer.
constexpr SdkEffect toOption(OptionId option) { return {SdkRead::Integer, option}; }
/// option ← the 32-bit integer.
constexpr SdkEffect int32ToOption(OptionId option) { return {SdkRead::Integer32, option}; }
/// option ← the float.
constexpr SdkEffect floatToOption(OptionId option) { return {SdkRead::Float, option}; }
/// option ← the value unchanged.
constexpr SdkEffect givenToOption(OptionId option) { return {SdkRead::Given, option}; }
/// option ← 1 when the integer is not 0, else 0.
constexpr SdkEffect flagToOption(OptionId option) { return {SdkRead::NonZero, option}; }
/// option ← 1 when the 32-bit integer is 1, else 0.
constexpr SdkEffect equalsOneToOption(OptionId option) { return {SdkRead::EqualsOne, option}; }

/// The key is ignored when its integer is below `floor`.
constexpr SdkEffect atLeast(int64_t floor, SdkEffect effect) {
  effect.bound = SdkBound::IgnoreBelow;
  effect.limit = floor;
  return effect;
}
/// The key is ignored when its 32-bit integer is below `floor`.
constexpr SdkEffect atLeast32(int64_t floor, SdkEffect effect) {
  effect.bound = SdkBound::IgnoreBelow32;
  effect.limit = floor;
  return effect;
}
/// A value below `floor` is written as `floor`.
constexpr SdkEffect clampedTo(int64_t floor, SdkEffect effect) {
  effect.bound = SdkBound::RaiseBelow;
  effect.limit = floor;
  return effect;
}

struct SdkKeyRule {
  std::string_view key;  ///< matched exactly and case-sensitively
  SdkValueKind kind;
  SdkEffect effect;
};

inline constexpr SdkValueKind number = SdkValueKind::Number;
inline constexpr SdkValueKind dictionary = SdkValueKind::Dictionary;
inline constexpr SdkValueKind nonEmptyDictionary = SdkValueKind::NonEmptyDictionary;
inline constexpr SdkValueKind array = SdkValueKind::Array;

/// Values the keys collect for the steps after the loop; made afresh, with these defaults, at every run.
struct SdkWorkingValues {
  Value quicParams;                       ///< a dictionary, or null when no "quic" key came
  Value httpxParams;                      ///< a dictionary, or null
  std::optional<std::string> avphParams;  ///< compact JSON text
  std::optional<std::string> cmafParams;  ///< compact JSON text
  bool saveConfigurationFile = false;
  bool certificateVerification = false;
  int32_t mtuDiscovery = -1;
  int32_t initialMtu = -1;
  int32_t notifyCompletedImmediately = 1;
  int32_t avphVideoProbeSize = 4096;
  int32_t avphVideoMaxDuration = 100000;
  int32_t avphAudioProbeSize = 4096;
  int32_t avphAudioMaxDuration = 100000;
  int32_t avphOpenVideoFirst = 1;
  int32_t avphMaxAVDiff = 10000;
  int32_t avphAutoExit = 0;
  int32_t avphAutoReopen = 0;
  int32_t avphVideoDiffThreshold = 15000;
  int32_t avphReadRetryCount = 100;
  int32_t avphReadErrorExit = 1;
  int32_t skipFindingUnnecessaryStreams = 0;
  float targetLoudness = -1.0F;  ///< -1 when not given
  bool externalAETargetLoudness = false;
  bool handleExternalTargetNotSet = false;
};

/// One application of a variant's SDK parameters: what a handler reaches and the working values it fills.
/// Made by the SDK-parameter step for the length of one run; the references outlive it.
struct SdkRun {
  KRPManager& manager;
  /// The variant's options dictionary; never changed by the run.
  const Value& options;
  /// The current item and its variant; null where the player has none (then their keys change nothing there).
  std::shared_ptr<KRPPlayerItem> item;
  std::shared_ptr<KRPPlayerItemPreferences> preferences;
  SdkWorkingValues working;

  /// option ← value, through the player's option entry (which caches it for every later core item).
  void setOption(OptionId identifier, const OptionValue& value);
  /// option ← value on the facade itself, past the player's own handling of that number (options 260 and 406).
  void setFacadeOption(OptionId identifier, const OptionValue& value);
  /// An integer configuration value of the core, by integer key.
  void setConfigurationValue(int32_t value, int32_t key);
  /// A process-wide value of the core class, shared by every player of the process.
  void setGlobalValue(const Value& value, int32_t key);
};

// The tables, one a concern, each in its own file. Together they name every key once.

std::span<const SdkKeyRule> transportKeyRules();
std::span<const SdkKeyRule> decodingKeyRules();
std::span<const SdkKeyRule> renderingKeyRules();
std::span<const SdkKeyRule> bufferingKeyRules();
std::span<const SdkKeyRule> abrKeyRules();
std::span<const SdkKeyRule> formatKeyRules();
std::span<const SdkKeyRule> audioKeyRules();
std::span<const SdkKeyRule> monitoringKeyRules();

/// The row of `key` among all tables; null for a key no table names.
const SdkKeyRule* findSdkKeyRule(std::string_view key);

/// Runs `key`'s row on `value`: nothing when no row names the key, the value is of another kind or outside the row's
/// floor.
void applySdkKey(SdkRun& run, std::string_view key, const Value& value);

// Reading a number as the tables say. The dispatcher has checked that `value` is a number; these saturate.

int64_t sdkInteger(const Value& value);
int32_t sdkInteger32(const Value& value);
float sdkFloat(const Value& value);
/// True when the number is not 0.
bool sdkBoolean(const Value& value);
/// True exactly when the integer is 1.
bool sdkEqualsOne(const Value& value);

// Switches of the current item and of its variant, on exactly when the integer is 1. Without an item (or a variant)
// the key changes nothing there. `flag` names a bool member: `setItemSwitch<&KRPPlayerItem::useRedirected>`.

template <auto flag>
void setItemSwitch(SdkRun& run, const Value& value) {
  if (run.item) (*run.item).*flag = sdkEqualsOne(value);
}

template <auto flag>
void setVariantSwitch(SdkRun& run, const Value& value) {
  if (run.preferences) (*run.preferences).*flag = sdkEqualsOne(value);
}

}  // namespace brio
