// What a player does with the SEI its stream carries: the automatic crop, the binary and immediate payloads, the
// loudness balance on audio frames, and the NTP client started by the first time-stamped SEI.

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "manager/manager_internals.h"
#include "net/ntp_manager.h"
#include "platform/core_keys.h"
#include "platform/value.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/dictionary_accessors.h"
#include "tests/support/manager_story.h"
#include "tests/support/sntp_server.h"
#include "tests/support/wait.h"

namespace brio::test {
namespace {

using ::testing::DoubleNear;
using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::IsEmpty;

class SeiDelegate : public KRPDelegate {
 public:
  void managerDidReceiveSEI(KRPManager&, const Value& sei) override { seis.push_back(sei); }
  void managerDidReceiveBinarySei(KRPManager&, const uint8_t* bytes, int32_t length) override {
    // The length is passed on explicitly because a payload may hold a zero byte; a string built
    // from the pointer alone would end there. The string is a copy, so the list stays valid after
    // the callback returns.
    binary.emplace_back(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  }
  void managerDidReceiveImmidiatlySei(KRPManager&, const Value& sei) override { immediate.push_back(sei); }
  void managerVideoCropAreaDidAutomaticallyChange(KRPManager&, Rect area) override { crops.push_back(area); }

  std::vector<Value> seis;
  std::vector<std::string> binary;
  std::vector<Value> immediate;
  std::vector<Rect> crops;
};

class BinaryObserver : public RecordingObserver {
 public:
  void onReceiveBinarySeiMessage(KRPManager&, const std::vector<uint8_t>& message) override {
    binary.emplace_back(message.begin(), message.end());
  }
  std::vector<std::string> binary;
};

class Loudness : public KRPLoudnessObserver {
 public:
  struct Call {
    float source;
    float peak;
    float target;
    bool external;
  };
  void onLoudness(float source, float peak, float target, bool external) override {
    calls.push_back({source, peak, target, external});
  }
  std::vector<Call> calls;
};

// The span only points into the text and owns nothing, so the text must outlive its use.
std::span<const uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class SeiStory : public ManagerStory {
 public:
  SeiStory() {
    // Both objects exist by now, although they are declared at the end of the class: member
    // initialisers run before the constructor body.
    internals().delegate.set(delegate);
    internals().loudnessObserver = loudness;
  }

  KRPManagerSEI& sei() { return internals().sei; }

  /// The SEI as the facade hands it over.
  void receive(const Value& dictionary, int32_t payloadType = SeiMessage::kDefaultPayloadType) {
    sei().SEIDidUpdateFrom(std::nullopt, SeiMessage(dictionary, payloadType));
  }
  /// An audio frame that carries `seiText`.
  void renderAudioWithSei(const Value& seiText, int64_t dts = 0) {
    // The SEI travels as JSON text under StreamExternInfo, not as a nested dictionary. Stream type
    // 1 stands for audio, dts serves for both time stamps, and without a SeiPayLoadType entry the
    // frame isn't marked as the newer kind.
    sei().playerWillRenderFrameWithStreamType(1, dts, dts, Value{{"StreamExternInfo", writeJson(seiText)}});
  }
  /// The value the core was given for the option; nothing when it was given none.
  std::optional<double> option(OptionId identifier) {
    const auto key = static_cast<int32_t>(KRPOption::keyForIdentifier(identifier));
    // Integers are asked for first and widened to double, so that tests compare both kinds of
    // option alike, for example 1 and -20.5. An empty result is different from a value of 0.
    if (const auto integer = core()->intValue(key)) return *integer;
    if (const auto real = core()->floatValue(key)) return *real;
    return std::nullopt;
  }

  bool hasCropOption() {
    const auto crop = internals().player()->optionForIdentifier(option::VideoCropArea);
    // Three things count as no crop: a missing option, a value of another type, for which get_if
    // yields null, and a null rectangle.
    const auto* area = crop ? std::get_if<Rect>(&crop->value()) : nullptr;
    return area && !area->isNull();
  }

  std::shared_ptr<SeiDelegate> delegate = std::make_shared<SeiDelegate>();
  std::shared_ptr<Loudness> loudness = std::make_shared<Loudness>();
};

// ---- Crop -----------------------------------------------------------------------------------------------------------

Value liveCrop(Value crop) { return Value{{"live_crop", std::move(crop)}}; }

// The stride gives the size the crop was measured on. 1080 / 540 and 1920 / 960 both make 2, so a
// crop of 540 x 720 at y 120 becomes 1080 x 1440 at y 240. With a stride of 544 x 960 the shape is
// 0.5667 against the video's 0.5625, and the crop is refused rather than distorted.
TEST(SeiCropArea, ScalesTheStreamsCropToTheVideoOfTheSameShape) {
  struct Case {
    const char* name;
    Value sei;
    std::optional<Rect> area;
  };
  const Case cases[] = {
      {"scaled",
       liveCrop(
           {{"crop_x", 0}, {"crop_y", 120}, {"crop_w", 540}, {"crop_h", 720}, {"stride_w", 540}, {"stride_h", 960}}),
       Rect{0, 240, 1080, 1440}},
      {"another shape (ratio 0.0042 apart)",
       liveCrop(
           {{"crop_x", 0}, {"crop_y", 120}, {"crop_w", 540}, {"crop_h", 720}, {"stride_w", 544}, {"stride_h", 960}}),
       std::nullopt},
      {"zero stride",
       liveCrop({{"crop_x", 0}, {"crop_y", 0}, {"crop_w", 1}, {"crop_h", 1}, {"stride_w", 0}, {"stride_h", 960}}),
       std::nullopt},
      {"missing crop_h", liveCrop({{"crop_x", 0}, {"crop_y", 0}, {"crop_w", 1}, {"stride_w", 540}, {"stride_h", 960}}),
       std::nullopt},
      {"text for a number",
       liveCrop({{"crop_x", "0"}, {"crop_y", 0}, {"crop_w", 1}, {"crop_h", 1}, {"stride_w", 540}, {"stride_h", 960}}),
       std::nullopt},
      // Figures beyond 32 bits saturate instead of wrapping; the area is computed in double precision.
      {"huge figures",
       liveCrop({{"crop_x", 1e30},
                 {"crop_y", -1e30},
                 {"crop_w", 540},
                 {"crop_h", 720},
                 {"stride_w", 540},
                 {"stride_h", 960}}),
       Rect{2.0 * 2147483647, -2.0 * 2147483648, 1080, 1440}},
      {"no live_crop", Value{{"ts", 1}}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KRPManagerSEI::cropAreaForSEI(SeiMessage(c.sei), 1080, 1920), c.area) << c.name;
  }
  // The first case again, so that the refusal can come only from the width of 0.
  const Value good = cases[0].sei;
  EXPECT_EQ(KRPManagerSEI::cropAreaForSEI(SeiMessage(good), 0, 1920), std::nullopt) << "no video width yet";
}

TEST_F(SeiStory, CropsTheVideoOnceForRepeatedSeiAndStillCropsOnTheNewerPayloadType) {
  playURL();
  core()->answerInt(core_key::VideoWidth, 1080);
  core()->answerInt(core_key::VideoHeight, 1920);
  sei().allowsVideoAutoCrop = true;
  const Value crop = liveCrop(
      {{"crop_x", 0}, {"crop_y", 120}, {"crop_w", 540}, {"crop_h", 720}, {"stride_w", 540}, {"stride_h", 960}});

  receive(crop, KRPManagerSEI::kNewSeiPayloadType);
  EXPECT_FALSE(hasCropOption()) << "the crop waits for the main loop";
  drainMainLoop();
  ASSERT_TRUE(hasCropOption());
  EXPECT_EQ(std::get<Rect>(internals().player()->optionForIdentifier(option::VideoCropArea)->value()),
            (Rect{0, 240, 1080, 1440}));
  EXPECT_EQ(delegate->crops.size(), 1u);
  EXPECT_THAT(delegate->seis, IsEmpty()) << "the newer payload type isn't relayed";
  // The core reports the area it crops to, packed as four 16-bit fields.
  core()->answerInt(static_cast<int32_t>(KRPOption::keyForIdentifier(option::PackedVideoCropArea)),
                    (int64_t{0} << 48) | (int64_t{240} << 32) | (int64_t{1080} << 16) | 1440);

  // The packed answer above reads x 0, y 240, width 1080, height 1440 from the top 16 bits down,
  // the very area this SEI asks for. There is no change to tell, so the crop count stays at 1,
  // while the SEI itself is relayed because it has the default payload type.
  receive(crop);
  drainMainLoop();
  EXPECT_EQ(delegate->crops.size(), 1u);
  EXPECT_THAT(delegate->seis, ElementsAre(crop));
}

// Several SEI may queue up before the main loop runs. Each has to be compared with the area
// requested just before it, since the player's current area lags behind until the batch is
// through.
TEST_F(SeiStory, SeiOfOneMainLoopBatchCropToTheLastAreaTheyAskForAndTellEachChangeOnce) {
  playURL();
  core()->answerInt(core_key::VideoWidth, 1080);
  core()->answerInt(core_key::VideoHeight, 1920);
  sei().allowsVideoAutoCrop = true;
  const auto crop = [](int y) {
    return liveCrop(
        {{"crop_x", 0}, {"crop_y", y}, {"crop_w", 540}, {"crop_h", 720}, {"stride_w", 540}, {"stride_h", 960}});
  };

  receive(crop(120));
  receive(crop(120));
  drainMainLoop();
  EXPECT_EQ(delegate->crops.size(), 1u);
  EXPECT_EQ(std::get<Rect>(internals().player()->optionForIdentifier(option::VideoCropArea)->value()),
            (Rect{0, 240, 1080, 1440}));
  // The core reports the area it crops to, packed as four 16-bit fields.
  core()->answerInt(static_cast<int32_t>(KRPOption::keyForIdentifier(option::PackedVideoCropArea)),
                    (int64_t{0} << 48) | (int64_t{240} << 32) | (int64_t{1080} << 16) | 1440);

  // Away and back within one batch: the second area differs from the first, not from the one the player has now.
  receive(crop(60));
  // At a scale of 2 the three requests ask for top edges of 120, 240 and 240, while the core
  // reports 240. The first two are changes and the third is a repeat, so the count goes from 1 to
  // 3. Measured against the reported 240, the second would pass for no change and the video would
  // stay at 120.
  receive(crop(120));
  receive(crop(120));
  drainMainLoop();
  EXPECT_EQ(delegate->crops.size(), 3u);
}

TEST_F(SeiStory, LeavesTheCropAloneUnlessAllowed) {
  playURL();
  core()->answerInt(core_key::VideoWidth, 1080);
  core()->answerInt(core_key::VideoHeight, 1920);
  receive(liveCrop(
      {{"crop_x", 0}, {"crop_y", 120}, {"crop_w", 540}, {"crop_h", 720}, {"stride_w", 540}, {"stride_h", 960}}));
  drainMainLoop();
  EXPECT_THAT(delegate->crops, IsEmpty());
  EXPECT_EQ(delegate->seis.size(), 1u);
}

// ---- Binary and immediate SEI ---------------------------------------------------------------------------------------

TEST_F(SeiStory, RoutesBinarySeiByWhatItCarries) {
  auto binaryObserver = std::make_shared<BinaryObserver>();
  player->setObserver(binaryObserver);
  struct Case {
    std::string payload;
    bool binarySeiEnabled;
    bool toObserver;
    bool toDelegate;
  };
  // A payload that starts with ALGO, or JSON whose cae_category is a number, reaches neither
  // receiver. The others go to the delegate whether or not enableBinarySei is set, and to the
  // observer only while it is on. The last payload has a zero byte among its five bytes and is no
  // valid UTF-8, so it shows that bytes arrive unchanged.
  const Case cases[] = {
      {"ALGO\x01\x02", true, false, false},
      {R"({"cae_category":3})", true, false, false},
      {R"({"cae_category":"3"})", true, true, true},  // no number: an ordinary payload
      {"plain", false, false, true},
      {"plain", true, true, true},
      {"ALG", true, true, true},  // too short to be an algorithm payload
      {std::string("\xff\xfe{\0x", 5), true, true, true},
  };
  for (const auto& c : cases) {
    binaryObserver->binary.clear();
    delegate->binary.clear();
    internals().configuration.enableBinarySei = c.binarySeiEnabled;
    sei().krpManagerDidReceiveBinarySei(bytesOf(c.payload));
    EXPECT_EQ(binaryObserver->binary.size(), c.toObserver ? 1u : 0u) << c.payload;
    EXPECT_EQ(delegate->binary.size(), c.toDelegate ? 1u : 0u) << c.payload;
    if (c.toDelegate && !delegate->binary.empty()) {
      EXPECT_EQ(delegate->binary[0], c.payload);
    }
  }
}

TEST_F(SeiStory, RelaysImmediateSeiThatParses) {
  // Text with JSON written in front of the dictionary is accepted, and the delegate gets the
  // dictionary without that prefix. Of the other two, the first does not parse and the second
  // parses to an array, so neither is relayed.
  sei().krpManagerSeiImmediatlyCallback(5, R"(JSON{"vendor":"x"})");
  sei().krpManagerSeiImmediatlyCallback(5, "not json");
  sei().krpManagerSeiImmediatlyCallback(5, "[1]");
  EXPECT_THAT(delegate->immediate, ElementsAre(Value{{"vendor", "x"}}));
}

// The delegate releases the owning pointer in the middle of SEI handling, so the manager must last
// until the call is through and must then go away. The weak pointer checks the second half: it
// would not have expired if something still held the manager.
TEST_F(SeiStory, RelaysSeiToTheDelegateFromInsideWhichThePlayerMayBeDropped) {
  class Dropping : public KRPDelegate {
   public:
    void managerDidReceiveSEI(KRPManager&, const Value&) override { owner->reset(); }
    std::shared_ptr<KRPManager>* owner = nullptr;
  };
  auto dropping = std::make_shared<Dropping>();
  dropping->owner = &player;
  internals().delegate.set(dropping);
  const std::weak_ptr<KRPManager> weak = player;
  auto& concern = sei();
  concern.allowsVideoAutoCrop = true;
  concern.SEIDidUpdateFrom(std::nullopt, SeiMessage(Value{{"ts", 1}}));
  EXPECT_TRUE(weak.expired());
}

// ---- Loudness -------------------------------------------------------------------------------------------------------

TEST_F(SeiStory, ConfiguresLoudnessOncePerItemAndRewritesOption354AtEverySei) {
  playURL();
  item()->enableAudioBalanceBySei = true;
  item()->audioBalanceTargetLuft = -16.0f;
  const Value sei{{"loudness", {{"sourceLuft", -20.5}, {"sourcePeak", -6}}}};

  renderAudioWithSei(sei);
  // The peak comes in decibels and goes to the core as a linear factor: 10 to the power of -6 / 20
  // is about 0.501187. The fallback of 0 turns a missing option into a plain failure.
  EXPECT_THAT(option(option::SourcePeak).value_or(0), DoubleNear(0.501187, 1e-5));
  EXPECT_EQ(option(option::SourceLoudness), -20.5);
  EXPECT_EQ(option(option::AudioBalanceTargetLufs), -16.0);
  EXPECT_EQ(option(option::LoudnormBySei), 1);
  EXPECT_EQ(option(option::SkipLoudnorm), 0) << "phase 2 is on by default";
  EXPECT_TRUE(item()->didOpenAudioBalanceBySei);
  ASSERT_EQ(loudness->calls.size(), 1u);
  EXPECT_EQ(loudness->calls[0].source, -20.5f);
  EXPECT_EQ(loudness->calls[0].target, -16.0f);

  // Both options get the marker 7. SkipLoudnorm goes back to 0 because it is written again at the
  // next audio SEI, while SourceLoudness keeps the 7 because the item has already been configured.
  // The observer is likewise told only the first time.
  internals().player()->setOptionValue(Value(7), option::SkipLoudnorm);
  internals().player()->setOptionValue(Value(7), option::SourceLoudness);
  renderAudioWithSei(sei);
  EXPECT_EQ(option(option::SkipLoudnorm), 0);
  EXPECT_EQ(option(option::SourceLoudness), 7) << "configured once per item";
  EXPECT_EQ(loudness->calls.size(), 1u);
}

// The two frames below are refused on different grounds, and the flags on the item must outlast
// both. A successful configuration from audio_loudness lowers its flag, as the next test shows.
TEST_F(SeiStory, ConfiguresNothingForUnknownLoudnessOrTheNewerSeiWithoutConsent) {
  playURL();
  item()->enableAudioBalanceBySei = true;
  item()->enableThirdPublishAudioBalanceBySei = true;
  // A loudness of -1 counts as unknown, even next to a usable peak, and the audio_loudness entry
  // comes without a peak.
  renderAudioWithSei(Value{{"loudness", {{"sourceLuft", -1}, {"sourcePeak", -6}}},
                           {"audio_loudness", {{"integrated_source_loudness", -18}}}});
  // Good figures, but marked with the newer payload type. The call is written out because
  // renderAudioWithSei has no way to pass SeiPayLoadType.
  sei().playerWillRenderFrameWithStreamType(
      1, 0, 0,
      Value{{"StreamExternInfo", writeJson(Value{{"loudness", {{"sourceLuft", -20}, {"sourcePeak", -6}}}})},
            {"SeiPayLoadType", KRPManagerSEI::kNewSeiPayloadType}});
  EXPECT_FALSE(option(option::SourceLoudness));
  EXPECT_TRUE(item()->enableAudioBalanceBySei);
  EXPECT_TRUE(item()->enableThirdPublishAudioBalanceBySei);
  EXPECT_THAT(loudness->calls, IsEmpty());
}

TEST_F(SeiStory, ThirdPartyPushConfiguresFromAudioLoudness) {
  playURL();
  item()->enableThirdPublishAudioBalanceBySei = true;
  item()->enableOnlyLoudnormBySei = true;
  // A peak of 0 dB makes a linear factor of 1, so here 0 is a real figure and must not be taken
  // for a missing one.
  renderAudioWithSei(Value{{"audio_loudness", {{"integrated_source_loudness", -18}, {"integrated_source_peak", 0}}}});
  EXPECT_EQ(option(option::SourceLoudness), -18);
  EXPECT_EQ(option(option::SourcePeak), 1);
  EXPECT_EQ(option(option::AudioBalanceType), 3);
  EXPECT_FALSE(option(option::LoudnormBySei));
  EXPECT_TRUE(item()->didOpenThirdPublishAudioBalanceBySei);
  EXPECT_FALSE(item()->enableThirdPublishAudioBalanceBySei);
}

TEST_F(SeiStory, SkipsLoudnormWhileAnotherPushSourcePlays) {
  playURL();
  item()->enableSkipLoudnorm = true;
  const Value other{{"app_data", R"({"vendor":"OtherPusher"})"}};
  const Value own{{"source", "QzLiveSDK_ios"}};
  renderAudioWithSei(other);
  EXPECT_EQ(option(option::SkipLoudnorm), 1);
  // The status is 1 once the other pusher's SEI has been seen and -1 once the own one has. Sending
  // each SEI twice shows that a repeat leaves it where it is and does not count further.
  EXPECT_EQ(sei().roomStatusForAudioBalance, 1);
  renderAudioWithSei(other);
  EXPECT_EQ(sei().roomStatusForAudioBalance, 1);
  renderAudioWithSei(own);
  EXPECT_EQ(option(option::SkipLoudnorm), 0);
  EXPECT_EQ(sei().roomStatusForAudioBalance, -1);
  renderAudioWithSei(own);
  EXPECT_EQ(sei().roomStatusForAudioBalance, -1);
}

TEST_F(SeiStory, Strategy3RefreshesAtEverySeiAndSetsTheTargetOncePerVariant) {
  playURL();
  item()->enableAudioLoudnessStrategy3 = true;
  item()->audioBalanceTargetLuft = -14.0f;
  const auto sei = [](double window) {
    return Value{
        {"loudness",
         {{"shorttermLoudness", -20}, {"momentaryLoudness", -21}, {"windowLoudness", window}, {"windowPeak", -3}}}};
  };
  renderAudioWithSei(sei(-22));
  EXPECT_EQ(option(option::WindowLoudness), -22);
  EXPECT_EQ(option(option::WindowPeak), -3) << "the peak goes over as given";
  EXPECT_EQ(option(option::AudioLoudnessStrategy3), 1);
  EXPECT_TRUE(internals().preferences()->didOpenAudioLoudnessStrategy3);

  // The switch is set to 0 by hand to see whether the next SEI writes it again. It does not,
  // though the window loudness moves from -22 to -23 and the observer is told a second time: the
  // figures are refreshed, the setup is done once.
  internals().player()->setOptionValue(Value(0), option::AudioLoudnessStrategy3);
  renderAudioWithSei(sei(-23));
  EXPECT_EQ(option(option::WindowLoudness), -23);
  EXPECT_EQ(option(option::AudioLoudnessStrategy3), 0);
  EXPECT_EQ(loudness->calls.size(), 2u);

  renderAudioWithSei(sei(-1));
  EXPECT_EQ(option(option::WindowLoudness), -23) << "an unknown figure configures nothing";
}

TEST_F(SeiStory, AudioFramesMoveTheFrameDroppingMark) {
  playURL();
  // Only the audio frame may move the marks. The frame of stream type 0 comes later with a higher
  // 9000, so it would show if the type were ignored. The packets below check the same with 1500
  // and 100 for a mark of their own.
  sei().playerWillRenderFrameWithStreamType(1, 4000, 4000, Value());
  sei().playerWillRenderFrameWithStreamType(0, 9000, 9000, Value());
  EXPECT_EQ(controller().frameDroppingTerminatedDTS, 4000);
  EXPECT_EQ(internals().previousRenderingAudioFrameDTS, 4000);
  sei().playerDidReceivePacketWithStreamType(1, 1500, 1500, Value());
  sei().playerDidReceivePacketWithStreamType(0, 100, 100, Value());
  EXPECT_EQ(internals().previousAudioPacketDTS, 1500);
}

// ---- NTP ------------------------------------------------------------------------------------------------------------

/// The app turns the library's NTP on through the public keys, against a loopback SNTP server whose clock runs
/// 250 ms ahead.
class NtpStory : public SeiStory {
 public:
  NtpStory() {
    server.setSkew(std::chrono::milliseconds(250));
    resolver.answer(server.host(), {.addresses = {server.host()}});
    sei().setNtpPort(server.port());
    player->setProperty(BrioKeySetSDKNTP, 1);
    player->setProperty(BrioKeySetSDKNTPServerURL, Value::array({server.host()}));
  }

