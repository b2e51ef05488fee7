/*
 * Drives KRPOwnPlayer against a scripted core and checks what reaches the core and what comes back
 * to the controller. A typical test sets options, calls play to pass a URL and prepare, then reads
 * what the core received or makes it report events, which a recording facade logs as text. The
 * scripted engine is shared by the tests, so the fixture resets it before and after each one, and
 * core() is used only once a prepare has made a core. Settings live in a shared manager as well,
 * so a test that changes one clears it again at its end.
 */
#include "player/own_player.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/pixel_buffer.h>

#include "platform/core_keys.h"
#include "player/option_numbers.h"
#include "settings/settings_manager.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted/scripted_engine.h"

namespace brio {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The lookup returns a 64-bit key, while the core accessors here are used with 32-bit ones. A
// number without a row would give key 0 without any error.
int32_t keyOf(OptionId identifier) { return static_cast<int32_t>(KRPOption::keyForIdentifier(identifier)); }

/// Records what the backend reports, by name.
class RecordingFacade : public KRPPlayerController {
 public:
  // The casts drop the fraction, so a width of 1280.0 is logged as 1280.
  void playerVideoSizeDidChange(const void* sender, Size size) override {
    sizeSender = sender;
    events.push_back("size " + std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)));
  }
  void playerDidStartStallingWithReason(const void*, int64_t reason) override {
    events.push_back("stall " + std::to_string(reason));
  }
  void playerItemStatusDidChange(const void*, int64_t status) override {
    events.push_back("status " + std::to_string(status));
  }
  void playerDidStopStalling(const void*) override { events.push_back("stall end"); }
  void recieveError(const Error& error) override { events.push_back("error " + std::to_string(error.code)); }
  void onStreamDryup(const Error& error) override {
    events.push_back("dry up " + std::to_string(error.code) + " " + error.localizedDescription());
  }
  void startVideoRender() override { events.push_back("video render"); }
  void onReceiveSeiMessage(const std::string& sei) override { events.push_back("sei " + sei); }
  void loadStateChanged(int64_t state) override { events.push_back("load " + std::to_string(state)); }
  void handleRenderStall(const Notification& notification) override {
    events.push_back("render stall " + notification.name);
  }
  void onReadyToPlay(const void*, int32_t video, int32_t audio) override {
    events.push_back("ready " + std::to_string(video) + " " + std::to_string(audio));
  }

  // Kept in order of arrival, so one comparison checks both which calls were made and their
  // sequence.
  std::vector<std::string> events;
  // Compared by address only and never dereferenced, so it may outlive the sender.
  const void* sizeSender = nullptr;
};

// The members are built before SetUp runs, so the backend already exists when the engine is reset.
// That works because the core is made at the first prepare and not by create(). The clock is
// declared first, so it is built before the backend and destroyed after it.
class OwnPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    test::scriptedEngine().reset();
    backend->setController(facade);
  }
  void TearDown() override { test::scriptedEngine().reset(); }

  // The URL has to be in place before prepareToPlay, which turns it into the core's item. A second
  // call with the same URL prepares again on the same core.
  void play(const std::string& url = "https://example.test/live/stream.flv") {
    backend->replaceCurrentURLWithPlayURL(Url::parse(url), {{"Host", "origin.test"}});
    backend->prepareToPlay();
  }
  // Returns the newest core of any player. After a second player has prepared, this is that
  // player's core, so a test that needs the earlier one keeps a reference to it.
  test::ScriptedCore& core() { return *test::scriptedEngine().lastCore(); }

  test::ManualClock clock;
  std::shared_ptr<RecordingFacade> facade = std::make_shared<RecordingFacade>();
  std::shared_ptr<KRPOwnPlayer> backend = KRPOwnPlayer::create();
};

TEST_F(OwnPlayer, MakesOneCoreAndANewItemAtEachPrepareApplyingTheCachesEachTime) {
  // The value comes first and the key second: this stores 7 under key 300.
  backend->setValue(7, 300);
  play();
  play();
  ASSERT_EQ(test::scriptedEngine().cores().size(), 1U);
  EXPECT_EQ(core().count("replaceCurrentItem"), 2U);
  ASSERT_TRUE(core().currentItem());
  EXPECT_EQ(core().currentItem()->url, "https://example.test/live/stream.flv");
  EXPECT_EQ(core().itemHeaders().at("Host"), "origin.test");
  EXPECT_EQ(core().intValue(300), 7);
  // Nothing in this test sets the threshold, so 900 is the default that prepare applies.
  EXPECT_EQ(core().intValue(static_cast<int32_t>(KRPOption::keyForIdentifier(option::DemuxerStallThreshold))), 900);
  EXPECT_EQ(core().params(), Value({{"business_identity", 0}}));
  EXPECT_EQ(backend->requestInfo(),
            Value({{"request_url", "https://example.test/live/stream.flv"}, {"headers_host", "origin.test"}}));
}

