#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "manager/events.h"
#include "tests/support/manager_story.h"

namespace brio::test {
namespace {

using ::testing::IsEmpty;

// The controller keeps its delegate alive for the call it is making, and a listener may drop the player inside that
// call; the controller may then call the same delegate again. Every operation must then find no player and answer
// as for one that plays nothing.
class DelegateAfterThePlayer : public ManagerStory {};

TEST_F(DelegateAfterThePlayer, AnswersEveryOperationAsForAPlayerThatPlaysNothing) {
  playURL();
  const std::shared_ptr<KRPManagerEvents> events = internals().events;
  const std::shared_ptr<KRPController> controller = internals().controller;
  player.reset();
  drainMainLoop();
  observer->events.clear();

  const Error error{.domain = "test", .code = -5};
  const Notification stall{"QzPlayerRenderStallNotification", nullptr, Value{{"stream_type", 1}, {"stall_time", 9}}};
  events->startVideoRender();
  events->startAudioRender();
  events->stallStart();
  events->stallEnd();
  events->handleRenderStall(stall);
  events->loadStateChanged(3);
  events->itemStatusChanged(1);
  events->playerControllerVideoSizeDidChange(*controller, {640, 360});
  events->playerControllerPlayerItemStatusDidChange(*controller, 1);
  events->onReceiveSeiMessage("{}");
  events->receivePlayerErrorForDebug(error);
  events->recieveError(error);
  events->onStreamDryup(error);
  events->onMonitorLog(Value{{"event_key", "play_stall"}});
  events->playerControllerReadyToPlayVideoCodecID(*controller, 7, 86018);
  events->initLutFilterWhenNeeded();
  events->preconnectWithStreamData(Value::object());
  events->playerControllerHlsChooseStreamOnStreamInfo(*controller, Value{{"variants", Value::array()}});
  events->handleRtcTraceInfoDidReceiveNotification({"trace", nullptr, Value{{"trace", "t"}}});
  events->handleDummySessionDidStopNotification({"stop", nullptr, Value::object()});
  events->handleDummyLiveMessageNotification({"live", nullptr, Value{{"id", 0}}});

  EXPECT_FALSE(events->playerControllerShouldRetryWithReason(*controller, KRPController::kRetryReasonError, 0, 0));
  EXPECT_FALSE(events->shouldTryNextURLs());
  EXPECT_TRUE(events->isPlaybackInterrupted());
  EXPECT_TRUE(events->nodeInfoWithHostFromTzn("cdn.test").is_null());
  EXPECT_TRUE(events->nodeInfoWithHostFromTzn("cdn.test", Value::object()).is_null());
  EXPECT_EQ(events->getDRMCertificateData(), std::nullopt);
  EXPECT_EQ(events->getDRMTokenUrl(), std::nullopt);
  EXPECT_EQ(events->hlsStreamChooseVariantBandwidthWithPlayerController(*controller), 0);
  EXPECT_THAT(events->brioPlayerSteamList, IsEmpty());
  EXPECT_THAT(observer->events, IsEmpty());
}

}  // namespace
}  // namespace brio::test
