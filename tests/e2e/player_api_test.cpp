#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/player.h>
#include <brio/player_stream.h>

#include "platform/value.h"
#include "tests/e2e/app.h"
#include "tests/e2e/harness.h"
#include "tests/support/live_origin.h"
#include "tests/support/wait.h"

// Stories an app lives through, told through the public player alone, on the real engine and loopback origins.

namespace brio {
namespace {

using test::App;
using test::LiveOrigin;
using ::testing::Contains;
using ::testing::IsEmpty;

uint32_t readLittleEndian(const std::vector<uint8_t>& bytes, size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<size_t>(i)];
  return value;
}

/// An uncompressed 32-bit BMP as the snapshot delivers it, read back pixel by pixel.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;
  size_t pixelsAt = 0;
  bool bottomUp = true;

  static std::optional<Bitmap> parse(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return std::nullopt;
    if (readLittleEndian(bytes, 28, 2) != 32 || readLittleEndian(bytes, 30, 4) != 0) return std::nullopt;
    Bitmap bitmap;
    bitmap.pixelsAt = readLittleEndian(bytes, 10, 4);
    bitmap.width = static_cast<int32_t>(readLittleEndian(bytes, 18, 4));
    const auto height = static_cast<int32_t>(readLittleEndian(bytes, 22, 4));
    bitmap.bottomUp = height > 0;
    bitmap.height = height > 0 ? height : -height;
    if (bitmap.width <= 0 || bitmap.height <= 0) return std::nullopt;
    const uint64_t needed = bitmap.pixelsAt + uint64_t{4} * static_cast<uint64_t>(bitmap.width) * bitmap.height;
    if (bytes.size() < needed) return std::nullopt;
    bitmap.bytes = bytes;
    return bitmap;
  }

  std::optional<test::Rgb> colourAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
    const int row = bottomUp ? height - 1 - y : y;
    const size_t at = pixelsAt + 4 * (static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(x));
    return test::Rgb{bytes[at + 2], bytes[at + 1], bytes[at]};
  }
};

TEST(PlayerApi, FallsBackToTheBackupSourceWhenTheMainOneRefuses) {
  LiveOrigin main;
  main.refuse();
  LiveOrigin backup;
  // How many first frames had been heard when each source switch was; heard on the main loop, and declared before
  // the app, whose tear-down may still call the observer.
  std::vector<int> firstFramesAtSwitch;
  App app;
  app.observer->react = [&](test::Callback callback, KRPManager&, const std::string&) {
    if (callback == test::Callback::MainBackupSwitch) firstFramesAtSwitch.push_back(app.observer->firstVideoFrames);
  };
  app.player->setPlayStreamData(test::mainAndBackup(main.url(LiveOrigin::kLiveFlv), backup.url(LiveOrigin::kLiveFlv)));
  app.player->play();

  ASSERT_TRUE(app.waitForFirstFrame()) << ::testing::PrintToString(app.observer->records());
  ASSERT_EQ(app.observer->mainBackupSwitches(), std::vector<int64_t>{BrioStreamTypeBackup});
  // The switch is heard before the backup's first picture.
  EXPECT_EQ(firstFramesAtSwitch, std::vector<int>{0});
  EXPECT_EQ(app.observer->firstVideoFrames, 1);
  EXPECT_FALSE(backup.requests().empty());
  EXPECT_TRUE(app.player->videoFrameDidRender());
  ASSERT_TRUE(test::runUntil([&] { return app.observer->recordCount("first_frame") > 0; }));
  const auto records = app.observer->records();
  EXPECT_THAT(records, Contains("start_play"));
  EXPECT_LT(std::ranges::find(records, "start_play"), std::ranges::find(records, "first_frame"));
}

TEST(PlayerApi, HearsAFrozenOriginAsOneStall) {
  LiveOrigin origin;
  App app;
  app.player->setPlayUrl(origin.url(LiveOrigin::kLiveFlv));
  app.player->play();
  ASSERT_TRUE(app.waitForFirstFrame());

  origin.freeze();
  ASSERT_TRUE(test::runUntil([&] { return app.observer->stallStarts > 0; }));
  EXPECT_EQ(app.observer->stallEnds, 0);
  origin.serve();
  ASSERT_TRUE(test::runUntil([&] { return app.observer->stallEnds > 0; }));
  ASSERT_TRUE(test::runUntil([&] { return app.observer->recordCount("stall") > 0; }))
      << ::testing::PrintToString(app.observer->records());
  // Well past the recovery, nothing more is heard of it.
  const int64_t sentAtRecovery = origin.bytesSent();
  ASSERT_TRUE(test::runUntil([&] { return origin.bytesSent() > sentAtRecovery + 100'000; }));
  test::drainMainLoop();

  EXPECT_EQ(app.observer->stallStarts, 1);
  EXPECT_EQ(app.observer->stallEnds, 1);
  EXPECT_EQ(app.observer->recordCount("stall"), 1U);
  const Value stall = app.observer->recordsOf("stall").front();
  // The stall as the engine measured it: from an empty buffer to a refilled one.
  EXPECT_EQ(int64At(stall, "index"), 1);
  EXPECT_GT(int64At(stall, "stall_start").value_or(0), 0);
  EXPECT_GE(int64At(stall, "stall_end").value_or(0), int64At(stall, "stall_start").value_or(0));
  EXPECT_GE(int64At(stall, "start_time_after_first_frame").value_or(-1), 0);
  EXPECT_LT(int64At(stall, "start_video_buffer_time").value_or(-1),
            int64At(stall, "end_video_buffer_time").value_or(0));
  EXPECT_LT(int64At(stall, "start_audio_buffer_time").value_or(-1),
            int64At(stall, "end_audio_buffer_time").value_or(0));
  EXPECT_THAT(app.observer->errorCodes(), IsEmpty());
  EXPECT_EQ(app.player->state(), KRPManagerStatePlaying);
}

TEST(PlayerApi, SnapshotShowsTheLivePicture) {
  LiveOrigin origin;
  App app;
  EXPECT_EQ(app.player->snapshot(), -3);
  EXPECT_EQ(app.observer->snapshots, 0);
  app.player->setPlayUrl(origin.url(LiveOrigin::kLiveFlv));
  app.player->play();
  ASSERT_TRUE(app.waitForFirstFrame());

  // The first pictures may still be on their way to the view; wait for one that shows the whole pattern.
  std::optional<Bitmap> bitmap;
  ASSERT_TRUE(test::runUntil([&] {
    const int before = app.observer->snapshots;
    if (app.player->snapshot() != 1 || app.observer->snapshots == before) return false;
    bitmap = Bitmap::parse(app.observer->lastSnapshot().value_or(std::vector<uint8_t>{}));
    return bitmap &&
           test::barsShown(bitmap->width, bitmap->height, [&](int x, int y) { return bitmap->colourAt(x, y); }) == 6;
  }));
  EXPECT_EQ(bitmap->width, 1280);
  EXPECT_EQ(bitmap->height, 720);
}

}  // namespace
}  // namespace brio
