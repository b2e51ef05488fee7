// The public operations of a player, told through the scripted core: construction by type, the stream from a URL,
// the app's properties and configuration at play, switching outside play, snapshots and frames.

#include "manager/public_api.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/player.h>

#include "manager/manager_internals.h"
#include "platform/core_keys.h"
#include "platform/picture.h"
#include "platform/value.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "player/own_player.h"
#include "player/player.h"
#include "player/sys_player.h"
#include "settings/settings_manager.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "tests/support/log_writer.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted/scripted_engine.h"
#include "tests/support/wait.h"

namespace brio::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps what the player's callbacks deliver, so that a test can act first and compare afterwards.
// The frame counters are atomic because frames may arrive on another thread while the test reads
// them. The plain lists have no lock and are read from the test's own thread.
class Recorder : public BrioPlayerObserver {
 public:
  void onError(KRPManager&, const BrioPlayerError& error) override { errors.push_back(error.errorCode()); }
  void onResolutionSwitch(KRPManager&, int64_t resolution, const BrioPlayerError* error, int64_t reason) override {
    // A switch without an error is stored with code 0, so a refusal can be told from a success by
    // the code alone.
    switches.push_back({"observer", resolution, error ? error->errorCode() : 0, reason});
  }
  void onSnapshotComplete(KRPManager&, const std::vector<uint8_t>& bmpImage) override { snapshots.push_back(bmpImage); }
  void onRenderVideoFrame(KRPManager&, const BrioPlayerVideoFrame&) override {
    // Written before the counter goes up: a test that waits for the count and then reads this flag
    // gets the answer for that frame, not for the one before it.
    videoFrameOnCallingThread = std::this_thread::get_id() == callingThread;
    ++videoFrames;
  }
  void onRenderAudioFrame(KRPManager&, const BrioPlayerAudioFrame&) override { ++audioFrames; }
  void onStatistics(KRPManager&, const BrioPlayerStatistics&) override { ++statistics; }
  // Shares the list of onError, so a test sees both kinds of report in the order they came.
  void onStreamFailedOpenSuperResolution(KRPManager&, const BrioPlayerError& error) override {
    errors.push_back(error.errorCode());
  }

  struct Switch {
    std::string who;
    int64_t resolution;
    int64_t code;
    int64_t reason;
    // The member-by-member equality lets ElementsAre compare whole entries, including which
    // listener was called.
    friend bool operator==(const Switch&, const Switch&) = default;
  };

  std::vector<int64_t> errors;
  std::vector<Switch> switches;
  std::vector<std::vector<uint8_t>> snapshots;
  // Taken when the recorder is made, which the fixture does on the test's thread. A recorder made
  // elsewhere would give videoFrameOnCallingThread another meaning.
  std::thread::id callingThread = std::this_thread::get_id();
  std::atomic<bool> videoFrameOnCallingThread{false};
  std::atomic<int> videoFrames{0};
  std::atomic<int> audioFrames{0};
  int statistics = 0;
};

// The delegate half of the recorder, so that both halves' calls land in one list.
class DelegateRecorder : public KRPDelegate {
 public:
  // Only a reference is kept, so the recorder must outlive this object. The fixture ensures it by
  // declaring the recorder first, since members are destroyed in reverse order.
  explicit DelegateRecorder(Recorder& recorder) : recorder_(recorder) {}
  void onResolutionSwitch(KRPManager&, int64_t resolution, const BrioPlayerError* error, int64_t reason) override {
    recorder_.switches.push_back({"delegate", resolution, error ? error->errorCode() : 0, reason});
  }

 private:
  Recorder& recorder_;
};

// A picture of one colour, from its Y, Cb and Cr.
std::shared_ptr<const Picture> solidPicture(int width, int height, std::array<uint8_t, 3> ycbcr) {
  // Rounded up, so an odd size still has chroma for its last column or row: a width of 3 gives 2
  // chroma samples.
  const int chromaWidth = (width + 1) / 2;
  const int chromaHeight = (height + 1) / 2;
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  // One block holds the three planes in a row. A 4 by 2 picture takes 8 + 2 * 2 * 1 = 12 bytes,
  // with Cb starting at 8 and Cr at 10.
  bytes->resize(static_cast<size_t>(width * height + 2 * chromaWidth * chromaHeight));
  uint8_t* luma = bytes->data();
  uint8_t* cb = luma + width * height;
  uint8_t* cr = cb + chromaWidth * chromaHeight;
  std::fill(luma, cb, ycbcr[0]);
  std::fill(cb, cr, ycbcr[1]);
  std::fill(cr, cr + chromaWidth * chromaHeight, ycbcr[2]);
  auto picture = std::make_shared<Picture>();
  picture->width = width;
  picture->height = height;
  picture->planes = {luma, cb, cr};
  picture->strides = {width, chromaWidth, chromaWidth};
  // The planes are bare pointers into this block. The picture has to own it as well, or they would
  // dangle as soon as the function returns.
  picture->storage = bytes;
  return picture;
}

