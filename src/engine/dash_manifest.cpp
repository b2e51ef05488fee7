/*
 * Scans manifest text for https locations in one forward pass, without building an XML tree.
 * `dashManifestNamesHttps` finds each start tag, has its attributes checked, and for a URL element
 * checks the text up to the end tag as well. Candidate values are unescaped before their scheme is
 * compared. `mayBeDashManifest` is a separate test on the type and path of an answer.
 */
#include "engine/dash_manifest.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/text.h"

namespace brio::engine {
namespace {

/// `text` with XML's character references and CDATA markers resolved, as the XML reader sees it.
std::string unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // Only the markers are dropped; the text between them stays, since a URL may be wrapped in
    // CDATA.
    if (text.substr(i).starts_with("<![CDATA[")) {
      i += 9;
      continue;
    }
    if (text.substr(i).starts_with("]]>")) {
      i += 3;
      continue;
    }
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    const size_t end = text.find(';', i);
    if (end == std::string_view::npos || end - i > 12) {
      out += text[i++];
      continue;
    }
    const std::string_view name = text.substr(i + 1, end - i - 1);
    std::optional<uint32_t> code;
    if (name.starts_with('#')) {
      const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
      const std::string_view digits = name.substr(hex ? 2 : 1);
      uint32_t value = 0;
      // The digits must be used up entirely: "&#x68;" gives "h", while "&#104x;", an empty number
      // or one too large for 32 bits becomes 0xFFFD and ends up as "?". An unknown name leaves
      // `code` empty, with the same result.
      const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
      code = error == std::errc() && stop == digits.data() + digits.size() ? value : 0xFFFD;
    } else if (name == "amp") {
      code = '&';
    } else if (name == "lt") {
      code = '<';
    } else if (name == "gt") {
      code = '>';
    } else if (name == "quot") {
      code = '"';
    } else if (name == "apos") {
      code = '\'';
    }
    // Only ASCII can spell a scheme; anything else stays a mark that matches none.
    out += code && *code < 0x80 ? static_cast<char>(*code) : '?';
    i = end + 1;
  }
  return out;
}

bool namesHttps(std::string_view value) {
  const std::string text = unescaped(value);
  const size_t start = text.find_first_not_of(" \t\r\n");
  return start != std::string::npos && lowercased(std::string_view(text).substr(start)).starts_with("https:");
}

bool isNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == ':';
}

/// The local part of an element or attribute name: "xlink:href" is "href".
std::string_view localName(std::string_view name) {
  const size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// XML names are case-sensitive, so these are compared exactly; a namespace prefix is ignored.
bool isUrlAttribute(std::string_view name) {
  const std::string_view local = localName(name);
  return local == "media" || local == "initialization" || local == "sourceURL" || local == "href" || local == "index";
}

bool isUrlElement(std::string_view name) {
  const std::string_view local = localName(name);
  return local == "BaseURL" || local == "Location";
}

/// Whether the attributes of one start tag, `tag` without its brackets and name, name an https URL.
bool attributesNameHttps(std::string_view tag) {
  size_t i = 0;
  while (i < tag.size()) {
    while (i < tag.size() && !isNameCharacter(tag[i])) ++i;
    const size_t nameStart = i;
    while (i < tag.size() && isNameCharacter(tag[i])) ++i;
    const std::string_view name = tag.substr(nameStart, i - nameStart);
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '\r' || tag[i] == '\n')) ++i;
    // A name without "=" is passed over and the search goes on from here. The loop still ends,
    // because each round has consumed at least one name character or reached the end.
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '\r' || tag[i] == '\n')) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
    const char quote = tag[i++];
    // Only the quote that opened the value closes it; the other kind is part of the value. An
    // unclosed value runs to the end of the tag and is still checked.
    const size_t end = tag.find(quote, i);
    const std::string_view value = tag.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    if (isUrlAttribute(name) && namesHttps(value)) return true;
    if (end == std::string_view::npos) return false;
    i = end + 1;
  }
  return false;
}

}  // namespace

bool dashManifestNamesHttps(std::string_view manifest) {
  size_t at = 0;
  while ((at = manifest.find('<', at)) != std::string_view::npos) {
    // Comments are skipped whole, so a URL inside one doesn't count. One that is never closed
    // leaves nothing more to scan.
    if (manifest.substr(at).starts_with("<!--")) {
      const size_t end = manifest.find("-->", at);
      if (end == std::string_view::npos) return false;
      at = end + 3;
      continue;
    }
    // CDATA met here is plain text outside a URL element; skipping it keeps a "<" inside from
    // being read as a tag.
    if (manifest.substr(at).starts_with("<![CDATA[")) {
      const size_t end = manifest.find("]]>", at);
      if (end == std::string_view::npos) return false;
      at = end + 3;
      continue;
    }
    // A quoted ">" doesn't close a tag.
    size_t end = at + 1;
    char quote = 0;
    while (end < manifest.size() && (quote || manifest[end] != '>')) {
      if (quote && manifest[end] == quote) {
        quote = 0;
      } else if (!quote && (manifest[end] == '"' || manifest[end] == '\'')) {
        quote = manifest[end];
      }
      ++end;
    }
    const std::string_view tag = manifest.substr(at + 1, end - at - 1);
    // For an unclosed tag this is the manifest's size, and the next search then finds nothing.
    at = end;
    // End tags, processing instructions and declarations carry no location to check.
    if (tag.empty() || tag.front() == '/' || tag.front() == '?' || tag.front() == '!') continue;
    size_t nameEnd = 0;
    while (nameEnd < tag.size() && isNameCharacter(tag[nameEnd])) ++nameEnd;
    const std::string_view name = tag.substr(0, nameEnd);
    if (attributesNameHttps(tag.substr(nameEnd))) return true;
    // A self-closing element has no text.
    if (isUrlElement(name) && !tag.ends_with('/')) {
      // The element's text runs to its end tag, CDATA and all.
      const size_t close = manifest.find("</" + std::string(name), at);
      // `at` may equal the manifest's size here, and `substr` throws for a start beyond it.
      const size_t from = std::min(at + 1, manifest.size());
      if (namesHttps(manifest.substr(from, close == std::string_view::npos ? std::string_view::npos : close - from))) {
        return true;
      }
    }
  }
  return false;
}

bool mayBeDashManifest(std::string_view contentType, std::string_view url) {
  const std::string type = lowercased(contentType);
  if (contains(type, "dash") || contains(type, "xml")) return true;
  // The query and fragment are cut first, so "a.MPD?x=1" still counts.
  url = url.substr(0, std::min(url.find_first_of("?#"), url.size()));
  return lowercased(url).ends_with(".mpd");
}

}  // namespace brio::engine
