/*
 * Checks lenient reading of JSON values, saturating number conversion and the limits of the
 * parser. Lookups give an absent result instead of failing, so they can be nested without a test
 * at each step.
 */
#include "platform/value.h"

#include <gmock/gmock.h>

#include "platform/saturate.h"

namespace brio {
namespace {

TEST(Value, WrongKindsAreAbsentAndLookupsChain) {
  const Value data = parseJsonObject(R"({"flag":true,"text":"7","list":["a",1,"b"],"nested":{"n":2.9}})");
  EXPECT_EQ(int64At(data, "flag"), 1);
  EXPECT_EQ(int64At(data, "text"), std::nullopt);
  EXPECT_EQ(textAt(data, "flag"), std::nullopt);
  // The fraction is cut off, not rounded: 2.9 gives 2.
  EXPECT_EQ(int32At(objectAt(data, "nested"), "n"), 2);
  EXPECT_EQ(int32At(objectAt(objectAt(data, "list"), "x"), "n"), std::nullopt);
  EXPECT_TRUE(element(arrayAt(data, "list"), 3).is_null());
  EXPECT_THAT(textsIn(member(data, "list")), testing::ElementsAre("a", "b"));
}

TEST(Value, ConversionsSaturate) {
  EXPECT_EQ(asInt64(1e300), INT64_MAX);
  EXPECT_EQ(asInt64(UINT64_MAX), INT64_MAX);
  EXPECT_EQ(asInt32(-5'000'000'000), INT32_MIN);
  EXPECT_EQ(integerValue("-99999999999999999999"), INT64_MIN);
  // The true results, 2^63 here and below, are one more than INT64_MAX.
  EXPECT_EQ(saturatingMul(INT64_MIN, -1), INT64_MAX);
  EXPECT_EQ(saturatingSub(0, INT64_MIN), INT64_MAX);
}

TEST(Value, NumericTextsReadAsTheirLeadingNumber) {
  EXPECT_EQ(integerValue(" +12px"), 12);
  EXPECT_EQ(doubleValue("1.5s"), 1.5);
  EXPECT_EQ(doubleValue("nan"), 0);
  EXPECT_TRUE(boolValue("YES"));
  EXPECT_FALSE(boolValue("0"));
}

TEST(Json, RefusesUnboundedNestingButNotBracketsInText) {
  EXPECT_FALSE(parseJson(std::string(200'000, '[') + std::string(200'000, ']')));
  EXPECT_TRUE(parseJson(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']')));
  // The text opens with an escaped quote, so the thousand brackets still lie inside the string and
  // add no depth.
  EXPECT_TRUE(parseJson(R"(["\")" + std::string(1000, '[') + R"("])"));
}

TEST(Json, SurvivesInvalidUtf8) {
  EXPECT_FALSE(parseJson("\"\xff\""));
  // The stray byte is replaced by U+FFFD, whose UTF-8 form is EF BF BD.
  EXPECT_EQ(writeJson("a\xff"), "\"a\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace brio