// The upper-case extension shows that the match ignores case. The .flv address in the test above
// gets identity 0.
TEST_F(OwnPlayer, GivesRtsStreamsBusinessIdentityTwo) {
  play("https://example.test/live/STREAM.SDP");
  EXPECT_EQ(core().params(), Value({{"business_identity", 2}}));
}

TEST_F(OwnPlayer, KeepsConfigurationForTheNextPrepare) {
  play();
  backend->setValue(7, 300);
  backend->setFloatValue(0.5F, 91);
  backend->setFloatValue(0.5F, 38);
  // A value set after a prepare waits in the configuration and reaches the core at the next
  // prepare.
  EXPECT_FALSE(core().hasValue(300));
  backend->prepareToPlay();
  EXPECT_EQ(core().intValue(300), 7);
  EXPECT_EQ(core().floatValue(91), 0.5F);
  // Key 38 reads back as the integer 0 after being given 0.5, while key 91 keeps the fraction.
  // Whether a float survives therefore depends on its key.
  EXPECT_EQ(core().intValue(38), 0);
}

// Without a core the backend holds the volume itself and passes it on when the core is made. Once
// there is a core, a change reaches it at once, without another prepare.
TEST_F(OwnPlayer, AVolumeSetBeforeTheFirstPlayReachesTheCoreItMakes) {
  backend->setVolume(0.25F);
  EXPECT_EQ(backend->volume(), 0.25F);
  play();
  EXPECT_EQ(core().volume(), 0.25F);
  backend->setVolume(0.5F);
  EXPECT_EQ(core().volume(), 0.5F);
}

// What counts as another URL depends on the preload result. With a result of 1, an added query
// such as ?x=1 still means the same stream, so the core is not stopped. A core in state 1 has
// already stopped and gets no second stop.
TEST_F(OwnPlayer, StopsTheCoreOnlyForAnotherUrl) {
  struct Case {
    const char* name;
    int64_t preloadResult;
    int64_t coreState;  // as the core reports it
    const char* next;
    bool stops;
  } cases[] = {
      {"same url", 0, 2, "https://example.test/live/stream.flv", false},
      {"another url", 0, 2, "https://example.test/live/other.flv", true},
      {"another url, already stopped", 0, 1, "https://example.test/live/other.flv", false},
      {"preloaded, same stream", 1, 2, "https://example.test/live/stream.flv?x=1", false},
      {"preloaded, another stream", 1, 2, "https://example.test/live/other.flv", true},
  };
  for (const auto& test : cases) {
    // Each case needs its own engine state, because core() must return the core made by this
    // case's player.
    test::scriptedEngine().reset();
    auto player = KRPOwnPlayer::create();
    player->replaceCurrentURLWithPlayURL(Url::parse("https://example.test/live/stream.flv"), {});
    player->prepareToPlay();
    core().answerInt(static_cast<int32_t>(KRPOption::keyForIdentifier(option::RtsPreloadResult)), test.preloadResult);
    core().changePlaybackState(static_cast<PlaybackState>(test.coreState));
    // Clears the calls made during setup, so that a stop found below can only come from the URL
    // change.
    core().clearCalls();
    player->replaceCurrentURLWithPlayURL(Url::parse(test.next), {});
    EXPECT_EQ(core().received("stop"), test.stops) << test.name;
  }
}

// An option value of 10 wins over the settings value of 3, but an option value of 1 gives way to
// it. The second prepare therefore sends 3, and audioRenderDeviceType() reports 3 as well.
TEST_F(OwnPlayer, SetsTheAudioDeviceFromSettingsUnlessItIsTheSilentOne) {
  KRPSettingsManager::defaultManager().updateSettingValue(Value(3), KRPSettingsItemKeyAudioRenderDeviceType);
  backend->setOptionValue(Value(10), option::AudioRenderDeviceType);
  play();
  EXPECT_EQ(core().intValue(core_key::AudioRenderDeviceType), 10);
  backend->setOptionValue(Value(1), option::AudioRenderDeviceType);
  backend->prepareToPlay();
  EXPECT_EQ(core().intValue(core_key::AudioRenderDeviceType), 3);
  EXPECT_EQ(backend->audioRenderDeviceType(), 3U);
  // A null value removes the setting again. The checks above are non-fatal, so this line is
  // reached even when one of them fails.
  KRPSettingsManager::defaultManager().updateSettingValue(Value(), KRPSettingsItemKeyAudioRenderDeviceType);
}