// Reads four bytes, lowest first, so 4, 0, 0, 0 gives 4. There is no bounds check: the caller must
// know that at + 3 lies inside the vector.
uint32_t littleEndian(const std::vector<uint8_t>& bytes, size_t at) {
  // Bytes are promoted to int before a shift. The cast keeps a top byte of 128 or more out of the
  // sign bit.
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Gives each test a fresh player of type 0 with both listeners attached. The clock is declared
// before the player, so it exists before the player is made and is destroyed after it.
class PublicApi : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scripted engine outlives a single test, so it is reset before the player is made.
    // Otherwise core() could answer with a core of an earlier test.
    scriptedEngine().reset();
    player = KRPManager::initWithType(0);
    ASSERT_TRUE(player);
    player->setObserver(recorder);
    player->setDelegate(delegate);
  }
  void TearDown() override {
    // A test may already have dropped the player, as the listeners that let go of it do, so null
    // is allowed here.
    if (player) player->destroy();
    player.reset();
    // Runs what the player left queued while this test's recorder and clock still exist, instead
    // of leaving it for the next test.
    drainMainLoop();
  }

  KRPManager::Internals& state() { return internalsOf(*player); }
  std::shared_ptr<KRPPlayer> facade() { return state().player(); }
  // Dereferences without a check, so a core must have been made already. The tests that use it
  // call play() first.
  ScriptedCore& core() { return *scriptedEngine().lastCore(); }
  /// The option the facade keeps for the next prepare, as a number; nothing when none is set.
  std::optional<int64_t> option(OptionId identifier) {
    // Nothing comes back in three cases: no option is set, the option holds something other than a
    // Value, or that value doesn't read as an integer. Callers compare with std::nullopt and don't
    // tell these apart.
    const auto option = facade()->optionForIdentifier(identifier);
    const Value* value = option ? std::get_if<Value>(&option->value()) : nullptr;
    return value ? asInt64(*value) : std::nullopt;
  }

  ManualClock clock;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<DelegateRecorder> delegate = std::make_shared<DelegateRecorder>(*recorder);
  std::shared_ptr<KRPManager> player;
};

// Type 0 is backed by the library's own player and type 1 by the system's. Any number outside
// these must give null, checked on both sides of the range with 2 and -1.
TEST(PublicApiConstruction, MakesAPlayerOfEachTypeAndNothingForAnother) {
  const auto core = KRPManager::initWithType(0);
  const auto system = KRPManager::initWithType(1);
  ASSERT_TRUE(core && system);
  EXPECT_TRUE(std::dynamic_pointer_cast<KRPOwnPlayer>(internalsOf(*core).player()->player()));
  EXPECT_TRUE(std::dynamic_pointer_cast<KRPSysPlayer>(internalsOf(*system).player()->player()));
  EXPECT_FALSE(KRPManager::initWithType(2));
  EXPECT_FALSE(KRPManager::initWithType(-1));
  core->destroy();
  system->destroy();
}

TEST_F(PublicApi, AnUrlOfNothingReportsOneErrorAndKeepsTheItem) {
  player->setPlayUrl("http://127.0.0.1:8080/live/a.flv");
  const auto item = state().currentItem();
  ASSERT_TRUE(item);

  player->setPlayUrl(std::nullopt);
  player->setPlayUrl("");

  // Read without draining the main loop, so the error must be reported inside setPlayUrl. The
  // missing URL and the empty one count the same, one report for each call.
  EXPECT_THAT(recorder->errors, ElementsAre(-100, -100));
  // Compares pointers: the very same item must stay, not an equal one built again.
  EXPECT_EQ(state().currentItem(), item);
}

TEST_F(PublicApi, AnUrlGivesTheStreamItsFormatAndProtocol) {
  struct Case {
    const char* url;
    const char* format;
    const char* protocol;
  };
  // The path's extension decides the format, with m3u8 read as hls, and the scheme decides the
  // protocol. The first and last case share a path, so only the scheme can tell tls from quic.
  for (const Case& c : {Case{"https://cdn.example.com/live/a.flv", "flv", "tls"},
                        Case{"http://cdn.example.com/live/a.m3u8", "hls", "tcp"},
                        Case{"httpq://cdn.example.com/live/a.flv", "flv", "quic"}}) {
    player->setPlayUrl(c.url);
    const auto item = state().currentItem();
    ASSERT_TRUE(item && item->preferences()) << c.url;
    EXPECT_EQ(item->preferences()->formatType(), c.format) << c.url;
    EXPECT_EQ(item->preferences()->protocolType(), c.protocol) << c.url;
  }
}

