/*
 * Runs the system player backend against a scripted player and checks what it reports and what it
 * asks of the player. A test prepares a URL, which gives the backend a player and an item, and
 * then changes the item's state by hand. The backend handles many of these changes on a later turn
 * of the main loop, so tests drain the loop before they look at the controller's records. Watchdog
 * and layer delays run on the manual clock. The scripted engine outlives a single test and is
 * reset on both sides of it.
 */
#include "player/sys_player.h"

#include <array>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <brio/notification_center.h>

#include "platform/core_keys.h"
#include "player/key_loader.h"
#include "support/errors.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted/scripted_engine.h"
#include "tests/support/wait.h"

namespace brio {
namespace {

using testing::ElementsAre;
using Track = SystemPlayerItem::Track;

// Everything the backend tells its facade, in order.
class RecordingController : public KRPPlayerController {
 public:
  void playerVideoSizeDidChange(const void* sender, Size size) override {
    events.push_back(fmt::format("size {}x{}", size.width, size.height));
    sizeSenders.push_back(sender);
  }
  void playerDidStartStallingWithReason(const void*, int64_t) override { events.emplace_back("stall"); }
  void playerItemStatusDidChange(const void*, int64_t status) override {
    events.push_back(fmt::format("status {}", status));
    if (onStatus) onStatus();
  }
  void playerDidStopStalling(const void*) override { events.emplace_back("stall end"); }
  void recieveError(const Error& error) override { errors.push_back(error); }
  void startVideoRender() override { events.emplace_back("video"); }
  void startAudioRender() override { events.emplace_back("audio"); }

  std::vector<std::string> events;
  std::vector<const void*> sizeSenders;
  std::vector<Error> errors;
  std::function<void()> onStatus;
};

Track video(std::string subtype = "avc1", Size size = {1280, 720}, float fps = 30) {
  return {.kind = Track::Kind::Video, .mediaSubtype = std::move(subtype), .naturalSize = size, .currentFrameRate = fps};
}
Track audio() { return {.kind = Track::Kind::Audio, .mediaSubtype = "mp4a"}; }

class SysPlayer : public testing::Test {
 protected:
  SysPlayer() { test::scriptedEngine().reset(); }
  ~SysPlayer() override {
    // The backend goes first, then the loop runs whatever it had queued, and the engine is cleared
    // last, when neither needs it.
    backend.reset();
    test::drainMainLoop();
    test::scriptedEngine().reset();
  }

  // A second call keeps the player and gives it a new item. The loop is drained before returning,
  // so the changes a test then makes are the first ones waiting.
  test::ScriptedSystemPlayer& prepare(const std::string& url = "https://example.test/live/a.m3u8") {
    backend->replaceCurrentURLWithPlayURL(Url::parse(url), {});
    backend->prepareToPlay();
    test::drainMainLoop();
    return *test::scriptedEngine().lastSystemPlayer();
  }

  /// Lets `time` pass on the manual clock, running what falls due.
  void wait(double seconds) { clock.advance(Seconds(seconds)); }

  std::vector<int64_t> codes() const {
    std::vector<int64_t> codes;
    for (const auto& error : controller->errors) codes.push_back(error.code);
    return codes;
  }

