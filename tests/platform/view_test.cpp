/*
 * Draws small synthetic 4:2:0 pictures in software and checks the resulting pixels, their
 * placement and the memory around them. TestPicture owns the planes, and its Picture merely points
 * into them, so it has to outlive each drawing. snapshotPicture returns a new image, while
 * drawPicture writes into a surface the test supplies. Layout arithmetic is checked separately
 * through placePicture, without drawing.
 */
#include "platform/view.h"

#include <array>
#include <cstdint>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace brio {
namespace {

/// A 4:2:0 picture whose planes are exactly as large as its size needs, so that any read past them trips the
/// address sanitizer.
struct TestPicture {
  // Chroma sizes round up, so a 5 by 3 picture has 3 by 2 samples in each chroma plane. The planes
  // hold no padding, which makes each stride equal to its plane's width.
  TestPicture(int width, int height, uint8_t luma = 16, uint8_t blue = 128, uint8_t red = 128)
      : y(static_cast<size_t>(width * height), luma),
        cb(static_cast<size_t>(((width + 1) / 2) * ((height + 1) / 2)), blue),
        cr(cb.size(), red) {
    picture.width = width;
    picture.height = height;
    picture.planes = {y.data(), cb.data(), cr.data()};
    picture.strides = {width, (width + 1) / 2, (width + 1) / 2};
  }

  uint8_t& luma(int x, int row) { return y[static_cast<size_t>(row * picture.width + x)]; }

