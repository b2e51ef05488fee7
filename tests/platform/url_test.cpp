/*
 * Parses URLs, edits them and compares the resulting text byte for byte. Untouched parts must keep
 * their exact spelling, and edited parts must be escaped so that they read back as given.
 */
#include "platform/url.h"

#include <gmock/gmock.h>

namespace brio {
namespace {

TEST(Url, GivesBackTheTextItWasParsedFrom) {
  for (const char* text : {"http://u:p@h.example:80/a//b%2f.flv?x=%2B+&&y#f", "rtmp://[::1]:1935/live", "http://h?",
                           "file:///tmp/a.flv", "/tmp/a.flv", "a.flv", "http://h:/", "mailto:a@b"}) {
    EXPECT_EQ(Url::parse(text).value().absoluteString(), text);
  }
}

TEST(Url, RefusesBrokenText) {
  // Port 65536 is one above the largest 16-bit value, and "%zz" is an escape without hex digits.
  for (const char* text : {"", "http://h/a b", "http://h/%zz", "http://[::1/", "http://h:65536/", "http://h/\r\n"}) {
    EXPECT_FALSE(Url::parse(text)) << text;
  }
}

TEST(Url, EditsLeaveSignedItemsAlone) {
  Url url = *Url::parse("http://h/a.flv?pts=1&sign=a%2fb+c==&flag&pts=2&old=3");
  // Setting "pts" changes its first occurrence and drops the second. The "sign" item keeps its
  // lower-case "%2f", its plus and its equals signs.
  url.setQueryItem({"pts", "5"});
  url.removeQueryItems("old");
  url.appendQueryItem({"new", "a&b=c d"});
  url.setHost("2001:db8::1");
  url.setPort(8080);
  EXPECT_EQ(url.absoluteString(), "http://[2001:db8::1]:8080/a.flv?pts=5&sign=a%2fb+c==&flag&new=a%26b%3Dc%20d");
  EXPECT_EQ(url.host(), "2001:db8::1");
  EXPECT_EQ(url.queryValue("sign"), "a/b+c==");
}

TEST(Url, NoArgumentSpillsIntoAnotherPart) {
  Url url = *Url::parse("http://h/a");
  url.setHost("evil/x?y@z");
  url.setPath("/{\"a\":\"?#%\"}");
  // "%41" is already a valid escape and stays, while the space, the lone percent and the hash get
  // escaped.
  url.setQuery("a=%41 %#");
  const Url reread = Url::parse(url.absoluteString()).value();
  EXPECT_EQ(reread.host(), "evil/x?y@z");
  EXPECT_EQ(reread.path(), "/{\"a\":\"?#%\"}");
  EXPECT_EQ(reread.queryValue("a"), "A %#");
}

}  // namespace
}  // namespace brio
