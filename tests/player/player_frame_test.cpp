/*
 * Builds small pictures and sound buffers with computed sample values and checks what the frame
 * classes hand out. A picture's samples follow from their row and column, and the same formulas
 * build the expected bytes, so a misplaced row, column or plane can show up as a wrong value.
 * Depending on the buffer type asked for, a video frame shares the source or copies it, and then
 * offers at most one of three forms: pixel buffer, sample buffer or raw bytes. Audio frames copy
 * their channels and give them interleaved or planar.
 */
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/pixel_buffer.h>
#include <brio/player_frame.h>

namespace brio {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Distinct over the small sizes: row 1 starts at 17. In the 65 by 33 picture the values go past
// 255 and the cast wraps them, in the source and the expectation alike.
uint8_t lumaAt(int row, int column) { return static_cast<uint8_t>(1 + row * 16 + column); }
// Starts at 100, and Cr at 200, so that swapped chroma samples are told apart in the small
// pictures.
uint8_t cbAt(int row, int column) { return static_cast<uint8_t>(100 + row * 8 + column); }
uint8_t crAt(int row, int column) { return static_cast<uint8_t>(200 + row * 8 + column); }

/// A "420v" picture whose rows are exactly as long as their pixels, so that a read past a row's end runs into the
/// next row and a read past the last row leaves the allocation.
std::shared_ptr<PixelBuffer> tightPicture(int width, int height) {
  auto buffer = PixelBuffer::create(PixelBuffer::Format::NV12VideoRange, width, height, 1);
  for (int row = 0; row < buffer->planeHeight(0); ++row) {
    for (int column = 0; column < buffer->planeWidth(0); ++column) {
      buffer->baseAddress(0)[row * buffer->bytesPerRow(0) + column] = lumaAt(row, column);
    }
  }
  for (int row = 0; row < buffer->planeHeight(1); ++row) {
    // planeWidth(1) counts Cb and Cr pairs, so a column takes two bytes, Cb first.
    for (int column = 0; column < buffer->planeWidth(1); ++column) {
      buffer->baseAddress(1)[row * buffer->bytesPerRow(1) + 2 * column] = cbAt(row, column);
      buffer->baseAddress(1)[row * buffer->bytesPerRow(1) + 2 * column + 1] = crAt(row, column);
    }
  }
  return buffer;
}

std::vector<uint8_t> expectedLuma(int width, int height) {
  std::vector<uint8_t> bytes;
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) bytes.push_back(lumaAt(row, column));
  }
  return bytes;
}

std::vector<uint8_t> expectedNV12(int width, int height) {
  auto bytes = expectedLuma(width, height);
  // Chroma is halved and rounded up: 5 by 3 gives 2 rows of 3 pairs, 12 bytes after the 15 of
  // luma.
  for (int row = 0; row < (height + 1) / 2; ++row) {
    for (int column = 0; column < (width + 1) / 2; ++column) {
      bytes.push_back(cbAt(row, column));
      bytes.push_back(crAt(row, column));
    }
  }
  return bytes;
}

std::vector<uint8_t> expectedI420(int width, int height) {
  auto bytes = expectedLuma(width, height);
  // The same samples as in NV12, but with the whole Cb plane before the Cr plane.
  for (auto sample : {cbAt, crAt}) {
    for (int row = 0; row < (height + 1) / 2; ++row) {
      for (int column = 0; column < (width + 1) / 2; ++column) bytes.push_back(sample(row, column));
    }
  }
  return bytes;
}

TEST(VideoFrame, RawBytesKeepEveryPixelOfAnySize) {
  struct Size {
    int width;
    int height;
  };
  // Odd sizes keep their last chroma column and row, rounded up, and read nothing outside the source.
  for (const Size size :
       {Size{4, 2}, Size{1, 1}, Size{3, 3}, Size{5, 2}, Size{2, 5}, Size{7, 1}, Size{1, 6}, Size{65, 33}}) {
    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
    const auto picture = tightPicture(size.width, size.height);

    // An unknown pixel format is served as NV12.
    for (const int64_t nv12 : {BrioPlayerVideoPixelFormatUnknown, BrioPlayerVideoPixelFormatNV12}) {
      const BrioPlayerVideoFrame frame(picture, BrioPlayerVideoBufferTypeRawData, nv12, 0);
      ASSERT_TRUE(frame.data());
      EXPECT_THAT(*frame.data(), ElementsAreArray(expectedNV12(size.width, size.height)));
    }
    const BrioPlayerVideoFrame frame(picture, BrioPlayerVideoBufferTypeRawData, BrioPlayerVideoPixelFormatI420, 0);
    ASSERT_TRUE(frame.data());
    EXPECT_THAT(*frame.data(), ElementsAreArray(expectedI420(size.width, size.height)));
  }
}