TEST_F(PublicApi, PropertiesAreKeptAndANullRemovesOne) {
  player->setProperty(BrioPlayerKeySetABRAlgorithm, 0);
  player->setProperty(BrioPlayerKeySetHurryTime, 1500);
  player->setProperty(BrioPlayerKeySetHurryTime, nullptr);

  // The null must remove the key, not store a null under it, so the kept object is compared whole
  // and holds just the other property.
  EXPECT_EQ(state().userSetOptionOrSettings, (Value{{BrioPlayerKeySetABRAlgorithm, 0}}));
  EXPECT_FALSE(option(option::PlayerAbr)) << "a property waits for the next play";
}

TEST_F(PublicApi, OptionPropertiesBecomeOptionsWhenTheirValueIsANumber) {
  struct Case {
    const char* key;
    Value value;
    OptionId option;
    std::optional<int64_t> expected;
  };
  // The algorithm is turned round on its way to the option: 0 gives 1 and 1 gives 0. For ignoring
  // video, 1 turns it on and a 7 counts as off instead of being passed through. The text "0" sets
  // no option, although it could be read as a number.
  const Case cases[] = {
      {BrioPlayerKeySetABRAlgorithm, 0, option::PlayerAbr, 1},
      {BrioPlayerKeySetABRAlgorithm, 1, option::PlayerAbr, 0},
      {BrioPlayerKeySetABRAlgorithm, "0", option::PlayerAbr, std::nullopt},
      {BrioPlayerKeySetBufferingEndIgnoreVideo, 1, option::BufferingEndIgnoreVideo, 1},
      {BrioPlayerKeySetBufferingEndIgnoreVideo, 7, option::BufferingEndIgnoreVideo, 0},
      {BrioPlayerKeySetDefaultBufferingEndMs, 800, option::BufferDataMs, 800},
      {BrioPlayerKeySetStartPlayAudioBufferThresholdMs, 300, option::StartPlayAudioBufferThreshold, 300},
      {BrioPlayerKeySetKernelOpenFailRetry, 2, option::ClosePlayRetry, 2},
  };
  for (const Case& c : cases) {
    // Each case gets its own player, because an option set by one case would still be there for
    // the next and hide that a value was ignored. After the last case the player is null, which
    // the fixture's own TearDown accepts.
    SetUp();
    public_api::_setProperty(*player, c.key, c.value);
    EXPECT_EQ(option(c.option), c.expected) << c.key << " = " << describe(c.value);
    TearDown();
  }
}

TEST_F(PublicApi, MaxCacheSecondsSetsBothCoreKeysOnlyFromANumber) {
  player->setProperty(BrioPlayerKeySetMaxCacheSeconds, "5");
  player->setPlayUrl("http://127.0.0.1:8080/live/a.flv");
  player->play();
  // The text is no number: the settings' ten seconds stand.
  EXPECT_EQ(core().intValue(core_key::MaxCache), 10);
  EXPECT_EQ(core().intValue(core_key::MaxCacheDuration), 10);

  player->setProperty(BrioPlayerKeySetMaxCacheSeconds, 5);
  // A property takes effect at the next play, so the running play is stopped and started again
  // before the core is asked for the new value.
  player->stop();
  player->play();
  EXPECT_EQ(core().intValue(core_key::MaxCache), 5);
  EXPECT_EQ(core().intValue(core_key::MaxCacheDuration), 5);
}

TEST_F(PublicApi, SettingPropertiesWriteTheProcessSettingsByTheirReading) {
  struct Case {
    const char* key;
    Value value;
    const char* setting;
    Value expected;  // null: nothing written
  };
  const Value list = Value::array({"lls", "flv"});
  // The readings differ by key. The hurry switch reads text as a number, so "1" gives 1 and "true"
  // gives 0, keeps 0.5 uncut and ignores an array. The hurry time is stored as it comes, even as
  // text. The fallback list is written only when it is an array.
  const Case cases[] = {
      {BrioPlayerKeySetHurryEnable, "1", KRPSettingsItemKeyIsHurryEnabled, 1},
      {BrioPlayerKeySetHurryEnable, "true", KRPSettingsItemKeyIsHurryEnabled, 0},
      {BrioPlayerKeySetHurryEnable, 0.5, KRPSettingsItemKeyIsHurryEnabled, 0.5},
      {BrioPlayerKeySetHurryEnable, Value::array(), KRPSettingsItemKeyIsHurryEnabled, nullptr},
      {BrioPlayerKeySetHurryTime, "soon", KRPSettingsItemKeyHurryTime, "soon"},
      {BrioPlayerKeySetFormatFallbackList, list, KRPSettingsItemKeyFormatFallbackList, list},
      {BrioPlayerKeySetFormatFallbackList, "lls", KRPSettingsItemKeyFormatFallbackList, nullptr},
      {BrioPlayerKeySetTraitObjectInVideo, 1, KRPSettingsItemKeyShouldUseTraitObjectInVideo, 1},
  };
  auto& settings = KRPSettingsManager::defaultManager();
  for (const Case& c : cases) {
    // The settings belong to the process, not to the player, so anything written earlier is
    // removed first. The same call after the check keeps this case from reaching later cases and
    // tests.
    settings.updateSettingValue(nullptr, c.setting);
    // Read after the clearing, this is what the settings answer with nothing written. A null
    // expectation is compared with it, since an ignored property must leave that answer standing.
    const Value before = settings.settingForKey(c.setting);
    public_api::_setProperty(*player, c.key, c.value);
    EXPECT_EQ(settings.settingForKey(c.setting), c.expected.is_null() ? before : c.expected)
        << c.key << " = " << describe(c.value);
    settings.updateSettingValue(nullptr, c.setting);
  }
}

