/*
 * Checks how option numbers resolve to a key, a value type and a domain, and what optionWithValue
 * builds from a number and a value. The table tests call the static lookups, while the option
 * tests read validity, timing and description from the option they get back. Those two levels
 * differ for an unknown number: the lookups answer with key 0 and the Unknown type, and the
 * factory still returns an object, so a caller has to check isValid as well as null.
 */
#include "player/option.h"

#include <gmock/gmock.h>

#include "platform/core_taps.h"
#include "player/option_numbers.h"

namespace brio {
namespace {

using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;

// Does nothing with its input, because the tests need only an object whose trait type matches
// ProxyAudioTrait, the one registered with key 3.
class SilentAudio final : public ProxyAudioTrait {
 public:
  void audioOpen(const QzAudioMediaInfo&) override {}
  void audioWrite(const QzAudioFrameInfo&) override {}
  void audioClose() override {}
};

// The mismatched counterpart of SilentAudio: a draw trait is registered with key 2, so offering it
// under the audio trait's number must give an invalid option.
class BlankDraw final : public DrawByPassTrait {
 public:
  void onDraw(const std::shared_ptr<PixelBuffer>&, int64_t) override {}
};

// The unique_ptr gives the wrapper ownership of the trait, and the shared_ptr around the wrapper
// then becomes the OptionValue.
template <class Trait>
OptionValue traitObject() {
  return std::make_shared<QzAVTraitObject>(std::make_unique<Trait>());
}

// Takes two conversions apart: a callback shape becomes a CoreCallback at the parameter and an
// OptionValue at the return. An implicit conversion may use only one user-defined step, so passing
// the shape directly would not do the same.
OptionValue callback(CoreCallback function) { return function; }

TEST(OptionTable, HoldsEveryRowOfEachType) {
  std::map<OptionType, int> rows;
  // Indexing the map creates a missing type at zero, so a type without rows fails its count below
  // instead of throwing.
  for (const RegisteredOption& row : kRegisteredOptions) ++rows[row.option.type];
  // Adding a row, removing one or changing its type moves one of these counts, so they have to be
  // updated together with the table.
  EXPECT_EQ(rows[OptionType::Int], 273);
  EXPECT_EQ(rows[OptionType::Int64], 85);
  EXPECT_EQ(rows[OptionType::Float], 35);
  EXPECT_EQ(rows[OptionType::String], 43);
  EXPECT_EQ(rows[OptionType::Pointer], 23);
}

// A key alone does not identify an option. Numbers 196 and 50007 both have key 1001, the first as
// an Int and the second as a Pointer, so the type has to be looked up by number.
TEST(OptionTable, MapsNumbersToKeysAndTypes) {
  struct Row {
    OptionId number;
    int64_t key;
    OptionType type;
  };
  // The ends of runs, numbers whose keys lie elsewhere, and the second numbering that reuses keys of the first.
  const Row rows[] = {
      {0, 101, OptionType::Int},          {13, 304, OptionType::Int64},      {15, 309, OptionType::Pointer},
      {29, 10000, OptionType::Int},       {58, 394, OptionType::Int},        {99, 582, OptionType::Int64},
      {110, 563, OptionType::Int},        {113, 565, OptionType::String},    {166, 950, OptionType::Int64},
      {180, 964, OptionType::Int64},      {195, 1000, OptionType::Int},      {196, 1001, OptionType::Int},
      {209, 17, OptionType::String},      {245, 986, OptionType::Int},       {247, 570, OptionType::Pointer},
      {262, 40014, OptionType::Int},      {278, 40034, OptionType::Int},     {358, 1030, OptionType::Int},
      {376, 40078, OptionType::Float},    {388, 42506, OptionType::Int},     {434, 1034, OptionType::Int64},
      {10001, 10001, OptionType::String}, {40073, 40073, OptionType::Int},   {50004, 1000, OptionType::Int},
      {50007, 1001, OptionType::Pointer}, {50034, 1132, OptionType::String}, {50047, 1020, OptionType::String},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(KRPOption::keyForIdentifier(row.number), row.key);
    EXPECT_EQ(KRPOption::valueTypeForIdentifier(row.number), row.type);
    EXPECT_EQ(KRPOption::optionDomainForIdentifier(row.number), 1u);
  }
}

// Covers gaps such as 111 and 112 between the rows 110 and 113, the number just past 50034, and a
// negative one. Key 0 and domain 0 are the answers for a number without a row.
TEST(OptionTable, NumbersWithoutRowsAreUnknown) {
  for (OptionId number : {111, 112, 246, 359, 377, 378, 393, 395, 398, 424, 435, 9999, 40000, 49999, 50035, -1}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(KRPOption::keyForIdentifier(number), 0);
    EXPECT_EQ(KRPOption::valueTypeForIdentifier(number), OptionType::Unknown);
    EXPECT_EQ(KRPOption::optionDomainForIdentifier(number), 0u);
  }
}

TEST(OptionTable, RawNumbersAreTheirOwnIntegerKeys) {
  // Both ends of the raw range are tested, so the bounds are inclusive.
  for (OptionId number : {kFirstRawOption, option::EnableInitPxfAsync, option::PreCreatedPlayer, kLastRawOption}) {
    SCOPED_TRACE(number);
    auto raw = KRPOption::optionWithValue(Value(1), number);
    EXPECT_EQ(raw->key(), number);
    EXPECT_EQ(raw->type(), OptionType::Int);
    EXPECT_TRUE(raw->isValid());
    EXPECT_EQ(KRPOption::keyForIdentifier(number), number);
  }
  // Immediacy does not follow from being a raw number, since these two lie in the same range and
  // differ.
  EXPECT_TRUE(KRPOption::optionWithValue(Value(1), option::EnableInitPxfAsync)->shouldTakeEffectImmediately());
  EXPECT_FALSE(KRPOption::optionWithValue(Value(0), option::PreCreatedPlayer)->shouldTakeEffectImmediately());
}

TEST(OptionTable, TraitNumbersHaveTheirTraitTypeAsKey) {
  // Compares the whole map, so registering a further trait number fails here until it is listed.
  EXPECT_EQ(KRPTraitObjectOption::registeredTraitObjectOptions(),
            (std::map<OptionId, int64_t>{{373, 2}, {374, 3}, {50048, 4}}));
  EXPECT_EQ(KRPOption::keyForIdentifier(option::DrawByPassTrait), 2);
  EXPECT_EQ(KRPOption::keyForIdentifier(option::LiveCallback), 4);
  EXPECT_EQ(KRPOption::valueTypeForIdentifier(option::ProxyAudioTrait), OptionType::TraitObject);
}

// Each kind of emptiness counts as nothing: a null Value, a callback without a function and a null
// trait pointer. The result is a null option, which callers must check before using it.
TEST(Option, NothingMakesNoOption) {
  EXPECT_EQ(KRPOption::optionWithValue(Value(), option::NetworkTimeout), nullptr);
  EXPECT_EQ(KRPOption::optionWithValue(callback(PacketCallback()), option::PacketDidReceive), nullptr);
  EXPECT_EQ(KRPOption::optionWithValue(std::shared_ptr<QzAVTraitObject>(), option::ProxyAudioTrait), nullptr);

  // A null pointer is a value: it is how a tap record is taken back from the core.
  auto cleared = KRPOption::optionWithValue(static_cast<void*>(nullptr), option::VideoWrapper);
  ASSERT_NE(cleared, nullptr);
  EXPECT_TRUE(cleared->isValid());
}

TEST(Option, AnUnknownNumberStillMakesAnInvalidOption) {
  auto option = KRPOption::optionWithValue(Value(1), option::MiniSdp);
  ASSERT_NE(option, nullptr);
  EXPECT_EQ(option->identifier(), option::MiniSdp);
  EXPECT_EQ(option->type(), OptionType::Unknown);
  EXPECT_EQ(option->key(), 0);
  EXPECT_FALSE(option->isValid());
}

TEST(Option, TraitNumbersMakeImmediateTraitOptions) {
  auto option = KRPOption::optionWithValue(traitObject<SilentAudio>(), option::ProxyAudioTrait);
  ASSERT_NE(dynamic_cast<const KRPTraitObjectOption*>(option.get()), nullptr);
  EXPECT_EQ(option->type(), OptionType::TraitObject);
  EXPECT_EQ(option->key(), 3);
  EXPECT_TRUE(option->isValid());
  EXPECT_TRUE(option->shouldTakeEffectImmediately());
  // The description prints the type as unknown although type() returns TraitObject, so that word
  // in a log does not mean the option is invalid.
  EXPECT_THAT(option->description(), MatchesRegex("KRPTraitObjectOption .* type: unknown valid: YES"));
}

// Each row pairs an option number with a value and says whether they fit. Conversion is one-sided:
// the text "5000" passes for an int, but the number 17 does not pass for a string. Pointer options
// differ by number too, as CoreLogHook takes a raw pointer while SeiImmediately refuses one.
TEST(Option, AValueOfTheWrongKindIsInvalid) {
  struct Case {
    const char* what;
    OptionId number;
    OptionValue value;
    bool valid;
  };
  const Case cases[] = {
      {"number for an int", option::NetworkTimeout, Value(5000), true},
      {"boolean for an int", option::VideoAutoCrop, Value(true), true},
      {"numeric text for an int", option::NetworkTimeout, Value("5000"), true},
      {"float for a float", option::HurrySpeed, Value(1.5), true},
      {"dictionary for an int", option::NetworkTimeout, Value::object({{"a", 1}}), false},
      {"rectangle for an int", option::NetworkTimeout, Rect{}, false},
      {"pointer for an int64", option::FrameDroppingTerminatedDts, static_cast<void*>(nullptr), false},
      {"text for a string", option::StreamKey, Value("k"), true},
      {"number for a string", option::StreamKey, Value(17), false},
      {"number for a raw key", option::EnableInitPxfAsync, Value(1), true},
      {"rectangle for a raw key", option::EnableInitPxfAsync, Rect{}, false},
      {"pointer for a pointer", option::CoreLogHook, reinterpret_cast<void*>(0x1000), true},
      {"number for a pointer", option::CoreLogHook, Value(0x1000), false},
      {"number for an unnamed pointer", 30, Value(1), false},
      {"pointer for an unnamed pointer", 30, reinterpret_cast<void*>(0x1000), true},
      {"rectangle for the crop area", option::VideoCropArea, Rect::null(), true},
      {"pointer for the crop area", option::VideoCropArea, reinterpret_cast<void*>(0x1000), false},
      {"packet callback", option::PacketDidReceive, callback(PacketCallback([](int32_t, int64_t, int64_t) {})), true},
      {"callback of another shape", option::PacketDidReceive, callback(TextCallback([](int64_t, std::string_view) {})),
       false},
      {"number for a callback", option::LiveStrategyParams, Value(1), false},
      {"pointer for a callback", option::SeiImmediately, reinterpret_cast<void*>(0x1000), false},
      {"callback for a raw pointer", option::AudioWrapper, callback(TextCallback([](int64_t, std::string_view) {})),
       false},
      {"number for a trait", option::ProxyAudioTrait, Value(1), false},
      {"trait of another type", option::ProxyAudioTrait, traitObject<BlankDraw>(), false},
      {"trait for a number", option::NetworkTimeout, traitObject<SilentAudio>(), false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    auto option = KRPOption::optionWithValue(test.value, test.number);
    // A mismatch must still produce an object, unlike the empty values above that produce none.
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->isValid(), test.valid);
    EXPECT_THAT(option->description(), HasSubstr(test.valid ? "valid: YES" : "valid: NO"));
  }
}

// The answer depends on the number and not on the value. Number 50047 is a String option, so
// Value(0) does not fit it, yet it still counts as immediate.
TEST(Option, TakesEffectImmediatelyOnlyWhenListed) {
  for (OptionId number : {10, 25, 284, 404, 425, 50047}) {
    EXPECT_TRUE(KRPOption::optionWithValue(Value(0), number)->shouldTakeEffectImmediately()) << number;
  }
  for (OptionId number : {0, 5, 15, 192, 209, 40073}) {
    EXPECT_FALSE(KRPOption::optionWithValue(Value(0), number)->shouldTakeEffectImmediately()) << number;
  }
}

// The same crop area exists in two forms, and only the rectangle form is asynchronous. The packed
// integer form is not.
TEST(Option, OnlyTheCropAreaGoesAsynchronously) {
  EXPECT_TRUE(KRPOption::optionWithValue(Rect{1, 2, 3, 4}, option::VideoCropArea)->isAsync());
  EXPECT_FALSE(KRPOption::optionWithValue(Value(1), option::PackedVideoCropArea)->isAsync());
  EXPECT_FALSE(KRPOption::optionWithValue(Value(1), option::StallCounter)->isAsync());
}

TEST(Option, DescriptionNamesKeyValueTypeAndValidity) {
  // The address changes from run to run, so a pattern stands in for it, while the rest of the text
  // must match in full.
  EXPECT_THAT(KRPOption::optionWithValue(Value(5000), option::NetworkTimeout)->description(),
              MatchesRegex("KRPOption 0x[0-9a-f]+ key: 8 value: 5000 type: int valid: YES"));
  EXPECT_THAT(KRPOption::optionWithValue(Value("live_pull"), option::PlayScene)->description(),
              HasSubstr("key: 510 value: live_pull type: string"));
  // The crop area is a pointer option that accepts a rectangle, which is why a readable rectangle
  // appears next to the type void *.
  EXPECT_THAT(KRPOption::optionWithValue(Rect{1, 2, 3, 4}, option::VideoCropArea)->description(),
              HasSubstr("value: {{1, 2}, {3, 4}} type: void *"));
  EXPECT_THAT(KRPOption::optionWithValue(Value(1), option::MiniSdp)->description(),
              HasSubstr("key: 0 value: 1 type: unknown valid: NO"));
}

// Masking applies to the description alone. value() still returns the full key, so code that logs
// an option should print its description and not its value.
TEST(Option, DescriptionNeverShowsTheStreamKey) {
  auto option = KRPOption::optionWithValue(Value("s3cr3t-stream-key"), option::StreamKey);
  EXPECT_THAT(option->description(), Not(HasSubstr("s3cr3t")));
  EXPECT_THAT(option->description(), HasSubstr("key: 17 value: <masked> type: string valid: YES"));
  EXPECT_EQ(std::get<Value>(option->value()), "s3cr3t-stream-key");
}

}  // namespace
}  // namespace brio
