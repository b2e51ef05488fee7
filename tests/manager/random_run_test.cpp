// A seeded, repeatable run of random app calls, core events, listener re-entry and clock advances over one player
// at a time. Whatever the order, nothing may crash or hang; every play that was stopped closes with exactly one
// "play_stop" record of its session, counted on its own access log; nothing of a stopped play runs on; and a play
// that wrote its start record plays unless a listener called it off. Each seed is its own test, so a failure names
// the seed and runs alone with --gtest_filter; set BRIO_RANDOM_RUN_TRACE=1 to print every step as it runs.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <brio/player.h>
#include <brio/player_frame.h>
#include <brio/player_stream.h>

#include "platform/picture.h"
#include "platform/player_core.h"
#include "platform/value.h"
#include "tests/support/manager_story.h"
#include "tests/support/scripted/scripted_engine.h"
#include "tests/support/wait.h"

namespace brio::test {
namespace {

/// Steps of one seed: enough for every kind of step to meet every other many times, and well under ten seconds in
/// the sanitizer builds.
constexpr int kSteps = 1000;
/// A step that takes longer than this in real time has hung.
constexpr auto kHangPatience = std::chrono::seconds(60);

/// Aborts the process, naming the seed and the step, when a step doesn't end within its patience.
class Watchdog {
 public:
  explicit Watchdog(uint32_t seed) : seed_(seed), thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void enter(int step) { step_.store(step); }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    int seen = -1;
    while (!done_) {
      if (wake_.wait_for(lock, kHangPatience, [this] { return done_; })) return;
      const int now = step_.load();
      if (now == seen) {
        std::fprintf(stderr, "random run hung: seed %u, step %d\n", seed_, now);
        std::abort();
      }
      seen = now;
    }
  }

  const uint32_t seed_;
  std::atomic<int> step_{-1};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

/// The codes a core fails with: plain, decoder, HDR, no URL, ignored, dry-up, and one the library doesn't know.
constexpr int64_t kErrorCodes[] = {-500001, -499977, -499899, -499895, -100020, -100019, -100010, -100009, -1};

constexpr BrioPlayerResolution kResolutions[] = {BrioPlayerResolutionOrigin, BrioPlayerResolutionHD,
                                                 BrioPlayerResolutionSD,     BrioPlayerResolutionLD,
                                                 BrioPlayerResolutionAuto,   BrioPlayerResolutionAO};

constexpr double kAdvances[] = {0.05, 0.3, 1, 2.5, 5, 12, 31};

/// Player properties, some of the wrong kind for their key.
const std::pair<const char*, Value> kProperties[] = {
    {BrioPlayerKeySetMaxCacheSeconds, Value(4)},
    {BrioPlayerKeySetMaxCacheSeconds, Value("four")},
    {BrioPlayerKeySetDefaultBufferingEndMs, Value(300)},
    {BrioPlayerKeySetBufferingEndIgnoreVideo, Value(1)},
    {BrioPlayerKeySetStartPlayAudioBufferThresholdMs, Value(-7)},
    {BrioPlayerKeySetKernelOpenFailRetry, Value(int64_t{1} << 40)},
    {BrioPlayerKeySetABRAlgorithm, Value(0)},
    {BrioPlayerKeySetIgnoreGLActive, Value::array({1, 2})},
    {BrioPlayerKeySetParamsABR, Value("{\"EnableABR\": 1")},
    {BrioPlayerKeySetParamsLowLatencyFlv, Value{{"EnableLowLatencyFlv", 1}}},
    {"NotAKeyOfThePlayer", Value(1)},
    {BrioPlayerKeySetMaxCacheSeconds, Value()},
};

/// Callbacks a listener reacts inside; "record x" is the quality record whose "event_key" is x.
const char* const kReentryEvents[] = {
    "record start_play",
    "record playing",
    "record play_stop",
    "onPlayerStatusUpdate",
    "onFirstVideoFrameRender",
    "onStallStart",
    "onStallEnd",
    "onError",
    "onMonitorLog",
    "onVideoSizeChanged",
    "onReceiveSeiMessage",
    "onResolutionSwitch",
    "onMainBackupSwitch",
    "onFirstAudioFrameRender",
};

enum class Reaction { Stop, Destroy, Replace, Drop };
constexpr Reaction kReactions[] = {Reaction::Stop, Reaction::Destroy, Reaction::Replace, Reaction::Drop};

std::shared_ptr<const Picture> greyPicture() {
  auto bytes = std::make_shared<std::array<uint8_t, 6>>();
  bytes->fill(128);
  auto picture = std::make_shared<Picture>();
  picture->width = 2;
  picture->height = 2;
  picture->planes = {bytes->data(), bytes->data() + 4, bytes->data() + 5};
  picture->strides = {2, 1, 1};
  picture->storage = bytes;
  return picture;
}

BrioPlayerStream stream(int host, const char* name, BrioPlayerResolution resolution, BrioStreamType type) {
  BrioPlayerStream made;
  made.setUrl(fmt::format("http://127.0.0.{}/live/{}.flv", host, name));
  made.resolution = resolution;
  made.type = type;
  made.bitrate = 1'000'000;
  return made;
}

/// A low-latency RTS stream whose variant asks for a preload.
std::shared_ptr<KRPPlayerItem> rtsItem() {
  auto item = KRPPlayerItem::playerItemWithURL(Url::parse("http://127.0.0.4/live/rts.flv"));
  const auto variant = item->preferences();
  variant->setFormatType(KRPMediaFormatTypeLLS);
  variant->options["SuggestFormat"] = KRPMediaFormatTypeLLS;
  variant->options["LLSConfig"] = {{"EnablePreload", 1}};
  return item;
}

/// What the engine answers when asked whether the RTS preload has its answer.
void answerPreload(ScriptedCore& core, bool answered) {
  core.answerInt(static_cast<int32_t>(KRPOption::keyForIdentifier(option::RtsPreloadResult)), answered ? 1 : 0);
}

class RandomRun : public ManagerStory, public ::testing::WithParamInterface<uint32_t> {
 protected:
  // The run reads no log lines, and at the trace level that the story sets, writing them takes most of its time.
  RandomRun() { KRPTool::setLogLevel(4); }
  ~RandomRun() override { observer->onEvent = nullptr; }