  // The order of declaration matters: cr takes its size from cb, which must be built first.
  // Copying the whole struct would leave the copied plane pointers aimed at the source's vectors.
  std::vector<uint8_t> y, cb, cr;
  Picture picture;
};

std::array<int, 3> rgb(const Image& image, int x, int y) {
  const uint8_t* p = image.pixel(x, y);
  return {p[0], p[1], p[2]};
}

TEST(ViewDraw, ConvertsVideoRangeColoursOfBothMatrices) {
  struct Case {
    Picture::Matrix matrix;
    uint8_t y, cb, cr;
    std::array<int, 3> expected;
  };
  // Luma 16 is black and 235 is white. For Bt601 red, 1.164 * (81 - 16) is about 76 and 1.596 *
  // (240 - 128) about 179, which add up to about 255.
  const Case cases[] = {
      {Picture::Matrix::Bt601, 16, 128, 128, {0, 0, 0}},   {Picture::Matrix::Bt601, 235, 128, 128, {255, 255, 255}},
      {Picture::Matrix::Bt601, 81, 90, 240, {255, 0, 0}},  {Picture::Matrix::Bt601, 145, 54, 34, {0, 255, 0}},
      {Picture::Matrix::Bt709, 63, 102, 240, {255, 0, 0}}, {Picture::Matrix::Bt709, 32, 240, 118, {0, 0, 255}},
  };
  for (const Case& c : cases) {
    TestPicture source(2, 2, c.y, c.cb, c.cr);
    source.picture.matrix = c.matrix;
    const auto image = snapshotPicture(source.picture, {}, 2, 2);
    ASSERT_TRUE(image);
    const auto got = rgb(*image, 1, 1);
    for (int channel = 0; channel < 3; ++channel) {
      // The tolerance of 3 leaves room for rounding in the coefficients and in the 8-bit inputs.
      EXPECT_NEAR(got[static_cast<size_t>(channel)], c.expected[static_cast<size_t>(channel)], 3)
          << "Y " << int(c.y) << " channel " << channel;
    }
    EXPECT_EQ(image->pixel(1, 1)[3], 255);
  }
}

TEST(ViewDraw, RotatesAndMirrorsEveryPixelIntoPlace) {
  // Each of the 3 by 2 pixels has its own luma, and the drawing is one to one, so every pixel must land exactly.
  constexpr int kWidth = 3, kHeight = 2;
  TestPicture source(kWidth, kHeight);
  for (int row = 0; row < kHeight; ++row) {
    // Gives 40, 70, 100 in the first row and 130, 160, 190 in the second. All are distinct and
    // within video range, so no two become equal by clamping.
    for (int x = 0; x < kWidth; ++x) source.luma(x, row) = static_cast<uint8_t>(40 + 30 * (row * kWidth + x));
  }
  for (int turns = 0; turns < 4; ++turns) {
    for (const bool mirror : {false, true}) {
      PictureLayout layout;
      layout.scale = PictureLayout::Scale::Stretch;
      layout.quarterTurns = turns;
      layout.mirror = mirror;
      // An odd number of quarter turns swaps the sides, so the output must be 2 by 3 for the
      // drawing to stay one to one.
      const bool sideways = turns % 2 == 1;
      const int outWidth = sideways ? kHeight : kWidth;
      const int outHeight = sideways ? kWidth : kHeight;
      const auto image = snapshotPicture(source.picture, layout, outWidth, outHeight);
      ASSERT_TRUE(image);
      for (int oy = 0; oy < outHeight; ++oy) {
        for (int ox = 0; ox < outWidth; ++ox) {
          // Undo the mirror, then turn the point back counter-clockwise.
          const int mx = mirror ? outWidth - 1 - ox : ox;
          int sx = mx, sy = oy;
          // With one turn and no mirror, output (0,0) comes from source (0,1): the bottom left
          // corner moves to the top left, which is a clockwise turn. Mirroring acts on the output
          // after the turn, which is why mx is used here in place of ox.
          if (turns == 1) sx = oy, sy = kHeight - 1 - mx;
          if (turns == 2) sx = kWidth - 1 - mx, sy = kHeight - 1 - oy;
          if (turns == 3) sx = kWidth - 1 - oy, sy = mx;
          // The expected colour comes from a one-pixel picture of the same luma, so this compares
          // positions and does not depend on the exact colour conversion.
          TestPicture expected(1, 1, source.luma(sx, sy));
          const auto reference = snapshotPicture(expected.picture, {}, 1, 1);
          EXPECT_EQ(rgb(*image, ox, oy), rgb(*reference, 0, 0))
              << "turns " << turns << " mirror " << mirror << " at " << ox << "," << oy;
        }
      }
    }
  }
}

// Fit takes the smaller ratio, 100 / 160 = 0.625, giving 100 by 56.25 with (100 - 56.25) / 2 =
// 21.875 above it. Fill takes the larger, 100 / 90, and so starts at a negative x. Centre does not
// scale. The crop at (120,-10) is clipped to 40 by 20, an aspect of 2:1, which fits as 100 by 50.
// A crop wholly outside the picture gives an empty rectangle.
TEST(ViewDraw, PlacesThePictureByScaleAlignmentAndCrop) {
  using Scale = PictureLayout::Scale;
  using Alignment = PictureLayout::Alignment;
  struct Case {
    Scale scale;
    Alignment alignment;
    int turns;
    Rect crop;
    Rect expected;
  };
  // A 160 by 90 picture in a 100 by 100 area.
  const Case cases[] = {
      {Scale::Fit, Alignment::Centre, 0, Rect::null(), {0, 21.875, 100, 56.25}},
      {Scale::Fit, Alignment::Top, 0, Rect::null(), {0, 0, 100, 56.25}},
      {Scale::Fit, Alignment::Bottom, 0, Rect::null(), {0, 43.75, 100, 56.25}},
      {Scale::Fill, Alignment::Centre, 0, Rect::null(), {-38.888888888888886, 0, 177.77777777777777, 100}},
      {Scale::Stretch, Alignment::Top, 0, Rect::null(), {0, 0, 100, 100}},
      {Scale::Centre, Alignment::Centre, 0, Rect::null(), {-30, 5, 160, 90}},
      {Scale::Fit, Alignment::Centre, 1, Rect::null(), {21.875, 0, 56.25, 100}},
      // The crop decides the aspect; one reaching past the picture is clipped to it.
      {Scale::Fit, Alignment::Centre, 0, {0, 0, 90, 90}, {0, 0, 100, 100}},
      {Scale::Fit, Alignment::Centre, 0, {120, -10, 100, 30}, {0, 25, 100, 50}},
      {Scale::Fit, Alignment::Centre, 0, {200, 0, 10, 10}, {}},
  };
  for (const Case& c : cases) {
    PictureLayout layout;
    layout.scale = c.scale;
    layout.alignment = c.alignment;
    layout.quarterTurns = c.turns;
    layout.crop = c.crop;
    const Rect got = placePicture({100, 100}, 160, 90, layout);
    EXPECT_DOUBLE_EQ(got.x, c.expected.x);
    EXPECT_DOUBLE_EQ(got.y, c.expected.y);
    EXPECT_DOUBLE_EQ(got.width, c.expected.width);
    EXPECT_DOUBLE_EQ(got.height, c.expected.height);
  }
}

TEST(ViewDraw, FillsBarsWithBlackAndShowsOnlyTheCrop) {
  TestPicture source(8, 4, 235);
  // The right half is black; a crop of the left half shows white only.
  for (int row = 0; row < 4; ++row) {
    for (int x = 4; x < 8; ++x) source.luma(x, row) = 16;
  }
  PictureLayout layout;
  layout.crop = {0, 0, 4, 4};
  const auto cropped = snapshotPicture(source.picture, layout, 8, 4);
  ASSERT_TRUE(cropped);
  EXPECT_EQ(rgb(*cropped, 0, 0), (std::array<int, 3>{0, 0, 0}));  // bar
  EXPECT_EQ(rgb(*cropped, 7, 3), (std::array<int, 3>{0, 0, 0}));  // bar
  // The 4 by 4 crop is centred in the 8 by 4 image, so columns 2 to 5 show source columns 0 to 3.
  // A sample taken from column 4 or beyond would be black and fail here.
  for (int x = 2; x < 6; ++x) EXPECT_EQ(rgb(*cropped, x, 2), (std::array<int, 3>{255, 255, 255})) << x;

  // A crop that misses the picture is not an error: the image is still made, and it is black.
  layout.crop = {100, 100, 4, 4};
  const auto nothing = snapshotPicture(source.picture, layout, 8, 4);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(rgb(*nothing, 3, 2), (std::array<int, 3>{0, 0, 0}));
}

TEST(ViewDraw, OddSizesStayInsideTheirBuffers) {
  // The surface is a window of a larger buffer; the bytes around it must not change.
  constexpr uint8_t kGuard = 0xA5;
  for (const auto& [pictureWidth, pictureHeight] : {std::pair{5, 3}, {1, 1}, {7, 9}}) {
    TestPicture source(pictureWidth, pictureHeight, 200, 60, 180);
    for (int turns = 0; turns < 4; ++turns) {
      for (const auto scale : {PictureLayout::Scale::Fit, PictureLayout::Scale::Fill, PictureLayout::Scale::Centre}) {
        // Each row has 44 bytes of pixels followed by 12 of padding, 56 in all.
        constexpr int kWidth = 11, kHeight = 7, kStride = kWidth * 4 + 12;
        std::vector<uint8_t> buffer(static_cast<size_t>(kStride * (kHeight + 2)), kGuard);
        // One guard row is left above the surface and one below it.
        const Surface surface{buffer.data() + kStride, kStride, kWidth, kHeight};
        PictureLayout layout;
        layout.scale = scale;
        layout.quarterTurns = turns;
        layout.mirror = true;
        // The fractional crop makes the edges fall between samples. For the 1 by 1 picture its
        // width and height are -0.5, and drawing must still succeed without touching the guard
        // bytes.
        layout.crop = {1, 1, pictureWidth - 1.5, pictureHeight - 1.5};
        ASSERT_TRUE(drawPicture(source.picture, layout, surface));
        for (size_t i = 0; i < buffer.size(); ++i) {
          const auto offset = static_cast<int>(i) - kStride;
          // The test for a negative offset is needed because division and remainder round towards
          // zero: for -1 they give 0 and -1, and the guard row above would pass as pixels.
          const bool inside = offset >= 0 && offset / kStride < kHeight && offset % kStride < kWidth * 4;
          if (!inside) {
            ASSERT_EQ(buffer[i], kGuard) << "byte " << i << " turns " << turns;
          }
        }
      }
    }
  }
}

TEST(ViewDraw, RefusesWhatCannotBeDrawn) {
  TestPicture source(4, 4);
  std::vector<uint8_t> pixels(16 * 4, 7);
  // Four pixels of four bytes need a stride of 16, and this one is 8.
  EXPECT_FALSE(drawPicture(source.picture, {}, Surface{pixels.data(), 8, 4, 4}));  // stride too short
  EXPECT_FALSE(drawPicture(source.picture, {}, Surface{nullptr, 16, 4, 4}));
  EXPECT_EQ(pixels[0], 7);

  Picture empty;
  EXPECT_FALSE(drawPicture(empty, {}, Surface{pixels.data(), 16, 4, 4}));
  // A copy is altered so that the source stays drawable for the later checks. A chroma row of this
  // picture has 2 samples, one more than the stride set here.
  Picture narrowStride = source.picture;
  narrowStride.strides[1] = 1;
  EXPECT_FALSE(drawPicture(narrowStride, {}, Surface{pixels.data(), 16, 4, 4}));
  EXPECT_FALSE(snapshotPicture(source.picture, {}, 0, 4));
  EXPECT_FALSE(snapshotPicture(empty, {}, 4, 4));
}

TEST(ViewDraw, MapsTheCoreViewsScaleTypesAndAlignModes) {
  using Scale = PictureLayout::Scale;
  using Alignment = PictureLayout::Alignment;
  const std::tuple<int64_t, Scale, Alignment> cases[] = {
      {0, Scale::Fit, Alignment::Centre},
      {1, Scale::Fill, Alignment::Top},
      {2, Scale::Stretch, Alignment::Bottom},
      {7, Scale::Fit, Alignment::Centre},
  };
  // The value 7 has no meaning of its own and falls back to the same results as 0.
  for (const auto& [value, scale, alignment] : cases) {
    EXPECT_EQ(scaleForType(value), scale) << value;
    EXPECT_EQ(alignmentForMode(value), alignment) << value;
  }
}

}  // namespace
}  // namespace brio
