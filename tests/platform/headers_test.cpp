#include "platform/headers.h"

#include <gmock/gmock.h>

namespace brio {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

TEST(Headers, NamesMatchWhateverTheirCase) {
  Headers headers{{"Host", "cdn.test"}, {"x-has-token", "t0k"}};
  EXPECT_EQ(headerValue(headers, "host"), "cdn.test");
  EXPECT_EQ(headerValue(headers, header_name::HasToken), "t0k");
  EXPECT_EQ(headerValue(headers, "X-Has-Tokens"), std::nullopt);

  // A later header of a name replaces the earlier one: a play never sends two "Host" lines.
  headers["HOST"] = "origin.test";
  EXPECT_THAT(headers, ElementsAre(Pair("Host", "origin.test"), Pair("x-has-token", "t0k")));
}

TEST(Headers, LinesOfAnAnswerSplitAtTheFirstColonAndJoinRepeats) {
  Headers headers;
  for (const char* line :
       {"Date: Tue, 29 Dec 2026 08:30:00 GMT", "via: 1.1 a", "Via:1.1 b ", "no header", ": nameless"}) {
    appendHeaderLine(headers, line);
  }
  EXPECT_THAT(headers, ElementsAre(Pair("Date", "Tue, 29 Dec 2026 08:30:00 GMT"), Pair("via", "1.1 a, 1.1 b")));
  EXPECT_EQ(headerLines(headers), "Date: Tue, 29 Dec 2026 08:30:00 GMT\nvia: 1.1 a, 1.1 b\n");
}

}  // namespace
}  // namespace brio