  uint32_t pick(uint32_t count) { return static_cast<uint32_t>(random_() % count); }
  bool chance(uint32_t percent) { return pick(100) < percent; }

  /// A stream description with main and backup sources at several resolutions, its switches chosen at random.
  BrioPlayerStreamData streamData() {
    BrioPlayerStreamData data;
    data.mainStream = {stream(1, "main_hd", BrioPlayerResolutionHD, BrioStreamTypeMain),
                       stream(1, "main_sd", BrioPlayerResolutionSD, BrioStreamTypeMain),
                       stream(1, "main_ld", BrioPlayerResolutionLD, BrioStreamTypeMain)};
    data.backupStream = {stream(2, "backup_hd", BrioPlayerResolutionHD, BrioStreamTypeBackup),
                         stream(2, "backup_sd", BrioPlayerResolutionSD, BrioStreamTypeBackup)};
    data.enableMainBackupSwitch = chance(70);
    data.enableABR = chance(30);
    data.defaultResolution = chance(50) ? BrioPlayerResolutionHD : BrioPlayerResolutionSD;
    return data;
  }

  /// A play: its session identifier and which "start_play" of that session began it, from 1. A play called off by
  /// a listener inside its own start record leaves the identifier to the next play of the stream.
  using Play = std::pair<std::string, int>;

  /// The plays of the player held, as their "start_play" records come in; over at the next stop or drop. A player
  /// that the app let go of may still finish the call under way, and its plays are nobody's any more.
  void collectStarts() {
    for (size_t i = checkedRecords_; i < observer->records.size(); ++i) {
      const auto& record = observer->records[i];
      if (textAt(record, "event_key") == "start_play" && player && observer->recordSenders[i].lock() == player) {
        const auto session = sessionOf(record);
        running_.insert({session, ++startsSeen_[session]});
      }
    }
    checkedRecords_ = observer->records.size();
  }
  /// The player was stopped, replaced or destroyed: each of its plays must close with one "play_stop".
  void markStopped() {
    collectStarts();
    stopped_.merge(running_);
    running_.clear();
  }
  /// The app let go of the player without a stop: the pool or the close takes over its play, and no listener
  /// hears of a player being destroyed.
  void markDropped() {
    collectStarts();
    running_.clear();
  }
  /// The "event_key" of every record of `session`, in order.
  std::string heardBy(const std::string& session) const {
    std::string keys;
    for (const auto& record : observer->records) {
      if (sessionOf(record) == session) keys += textAt(record, "event_key").value_or("?") + " ";
    }
    return keys;
  }
  static std::string sessionOf(const Value& record) { return textAt(record, "live_vv_session_id").value_or(""); }

  void newPlayer() {
    player = KRPManager::initWithPlayerType(1);
    player->setObserver(observer);
    // The app's business takes RTS while the run says so; the format choice asks at every play.
    player->setIsRtsChoosenByLOB([this] { return rtsChosen_; });
    step("new player");
  }

