/*
 * Checks how numeric error codes are classified and translated. One group of tests sorts a code
 * into a kind from 0 to 3, picks the domain that records show for it and decides whether it is
 * reported at all. The other turns internal codes into the public ones that BrioPlayerError hands
 * out. Several table entries are neighbouring codes with different answers, so a range bound
 * shifted by one fails the test.
 */
#include "support/errors.h"

#include <gmock/gmock.h>

#include <brio/player_error.h>

namespace brio {
namespace {

TEST(ErrorKind, FollowsTheCoresBlocksOfCodes) {
  struct Case {
    int64_t code;
    unsigned kind;
  };
  // Neighbours mark where a block ends: -499985 is still kind 2 and -499984 is 0; -100009 is 2 and
  // -100010 is 0.
  const Case cases[] = {
      {-499999, 1}, {-499998, 0}, {-499997, 1}, {-499995, 0}, {-499989, 1},     {-499988, 2},    {-499985, 2},
      {-499984, 0}, {-499899, 2}, {-499895, 0}, {-499892, 0}, {-499890, 2},     {-499889, 0},    {-499799, 2},
      {-499798, 0}, {-499792, 2}, {-499791, 0}, {-499599, 2}, {-499590, 2},     {-499589, 0},    {-100009, 2},
      {-100010, 0}, {-59989, 2},  {0, 0},       {42, 0},      {-1414092869, 3}, {-858797304, 2}, {-1094995529, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorKind(c.code), c.kind) << c.code;
    EXPECT_EQ(type(errorWithCode(c.code)), c.kind) << c.code;
  }
}

TEST(ErrorKind, PicksTheDomainThatRecordsReport) {
  // Kinds 1 and 2 give the core's domain, kinds 3 and 0 the SDK's, whatever domain the error
  // itself stores.
  EXPECT_STREQ(krp_domain(errorWithCode(-499999)), "QzVideoLiveErrorDomainCore");
  EXPECT_STREQ(krp_domain(errorWithCode(-100009)), "QzVideoLiveErrorDomainCore");
  EXPECT_STREQ(krp_domain(errorWithCode(-1414092869)), "QzVideoLiveErrorDomainSDK");
  EXPECT_STREQ(krp_domain(errorWithCode(-100010)), "QzVideoLiveErrorDomainSDK");
}

TEST(LibraryErrors, AreMadeInTheUndefinedDomainAndMostAreReported) {
  const Error error = errorWithCode(-100011, {{"NSLocalizedDescription", "Request failed."}});
  EXPECT_EQ(error.domain, "QzVideoLiveErrorDomainUndefined");
  EXPECT_EQ(error.code, -100011);
  EXPECT_EQ(error.localizedDescription(), "Request failed.");
  for (const int64_t code : {-100002, -100010}) EXPECT_FALSE(shouldReport(errorWithCode(code))) << code;
  for (const int64_t code : {-100001, -100011, 0}) EXPECT_TRUE(shouldReport(errorWithCode(code))) << code;
}

TEST(ErrorMap, TurnsInternalCodesIntoPublicOnes) {
  struct Case {
    int64_t internal;
    int64_t publicCode;
  };
  // Codes that match no mapping fall to -999, even right beside mapped ones: -499891 gives -201
  // and -499890 gives -999.
  const Case cases[] = {
      {0, 0},
      {-100001, -100},
      {-100003, -999},
      {-100006, -999},
      {-100009, -101},
      {-100014, -999},
      {-499899, -201},
      {-499895, -201},
      {-499891, -201},
      {-499890, -999},
      {-499797, -201},
      {-499791, -201},
      {-499499, -4},
      {demuxerErrorTag(0xF8, 'D', 'E', 'C'), -301},
      {-1330794744, -300},
      {-1668179714, -999},
      {-5, -201},
      {-500002, -400},
      {1, -999},
  };
  const auto& map = BrioPlayerErrorMapOption::sharedInstance();
  EXPECT_EQ(&map, &BrioPlayerErrorMapOption::sharedInstance());
  for (const Case& c : cases) EXPECT_EQ(map.brioPlayerErrorCode(c.internal), c.publicCode) << c.internal;
}

TEST(PublicError, FromAnInternalCodeKeepsItAndCarriesThePublicCode) {
  // The InternalCode wrapper selects the constructor that translates: `code` keeps -499988 while
  // errorCode() gives -100.
  const BrioPlayerError error(BrioPlayerError::InternalCode{-499988}, "Open failed.");
  EXPECT_EQ(error.domain, "BrioPlayerError");
  EXPECT_EQ(error.code, -499988);
  EXPECT_EQ(error.errorCode(), -100);
  EXPECT_EQ(error.errorMsg(), "Open failed.");
  EXPECT_EQ(error.localizedDescription(), "Open failed.");

  // Without a message errorMsg() has no value, yet the user info still holds a description, as an
  // empty string.
  const BrioPlayerError silent(BrioPlayerError::InternalCode{-100010}, std::nullopt);
  EXPECT_EQ(silent.errorCode(), -200);
  EXPECT_EQ(silent.errorMsg(), std::nullopt);
  EXPECT_EQ(silent.userInfo, Value({{"NSLocalizedDescription", ""}}));
}

TEST(PublicError, FromAPublicCodeUsesItTwice) {
  // A bare number is taken as already public and isn't translated.
  const BrioPlayerError error(-103, "Player Retry Failed");
  EXPECT_EQ(error.code, -103);
  EXPECT_EQ(error.errorCode(), -103);
  EXPECT_EQ(error.localizedDescription(), "Player Retry Failed");
}

}  // namespace
}  // namespace brio