TEST_F(PublicApi, TheDecoderListSetsTheSoftwareDecoderOfHevcOnly) {
  auto& settings = KRPSettingsManager::defaultManager();
  // Asks the settings anew at every call, so the same name can be used before and after each
  // property.
  const auto forbidden = [&] { return settings.settingForKey(KRPSettingsItemKeyForbiddenZephvc1SoftwareDecode); };
  settings.updateSettingValue(nullptr, KRPSettingsItemKeyForbiddenZephvc1SoftwareDecode);
  const Value initial = forbidden();

  // Neither entry may count: the first is of another codec, and the second is the right codec but
  // describes the accelerated decoder.
  public_api::_setProperty(*player, BrioPlayerKeySetDecoder,
                           Value::array({{{"video_type", "H.264"}, {"video_enable_accelera", 0}, {"enable", 0}},
                                         {{"video_type", "H.265"}, {"video_enable_accelera", 1}, {"enable", 0}}}));
  EXPECT_EQ(forbidden(), initial) << "other codecs and the accelerated decoder leave it";

  public_api::_setProperty(*player, BrioPlayerKeySetDecoder,
                           Value::array({{{"video_type", "H.265"}, {"video_enable_accelera", "0"}, {"enable", 0}}}));
  // The setting forbids while the entry enables, so enable 0 becomes 1 here and enable "1" becomes
  // 0 below. The flags are also read from text, and the codec's name matches in either case.
  EXPECT_EQ(forbidden(), 1);
  public_api::_setProperty(*player, BrioPlayerKeySetDecoder,
                           Value::array({{{"video_type", "h.265"}, {"video_enable_accelera", 0}, {"enable", "1"}}}));
  EXPECT_EQ(forbidden(), 0);
  settings.updateSettingValue(nullptr, KRPSettingsItemKeyForbiddenZephvc1SoftwareDecode);
}

TEST_F(PublicApi, BothNtpKeysAreOneSwitchThatOnlyOneTurnsOn) {
  for (const char* key : {BrioKeySetAPPNTP, BrioKeySetSDKNTP}) {
    public_api::_setProperty(*player, key, 1);
    EXPECT_TRUE(facade()->isNTPEnabled()) << key;
    public_api::_setProperty(*player, key, 2);
    EXPECT_FALSE(facade()->isNTPEnabled()) << key;
    // Turned on again first, so that an ignored "0" can be told from one that was read: the latter
    // would leave the switch off.
    public_api::_setProperty(*player, key, 1);
    public_api::_setProperty(*player, key, "0");
    EXPECT_TRUE(facade()->isNTPEnabled()) << key << ": a text is ignored";
  }
  // Only the app's key says that the app measures the offset itself.
  public_api::_setProperty(*player, BrioKeySetAPPNTP, 2);
  // This key turns on the same switch, yet isAppNTPEnabled() must stay false, as the app's own key
  // was last set to 2.
  public_api::_setProperty(*player, BrioKeySetSDKNTP, 1);
  EXPECT_FALSE(player->isAppNTPEnabled());
  public_api::_setProperty(*player, BrioKeySetAPPNTP, 1);
  EXPECT_TRUE(player->isAppNTPEnabled());
}

TEST_F(PublicApi, TheConfigurationSetsTheTimeOutAndWholeSecondRetries) {
  BrioPlayerConfiguration configuration;
  configuration.networkTimeoutMs = 5000;
  configuration.retryIntervalTimeMs = 1500;
  configuration.retryMaxCount = 3;
  player->setConfig(configuration);
  public_api::configConfiguration(*player);

  // The option counts in microseconds: 5000 ms * 1000 = 5,000,000.
  EXPECT_EQ(option(option::NetworkTimeout), 5'000'000);
  // Whole seconds only: 1500 ms / 1000 gives 1, and the remaining half second is cut off.
  EXPECT_EQ(state().controller->retryTimeIntervalInError, 1);
  EXPECT_EQ(state().controller->retryMaximumDuration, 1);
  EXPECT_EQ(state().rtsRetryMaxCount, 3);

  // Multiplied by 1000 this would overflow, so the option must stop at the largest value instead
  // of wrapping round.
  configuration.networkTimeoutMs = INT64_MAX;
  // In whole seconds 999 ms would be 0. With no retries asked for, the interval isn't applied, and
  // the 1 from the first configuration shows that it was left alone.
  configuration.retryIntervalTimeMs = 999;
  configuration.retryMaxCount = 0;
  player->setConfig(configuration);
  public_api::configConfiguration(*player);
  EXPECT_EQ(option(option::NetworkTimeout), INT64_MAX) << "saturates";
  EXPECT_EQ(state().controller->retryTimeIntervalInError, 1) << "no retries asked: the retry settings stay";
}

