#pragma once

#include <optional>
#include <string>

#include <brio/player_stream.h>

// Stream descriptions that brio-play reads from a file: a JSON object
//
//     {
//       "mainStream": [{"url": "http://127.0.0.1:8080/live/hd.flv", "resolution": "hd", "format": "flv",
//                       "protocol": "tcp", "bitrate": 2000000}],
//       "backupStream": [{"url": "http://127.0.0.1:8081/live/hd.flv", "resolution": "hd"}],
//       "defaultResolution": "hd", "defaultFormat": "flv", "defaultProtocol": "tcp",
//       "enableABR": false, "enableMainBackupSwitch": true
//     }
//
// Resolutions, formats and protocols are names ("origin", "uhd", "fhd", "hd", "sd", "ld", "md", "ao", "auto";
// "flv", "hls", "lls"; "tcp", "quic", "tls", "h2") or the public numbers. Only "mainStream" is required.

namespace brio::play {

/// The JSON object in the file at `path`. Nothing, with the reason in `problem`, when the file can't be read or
/// doesn't hold an object.
std::optional<Value> readJsonObject(const std::string& path, std::string& problem);

/// The public resolution of a name such as "sd", or of its number; nothing for anything else.
std::optional<BrioPlayerResolution> resolutionNamed(const std::string& name);

/// The description in the file at `path`. Nothing, with the reason in `problem`, when the file can't be read, isn't
/// such an object, or has no valid main stream.
std::optional<BrioPlayerStreamData> readStreamFile(const std::string& path, std::string& problem);

}  // namespace brio::play
