/*
 * Checks that a three-plane picture becomes a buffer with interleaved chroma, and that copying a
 * buffer keeps its samples when the row stride changes. The assertions look mainly at last rows
 * and columns, where a wrong size or stride shows first.
 */
#include "engine/picture_convert.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brio::engine {
namespace {

// Odd sizes are where a plane's rounding goes wrong: a 5x3 picture has 3x2 chroma samples.
TEST(PictureConvert, InterleavesChromaOfOddSizesWithinTheBuffers) {
  constexpr int kWidth = 5;
  constexpr int kHeight = 3;
  std::vector<uint8_t> luma(kWidth * kHeight);
  // Each sample is its own index, so row 2, column 4 holds 2 * 5 + 4 = 14.
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> cb{10, 11, 12, 13, 14, 15};
  std::vector<uint8_t> cr{20, 21, 22, 23, 24, 25};
  Picture picture;
  picture.width = kWidth;
  picture.height = kHeight;
  picture.planes = {luma.data(), cb.data(), cr.data()};
  picture.strides = {kWidth, 3, 3};

  const auto buffer = pixelBufferFromPicture(picture);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->planeWidth(1), 3);
  EXPECT_EQ(buffer->planeHeight(1), 2);
  EXPECT_EQ(buffer->baseAddress(0)[2 * buffer->bytesPerRow(0) + 4], 14);
  // The second chroma row pairs cb 13, 14, 15 with cr 23, 24, 25. It is reached through
  // bytesPerRow because a stride may exceed the 6 bytes in use.
  const uint8_t* chroma = buffer->baseAddress(1) + buffer->bytesPerRow(1);
  EXPECT_EQ((std::vector<uint8_t>(chroma, chroma + 6)), (std::vector<uint8_t>{13, 23, 14, 24, 15, 25}));

  const auto copy = buffer->copy(16);
  EXPECT_EQ(copy->baseAddress(1)[copy->bytesPerRow(1) + 5], 25);
  EXPECT_EQ(copy->baseAddress(0)[2 * copy->bytesPerRow(0) + 4], 14);
}

TEST(PictureConvert, CopiesAPackedBufferAsOnePlane) {
  const auto packed = PixelBuffer::create(PixelBuffer::Format::BGRA, 3, 3, 4);
  ASSERT_EQ(packed->planeCount(), 1);
  // Three BGRA pixels take 12 bytes, so offset 11 in row 2 is the picture's last byte.
  packed->baseAddress(0)[2 * packed->bytesPerRow(0) + 11] = 7;
  const auto copy = packed->copy(64);
  EXPECT_EQ(copy->planeCount(), 1);
  EXPECT_EQ(copy->baseAddress(0)[2 * copy->bytesPerRow(0) + 11], 7);
  EXPECT_EQ(PixelBuffer::create(PixelBuffer::Format::BGRA, 0, 3), nullptr);
}

}  // namespace
}  // namespace brio::engine