TEST_F(OwnPlayer, ResetRestoresTheDefaults) {
  backend->setOptionValue(Value(100), option::DemuxerStallThreshold);
  backend->setMuted(true);
  EXPECT_TRUE(backend->isMuted());
  backend->reset();
  const auto option = backend->optionForIdentifier(option::DemuxerStallThreshold);
  ASSERT_TRUE(option);
  // Reset puts the default of 900 back in place of 100, rather than leaving the option unset.
  EXPECT_EQ(std::get<Value>(option->value()), 900);
  EXPECT_FALSE(backend->isMuted());
}

// A read asks the core first and then the configuration. Without a core the result is 0, with a
// core but no value anywhere it is -1, and after setValue(12, 500) it is 12 without another
// prepare.
TEST_F(OwnPlayer, ReadsTypedValuesFromTheCoreThenTheConfiguration) {
  EXPECT_EQ(backend->getIntValueForKey(500), 0) << "no core yet";
  play();
  // 1 << 33 is 8589934592, too large for 32 bits. The height is read as a 32-bit value and stops
  // at 2147483647 even through the 64-bit getter, while the byte count comes through whole.
  core().answerInt(core_key::VideoHeight, int64_t{1} << 33);
  core().answerInt(core_key::BytesPlayed, int64_t{1} << 33);
  EXPECT_EQ(backend->getInt64ValueForKey(core_key::VideoHeight), INT32_MAX) << "a 32-bit read";
  EXPECT_EQ(backend->getInt64ValueForKey(core_key::BytesPlayed), int64_t{1} << 33);
  EXPECT_EQ(backend->numberOfBytesPlayed(), int64_t{1} << 33);
  // The play position in milliseconds holds at the 32-bit limits rather than wrapping after 24.8 days.
  core().answerCurrentTime(int64_t{INT32_MAX} + 1000);
  EXPECT_EQ(backend->getCurrentTime(), INT32_MAX);
  core().answerCurrentTime(int64_t{INT32_MIN} - 1000);
  EXPECT_EQ(backend->getCurrentTime(), INT32_MIN);
  // One day in milliseconds lies inside the 32-bit range and passes unchanged.
  core().answerCurrentTime(86'400'000);
  EXPECT_EQ(backend->getCurrentTime(), 86'400'000);
  EXPECT_EQ(backend->getIntValueForKey(500), -1);
  backend->setValue(12, 500);
  EXPECT_EQ(backend->getIntValueForKey(500), 12);
  EXPECT_EQ(backend->getIntValueForKeyType(core_key::VideoCodec, core_key::kTypeVideo), -1);
  EXPECT_TRUE(backend->isContainerOfPlayerCore(&core()));
  EXPECT_FALSE(backend->isContainerOfPlayerCore(backend.get()));
}

TEST_F(OwnPlayer, MapsScaleModesOntoTheView) {
  for (int64_t mode : {1, 2, 3}) {
    backend->setPlayerViewScaleMode(mode);
    EXPECT_EQ(backend->playerViewScaleMode(), mode);
  }
  backend->setPlayerViewScaleMode(2);
  // Mode 0 has no mapping and is ignored, so mode 2 stays, which the view holds as content mode 4.
  backend->setPlayerViewScaleMode(0);
  EXPECT_EQ(backend->playerViewScaleMode(), 2);
  EXPECT_EQ(backend->showView()->contentMode(), 4);
}

TEST_F(OwnPlayer, RecordsOnlyToAPathThatExists) {
  play();
  // A path that does not exist is dropped without an error and leaves the core's cache file unset.
  // With an existing path, the file is set and key 14 becomes 1.
  backend->setRecordPath("/nonexistent/brio/record");
  EXPECT_FALSE(core().cacheFile());
  backend->setRecordPath(::testing::TempDir());
  EXPECT_EQ(core().cacheFile(), ::testing::TempDir());
  EXPECT_EQ(core().intValue(14), 1);
}