  /// What the listener does inside its next `event`: one of stop, destroy, replace or drop.
  void armReentry() {
    const std::string event = kReentryEvents[pick(std::size(kReentryEvents))];
    const Reaction reaction = kReactions[pick(std::size(kReactions))];
    observer->onEvent = [this, event, reaction](KRPManager& heard, const std::string& name) {
      const bool matches = event.starts_with("record ")
                               ? name == "onMonitorLog" &&
                                     textAt(observer->records.back(), "event_key") == std::string_view(event).substr(7)
                               : name == event;
      if (!matches || player.get() != &heard) return;
      // Once: clearing the callback destroys this lambda, so what it goes on to use is copied out first.
      RandomRun* const run = this;
      const Reaction chosen = reaction;
      run->observer->onEvent = nullptr;
      run->react(heard, chosen);
    };
  }
  void react(KRPManager& heard, Reaction reaction) {
    reacted_ = true;
    if (reaction == Reaction::Drop) {
      markDropped();
    } else if (reaction == Reaction::Replace || !stopIgnored()) {
      markStopped();
    }
    switch (reaction) {
      case Reaction::Stop: heard.stop(); break;
      case Reaction::Destroy: heard.destroy(); break;
      case Reaction::Replace: heard.replaceCurrentItemWithURL("http://127.0.0.3/live/replaced.flv"); break;
      case Reaction::Drop: player.reset(); break;
    }
  }

  /// While an RTS preload holds the engine's answer, stop, close and reset are ignored.
  bool stopIgnored() {
    auto& playback = internals().playback;
    return playback.isPreloading() && playback.preloadHasAnswer();
  }

  /// The core of the player now held; null when it has none yet.
  ScriptedCore* currentCore() {
    if (!player) return nullptr;
    for (const auto& made : scriptedEngine().cores()) {
      if (internals().isManagerOfPlayer(made.get())) return made.get();
    }
    return nullptr;
  }

  /// One kind of step: its name for the trace and what it does.
  struct Action {
    const char* name;
    void (*run)(RandomRun& run);
  };

  void appCall() {
    static constexpr Action kAppCalls[] = {
        {"play", [](RandomRun& r) { r.play(); }},
        {"play", [](RandomRun& r) { r.play(); }},
        {"play", [](RandomRun& r) { r.play(); }},
        {"pause", [](RandomRun& r) { r.player->pause(); }},
        {"stop",
         [](RandomRun& r) {
           if (!r.stopIgnored()) r.markStopped();
           r.player->stop();
         }},
        {"destroy, then a new player",
         [](RandomRun& r) {
           if (!r.stopIgnored()) r.markStopped();
           r.player->destroy();
           r.newPlayer();
         }},
        {"drop, then a new player",
         [](RandomRun& r) {
           r.markDropped();
           r.player.reset();
           r.newPlayer();
         }},
        {"set a URL",
         [](RandomRun& r) {
           r.markStopped();
           r.player->setPlayUrl(fmt::format("http://127.0.0.{}/live/url_{}.flv", 1 + r.pick(3), r.pick(4)));
         }},
        {"set stream data",
         [](RandomRun& r) {
           r.markStopped();
           r.player->setPlayStreamData(r.streamData());
         }},
        {"switch resolution",
         [](RandomRun& r) { r.player->switchResolution(kResolutions[r.pick(std::size(kResolutions))]); }},
        {"set a property",
         [](RandomRun& r) {
           const auto& [key, value] = kProperties[r.pick(std::size(kProperties))];
           r.player->setProperty(key, value);
         }},
        {"ignore settings or not", [](RandomRun& r) { r.player->setShouldIgnoreSettings(r.chance(50)); }},
        {"video frame observer",
         [](RandomRun& r) {
           r.player->enableVideoFrameObserver(
               r.chance(50), r.chance(50) ? BrioPlayerVideoPixelFormatNV12 : BrioPlayerVideoPixelFormatI420,
               r.chance(50) ? BrioPlayerVideoBufferTypePixelBuffer : BrioPlayerVideoBufferTypeRawData);
         }},
        {"audio frame observer", [](RandomRun& r) { r.player->enableAudioFrameObserver(r.chance(50), r.chance(50)); }},
        {"smooth switch",
         [](RandomRun& r) {
           r.player->smoothlySwitchCurrentItemResolution(KRPMediaResolutionTypeSD, 3, [](bool, auto&, auto&) {});
         }},
        {"snapshot", [](RandomRun& r) { r.player->snapshot(); }},
        {"preload an RTS stream",
         [](RandomRun& r) {
           // A preload replaces the stream, stopping its play, unless it refuses while playing or preloading. The
           // engine has no answer for a preload that has only just begun.
           if (r.player->state() != KRPManagerStatePlaying && !r.internals().playback.isPreloading()) r.markStopped();
           if (auto* core = r.currentCore()) answerPreload(*core, false);
           r.internals().playback.preload(rtsItem());
         }},
        {"the business takes RTS or not", [](RandomRun& r) { r.rtsChosen_ = r.chance(50); }},
        {"the variant turns on an automatic smooth switch and the stream-IO proxy",
         [](RandomRun& r) {
           const auto variant = r.internals().preferences();
           if (!variant) return;
           variant->enableSmoothlySwitch = true;
           variant->smoothlySwitchInterval = 1 + r.pick(3);
           variant->enableFerrow = true;
         }},
    };
    const auto& call = kAppCalls[pick(std::size(kAppCalls))];
    step(call.name);
    call.run(*this);
  }