  test::ManualClock clock;
  std::shared_ptr<RecordingController> controller = std::make_shared<RecordingController>();
  // Reads controller in its initializer, so it has to be declared after it.
  std::shared_ptr<KRPSysPlayer> backend = [this] {
    auto made = KRPSysPlayer::create();
    made->setController(controller);
    return made;
  }();
};

TEST_F(SysPlayer, AReadyItemReportsItsTracksAndPlays) {
  auto& player = prepare();
  std::vector<Notification> sizes;
  const Subscription observation = notification_center::observe(
      "QzPlayerVideoSizeChangeNotification", [&](const Notification& notification) { sizes.push_back(notification); });

  player.becomeReady({video(), audio()});
  EXPECT_TRUE(controller->events.empty()) << "the change is handled one turn later";
  test::drainMainLoop();

  EXPECT_THAT(controller->events, ElementsAre("status 1", "video", "size 1280x720", "audio"));
  EXPECT_THAT(controller->sizeSenders, ElementsAre(test::scriptedEngine().lastSystemPlayer()));
  // isContainerOfPlayerCore accepts the system player's address and refuses the backend's own, so
  // a sender can be traced to its backend.
  EXPECT_TRUE(backend->isContainerOfPlayerCore(controller->sizeSenders.at(0)));
  EXPECT_FALSE(backend->isContainerOfPlayerCore(backend.get()));
  EXPECT_EQ(backend->playbackState().get(), 2);
  ASSERT_EQ(sizes.size(), 1U);
  EXPECT_EQ(sizes[0].sender, controller->sizeSenders[0]);
  EXPECT_EQ(sizes[0].userInfo, (Value{{"width", 1280.0}, {"height", 720.0}}));

  // The same size again, from the position observer, is no change.
  player.advancePosition();
  EXPECT_EQ(sizes.size(), 1U);
  EXPECT_EQ(controller->sizeSenders.size(), 1U);

  EXPECT_EQ(backend->getIntValueForKey(core_key::HasVideo), 1);
  EXPECT_EQ(backend->getIntValueForKey(core_key::VideoDisabled), 0);
  EXPECT_EQ(backend->getInt64ValueForKey(core_key::VideoCodec), 0);
  EXPECT_FLOAT_EQ(backend->getFloatValueForKey(core_key::RenderFps), 30);
  EXPECT_EQ(backend->getIntValueForKey(core_key::VideoWidth), -1);
  EXPECT_FLOAT_EQ(backend->getFloatValueForKey(core_key::ContainerFps), 0);
  EXPECT_THAT(player.timeObserverIntervals(), ElementsAre(KRPSysPlayer::kProgressInterval));
  EXPECT_EQ(backend->showView()->playerLayer()->player().get(), &player);
}

TEST_F(SysPlayer, KeysFollowTheTracks) {
  struct Case {
    std::vector<Track> tracks;
    int64_t codec;
    int32_t hasVideo;
    int32_t audioMarker;
  };
  // The codec is 1 for hvc1, 0 for avc1 and zavc, and -1 without video. The last column follows
  // the sound: 0 when there is an audio track, -1 when there isn't.
  const Case cases[] = {
      {{video("hvc1"), audio()}, 1, 1, 0},
      {{video("zavc")}, 0, 1, -1},
      {{video("mp4v"), video("avc1")}, 0, 1, -1},  // The first video track of a known format counts.
      {{audio()}, -1, -1, 0},
      {{}, -1, -1, -1},
  };
  for (const auto& [tracks, codec, hasVideo, audioMarker] : cases) {
    auto& player = prepare();
    player.becomeReady(tracks);
    test::drainMainLoop();
    SCOPED_TRACE(testing::PrintToString(tracks.size()));
    EXPECT_EQ(backend->getInt64ValueForKey(core_key::VideoCodec), codec);
    EXPECT_EQ(backend->getIntValueForKey(core_key::HasVideo), hasVideo);
    EXPECT_EQ(backend->getIntValueForKey(core_key::VideoDisabled), audioMarker);
  }
}

TEST_F(SysPlayer, ReportsAStallWhenPlaybackNeverStartsOrStopsAdvancing) {
  auto& player = prepare();
  // Playback that hasn't begun is given 15 s: nothing at 14.9, one error at 15.1.
  wait(14.9);
  EXPECT_TRUE(controller->errors.empty());
  wait(0.2);
  ASSERT_THAT(codes(), ElementsAre(KRPSysPlayer::kPlaybackStalledCode));
  EXPECT_EQ(controller->errors[0], errorWithCode(-100003, Value::object()));

  player.becomeReady({video()});
  test::drainMainLoop();
  // From the first position on, the limit is 5 s since the last tick. The second tick comes after
  // 4.9 s, the check after another 4.9 s still passes, and 5.1 s without a tick gives the second
  // error.
  player.advancePosition();
  wait(4.9);
  player.advancePosition();
  wait(4.9);
  EXPECT_EQ(codes().size(), 1U) << "each tick re-arms the watchdog";
  wait(0.2);
  EXPECT_EQ(codes().size(), 2U);
}

TEST_F(SysPlayer, PausedStoppedOrClosedPlaybackIsNoStall) {
  struct Case {
    const char* what;
    std::function<void(KRPSysPlayer&)> act;
    int64_t state;
  };
  const Case cases[] = {
      {"pause", [](KRPSysPlayer& backend) { backend.pause(); }, 3},
      {"stop", [](KRPSysPlayer& backend) { backend.stop(); }, 1},
      {"close", [](KRPSysPlayer& backend) { backend.close(); }, 1},
      {"asynchronous close", [](KRPSysPlayer& backend) { backend.close(true); }, 1},
  };
  for (const auto& [what, act, state] : cases) {
    SCOPED_TRACE(what);
    auto& player = prepare();
    player.becomeReady({video()});
    test::drainMainLoop();
    player.advancePosition();
    act(*backend);
    EXPECT_EQ(backend->playbackState().get(), state);
    EXPECT_EQ(player.rate(), 0);
    // Longer than both the 15 s and the 5 s limit, so either watchdog left running would report an
    // error. The controller is shared by the four cases, and its list has to stay empty through
    // them.
    wait(60);
    EXPECT_TRUE(controller->errors.empty());
  }

  // A stop holds only until the next prepare: a retry that never starts is reported.
  prepare();
  wait(15.1);
  EXPECT_THAT(codes(), ElementsAre(KRPSysPlayer::kPlaybackStalledCode));
}

TEST_F(SysPlayer, KeepingUpRestartsOnlyAPlayerMeantToPlay) {
  auto& player = prepare();
  player.becomeReady({video()});
  test::drainMainLoop();

  player.changeLikelyToKeepUp(true);
  test::drainMainLoop();
  EXPECT_EQ(player.count("play"), 1U);

  backend->pause();
  // Goes down and up again, the sign that would restart a player meant to play. After pause, and
  // after stop below, the count of play calls stays at one.
  player.changeLikelyToKeepUp(false);
  player.changeLikelyToKeepUp(true);
  test::drainMainLoop();
  backend->stop();
  player.changeLikelyToKeepUp(true);
  test::drainMainLoop();
  EXPECT_EQ(player.count("play"), 1U);
  EXPECT_EQ(player.rate(), 0);

  backend->play();
  EXPECT_EQ(player.rate(), 1);
  EXPECT_EQ(backend->playbackState().get(), 2) << "a ready item that plays again is playing";
}

TEST_F(SysPlayer, APauseBeforeTheItemIsReadyStands) {
  auto& player = prepare();
  // The item still reports its status and tracks when it gets ready, but this earlier pause holds:
  // no play call, and the state stays 3.
  backend->pause();
  player.becomeReady({video()});
  player.changeLikelyToKeepUp(true);
  test::drainMainLoop();
  EXPECT_EQ(player.count("play"), 0U);
  EXPECT_EQ(backend->playbackState().get(), 3);
  EXPECT_THAT(controller->events, ElementsAre("status 1", "video", "size 1280x720"));

  backend->play();
  EXPECT_EQ(player.rate(), 1);
  EXPECT_EQ(backend->playbackState().get(), 2);
}

TEST_F(SysPlayer, APreparedAgainItemReplacesTheOldOneAndOnlyTheNewIsHeard) {
  auto& player = prepare();
  // Held so that the old item lives on and can still be changed after it has been replaced.
  const auto first = player.currentItem();
  prepare();
  ASSERT_EQ(test::scriptedEngine().systemPlayers().size(), 1U);
  ASSERT_NE(player.currentItem(), first);
  EXPECT_EQ(player.currentItem(), backend->playerItem());
  EXPECT_EQ(player.currentItem()->resourceLoaderDelegate.lock(), backend->loaderDelegate());

  first->status.set(SystemPlayerItem::Status::ReadyToPlay);
  first->playbackBufferEmpty.set(true);
  test::drainMainLoop();
  EXPECT_TRUE(controller->events.empty());

  // Both changes are made before the loop runs, yet both are heard, so the buffer's state is taken
  // at the change and not when the loop gets to it.
  player.changeBufferEmpty(true);
  player.changeBufferEmpty(false);
  test::drainMainLoop();
  EXPECT_THAT(controller->events, ElementsAre("stall", "stall end"));
}

TEST_F(SysPlayer, ChangesArrivingAfterResetAreDropped) {
  auto& player = prepare();
  player.becomeReady({video()});
  // The ready change is already queued at this point; reset has to cancel what is on its way, not
  // just stop further changes.
  backend->reset();
  test::drainMainLoop();
  EXPECT_TRUE(controller->events.empty());

  // Another URL resets too; the same URL doesn't.
  prepare();
  backend->replaceCurrentURLWithPlayURL(Url::parse("https://example.test/live/a.m3u8"), {});
  player.changeBufferEmpty(true);
  test::drainMainLoop();
  // Queued but not yet handled when the other URL arrives, so no "stall end" follows. The change
  // made after the switch isn't heard either.
  player.changeBufferEmpty(false);
  backend->replaceCurrentURLWithPlayURL(Url::parse("https://example.test/live/b.m3u8"), {});
  player.changeBufferEmpty(true);
  test::drainMainLoop();
  EXPECT_THAT(controller->events, ElementsAre("stall")) << "a change still on its way is dropped too";
  EXPECT_EQ(backend->requestInfo(), (Value{{"request_url", "https://example.test/live/b.m3u8"}, {"headers_host", ""}}));
}

TEST_F(SysPlayer, FailuresReachTheFacadeOnTheMainLoop) {
  auto& player = prepare();
  const Error failure{.domain = "SystemPlayerErrorDomain", .code = -11800};
  player.fail(failure);
  test::drainMainLoop();
  EXPECT_EQ(backend->playbackState().get(), 4);
  EXPECT_THAT(controller->errors, ElementsAre(failure));

  const Error broken{.domain = "SystemPlayerErrorDomain", .code = -11819};
  player.failToPlayToEnd(broken);
  EXPECT_EQ(controller->errors.size(), 1U);
  test::drainMainLoop();
  EXPECT_THAT(controller->errors, ElementsAre(failure, broken));

  player.playToEnd();
  EXPECT_EQ(backend->playbackState().get(), 1);
}

TEST_F(SysPlayer, CountsBytesFromTheAccessLog) {
  EXPECT_EQ(backend->numberOfBytesPlayed(), 0);
  auto& player = prepare();
  EXPECT_EQ(backend->bitrate(), 0);
  // An entry holds the seconds watched, the seconds spent on transfer, the bit rate and the bytes
  // transferred.
  player.appendAccessLogEvent({Seconds(2.5), Seconds(4), 1'000'001, 600'000});
  player.appendAccessLogEvent({Seconds(0), Seconds(0), 2'000'000, 400'000});  // watched nothing: not played
  // Adds nothing to the bytes played, as its bit rate is 0. The bytes transferred take in the
  // three entries alike, 600'000 + 400'000 + 100, and the transfer times 4 + 0 + 1 make the 5 s.
  player.appendAccessLogEvent({Seconds(1), Seconds(1), 0, 100});
  EXPECT_EQ(backend->numberOfBytesPlayed(), 312'500);  // 1'000'001 / 8 * 2.5, truncated
  EXPECT_EQ(backend->numberOfBytesTransferred(), 1'000'100);
  EXPECT_EQ(backend->bitrate(), 200'020);  // 1'000'100 bytes over 5 s
  EXPECT_EQ(backend->getInt64ValueForKey(core_key::DownloadSpeed), 200'020);

  // The first range's 3.7 s is what counts; the later range of 9 s is left out. The key gives
  // whole seconds, cut to 3, and an empty list brings it back to 0.
  player.changeLoadedTimeRanges({{Seconds(10), Seconds(3.7)}, {Seconds(20), Seconds(9)}});
  test::drainMainLoop();
  // The value has been a float on its way, so it is compared with 3.7 rounded to one.
  EXPECT_DOUBLE_EQ(backend->videoCacheSeconds(), static_cast<float>(3.7));
  EXPECT_EQ(backend->getInt64ValueForKey(core_key::VideoBuffer), 3);
  player.changeLoadedTimeRanges({});
  test::drainMainLoop();
  EXPECT_EQ(backend->getInt64ValueForKey(core_key::VideoBuffer), 0);
}

TEST_F(SysPlayer, SoundSettingsReachThePlayerWhenItIsMade) {
  // There's no player yet: the backend keeps both settings, answers from them and hands them over
  // when prepare makes one.
  backend->setVolume(0.5);
  backend->setMuted(true);
  EXPECT_FLOAT_EQ(backend->volume(), 0.5);
  auto& player = prepare();
  EXPECT_FLOAT_EQ(player.volume(), 0.5);
  EXPECT_TRUE(player.isMuted());
  backend->setVolume(0.25);
  backend->setMuted(false);
  EXPECT_FLOAT_EQ(backend->volume(), 0.25);
  EXPECT_FALSE(player.isMuted());
}

TEST_F(SysPlayer, IsPlayingFollowsTheRateOrTheTimeControlStatus) {
  EXPECT_FALSE(backend->isPlaying());
  auto& player = prepare();
  backend->play();
  player.changeTimeControlStatus(SystemPlayer::TimeControlStatus::Waiting);
  EXPECT_TRUE(backend->isPlaying());
  KRPSysPlayer::setPlayingFollowsTimeControlStatus(true);
  EXPECT_FALSE(backend->isPlaying());
  player.changeTimeControlStatus(SystemPlayer::TimeControlStatus::Playing);
  EXPECT_TRUE(backend->isPlaying());
  // The switch is static and would carry over into later tests if it weren't put back.
  KRPSysPlayer::setPlayingFollowsTimeControlStatus(false);
  backend->pause();
  EXPECT_FALSE(backend->isPlaying());
}

TEST_F(SysPlayer, TheViewPlacesTheLayer) {
  backend->showView()->setFrame({0, 0, 320, 180});
  prepare();
  const auto& layer = backend->showView()->playerLayer();
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->frame(), (Rect{0, 0, 320, 180}));
  EXPECT_EQ(layer->superlayer(), backend->showView().get());

  backend->setPlayerViewScaleMode(2);
  EXPECT_EQ(layer->videoGravity(), KRPPlayerLayer::Gravity::ResizeAspectFill);
  // A mode the backend doesn't handle, 7, leaves the gravity as it was; an angle it doesn't
  // handle, 45 below, puts the rotation back to 0.
  backend->setPlayerViewScaleMode(7);
  EXPECT_EQ(layer->videoGravity(), KRPPlayerLayer::Gravity::ResizeAspectFill);
  backend->setPlayerViewScaleMode(3);
  EXPECT_EQ(layer->videoGravity(), KRPPlayerLayer::Gravity::Resize);

  // Moves the layer off the view's origin, so the check shows that rotating lays it out to the
  // view's bounds again.
  layer->setFrame({10, 20, 320, 180});
  backend->setInnerViewRotateType(90);
  EXPECT_DOUBLE_EQ(layer->rotation(), std::numbers::pi / 2);
  EXPECT_EQ(layer->frame(), (Rect{0, 0, 320, 180}));
  backend->setInnerViewRotateType(45);
  EXPECT_DOUBLE_EQ(layer->rotation(), 0);

  // A ready item applies the fill mode again a moment later.
  layer->setVideoGravity(KRPPlayerLayer::Gravity::ResizeAspect);
  test::scriptedEngine().lastSystemPlayer()->becomeReady({video()});
  test::drainMainLoop();
  EXPECT_EQ(layer->videoGravity(), KRPPlayerLayer::Gravity::ResizeAspect);
  // Draining the loop wasn't enough; the clock has to move. The fill mode that returns is Resize,
  // from mode 3, the last one accepted.
  wait(0.1);
  EXPECT_EQ(layer->videoGravity(), KRPPlayerLayer::Gravity::Resize);
}

TEST_F(SysPlayer, ARotationSetBeforeTheFirstPlayTurnsItsLayer) {
  // Nothing has been prepared yet, so the angle has to be kept until there's a player layer to
  // turn.
  backend->setInnerViewRotateType(270);
  prepare();
  const auto& layer = backend->showView()->playerLayer();
  ASSERT_TRUE(layer);
  EXPECT_DOUBLE_EQ(layer->rotation(), 3 * std::numbers::pi / 2);
}

TEST_F(SysPlayer, TheLayerDrawsThePlayersLatestPicture) {
  auto& player = prepare();
  const auto& layer = backend->showView()->playerLayer();
  Image image(4, 4);
  EXPECT_FALSE(layer->draw(image.surface())) << "nothing to draw yet";

  // A white picture, in video range.
  static const std::array<uint8_t, 16> luma = [] {
    std::array<uint8_t, 16> values{};
    values.fill(235);
    return values;
  }();
  // Static, like the luma, because a Picture holds bare pointers to its planes and the player may
  // keep the picture beyond the test body.
  static const std::array<uint8_t, 4> chroma{128, 128, 128, 128};
  auto picture = std::make_shared<Picture>();
  picture->width = 4;
  picture->height = 4;
  picture->planes = {luma.data(), chroma.data(), chroma.data()};
  picture->strides = {4, 2, 2};
  player.show(picture);

  ASSERT_TRUE(layer->draw(image.surface()));
  // White is luma 235 with chroma at the neutral 128; a few steps below 255 are allowed for
  // rounding in the conversion.
  EXPECT_GE(image.pixel(1, 1)[0], 250);
  EXPECT_GE(image.pixel(1, 1)[1], 250);
  EXPECT_GE(image.pixel(1, 1)[2], 250);
}

TEST_F(SysPlayer, AListenerMayReleaseTheBackendFromInsideAnEvent) {
  auto& player = prepare();
  // Status is the first of the four events, so the backend loses its owner while three are still
  // to be sent; they arrive all the same.
  controller->onStatus = [this] { backend.reset(); };
  player.becomeReady({video(), audio()});
  test::drainMainLoop();
  EXPECT_FALSE(backend);
  EXPECT_THAT(controller->events, ElementsAre("status 1", "video", "size 1280x720", "audio"));
  EXPECT_EQ(player.currentItem(), nullptr) << "a backend that goes lets go of the item";
  // Past the 15 s start limit, so a watchdog that outlived its backend would show up as an error.
  wait(20);
  EXPECT_TRUE(controller->errors.empty());
}

TEST_F(SysPlayer, AnswersFixedValuesOfItsOwn) {
  EXPECT_EQ(backend->playerCoreVersion(), "system player");
  EXPECT_EQ(backend->getPlayerVersion(), "-1");
  EXPECT_EQ(backend->versionInfo(), (Value{{"player_sdk_version", "-1"}}));
  EXPECT_EQ(backend->requestInfo(), (Value{{"request_url", "none"}, {"headers_host", ""}}));
  EXPECT_EQ(backend->playerItemStatus(), 0);
  EXPECT_TRUE(backend->videoAreaFrame().isNull());
  EXPECT_TRUE(backend->videoCropAreaFrame().isNull());
  EXPECT_EQ(backend->playbackState().get(), 0);
}

}  // namespace
}  // namespace brio
