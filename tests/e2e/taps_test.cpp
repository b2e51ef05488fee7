#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/player.h>

#include "tests/e2e/app.h"
#include "tests/support/live_origin.h"
#include "tests/support/wait.h"

// What an app gets of the stream beside the picture in the view: SEI messages, decoded frames and sound, and
// statistics; and the same origin played by the system player.

namespace brio {
namespace {

using test::App;
using test::LiveOrigin;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

TEST(Taps, SeiMessagesOfTheStreamReachTheObserver) {
  const std::string text = R"({"source":"e2e","scene":7})";
  LiveOrigin origin({.seiText = text});
  App app;
  BrioPlayerConfiguration configuration;
  configuration.enableSei = true;
  app.player->setConfig(configuration);
  app.player->setPlayUrl(origin.url(LiveOrigin::kLiveFlv));
  app.player->play();

  ASSERT_TRUE(test::runUntil([&] { return app.observer->seiMessages().size() >= 2; }));
  EXPECT_THAT(app.observer->seiMessages(), Contains(text));
}

TEST(Taps, WithoutTheSwitchSeiStaysWithThePlayer) {
  LiveOrigin origin({.seiText = "{}"});
  App app;
  app.player->setPlayUrl(origin.url(LiveOrigin::kLiveFlv));
  app.player->play();
  ASSERT_TRUE(app.waitForFirstFrame());
  // Three key frames, each with its message, have been played.
  const int64_t sent = origin.bytesSent();
  ASSERT_TRUE(test::runUntil([&] { return origin.bytesSent() > sent + 800'000; }));
  test::drainMainLoop();
  EXPECT_THAT(app.observer->seiMessages(), IsEmpty());
}

struct FrameCase {
  const char* name;
  int64_t bufferType;
  /// The frame shares the engine's buffer, and is handed over on the engine's thread as it is drawn.
  bool shared;
};

class VideoFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(VideoFrames, ReachTheObserverWithThePicture) {
  const auto& frames = GetParam();
  LiveOrigin origin;
  App app;
  app.player->enableVideoFrameObserver(true, BrioPlayerVideoPixelFormatNV12, frames.bufferType);
  app.player->setPlayUrl(origin.url(LiveOrigin::kLiveFlv));
  app.player->play();

  ASSERT_TRUE(test::runUntil([&] { return app.observer->videoFrames >= 30; }));
  const auto frame = app.observer->lastVideoFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->bufferType, frames.bufferType);
  EXPECT_EQ(frame->width, kWidth);
  EXPECT_EQ(frame->height, kHeight);
  EXPECT_EQ(frame->hasPixels, frames.shared);
  EXPECT_EQ(frame->dataSize, frames.shared ? 0U : static_cast<size_t>(kWidth * kHeight * 3 / 2));
  EXPECT_EQ(app.observer->videoFramesOffMain, app.observer->videoFrames) << "never on the main loop";

  app.player->enableVideoFrameObserver(false, BrioPlayerVideoPixelFormatNV12, frames.bufferType);
  test::drainMainLoop();
  const int64_t heard = app.observer->videoFrames;
  // Well after the observer was turned off, nothing more came (a frame already queued may still land).
  const int64_t sent = origin.bytesSent();
  ASSERT_TRUE(test::runUntil([&] { return origin.bytesSent() > sent + 500'000; }));
  EXPECT_LE(app.observer->videoFrames, heard + 2);
}

const FrameCase kFrameCases[] = {
    {"SharedPixelBuffer", BrioPlayerVideoBufferTypePixelBuffer, true},
    {"RawData", BrioPlayerVideoBufferTypeRawData, false},
};

INSTANTIATE_TEST_SUITE_P(E2E, VideoFrames, ::testing::ValuesIn(kFrameCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Taps, AudioFramesCarryTheTone) {
  LiveOrigin origin;
  App app;
  app.player->enableAudioFrameObserver(true, true);
  app.player->setPlayUrl(origin.url(LiveOrigin::kLiveFlv));
  app.player->play();

  ASSERT_TRUE(test::runUntil([&] { return app.observer->audioFrames >= 20; }));
  const auto frame = app.observer->lastAudioFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->sampleRate, 44100);
  EXPECT_EQ(frame->channels, 2);
  EXPECT_GT(frame->samples, 0);
  // The fixture's sine is far from silence.
  EXPECT_GT(frame->peak, 0.05F);
  EXPECT_EQ(app.observer->firstAudioFrames, 1);
}

TEST(Taps, StatisticsDescribeWhatPlays) {
  LiveOrigin origin;
  App app;
  BrioPlayerConfiguration configuration;
  configuration.enableStatisticsCallback = true;
  configuration.statisticsCallbackInterval = 1;
  app.player->setConfig(configuration);
  app.player->setPlayUrl(origin.url(LiveOrigin::kLiveFlv));
  app.player->play();
  ASSERT_TRUE(app.waitForFirstFrame());

  // The first ones may come before the picture; wait for one that has its size.
  ASSERT_TRUE(test::runUntil([&] {
    const auto all = app.observer->statistics();
    return !all.empty() && all.back().width() == kWidth;
  }));
  const auto statistics = app.observer->statistics().back();
  EXPECT_EQ(statistics.height(), kHeight);
  ASSERT_TRUE(statistics.url());
  EXPECT_THAT(*statistics.url(), HasSubstr(std::to_string(origin.port())));
  EXPECT_EQ(statistics.format(), BrioPlayerFormatFLV);
}

TEST(Taps, TheSystemPlayerPlaysTheSameOrigin) {
  LiveOrigin origin;
  App app(1);
  app.player->setPlayUrl(origin.url(LiveOrigin::kLiveFlv));
  app.player->play();

  ASSERT_TRUE(app.waitForFirstFrame()) << ::testing::PrintToString(app.observer->errorCodes());
  ASSERT_TRUE(test::runUntil([&] { return app.observer->videoSize == "1280x720"; })) << app.observer->videoSize;
  EXPECT_EQ(app.player->state(), KRPManagerStatePlaying);
  EXPECT_FALSE(origin.requests().empty());
  EXPECT_THAT(app.observer->errorCodes(), IsEmpty());
}

}  // namespace
}  // namespace brio