TEST_F(PublicApi, StatisticsTimerStartsOnceAndTicksAtTheInterval) {
  BrioPlayerConfiguration configuration;
  configuration.enableStatisticsCallback = true;
  configuration.statisticsCallbackInterval = 2;
  player->setConfig(configuration);
  public_api::configConfiguration(*player);
  clock.advance(Seconds(1));
  public_api::configConfiguration(*player);  // leaves the running timer as it is
  clock.advance(Seconds(1));
  // Two seconds after the first configuration. Had the second one, at 1 s, restarted the timer,
  // the first tick would come at 3 s and the count would still be 0.
  EXPECT_EQ(recorder->statistics, 1);
  clock.advance(Seconds(4));
  // Four more seconds bring the ticks at 4 s and 6 s, so 1 + 2 = 3.
  EXPECT_EQ(recorder->statistics, 3);
}

TEST_F(PublicApi, ASwitchOutsidePlayIsRefusedToBothListenersLater) {
  player->setPlayUrl("http://127.0.0.1:8080/live/a_sd.flv");
  player->switchResolution(BrioPlayerResolutionHD);
  EXPECT_THAT(recorder->switches, IsEmpty()) << "not from inside the call";

  drainMainLoop();
  // A refusal reports the resolution the item still has, not the one that was asked for. It is
  // converted to the public number, as the callbacks speak in those.
  const int64_t current =
      BrioPlayerStream::brioResolutionBykrpResolution(state().currentItem()->preferences()->resolutionType());
  // ElementsAre also fixes the order: the observer hears of the refusal before the delegate does.
  EXPECT_THAT(recorder->switches,
              ElementsAre(Recorder::Switch{"observer", current, -3, 1}, Recorder::Switch{"delegate", current, -3, 1}));
}

TEST_F(PublicApi, ARefusedSwitchOfAPlayerSinceDroppedReachesNoOne) {
  // Without a URL the switch is refused too, and the refusal waits on the main loop. Destroying
  // the player before the loop runs must call it off, although both listeners are still alive.
  player->switchResolution(BrioPlayerResolutionHD);
  player->destroy();
  player.reset();
  drainMainLoop();
  EXPECT_THAT(recorder->switches, IsEmpty());
}

TEST_F(PublicApi, FillModesMapToScaleModesAndOthersAreIgnored) {
  for (const auto& [mode, scale] : {std::pair{0, 2}, {1, 1}, {2, 3}}) {
    player->setRenderFillMode(mode);
    EXPECT_EQ(facade()->playerViewScaleMode(), scale) << mode;
  }
  player->setRenderFillMode(3);
  player->setRenderFillMode(-1);
  // The 3 here is the scale that mode 2 set last in the loop. Neither the unknown mode 3 nor -1
  // may change it.
  EXPECT_EQ(facade()->playerViewScaleMode(), 3);
}

TEST_F(PublicApi, AudioObserverWithoutRenderingSetsItsFourOptions) {
  player->enableAudioFrameObserver(true, false);
  EXPECT_EQ(option(option::AudioProcessorInPlaying), 1);
  EXPECT_EQ(option(option::AudioProcessorSuspended), 0);
  EXPECT_EQ(option(option::EnableAccurateSleepForDummyVoice), 1);
  // The core's output stays on in this mode, and the silence is recorded in allowsAudioRendering
  // instead. Muting with the tap on, tested further down, sets this option to 0.
  EXPECT_EQ(option(option::AudioOutput), 1);
  EXPECT_FALSE(state().allowsAudioRendering);
}

TEST_F(PublicApi, ThePublicLogLinesWriteFlagsAsNumbers) {
  struct Lines : BrioPlayerLogWriter {
    void writeLogLevel(uint64_t, std::string_view tag, const char*, int32_t, const char*,
                       const LogBlock& logBlock) override {
      std::lock_guard lock(mutex);
      // The block that builds the text is called only for lines with this tag, so other log lines
      // cost nothing and don't disturb the exact list compared below.
      if (tag == "BrioPlayer") texts.push_back(logBlock());
    }
    std::mutex mutex;
    std::vector<std::string> texts;
  };
  const auto lines = std::make_shared<Lines>();
  {
    // In use only within this inner block, so the lines are compared after the calls under test
    // are over and no later line is added.
    const LogWriterInUse inUse(lines);
    player->enableVideoFrameObserver(false, 1, 2);
    player->enableAudioFrameObserver(true, false);
    player->setEnableSuperResolution(true);
  }
  std::lock_guard lock(lines->mutex);
  EXPECT_THAT(lines->texts, ElementsAre("video frame observer, enable : 0, format : 1, buffer type : 2",
                                        "enable : 1, enableRendering : 0", "enable super resolution : 1"));
}