TEST_F(OwnPlayer, HandsSixtyFourBitOptionsToTheCoreByAddress) {
  play();
  // Both halves are non-zero, so a cut to 32 bits would leave 777 and show up. INT64_MIN would
  // become 0 in the same way.
  const int64_t request = (int64_t{1500000} << 32) | 777;
  for (const auto& [identifier, value] :
       {std::pair{option::LLASHSwitchRequest, request}, std::pair{option::FrameDroppingTerminatedDts, INT64_MIN}}) {
    backend->setOptionValue(Value(value), identifier);
    backend->prepareToPlay();
    // The core holds an address and not a number. It is read here after prepareToPlay has
    // returned, so the storage behind it has to outlive that call.
    const auto* handed = core().pointer<int64_t>(keyOf(identifier));
    ASSERT_TRUE(handed) << identifier;
    EXPECT_EQ(*handed, value) << "not truncated to 32 bits";
  }
}

// Setting the view up in advance ties it to the core during prepare but keeps rendering paused.
// The ready event then resumes rendering and gives the view the preview size.
TEST_F(OwnPlayer, AttachesAViewSetUpInAdvanceBeforeTheItemIsReady) {
  backend->setSetupPlayerViewInAdvanceEnabled(true);
  backend->setViewPreviewSize({320, 180});
  play();
  const auto& view = *backend->showView();
  EXPECT_EQ(view.player().get(), &core());
  EXPECT_TRUE(view.isRenderPaused());

  core().changeItemStatus(ItemStatus::ReadyToPlay);
  EXPECT_FALSE(view.isRenderPaused());
  EXPECT_EQ(view.frame().width, 320);
  EXPECT_EQ(view.frame().height, 180);
  backend->reset();
  EXPECT_EQ(view.player().get(), &core()) << "a view set up in advance stays attached";
}

// The hook goes over once per process, so this is the one test that lets it.
TEST_F(OwnPlayer, HandsTheCoreLogHookOverOnceOnly) {
  // The hook needs the log callback setting switched on, and that setting is shared by all
  // players.
  auto& settings = KRPSettingsManager::defaultManager();
  settings.updateSettingValue(Value(true), KRPSettingsItemKeyPlayerLogCallbackEnabled);
  int hook = 0;
  const int32_t key = keyOf(option::CoreLogHook);
  backend->setOptionValue(static_cast<void*>(&hook), option::CoreLogHook);
  play();
  // Keeps the first core by reference, because core() returns the other player's core further
  // down.
  auto& first = core();
  EXPECT_EQ(first.pointer<int>(key), &hook);
  int later = 0;
  backend->setOptionValue(static_cast<void*>(&later), option::CoreLogHook);
  backend->prepareToPlay();
  // The later pointer is stored as an option, but the core keeps the first one through the second
  // prepare.
  EXPECT_EQ(first.pointer<int>(key), &hook) << "not applied again with the other options";

  auto other = KRPOwnPlayer::create();
  other->setOptionValue(static_cast<void*>(&hook), option::CoreLogHook);
  other->replaceCurrentURLWithPlayURL(Url::parse("https://example.test/live/other.flv"), {});
  other->prepareToPlay();
  EXPECT_NE(&core(), &first);
  // The limit is per process and not per player: a new player with its own core receives no hook
  // either.
  EXPECT_FALSE(core().hasValue(key));
  settings.updateSettingValue(Value(), KRPSettingsItemKeyPlayerLogCallbackEnabled);
}

TEST_F(OwnPlayer, TurnsCoreEventsIntoFacadeCalls) {
  play();
  // The codec answers must be set before the ready event, because its report carries them as
  // "ready 1 0".
  core().answerInt(core_key::VideoCodec, 1);
  core().answerInt(core_key::AudioCodec, 0);
  core().changeItemStatus(ItemStatus::ReadyToPlay);
  EXPECT_EQ(backend->showView()->player().get(), &core());
  core().changeItemStatus(ItemStatus::FirstFrameRendered);
  // Decode is reported as reason 1 and Network as 0, while None ends the stall and has no number.
  for (auto reason : {CoreStallReason::Decode, CoreStallReason::Network, CoreStallReason::None}) {
    core().changeStallReason(reason);
  }
  core().changeLoadState(3);
  // Repeating a load state is not reported twice, so the expected list holds a single "load 3".
  core().changeLoadState(3);
  core().post("QzPlayerRenderStallNotification", Value({{"type", 0}}));
  core().postVideoSize(1280, 720);
  // Drying up and failing each produce two calls, first the error and then the status: -100009
  // before status 4, and -5 before status 3.
  core().changeItemStatus(ItemStatus::DriedUp);
  core().fail(Error{"core", -5, nullptr});

  EXPECT_THAT(facade->events,
              ElementsAre("ready 1 0", "status 1", "video render", "status 2", "stall 1", "stall 0", "stall end",
                          "load 3", "render stall QzPlayerRenderStallNotification", "size 1280x720",
                          "dry up -100009 Stream dry up.", "status 4", "error -5", "status 3"));
  // The sender passed on is the core itself and not the backend.
  EXPECT_EQ(facade->sizeSender, &core());
}

