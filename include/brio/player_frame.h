#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <brio/export.h>
#include <brio/pixel_buffer.h>

// The decoded video and audio frames that a player hands to the app's frame observers.
//
// A frame is made on the engine's thread that decoded it and is then delivered, possibly on another thread. Its
// accessors may be called from any thread; a lazily made result (a sample buffer, converted bytes, interleaved
// samples) is made once, on its first read, and the same object is answered afterwards.

namespace brio {

/// Bytes that a frame made or was given. Never changed once made.
using FrameBytes = std::shared_ptr<const std::vector<uint8_t>>;

/// A point in media time: `value` / `timescale` seconds.
struct BRIO_EXPORT MediaTime {
  static constexpr uint32_t kValid = 1;

  int64_t value = 0;
  int32_t timescale = 0;
  uint32_t flags = 0;
  int64_t epoch = 0;

  static constexpr MediaTime make(int64_t value, int32_t timescale) { return {value, timescale, kValid, 0}; }
  /// No time at all.
  static constexpr MediaTime invalid() { return {}; }
  constexpr bool isValid() const { return (flags & kValid) != 0; }

  friend bool operator==(const MediaTime&, const MediaTime&) = default;
};

/// What a sample buffer says about the picture it carries.
struct VideoFormatDescription {
  /// The pixel buffer's four-character format code.
  uint32_t pixelFormat = 0;
  int32_t width = 0;
  int32_t height = 0;

  friend bool operator==(const VideoFormatDescription&, const VideoFormatDescription&) = default;
};

/// A picture with its format and timing, ready to hand to a renderer that takes sample buffers.
struct SampleBuffer {
  std::shared_ptr<PixelBuffer> imageBuffer;
  VideoFormatDescription formatDescription;
  MediaTime duration = MediaTime::invalid();
  MediaTime presentationTimeStamp = MediaTime::invalid();
  MediaTime decodeTimeStamp = MediaTime::invalid();
  bool dataReady = true;
};

/// How the app asked for video frames.
enum BrioPlayerVideoBufferType : int64_t {
  /// The engine's own pixel buffer, shared: cheap, but only valid to read.
  BrioPlayerVideoBufferTypePixelBuffer = 1,
  BrioPlayerVideoBufferTypeSampleBuffer = 2,
  /// Tightly packed bytes in `BrioPlayerVideoPixelFormat`.
  BrioPlayerVideoBufferTypeRawData = 3,
};

/// The byte layout of raw video data.
enum BrioPlayerVideoPixelFormat : int64_t {
  BrioPlayerVideoPixelFormatUnknown = 0,
  BrioPlayerVideoPixelFormatNV12 = 1,
  BrioPlayerVideoPixelFormatI420 = 2,
  /// Asked for, but no bytes are made in it.
  BrioPlayerVideoPixelFormatBGRA = 3,
};

/// One decoded picture.
///
/// For buffer type 1 the frame shares the engine's buffer. For the other types it takes a private copy when it is
/// made, so that the engine may reuse its buffer at once; the sample buffer or the bytes are made from that copy on
/// first read.
class BRIO_EXPORT BrioPlayerVideoFrame {
 public:
  /// `pts` is the presentation time the engine gave with the picture, in milliseconds. A null buffer makes a frame
  /// of size 0 with nothing to read.
  BrioPlayerVideoFrame(std::shared_ptr<PixelBuffer> pixelBuffer, int64_t bufferType, int64_t pixelFormat, int64_t pts);
  ~BrioPlayerVideoFrame();

  BrioPlayerVideoFrame(const BrioPlayerVideoFrame&) = delete;
  BrioPlayerVideoFrame& operator=(const BrioPlayerVideoFrame&) = delete;

  int64_t bufferType() const { return bufferType_; }
  int64_t pixelFormat() const { return pixelFormat_; }
  int64_t width() const { return width_; }
  int64_t height() const { return height_; }
  int64_t pts() const { return pts_; }

  /// The engine's buffer for buffer type 1, the frame's own copy for the others.
  std::shared_ptr<PixelBuffer> originalPixelBuffer() const;
  void setOriginalPixelBuffer(std::shared_ptr<PixelBuffer> buffer);

  /// For buffer type 1 the original buffer; nothing otherwise.
  std::shared_ptr<PixelBuffer> pixelBuffer() const;
  void setPixelBuffer(std::shared_ptr<PixelBuffer> buffer);

  /// For buffer type 2 a sample buffer around the original buffer, without timing; nothing otherwise.
  std::shared_ptr<const SampleBuffer> sampleBuffer() const;
  void setSampleBuffer(std::shared_ptr<const SampleBuffer> buffer);

  /// For buffer type 3 the picture as NV12 (pixel formats 0 and 1) or I420 (pixel format 2): the luma plane, then
  /// the chroma at half the width and half the height, rounded up. Nothing for other pixel formats, other buffer
  /// types, or a buffer that is not bi-planar 4:2:0.
  FrameBytes data() const;
  void setData(FrameBytes data);

 private:
  const int64_t bufferType_;
  const int64_t pixelFormat_;
  int64_t width_ = 0;
  int64_t height_ = 0;
  const int64_t pts_;

  /// Guards the four references below, which lazy reads fill in and setters replace.
  mutable std::mutex mutex_;
  std::shared_ptr<PixelBuffer> originalPixelBuffer_;
  mutable std::shared_ptr<PixelBuffer> pixelBuffer_;
  mutable std::shared_ptr<const SampleBuffer> sampleBuffer_;
  mutable FrameBytes data_;
};

/// How an audio frame's `data` reads: sample 0 of every channel, then sample 1, ... Any other buffer type reads
/// the samples planar, as stored: all of channel 0, then channel 1, ...
inline constexpr int64_t BrioPlayerAudioBufferTypeInterleaved = 2;

/// One block of decoded audio, 32-bit float samples. The frame copies the samples when it is made.
class BRIO_EXPORT BrioPlayerAudioFrame {
 public:
  /// `channelData` holds `channels` pointers to `samples` floats each, or is null for a frame without samples; a
  /// null channel reads as silence. `pts` is in milliseconds.
  BrioPlayerAudioFrame(const float* const* channelData, int32_t sampleRate, int32_t channels, int32_t samples,
                       int32_t bitDepth, int64_t pts);

  BrioPlayerAudioFrame(const BrioPlayerAudioFrame&) = delete;
  BrioPlayerAudioFrame& operator=(const BrioPlayerAudioFrame&) = delete;

  int32_t sampleRate() const { return sampleRate_; }
  int32_t channels() const { return channels_; }
  /// Samples per channel.
  int32_t samples() const { return samples_; }
  int32_t bitDepth() const { return bitDepth_; }
  /// The presentation time in milliseconds, timescale 1000.
  MediaTime pts() const { return pts_; }

  /// Interleaved (2) when made.
  int64_t bufferType() const;
  void setBufferType(int64_t bufferType);

  /// The samples, interleaved for buffer type 2 and planar otherwise; nothing for a frame made without samples.
  FrameBytes data() const;

 private:
  const int32_t sampleRate_;
  const int32_t channels_;
  const int32_t samples_;
  const int32_t bitDepth_;
  const MediaTime pts_;

  mutable std::mutex mutex_;
  int64_t bufferType_ = BrioPlayerAudioBufferTypeInterleaved;
  FrameBytes planar_;
  mutable FrameBytes interleaved_;
};

}  // namespace brio
