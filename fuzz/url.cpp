// URLs as apps and servers hand them over: parsed into parts, edited, and read by the stream-name helpers.

#include "platform/url.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/input.h"
#include "support/tool.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brio::KRPTool::setLogLevel(100);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brio;
  const auto text = fuzz::textOf(data, size);
  // A newline splits the URL from a piece that the edits are given.
  const auto newline = text.find('\n');
  const auto urlText = text.substr(0, newline);
  const auto piece = newline == text.npos ? std::string_view() : text.substr(newline + 1);

  (void)percentDecoded(text);
  (void)getStreamName(urlText);
  (void)getSessionID(urlText);
  (void)krp_stringByRemoveSessionID(urlText);
  (void)KRPTool::parseStreamNameFromURL(urlText);

  auto url = Url::parse(urlText);
  if (!url) return 0;
  (void)url->host();
  (void)url->port();
  (void)url->path();
  (void)url->pathComponents();
  (void)url->queryItems();
  (void)url->queryValue(piece);
  // Signed CDN URLs must survive a parse untouched.
  if (url->absoluteString() != urlText) std::abort();

  url->setQueryItem({.name = std::string(piece), .value = std::string(piece)});
  url->appendQueryItem({.name = "k", .value = std::string(piece)});
  url->removeQueryItems("k");
  url->setPath(piece);
  url->setHost(piece);
  // What an edit escaped parses again.
  if (!Url::parse(url->absoluteString())) std::abort();
  return 0;
}
