#include "platform/run_loop.h"

#include <thread>

#include <gmock/gmock.h>

#include <brio/notification_center.h>

#include "platform/dispatch_queue.h"
#include "platform/observable.h"
#include "platform/timer.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

namespace brio {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

TEST(MainLoop, RunsWhatAnotherThreadPostsUntilQuit) {
  std::vector<int> order;
  std::jthread poster([&] {
    main_loop::post([&] { order.push_back(1); });
    main_loop::post([&] { order.push_back(main_loop::isCurrent() ? 2 : -1); });
    main_loop::post(main_loop::quit);
  });
  main_loop::run();
  EXPECT_THAT(order, ElementsAre(1, 2));
}

TEST(MainLoop, TellsAHostsLoopWhenToComeBack) {
  test::ManualClock clock;
  int wakeUps = 0;
  main_loop::setWakeUp([&] { ++wakeUps; });
  Timer timer(2s, false, [] {});
  timer.schedule();
  main_loop::post([] { main_loop::post([] {}); });
  EXPECT_EQ(wakeUps, 2);
  EXPECT_EQ(main_loop::runDue(), 0s);
  EXPECT_EQ(main_loop::runDue(), 2s);
  main_loop::setWakeUp(nullptr);
}

TEST(Timer, RepeatsUntilItsOwnFunctionDestroysIt) {
  test::ManualClock clock;
  int ticks = 0;
  Timer timer;
  timer = Timer(5s, true, [&] {
    if (++ticks == 3) timer = {};
  });
  timer.schedule();
  clock.advance(14s);
  EXPECT_EQ(ticks, 2);
  clock.advance(1min);
  EXPECT_EQ(ticks, 3);
}

TEST(Timer, HostileIntervalsNeitherSpinNorOverflow) {
  test::ManualClock clock;
  for (const auto& [interval, expected] : {std::pair{0.0, 10}, {-3.0, 10}, {std::nan(""), 10}, {1e300, 0}}) {
    int ticks = 0;
    Timer timer(Seconds(interval), true, [&] { ++ticks; });
    timer.schedule();
    clock.advance(1s);
    EXPECT_EQ(ticks, expected) << interval;
  }
}

TEST(DispatchQueue, SerialQueueKeepsOrderAndOutlivesItsHandle) {
  std::vector<int> order;
  std::atomic<bool> done = false;
  {
    DispatchQueue queue("test");
    queue.async([&] { order.push_back(1); });
    queue.sync([&] { queue.sync([&] { order.push_back(2); }); });
    queue.async([&] { order.push_back(3); });
    queue.async([&] { done = true; });
  }
  ASSERT_TRUE(test::runUntil([&] { return done.load(); }));
  EXPECT_THAT(order, ElementsAre(1, 2, 3));
}

TEST(Observable, AnObserverMayRemoveOthersAndDestroyTheValue) {
  auto value = std::make_unique<Observable<std::string>>("old");
  std::vector<std::string> seen;
  Subscription second;
  const Subscription first = value->observe([&](const auto&, const auto&) {
    second.reset();
    value.reset();
  });
  second = value->observe([&](const auto&, const auto&) { seen.push_back("removed"); });
  const Subscription third = value->observe([&](const auto& from, const auto& to) { seen = {from, to}; });
  value->set("new");
  EXPECT_THAT(seen, ElementsAre("old", "new"));
}

TEST(NotificationCenter, FiltersBySenderAndDeliversOnTheMainLoop) {
  const int mine = 0, other = 0;
  std::vector<bool> onMain;
  const Subscription subscription =
      notification_center::observe("n", &mine, [&](const Notification&) { onMain.push_back(main_loop::isCurrent()); });
  notification_center::post({"n", &other});
  std::jthread([&] { notification_center::post({"n", &mine}); }).join();
  test::drainMainLoop();
  EXPECT_THAT(onMain, ElementsAre(true));
}

}  // namespace
}  // namespace brio
