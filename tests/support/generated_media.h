#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Streams made by the ffmpeg program while a test runs, in a directory of their own that goes with the object.

namespace brio::test {

class GeneratedMedia {
 public:
  GeneratedMedia();
  ~GeneratedMedia();
  GeneratedMedia(const GeneratedMedia&) = delete;
  GeneratedMedia& operator=(const GeneratedMedia&) = delete;

  const std::filesystem::path& directory() const { return directory_; }
  std::string path(const std::string& name) const { return (directory_ / name).string(); }

  /// Runs `ffmpeg <arguments> <path(name)>`, making the directories `name` needs. False when ffmpeg failed.
  bool make(const std::string& name, const std::string& arguments) const;

  struct File {
    /// Below the directory, as a server answers it: "/dash/manifest.mpd".
    std::string urlPath;
    std::filesystem::path path;
  };
  /// Every file made so far, in no particular order.
  std::vector<File> files() const;

 private:
  std::filesystem::path directory_;
};

/// Streams made once for the whole test program and kept until it exits: small pictures of one colour and a sine
/// tone. A stream that could not be made fails the test that first asked for the set.
///
///     av.flv       64x48 red at 25 fps with a 44.1 kHz tone, 2 s, H.264 without B-frames and AAC
///     blue.flv     96x64 blue with the tone, 3 s
///     short.flv    as av.flv, 0.6 s
///     late.flv     the tone from 0 and red pictures only from 0.5 s, 2 s
///     hevc.ts      red, H.265 alone, 1 s
///     audio.flv    the tone alone, 1.5 s
///     video.flv    red alone, 1 s
///     sized.ts     0.6 s of 64x48 red, then 0.6 s of 96x64 blue
///     bad.flv      4 KiB that is no stream
const GeneratedMedia& sharedMedia();

/// The whole content of a file; empty when it can't be read.
std::string fileContent(const std::filesystem::path& path);

}  // namespace brio::test
