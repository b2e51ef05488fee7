#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <brio/option_value.h>

// Numbered player options and the table that maps each number to the core's own key and value type.
//
// Every tunable of the player core is addressed by an option number (the names are in player/option_numbers.h).
// The table decides which core call carries an option's value; an option whose number the table does not know, or
// whose value is of the wrong kind for its type, is invalid and never reaches the core.
//
// The tables are constants and options are immutable, so everything here may be used from any thread without a lock.

namespace brio {

/// An option number. Numbers in [kFirstRawOption, kLastRawOption] stand for that core key itself, as an integer.
using OptionId = int64_t;

inline constexpr OptionId kFirstRawOption = 40001;
inline constexpr OptionId kLastRawOption = 49998;

constexpr bool isRawOption(OptionId identifier) {
  return identifier >= kFirstRawOption && identifier <= kLastRawOption;
}

/// Which core call carries an option's value.
enum class OptionType : uint32_t {
  Unknown = 0,  // the number has no row: the option never reaches the core
  Int = 1,      // a number, handed over as a 32-bit integer
  Int64 = 2,    // a number, 64 bits wide
  Float = 3,
  String = 4,
  Pointer = 5,      // a raw pointer, a rectangle or a callback, handed over untyped
  TraitObject = 6,  // a core trait object; only the trait numbers
};

/// "int", "int64", "float", "string", "void *", or "unknown" for the other two.
std::string_view optionTypeName(OptionType type);

/// One row of the option table.
struct KRPOptionInternal {
  OptionType type = OptionType::Unknown;
  int64_t key = 0;

  static constexpr KRPOptionInternal optionWithKey(int64_t key, OptionType type) { return {type, key}; }

  friend bool operator==(const KRPOptionInternal&, const KRPOptionInternal&) = default;
};

struct RegisteredOption {
  OptionId identifier = 0;
  KRPOptionInternal option;
};

inline constexpr size_t kRegisteredOptionCount = 459;

/// Every option number that has a row, in ascending order. Raw numbers other than 40073 have none.
extern const std::array<RegisteredOption, kRegisteredOptionCount> kRegisteredOptions;

/// One option value for the player core: a number and what it carries. Made by `optionWithValue`, never changed.
class KRPOption {
 public:
  /// Null when `value` is nothing (a null Value, an empty callback or a null trait object). A trait number gives a
  /// `KRPTraitObjectOption`. A number without a row still gives an option; it is invalid.
  static std::shared_ptr<const KRPOption> optionWithValue(OptionValue value, OptionId identifier);

  KRPOption(OptionValue value, OptionId identifier);
  virtual ~KRPOption() = default;

  KRPOption(const KRPOption&) = delete;
  KRPOption& operator=(const KRPOption&) = delete;

  // Lookups by number. Raw numbers count as int options whose key is the number itself.

  /// 1 for a number that the tables know (a row, a trait number or a raw number), else 0.
  static uint32_t optionDomainForIdentifier(OptionId identifier);
  static OptionType valueTypeForIdentifier(OptionId identifier);
  /// The core key that a number stands for; 0 for a number the tables don't know.
  static int64_t keyForIdentifier(OptionId identifier);

  OptionId identifier() const { return identifier_; }
  const OptionValue& value() const { return value_; }

  virtual OptionType type() const;
  int64_t key() const;
  /// A known number, carrying a value of the kind its type takes.
  bool isValid() const;
  /// Handed to the core on the work queue, never on the caller's thread: the video crop area.
  bool isAsync() const;
  /// Handed to the core the moment it is set, rather than at the next configuration.
  virtual bool shouldTakeEffectImmediately() const;

  /// "<class> <address> key: <key> value: <value> type: <type name> valid: YES|NO". The stream key is masked.
  std::string description() const;

 protected:
  virtual std::string_view className() const;

 private:
  const OptionId identifier_;
  const OptionValue value_;
};

/// `KRPOption::keyForIdentifier` as the core's calls take a key: 32 bits wide.
int32_t coreKeyOf(OptionId identifier);

/// An option of one of the trait numbers: its value is a trait object, handed over at once.
class KRPTraitObjectOption final : public KRPOption {
 public:
  using KRPOption::KRPOption;

  /// Trait number to core key; the key is also the trait type the core is given.
  static const std::map<OptionId, int64_t>& registeredTraitObjectOptions();

  OptionType type() const override;
  bool shouldTakeEffectImmediately() const override;

 protected:
  std::string_view className() const override;
};

}  // namespace brio