// Parsing and relaying are separate paths. A message of type 101 reaches observers but not the
// controller, while text that is not JSON reaches the controller but not the observers.
TEST_F(OwnPlayer, ParsesSeiAndRelaysItsTextUnlessBinary) {
  play();
  std::vector<std::optional<SeiMessage>> seen;
  auto observation = backend->SEI().observe([&](const auto&, const auto& sei) { seen.push_back(sei); });
  core().postSei(R"({"ts": 5})");
  core().postSei(R"({"ts": 6})", 101);
  core().postSei("not json");
  // Uses another notification, which must add neither a relayed text nor a parsed message.
  core().post("QzPlayerVideoMetaInfoNotification", Value({{"meta", 7}}));

  EXPECT_THAT(facade->events, ElementsAre(R"(sei {"ts": 5})", "sei not json"));
  // Two entries for two parsable messages also show that observing does not deliver a current
  // value at the start.
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[0]->seiPayLoadType(), 100);
  EXPECT_EQ(seen[1]->seiPayLoadType(), 101);
  // The unparsable text sent after the second message did not clear it, so its timestamp of 6 is
  // still current.
  EXPECT_EQ(backend->SEI().get()->tsValue(), 6);
}

TEST_F(OwnPlayer, DecodesPackedRectangles) {
  // Puts x in the top 16 bits and h in the lowest, so pack(1, 2, 3, 4) is 0x0001000200030004. The
  // fields are widened before the shift because a 16-bit value is promoted only to int, too narrow
  // for a shift by 48.
  const auto pack = [](uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    return static_cast<int64_t>((uint64_t{x} << 48) | (uint64_t{y} << 32) | (uint64_t{w} << 16) | h);
  };
  EXPECT_EQ(KRPOwnPlayer::rectWithFramePattern(pack(10, 20, 300, 200)), (Rect{10, 20, 300, 200}));
  // The fields are read as signed 16-bit numbers, so 0xFFFF means -1 and not 65535.
  EXPECT_EQ(KRPOwnPlayer::rectWithFramePattern(pack(0xFFFF, 0, 4, 4)).x, -1);
  play();
  core().answerInt(static_cast<int32_t>(KRPOption::keyForIdentifier(option::PackedVideoCropArea)), pack(1, 2, 3, 4));
  EXPECT_EQ(backend->videoCropAreaFrame(), (Rect{1, 2, 3, 4}));
}

/// A "420v" frame whose every luma byte is its column plus its row times 7, and chroma its row and column.
std::shared_ptr<PixelBuffer> frame(int width, int height) {
  auto buffer = PixelBuffer::create(PixelBuffer::Format::NV12VideoRange, width, height);
  for (int row = 0; row < buffer->planeHeight(0); ++row) {
    for (int column = 0; column < buffer->rowBytes(0); ++column) {
      // Rows are found by the stride, and only the bytes of the picture are written, so any
      // padding is left alone. The sum wraps at 256, and the tests apply the same cast when they
      // compare.
      buffer->baseAddress(0)[row * buffer->bytesPerRow(0) + column] = static_cast<uint8_t>(column + row * 7);
    }
  }
  for (int row = 0; row < buffer->planeHeight(1); ++row) {
    for (int column = 0; column < buffer->rowBytes(1); ++column) {
      buffer->baseAddress(1)[row * buffer->bytesPerRow(1) + column] = static_cast<uint8_t>(row * 3 + column);
    }
  }
  return buffer;
}

