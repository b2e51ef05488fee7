/*
 * Gives the end-to-end tests their means of observing playback: a text log of player events,
 * colour checks on decoded pictures, a pitch meter for decoded sound, and a server of short
 * generated FLV streams. Events become plain strings that tests look up by exact text, and each is
 * stored before the listener hears of it. Pictures are sampled to RGB and matched against the bars
 * of the test pattern. The audio callbacks and the readers of their totals share state under one
 * mutex, while the event log takes no lock.
 */
#include "tests/e2e/harness.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "tests/support/generated_media.h"

namespace brio::test {
namespace {

// Half the width of a dead band about zero: a sample from -0.01 to 0.01 never changes which side
// the wave is taken to be on.
constexpr float kHysteresis = 0.01F;

// BT.601 conversion from limited range, where luma 16 is black and chroma 128 is neutral. Luma 235
// with neutral chroma gives 1.164 * 219 = 254.9, rounded to 255; the clamp catches results that
// land just outside 0 to 255.
Rgb fromVideoRange(int y, int cb, int cr) {
  const double luma = 1.164 * (y - 16);
  const auto clamp = [](double value) { return std::clamp(static_cast<int>(std::lround(value)), 0, 255); };
  return {.r = clamp(luma + 1.596 * (cr - 128)),
          .g = clamp(luma - 0.392 * (cb - 128) - 0.813 * (cr - 128)),
          .b = clamp(luma + 2.017 * (cb - 128))};
}

/// The short streams' files, made on first use and removed when the process ends.
const GeneratedMedia& shortFiles() {
  static const GeneratedMedia files;
  static std::once_flag made;
  // A throw leaves the flag unset, so the next caller tries to make the files again.
  std::call_once(made, [] {
    const std::string picture = "-f lavfi -i color=c=0x00ff00:s=64x48:r=25";
    const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=44100";
    // At 25 frames a second, `-g 25` puts a key frame at least every second, and `-bf 0` keeps
    // decoding order equal to display order.
    const std::string h264 = "-c:v libx264 -pix_fmt yuv420p -g 25 -bf 0";
    for (const auto& [name, arguments] :
         {std::pair{"av.flv", picture + " " + tone + " -t 2 " + h264 + " -c:a aac -f flv"},
          std::pair{"audio.flv", tone + " -t 2 -c:a aac -f flv"},
          std::pair{"video.flv", picture + " -t 2 " + h264 + " -f flv"}}) {
      if (!files.make(name, arguments)) throw std::runtime_error(std::string("ffmpeg could not make ") + name);
    }
  });
  return files;
}

}  // namespace

std::string nameOf(Backend backend) { return backend == Backend::Core ? "Core" : "System"; }

// ---- EventLog ----------------------------------------------------------------------------------------------------

void EventLog::playerVideoSizeDidChange(const void*, Size size) {
  add(fmt::format("size {}x{}", static_cast<int>(size.width), static_cast<int>(size.height)));
}
void EventLog::playerDidStartStallingWithReason(const void*, int64_t reason) { add(fmt::format("stall {}", reason)); }
void EventLog::playerItemStatusDidChange(const void*, int64_t status) { add(fmt::format("status {}", status)); }
void EventLog::playerDidStopStalling(const void*) { add("stall end"); }
void EventLog::recieveError(const Error& error) {
  // Stored before `add`, so that a listener run by it already finds the code in the list.
  errorCodes_.push_back(error.code);
  add(fmt::format("error {}", error.code));
}
void EventLog::startVideoRender() { add("video render"); }
void EventLog::startAudioRender() { add("audio render"); }
void EventLog::onStreamDryup(const Error& error) { add(fmt::format("dry up {}", error.code)); }

bool EventLog::has(const std::string& event) const { return count(event) > 0; }

// Compares whole strings: "stall" matches neither "stall 1" nor "stall end".
size_t EventLog::count(const std::string& event) const {
  return static_cast<size_t>(std::ranges::count(events_, event));
}

void EventLog::add(std::string event) {
  // Stores a copy, so the text passed to the hook survives even if the hook destroys this log.
  // Nothing after the hook may touch a member.
  events_.push_back(event);
  // The listener may drop the facade, and with it whoever holds this log; keep the hook alive for its run.
  if (const auto hook = onEvent) hook(event);
}

// ---- Pixels ------------------------------------------------------------------------------------------------------

Rgb colourAt(const Picture& picture, int x, int y) {
  // Reads three separate planes, with chroma at half size both ways: pixel (5, 3) takes its chroma
  // from (2, 1). Coordinates aren't checked, so they must lie inside the picture.
  const auto at = [&](int plane, int column, int row) {
    return static_cast<int>(picture.planes[static_cast<size_t>(
        plane)][static_cast<ptrdiff_t>(row) * picture.strides[static_cast<size_t>(plane)] + column]);
  };
  return fromVideoRange(at(0, x, y), at(1, x / 2, y / 2), at(2, x / 2, y / 2));
}

std::optional<Rgb> colourAt(const PixelBuffer& buffer, int x, int y) {
  if (buffer.format() != PixelBuffer::Format::NV12VideoRange) return std::nullopt;
  if (x < 0 || y < 0 || x >= buffer.width() || y >= buffer.height()) return std::nullopt;
  const uint8_t* luma = buffer.baseAddress(0) + static_cast<ptrdiff_t>(y) * buffer.bytesPerRow(0);
  // Cb and Cr alternate in one plane, so the column is rounded down to an even byte: x = 5 reads
  // Cb at byte 4 and Cr at byte 5.
  const uint8_t* chroma = buffer.baseAddress(1) + static_cast<ptrdiff_t>(y / 2) * buffer.bytesPerRow(1);
  return fromVideoRange(luma[x], chroma[x / 2 * 2], chroma[x / 2 * 2 + 1]);
}

bool looksLike(const Rgb& colour, const BarColour& bar) {
  // Values from 90 to 160 pass as neither full nor absent, so a washed-out channel fails either
  // way.
  const auto channel = [](int value, bool full) { return full ? value > 160 : value < 90; };
  return channel(colour.r, bar.r) && channel(colour.g, bar.g) && channel(colour.b, bar.b);
}

int barsShown(int width, int height, const std::function<std::optional<Rgb>(int x, int y)>& colourOf) {
  int shown = 0;
  // Samples the middle of each bar; eight bars over 1280 pixels would be read at x = 80, 240 and
  // so on.
  for (size_t bar = 0; bar < std::size(kPatternBars); ++bar) {
    // The pattern's moving line and checker board cross a bar at a few heights at most.
    const int x = static_cast<int>((2 * bar + 1) * static_cast<size_t>(width) / (2 * std::size(kPatternBars)));
    int matching = 0;
    for (int step = 1; step <= 9; ++step) {
      const auto colour = colourOf(x, height * step / 10);
      if (colour && looksLike(*colour, kPatternBars[bar])) ++matching;
    }
    // Five of the nine heights must match; a height without a colour counts as a miss.
    if (matching >= 5) ++shown;
  }
  return shown;
}

// ---- ToneCapture -------------------------------------------------------------------------------------------------

ToneCapture::ToneCapture() {
  // The callbacks get back to this object through a raw pointer, so it must outlive their use.
  wrapper_.context = this;
  wrapper_.open = [](void* context, int32_t sampleRate, int32_t, int32_t) {
    auto* self = static_cast<ToneCapture*>(context);
    std::lock_guard lock(self->mutex_);
    self->sampleRate_ = sampleRate;
  };
  wrapper_.process = [](void* context, float** channels, int32_t samples, int64_t) {
    auto* self = static_cast<ToneCapture*>(context);
    if (!channels || !channels[0] || samples <= 0) return;
    std::lock_guard lock(self->mutex_);
    for (int32_t i = 0; i < samples; ++i) {
      const float sample = channels[0][i];
      // Pitch and peak come from the first channel only.
      self->peak_ = std::max(self->peak_, std::fabs(sample));
      // A crossing counts once the wave is clearly on the other side, so that noise about zero doesn't.
      if ((sample > kHysteresis && self->last_ < 0) || (sample < -kHysteresis && self->last_ > 0)) {
        // `last_` matters only for its sign: 0.5, 0.005, -0.005, -0.5 counts one crossing, at the
        // last sample.
        ++self->crossings_;
        self->last_ = sample;
      } else if (self->last_ == 0 && std::fabs(sample) > kHysteresis) {
        // The first clear sample sets the starting side and isn't a crossing.
        self->last_ = sample;
      }
      // Leading silence is left out, as it would lower the measured frequency; `samples_` still
      // includes it.
      if (self->last_ != 0) ++self->waveSamples_;
    }
    self->samples_ += samples;
  };
  wrapper_.release = [](void* context) { ++static_cast<ToneCapture*>(context)->released_; };
}

int ToneCapture::sampleRate() const {
  std::lock_guard lock(mutex_);
  return sampleRate_;
}

int64_t ToneCapture::samples() const {
  std::lock_guard lock(mutex_);
  return samples_;
}

float ToneCapture::peak() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

double ToneCapture::frequency() const {
  std::lock_guard lock(mutex_);
  // Under a tenth of a second of wave is too little to judge and reads as 0.
  if (sampleRate_ <= 0 || waveSamples_ < sampleRate_ / 10) return 0;
  // A cycle crosses zero twice: 880 crossings in 44100 samples at 44100 Hz give 440 Hz.
  return static_cast<double>(crossings_) / 2 / (static_cast<double>(waveSamples_) / sampleRate_);
}

// ---- ShortStreams ------------------------------------------------------------------------------------------------

ShortStreams::ShortStreams() {
  // The first use in a process runs ffmpeg, and a failure there throws out of this constructor.
  const auto& files = shortFiles();
  for (const auto& [path, name] :
       {std::pair{kAudioVideo, "av.flv"}, std::pair{kAudioOnly, "audio.flv"}, std::pair{kVideoOnly, "video.flv"}}) {
    server_.answer(path, HttpServer::Reply{.body = fileContent(files.path(name)), .contentType = "video/x-flv"});
  }
}

ShortStreams::~ShortStreams() = default;

}  // namespace brio::test
