#pragma once

#include <string_view>

namespace brio::engine {

/// Whether a DASH manifest names a segment, initialisation, base or update location by an "https" URL (in any
/// case, however it is quoted or escaped). FFmpeg's DASH demuxer fetches those with its own client, which verifies
/// no certificate, so such a manifest is refused rather than played unverified.
bool dashManifestNamesHttps(std::string_view manifest);

/// Whether an HTTP answer may be a DASH manifest: its type names DASH or XML, or its path ends in ".mpd".
bool mayBeDashManifest(std::string_view contentType, std::string_view url);

}  // namespace brio::engine
