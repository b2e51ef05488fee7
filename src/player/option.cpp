/*
 * Turns an option number and a value into an immutable option object, and answers which core key
 * and value type a number stands for. Lookups try the trait numbers first, then the raw range,
 * then the sorted table of registered options, and the first match wins. The factory refuses only
 * values that are nothing. Whether a value's kind suits its number is judged separately by the
 * validity check, so an invalid option can exist and be described.
 */
#include "player/option.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

#include <fmt/format.h>

#include "platform/core_taps.h"
#include "platform/saturate.h"
#include "platform/value.h"
#include "player/option_numbers.h"

namespace brio {
namespace {

// The trait type serves twice: its numeric value is the option's core key, and it is also the type
// that a valid trait object must report.
struct TraitRow {
  OptionId identifier;
  TraitType trait;
};

constexpr TraitRow kTraitOptions[] = {
    {option::DrawByPassTrait, TraitType::DrawByPass},
    {option::ProxyAudioTrait, TraitType::ProxyAudio},
    {option::LiveCallback, TraitType::LiveCallback},
};

const TraitRow* findTrait(OptionId identifier) {
  for (const TraitRow& row : kTraitOptions) {
    if (row.identifier == identifier) return &row;
  }
  return nullptr;
}

// The search depends on the table being in ascending order. The pointer leads into a constant
// table, so it stays good for the whole run of the program.
const KRPOptionInternal* findRow(OptionId identifier) {
  auto row =
      std::lower_bound(kRegisteredOptions.begin(), kRegisteredOptions.end(), identifier,
                       [](const RegisteredOption& option, OptionId number) { return option.identifier < number; });
  // The search stops at the first row not below the number, which may be a neighbour or the end.
  // Number 111 has no row, for example, so the search stops past its place and the equality test
  // turns that into null. The end test must come first, as there is no row to read there.
  return row != kRegisteredOptions.end() && row->identifier == identifier ? &row->option : nullptr;
}

// Handed to the core the moment they are set. The trait numbers are immediate through their own class.
constexpr OptionId kImmediateOptions[] = {
    10,  25,  26,  80,  92,  124, 125, 126, 129, 130, 156, 157, 187, 189, 217, 219, 253, 259, 260,   269,   281,
    282, 283, 284, 285, 286, 287, 299, 300, 301, 313, 314, 338, 339, 340, 345, 346, 354, 357, 379,   380,   381,
    382, 402, 404, 406, 408, 409, 410, 411, 412, 413, 414, 415, 416, 417, 418, 419, 420, 425, 42008, 50047,
};
static_assert(std::size(kImmediateOptions) == 62);
// shouldTakeEffectImmediately does a binary search, which could miss numbers in an unsorted list,
// so a new entry must go in its sorted place and the count above must grow with it.
static_assert(std::is_sorted(std::begin(kImmediateOptions), std::end(kImmediateOptions)));

// What a value may be, for the pointer options whose value the library knows; any other pointer option takes a
// rectangle, a raw pointer or a callback. The core reads such an option as exactly this kind, so anything else
// would reach it as garbage.
enum class Carries { RawPointer, Rectangle, Packet, MediaInfo, BinarySei, Text, StrategyParams };

struct PointerRow {
  OptionId identifier;
  Carries carries;
};

constexpr PointerRow kPointerOptions[] = {
    {option::VideoCropArea, Carries::Rectangle},
    {option::PacketDidReceive, Carries::Packet},
    {option::FrameWillRender, Carries::MediaInfo},
    {option::CoreLogHook, Carries::RawPointer},
    {option::PacketWithInfoDidReceive, Carries::MediaInfo},
    {option::AudioWrapper, Carries::RawPointer},
    {option::BinarySeiDidReceive, Carries::BinarySei},
    {option::VideoWrapper, Carries::RawPointer},
    {option::AbrDecisionInfo, Carries::Text},
    {option::LiveStrategyParams, Carries::StrategyParams},
    {option::SeiImmediately, Carries::Text},
    {option::FerrowProtocolHandle, Carries::RawPointer},
    {option::GlobalLogCallback, Carries::RawPointer},
};

bool carries(const OptionValue& value, Carries kind) {
  // Null unless the value is a callback, so each callback case tests it before looking at which
  // kind it holds.
  const auto* callback = std::get_if<CoreCallback>(&value);
  switch (kind) {
    case Carries::RawPointer: return std::holds_alternative<void*>(value);
    case Carries::Rectangle: return std::holds_alternative<Rect>(value);
    case Carries::Packet: return callback && std::holds_alternative<PacketCallback>(*callback);
    case Carries::MediaInfo: return callback && std::holds_alternative<MediaInfoCallback>(*callback);
    case Carries::BinarySei: return callback && std::holds_alternative<BinarySeiCallback>(*callback);
    case Carries::Text: return callback && std::holds_alternative<TextCallback>(*callback);
    case Carries::StrategyParams: return callback && std::holds_alternative<StrategyParamsCallback>(*callback);
  }
  return false;
}

bool isPointerValue(OptionId identifier, const OptionValue& value) {
  for (const PointerRow& row : kPointerOptions) {
    // A listed number is settled here and never falls through to the looser test below:
    // VideoCropArea takes a rectangle, and a raw pointer is refused even though an unlisted
    // pointer option would take one.
    if (row.identifier == identifier) return carries(value, row.carries);
  }
  return std::holds_alternative<void*>(value) || std::holds_alternative<Rect>(value) ||
         std::holds_alternative<CoreCallback>(value);
}

bool isNothing(const OptionValue& value) {
  return std::visit(
      [](const auto& held) {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, Value>) {
          return held.is_null();
        } else if constexpr (std::is_same_v<Held, CoreCallback>) {
          // The callback type is itself a variant, so a second visit is needed to reach the
          // function and see whether it is empty.
          return std::visit([](const auto& function) { return !function; }, held);
        } else if constexpr (std::is_same_v<Held, std::shared_ptr<QzAVTraitObject>>) {
          return held == nullptr;
        } else {
          return false;  // a rectangle, or a pointer even when it is null: that is how a tap is removed
        }
      },
      value);
}

// The cases are tied to the order of the alternatives in CoreCallback. A change to that order must
// be matched here, since an index carries no name that the compiler could check.
std::string_view callbackName(const CoreCallback& callback) {
  switch (callback.index()) {
    case 0: return "packet callback";
    case 1: return "media info callback";
    case 2: return "binary SEI callback";
    case 3: return "text callback";
    default: return "strategy params callback";
  }
}

std::string describeValue(const OptionValue& value) {
  return std::visit(
      [](const auto& held) -> std::string {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, Value>) {
          return describe(held);
        } else if constexpr (std::is_same_v<Held, Rect>) {
          if (held.isNull()) return "{null rectangle}";
          // Doubled braces print as single ones, so x 1, y 2, width 3 and height 4 come out as
          // {{1, 2}, {3, 4}}.
          return fmt::format("{{{{{}, {}}}, {{{}, {}}}}}", held.x, held.y, held.width, held.height);
        } else if constexpr (std::is_same_v<Held, void*>) {
          return fmt::format("{}", fmt::ptr(held));
        } else if constexpr (std::is_same_v<Held, CoreCallback>) {
          return fmt::format("<{}>", callbackName(held));
        } else {
          if (!held) return "(null)";
          return fmt::format("<trait object {} {}>", static_cast<int32_t>(held->type()), fmt::ptr(held.get()));
        }
      },
      value);
}

}  // namespace