  /// The SEI as the core posts it, sent `age` milliseconds ago by the pusher's clock.
  void postTimeStampedSei(int64_t age) {
    // A time stamp of now minus age makes the delay equal to age as long as no clock offset is
    // known. The SEI is handled on the main loop, hence the drain before returning.
    core()->postSei(writeJson(Value{{"ts", krp_currentTimestamp() - age}}));
    drainMainLoop();
  }
  std::shared_ptr<KRPPlayer> facade() { return internals().player(); }

  SntpServer server;
};

TEST_F(NtpStory, ThePublicKeyStartsOneClientWhoseOffsetReachesTheSeiDelay) {
  playURL();
  receive(Value{{"no_ts", 1}});
  EXPECT_EQ(sei().ntpManager(), nullptr);

  postTimeStampedSei(300);
  const auto client = sei().ntpManager();
  ASSERT_NE(client, nullptr) << "the first time-stamped SEI starts the client";
  EXPECT_TRUE(client->started());
  EXPECT_EQ(facade()->delay(), 300) << "no offset measured yet";
  // The SNTP answer arrives in its own time, so the test waits for it; an offset of 0 stands for
  // not measured yet.
  ASSERT_TRUE(runUntil([&] { return facade()->appNTPTimeDiff() != 0; }));
  EXPECT_THAT(facade()->appNTPTimeDiff(), FloatNear(250, 1));
  postTimeStampedSei(300);
  EXPECT_NEAR(facade()->delay(), 550, 1) << "the measured offset goes into the SEI delay";
  EXPECT_EQ(sei().ntpManager(), client) << "later SEI start no other";

  player->stop();
  EXPECT_FALSE(client->started()) << "stop ends the rounds";
  // A time-stamped SEI during a play is what started the client at first. This time it neither
  // replaces nor restarts the stopped one.
  playURL();
  postTimeStampedSei(300);
  EXPECT_EQ(sei().ntpManager(), client);
  EXPECT_FALSE(client->started()) << "a stopped client stays stopped";
}

TEST_F(NtpStory, CloseAndTearDownStopTheClient) {
  const struct {
    const char* name;
    std::function<void(NtpStory&)> end;
  } kEnds[] = {
      {"a close without a reset", [](NtpStory& story) { story.player->close(); }},
      {"the player's end",
       [](NtpStory& story) {
         story.player.reset();
         drainMainLoop();
       }},
  };
  for (const auto& [name, end] : kEnds) {
    SCOPED_TRACE(name);
    // Each turn ends its player, so the next needs a new one. The port, the switch and the server
    // list from the constructor were given to the first player and have to be set again.
    player = KRPManager::initWithPlayerType(1);
    sei().setNtpPort(server.port());
    player->setProperty(BrioKeySetSDKNTP, 1);
    player->setProperty(BrioKeySetSDKNTPServerURL, Value::array({server.host()}));
    playURL();
    postTimeStampedSei(0);
    const auto client = sei().ntpManager();
    ASSERT_NE(client, nullptr);
    end(*this);
    EXPECT_FALSE(client->started());
  }
}

TEST_F(NtpStory, TheAppsOwnNtpKeepsTheLibrarysClientOffAndItsOffsetInTheSeiDelay) {
  player->setProperty(BrioKeySetAPPNTP, 1);
  // The app's offset of 40 ms is added to the age of the SEI: 300 + 40 = 340.
  player->setProperty(BrioPlayerKeySetNTPTimeDiff, 40);
  playURL();
  postTimeStampedSei(300);
  EXPECT_EQ(sei().ntpManager(), nullptr);
  EXPECT_TRUE(player->isAppNTPEnabled());
  EXPECT_EQ(facade()->delay(), 340);

  // Without servers the library's own NTP has nothing to ask.
  player->setProperty(BrioKeySetAPPNTP, 0);
  player->setProperty(BrioKeySetSDKNTP, 1);
  player->setProperty(BrioKeySetSDKNTPServerURL, Value::array());
  // The first play ran under the app's NTP. Stopping and playing again gives the changed keys a
  // play of their own, with a time-stamped SEI to show that the empty server list starts no
  // client.
  player->stop();
  playURL();
  postTimeStampedSei(300);
  EXPECT_EQ(sei().ntpManager(), nullptr);
  EXPECT_FALSE(player->isAppNTPEnabled());
}

TEST_F(SeiStory, TheAppsOwnOffsetIsForcedOnTheFacade) {
  sei().setNtpTimeDiffByApp(42.5f);
  EXPECT_EQ(sei().ntpTimeDiffByUserSet, 42.5f);
  EXPECT_EQ(sei().ntpTimeDiffByApp(), 42.5f);
  EXPECT_TRUE(internals().player()->forceUseNTPTimeDiff());
}

}  // namespace
}  // namespace brio::test
