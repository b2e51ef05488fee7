#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <brio/player.h>
#include <brio/player_view.h>

#include "tests/e2e/app.h"
#include "tests/e2e/harness.h"
#include "tests/support/live_origin.h"
#include "tests/support/wait.h"

// The render view of a real play, drawn by the host into pixels of its own, as each of the player's placements
// puts the live test pattern (1280 by 720, six bars from red on the left to cyan on the right).

namespace brio {
namespace {

using test::App;
using test::Backend;
using test::LiveOrigin;
using test::Rgb;

constexpr int kSide = 320;
/// What the host's pixels hold before a drawing; a view that covers only part of them leaves the rest so.
constexpr uint8_t kUntouched[4] = {1, 2, 3, 4};

/// A host's square surface, marked as untouched.
struct HostPixels {
  HostPixels() : bytes(static_cast<size_t>(kSide) * kSide * 4) {
    for (size_t at = 0; at < bytes.size(); at += 4) std::copy(kUntouched, kUntouched + 4, bytes.begin() + at);
  }
  Surface surface() { return {bytes.data(), kSide * 4, kSide, kSide}; }
  const uint8_t* at(int x, int y) const { return bytes.data() + (static_cast<size_t>(y) * kSide + x) * 4; }
  Rgb colourAt(int x, int y) const {
    const uint8_t* pixel = at(x, y);
    return {pixel[0], pixel[1], pixel[2]};
  }
  bool untouchedAt(int x, int y) const { return std::equal(kUntouched, kUntouched + 4, at(x, y)); }
  bool blackAt(int x, int y) const {
    const uint8_t* pixel = at(x, y);
    return pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0 && pixel[3] == 255;
  }

