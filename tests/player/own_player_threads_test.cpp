/*
 * Posts core notifications from a worker thread and checks that the facade's handlers run on the
 * main loop. The path starts at the notification center, with the core as sender, goes through the
 * backend and ends at a controller that writes down the event and its thread. A second listener,
 * on the backend's SEI value, checks that route as well. The backend must be prepared first,
 * because the test takes the sender's address from the core it then holds.
 */
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/notification_center.h>
#include <brio/run_loop.h>

#include "player/own_player.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted/scripted_engine.h"
#include "tests/support/wait.h"

namespace brio {
namespace {

using ::testing::ElementsAre;

/// Writes down each relayed event with the thread it arrived on.
class ThreadNotingFacade : public KRPPlayerController {
 public:
  void playerVideoSizeDidChange(const void*, Size) override { note("size"); }
  void startAudioRender() override { note("audio render"); }
  void handleRenderStall(const Notification&) override { note("render stall"); }
  void onReceiveSeiMessage(const std::string& sei) override { note("sei " + sei); }
  void playerDidStartStallingWithReason(const void*, int64_t) override { note("stall"); }
  // Left out of the record, so a status change can't add to the four events the test waits for.
  void playerItemStatusDidChange(const void*, int64_t) override {}
  void playerDidStopStalling(const void*) override { note("stall end"); }

  void note(std::string event) { heard.push_back(event + (main_loop::isCurrent() ? " on main" : " elsewhere")); }

  std::vector<std::string> heard;
};

// The core's notifications may be posted from its own threads; the backend and everything above it must still hear
// them on the main loop, where the control plane lives.
TEST(CoreEventThreads, NotificationsPostedOffTheMainLoopReachTheFacadeOnIt) {
  test::scriptedEngine().reset();
  test::ManualClock clock;
  const auto facade = std::make_shared<ThreadNotingFacade>();
  const auto backend = KRPOwnPlayer::create();
  backend->setController(facade);
  backend->replaceCurrentURLWithPlayURL(Url::parse("https://example.test/live/stream.flv"), {});
  backend->prepareToPlay();
  std::vector<bool> seiOnMain;
  auto observation =
      backend->SEI().observe([&](const auto&, const auto&) { seiOnMain.push_back(main_loop::isCurrent()); });

  // The address is taken as that of the QzAVPlayer part, since a void pointer keeps no type and a
  // derived object's address may differ from its base's.
  const void* sender = static_cast<const QzAVPlayer*>(backend->player().get());
  std::thread([sender] {
    notification_center::post({"QzPlayerVideoSizeChangeNotification", sender, Value{{"width", 64}, {"height", 36}}});
    notification_center::post({"QzPlayerAudioRenderStartNotification", sender, Value::object()});
    notification_center::post({"QzPlayerRenderStallNotification", sender, Value{{"stream_type", 1}}});
    notification_center::post({"QzPlayerVideoMetaInfoNotification", sender, Value{{"meta", R"({"ts": 5})"}}});
  }).join();

  // The worker has been joined, but its events still need turns of the main loop, so the test runs
  // the loop until four have arrived.
  ASSERT_TRUE(test::runUntil([&] { return facade->heard.size() == 4; }));
  EXPECT_THAT(facade->heard,
              ElementsAre("size on main", "audio render on main", "render stall on main", R"(sei {"ts": 5} on main)"));
  EXPECT_THAT(seiOnMain, ElementsAre(true));
  test::scriptedEngine().reset();
}

}  // namespace
}  // namespace brio
