#pragma once

#include <filesystem>
#include <string>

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

 private:
  std::filesystem::path directory_;
};

/// The whole content of a file; empty when it can't be read.
std::string fileContent(const std::filesystem::path& path);

}  // namespace brio::test