  void coreEvent() {
    // Mostly the current core; now and then one of a player since replaced, whose events must go nowhere.
    ScriptedCore* core = currentCore();
    const auto& cores = scriptedEngine().cores();
    const bool stale = !core || chance(10);
    if (stale && !cores.empty()) core = cores[pick(static_cast<uint32_t>(cores.size()))].get();
    if (!core) return;
    using CoreEvent = void (*)(RandomRun & run, ScriptedCore & core);
    static constexpr std::pair<const char*, CoreEvent> kCoreEvents[] = {
        {"ready", [](RandomRun&, ScriptedCore& c) { c.changeItemStatus(ItemStatus::ReadyToPlay); }},
        {"first frame", [](RandomRun&, ScriptedCore& c) { c.changeItemStatus(ItemStatus::FirstFrameRendered); }},
        {"playing", [](RandomRun&, ScriptedCore& c) { c.changePlaybackState(PlaybackState::Playing); }},
        {"paused or stopped",
         [](RandomRun& r, ScriptedCore& c) {
           c.changePlaybackState(r.chance(50) ? PlaybackState::Paused : PlaybackState::Stopped);
         }},
        {"stall start", [](RandomRun&, ScriptedCore& c) { c.changeStallReason(CoreStallReason::Network); }},
        {"stall end", [](RandomRun&, ScriptedCore& c) { c.changeStallReason(CoreStallReason::None); }},
        {"error",
         [](RandomRun& r, ScriptedCore& c) {
           c.fail(Error{.domain = "random", .code = kErrorCodes[r.pick(std::size(kErrorCodes))]});
         }},
        {"end of stream", [](RandomRun&, ScriptedCore& c) { c.changeItemStatus(ItemStatus::DriedUp); }},
        {"size change",
         [](RandomRun& r, ScriptedCore& c) { c.postVideoSize(r.chance(50) ? 1280 : 640, r.chance(50) ? 720 : 0); }},
        {"SEI",
         [](RandomRun& r, ScriptedCore& c) {
           c.postSei(r.chance(50) ? "{\"ts\":1}" : std::string("\x01\xff", 2), r.chance(50) ? 100 : 5);
         }},
        {"render stall",
         [](RandomRun& r, ScriptedCore& c) {
           c.post("QzPlayerRenderStallNotification", Value{{"stream_type", r.pick(3)}, {"stall_time", 300}});
         }},
        {"audio render start", [](RandomRun&, ScriptedCore& c) { c.post("QzPlayerAudioRenderStartNotification"); }},
        {"picture", [](RandomRun&, ScriptedCore& c) { c.show(greyPicture()); }},
        {"the RTS preload answers or not", [](RandomRun& r, ScriptedCore& c) { answerPreload(c, r.chance(50)); }},
    };
    const auto& [name, raise] = kCoreEvents[pick(std::size(kCoreEvents))];
    step(fmt::format("core event: {}{}", name, stale ? " (any core)" : ""));
    raise(*this, *core);
  }

  /// The app's play: unless a listener reacted inside it, or an RTS preload without an answer holds the play back,
  /// a play that wrote its start record plays.
  void play() {
    const size_t before = observer->records.size();
    reacted_ = false;
    player->play();
    if (reacted_ || !player || internals().playback.isPreloading()) return;
    for (size_t i = before; i < observer->records.size(); ++i) {
      if (textAt(observer->records[i], "event_key") != "start_play") continue;
      EXPECT_EQ(player->state(), KRPManagerStatePlaying)
          << "seed " << GetParam() << " step " << step_ << ": a play that wrote its start record doesn't play";
      return;
    }
  }

