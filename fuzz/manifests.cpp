// Playlists and manifests as origins serve them: HLS master playlists through to the variant and rendition choice,
// and the checks a DASH manifest passes before its demuxer may have it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/dash_manifest.h"
#include "engine/hls_playlist.h"
#include "fuzz/input.h"
#include "platform/value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brio;
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  const auto text = fuzz::textOf(data + 1, size - 1);
  // The first line is where the text came from; the rest is the text.
  const auto newline = text.find('\n');
  const auto where = text.substr(0, newline);
  const auto body = newline == text.npos ? std::string_view() : text.substr(newline + 1);

  if (choice & 1) {
    (void)engine::dashManifestNamesHttps(body);
    (void)engine::mayBeDashManifest(where, where);
    return 0;
  }
  (void)engine::resolveUrlReference(where, body.substr(0, body.find('\n')));
  const auto variants = engine::parseMasterPlaylist(body, where);
  if (!variants) return 0;
  (void)writeJson(engine::hlsStreamInfo(*variants, where));
  if (variants->empty()) return 0;
  // The rest of the first byte picks a bandwidth and a rendition, so that every branch of the choice is reached.
  const int64_t bandwidth = choice & 2 ? (*variants)[(choice >> 2) % variants->size()].bandwidth : choice >> 2;
  const size_t chosen = engine::chooseHlsVariant(*variants, bandwidth);
  if (chosen >= variants->size()) __builtin_trap();
  const auto& variant = (*variants)[chosen];
  const auto renditions = engine::chooseHlsRenditions(variant, choice >> 4);
  (void)engine::hlsMasterPlaylist(variant, renditions);
  return 0;
}
