#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/player.h>
#include <brio/player_observer.h>
#include <brio/player_stream.h>

#include "tests/e2e/harness.h"
#include "tests/support/live_origin.h"
#include "tests/support/wait.h"

// Stories an app lives through, told through the public player alone, on the real engine and loopback origins.

namespace brio {
namespace {

using test::LiveOrigin;
using ::testing::Contains;

/// An app's observer that writes down what it hears. Records come on whichever thread made them; everything else
/// on the main loop.
class Listener : public BrioPlayerObserver {
 public:
  void onError(KRPManager&, const BrioPlayerError&) override { ++errors; }
  void onFirstVideoFrameRender(KRPManager&, bool) override { ++firstVideoFrames; }
  void onStallStart(KRPManager&) override { ++stallStarts; }
  void onStallEnd(KRPManager&) override { ++stallEnds; }
  void onMainBackupSwitch(KRPManager&, int64_t streamType, const BrioPlayerError&) override {
    switchedTo.push_back(streamType);
    firstFramesAtSwitch.push_back(firstVideoFrames);
  }
  void onSnapshotComplete(KRPManager&, const std::vector<uint8_t>& bmpImage) override { snapshot = bmpImage; }
  void onMonitorLog(KRPManager&, const Value& record, const std::string&) override {
    const auto key = record.is_object() && record.contains("event_key") && record["event_key"].is_string()
                         ? record["event_key"].get<std::string>()
                         : std::string();
    std::lock_guard lock(mutex_);
    records_.push_back(key);
  }

  /// The event keys of the records heard so far, oldest first.
  std::vector<std::string> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  size_t recordCount(const std::string& key) const {
    const auto all = records();
    return static_cast<size_t>(std::ranges::count(all, key));
  }

  int errors = 0;
  int firstVideoFrames = 0;
  int stallStarts = 0;
  int stallEnds = 0;
  std::vector<int64_t> switchedTo;
  // How many first frames had been heard when each source switch was.
  std::vector<int> firstFramesAtSwitch;
  std::optional<std::vector<uint8_t>> snapshot;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> records_;
};

/// One player of the engine and its listener, destroyed as an app would at the end.
struct App {
  App() : player(KRPManager::initWithType(0)) { player->setObserver(listener); }
  ~App() {
    player->destroy();
    player.reset();
    test::drainMainLoop();
  }
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  bool waitForFirstFrame() {
    return test::runUntil([&] { return listener->firstVideoFrames > 0; });
  }

  std::shared_ptr<Listener> listener = std::make_shared<Listener>();
  std::shared_ptr<KRPManager> player;
};

BrioPlayerStream flvStream(const std::string& url, BrioStreamType type) {
  BrioPlayerStream stream;
  stream.setUrl(url);
  stream.resolution = BrioPlayerResolutionHD;
  stream.type = type;
  return stream;
}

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
  App app;
  BrioPlayerStreamData data;
  data.enableMainBackupSwitch = true;
  data.defaultResolution = BrioPlayerResolutionHD;
  data.mainStream = {flvStream(main.url(LiveOrigin::kLiveFlv), BrioStreamTypeMain)};
  data.backupStream = {flvStream(backup.url(LiveOrigin::kLiveFlv), BrioStreamTypeBackup)};
  app.player->setPlayStreamData(data);
  app.player->play();

  ASSERT_TRUE(app.waitForFirstFrame()) << ::testing::PrintToString(app.listener->records());
  ASSERT_EQ(app.listener->switchedTo, std::vector<int64_t>{BrioStreamTypeBackup});
  // The switch is heard before the backup's first picture.
  EXPECT_EQ(app.listener->firstFramesAtSwitch, std::vector<int>{0});
  EXPECT_EQ(app.listener->firstVideoFrames, 1);
  EXPECT_FALSE(backup.requests().empty());
  EXPECT_TRUE(app.player->videoFrameDidRender());
  ASSERT_TRUE(test::runUntil([&] { return app.listener->recordCount("first_frame") > 0; }));
  const auto records = app.listener->records();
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
  ASSERT_TRUE(test::runUntil([&] { return app.listener->stallStarts > 0; }));
  EXPECT_EQ(app.listener->stallEnds, 0);
  origin.serve();
  ASSERT_TRUE(test::runUntil([&] { return app.listener->stallEnds > 0; }));
  ASSERT_TRUE(test::runUntil([&] { return app.listener->recordCount("stall") > 0; }))
      << ::testing::PrintToString(app.listener->records());
  // Well past the recovery, nothing more is heard of it.
  const int64_t sentAtRecovery = origin.bytesSent();
  ASSERT_TRUE(test::runUntil([&] { return origin.bytesSent() > sentAtRecovery + 100'000; }));
  test::drainMainLoop();

  EXPECT_EQ(app.listener->stallStarts, 1);
  EXPECT_EQ(app.listener->stallEnds, 1);
  EXPECT_EQ(app.listener->recordCount("stall"), 1U);
  EXPECT_EQ(app.listener->errors, 0);
  EXPECT_EQ(app.player->state(), KRPManagerStatePlaying);
}

TEST(PlayerApi, SnapshotShowsTheLivePicture) {
  LiveOrigin origin;
  App app;
  EXPECT_EQ(app.player->snapshot(), -3);
  EXPECT_FALSE(app.listener->snapshot);
  app.player->setPlayUrl(origin.url(LiveOrigin::kLiveFlv));
  app.player->play();
  ASSERT_TRUE(app.waitForFirstFrame());

  // The first pictures may still be on their way to the view; wait for one that shows the whole pattern.
  std::optional<Bitmap> bitmap;
  ASSERT_TRUE(test::runUntil([&] {
    app.listener->snapshot.reset();
    if (app.player->snapshot() != 1 || !app.listener->snapshot) return false;
    bitmap = Bitmap::parse(*app.listener->snapshot);
    return bitmap &&
           test::barsShown(bitmap->width, bitmap->height, [&](int x, int y) { return bitmap->colourAt(x, y); }) == 6;
  }));
  EXPECT_EQ(bitmap->width, 1280);
  EXPECT_EQ(bitmap->height, 720);
}

}  // namespace
}  // namespace brio
