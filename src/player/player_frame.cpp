/*
 * Wraps one decoded picture or one block of sound and hands it out in the form its buffer type
 * asks for. The constructors take hold of the engine's memory, mostly by copying it; the getters
 * then build the derived forms (sample buffer, packed bytes, interleaved samples) on first use and
 * cache them. A mutex in each frame covers those caches, so threads that ask at once share one
 * conversion. A derived video form that the buffer type doesn't call for is null unless a setter
 * supplied it.
 */
#include <cstring>

#include <brio/pixel_buffer.h>
#include <brio/player_frame.h>

namespace brio {

namespace {

// The private copy's rows start at multiples of this, as the platform's renderers prefer.
constexpr int kCopyRowAlignment = 64;

/// The sizes of a tightly packed 4:2:0 picture. Chroma rounds up, so the last column and row of an odd-sized
/// picture keep their colour and no row reaches past the source's planes.
struct PackedLayout {
  size_t width;
  size_t height;
  size_t chromaWidth;
  size_t chromaHeight;

  // Needs a buffer with two planes, since the chroma sizes come from plane 1. A 5 by 3 picture has
  // 3 by 2 chroma samples, so 15 luma bytes and twice 6 chroma bytes make 27 in total.
  explicit PackedLayout(const PixelBuffer& buffer)
      : width(static_cast<size_t>(buffer.width())),
        height(static_cast<size_t>(buffer.height())),
        chromaWidth(static_cast<size_t>(buffer.planeWidth(1))),
        chromaHeight(static_cast<size_t>(buffer.planeHeight(1))) {}

