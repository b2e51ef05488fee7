#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <brio/pixel_buffer.h>

#include "platform/core_taps.h"
#include "platform/picture.h"
#include "player/player.h"
#include "tests/support/http_server.h"

// What the end-to-end tests share: a listener that writes down what the facade relays, readers of decoded
// pictures and sound, and short streams made by the ffmpeg program and served from loopback.

namespace brio::test {

/// The two backends a facade plays through.
enum class Backend { Core, System };

/// "Core" or "System", for test names.
std::string nameOf(Backend backend);

/// A controller of a facade that writes down each relayed event as a line of text:
///   "status 1", "error -499797", "stall 0", "stall end", "size 1280x720", "video render", "audio render",
///   "dry up -100009".
/// Main loop only, as the facade calls it. `onEvent` runs after each line is written, and may do anything to the
/// player, including dropping it.
class EventLog : public KRPPlayerController {
 public:
  void playerVideoSizeDidChange(const void* sender, Size size) override;
  void playerDidStartStallingWithReason(const void* sender, int64_t reason) override;
  void playerItemStatusDidChange(const void* sender, int64_t status) override;
  void playerDidStopStalling(const void* sender) override;
  void recieveError(const Error& error) override;
  void startVideoRender() override;
  void startAudioRender() override;
  void onStreamDryup(const Error& error) override;

  const std::vector<std::string>& events() const { return events_; }
  bool has(const std::string& event) const;
  size_t count(const std::string& event) const;
  /// The codes of every error received, oldest first.
  const std::vector<int64_t>& errorCodes() const { return errorCodes_; }

  std::function<void(const std::string& event)> onEvent;

 private:
  void add(std::string event);

  std::vector<std::string> events_;
  std::vector<int64_t> errorCodes_;
};

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
};

/// The colour of one pixel, converted from video-range 4:2:0 with the BT.601 matrix.
Rgb colourAt(const Picture& picture, int x, int y);
/// The same for a bi-planar video-range buffer; nothing for any other format or a point outside it.
std::optional<Rgb> colourAt(const PixelBuffer& buffer, int x, int y);

/// A primary or secondary colour, each channel either full or off.
struct BarColour {
  const char* name;
  bool r;
  bool g;
  bool b;
};

/// Whether `colour` is `bar`, within what lossy coding leaves of it.
bool looksLike(const Rgb& colour, const BarColour& bar);

/// The six bars of the live fixture's test pattern, left to right, each a sixth of the width.
inline constexpr BarColour kPatternBars[] = {
    {"red", true, false, false},  {"green", false, true, false},  {"yellow", true, true, false},
    {"blue", false, false, true}, {"magenta", true, false, true}, {"cyan", false, true, true},
};

/// How many of the bars read as their colour at nine heights each, out of the six; `colourOf` reads a pixel.
int barsShown(int width, int height, const std::function<std::optional<Rgb>(int x, int y)>& colourOf);

/// Records what a core hands its audio tap, from the engine's threads.
class ToneCapture {
 public:
  ToneCapture();
  ToneCapture(const ToneCapture&) = delete;
  ToneCapture& operator=(const ToneCapture&) = delete;

  /// The record to hand to the core; it points at this object, which must outlive the core's use of it.
  KRPAudioWrapper* wrapper() { return &wrapper_; }

  int sampleRate() const;
  int64_t samples() const;
  float peak() const;
  /// The frequency of the first channel, from its zero crossings; 0 before a tenth of a second of it was heard.
  double frequency() const;
  int released() const { return released_; }

 private:
  KRPAudioWrapper wrapper_;
  mutable std::mutex mutex_;
  int sampleRate_ = 0;
  int64_t samples_ = 0;
  float peak_ = 0;
  int64_t crossings_ = 0;
  // Samples since the wave first left silence.
  int64_t waveSamples_ = 0;
  // The side of zero the wave was last clearly on; 0 before it was.
  float last_ = 0;
  std::atomic<int> released_{0};
};

/// Streams made once per process by the ffmpeg program, and served from loopback with a length: each plays to a
/// clean end. A 64 by 48 green picture at 25 frames a second and a 440 Hz tone at 44.1 kHz.
class ShortStreams {
 public:
  /// Two seconds of both.
  static constexpr char kAudioVideo[] = "/short/av.flv";
  /// Two seconds of the tone alone.
  static constexpr char kAudioOnly[] = "/short/audio.flv";
  /// Two seconds of the picture alone.
  static constexpr char kVideoOnly[] = "/short/video.flv";

  ShortStreams();
  ~ShortStreams();
  ShortStreams(const ShortStreams&) = delete;
  ShortStreams& operator=(const ShortStreams&) = delete;

  std::string url(const char* path) const { return server_.url(path); }

 private:
  HttpServer server_;
};

/// The colour of the short streams' picture.
inline constexpr BarColour kShortStreamColour{"green", false, true, false};

}  // namespace brio::test
