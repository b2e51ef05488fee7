/*
 * Checks that an item's presentationSize follows size reports only from the core behind the player
 * assigned to it. Two scripted players start on the same URL and post different sizes, before and
 * after the assignment.
 */
#include <gtest/gtest.h>

#include "player/player.h"
#include "stream/player_item.h"
#include "tests/support/scripted/scripted_engine.h"

namespace brio {
namespace {

TEST(PlayerItemVideoSize, TakesTheSizeOnlyFromTheCoreOfItsPlayer) {
  test::scriptedEngine().reset();
  const auto start = [] {
    auto facade = KRPPlayer::create(1);
    facade->replaceCurrentURLWithPlayURL(Url::parse("https://example.test/live/a.flv"), {});
    facade->prepareToPlay();
    return facade;
  };
  const auto mine = start();
  // Read the last core right after each start, since the second start puts its own core in that
  // place.
  auto& myCore = *test::scriptedEngine().lastCore();
  const auto other = start();
  auto& otherCore = *test::scriptedEngine().lastCore();

  const auto item = KRPPlayerItem::playerItemWithURL(Url::parse("https://example.test/live/a.flv"));
  myCore.postVideoSize(640, 360);
  EXPECT_EQ(item->presentationSize, (Size{0, 0})) << "no player yet";

  item->player = mine;
  otherCore.postVideoSize(1920, 1080);
  EXPECT_EQ(item->presentationSize, (Size{0, 0}));
  myCore.postVideoSize(1280, 720);
  EXPECT_EQ(item->presentationSize, (Size{1280, 720}));
  test::scriptedEngine().reset();
}

}  // namespace
}  // namespace brio
