#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/player.h>

#include "tests/e2e/app.h"
#include "tests/support/live_origin.h"
#include "tests/support/wait.h"

// How a player of the public face gets over a failing address or source, on the real engine and loopback origins.

namespace brio {
namespace {

using test::App;
using test::LiveOrigin;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr char kHost[] = "live.test";
// Loopback, where nothing listens on the origin's port: a connection there is refused.
constexpr char kDeadAddress[] = "127.0.0.2";
constexpr char kLiveAddress[] = "127.0.0.1";
constexpr int64_t kConnectionLost = -499794;

std::string hostUrl(const LiveOrigin& origin) {
  return fmt::format("http://{}:{}{}", kHost, origin.port(), LiveOrigin::kLiveFlv);
}

TEST(Recovery, PlaysTheNextAddressOfTheHostWhenTheFirstRefuses) {
  LiveOrigin origin;
  App app;
  app.player->setUrlHostIP(Value{{kHost, Value::array({kDeadAddress, kLiveAddress})}});
  app.player->setPlayUrl(hostUrl(origin));
  app.player->play();

  ASSERT_TRUE(app.waitForFirstFrame()) << ::testing::PrintToString(app.observer->errorCodes());
  const auto requests = origin.requests();
  ASSERT_FALSE(requests.empty());
  // The address replaced the host in the URL, and the host travels in the request.
  ASSERT_TRUE(requests.front().headers.contains("Host"));
  EXPECT_THAT(requests.front().headers.at("Host"), HasSubstr(kHost));
  EXPECT_THAT(app.observer->errorCodes(), IsEmpty()) << "the app hears nothing of an address that was tried";
  EXPECT_EQ(app.player->state(), KRPManagerStatePlaying);
}

TEST(Recovery, TheDeadAddressAloneNeverPlays) {
  // The same table without its live address: the address is tried, and the app hears that it failed.
  LiveOrigin origin;
  App app;
  app.player->setUrlHostIP(Value{{kHost, Value::array({kDeadAddress})}});
  app.player->setPlayUrl(hostUrl(origin));
  app.player->play();

  ASSERT_TRUE(test::runUntil([&] { return !app.observer->errorCodes().empty(); }));
  EXPECT_EQ(app.observer->firstVideoFrames, 0);
  EXPECT_THAT(origin.requests(), IsEmpty());
}

TEST(Recovery, FallsBackToTheBackupWhenTheMainSourceIsCutMidStream) {
  LiveOrigin main;
  LiveOrigin backup;
  App app;
  app.player->setPlayStreamData(test::mainAndBackup(main.url(LiveOrigin::kLiveFlv), backup.url(LiveOrigin::kLiveFlv)));
  app.player->play();
  ASSERT_TRUE(app.waitForFirstFrame());
  EXPECT_THAT(backup.requests(), IsEmpty()) << "the backup waits until the main source fails";

  main.cut();
  ASSERT_TRUE(test::runUntil([&] { return !app.observer->mainBackupSwitches().empty(); }))
      << ::testing::PrintToString(app.observer->errorCodes());
  EXPECT_EQ(app.observer->mainBackupSwitches(), std::vector<int64_t>{BrioStreamTypeBackup});
  EXPECT_THAT(app.observer->errorCodes(), Contains(kConnectionLost));

  // The backup's pictures come: the engine has read well past its first burst.
  const int64_t sentAtSwitch = backup.bytesSent();
  ASSERT_TRUE(test::runUntil([&] { return backup.bytesSent() > sentAtSwitch + 1'000'000; }));
  test::drainMainLoop();
  EXPECT_FALSE(backup.requests().empty());
  EXPECT_EQ(app.player->state(), KRPManagerStatePlaying);
  EXPECT_TRUE(app.player->videoFrameDidRender());
  EXPECT_EQ(app.observer->mainBackupSwitches().size(), 1U) << "one switch, however long the backup plays";
}

}  // namespace
}  // namespace brio