TEST_F(PublicApi, VideoFramesOfTheSharedBufferComeAtOnceAndCopiesLater) {
  auto frame = [] { return std::make_shared<BrioPlayerVideoFrame>(nullptr, 1, 0, 0); };

  player->enableVideoFrameObserver(true, BrioPlayerVideoPixelFormatNV12, BrioPlayerVideoBufferTypePixelBuffer);
  public_api::processVideoFrame(*player, frame());
  // No waiting here: a frame of the shared pixel buffer must have reached the observer before
  // processVideoFrame returns, on the thread that called it.
  EXPECT_EQ(recorder->videoFrames, 1);
  EXPECT_TRUE(recorder->videoFrameOnCallingThread);

  player->enableVideoFrameObserver(true, BrioPlayerVideoPixelFormatI420, BrioPlayerVideoBufferTypeRawData);
  public_api::processVideoFrame(*player, frame());
  // A raw-data frame is handed over on another thread, so the test waits for the count. Reading it
  // at once could still find 1.
  EXPECT_TRUE(runUntil([&] { return recorder->videoFrames == 2; }));
  EXPECT_FALSE(recorder->videoFrameOnCallingThread);

  public_api::processAudioFrame(*player, std::make_shared<BrioPlayerAudioFrame>(nullptr, 44100, 2, 0, 32, 0));
  EXPECT_TRUE(runUntil([&] { return recorder->audioFrames == 1; }));
}

TEST_F(PublicApi, ASnapshotNeedsPlayAndAPictureAndIsABmpOfIt) {
  player->setPlayUrl("http://127.0.0.1:8080/live/a.flv");
  EXPECT_EQ(player->snapshot(), -3) << "not playing";

  player->play();
  core().changeItemStatus(ItemStatus::ReadyToPlay);  // the view takes the core's pictures from here on
  core().changePlaybackState(PlaybackState::Playing);
  drainMainLoop();
  EXPECT_EQ(player->snapshot(), -3) << "no picture yet";
  EXPECT_THAT(recorder->snapshots, IsEmpty());

  core().show(solidPicture(4, 2, {81, 90, 240}));  // pure red, BT.601 video range
  ASSERT_EQ(player->snapshot(), 1);
  // Checked straight after the call with no draining in between, so the callback must run inside
  // snapshot().
  ASSERT_EQ(recorder->snapshots.size(), 1U);
  const std::vector<uint8_t>& bmp = recorder->snapshots[0];
  // 54 bytes of headers, then 4 bytes for each of the 4 * 2 pixels: 54 + 32 = 86. This is
  // asserted, not just expected, because the reads below rely on the length.
  ASSERT_EQ(bmp.size(), 54U + 4 * 2 * 4);
  EXPECT_EQ(std::string(bmp.begin(), bmp.begin() + 2), "BM");
  EXPECT_EQ(littleEndian(bmp, 18), 4U);  // width
  EXPECT_EQ(littleEndian(bmp, 22), 2U);  // height
  // The bits per pixel take just two bytes at 28. The mask drops the two bytes that follow, which
  // belong to the next header field.
  EXPECT_EQ(littleEndian(bmp, 28) & 0xFFFF, 32U);
  // Blue, green, red, alpha.
  EXPECT_LE(bmp[54], 8);
  EXPECT_LE(bmp[55], 8);
  // Converting from YCbCr rounds, so the colours may miss pure red by up to 8 steps. Alpha isn't
  // converted and must be exactly 255.
  EXPECT_GE(bmp[56], 247);
  EXPECT_EQ(bmp[57], 255);
}

TEST_F(PublicApi, SuperResolutionThatDidNotStartByTheFirstFrameIsReported) {
  player->setPlayUrl("http://127.0.0.1:8080/live/a.flv");
  player->play();
  player->setEnableSuperResolution(true);
  EXPECT_EQ(option(option::SuperResolutionDisabled), 0);
  EXPECT_THAT(recorder->errors, IsEmpty()) << "no picture yet";

  // Set by hand in place of a rendered picture. From here on, asking for super resolution that
  // hasn't started is a failure to report at once.
  state().firstVideoFrameDidRender = true;
  player->setEnableSuperResolution(false);
  EXPECT_EQ(option(option::SuperResolutionDisabled), 1);
  EXPECT_THAT(recorder->errors, IsEmpty()) << "recorded, but not asked for";
  player->setEnableSuperResolution(true);
  EXPECT_THAT(recorder->errors, ElementsAre(-303));
}