TEST(VideoFrame, FourByTwoGivesTwelveBytes) {
  const auto picture = tightPicture(4, 2);
  const BrioPlayerVideoFrame i420(picture, BrioPlayerVideoBufferTypeRawData, BrioPlayerVideoPixelFormatI420, 0);
  // Luma rows 1 to 4 and 17 to 20 come first in both layouts; then I420 has the two Cb and the two
  // Cr, while NV12 alternates them.
  EXPECT_THAT(*i420.data(), ElementsAre(1, 2, 3, 4, 17, 18, 19, 20, 100, 101, 200, 201));
  const BrioPlayerVideoFrame nv12(picture, BrioPlayerVideoBufferTypeRawData, BrioPlayerVideoPixelFormatNV12, 0);
  EXPECT_THAT(*nv12.data(), ElementsAre(1, 2, 3, 4, 17, 18, 19, 20, 100, 200, 101, 201));
}

TEST(VideoFrame, SharedBufferIsTheEnginesOwn) {
  const auto picture = tightPicture(6, 4);
  const BrioPlayerVideoFrame frame(picture, BrioPlayerVideoBufferTypePixelBuffer, BrioPlayerVideoPixelFormatNV12, 42);
  // Both getters return the source itself, so this frame sees whatever the engine writes into it
  // later.
  EXPECT_EQ(frame.pixelBuffer(), picture);
  EXPECT_EQ(frame.originalPixelBuffer(), picture);
  EXPECT_EQ(frame.sampleBuffer(), nullptr);
  EXPECT_EQ(frame.data(), nullptr);
  EXPECT_EQ(frame.width(), 6);
  EXPECT_EQ(frame.height(), 4);
  EXPECT_EQ(frame.pts(), 42);
}

TEST(VideoFrame, OtherTypesReadAPrivateCopyMadeAtOnce) {
  const auto picture = tightPicture(5, 3);
  const BrioPlayerVideoFrame raw(picture, BrioPlayerVideoBufferTypeRawData, BrioPlayerVideoPixelFormatNV12, 0);
  const BrioPlayerVideoFrame sample(picture, BrioPlayerVideoBufferTypeSampleBuffer, 0, 7);
  // The engine reuses its buffer as soon as the frame is made.
  std::memset(picture->baseAddress(0), 0, static_cast<size_t>(picture->bytesPerRow(0)));

  EXPECT_NE(raw.originalPixelBuffer(), picture);
  EXPECT_EQ(raw.pixelBuffer(), nullptr);
  EXPECT_EQ(raw.sampleBuffer(), nullptr);
  EXPECT_THAT(*raw.data(), ElementsAreArray(expectedNV12(5, 3)));
  // Comparing pointers shows that the bytes are built once and handed out again.
  EXPECT_EQ(raw.data(), raw.data());

  const auto made = sample.sampleBuffer();
  ASSERT_TRUE(made);
  EXPECT_EQ(sample.sampleBuffer(), made);
  EXPECT_EQ(made->imageBuffer, sample.originalPixelBuffer());
  EXPECT_EQ(made->imageBuffer->baseAddress(0)[0], lumaAt(0, 0));
  EXPECT_EQ(made->formatDescription,
            (VideoFormatDescription{static_cast<uint32_t>(PixelBuffer::Format::NV12VideoRange), 5, 3}));
  EXPECT_TRUE(made->dataReady);
  // The pts of 7 given to the frame isn't carried into the sample buffer's timing.
  EXPECT_FALSE(made->presentationTimeStamp.isValid());
  EXPECT_FALSE(made->decodeTimeStamp.isValid());
  EXPECT_FALSE(made->duration.isValid());
  EXPECT_EQ(sample.pixelBuffer(), nullptr);
  EXPECT_EQ(sample.data(), nullptr);
}

TEST(VideoFrame, PackedBufferIsCopiedAsOnePlane) {
  auto packed = PixelBuffer::create(PixelBuffer::Format::BGRA, 3, 2, 1);
  // Fills 24 bytes in one run, 2 rows of 3 pixels at 4 bytes, which works because the rows have no
  // padding.
  for (int i = 0; i < packed->rowBytes(0) * 2; ++i) packed->baseAddress(0)[i] = static_cast<uint8_t>(i + 1);

  const BrioPlayerVideoFrame frame(packed, BrioPlayerVideoBufferTypeSampleBuffer, 0, 0);
  const auto copy = frame.originalPixelBuffer();
  ASSERT_NE(copy, packed);
  EXPECT_EQ(copy->format(), PixelBuffer::Format::BGRA);
  for (int row = 0; row < 2; ++row) {
    // Row by row, since the copy may have longer rows than its source; 12 is the pixel bytes of a
    // row.
    EXPECT_EQ(std::memcmp(copy->baseAddress(0) + row * copy->bytesPerRow(0),
                          packed->baseAddress(0) + row * packed->bytesPerRow(0), 12),
              0);
  }
  // Raw bytes are made from bi-planar pictures only.
  const BrioPlayerVideoFrame raw(packed, BrioPlayerVideoBufferTypeRawData, BrioPlayerVideoPixelFormatNV12, 0);
  EXPECT_EQ(raw.data(), nullptr);
}