TEST_F(OwnPlayer, CropsTheCurrentPictureWithinItsBounds) {
  EXPECT_FALSE(backend->cropCopyPixelBuffer(0, 0, 1, 1)) << "no core";
  play();
  core().answerPixelBuffer(frame(1280, 720));
  const auto whole = backend->cropCopyPixelBuffer(0, 0, 1, 1);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->width(), 1280);
  EXPECT_EQ(whole->height(), 720);
  // The last pixel proves that the whole picture was copied: 1279 + 719 * 7 is 6312, which wraps
  // to 168.
  EXPECT_EQ(whole->baseAddress(0)[719 * whole->bytesPerRow(0) + 1279], static_cast<uint8_t>(1279 + 719 * 7));
  // The arguments are fractions of the picture. 0.5 + 0.6 reaches past the right edge and -0.1
  // starts before the left one, and both are refused instead of being trimmed.
  EXPECT_FALSE(backend->cropCopyPixelBuffer(0.5F, 0, 0.6F, 1));
  EXPECT_FALSE(backend->cropCopyPixelBuffer(-0.1F, 0, 0.5F, 1));

  // 33 and 67 round up to 34 and 68, which reach past the right edge of a 101-wide frame by one.
  core().answerPixelBuffer(frame(101, 51));
  const auto odd = backend->cropCopyPixelBuffer(0.33F, 0.2F, 0.67F, 0.5F);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->width(), 68);
  // The height works the same way: half of 51 gives 25, rounded up to 26, and the start row 10 is
  // already even.
  EXPECT_EQ(odd->height(), 26);
  EXPECT_EQ(odd->baseAddress(0)[0], static_cast<uint8_t>(34 + 10 * 7)) << "starts at row 10, column 34";
  // Chroma has half the rows, so luma row 10 is chroma row 5. Its two interleaved channels keep
  // the byte column at 34, which gives 15 + 34 = 49.
  EXPECT_EQ(odd->baseAddress(1)[0], static_cast<uint8_t>(5 * 3 + 34));

  // A format other than the two-plane one gives no crop at all.
  core().answerPixelBuffer(PixelBuffer::create(PixelBuffer::Format::BGRA, 64, 64));
  EXPECT_FALSE(backend->cropCopyPixelBuffer(0, 0, 1, 1));
}

TEST_F(OwnPlayer, MergesEffectsOfOneActionAndReplaysThem) {
  // The first two effects share action 2 and type 7 and merge into one entry with both a and b.
  // The two equal effects of action 1 stay separate, and the last one opts out of the cache, which
  // leaves three entries.
  backend->setEffect(Value({{"kProcessorAction", 2}, {"kProcessorEffectType", 7}, {"a", 1}}));
  backend->setEffect(Value({{"kProcessorAction", 2}, {"kProcessorEffectType", 7}, {"b", 2}}));
  backend->setEffect(Value({{"kProcessorAction", 1}, {"kProcessorEffectType", 7}}));
  backend->setEffect(Value({{"kProcessorAction", 1}, {"kProcessorEffectType", 7}}));
  backend->setEffect(Value({{"kProcessorAction", 5}, {"ShouldCacheEffectParam", false}}));
  const auto cached = backend->effectParamsArray();
  ASSERT_EQ(cached.size(), 3U);
  EXPECT_EQ(cached[0], Value({{"kProcessorAction", 2}, {"kProcessorEffectType", 7}, {"a", 1}, {"b", 2}}));

  play();  // replayed to a core that takes none
  core().acceptEffects(true);
  // Earlier calls are already counted by the core, so later checks compare with this starting
  // number.
  const size_t sent = core().effects().size();
  backend->prepareToPlay();
  // All three entries are sent again, although the first core refused them during play(). A
  // refusal in a replay does not remove an entry from the cache.
  EXPECT_EQ(core().effects().size(), sent + 3);
  EXPECT_EQ(core().effects().back(), Value({{"kProcessorAction", 1}, {"kProcessorEffectType", 7}}));
  backend->setEffect(Value({{"kProcessorAction", 5}, {"ShouldCacheEffectParam", false}}));
  // An effect that opts out of the cache is still sent to the core.
  EXPECT_EQ(core().effects().size(), sent + 4);
  EXPECT_EQ(backend->effectParamsArray().size(), 3U);

  core().acceptEffects(false);
  backend->setEffect(Value({{"kProcessorAction", 9}}));
  EXPECT_EQ(backend->effectParamsArray().size(), 3U) << "refused effects are not kept";
  backend->reset();
  EXPECT_THAT(backend->effectParamsArray(), IsEmpty());
}

}  // namespace
}  // namespace brio
