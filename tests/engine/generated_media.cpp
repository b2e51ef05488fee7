/*
 * Runs ffmpeg to create media files in a temporary directory that lives as long as its
 * GeneratedMedia object, and reads whole files back as bytes.
 */
#include "tests/engine/generated_media.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <unistd.h>

namespace brio::test {

namespace fs = std::filesystem;

GeneratedMedia::GeneratedMedia() {
  static std::atomic<int> made{0};
  // The pid separates concurrent processes and the counter separates instances within one.
  directory_ = fs::temp_directory_path() / fmt::format("brio-generated-{}-{}", ::getpid(), made++);
  fs::create_directories(directory_);
}

GeneratedMedia::~GeneratedMedia() {
  std::error_code ignored;
  // The error_code overload reports failure without throwing a filesystem error out of the
  // destructor.
  fs::remove_all(directory_, ignored);
}

bool GeneratedMedia::make(const std::string& name, const std::string& arguments) const {
  const fs::path target = directory_ / name;
  // Lets name contain subdirectories, such as a/b.mp4.
  fs::create_directories(target.parent_path());
  const std::string command =
      fmt::format("ffmpeg -nostdin -hide_banner -loglevel error -y {} '{}'", arguments, target.string());
  return std::system(command.c_str()) == 0;
}

std::string fileContent(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  // An empty or unopened file inserts nothing, so the result is an empty string.
  content << file.rdbuf();
  return content.str();
}

}  // namespace brio::test
