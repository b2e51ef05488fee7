#include "player/player_view.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core_keys.h"
#include "tests/support/scripted/scripted_engine.h"

namespace brio {
namespace {

// A 4 by 2 picture whose left half is dark and right half bright, in planes exactly as large as it needs.
struct HalfAndHalf {
  HalfAndHalf() : y{16, 16, 235, 235, 16, 16, 235, 235}, cb(4, 128), cr(4, 128) {
    picture.width = 4;
    picture.height = 2;
    picture.planes = {y.data(), cb.data(), cr.data()};
    picture.strides = {4, 2, 2};
  }
  std::vector<uint8_t> y, cb, cr;
  Picture picture;
};

TEST(CoreView, DrawsTheAttachedPlayersLatestPictureAsItPlacesIt) {
  auto core = std::make_shared<test::ScriptedCore>(std::make_shared<QzAVPlayerItem>("file:///a.flv"));
  QzPlayerView view({0, 0, 4, 2});
  view.setScaleType(2);
  EXPECT_FALSE(view.snapshot()) << "nothing to draw before a picture";

  view.setPlayer(core);
  HalfAndHalf source;
  core->show(std::shared_ptr<const Picture>(&source.picture, [](const Picture*) {}));
  ASSERT_NE(view.picture(), nullptr);

  auto image = view.snapshot();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 4);
  EXPECT_LT(image->pixel(0, 0)[0], 40);
  EXPECT_GT(image->pixel(3, 0)[0], 215);

  core->answerInt(core_key::RenderMirror, 1);
  image = view.snapshot();
  ASSERT_TRUE(image);
  EXPECT_GT(image->pixel(0, 0)[0], 215) << "mirrored: the bright half is on the left";
  EXPECT_LT(image->pixel(3, 0)[0], 40);

  std::vector<uint8_t> pixels(4 * 2 * 4, 0x55);
  EXPECT_TRUE(view.draw({pixels.data(), 16, 4, 2}));
  EXPECT_GT(pixels[0], 215);
  EXPECT_FALSE(view.draw({nullptr, 16, 4, 2}));
}

TEST(CoreView, DrawsWithinItsFrameAndNeverPastIt) {
  auto core = std::make_shared<test::ScriptedCore>(std::make_shared<QzAVPlayerItem>("file:///a.flv"));
  QzPlayerView view;
  view.setScaleType(2);
  HalfAndHalf source;
  view.setPlayer(core);
  core->show(std::shared_ptr<const Picture>(&source.picture, [](const Picture*) {}));

  // A row of eight pixels; the view sits at columns -2 to 5, so its dark half falls off the surface's left edge.
  std::vector<uint8_t> pixels(8 * 4, 0x55);
  const Surface row{pixels.data(), 8 * 4, 8, 1};
  view.setFrame({-2, 0, 8, 1});
  ASSERT_TRUE(view.draw(row));
  EXPECT_LT(pixels[0], 40) << "the dark half's right end";
  EXPECT_GT(pixels[4 * 4], 215) << "the bright half";
  EXPECT_EQ(pixels[4 * 6], 0x55) << "past the view's frame";
  EXPECT_EQ(pixels[4 * 7 + 3], 0x55);

  // Wholly outside the surface: nothing drawn.
  std::ranges::fill(pixels, 0x55);
  view.setFrame({8, 0, 4, 1});
  EXPECT_FALSE(view.draw(row));
  EXPECT_EQ(std::ranges::count(pixels, 0x55), static_cast<ptrdiff_t>(pixels.size()));

  // Unplaced, it covers the surface; a frame of a preset size is its own only while the host gave it none.
  view.setFrame({});
  ASSERT_TRUE(view.draw(row));
  EXPECT_LT(pixels[0], 40);
  EXPECT_GT(pixels[4 * 7], 215);
  view.setPresetViewSize({4, 1});
  view.setVideoWindowInPresetView();
  EXPECT_EQ(view.frame(), (Rect{0, 0, 4, 1}));
  view.setFrame({0, 0, 8, 1});
  view.setVideoWindowInPresetView();
  EXPECT_EQ(view.frame(), (Rect{0, 0, 8, 1}));
}

TEST(CoreView, DrawsTheBordersOfItsSubviewsOverThePicture) {
  // The test border of the engine's backend: a transparent subview of the view's size, with a red edge 10 wide.
  QzPlayerView view({0, 0, 40, 30});
  auto border = std::make_shared<KRPView>(Rect{0, 0, 40, 30});
  border->setBackgroundAlpha(0);
  border->setBorder({.width = 10, .red = 1, .green = 0, .blue = 0, .alpha = 0.8});
  view.addSubview(border);

  std::vector<uint8_t> pixels(40 * 30 * 4, 0x55);
  EXPECT_FALSE(view.draw({pixels.data(), 40 * 4, 40, 30})) << "no picture yet, the border all the same";
  const auto at = [&](int x, int y) { return pixels.data() + (y * 40 + x) * 4; };
  for (const auto& [x, y] : {std::pair{0, 0}, {39, 29}, {9, 15}, {20, 20}}) {
    SCOPED_TRACE(::testing::Message() << x << ", " << y);
    EXPECT_EQ(at(x, y)[0], 204);
    EXPECT_EQ(at(x, y)[1], 0);
  }
  EXPECT_EQ(at(20, 15)[0], 0) << "inside the border: black";
  EXPECT_EQ(at(10, 10)[0], 0);
}

TEST(CoreView, PlacesAPictureOfThePresetSizeBeforeTheFirstOne) {
  QzPlayerView view({0, 0, 100, 100});
  view.setPresetViewSize({1280, 720});
  EXPECT_EQ(view.videoFrame(), (Rect{0, 21.875, 100, 56.25}));
  view.setAlignMode(1);
  view.updateVideoFrame();
  EXPECT_EQ(view.videoFrame(), (Rect{0, 0, 100, 56.25})) << "aligned to the top";
}

}  // namespace
}  // namespace brio
