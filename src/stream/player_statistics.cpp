/*
 * Turns one dictionary of playback readings into typed statistics fields, in a single pass that
 * the constructor runs. Keys are tested for presence before they are read, so a field whose key is
 * absent keeps its earlier value. Data that is not an object changes nothing.
 */
#include <brio/player_configuration.h>
#include <brio/player_stream.h>

#include "platform/url.h"
#include "platform/value.h"
#include "player/player_backend.h"
#include "player/string_value_for_key.h"
#include "support/tool.h"

namespace brio {

namespace {

// Text that does not parse as a URL yields nothing, which lets the caller try another source.
std::optional<std::string> urlFrom(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto url = Url::parse(*text);
  if (!url) return std::nullopt;
  return url->absoluteString();
}

}  // namespace

BrioPlayerStatistics::BrioPlayerStatistics(const Value& data) { parseData(data); }

void BrioPlayerStatistics::parseData(const Value& data) {
  if (!data.is_object()) return;
  const auto present = [&](std::string_view key) { return hasMember(data, key); };
  const auto text = [&](std::string_view key) { return stringValueForKey(data, key, std::nullopt); };
  const auto& at = [&](std::string_view key) -> const Value& { return member(data, key); };

  if (present(request_info::RequestURL)) {
    const auto requestUrl = text(request_info::RequestURL);
    // A request URL without text, or one that fails to parse, leaves `url_` empty, and the plain
    // "url" entry below is then tried.
    url_ = urlFrom(requestUrl ? std::optional(krp_stringByRemoveSessionID(*requestUrl)) : std::nullopt);
  }
  if (!url_ && present("url")) url_ = urlFrom(text("url"));
  // The two sizes are taken only as a pair, so a new width is never combined with an old height.
  if (present("width") && present("height")) {
    width_ = intValue(at("width"));
    height_ = intValue(at("height"));
  }
  if (present("render_fps")) fps_ = floatValue(at("render_fps"));
  if (present("bitrate")) bitrate_ = integerValue(at("bitrate"));
  if (present("bandwidthEstimation")) bandwidthEstimation_ = integerValue(at("bandwidthEstimation"));
  if (present("video_buffer_time")) videoBufferMs_ = integerValue(at("video_buffer_time"));
  if (present("audio_buffer_time")) audioBufferMs_ = integerValue(at("audio_buffer_time"));
  // A present entry without text is looked up as an empty word rather than skipped, so the field
  // is still overwritten.
  if (present("format")) format_ = BrioPlayerStream::brioFormatBykrpFormat(text("format").value_or(""));
  if (present("protocol")) protocol_ = BrioPlayerStream::brioProtocolBykrpProtocl(text("protocol").value_or(""));
  if (present("hardware")) isHardWareDecode_ = intValue(at("hardware")) == 1;
  if (present("sei_delay")) delayMs_ = intValue(at("sei_delay"));
  if (present("stall_time")) stallTimeMs_ = intValue(at("stall_time"));
  if (present("codec_type")) videoCodec_ = text("codec_type");
}

}  // namespace brio