  size_t lumaBytes() const { return width * height; }
  size_t chromaBytes() const { return chromaWidth * chromaHeight; }
  size_t totalBytes() const { return lumaBytes() + 2 * chromaBytes(); }
};

void copyLuma(const PixelBuffer& buffer, const PackedLayout& layout, uint8_t* out) {
  for (size_t row = 0; row < layout.height; ++row) {
    // Copied row by row because the source's rows may be padded: with a width of 6 and 64 bytes
    // per row, row 2 is read at 128 and written at 12.
    std::memcpy(out + row * layout.width, buffer.baseAddress(0) + row * static_cast<size_t>(buffer.bytesPerRow(0)),
                layout.width);
  }
}

/// Luma, then the interleaved Cb/Cr rows as they are.
std::vector<uint8_t> nv12Bytes(const PixelBuffer& buffer) {
  const PackedLayout layout(buffer);
  std::vector<uint8_t> out(layout.totalBytes(), 0);
  copyLuma(buffer, layout, out.data());
  const size_t chromaRow = 2 * layout.chromaWidth;
  uint8_t* chroma = out.data() + layout.lumaBytes();
  for (size_t row = 0; row < layout.chromaHeight; ++row) {
    std::memcpy(chroma + row * chromaRow, buffer.baseAddress(1) + row * static_cast<size_t>(buffer.bytesPerRow(1)),
                chromaRow);
  }
  return out;
}

/// Luma, then all Cb, then all Cr.
std::vector<uint8_t> i420Bytes(const PixelBuffer& buffer) {
  const PackedLayout layout(buffer);
  std::vector<uint8_t> out(layout.totalBytes(), 0);
  copyLuma(buffer, layout, out.data());
  // The Cb plane ends exactly where the Cr plane begins; both pointers run on across rows, since
  // the output has no padding.
  uint8_t* u = out.data() + layout.lumaBytes();
  uint8_t* v = u + layout.chromaBytes();
  for (size_t row = 0; row < layout.chromaHeight; ++row) {
    const uint8_t* source = buffer.baseAddress(1) + row * static_cast<size_t>(buffer.bytesPerRow(1));
    for (size_t j = 0; j < layout.chromaWidth; ++j) {
      *u++ = source[2 * j];
      *v++ = source[2 * j + 1];
    }
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Video

BrioPlayerVideoFrame::BrioPlayerVideoFrame(std::shared_ptr<PixelBuffer> pixelBuffer, int64_t bufferType,
                                           int64_t pixelFormat, int64_t pts)
    : bufferType_(bufferType), pixelFormat_(pixelFormat), pts_(pts) {
  if (!pixelBuffer) return;
  width_ = pixelBuffer->width();
  height_ = pixelBuffer->height();
  // The engine reuses its buffers once the call that handed this one over returns; only the shared form, which
  // the app reads at once on the rendering thread, may keep it.
  originalPixelBuffer_ = bufferType == BrioPlayerVideoBufferTypePixelBuffer ? std::move(pixelBuffer)
                                                                            : pixelBuffer->copy(kCopyRowAlignment);
}

BrioPlayerVideoFrame::~BrioPlayerVideoFrame() = default;

std::shared_ptr<PixelBuffer> BrioPlayerVideoFrame::originalPixelBuffer() const {
  std::lock_guard lock(mutex_);
  return originalPixelBuffer_;
}

void BrioPlayerVideoFrame::setOriginalPixelBuffer(std::shared_ptr<PixelBuffer> buffer) {
  std::lock_guard lock(mutex_);
  originalPixelBuffer_ = std::move(buffer);
}

std::shared_ptr<PixelBuffer> BrioPlayerVideoFrame::pixelBuffer() const {
  std::lock_guard lock(mutex_);
  // The first call settles the answer: a later change of the original doesn't show here unless the
  // cached buffer is set to null. The other buffer types return only what setPixelBuffer stored.
  if (!pixelBuffer_ && bufferType_ == BrioPlayerVideoBufferTypePixelBuffer) pixelBuffer_ = originalPixelBuffer_;
  return pixelBuffer_;
}

void BrioPlayerVideoFrame::setPixelBuffer(std::shared_ptr<PixelBuffer> buffer) {
  std::lock_guard lock(mutex_);
  pixelBuffer_ = std::move(buffer);
}

std::shared_ptr<const SampleBuffer> BrioPlayerVideoFrame::sampleBuffer() const {
  std::lock_guard lock(mutex_);
  // Made once, around the held buffer itself rather than another copy of its pixels, and described
  // by that buffer's format and size.
  if (!sampleBuffer_ && bufferType_ == BrioPlayerVideoBufferTypeSampleBuffer && originalPixelBuffer_) {
    auto made = std::make_shared<SampleBuffer>();
    made->imageBuffer = originalPixelBuffer_;
    made->formatDescription = {static_cast<uint32_t>(originalPixelBuffer_->format()), originalPixelBuffer_->width(),
                               originalPixelBuffer_->height()};
    sampleBuffer_ = std::move(made);
  }
  return sampleBuffer_;
}

void BrioPlayerVideoFrame::setSampleBuffer(std::shared_ptr<const SampleBuffer> buffer) {
  std::lock_guard lock(mutex_);
  sampleBuffer_ = std::move(buffer);
}

FrameBytes BrioPlayerVideoFrame::data() const {
  std::lock_guard lock(mutex_);
  // A cached or supplied result wins; without one, null comes back for other buffer types and for
  // a frame that has no picture.
  if (data_ || bufferType_ != BrioPlayerVideoBufferTypeRawData || !originalPixelBuffer_) return data_;
  // Both layouts read a luma and an interleaved chroma plane; a packed buffer has neither.
  if (originalPixelBuffer_->format() != PixelBuffer::Format::NV12VideoRange) return data_;
  // An unknown format is given as NV12, the layout the source already has. A format outside these
  // cases leaves the cache as it was, so data() returns null.
  switch (pixelFormat_) {
    case BrioPlayerVideoPixelFormatUnknown:
    case BrioPlayerVideoPixelFormatNV12:
      data_ = std::make_shared<const std::vector<uint8_t>>(nv12Bytes(*originalPixelBuffer_));
      break;
    case BrioPlayerVideoPixelFormatI420:
      data_ = std::make_shared<const std::vector<uint8_t>>(i420Bytes(*originalPixelBuffer_));
      break;
    default: break;
  }
  return data_;
}

void BrioPlayerVideoFrame::setData(FrameBytes data) {
  std::lock_guard lock(mutex_);
  data_ = std::move(data);
}

// ---------------------------------------------------------------------------------------------------------------
// Audio

namespace {

constexpr size_t kSampleBytes = sizeof(float);

}  // namespace

BrioPlayerAudioFrame::BrioPlayerAudioFrame(const float* const* channelData, int32_t sampleRate, int32_t channels,
                                           int32_t samples, int32_t bitDepth, int64_t pts)
    : sampleRate_(sampleRate),
      channels_(channels),
      samples_(samples),
      bitDepth_(bitDepth),
      pts_(MediaTime::make(pts, 1000)) {
  // Without channel data planar_ stays null and data() returns null; with data but no channels or
  // samples it is an empty vector instead.
  if (!channelData) return;
  const size_t channelCount = channels > 0 ? static_cast<size_t>(channels) : 0;
  const size_t channelBytes = samples > 0 ? static_cast<size_t>(samples) * kSampleBytes : 0;
  // Channels lie one after another: 2 channels of 1024 floats take 4096 bytes each, and channel 1
  // starts at byte 4096. The zero fill leaves silence for a channel whose pointer is null.
  std::vector<uint8_t> planar(channelCount * channelBytes, 0);
  for (size_t c = 0; c < channelCount; ++c) {
    if (channelData[c] && channelBytes > 0) std::memcpy(planar.data() + c * channelBytes, channelData[c], channelBytes);
  }
  planar_ = std::make_shared<const std::vector<uint8_t>>(std::move(planar));
}

int64_t BrioPlayerAudioFrame::bufferType() const {
  std::lock_guard lock(mutex_);
  return bufferType_;
}

void BrioPlayerAudioFrame::setBufferType(int64_t bufferType) {
  std::lock_guard lock(mutex_);
  bufferType_ = bufferType;
}

FrameBytes BrioPlayerAudioFrame::data() const {
  std::lock_guard lock(mutex_);
  // Each call goes by the buffer type at that moment. The planar bytes are kept beside the
  // interleaved ones, so switching the type back and forth converts at most once.
  if (bufferType_ != BrioPlayerAudioBufferTypeInterleaved || !planar_) return planar_;
  if (interleaved_) return interleaved_;
  const size_t channelCount = channels_ > 0 ? static_cast<size_t>(channels_) : 0;
  std::vector<uint8_t> out(planar_->size(), 0);
  if (channelCount > 0) {
    const size_t channelBytes = planar_->size() / channelCount;
    const size_t frames = channelBytes / kSampleBytes;
    uint8_t* next = out.data();
    for (size_t i = 0; i < frames; ++i) {
      for (size_t c = 0; c < channelCount; ++c) {
        // With 2 channels of 3 samples, channelBytes is 12: sample 1 of channel 1 is read at 12 +
        // 4 = 16 and lands at byte 12, after both first samples and sample 1 of channel 0.
        std::memcpy(next, planar_->data() + c * channelBytes + i * kSampleBytes, kSampleBytes);
        next += kSampleBytes;
      }
    }
  }
  interleaved_ = std::make_shared<const std::vector<uint8_t>>(std::move(out));
  return interleaved_;
}

}  // namespace brio
