/*
 * Each property test sets the player up through App, plays from a loopback origin or a short
 * stream, then compares what comes out: the request's headers and query, the observer's records,
 * the delegate's calls, pixels or getters. The first helpers carry the common path: stream
 * parameters go in before the stream is set, playUntilFirstFrame sets the address and waits, and
 * the request or record is then read back. Table-driven cases that play build a new origin and App
 * per case, so nothing carries over except process-wide settings. The origin is declared before
 * the App and so outlives it. Results that arrive later are polled for with runUntil, and
 * drainMainLoop comes before some checks that something did not happen.
 */
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/player.h>
#include <brio/player_observer.h>
#include <brio/player_stream.h>

#include "tests/e2e/app.h"
#include "tests/e2e/harness.h"
#include "tests/support/live_origin.h"
#include "tests/support/wait.h"

// The player's properties and lesser operations, each shown where it takes effect: in the requests that reach a
// loopback origin, in the records the app hears, in the engine's player and in its pictures. Public face only.

namespace brio {
namespace {

using test::App;
using test::LiveOrigin;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pair;

/// Stream parameters an app hands a stream: the user entries of a strategy configuration (here the sharpening one)
/// join the parameters of every stream set afterwards.
void setStreamParameters(KRPManager& player, Value parameters) {
  // Callers run this before setPlayUrl or the stream they are about to play would miss the
  // parameters.
  player.setProperty(BrioPlayerKeySetParamsSharpen, parameters);
}

/// The first stream request the origin received.
std::optional<test::ReceivedRequest> firstStreamRequest(const LiveOrigin& origin) {
  // Requests for other paths are passed over. The match is returned by value, so it stays usable
  // after the list is gone.
  for (const auto& request : origin.requests()) {
    if (request.path == LiveOrigin::kLiveFlv) return request;
  }
  return std::nullopt;
}

/// Plays the origin's live stream until its first picture.
void playUntilFirstFrame(App& app, const LiveOrigin& origin) {
  app.player->setPlayUrl(origin.url(LiveOrigin::kLiveFlv));
  app.player->play();
  // A fatal assertion leaves only this helper; the calling test carries on after it.
  ASSERT_TRUE(app.waitForFirstFrame()) << ::testing::PrintToString(app.observer->records());
}

/// The first "first_frame" record, once heard.
Value firstFrameRecord(App& app) {
  // EXPECT, not ASSERT, because a fatal assertion can only be used in a function returning void.
  // After a timeout the function still goes on to return something.
  EXPECT_TRUE(test::runUntil([&] { return app.observer->recordCount("first_frame") > 0; }));
  const auto records = app.observer->recordsOf("first_frame");
  // Calling front() on an empty vector is undefined, so an empty Value stands in when no record
  // came.
  return records.empty() ? Value() : records.front();
}

// ---- Requests ----------------------------------------------------------------------------------------------------

TEST(PlayerProperties, AnAddressOfTheMappingTablePlaysWithItsMappedHostName) {
  struct Case {
    const char* name;
    Value table;
    std::string host;
  };
  const Case cases[] = {
      {"mapped", Value{{"127.0.0.1", "cdn.example.test"}}, "cdn.example.test"},
      {"another address mapped", Value{{"127.0.0.2", "cdn.example.test"}}, "127.0.0.1"},
      {"not a dictionary", Value::array({"127.0.0.1"}), "127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveOrigin origin;
    App app;
    app.player->setIpMappingTable(c.table);
    // A table that is not an object reads back as an empty object: the array in the third case
    // comes back as {}, not as the array.
    EXPECT_EQ(app.player->ipMappingTable(), c.table.is_object() ? c.table : Value::object());
    playUntilFirstFrame(app, origin);
    const auto request = firstStreamRequest(origin);
    ASSERT_TRUE(request);
    // The request still reaches the loopback origin, so the mapping changes the name in the header
    // and not where the connection goes. The expected value carries no port.
    EXPECT_THAT(request->headers, Contains(Pair("Host", c.host)));
  }
}

TEST(PlayerProperties, TheBusinessSessionGoesIntoEveryRecordAndIntoRequestsWhenTheStreamAsks) {
  struct Case {
    const char* name;
    Value parameters;
    bool sent;
  };
  // An explicit 0 and a missing key must behave alike, so a stream has to opt in before the
  // session is sent.
  const Case cases[] = {
      {"asked", Value{{"EnableBizSessionId", 1}}, true},
      {"not asked", Value{{"EnableBizSessionId", 0}}, false},
      {"not mentioned", Value::object(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveOrigin origin;
    App app;
    EXPECT_EQ(app.player->bizSessionId(), std::nullopt);
    app.player->setBizSessionId("biz-7");
    EXPECT_EQ(app.player->bizSessionId(), "biz-7");
    setStreamParameters(*app.player, c.parameters);
    playUntilFirstFrame(app, origin);

    const auto request = firstStreamRequest(origin);
    ASSERT_TRUE(request);
    if (c.sent) {
      EXPECT_THAT(request->query, Contains(Pair("biz_session_id", "biz-7")));
    } else {
      // The key itself must be missing; an empty value would not do.
      EXPECT_FALSE(request->query.contains("biz_session_id"));
    }
    // Checked whatever c.sent says: the parameter governs the request, while the record carries
    // the session in all three cases.
    EXPECT_EQ(firstFrameRecord(app).value("biz_session_id", Value()), "biz-7");
  }
}

TEST(PlayerProperties, AFastOpenDurationSetByTheAppGoesWithTheRequestWhenTheStreamLetsIt) {
  struct Case {
    const char* name;
    Value parameters;
    std::optional<std::string> sent;
  };
  // The app sets 1500 in every case. With the permission the request carries 1500; without it the
  // stream's own 800 wins; with neither, the parameter is left out, so the app's 1500 is not used
  // as a fallback.
  const Case cases[] = {
      {"let", Value{{"UseFastOpenDurationFromSetAPI", 1}}, "1500"},
      {"not let: the stream's own", Value{{"FastOpenDuration", 800}}, "800"},
      {"neither", Value::object(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveOrigin origin;
    App app;
    setStreamParameters(*app.player, c.parameters);
    app.player->setPlayUrl(origin.url(LiveOrigin::kLiveFlv));
    // Set after the stream and before play, so the value is in place when play sends the request.
    app.player->setFastOpenDuration(1500);
    app.player->play();
    ASSERT_TRUE(app.waitForFirstFrame());

    const auto request = firstStreamRequest(origin);
    ASSERT_TRUE(request);
    if (c.sent) {
      EXPECT_THAT(request->query, Contains(Pair("abr_pts", *c.sent)));
    } else {
      EXPECT_FALSE(request->query.contains("abr_pts"));
    }
  }
}

// ---- Records -----------------------------------------------------------------------------------------------------

TEST(PlayerProperties, TheUsersVideoProcessingChoiceIsInTheRecords) {
  struct Case {
    const char* name;
    std::optional<bool> choice;
    int expected;
  };
  // Three outcomes, so -1 keeps "never chosen" apart from an explicit off, which is 0.
  const Case cases[] = {{"not chosen", std::nullopt, -1}, {"on", true, 1}, {"off", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveOrigin origin;
    App app;
    // Passing true makes this call detectable: were it remembered, the "not chosen" case would
    // report 1 instead of -1.
    app.player->setupVideoProcessingByUser(true);  // no stream yet: nothing to choose for
    app.player->setPlayUrl(origin.url(LiveOrigin::kLiveFlv));
    if (c.choice) app.player->setupVideoProcessingByUser(*c.choice);
    app.player->play();
    ASSERT_TRUE(app.waitForFirstFrame());
    EXPECT_EQ(firstFrameRecord(app).value("setup_video_processing", Value()), c.expected);
  }
}

TEST(PlayerProperties, TheProcessWidePlayingIntervalPacesThePlayingRecords) {
  // The setting belongs to the process, so this reading holds only while nothing earlier in the
  // same process has changed it.
  EXPECT_EQ(KRPManager::playingEventTimeInterval(), -1.0);
  // Set before the App exists. At one second, two records fit easily into the ten-second wait
  // below; at a minute's interval the second would not be due in time.
  KRPManager::setPlayingEventTimeInterval(1.0);
  EXPECT_EQ(KRPManager::playingEventTimeInterval(), 1.0);
  LiveOrigin origin;
  App app;
  playUntilFirstFrame(app, origin);
  // A stream's own interval is a minute unless its parameters say otherwise.
  EXPECT_TRUE(test::runUntil([&] { return app.observer->recordCount("playing") >= 2; }, std::chrono::seconds(10)))
      << ::testing::PrintToString(app.observer->records());
}

// ---- What the engine shows ---------------------------------------------------------------------------------------

TEST(PlayerProperties, ACropCopyHoldsThePartOfThePictureAsked) {
  LiveOrigin origin;
  App app;
  EXPECT_EQ(app.player->cropCopyPixelBuffer(0, 0, 0.5F, 0.5F), nullptr) << "no picture yet";
  playUntilFirstFrame(app, origin);

  // Each sixth of the width is one bar of the pattern.
  for (size_t bar = 0; bar < std::size(test::kPatternBars); ++bar) {
    SCOPED_TRACE(test::kPatternBars[bar].name);
    std::shared_ptr<PixelBuffer> crop;
    // Polled because the first pictures may not show the pattern yet. The sample is taken at the
    // centre of the crop, well away from the neighbouring bars.
    ASSERT_TRUE(test::runUntil([&] {
      // Arguments are fractions of the picture: left, top, width, height. Bar 2 starts at 2/6 of
      // the width, and the crop runs from a quarter to three quarters of the height.
      crop = app.player->cropCopyPixelBuffer(static_cast<float>(bar) / 6, 0.25F, 1.0F / 6, 0.5F);
      const auto colour = crop ? test::colourAt(*crop, crop->width() / 2, crop->height() / 2) : std::nullopt;
      return colour && test::looksLike(*colour, test::kPatternBars[bar]);
    }));
    // For a picture 1280 wide a sixth is 213.33 pixels, which comes back as 214; half of 720 is
    // exactly 360.
    EXPECT_EQ(crop->width(), 214);
    EXPECT_EQ(crop->height(), 360);
  }
  // 0.9 + 0.2 reaches 1.1, beyond the full width of 1. A picture is available by now, so null here
  // comes from the range, unlike the null at the start; the crop is refused, not clipped.
  EXPECT_EQ(app.player->cropCopyPixelBuffer(0.9F, 0, 0.2F, 1), nullptr) << "past the right edge";
  EXPECT_EQ(app.player->cropCopyPixelBuffer(-0.1F, 0, 0.5F, 0.5F), nullptr);
}

TEST(PlayerProperties, APresetSizeLaysTheViewOutBeforeTheFirstPictureWhenTheStreamSetsItsViewUpInAdvance) {
  struct Case {
    const char* name;
    bool inAdvance;
    bool preset;
    bool laidOut;
  };
  // Both conditions are needed for the early layout; either one alone leaves the view unplaced.
  const Case cases[] = {
      {"in advance, preset", true, true, true},
      {"in advance, not preset", true, false, false},
      {"not in advance, preset", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveOrigin origin;
    App app;
    EXPECT_EQ(app.player->setViewPresetSize(), (Size{0, 0})) << "no stream";
    setStreamParameters(*app.player,
                        Value{{"resolution", "640x360"}, {"EnableSetupPlayerViewInAdvanced", c.inAdvance ? 1 : 0}});
    app.player->setPlayUrl(origin.url(LiveOrigin::kLiveFlv));
    if (c.preset) {
      // The size comes from the stream's "resolution" parameter, and is returned even in the case
      // where the view is not set up in advance.
      EXPECT_EQ(app.player->setViewPresetSize(), (Size{640, 360}));
    }
    // Fill mode 0 reports the video area as the view's bounds.
    app.player->setRenderFillMode(0);
    app.player->play();
    ASSERT_TRUE(test::runUntil([&] { return app.observer->recordCount("first_frame") > 0; }));
    // Compared as a boolean, so the two cases without a layout must report some other frame, not
    // merely go unchecked.
    EXPECT_EQ(app.player->videoAreaFrame() == (Rect{0, 0, 640, 360}), c.laidOut);

    // Drawn into a larger surface, a view laid out at the preset size covers only its 640 by 360; one that the
    // host never placed covers all of it.
    constexpr int kWidth = 700, kHeight = 400;
    // Every byte starts as 7, a marker that shows later which pixels the view wrote. Each pixel
    // takes four bytes.
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4, 7);
    EXPECT_TRUE(app.player->playerView()->draw({pixels.data(), kWidth * 4, kWidth, kHeight}));
    // Looks at the pixel's fourth byte: for (320, 180) that is index (180 * 700 + 320) * 4 + 3 =
    // 505283. Anything but 7 there means the pixel was drawn.
    const auto touched = [&](int x, int y) { return pixels[(static_cast<size_t>(y) * kWidth + x) * 4 + 3] != 7; };
    // The centre of the 640 by 360 area is covered with or without the layout.
    EXPECT_TRUE(touched(320, 180));
    // This point lies inside the 700 by 400 surface but outside 640 by 360, so it is drawn only
    // when the view fills the whole surface.
    EXPECT_EQ(touched(680, 380), !c.laidOut);
  }
}

TEST(PlayerProperties, ViewSettingsAndEngineValuesReachTheEnginesPlayer) {
  LiveOrigin origin;
  App app;
  EXPECT_EQ(app.player->maxCacheDurationInSeconds(), 0) << "no engine player before the first play";
  playUntilFirstFrame(app, origin);
  // Kept, and handed to the engine at the next start: here the reopening in place, which applies no settings that
  // would write the same keys.
  app.player->setValue(7, 20);  // the engine's maximum cache duration, in seconds
  app.player->setFloatValue(12.5F, 65);
  // Shows that the value is merely stored so far; it takes the updateProgress call below to bring
  // it into effect.
  EXPECT_NE(app.player->maxCacheDurationInSeconds(), 7);
  app.player->updateProgress();
  ASSERT_TRUE(test::runUntil([&] { return app.player->maxCacheDurationInSeconds() == 7; }));
  // No separate wait is needed, as both values were stored before the same reopening. 12.5 has an
  // exact binary form, so comparing for equality is sound.
  EXPECT_EQ(app.player->renderingFPS(), 12.5);

  struct ViewCase {
    int64_t fillMode;
    int64_t rotation;
    int64_t alignMode;
    int64_t scaleMode;
    int64_t rotateType;
  };
  // Fill modes 0, 1 and 2 read back as scale modes 2, 1 and 3, and rotations 90, 180 and 270 as
  // rotate types 1, 2 and 3, while the align mode comes back unchanged. The player is shared by
  // the cases, so 45, not a quarter turn, must bring the type back to 0 and not leave the 3 set
  // just before.
  const ViewCase cases[] = {{0, 90, 1, 2, 1}, {1, 180, 2, 1, 2}, {2, 270, 0, 3, 3}, {1, 45, 1, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fillMode);
    app.player->setRenderFillMode(c.fillMode);
    app.player->setRenderRotation(c.rotation);
    app.player->setPlayerViewAlignMode(c.alignMode);
    EXPECT_EQ(app.player->playerViewScaleMode(), c.scaleMode);
    EXPECT_EQ(app.player->playerViewRotateType(), c.rotateType);
    EXPECT_EQ(app.player->playerViewAlignMode(), c.alignMode);
  }
}

// ---- State the app reads -----------------------------------------------------------------------------------------

class CountingDelegate : public KRPDelegate {
 public:
  void startRender() override { ++renders; }
  void playerItemWillSwitchFromPreferences(KRPPlayerItem& item, const KRPPlayerItemPreferences&,
                                           const KRPPlayerItemPreferences&) override {
    // Keeps the address for comparing identity; it does not keep the item alive.
    switchedItems.push_back(&item);
  }
  std::atomic<int> renders{0};
  std::vector<const KRPPlayerItem*> switchedItems;
};

TEST(PlayerProperties, AFirstPictureOfAStreamWithoutSoundIsIgnoredOnTheSystemPlayerUnlessTheAppSaysOtherwise) {
  for (const bool ignore : {true, false}) {
    SCOPED_TRACE(ignore);
    test::ShortStreams streams;
    App app(1);
    const auto delegate = std::make_shared<CountingDelegate>();
    app.player->setDelegate(delegate);
    EXPECT_TRUE(app.player->enableIgnoreVideoRenderWhenAudioStream());
    app.player->setEnableIgnoreVideoRenderWhenAudioStream(ignore);
    EXPECT_EQ(app.player->enableIgnoreVideoRenderWhenAudioStream(), ignore);
    app.player->setPlayUrl(streams.url(test::ShortStreams::kVideoOnly));
    app.player->play();
    // Waits on the delegate and not on waitForFirstFrame, because in the ignoring case the
    // observer hears no first frame and that wait could not succeed.
    ASSERT_TRUE(test::runUntil([&] { return delegate->renders > 0; }));
    // Lets callbacks already queued run first; otherwise the expected 0 could pass simply because
    // the observer had not been told yet.
    test::drainMainLoop();
    EXPECT_EQ(app.observer->firstVideoFrames, ignore ? 0 : 1);
  }
}

TEST(PlayerProperties, TheSystemPlayerWaitingForDataCountsAsPlayingByItsRateAlone) {
  for (const bool follows : {false, true}) {
    SCOPED_TRACE(follows);
    KRPManager::setPlayingFollowsTimeControlStatus(follows);
    LiveOrigin origin;
    origin.hang();
    App app(1);
    EXPECT_FALSE(app.player->isPlaying());
    app.player->setPlayUrl(origin.url(LiveOrigin::kLiveFlv));
    app.player->play();
    // Once the request is in and the origin hangs, the player has been told to play but has no
    // data, the one state in which the two modes disagree.
    ASSERT_TRUE(test::runUntil([&] { return !origin.requests().empty(); }));
    // By default the waiting player counts as playing; with the flag on it does not. After data
    // flows, and again after stop, both modes must agree.
    EXPECT_EQ(app.player->isPlaying(), !follows);
    origin.serve();
    ASSERT_TRUE(app.waitForFirstFrame());
    EXPECT_TRUE(app.player->isPlaying());
    app.player->stop();
    EXPECT_FALSE(app.player->isPlaying());
  }
  // The flag is process-wide, so it is put back to false for tests that run later.
  KRPManager::setPlayingFollowsTimeControlStatus(false);
}

TEST(PlayerProperties, WhatTheAppReadsOfAPlayOnTheEngine) {
  LiveOrigin origin;
  App app;
  EXPECT_EQ(app.player->currentItem(), nullptr);
  EXPECT_FALSE(app.player->optimumNodeInfoRequest());
  std::vector<std::string> asked;
  app.player->setOptimumNodeInfoRequest([&](const std::string& cdnPlayURL) {
    asked.push_back(cdnPlayURL);
    return Value();
  });
  ASSERT_TRUE(app.player->optimumNodeInfoRequest());
  // Calling through the getter shows that it hands back the app's own function, not just a sign
  // that one is set.
  app.player->optimumNodeInfoRequest()("the app's own call");
  EXPECT_THAT(asked, Contains("the app's own call"));

  EXPECT_FALSE(app.player->isPlaying());
  EXPECT_FALSE(app.player->shouldTryAllResolvedIPAddresses()) << "until a play applies the settings";
  playUntilFirstFrame(app, origin);
  EXPECT_NE(app.player->currentItem(), nullptr);
  EXPECT_TRUE(app.player->isPlaying());
  EXPECT_TRUE(app.player->shouldTryAllResolvedIPAddresses()) << "the settings' default";
  EXPECT_EQ(app.player->currentSmoothResolution(), "none");
  EXPECT_FALSE(app.player->isClockSynchronizationEnabled());
  EXPECT_FALSE(app.player->didVideoProcessingOpened());

  // No backend takes screenshots: the completion is never called.
  bool completed = false;
  app.player->takeScreenShot([&](std::shared_ptr<PixelBuffer>) { completed = true; });
  // Gives a queued completion the chance to run before its absence is checked.
  test::drainMainLoop();
  EXPECT_FALSE(completed);

  app.player->pause();
  EXPECT_FALSE(app.player->isPlaying());
}

TEST(PlayerProperties, TheCurrentItemIsTheOneTheDelegateHearsOf) {
  LiveOrigin high;
  LiveOrigin low;
  App app;
  const auto delegate = std::make_shared<CountingDelegate>();
  app.player->setDelegate(delegate);
  app.player->setPlayStreamData(test::hdAndSd(high.url(LiveOrigin::kLiveFlv), low.url(LiveOrigin::kLiveFlv)));
  // Setting the stream data is enough to create the item, before any play. It is held here to be
  // compared with the address the delegate records.
  const auto item = app.player->currentItem();
  ASSERT_NE(item, nullptr);
  app.player->play();
  ASSERT_TRUE(app.waitForFirstFrame());
  app.player->switchResolution(BrioPlayerResolutionSD);
  // There is no wait after switchResolution, so the delegate must have heard of the switch by the
  // time that call returns. The assertion also guards front() against an empty list.
  ASSERT_THAT(delegate->switchedItems, Not(IsEmpty()));
  EXPECT_EQ(delegate->switchedItems.front(), item.get());

  app.player->setPlayUrl(low.url(LiveOrigin::kLiveFlv));
  EXPECT_NE(app.player->currentItem(), item) << "a new stream is a new item";
}

}  // namespace
}  // namespace brio
