#include "player/player_view.h"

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

}  // namespace
}  // namespace brio
