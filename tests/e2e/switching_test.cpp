#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/media_vocabulary.h>
#include <brio/player.h>

#include "tests/e2e/app.h"
#include "tests/support/live_origin.h"
#include "tests/support/wait.h"

// Resolution switches of a player of the public face: each resolution of the stream comes from an origin of its
// own, so the origin that serves shows which one plays.

namespace brio {
namespace {

using test::App;
using test::LiveOrigin;
using ::testing::IsEmpty;

/// A stream at HD and SD, from two origins.
struct TwoResolutions {
  BrioPlayerStreamData data() const {
    return test::hdAndSd(hd.url(LiveOrigin::kLiveFlv), sd.url(LiveOrigin::kLiveFlv));
  }

  /// Media bytes `origin` sends from now on reach this far past what it has sent.
  static bool sendsOn(const LiveOrigin& origin, int64_t bytes = 1'000'000) {
    const int64_t from = origin.bytesSent();
    return test::runUntil([&] { return origin.bytesSent() > from + bytes; });
  }

  LiveOrigin hd;
  LiveOrigin sd;
};

TEST(Switching, AManualSwitchPlaysTheOtherResolutionAndReportsIt) {
  TwoResolutions stream;
  App app;
  app.player->setPlayStreamData(stream.data());
  EXPECT_EQ(app.player->isSupportResolutionSwitch(BrioPlayerResolutionSD), -3) << "nothing plays yet";
  app.player->play();
  ASSERT_TRUE(app.waitForFirstFrame());
  ASSERT_THAT(stream.sd.requests(), IsEmpty());

  EXPECT_EQ(app.player->isSupportResolutionSwitch(BrioPlayerResolutionSD), 0);
  EXPECT_EQ(app.player->isSupportResolutionSwitch(BrioPlayerResolutionLD), -1) << "the stream has no LD";
  app.player->switchResolution(BrioPlayerResolutionSD);

  ASSERT_TRUE(test::runUntil([&] { return !app.observer->resolutionSwitches().empty(); }));
  const auto switches = app.observer->resolutionSwitches();
  ASSERT_EQ(switches.size(), 1U);
  EXPECT_EQ(switches[0].resolution, BrioPlayerResolutionSD);
  EXPECT_EQ(switches[0].errorCode, 0);
  EXPECT_EQ(switches[0].reason, 1) << "asked for";
  EXPECT_FALSE(stream.sd.requests().empty());
  ASSERT_TRUE(TwoResolutions::sendsOn(stream.sd));
  EXPECT_EQ(app.player->state(), KRPManagerStatePlaying);
  EXPECT_THAT(app.observer->errorCodes(), IsEmpty());
}

TEST(Switching, ASmoothSwitchMovesTheAdaptiveStreamToTheOtherResolutionWithoutARestart) {
  TwoResolutions stream;
  App app;
  // The app drives the adaptive stream's resolution itself.
  app.player->setProperty(BrioPlayerKeySetParamsABR, Value{{"EnableExternalSmoothSwitch", 1}});
  auto data = stream.data();
  data.enableABR = true;
  app.player->setPlayStreamData(data);
  app.player->play();
  ASSERT_TRUE(app.waitForFirstFrame());
  // The adaptive stream starts on its own; the app takes it to HD, from where it moves smoothly.
  app.player->switchResolution(BrioPlayerResolutionHD);
  ASSERT_TRUE(test::runUntil([&] { return !app.observer->resolutionSwitches().empty(); }));
  ASSERT_TRUE(TwoResolutions::sendsOn(stream.hd));

  const size_t switchesBefore = app.observer->resolutionSwitches().size();
  const int firstFrames = app.observer->firstVideoFrames;
  std::optional<bool> succeeded;
  std::optional<int64_t> errorCode;
  app.player->smoothlySwitchCurrentItemResolution(KRPMediaResolutionTypeSD, 3,
                                                  [&](bool done, const std::optional<Error>& error, const Value&) {
                                                    succeeded = done;
                                                    if (error) errorCode = error->code;
                                                  });
  ASSERT_TRUE(succeeded.has_value()) << "answered before the call returns";
  ASSERT_TRUE(*succeeded) << "refused with " << errorCode.value_or(0);

  ASSERT_TRUE(TwoResolutions::sendsOn(stream.sd)) << "the stream moves to the other origin";
  ASSERT_TRUE(test::runUntil([&] { return app.observer->resolutionSwitches().size() > switchesBefore; }));
  const auto switches = app.observer->resolutionSwitches();
  EXPECT_EQ(switches.back().resolution, BrioPlayerResolutionSD);
  EXPECT_EQ(switches.back().reason, 0) << "the engine's own move, as it reports it";
  EXPECT_EQ(app.observer->firstVideoFrames, firstFrames) << "no restart";
  EXPECT_EQ(app.player->state(), KRPManagerStatePlaying);
  EXPECT_THAT(app.observer->errorCodes(), IsEmpty());
}

}  // namespace
}  // namespace brio
