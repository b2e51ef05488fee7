/*
 * Turns JSON text into the stream description the player is given. readStreamFile gets a parsed
 * object from readJsonObject, passes its stream lists to readStreams and takes the defaults
 * itself; names and numbers in both are matched against the same constant tables by lookUp.
 * resolutionNamed sends a single word through that same matching. The functions that take
 * `problem` return nothing on failure and leave the reason there, so a caller tests the result
 * before going on.
 */
#include "stream_file.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

namespace brio::play {
namespace {

// Text must equal a table name exactly, so "hd" is found and "HD" is not. An integer is compared
// with the table's own values and never cast blindly, so no number outside the table becomes an
// Enum. A fraction such as 2.0 is not an integer and finds nothing.
template <class Enum, size_t N>
std::optional<Enum> lookUp(const Value& value, const std::array<std::pair<const char*, Enum>, N>& names) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    for (const auto& [name, number] : names) {
      if (text == name) return number;
    }
    return std::nullopt;
  }
  if (value.is_number_integer()) {
    const int64_t number = value.get<int64_t>();
    for (const auto& [name, known] : names) {
      if (number == known) return known;
    }
  }
  return std::nullopt;
}

constexpr std::array<std::pair<const char*, BrioPlayerResolution>, 9> kResolutions{{
    {"origin", BrioPlayerResolutionOrigin},
    {"uhd", BrioPlayerResolutionUHD},
    {"fhd", BrioPlayerResolutionFHD},
    {"hd", BrioPlayerResolutionHD},
    {"sd", BrioPlayerResolutionSD},
    {"ld", BrioPlayerResolutionLD},
    {"md", BrioPlayerResolutionMD},
    {"ao", BrioPlayerResolutionAO},
    {"auto", BrioPlayerResolutionAuto},
}};
constexpr std::array<std::pair<const char*, BrioPlayerFormat>, 3> kFormats{{
    {"flv", BrioPlayerFormatFLV},
    {"hls", BrioPlayerFormatHLS},
    {"lls", BrioPlayerFormatLLS},
}};
constexpr std::array<std::pair<const char*, BrioPlayerProtocol>, 4> kProtocols{{
    {"tcp", BrioPlayerProtocolTCP},
    {"quic", BrioPlayerProtocolQUIC},
    {"tls", BrioPlayerProtocolTLS},
    {"h2", BrioPlayerProtocolH2},
}};

// Fills `field` from `object[key]` when it is there; false when it is there but names nothing known.
template <class Enum, size_t N>
bool read(const Value& object, const char* key, const std::array<std::pair<const char*, Enum>, N>& names, Enum& field) {
  // An absent key counts as success and leaves the field's default. The test must come first,
  // because indexing a const object needs the key to exist.
  if (!object.contains(key)) return true;
  const auto found = lookUp(object[key], names);
  if (found) field = *found;
  return found.has_value();
}

// One bad entry rejects the whole list. An empty array is no error here and gives an empty vector.
std::optional<std::vector<BrioPlayerStream>> readStreams(const Value& list, BrioStreamType type, std::string& problem) {
  if (!list.is_array()) {
    problem = "a stream list must be an array";
    return std::nullopt;
  }
  std::vector<BrioPlayerStream> streams;
  for (const Value& entry : list) {
    if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string()) {
      problem = "every stream needs a \"url\" text";
      return std::nullopt;
    }
    BrioPlayerStream stream;
    stream.setUrl(entry["url"].get<std::string>());
    stream.type = type;
    if (!read(entry, "resolution", kResolutions, stream.resolution) ||
        !read(entry, "format", kFormats, stream.format) || !read(entry, "protocol", kProtocols, stream.protocol)) {
      problem = "unknown resolution, format or protocol in a stream";
      return std::nullopt;
    }
    // Clamped before the cast so that it fits 32 bits: 3000000000 becomes 2147483647 and -5
    // becomes -1. A bitrate of another kind is skipped, whereas an unknown name fails the list.
    if (entry.contains("bitrate") && entry["bitrate"].is_number_integer()) {
      stream.bitrate = static_cast<int32_t>(std::clamp<int64_t>(entry["bitrate"].get<int64_t>(), -1, INT32_MAX));
    }
    streams.push_back(std::move(stream));
  }
  return streams;
}

// A JSON boolean or number; false when absent or of another kind.
bool flag(const Value& object, const char* key) {
  if (!object.contains(key)) return false;
  const Value& value = object[key];
  if (value.is_boolean()) return value.get<bool>();
  // Any number but zero counts as true; the text "true" gives false.
  return value.is_number() && value.get<double>() != 0;
}

}  // namespace

std::optional<BrioPlayerResolution> resolutionNamed(const std::string& name) {
  // The check for empty is needed because all_of holds for an empty string, on which stoi would
  // throw. At most two digits are converted, so stoi can't overflow: "12" is looked up as a
  // number, "123" as a name, which no table entry has.
  const bool numeric = !name.empty() && std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; });
  return lookUp(numeric && name.size() < 3 ? Value(std::stoi(name)) : Value(name), kResolutions);
}

std::optional<Value> readJsonObject(const std::string& path, std::string& problem) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    problem = "cannot read " + path;
    return std::nullopt;
  }
  std::ostringstream text;
  text << file.rdbuf();
  Value document = Value::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  // With exceptions off, malformed text parses to a discarded value, which is no object either, so
  // this one test catches both cases.
  if (!document.is_object()) {
    problem = path + " is not a JSON object";
    return std::nullopt;
  }
  return document;
}

std::optional<BrioPlayerStreamData> readStreamFile(const std::string& path, std::string& problem) {
  const auto object = readJsonObject(path, problem);
  if (!object) return std::nullopt;
  const Value& document = *object;

  BrioPlayerStreamData data;
  if (!document.contains("mainStream")) {
    problem = path + " has no \"mainStream\"";
    return std::nullopt;
  }
  data.mainStream = readStreams(document["mainStream"], BrioStreamTypeMain, problem);
  if (!data.mainStream) return std::nullopt;
  // Backup streams are optional, but a list that is present and malformed fails the whole file.
  if (document.contains("backupStream")) {
    data.backupStream = readStreams(document["backupStream"], BrioStreamTypeBackup, problem);
    if (!data.backupStream) return std::nullopt;
  }
  if (!read(document, "defaultResolution", kResolutions, data.defaultResolution) ||
      !read(document, "defaultFormat", kFormats, data.defaultFormat) ||
      !read(document, "defaultProtocol", kProtocols, data.defaultProtocol)) {
    problem = "unknown default resolution, format or protocol";
    return std::nullopt;
  }
  data.enableABR = flag(document, "enableABR");
  data.enableMainBackupSwitch = flag(document, "enableMainBackupSwitch");

  // One usable stream is enough; the others stay in the list. This is also where an empty
  // "mainStream" array is turned down.
  const bool playable = std::ranges::any_of(*data.mainStream, [](const BrioPlayerStream& stream) {
    return stream.url().has_value() && !stream.url()->empty() && stream.isStreamValid();
  });
  if (!playable) {
    problem = path + " holds no playable main stream";
    return std::nullopt;
  }
  return data;
}

}  // namespace brio::play