std::string_view optionTypeName(OptionType type) {
  switch (type) {
    case OptionType::Int: return "int";
    case OptionType::Int64: return "int64";
    case OptionType::Float: return "float";
    case OptionType::String: return "string";
    case OptionType::Pointer: return "void *";
    case OptionType::Unknown:
    case OptionType::TraitObject: break;
  }
  return "unknown";
}

std::shared_ptr<const KRPOption> KRPOption::optionWithValue(OptionValue value, OptionId identifier) {
  // The test must come before the branches below, because they move the value into the new object.
  if (isNothing(value)) return nullptr;
  if (findTrait(identifier)) return std::make_shared<const KRPTraitObjectOption>(std::move(value), identifier);
  return std::make_shared<const KRPOption>(std::move(value), identifier);
}

KRPOption::KRPOption(OptionValue value, OptionId identifier) : identifier_(identifier), value_(std::move(value)) {}

uint32_t KRPOption::optionDomainForIdentifier(OptionId identifier) {
  return valueTypeForIdentifier(identifier) == OptionType::Unknown ? 0 : 1;
}

OptionType KRPOption::valueTypeForIdentifier(OptionId identifier) {
  if (findTrait(identifier)) return OptionType::TraitObject;
  // The raw range is tested before the table, so 40073, which also has a row, is still an Int here
  // and keeps its own number as its key. keyForIdentifier must use the same order, or a type and a
  // key could come from different sources.
  if (isRawOption(identifier)) return OptionType::Int;
  const KRPOptionInternal* row = findRow(identifier);
  return row ? row->type : OptionType::Unknown;
}