TEST(VideoFrame, NothingToReadWithoutBytesOfTheAskedLayout) {
  const BrioPlayerVideoFrame bgra(tightPicture(4, 2), BrioPlayerVideoBufferTypeRawData, BrioPlayerVideoPixelFormatBGRA,
                                  0);
  EXPECT_EQ(bgra.data(), nullptr);

  // A frame without a source answers zero sizes and null buffers.
  const BrioPlayerVideoFrame empty(nullptr, BrioPlayerVideoBufferTypeSampleBuffer, 0, 0);
  EXPECT_EQ(empty.width(), 0);
  EXPECT_EQ(empty.height(), 0);
  EXPECT_EQ(empty.pixelBuffer(), nullptr);
  EXPECT_EQ(empty.sampleBuffer(), nullptr);
  EXPECT_EQ(empty.data(), nullptr);
}

TEST(AudioFrame, CopiesPlanarSamplesAndReadsThemInterleaved) {
  float left[] = {0.5F, 1.5F, 2.5F};
  float right[] = {-0.5F, -1.5F, -2.5F};
  const float* channels[] = {left, right};
  const BrioPlayerAudioFrame frame(channels, 48000, 2, 3, 32, 1234);
  left[0] = 9;  // the frame has its own copy

  const auto bytes = frame.data();
  ASSERT_TRUE(bytes);
  // Two channels of three samples, and data() gives them as bytes; memcpy turns them back into
  // floats without relying on alignment.
  ASSERT_EQ(bytes->size(), 6 * sizeof(float));
  std::vector<float> samples(6);
  std::memcpy(samples.data(), bytes->data(), bytes->size());
  EXPECT_THAT(samples, ElementsAre(0.5F, -0.5F, 1.5F, -1.5F, 2.5F, -2.5F));
  EXPECT_EQ(frame.data(), bytes);

  // The pts 1234 is counted in thousandths of a second, so this is 1.234 s.
  EXPECT_EQ(frame.pts(), MediaTime::make(1234, 1000));
  EXPECT_TRUE(frame.pts().isValid());
  EXPECT_EQ(frame.sampleRate(), 48000);
  EXPECT_EQ(frame.channels(), 2);
  EXPECT_EQ(frame.samples(), 3);
  EXPECT_EQ(frame.bitDepth(), 32);
  EXPECT_EQ(frame.bufferType(), BrioPlayerAudioBufferTypeInterleaved);
}

TEST(AudioFrame, OtherBufferTypesReadPlanar) {
  const float left[] = {1, 2};
  const float right[] = {3, 4};
  // The empty channel keeps its place in the output, so the right one still starts at index 4.
  const float* channels[] = {left, nullptr, right};
  BrioPlayerAudioFrame frame(channels, 44100, 3, 2, 32, 0);
  frame.setBufferType(1);
  std::vector<float> samples(6);
  ASSERT_EQ(frame.data()->size(), samples.size() * sizeof(float));
  std::memcpy(samples.data(), frame.data()->data(), frame.data()->size());
  // A missing channel is silence.
  EXPECT_THAT(samples, ElementsAre(1, 2, 0, 0, 3, 4));
}

TEST(AudioFrame, WithoutSamplesHoldsNothing) {
  EXPECT_EQ(BrioPlayerAudioFrame(nullptr, 44100, 2, 1024, 32, 0).data(), nullptr);
  const float left[] = {1};
  const float* channels[] = {left};
  // Without a channel array there's no data at all; with one, counts whose product is zero or
  // negative give an empty buffer rather than null.
  for (const auto& [channelCount, sampleCount] : {std::pair{1, -5}, std::pair{-1, 1}, std::pair{0, 1}}) {
    const BrioPlayerAudioFrame frame(channels, 44100, channelCount, sampleCount, 32, 0);
    ASSERT_TRUE(frame.data());
    EXPECT_TRUE(frame.data()->empty());
  }
}

}  // namespace
}  // namespace brio
