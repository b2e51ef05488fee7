/*
 * Applies decoding parameters one at a time to a player and checks what each leaves behind, either
 * a core option or a flag of the recovery object. Most tests walk a table: a row supplies the
 * value, the fixture applies the key, and the result is read back from the player. The rows
 * concentrate on how numbers are read, since some keys look at the raw number, some at its integer
 * part, and one passes it on as it came.
 */
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "manager/configure/sdk_keys.h"
#include "tests/manager/configure/sdk_key_story.h"

namespace brio::test {
namespace {

/// A player with an item of the default stream, and one key at a time applied to it as a variant's parameter.
class DecodingKeys : public SdkKeyStory<> {
 protected:
  DecodingKeys() { useURL(); }
};

TEST_F(DecodingKeys, SoftwareFallbackWritesBothSidesOfOneSwitch) {
  struct Case {
    Value value;
    int forbidden;  // option 230
    int fallback;   // option 231
  };
  // The raw number decides, not its integer part: 0.25 would truncate to 0 and expect the opposite
  // pair. Negative numbers count as on too.
  const Case cases[] = {{1, 0, 1}, {0, 1, 0}, {0.25, 0, 1}, {-3, 0, 1}, {false, 1, 0}};
  for (const auto& [value, forbidden, fallback] : cases) {
    SCOPED_TRACE(value.dump());
    apply("EnableFallbackSwDec", value);
    EXPECT_EQ(optionValue(option::ZephVC1SoftwareDecodeForbidden), forbidden);
    EXPECT_EQ(optionValue(option::FallbackSoftwareDecode), fallback);
  }
}

TEST_F(DecodingKeys, YuvProcessorOnlyForTheZephvc2Decoder) {
  struct Case {
    const char* codec;  // the variant's "VCodec"; null for none
    Value value;
    Value written;  // option 390 afterwards; null when it keeps nothing
  };
  // The codec is matched by its exact text, so even "ZEPHVC2" keeps the option empty. For the
  // matching codec 1e30 saturates at the int64_t maximum.
  const Case cases[] = {
      {"h264", 1, nullptr},         {nullptr, 1, nullptr},
      {"ZEPHVC2", 1, nullptr},      {KRPVideoCodecTypeVVC, 1, 1},
      {KRPVideoCodecTypeVVC, 0, 0}, {KRPVideoCodecTypeVVC, 1e30, std::numeric_limits<int64_t>::max()},
  };
  for (const auto& [codec, value, written] : cases) {
    SCOPED_TRACE(::testing::Message() << (codec ? codec : "none") << " " << value.dump());
    useURL();
    // Has to precede the key, which looks at the variant's codec while it is applied.
    if (codec) internals().preferences()->options["VCodec"] = codec;
    apply("EnableYUV420PVideoProcessor", value);
    EXPECT_EQ(optionValue(option::EnableYUV420PVideoProcessor), written);
  }
}

TEST_F(DecodingKeys, BackupOriginOnDecodeErrorWantsExactlyOne) {
  auto& recovery = internals().recovery;
  // The value is cut to an integer and then compared with 1, so 1.6 is on and 2 is off.
  for (const auto& [value, expected] :
       {std::pair{Value(1), true}, {Value(2), false}, {Value(1.6), true}, {Value(0), false}}) {
    SCOPED_TRACE(value.dump());
    apply("EnableBackupOriginInDecodeError", value);
    EXPECT_EQ(recovery.shouldBackupOriginInDecodeError, expected);
  }
}

TEST_F(DecodingKeys, GapsAreClampedAndTheAsyncSwitchPassesUnchanged) {
  struct Case {
    const char* key;
    Value value;
    OptionId option;
    Value written;
  };
  const Case cases[] = {
      {"ForceDecodeMsGaps", -20, option::ForceDecodeMsGaps, 0},
      {"ForceDecodeMsGaps", 40.9, option::ForceDecodeMsGaps, 40},
      // The asynchronous switch goes to the core as it came: a floating-point 1.0 stays one.
      {"EnableAsync", 1.0, option::EnableAsync, 1.0},
  };
  for (const auto& [key, value, option, written] : cases) {
    SCOPED_TRACE(::testing::Message() << key << " " << value.dump());
    apply(key, value);
    const Value held = optionValue(option);
    EXPECT_EQ(held, written);
    // Equality of values alone can let 1 pass for 1.0, so the kind of number is compared as well.
    EXPECT_EQ(held.is_number_float(), written.is_number_float());
  }
}

}  // namespace
}  // namespace brio::test
