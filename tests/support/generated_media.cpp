/*
 * Makes small media files by running ffmpeg through the shell, each set in a temporary directory
 * that its object creates and removes. The shared set is built on first use and handed to later
 * callers as it is. A stream that can't be made is reported as a test failure, and the remaining
 * ones are still attempted.
 */
#include "tests/support/generated_media.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace brio::test {

namespace fs = std::filesystem;

GeneratedMedia::GeneratedMedia() {
  static std::atomic<int> made{0};
  // The process number keeps parallel test programs apart, and the counter keeps objects within
  // one program apart.
  directory_ = fs::temp_directory_path() / fmt::format("brio-generated-{}-{}", ::getpid(), made++);
  fs::create_directories(directory_);
}

GeneratedMedia::~GeneratedMedia() {
  // The overload with an error code doesn't throw on a failed removal, which in a destructor would
  // end the program.
  std::error_code ignored;
  fs::remove_all(directory_, ignored);
}

bool GeneratedMedia::make(const std::string& name, const std::string& arguments) const {
  const fs::path target = directory_ / name;
  fs::create_directories(target.parent_path());
  const std::string command =
      fmt::format("ffmpeg -nostdin -hide_banner -loglevel error -y {} '{}'", arguments, target.string());
  return std::system(command.c_str()) == 0;
}

std::vector<GeneratedMedia::File> GeneratedMedia::files() const {
  std::vector<File> found;
  for (const auto& entry : fs::recursive_directory_iterator(directory_)) {
    if (entry.is_regular_file()) {
      found.push_back({"/" + fs::relative(entry.path(), directory_).generic_string(), entry.path()});
    }
  }
  return found;
}

namespace {

void makeOrFail(const GeneratedMedia& media, const std::string& name, const std::string& arguments) {
  // A non-fatal failure, so the caller goes on to the next stream.
  if (!media.make(name, arguments)) ADD_FAILURE() << "could not make " << name;
}

void makeShared(const GeneratedMedia& media) {
  const std::string red = "-f lavfi -i color=c=red:s=64x48:r=25";
  const std::string blue = "-f lavfi -i color=c=blue:s=96x64:r=25";
  const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=44100";
  // A key frame at least every 25 pictures, which is one a second at 25 fps.
  const std::string h264 = "-c:v libx264 -pix_fmt yuv420p -g 25 -bf 0";
  makeOrFail(media, "av.flv", red + " " + tone + " -t 2 " + h264 + " -c:a aac -f flv");
  makeOrFail(media, "blue.flv", blue + " " + tone + " -t 3 " + h264 + " -c:a aac -f flv");
  makeOrFail(media, "short.flv", red + " " + tone + " -t 0.6 " + h264 + " -c:a aac -f flv");
  // The offset applies to the input that follows it, here the red pictures. The tone is therefore
  // input 0 and the pictures input 1, which the maps refer to.
  makeOrFail(media, "late.flv",
             tone + " -itsoffset 0.5 " + red + " -map 1:v -map 0:a -t 2 " + h264 + " -c:a aac -f flv");
  makeOrFail(media, "hevc.ts", red + " -t 1 -c:v libx265 -x265-params log-level=error -pix_fmt yuv420p -f mpegts");
  makeOrFail(media, "audio.flv", tone + " -t 1.5 -c:a aac -f flv");
  makeOrFail(media, "video.flv", red + " -t 1 " + h264 + " -f flv");
  makeOrFail(media, "small.ts", red + " -t 0.6 " + h264 + " -f mpegts");
  // Time stamps are moved on by 0.6 s, the length of small.ts, so that the joined file below
  // continues instead of starting over.
  makeOrFail(media, "large.ts", blue + " -t 0.6 " + h264 + " -output_ts_offset 0.6 -f mpegts");
  // MPEG-TS is a run of self-contained packets, so two files can be joined byte by byte.
  std::ofstream(media.directory() / "sized.ts", std::ios::binary)
      << std::ifstream(media.directory() / "small.ts", std::ios::binary).rdbuf()
      << std::ifstream(media.directory() / "large.ts", std::ios::binary).rdbuf();
  std::ofstream(media.directory() / "bad.flv", std::ios::binary) << std::string(4096, '\x5a');
}

}  // namespace

const GeneratedMedia& sharedMedia() {
  static const GeneratedMedia media;
  static std::once_flag made;
  // Callers on other threads wait here until the set is complete. A failed ffmpeg run doesn't
  // throw, so the set still counts as made and isn't tried again.
  std::call_once(made, [] { makeShared(media); });
  return media;
}

std::string fileContent(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  // If the file didn't open, nothing is inserted and the text stays empty.
  content << file.rdbuf();
  return content.str();
}

}  // namespace brio::test