TEST_F(PublicApi, NetworkSwitchesMarkTheCurrentItem) {
  player->setPlayUrl("http://127.0.0.1:8080/live/a.flv");
  const auto item = state().currentItem();
  player->setUsingCellularNetwork(true);
  EXPECT_TRUE(item->usingCellular);
  player->switchToDefaultNetwork(3, "wifi is back");
  EXPECT_FALSE(item->usingCellular);
  // Both calls count as a switch, the one to cellular and the one back, while the reason and
  // detail come from the second.
  EXPECT_EQ(item->tryTimesOfNetworkSwitching, 2);
  EXPECT_EQ(item->reasonOfNetworkSwitching, 3);
  EXPECT_EQ(item->detailOfNetworkSwitching, "wifi is back");
}

// Destroys and lets go of its player from inside whichever callback it hears first.
class Dropper : public BrioPlayerObserver {
 public:
  // Refers to the test's own pointer, so dropping the player in a callback also empties the
  // variable through which the test made the call.
  explicit Dropper(std::shared_ptr<KRPManager>& player) : player_(player) {}
  void onError(KRPManager&, const BrioPlayerError&) override { drop(); }
  void onSnapshotComplete(KRPManager&, const std::vector<uint8_t>&) override { drop(); }
  void onResolutionSwitch(KRPManager&, int64_t, const BrioPlayerError*, int64_t) override { drop(); }
  int drops = 0;

 private:
  void drop() {
    // Counted before the check for null, so a callback that comes after the player was dropped
    // would still show in the total.
    ++drops;
    if (!player_) return;
    player_->destroy();
    player_.reset();
  }
  std::shared_ptr<KRPManager>& player_;
};

// Goes through three ways a callback can be reached: inside setPlayUrl, from the main loop after a
// refused switch, and inside snapshot(). In the first and last the player is still in the middle
// of its own call when the listener lets go of it.
TEST_F(PublicApi, AListenerMayDropThePlayerFromInsideItsCallbacks) {
  auto dropper = std::make_shared<Dropper>(player);
  player->setObserver(dropper);
  player->setPlayUrl(std::nullopt);
  EXPECT_FALSE(player);

  player = KRPManager::initWithType(0);
  player->setObserver(dropper);
  player->switchResolution(BrioPlayerResolutionSD);
  drainMainLoop();
  EXPECT_FALSE(player);

  player = KRPManager::initWithType(0);
  player->setObserver(dropper);
  player->setPlayUrl("http://127.0.0.1:8080/live/a.flv");
  player->play();
  core().changeItemStatus(ItemStatus::ReadyToPlay);
  core().changePlaybackState(PlaybackState::Playing);
  core().show(solidPicture(2, 2, {16, 128, 128}));
  drainMainLoop();
  // The call must still finish and return its success, although the player was destroyed and
  // released while it ran.
  EXPECT_EQ(player->snapshot(), 1);
  EXPECT_FALSE(player);
  // Three players with one callback each: none was heard again after its drop.
  EXPECT_EQ(dropper->drops, 3);
}

// Hears the sound levels, and destroys and lets go of its player the first time.
class LevelListener : public KRPAudioInfoObserver {
 public:
  explicit LevelListener(std::shared_ptr<KRPManager>& player) : player_(player) {}
  void onAudioVolume(const Value& levels) override {
    // Stored before the check for null, so levels that arrive after the drop would make the list
    // longer and fail the test.
    heard.push_back(levels);
    if (!player_) return;
    player_->destroy();
    player_.reset();
  }
  std::vector<Value> heard;

 private:
  std::shared_ptr<KRPManager>& player_;
};

TEST_F(PublicApi, TheAudioLevelListenerHearsThePlayingRecordsLevelsAndMayDropThePlayer) {
  const auto listener = std::make_shared<LevelListener>(player);
  player->setAudioVolumeObserver(listener);
  player->setPlayUrl("http://127.0.0.1:8080/live/a.flv");
  state().currentItem()->enableAudioRMSMonitor = true;  // as the stream's "AudioRMSMonitorEnable" 1 leaves it
  player->play();
  // The core is asked by its own integer keys, so an option's identifier has to be translated
  // before an answer can be scripted for it.
  const auto key = [](OptionId id) { return static_cast<int32_t>(KRPOption::keyForIdentifier(id)); };
  core().answerInt(key(option::AudioOutletLevel), -18);
  core().answerInt(key(option::AudioDecoderLevel), -12);
  core().changeItemStatus(ItemStatus::FirstFrameRendered);
  drainMainLoop();

  clock.advance(Seconds(60));  // the first "playing" record only starts the level clock
  EXPECT_THAT(listener->heard, IsEmpty());
  clock.advance(Seconds(60));
  ASSERT_EQ(listener->heard.size(), 1u);
  EXPECT_EQ(listener->heard[0], (Value{{"audio_outlet_db", -18}, {"audio_decoder_db", -12}}));
  EXPECT_FALSE(player);
  // Long enough for two more records at this pace. The count must stay at 1, as nothing of the
  // destroyed player may go on ticking.
  clock.advance(Seconds(120));
  EXPECT_EQ(listener->heard.size(), 1u);
}