  std::vector<uint8_t> bytes;
};

/// Which way the pattern's bars run across the host's pixels, red first.
enum class Bars { LeftToRight, RightToLeft, TopToBottom };

struct Placement {
  const char* name;
  std::function<void(KRPManager&)> apply;
  /// Where the view sits in the host's pixels; null for all of them.
  Rect viewFrame;
  /// Where the picture's shown part lands, worked out by hand for a 320 by 320 surface.
  Rect picture;
  Bars bars;
  /// The part of the picture's width that is shown, in its pixels.
  double shownLeft = 0;
  double shownRight = 1280;
  bool systemPlayerToo = true;
};

/// How many of the bars whose middles land inside the host's pixels read as their colour there, at most nine
/// places across each; and how many such bars there are.
std::pair<int, int> barsInPlace(const HostPixels& pixels, const Placement& case_) {
  int expected = 0;
  int found = 0;
  const Rect& frame = case_.picture;
  for (size_t bar = 0; bar < std::size(test::kPatternBars); ++bar) {
    const double middle = (2.0 * static_cast<double>(bar) + 1) * 1280 / 12;
    if (middle < case_.shownLeft || middle >= case_.shownRight) continue;
    const double along = (middle - case_.shownLeft) / (case_.shownRight - case_.shownLeft);
    int matching = 0;
    int sampled = 0;
    for (int step = 1; step <= 9; ++step) {
      const double across = step / 10.0;
      double x = 0;
      double y = 0;
      switch (case_.bars) {
        case Bars::LeftToRight: x = frame.x + along * frame.width, y = frame.y + across * frame.height; break;
        case Bars::RightToLeft: x = frame.x + (1 - along) * frame.width, y = frame.y + across * frame.height; break;
        case Bars::TopToBottom: x = frame.x + across * frame.width, y = frame.y + along * frame.height; break;
      }
      if (x < 0 || y < 0 || x >= kSide || y >= kSide) continue;
      ++sampled;
      if (test::looksLike(pixels.colourAt(static_cast<int>(x), static_cast<int>(y)), test::kPatternBars[bar])) {
        ++matching;
      }
    }
    if (sampled == 0) continue;
    ++expected;
    // The pattern's moving line and checker board cross a bar at a few places at most.
    if (matching * 2 > sampled) ++found;
  }
  return {found, expected};
}

bool inside(const Rect& rect, double x, double y, double margin) {
  return x >= rect.x - margin && x < rect.x + rect.width + margin && y >= rect.y - margin &&
         y < rect.y + rect.height + margin;
}

/// Points of the host's pixels, every eighth one, more than two away from the picture's edges, that are not what
/// they should be: untouched outside the view, black in the view around the picture. Described for a message.
std::vector<std::string> wrongSurroundings(const HostPixels& pixels, const Placement& case_) {
  std::vector<std::string> wrong;
  const Rect view = case_.viewFrame.isNull() ? Rect{0, 0, kSide, kSide} : case_.viewFrame;
  for (int y = 0; y < kSide; y += 8) {
    for (int x = 0; x < kSide; x += 8) {
      if (inside(case_.picture, x + 0.5, y + 0.5, 2)) continue;
      const bool inView = inside(view, x + 0.5, y + 0.5, 0);
      if (inside(view, x + 0.5, y + 0.5, 2) != inView) continue;  // too near the view's edge
      const bool right = inView ? pixels.blackAt(x, y) : pixels.untouchedAt(x, y);
      if (!right) wrong.push_back("(" + std::to_string(x) + ", " + std::to_string(y) + ")");
    }
  }
  return wrong;
}

const Placement kPlacements[] = {
    // 1280 by 720 into 320 by 320 at a quarter of its size: 320 by 180, bars above and below.
    {"fit",
     [](KRPManager& player) { player.setRenderFillMode(1); },
     Rect::null(),
     {0, 70, 320, 180},
     Bars::LeftToRight},
    // Scaled to the full height, 4/9 of its size: 568.9 wide, its two ends cut; red and cyan don't show.
    {"fill",
     [](KRPManager& player) { player.setRenderFillMode(0); },
     Rect::null(),
     {-124.44, 0, 568.89, 320},
     Bars::LeftToRight},
    {"stretch",
     [](KRPManager& player) { player.setRenderFillMode(2); },
     Rect::null(),
     {0, 0, 320, 320},
     Bars::LeftToRight},
    // Turned clockwise, the picture's left edge is at the top: 180 by 320, bars left and right.
    {"a quarter turn",
     [](KRPManager& player) { player.setRenderRotation(90); },
     Rect::null(),
     {70, 0, 180, 320},
     Bars::TopToBottom},
    {"mirrored",
     [](KRPManager& player) { player.setRenderMirror(1); },
     Rect::null(),
     {0, 70, 320, 180},
     Bars::RightToLeft,
     0,
     1280,
     /*systemPlayerToo=*/false},
    // The left half of the picture, 640 by 720, fitted: 284.4 by 320, three bars.
    {"cropped",
     [](KRPManager& player) {
       player.setVideoCropAreaFrame({0, 0, 640, 720});
     },
     Rect::null(),
     {17.78, 0, 284.44, 320},
     Bars::LeftToRight,
     0,
     640,
     /*systemPlayerToo=*/false},
    // Fitted, a picture shorter than the view sits at its top or its bottom as the align mode says.
    {"aligned to the top",
     [](KRPManager& player) { player.setPlayerViewAlignMode(1); },
     Rect::null(),
     {0, 0, 320, 180},
     Bars::LeftToRight,
     0,
     1280,
     /*systemPlayerToo=*/false},
    {"aligned to the bottom",
     [](KRPManager& player) { player.setPlayerViewAlignMode(2); },
     Rect::null(),
     {0, 140, 320, 180},
     Bars::LeftToRight,
     0,
     1280,
     /*systemPlayerToo=*/false},
    // A view that the host placed in the lower right of its pixels: the picture fits its 160 by 90.
    {"placed by the host", [](KRPManager&) {}, {160, 200, 160, 90}, {160, 200, 160, 90}, Bars::LeftToRight},
};

class RenderView : public ::testing::TestWithParam<Backend> {};

TEST_P(RenderView, DrawsTheLivePictureWhereEachPlacementPutsIt) {
  LiveOrigin origin;
  App app(GetParam() == Backend::System ? 1 : 0);
  const std::shared_ptr<BrioPlayerView> view = app.player->playerView();
  ASSERT_NE(view, nullptr);
  {
    HostPixels before;
    EXPECT_FALSE(view->draw(before.surface())) << "no picture before the play";
    EXPECT_TRUE(before.blackAt(0, 0) && before.blackAt(kSide - 1, kSide - 1));
    EXPECT_FALSE(view->draw({nullptr, kSide * 4, kSide, kSide}));
  }
  app.player->setPlayUrl(origin.url(LiveOrigin::kLiveFlv));
  app.player->play();
  ASSERT_TRUE(app.waitForFirstFrame());
  EXPECT_EQ(app.player->playerView(), view) << "one view for the player's life";

  for (const Placement& placement : kPlacements) {
    if (GetParam() == Backend::System && !placement.systemPlayerToo) continue;
    SCOPED_TRACE(placement.name);
    app.player->setRenderFillMode(1);
    app.player->setRenderRotation(0);
    app.player->setRenderMirror(0);
    app.player->setVideoCropAreaFrame(Rect::null());
    app.player->setPlayerViewAlignMode(0);
    view->setFrame(placement.viewFrame.isNull() ? Rect{} : placement.viewFrame);
    placement.apply(*app.player);

    // The next pictures show it: draw until one has every bar in its place, as a host repaints.
    HostPixels pixels;
    std::pair<int, int> bars;
    const bool shown = test::runUntil([&] {
      pixels = HostPixels();
      if (!view->draw(pixels.surface())) return false;
      bars = barsInPlace(pixels, placement);
      return bars.second > 0 && bars.first == bars.second;
    });
    EXPECT_TRUE(shown) << bars.first << " of " << bars.second << " bars in place";
    EXPECT_EQ(wrongSurroundings(pixels, placement), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, RenderView, ::testing::Values(Backend::Core, Backend::System),
                         [](const auto& info) { return test::nameOf(info.param); });

}  // namespace
}  // namespace brio