  /// Nothing of a stopped play runs on: no timer of the first frame or of the smooth switch.
  void expectNothingRunsWhenStopped() {
    if (!player || ::testing::Test::HasFailure()) return;  // one report a seed
    const auto state = player->state();
    // A preload plays in whatever state the player was.
    if ((state != KRPManagerStateStopped && state != KRPManagerStateClosed) || internals().playback.mCallPreload)
      return;
    EXPECT_FALSE(internals().session.pcdnTaskTimer.isValid())
        << "seed " << GetParam() << " step " << step_ << ": the stream-IO timer runs on a stopped player";
    EXPECT_FALSE(internals().smoothlySwitchTimer.isValid())
        << "seed " << GetParam() << " step " << step_ << ": the smooth-switch timer runs on a stopped player";
  }

  void step(const std::string& what) {
    if (!trace_) return;
    std::fprintf(stderr, "seed %u step %d (state %d): %s\n", GetParam(), step_,
                 player ? static_cast<int>(player->state()) : -1, what.c_str());
  }
  /// In the trace, the records heard since the last step.
  void traceRecords() {
    if (!trace_) return;
    for (; tracedRecords_ < observer->records.size(); ++tracedRecords_) {
      const auto& record = observer->records[tracedRecords_];
      std::fprintf(stderr, "    record %s of %s\n", textAt(record, "event_key").value_or("?").c_str(),
                   sessionOf(record).c_str());
    }
  }

  std::mt19937 random_{GetParam()};
  int step_ = 0;
  const bool trace_ = std::getenv("BRIO_RANDOM_RUN_TRACE") != nullptr;
  /// Sessions that a stop, a replacement or a destruction ended.
  std::set<Play> stopped_;
  /// Sessions of the player held that haven't been stopped yet.
  std::set<Play> running_;
  /// "start_play" records collected so far, by session.
  std::map<std::string, int> startsSeen_;
  size_t checkedRecords_ = 0;
  size_t tracedRecords_ = 0;
  /// What the app's business answers when the format choice asks whether it takes RTS.
  bool rtsChosen_ = true;
  /// A listener reacted since the app's last call began.
  bool reacted_ = false;
};

TEST_P(RandomRun, NeverCrashesOrHangsAndEveryStoppedPlayHasOneStopRecord) {
  Watchdog watchdog(GetParam());
  for (step_ = 0; step_ < kSteps; ++step_) {
    watchdog.enter(step_);
    // Real time passes between two steps. A play's session identifier holds the time in milliseconds, so two plays
    // of one stream in the same millisecond would share it.
    advance(0.001);
    if (!player) newPlayer();
    const uint32_t kind = pick(100);
    if (kind < 40) {
      appCall();
    } else if (kind < 75) {
      coreEvent();
    } else if (kind < 90) {
      const double seconds = kAdvances[pick(std::size(kAdvances))];
      step(fmt::format("advance {} s", seconds));
      advance(seconds);
    } else {
      step("arm re-entry");
      armReentry();
    }
    drainMainLoop();
    traceRecords();
    expectNothingRunsWhenStopped();
  }
  observer->onEvent = nullptr;
  if (player) {
    markStopped();
    player->destroy();
    player.reset();
  }
  drainMainLoop();

  // Each "play_stop" closes the latest play of its session; one before any start of its session counts as play 0.
  std::map<std::string, int> starts;
  std::map<Play, int> stops;
  for (const auto& record : observer->records) {
    const auto key = textAt(record, "event_key");
    if (key == "start_play") ++starts[sessionOf(record)];
    if (key != "play_stop") continue;
    ++stops[{sessionOf(record), starts[sessionOf(record)]}];
    // At least its own start record and itself.
    EXPECT_GE(int64At(record, "log_total_count_when_playing").value_or(0), 2)
        << "seed " << GetParam() << ": a stop record of session " << sessionOf(record)
        << " counted on another play's access log";
  }
  EXPECT_FALSE(stopped_.empty()) << "the run stopped no play";
  for (const auto& play : stopped_) {
    EXPECT_EQ(stops[play], 1) << "seed " << GetParam() << ": play " << play.second << " of session " << play.first
                              << " heard " << heardBy(play.first);
  }
  for (const auto& [play, count] : stops) {
    EXPECT_LE(count, 1) << "seed " << GetParam() << ": play " << play.second << " of session " << play.first
                        << " heard " << heardBy(play.first);
    EXPECT_GT(play.second, 0) << "seed " << GetParam() << ": a stop record before any start of session " << play.first;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomRun, ::testing::Values(1u, 7u, 42u, 2024u, 90210u, 31337u),
                         [](const auto& info) { return fmt::format("Seed{}", info.param); });

}  // namespace
}  // namespace brio::test