TEST_F(PublicApi, VideoStreamInfoReadsTheCoreAndCutsTheFrameRate) {
  player->setPlayUrl("http://127.0.0.1:8080/live/a.flv");
  player->play();
  core().answerInt(core_key::VideoWidth, 1280);
  core().answerInt(core_key::VideoHeight, INT64_MAX);
  core().answerFloat(core_key::RenderFps, 29.97F);
  const BrioPlayerVideoStreamInfo info = player->getVideoStreamInfo();
  EXPECT_EQ(info.width(), 1280);
  // A core value too large for 32 bits stops at the largest one instead of being cut to its low
  // bits.
  EXPECT_EQ(info.height(), INT32_MAX);
  // The fraction is dropped, not rounded: 29.97 gives 29, where rounding would give 30.
  EXPECT_EQ(info.fps(), 29);
}

TEST_F(PublicApi, TheAppReachesTheSwitchesAndTheSoundSwitchThroughThePlayer) {
  player->setIgnoreAudioInterruption(true);
  EXPECT_TRUE(player->ignoreAudioInterruption());
  EXPECT_EQ(option(option::IgnoreAudioInterruption), 1) << "sent at once, not only at the next play";

  // Outside play each switch answers its completion with a refusal, before returning.
  std::vector<int64_t> refusals;
  const auto note = [&](bool succeeded, const std::optional<Error>& error, const Value&) {
    // A refusal without an error is noted as 0, so the last check of this test also proves that
    // the second switch gave a reason.
    if (!succeeded) refusals.push_back(error ? error->code : 0);
  };
  player->smoothlySwitchCurrentItemResolution(KRPMediaResolutionTypeSD, 3, note);
  player->switchToResolution(KRPMediaResolutionTypeSD, note);
  ASSERT_EQ(refusals.size(), 2u);
  EXPECT_EQ(refusals[0], -10002);
  EXPECT_NE(refusals[1], 0);
}

TEST_F(PublicApi, TheAppReachesTheTapsTheMuteAndTheDegradeOrder) {
  player->setEnableAudioProcessorInPlaying(true);
  EXPECT_EQ(option(option::AudioProcessorInPlaying), 1);
  EXPECT_EQ(option(option::AudioProcessorSuspended), 0);
  EXPECT_TRUE(state().taps.shouldReportAudioFrame());

  player->setShouldUseVideoFrameInViceView(true);
  EXPECT_TRUE(state().taps.shouldUseVideoFrameInViceView());
  // Using frames in the vice view turns on the reporting of frames too, without a separate call
  // for it.
  EXPECT_TRUE(state().taps.shouldReportVideoFrame());

  // With the audio tap on, muting keeps the samples flowing and takes only the output away.
  player->setMuted(true);
  EXPECT_EQ(option(option::AudioOutput), 0);
  EXPECT_FALSE(state().allowsAudioRendering);

  player->setNtpTimeDiffByApp(12.5f);
  EXPECT_FLOAT_EQ(player->ntpTimeDiffByApp(), 12.5f);

  // The input order doesn't matter: the result runs from the highest resolution down, and "auto"
  // is left out.
  EXPECT_EQ(KRPManager::sortedResolutionsInDegradeOrderWithResolutions({"sd", "auto", "origin", "hd"}),
            (std::vector<std::string>{"origin", "hd", "sd"}));
  EXPECT_EQ(KRPManager::recommendedResolutionDegradeSequence(), KRPManager::recommendedrResolutionDegradeSequence());
}

// The app replaces its listener on the main loop while the engine's render thread hands it frames.
TEST_F(PublicApi, TheObserverMayBeReplacedWhileAnEngineThreadDeliversFrames) {
  // With the shared pixel buffer a frame is delivered on the thread that hands it over, so the
  // callbacks really run beside the setObserver calls below.
  player->enableVideoFrameObserver(true, BrioPlayerVideoPixelFormatNV12, BrioPlayerVideoBufferTypePixelBuffer);
  const auto other = std::make_shared<Recorder>();
  std::atomic<bool> done{false};
  std::thread render([&] {
    for (int i = 0; i < 2000; ++i) {
      public_api::processVideoFrame(*player, std::make_shared<BrioPlayerVideoFrame>(nullptr, 1, 0, 0));
    }
    done = true;
  });
  // Keeps swapping until the last frame is out, however long the thread takes, so the two sides
  // overlap for the whole run.
  for (int i = 0; !done; ++i) {
    // The player is given weak pointers, so both recorders are held by the test and neither can
    // expire during the run.
    player->setObserver(i % 2 ? std::weak_ptr<BrioPlayerObserver>(recorder) : other);
  }
  render.join();
  // Each frame must reach exactly one of the two recorders: a smaller sum means that a swap lost a
  // frame, a larger one that a frame was delivered twice. After the join the counts no longer
  // change.
  EXPECT_EQ(recorder->videoFrames + other->videoFrames, 2000);
}

}  // namespace
}  // namespace brio::test
