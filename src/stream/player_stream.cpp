/*
 * Translates between the stream enumerations and the media words, and classifies stream URLs.
 * Constant tables pair values with words, and two templates search them from the top, one in each
 * direction, so row order decides which word a value gets. A stream's validity check builds on the
 * same URL classification.
 */
#include <fmt/format.h>

#include <brio/media_vocabulary.h>
#include <brio/player_stream.h>

#include "platform/text.h"
#include "stream/preferences.h"

namespace brio {
namespace {

// The text is a view, so a row must refer to characters that outlive the table, as constants do.
template <class Enumeration>
struct Word {
  Enumeration value;
  std::string_view text;
};

// One row a word. A value finds the first row that has it; a text finds its row.

constexpr Word<BrioPlayerResolution> kResolutions[] = {
    {BrioPlayerResolutionOrigin, KRPMediaResolutionTypeOrigin},
    {BrioPlayerResolutionUHD, KRPMediaResolutionTypeUHD},
    {BrioPlayerResolutionFHD, KRPMediaResolutionTypeFHD},
    {BrioPlayerResolutionHD, KRPMediaResolutionTypeHD},
    {BrioPlayerResolutionSD, KRPMediaResolutionTypeSD},
    {BrioPlayerResolutionLD, KRPMediaResolutionTypeLD},
    {BrioPlayerResolutionMD, KRPMediaResolutionTypeMD},
    {BrioPlayerResolutionAO, KRPMediaResolutionTypeAudioOnly},
    {BrioPlayerResolutionAuto, KRPMediaResolutionTypeAuto},
};

// FLV stands first, so a format value without a row is written as the FLV word.
constexpr Word<BrioPlayerFormat> kFormats[] = {
    {BrioPlayerFormatFLV, KRPMediaFormatTypeFLV},
    {BrioPlayerFormatHLS, KRPMediaFormatTypeM3U8},
    {BrioPlayerFormatLLS, KRPMediaFormatTypeLLS},
};

// QUIC has two rows: both words read as the one value, but that value is written back as the first
// word. A QUICU text therefore comes back as QUIC after a round trip, and swapping the rows would
// change what is written.
constexpr Word<BrioPlayerProtocol> kProtocols[] = {
    {BrioPlayerProtocolTCP, KRPMediaProtocolTypeTCP},    {BrioPlayerProtocolQUIC, KRPMediaProtocolTypeQUIC},
    {BrioPlayerProtocolQUIC, KRPMediaProtocolTypeQUICU}, {BrioPlayerProtocolTLS, KRPMediaProtocolTypeTLS},
    {BrioPlayerProtocolH2, KRPMediaProtocolTypeH2},
};

constexpr Word<BrioStreamType> kStreamTypes[] = {
    {BrioStreamTypeMain, KRPMediaSourceTypeMain},
    {BrioStreamTypeBackup, KRPMediaSourceTypeBackup},
};

/// The text of a value; the first row's for a value without one.
template <class Enumeration, size_t count>
std::string textOf(const Word<Enumeration> (&words)[count], Enumeration value) {
  for (const auto& word : words) {
    if (word.value == value) return std::string(word.text);
  }
  return std::string(words[0].text);
}

/// The value of a text; 0 for a text without one.
template <class Enumeration, size_t count>
Enumeration valueOf(const Word<Enumeration> (&words)[count], std::string_view text) {
  for (const auto& word : words) {
    if (word.text == text) return word.value;
  }
  // Where a table also has a row with value 0, the caller cannot tell an unknown word from that
  // row's word.
  return static_cast<Enumeration>(0);
}

}  // namespace

// Trimming matters to `isStreamValid`, whose prefix test would fail on a leading space.
void BrioPlayerStream::setUrl(std::string_view url) { url_ = std::string(trimmed(url)); }

// Only LLS streams are checked; other formats pass even without a URL.
bool BrioPlayerStream::isStreamValid() const {
  if (format != BrioPlayerFormatLLS) return true;
  // The null test must come before the dereference. Lowercasing makes the scheme test ignore case,
  // and the prefix "http" covers "https" too: an "HTTPS" address ending in ".SDP" passes, an
  // "rtmp" one does not.
  return formatTypeFromURL(url_) == KRPMediaFormatTypeLLS && url_ && lowercased(*url_).starts_with("http");
}

std::string BrioPlayerStream::description() const {
  // The enumerations are cast so that they print as plain numbers.
  return fmt::format("url: {}, resolution: {}, bitrate: {}, protocol: {}, format: {}, type: {}, ",
                     url_ ? *url_ : "(null)", static_cast<int64_t>(resolution), bitrate, static_cast<int64_t>(protocol),
                     static_cast<int64_t>(format), static_cast<int64_t>(type));
}

std::string BrioPlayerStream::krpResolutionByBrioPlayerResolution(BrioPlayerResolution resolution) {
  return textOf(kResolutions, resolution);
}

std::string BrioPlayerStream::krpFormatByBrioPlayerFormat(BrioPlayerFormat format) { return textOf(kFormats, format); }

std::string BrioPlayerStream::krpProtoclByBrioPlayerProtocol(BrioPlayerProtocol protocol) {
  return textOf(kProtocols, protocol);
}

std::string BrioPlayerStream::krpStreamTypeByBrioStreamType(BrioStreamType type) { return textOf(kStreamTypes, type); }

BrioPlayerResolution BrioPlayerStream::brioResolutionBykrpResolution(std::string_view resolution) {
  return valueOf(kResolutions, resolution);
}

BrioPlayerFormat BrioPlayerStream::brioFormatBykrpFormat(std::string_view format) { return valueOf(kFormats, format); }

BrioPlayerProtocol BrioPlayerStream::brioProtocolBykrpProtocl(std::string_view protocol) {
  return valueOf(kProtocols, protocol);
}

BrioStreamType BrioPlayerStream::brioStreamTypeBykrpStreamType(std::string_view type) {
  return valueOf(kStreamTypes, type);
}

std::string BrioPlayerStream::protocolTypeFromURL(const std::optional<std::string>& url) {
  // A missing URL is answered here because the call below needs actual text.
  if (!url) return kUndefinedTypeValue;
  return KRPPlayerItemPreferences::protocolTypeFromURL(*url);
}

std::string BrioPlayerStream::formatTypeFromURL(const std::optional<std::string>& url) {
  if (!url || *url == kUndefinedTypeValue) return kUndefinedTypeValue;
  const std::string lower = lowercased(*url);
  // The marks are searched in the whole text, query included, and the first test that matches
  // wins. For example, "a.flv?next=b.m3u8" is classed as M3U8, although ".flv" comes earlier in
  // it.
  if (contains(lower, ".m3u8")) return KRPMediaFormatTypeM3U8;
  if (contains(lower, ".flv")) return KRPMediaFormatTypeFLV;
  if (contains(lower, ".sdp")) return KRPMediaFormatTypeLLS;
  return kUndefinedTypeValue;
}

}  // namespace brio
