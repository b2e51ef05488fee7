/*
 * Plays streams from loopback origins through a facade over the core or the system player, and
 * checks what the listener hears, what the picture shows and, for the core, what the sound tap
 * records. A Session ties these together: it wires an event log and a tap to a new facade, starts
 * a play, and offers waits that run until an event, a picture or a tone appears. Tests set up the
 * origin first, then play, then wait, and only afterwards assert on counts and absences. Most run
 * once per backend, and the two differ in the events and states by which they report the same
 * outcome.
 */
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core_keys.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "player/sys_player.h"
#include "tests/e2e/harness.h"
#include "tests/support/live_origin.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

// Real streams from loopback origins, played by the facade through either backend on the default engine.

namespace brio {
namespace {

using namespace std::chrono_literals;
using test::Backend;
using test::LiveOrigin;
using test::ShortStreams;
using ::testing::IsEmpty;

// What the engine reports for each way a transfer goes wrong.
constexpr int64_t kClientErrorStatus = -499891;
// The two HTTP error classes are kept apart: the tests expect a 404 to give the code above and a
// 503 to give this one.
constexpr int64_t kServerErrorStatus = -499890;
constexpr int64_t kCannotConnect = -499797;
constexpr int64_t kTimedOut = -499796;
constexpr int64_t kConnectionLost = -499794;
// What the backends make of their own.
constexpr int64_t kStreamDryUp = -100009;

/// One facade over one backend, listened to by an event log. Sound goes to no device, so the clock paces it;
/// the core backend also hands its decoded sound to a tap.
class Session {
 public:
  // Options and controller are set here, before any URL, so the first play already runs with them.
  // The log and the tap are declared before the facade and therefore exist by the time it is
  // created.
  explicit Session(Backend backend) : backend_(backend), facade(KRPPlayer::create(backend == Backend::Core ? 1 : 0)) {
    facade->setController(log);
    if (backend == Backend::Core) {
      facade->setOptionValue(Value(core_key::kNoAudioDevice), option::AudioRenderDeviceType);
      // The option carries a bare pointer, which keeps nothing alive. The tap's lifetime rests on
      // the order of the members below.
      facade->setOptionValue(OptionValue(static_cast<void*>(tone.wrapper())), option::AudioWrapper);
    }
  }
  // A test may have dropped the facade already, hence the check. Draining here lets queued
  // callbacks run while the log and the tap still exist, since members are destroyed only after
  // this body.
  ~Session() {
    if (facade) facade->close();
    test::drainMainLoop();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool core() const { return backend_ == Backend::Core; }

  // Runs the whole start sequence in one go. Handlers and options that must catch the first events
  // have to be set before this call.
  void play(const std::string& url) {
    facade->replaceCurrentURLWithPlayURL(Url::parse(url), {});
    facade->prepareToPlay();
    facade->prepare();
    facade->play();
  }

  // Matches a whole line anywhere in the log, including one written before the call. It returns at
  // once if the event was ever heard, so it cannot wait for a second occurrence; use `count` for
  // that.
  bool waitFor(const std::string& event, std::chrono::milliseconds patience = 30s) {
    return test::runUntil([&] { return log->has(event); }, patience);
  }

  /// The event that says the first picture is shown: the core reports its item status, the system player's
  /// backend only that the video track renders.
  std::string firstPicture() const { return core() ? "status 2" : "video render"; }

  // The end of a stall shares the prefix and must be left out: "stall 0", "stall end" counts as 1,
  // not 2.
  size_t stallStarts() const {
    return static_cast<size_t>(std::ranges::count_if(
        log->events(), [](const std::string& event) { return event.starts_with("stall ") && event != "stall end"; }));
  }

  // In an empty snapshot the size is 0 by 0 and `colourOf` holds no function, so calling it would
  // throw. Check the size first.
  struct Snapshot {
    int width = 0;
    int height = 0;
    std::function<std::optional<test::Rgb>(int x, int y)> colourOf;
  };

  /// The picture an app would read: a copied pixel buffer from the core, the layer's picture from the system
  /// player. Empty before the first.
  Snapshot snapshot() const {
    if (core()) {
      auto buffer = facade->copyPixelBuffer();
      if (!buffer) return {};
      // The reader captures `buffer` by value, so it stays usable after this method returns.
      // Points outside the picture need no check here, as this overload of `colourAt` answers
      // nothing for them.
      return {buffer->width(), buffer->height(), [buffer](int x, int y) { return test::colourAt(*buffer, x, y); }};
    }
    // Reached only for `Backend::System`; the cast relies on the facade having been created for
    // that backend.
    const auto backend = std::dynamic_pointer_cast<KRPSysPlayer>(facade->player());
    const auto& layer = backend->showView()->playerLayer();
    std::shared_ptr<const Picture> picture = layer ? layer->picture() : nullptr;
    if (!picture) return {};
    return {picture->width, picture->height, [picture](int x, int y) -> std::optional<test::Rgb> {
              // The `Picture` overload returns a plain colour and has no way to say "outside", so
              // the bounds are checked before it is called.
              if (x < 0 || y < 0 || x >= picture->width || y >= picture->height) return std::nullopt;
              return test::colourAt(*picture, x, y);
            }};
  }

  /// Waits for a picture of the given size whose middle shows `colour`.
  bool waitForPicture(int width, int height, const test::BarColour& colour) {
    return test::runUntil([&] {
      const auto picture = snapshot();
      // Comparing the size first also guards the next step: an empty snapshot is 0 by 0, never
      // matches, and so its missing reader is not called. For a 64 by 48 picture the pixel read is
      // (32, 24).
      if (picture.width != width || picture.height != height) return false;
      const auto middle = picture.colourOf(width / 2, height / 2);
      return middle && test::looksLike(*middle, colour);
    });
  }

  /// Waits for the live fixture's test pattern, all six bars of it.
  bool waitForPattern() {
    return test::runUntil([&] {
      const auto picture = snapshot();
      // The size is tested first so that `barsShown` never receives the empty reader of a missing
      // picture. At 1280 pixels each bar is about 213 wide.
      return picture.width == 1280 && picture.height == 720 &&
             test::barsShown(picture.width, picture.height, picture.colourOf) == 6;
    });
  }

  /// Waits for a third of a second of the 440 Hz tone at the tap.
  bool waitForTone() {
    // Both conditions are needed. The count passes after 14,700 samples, silence included, while
    // the frequency stays 0 until a tenth of a second of actual wave was heard.
    return test::runUntil([&] { return tone.samples() > 44100 / 3 && tone.frequency() > 0; });
  }

  /// The end of an item: the core's dried-up status, the system player's playback state "stopped".
  bool waitForEnd() {
    if (core()) return waitFor("status 4");
    // A `stop()` leads to state 1 as well, so this shows a natural end only in tests that do not
    // stop the player themselves.
    return test::runUntil([&] { return facade->playbackState().get() == 1; });
  }

 private:
  const Backend backend_;

 public:
  // The tap outlives the facade, whose core may call it until the facade is gone.
  test::ToneCapture tone;
  // Shared, so that a test can keep the log and go on reading it after the session is gone.
  std::shared_ptr<test::EventLog> log = std::make_shared<test::EventLog>();
  // Declared last and so destroyed first, ahead of the log and the tap it was given.
  std::shared_ptr<KRPPlayer> facade;
};

std::string backendName(const ::testing::TestParamInfo<Backend>& info) { return test::nameOf(info.param); }

class Playback : public ::testing::TestWithParam<Backend> {
 protected:
  // Built anew for each test and destroyed after the test's body. An origin declared in the body
  // therefore goes away before the session closes, and what the player reports about that comes
  // after the assertions.
  Session session{GetParam()};
};

// Test names end in the backend, as in "Backends/Playback.FollowsARedirectToAnotherOrigin/Core".
INSTANTIATE_TEST_SUITE_P(Backends, Playback, ::testing::Values(Backend::Core, Backend::System), backendName);

TEST_P(Playback, ShowsTheLiveTestPatternAndPlaysItsTone) {
  LiveOrigin origin;
  session.play(origin.url(LiveOrigin::kLiveFlv));

  ASSERT_TRUE(session.waitFor(session.firstPicture()));
  ASSERT_TRUE(session.waitForPattern());
  EXPECT_TRUE(session.log->has("status 1"));
  EXPECT_TRUE(session.log->has("video render"));
  // Waited for rather than asserted, so the test does not depend on whether this event comes
  // before or after the first picture.
  ASSERT_TRUE(session.waitFor("size 1280x720")) << ::testing::PrintToString(session.log->events());
  ASSERT_TRUE(session.waitFor("audio render"));
  EXPECT_EQ(session.facade->playbackState().get(), 2);
  EXPECT_TRUE(session.facade->isPlaying());
  // The system player has no value for this core key and the facade answers -1, even though the
  // size event did arrive.
  EXPECT_EQ(session.facade->getIntValueForKey(core_key::VideoWidth), session.core() ? 1280 : -1);

  if (session.core()) {
    ASSERT_TRUE(session.waitForTone());
    EXPECT_EQ(session.tone.sampleRate(), 44100);
    // Accepts 425 to 455 Hz, as a frequency taken from zero crossings is approximate.
    EXPECT_NEAR(session.tone.frequency(), 440, 15);
    EXPECT_GT(session.tone.peak(), 0.05F);
    EXPECT_EQ(session.log->count("status 2"), 1U);
  }
  EXPECT_THAT(session.log->errorCodes(), IsEmpty());
  EXPECT_EQ(session.stallStarts(), 0U);
  EXPECT_EQ(origin.requests().size(), 1U);
}

TEST_P(Playback, FollowsARedirectToAnotherOrigin) {
  LiveOrigin target;
  LiveOrigin front;
  front.redirect(target.url(LiveOrigin::kLiveFlv));
  session.play(front.url(LiveOrigin::kLiveFlv));

  ASSERT_TRUE(session.waitFor(session.firstPicture()));
  ASSERT_TRUE(session.waitForPattern());
  EXPECT_EQ(front.requests().size(), 1U);
  ASSERT_EQ(target.requests().size(), 1U);
  EXPECT_EQ(target.requests()[0].path, LiveOrigin::kLiveFlv);
  EXPECT_THAT(session.log->errorCodes(), IsEmpty());
}

TEST_P(Playback, NeverFollowsARedirectToALocalFile) {
  LiveOrigin front;
  // The redirect names a media fixture rather than a made-up path, so a backend that followed it
  // would have something to play and the checks below would notice.
  front.redirect("file://" + test::mediaFixture("live_720p30.flv"));
  session.play(front.url(LiveOrigin::kLiveFlv));

  ASSERT_TRUE(test::runUntil([&] { return !session.log->errorCodes().empty(); }));
  EXPECT_FALSE(session.log->has("status 1")) << ::testing::PrintToString(session.log->events());
  EXPECT_FALSE(session.log->has("video render"));
  EXPECT_EQ(session.snapshot().width, 0);
}

TEST_P(Playback, StallsOnceWhileTheOriginIsFrozenAndRecovers) {
  LiveOrigin origin;
  session.play(origin.url(LiveOrigin::kLiveFlv));
  ASSERT_TRUE(session.waitFor(session.firstPicture()));

  origin.freeze();
  ASSERT_TRUE(test::runUntil([&] { return session.stallStarts() > 0; }));
  // Checked before the origin serves again: the stall must not end while no data flows.
  EXPECT_FALSE(session.log->has("stall end"));
  origin.serve();
  ASSERT_TRUE(session.waitFor("stall end"));
  const int64_t sentAtRecovery = origin.bytesSent();
  // Lets the stream run on before stalls are counted, so that a second one would have time to
  // show. If 400,000 bytes were sent at recovery, this waits until more than 500,000 were.
  ASSERT_TRUE(test::runUntil([&] { return origin.bytesSent() > sentAtRecovery + 100'000; }));

  EXPECT_EQ(session.stallStarts(), 1U);
  // The core starved of data: a network stall.
  if (session.core()) {
    EXPECT_TRUE(session.log->has("stall 0"));
  }
  EXPECT_THAT(session.log->errorCodes(), IsEmpty());
  EXPECT_TRUE(session.facade->isPlaying());
  // Frozen and served again, the stream went on over the connection it had.
  EXPECT_EQ(origin.requests().size(), 1U);
}

TEST_P(Playback, ReportsAConnectionCutMidStream) {
  LiveOrigin origin;
  session.play(origin.url(LiveOrigin::kLiveFlv));
  ASSERT_TRUE(session.waitFor(session.firstPicture()));

  origin.cut();
  ASSERT_TRUE(session.waitFor(fmt::format("error {}", kConnectionLost)));
  if (session.core()) {
    EXPECT_TRUE(session.log->has("status 3"));
  }
  EXPECT_EQ(session.facade->error().get().value_or(Error{}).code, kConnectionLost);
  // "status 4" is how the core marks a stream that ran dry, so a cut connection must not pass for
  // a normal end.
  EXPECT_FALSE(session.log->has("status 4"));
}

TEST_P(Playback, StopsFromInsideTheFirstPictureEvent) {
  LiveOrigin origin;
  session.log->onEvent = [&](const std::string& event) {
    // Calls back into the facade while it is still relaying the event.
    if (event == session.firstPicture()) session.facade->stop();
  };
  session.play(origin.url(LiveOrigin::kLiveFlv));

  ASSERT_TRUE(session.waitFor(session.firstPicture()));
  ASSERT_TRUE(test::runUntil([&] { return session.facade->playbackState().get() == 1; }));
  EXPECT_FALSE(session.facade->isPlaying());
  // Events already queued when the player stopped must be heard before they are counted.
  test::drainMainLoop();
  EXPECT_EQ(session.log->count(session.firstPicture()), 1U);
  EXPECT_THAT(session.log->errorCodes(), IsEmpty());
}

TEST_P(Playback, DropsThePlayerFromInsideAnEvent) {
  struct Case {
    const char* name;
    std::function<void(LiveOrigin&)> arrange;
    // A function of the session because the first picture has a different line on each backend:
    // "status 2" or "video render".
    std::function<std::string(const Session&)> trigger;
  } cases[] = {
      {"first picture", [](LiveOrigin&) {}, [](const Session& session) { return session.firstPicture(); }},
      {"status ready", [](LiveOrigin&) {}, [](const Session&) { return std::string("status 1"); }},
      {"error", [](LiveOrigin& origin) { origin.fail(404); },
       [](const Session&) { return fmt::format("error {}", kClientErrorStatus); }},
  };
  for (const auto& scenario : cases) {
    SCOPED_TRACE(scenario.name);
    LiveOrigin origin;
    scenario.arrange(origin);
    // Each case needs a new session, as the facade does not survive it. This one hides the
    // fixture's, which stays idle.
    auto session = std::make_unique<Session>(GetParam());
    const auto log = session->log;
    const std::string trigger = scenario.trigger(*session);
    log->onEvent = [&](const std::string& event) {
      // Releases the session's facade from inside the facade's own callback; `~Session` then finds
      // none to close.
      if (event == trigger) session->facade.reset();
    };
    session->play(origin.url(LiveOrigin::kLiveFlv));

    ASSERT_TRUE(test::runUntil([&] { return session->facade == nullptr; }));
    test::drainMainLoop();
    // Taken after a drain, so events that were queued at the moment of the drop are included.
    // Anything beyond this number came later.
    const auto heard = log->events().size();
    session.reset();
    // Nothing more reaches the listener from the player it dropped.
    test::drainMainLoop();
    EXPECT_EQ(log->events().size(), heard);
    EXPECT_EQ(log->count(trigger), 1U);
  }
}

// ---- Origins that fail --------------------------------------------------------------------------------------------

struct FailureCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  std::function<void(LiveOrigin&)> arrange;
  int64_t code;
};

// A refused origin fails before any HTTP answer, while the other two answer with an error status.
// Together they cover three different codes.
const FailureCase kFailures[] = {
    {"Refused", [](LiveOrigin& origin) { origin.refuse(); }, kCannotConnect},
    {"NotFound", [](LiveOrigin& origin) { origin.fail(404); }, kClientErrorStatus},
    {"ServerError", [](LiveOrigin& origin) { origin.fail(503); }, kServerErrorStatus},
};

class FailingOrigin : public ::testing::TestWithParam<std::tuple<Backend, FailureCase>> {
 protected:
  Session session{std::get<0>(GetParam())};
};

TEST_P(FailingOrigin, FailsTheItemWithTheTransferCode) {
  const auto& failure = std::get<1>(GetParam());
  LiveOrigin origin;
  failure.arrange(origin);
  session.play(origin.url(LiveOrigin::kLiveFlv));

  ASSERT_TRUE(session.waitFor(fmt::format("error {}", failure.code)))
      << ::testing::PrintToString(session.log->events());
  // One failed transfer must reach the listener as one error, not once per layer that notices it.
  EXPECT_EQ(session.log->errorCodes().size(), 1U);
  EXPECT_EQ(session.facade->error().get().value_or(Error{}).code, failure.code);
  if (session.core()) {
    EXPECT_TRUE(session.log->has("status 3"));
  } else {
    // A playback state, not an item status: this 4 means failure here and is unrelated to the
    // "status 4" that ends a core's stream.
    EXPECT_EQ(session.facade->playbackState().get(), 4);
  }
  EXPECT_FALSE(session.log->has("video render"));
}

INSTANTIATE_TEST_SUITE_P(Origins, FailingOrigin,
                         ::testing::Combine(::testing::Values(Backend::Core, Backend::System),
                                            ::testing::ValuesIn(kFailures)),
                         [](const auto& info) {
                           // Two backends by three failures give six tests, such as "CoreRefused"
                           // and "SystemNotFound".
                           return test::nameOf(std::get<0>(info.param)) + std::get<1>(info.param).name;
                         });

TEST(HangingOrigin, CoreTimesOutWithinTheNetworkTimeout) {
  LiveOrigin origin;
  origin.hang();
  Session session(Backend::Core);
  // That is 0.3 seconds, far below the 30 that `waitFor` allows, and it is set before the play
  // starts.
  session.facade->setOptionValue(Value(300'000), option::NetworkTimeout);  // microseconds
  session.play(origin.url(LiveOrigin::kLiveFlv));

  ASSERT_TRUE(session.waitFor(fmt::format("error {}", kTimedOut)));
  EXPECT_TRUE(session.log->has("status 3"));
  // The timeout ends the item; the core does not try again by itself.
  EXPECT_EQ(origin.requests().size(), 1U);
}

TEST(HangingOrigin, SystemPlayerReportsPlaybackThatNeverStartsAfterItsStartTimeout) {
  // Declared first so that it outlives the session whose timeout it drives.
  test::ManualClock clock;
  LiveOrigin origin;
  origin.hang();
  Session session(Backend::System);
  session.play(origin.url(LiveOrigin::kLiveFlv));
  // Time may move only once the play is truly under way, which the arrival of its request shows.
  ASSERT_TRUE(test::runUntil([&] { return origin.requests().size() == 1; }));

  // Nothing has played, so nothing may shorten the wait for the first picture.
  clock.advance(KRPSysPlayer::kStartTimeout - Seconds(1));
  EXPECT_THAT(session.log->errorCodes(), IsEmpty());
  // The first step stopped one second short of the timeout, so this one ends one second past it.
  // The error is then asserted without a wait: it must be logged by the time `advance` returns.
  clock.advance(Seconds(2));
  EXPECT_TRUE(session.log->has(fmt::format("error {}", KRPSysPlayer::kPlaybackStalledCode)));
  EXPECT_FALSE(session.log->has("status 1"));
  // The connection still hangs: closing must not wait for it.
}

TEST(CorruptOrigin, NeverShowsAPictureOfGarbage) {
  for (const Backend backend : {Backend::Core, Backend::System}) {
    SCOPED_TRACE(test::nameOf(backend));
    LiveOrigin origin;
    origin.corrupt();
    Session session(backend);
    session.play(origin.url(LiveOrigin::kLiveFlv));
    // Garbage after a valid header: the item fails, or waits for media that never comes.
    ASSERT_TRUE(test::runUntil([&] { return !session.log->errorCodes().empty() || origin.bytesSent() > 1'000'000; }));
    // Either way out of the wait is accepted, so no particular error is expected, only that no
    // sign of a picture appears.
    EXPECT_FALSE(session.log->has("video render")) << ::testing::PrintToString(session.log->events());
    EXPECT_EQ(session.snapshot().width, 0);
    EXPECT_FALSE(session.log->has("size 1280x720"));
  }
}

// ---- Streams that end ---------------------------------------------------------------------------------------------

struct EndCase {
  const char* name;
  const char* path;
  // These two flags say which events must come and also which must not.
  bool video;
  bool audio;
};

const EndCase kEnds[] = {
    {"AudioAndVideo", ShortStreams::kAudioVideo, true, true},
    {"AudioOnly", ShortStreams::kAudioOnly, false, true},
    {"VideoOnly", ShortStreams::kVideoOnly, true, false},
};

class EndingStream : public ::testing::TestWithParam<std::tuple<Backend, EndCase>> {
 protected:
  Session session{std::get<0>(GetParam())};
};

TEST_P(EndingStream, PlaysWhatItHasAndEndsCleanly) {
  const auto& stream = std::get<1>(GetParam());
  ShortStreams streams;
  session.play(streams.url(stream.path));

  // The one status awaited for all streams: with sound alone the core never reports "status 2".
  ASSERT_TRUE(session.waitFor("status 1"));
  if (stream.video) {
    ASSERT_TRUE(session.waitForPicture(64, 48, test::kShortStreamColour));
    EXPECT_TRUE(session.log->has("size 64x48"));
  }
  if (stream.audio) {
    ASSERT_TRUE(session.waitFor("audio render"));
    // Only the core has a tap; for the system player the event is the only sign of sound.
    if (session.core()) {
      ASSERT_TRUE(session.waitForTone());
      EXPECT_NEAR(session.tone.frequency(), 440, 15);
    }
  }
  ASSERT_TRUE(session.waitForEnd());
  test::drainMainLoop();

  // Compared with the flag rather than just expected, so a sound-only stream fails if it claims to
  // render video.
  EXPECT_EQ(session.log->has("video render"), stream.video);
  EXPECT_EQ(session.log->has("audio render"), stream.audio);
  EXPECT_THAT(session.log->errorCodes(), IsEmpty());
  // Running out of data at the end of a stream must not be taken for a stall.
  EXPECT_EQ(session.stallStarts(), 0U);
  if (session.core()) {
    EXPECT_EQ(session.log->has("status 2"), stream.video);
    EXPECT_TRUE(session.log->has(fmt::format("dry up {}", kStreamDryUp)));
    // Everything was played before the end.
    EXPECT_GT(session.facade->getCurrentTime(), 1500);
    if (!stream.audio) {
      // Without a sound track the tap must receive nothing at all, not even silence.
      EXPECT_EQ(session.tone.samples(), 0);
    }
  }
  if (!session.core()) {
    // The system player stops at the end; a live core keeps "playing" for the controller to retry.
    EXPECT_FALSE(session.facade->isPlaying());
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, EndingStream,
                         ::testing::Combine(::testing::Values(Backend::Core, Backend::System),
                                            ::testing::ValuesIn(kEnds)),
                         [](const auto& info) {
                           // Joins backend and stream into names such as "SystemVideoOnly"; two
                           // backends by three streams give six tests.
                           return test::nameOf(std::get<0>(info.param)) + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace brio