int64_t KRPOption::keyForIdentifier(OptionId identifier) {
  if (const TraitRow* trait = findTrait(identifier)) return static_cast<int64_t>(trait->trait);
  if (isRawOption(identifier)) return identifier;
  const KRPOptionInternal* row = findRow(identifier);
  // Zero doubles as the answer for an unknown number, so a caller who must tell the two apart
  // should ask for the type.
  return row ? row->key : 0;
}

OptionType KRPOption::type() const { return valueTypeForIdentifier(identifier_); }

int64_t KRPOption::key() const { return keyForIdentifier(identifier_); }

int32_t coreKeyOf(OptionId identifier) { return saturate<int32_t>(KRPOption::keyForIdentifier(identifier)); }

bool KRPOption::isValid() const {
  // Null when the option holds a rectangle, pointer, callback or trait object, which makes the
  // number and string cases below false.
  const Value* number = std::get_if<Value>(&value_);
  switch (type()) {
    case OptionType::Unknown: return false;
    case OptionType::Int:
    case OptionType::Int64:
    case OptionType::Float:
      // Numeric text is read as its number.
      return number && (number->is_number() || number->is_boolean() || number->is_string());
    case OptionType::String: return number && number->is_string();
    case OptionType::Pointer: return isPointerValue(identifier_, value_);
    case OptionType::TraitObject: {
      const auto* trait = std::get_if<std::shared_ptr<QzAVTraitObject>>(&value_);
      // The object's own type must match the key of the number it is set under, so a draw-by-pass
      // object under the ProxyAudioTrait number is invalid.
      return trait && *trait && static_cast<int64_t>((*trait)->type()) == key();
    }
  }
  return false;
}

bool KRPOption::isAsync() const { return identifier_ == option::VideoCropArea; }

bool KRPOption::shouldTakeEffectImmediately() const {
  // Number 10 is in the list and gives true, while 15 is not and gives false. Trait numbers are
  // not listed either, so for them the answer comes from the override in KRPTraitObjectOption.
  return std::binary_search(std::begin(kImmediateOptions), std::end(kImmediateOptions), identifier_);
}

std::string KRPOption::description() const {
  // The stream key is a secret of the stream's owner; log lines are not the place for it.
  std::string value = identifier_ == option::StreamKey ? "<masked>" : describeValue(value_);
  // className and type are virtual, so a trait option describes itself under its own class name.
  // Validity is still worked out from the real value when the shown one is masked.
  return fmt::format("{} {} key: {} value: {} type: {} valid: {}", className(), fmt::ptr(this), key(), value,
                     optionTypeName(type()), isValid() ? "YES" : "NO");
}

std::string_view KRPOption::className() const { return "KRPOption"; }

const std::map<OptionId, int64_t>& KRPTraitObjectOption::registeredTraitObjectOptions() {
  // Built on the first call. The language makes that initialization happen once even when several
  // threads arrive together, and the map isn't changed afterwards, so the returned reference can
  // be read without a lock.
  static const std::map<OptionId, int64_t> table = [] {
    std::map<OptionId, int64_t> rows;
    for (const TraitRow& row : kTraitOptions) rows.emplace(row.identifier, static_cast<int64_t>(row.trait));
    return rows;
  }();
  return table;
}

// Fixed by the class rather than looked up, whereas the key still comes from the number through
// the base class.
OptionType KRPTraitObjectOption::type() const { return OptionType::TraitObject; }

bool KRPTraitObjectOption::shouldTakeEffectImmediately() const { return true; }

std::string_view KRPTraitObjectOption::className() const { return "KRPTraitObjectOption"; }

}  // namespace brio
