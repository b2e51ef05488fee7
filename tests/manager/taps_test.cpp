// The taps through which the core hands a player its frames and samples: the trait objects, the function records,
// the rendering switches, mute and the audio-metric timer; frames that keep flowing while taps change and the
// player goes.

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/notification_center.h>
#include <brio/pixel_buffer.h>
#include <brio/run_loop.h>
#include <brio/services.h>

#include "manager/manager_internals.h"
#include "platform/core_taps.h"
#include "platform/value.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "stream/preferences.h"
#include "tests/support/manager_story.h"
#include "tests/support/wait.h"

namespace brio::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The device type the player reports while its audio rendering is off.
constexpr uint64_t kNoAudioDevice = 10;
// A firing of the audio-metric timer sets this option to 1, which is how the tests notice it.
constexpr OptionId kAudioMetricDetectOption = 425;

// Keeps what the audio taps report. Frames may be reported while the core's thread runs and the
// test reads along, so their count and last sample are atomic. The lists of opens have no such
// protection and are read where no open can be running.
class AudioDelegate : public KRPDelegate {
 public:
  struct Open {
    int32_t sampleRate, channels, duration;
    // ElementsAre compares with ==, which a plain struct doesn't have unless it is declared.
    friend bool operator==(const Open&, const Open&) = default;
  };
  void managerWillOpenAudioRender(KRPManager&, int32_t sampleRate, int32_t channels, int32_t duration) override {
    opens.push_back({sampleRate, channels, duration});
  }
  void managerWillOpenAudioProcessInAudioRecord(KRPManager&, int32_t sampleRate, int32_t channels,
                                                int32_t duration) override {
    recordOpens.push_back({sampleRate, channels, duration});
  }
  void managerWillProcessAudioFrame(KRPManager&, float* const* channels, int32_t samples, int64_t) override {
    frames++;
    // Reads the second channel, so a frame that gets this far must have at least two planes. The
    // test that writes a single plane expects it not to arrive here.
    if (channels && samples > 0) lastSample = channels[1][samples - 1];
  }

  std::vector<Open> opens;
  std::vector<Open> recordOpens;
  std::atomic<int> frames{0};
  std::atomic<float> lastSample{0};
};

class TapStory : public ManagerStory {
 public:
  // Member initializers run before this body, so the delegate declared at the end of the class
  // already exists here.
  TapStory() { internals().delegate.set(delegate); }

  KRPManagerTaps& taps() { return internals().taps; }
  std::shared_ptr<const KRPOption> option(OptionId identifier) {
    return internals().player()->optionForIdentifier(identifier);
  }
  // Null stands for two cases: the option isn't set, or it holds something other than a trait
  // object.
  std::shared_ptr<QzAVTraitObject> traitAt(OptionId identifier) {
    const auto found = option(identifier);
    const auto* trait = found ? std::get_if<std::shared_ptr<QzAVTraitObject>>(&found->value()) : nullptr;
    return trait ? *trait : nullptr;
  }
  // The same rule for function records, which the options hold as bare pointers: null when unset
  // or of another kind.
  void* pointerAt(OptionId identifier) {
    const auto found = option(identifier);
    const auto* pointer = found ? std::get_if<void*>(&found->value()) : nullptr;
    return pointer ? *pointer : nullptr;
  }
  bool hasOption(OptionId identifier) { return option(identifier) != nullptr; }
  // Writes the state number directly instead of going through a play. In this state the taps keep
  // a record that is turned off.
  void playing() { internals().playbackState = 2; }
  /// The integer the core was given for the option; nothing when it was given none.
  std::optional<int32_t> coreInt(OptionId identifier) {
    // The core files its values under the key that belongs to the option, not under the option's
    // own identifier.
    return core()->intValue(static_cast<int32_t>(KRPOption::keyForIdentifier(identifier)));
  }
  /// Video through the function record rather than a trait.
  void useVideoRecord() { setting(KRPSettingsItemKeyShouldUseTraitObjectInVideo, false); }

  // Owned by the fixture, so its counts can still be read after the player has gone.
  std::shared_ptr<AudioDelegate> delegate = std::make_shared<AudioDelegate>();
};

// ---- Trait objects --------------------------------------------------------------------------------------------------

TEST_F(TapStory, InstallsTraitObjectsOnlyWhenEnabledAndOfAKnownType) {
  // Two ways to install nothing: a known type that isn't enabled, and an enabled type, 5, that
  // isn't known.
  taps().setTraitObjectWithType(2, /*enabled=*/false, true);
  taps().setTraitObjectWithType(5, true, true);
  EXPECT_FALSE(hasOption(option::DrawByPassTrait));

  // Set before the live trait is made, because the Packet method checked below goes with it.
  // Frame, for which the test turns nothing on, stays off.
  internals().configure.allowsReceivePacketCallback = true;
  // Types 2, 3 and 4 land under DrawByPassTrait, ProxyAudioTrait and LiveCallback in that order,
  // each under an option of its own.
  taps().setTraitObjectWithType(2, true, true);
  taps().setTraitObjectWithType(3, true, true);
  taps().setTraitObjectWithType(4, true, true);
  ASSERT_NE(traitAt(option::DrawByPassTrait), nullptr);
  EXPECT_EQ(traitAt(option::DrawByPassTrait)->type(), TraitType::DrawByPass);
  EXPECT_EQ(traitAt(option::ProxyAudioTrait)->type(), TraitType::ProxyAudio);
  const auto live = traitAt(option::LiveCallback);
  ASSERT_NE(live, nullptr);
  auto& callback = static_cast<QzAVLiveCallback&>(live->trait());
  EXPECT_TRUE(callback.isEnabled(QzAVLiveCallback::Method::BinarySei));
  EXPECT_TRUE(callback.isEnabled(QzAVLiveCallback::Method::SeiImmediately));
  EXPECT_TRUE(callback.isEnabled(QzAVLiveCallback::Method::Packet));
  EXPECT_FALSE(callback.isEnabled(QzAVLiveCallback::Method::Frame));
  EXPECT_TRUE(logs.has(2, "set trait object with type: 4 enabled: 1 should cache: 1"));

  taps().setTraitObjectWithType(2, false, true);
  EXPECT_NE(traitAt(option::DrawByPassTrait), nullptr) << "turning off never removes a trait";
}

TEST_F(TapStory, NoTraitKeepsThePlayerOnceTheAppLetsItGo) {
  taps().setTraitObjectWithType(2, true, true);
  taps().setTraitObjectWithType(3, true, true);
  taps().setTraitObjectWithType(4, true, true);
  // What a core would keep after the player has gone.
  const auto video = traitAt(option::DrawByPassTrait);
  const auto audio = traitAt(option::ProxyAudioTrait);
  const auto live = traitAt(option::LiveCallback);
  // Watches the player without becoming one of its owners, which would spoil the check.
  const std::weak_ptr<KRPManager> weak = player;

  player.reset();
  // Work still waiting on the main loop may hold a reference, so it has to run before the weak
  // pointer is judged.
  drainMainLoop();
  EXPECT_TRUE(weak.expired());

  float left[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  float* channels[] = {left};
  // The traits outlive the player here, and calls into them must end quietly. The delegate is
  // still alive in the fixture, so a report that slipped through would be counted.
  static_cast<ProxyAudioTrait&>(audio->trait()).audioOpen({48000, 1, 20});
  static_cast<ProxyAudioTrait&>(audio->trait()).audioWrite({channels, 4, 0});
  static_cast<DrawByPassTrait&>(video->trait()).onDraw(PixelBuffer::create(PixelBuffer::Format::BGRA, 2, 2), 0);
  static_cast<QzAVLiveCallback&>(live->trait()).packetDidReceive(1, 0, 0, Value());
  EXPECT_EQ(delegate->frames, 0);
  EXPECT_THAT(delegate->opens, IsEmpty());
}

// Frames keep arriving on the core's threads while the app turns the taps on and off and finally lets the player go,
// on the main loop. Meant for ThreadSanitizer as much as for the counts.
TEST_F(TapStory, FramesFlowWhileTapsChangeAndThePlayerGoes) {
  setting(KRPSettingsItemKeyShouldUseTraitObjectInAudio, true);
  taps().setTraitObjectWithType(2, true, true);
  taps().setShouldReportAudioFrame(true);
  // These references keep the traits alive for the thread, which goes on calling them after the
  // player has been let go.
  const auto video = traitAt(option::DrawByPassTrait);
  const auto audio = traitAt(option::ProxyAudioTrait);
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  const std::weak_ptr<KRPManager> weak = player;

  std::atomic<bool> done{false};
  std::atomic<int> written{0};
  // Captures the test's locals by reference, so the thread has to be joined before they go out of
  // scope.
  std::thread core([&] {
    std::vector<float> plane(256, 0.25f);
    // Both channels point at one plane of 0.25, the value the delegate must end up with if it sees
    // the core's own samples.
    float* channels[] = {plane.data(), plane.data()};
    auto& audioTrait = static_cast<ProxyAudioTrait&>(audio->trait());
    auto& videoTrait = static_cast<DrawByPassTrait&>(video->trait());
    audioTrait.audioOpen({48000, 2, 20});
    const auto picture = PixelBuffer::create(PixelBuffer::Format::BGRA, 4, 4);
    while (!done) {
      audioTrait.audioWrite({channels, 256, written});
      videoTrait.onDraw(picture, written);
      // Counted after both the write and the draw, so the main thread can tell when a whole round
      // has gone through.
      ++written;
    }
  });

  for (int round = 0; round < 50; ++round) {
    // A round may be half done when the count is read. Waiting for two more makes sure that at
    // least one began and ended under the settings of the previous pass.
    const int before = written;
    while (written < before + 2) std::this_thread::yield();
    // The periods 2, 3 and 4 go through varied combinations that repeat every 12 passes. The last
    // pass, 49, leaves reporting on and both observers off.
    taps().setShouldReportAudioFrame(round % 2 == 1);
    taps().enableAudioFrameObserver = round % 3 == 0;
    taps().enableVideoFrameObserver = round % 4 == 0;
    // Once: the core thread keeps posting, so the loop is never drained while it runs.
    main_loop::runDue();
  }
  EXPECT_GT(delegate->frames, 0);
  EXPECT_EQ(delegate->lastSample, 0.25f) << "the core's own samples";

  player.reset();
  // Ten more rounds go through the traits now that the test has let go of the player, before the
  // thread is told to stop.
  const int before = written;
  while (written < before + 10) std::this_thread::yield();
  done = true;
  core.join();
  // The last references come back to the main loop from the tap calls' queues, which may still be running them.
  EXPECT_TRUE(test::runUntil([&] {
    // Waited for inside the condition, so each new look at the weak pointer comes after the tap
    // calls queued so far have ended.
    get_audio_callback_queue().waitUntilIdle();
    return weak.expired();
  }));
}

// ---- Video tap ------------------------------------------------------------------------------------------------------

TEST_F(TapStory, KeepsTheVideoRecordWhilePlayingWhenAskedAndInstallsItAgain) {
  playURL();
  useVideoRecord();
  playing();
  // Together with the playing state this makes a turn-off keep the record; the next test sets
  // neither and sees it freed.
  taps().allowsReleaseVideoWrapperInCallback = true;
  taps().setShouldReportVideoFrame(true);
  void* record = pointerAt(option::VideoWrapper);
  ASSERT_NE(record, nullptr);
  // The player's option and the core have to hold the same address, or the core would call another
  // record than the one the tap manages.
  EXPECT_EQ(core()->pointer<KRPVideoWrapper>(static_cast<int32_t>(KRPOption::keyForIdentifier(option::VideoWrapper))),
            record);

  taps().setShouldReportVideoFrame(false);
  // Turning off during play takes the record out of the option, while the tap itself holds on to
  // it.
  EXPECT_EQ(pointerAt(option::VideoWrapper), nullptr);
  EXPECT_TRUE(taps().hasVideoWrapper());

  taps().setShouldReportVideoFrame(true);
  // The same address as before: the kept record goes back in, and no second one is made.
  EXPECT_EQ(pointerAt(option::VideoWrapper), record);

  // An explicit release ends what the turn-off had left alone: option and tap both lose the
  // record, even in the playing state.
  taps().releaseVideoWrapper();
  EXPECT_EQ(pointerAt(option::VideoWrapper), nullptr);
  EXPECT_FALSE(taps().hasVideoWrapper());
}

TEST_F(TapStory, FreesTheVideoRecordWhenTurnedOffOutsidePlay) {
  useVideoRecord();
  taps().setShouldReportVideoFrame(true);
  ASSERT_NE(pointerAt(option::VideoWrapper), nullptr);
  // Without a play there is no reason to keep the record, so the tap gives it up together with the
  // option.
  taps().setShouldReportVideoFrame(false);
  EXPECT_EQ(pointerAt(option::VideoWrapper), nullptr);
  EXPECT_FALSE(taps().hasVideoWrapper());
}

TEST_F(TapStory, TheVideoRecordHandsPicturesToTheAppsObserver) {
  useVideoRecord();
  // Counts pictures that come out at the app's end of the tap.
  class FrameObserver : public BrioPlayerObserver {
   public:
    void onRenderVideoFrame(KRPManager&, const BrioPlayerVideoFrame&) override { frames++; }
    std::atomic<int> frames{0};
  };
  auto frames = std::make_shared<FrameObserver>();
  player->setObserver(frames);
  // Handed over on the render thread itself.
  taps().enablePopVideoAsync = false;
  taps().enableVideoFrameObserver = true;
  taps().setShouldReportVideoFrame(true);
  auto* record = static_cast<KRPVideoWrapper*>(pointerAt(option::VideoWrapper));
  ASSERT_NE(record, nullptr);
  // Called the way a core would, with the record's own context as first argument. The null picture
  // isn't passed on, so two calls give one frame.
  record->process(record->context, nullptr, 0);
  record->process(record->context, PixelBuffer::create(PixelBuffer::Format::BGRA, 2, 2), 40);
  EXPECT_EQ(frames->frames, 1);
}

// ---- Audio tap ------------------------------------------------------------------------------------------------------

TEST_F(TapStory, ReplaysTheOpenedAudioFormatWhenReportsTurnOn) {
  playURL();
  playing();
  taps().setShouldReportAudioFrame(true);
  EXPECT_THAT(delegate->opens, IsEmpty()) << "no format before the first open";
  auto* record = static_cast<KRPAudioWrapper*>(pointerAt(option::AudioWrapper));
  ASSERT_NE(record, nullptr);

  // The format is remembered as well as reported: 48000, 2, 20 goes to the delegate now and again
  // when reports are next turned on.
  record->open(record->context, 48000, 2, 20);
  EXPECT_THAT(delegate->opens, ElementsAre(AudioDelegate::Open{48000, 2, 20}));
  EXPECT_EQ(taps().audioDataSampleRate, 48000);

  taps().setShouldReportAudioFrame(false);
  EXPECT_TRUE(taps().didEnableAudioWrapper()) << "kept while playing";
  // The core doesn't open a second time. The second entry in the list is the remembered format,
  // repeated for a listener that turns reports on in mid-play.
  taps().setShouldReportAudioFrame(true);
  EXPECT_THAT(delegate->opens, ElementsAre(AudioDelegate::Open{48000, 2, 20}, AudioDelegate::Open{48000, 2, 20}));
}

TEST_F(TapStory, TheCoreReleasingTheAudioRecordRemovesTheTapOnce) {
  taps().setShouldReportAudioFrame(true);
  auto* record = static_cast<KRPAudioWrapper*>(pointerAt(option::AudioWrapper));
  ASSERT_NE(record, nullptr);
  // Here the core lets go first. One call must clear the enabled state, the tap's record and the
  // player's option together, and the pointer isn't used again after it.
  record->release(record->context);
  EXPECT_FALSE(taps().didEnableAudioWrapper());
  EXPECT_FALSE(taps().hasAudioWrapper());
  EXPECT_EQ(pointerAt(option::AudioWrapper), nullptr);
}

TEST_F(TapStory, NoRecordOutlivesThePlayerInTheCore) {
  playURL();
  useVideoRecord();
  taps().allowsReleaseVideoWrapperInCallback = true;
  taps().setShouldReportVideoFrame(true);
  taps().setShouldReportAudioFrame(true);
  // Fetched once and kept, because core() can't be asked after the player is gone. The checks at
  // the end rely on the scripted core outliving it.
  auto* scripted = core();
  const auto key = [](OptionId identifier) { return static_cast<int32_t>(KRPOption::keyForIdentifier(identifier)); };
  ASSERT_NE(scripted->pointer<KRPAudioWrapper>(key(option::AudioWrapper)), nullptr);
  // The tap's path changes under it: tear-down now takes the trait path for audio and leaves the record alone.
  setting(KRPSettingsItemKeyShouldUseTraitObjectInAudio, true);

  player.reset();
  drainMainLoop();
  // Both keys must be empty whichever path the tear-down took; a core that kept either address
  // would call into a record whose player no longer exists.
  EXPECT_EQ(scripted->pointer<KRPAudioWrapper>(key(option::AudioWrapper)), nullptr);
  EXPECT_EQ(scripted->pointer<KRPVideoWrapper>(key(option::VideoWrapper)), nullptr);
}

TEST_F(TapStory, AudioRecordingReplaysItsOwnOpenOnlyWhereTheVariantAllows) {
  playURL();
  playing();
  // The variant's permission is looked at when recording is asked for, so this request comes to
  // nothing.
  taps().setEnableAudioRecording(true);
  EXPECT_FALSE(taps().shouldReportAudioFrameToAudioRecord()) << "the variant doesn't allow it";

  internals().preferences()->enableUseAudioRecordInAudioWrapper = true;
  // Asked for again, now that the preference is on.
  taps().setEnableAudioRecording(true);
  auto* record = static_cast<KRPAudioWrapper*>(pointerAt(option::AudioWrapper));
  ASSERT_NE(record, nullptr);
  record->open(record->context, 44100, 1, 10);
  // Recording has its own delegate method, so this open is looked for in recordOpens and not in
  // opens.
  EXPECT_THAT(delegate->recordOpens, ElementsAre(AudioDelegate::Open{44100, 1, 10}));
  taps().setEnableAudioRecording(false);
  taps().setEnableAudioRecording(true);
  // One entry from the core's open and one repeated when recording is turned on again, as with
  // ordinary audio reports.
  EXPECT_EQ(delegate->recordOpens.size(), 2u);
}

TEST_F(TapStory, AudioProcessingInPlayTurnsTheProcessorOnAndOff) {
  playURL();
  taps().setEnableAudioProcessorInPlaying(true);
  EXPECT_EQ(optionValue(option::AudioProcessorInPlaying), Value(true));
  EXPECT_EQ(optionValue(option::AudioProcessorSuspended), Value(false));
  EXPECT_TRUE(taps().shouldReportAudioFrame());
  taps().setEnableAudioProcessorInPlaying(false);
  EXPECT_FALSE(taps().shouldReportAudioFrame());
  // Turning off suspends the processor and ends the reports but doesn't take the record away,
  // unlike a turn-off of the video tap outside play.
  EXPECT_TRUE(taps().hasAudioWrapper()) << "the record stays";
  EXPECT_EQ(optionValue(option::AudioProcessorSuspended), Value(true));
}

// ---- Rendering and mute ---------------------------------------------------------------------------------------------

TEST_F(TapStory, AudioRenderingOffRemembersTheDeviceAndOnRestoresIt) {
  playURL();
  const auto facade = internals().player();
  // Any number other than kNoAudioDevice would do; it has to be told apart from the off state when
  // it comes back.
  facade->setAudioRenderDeviceType(3);
  taps().setAllowsAudioRendering(false);
  EXPECT_EQ(facade->audioRenderDeviceType(), kNoAudioDevice);
  // The player already reports kNoAudioDevice at this point. If this call saved that value over
  // the 3, turning rendering on would restore the off state.
  taps().setAllowsAudioRendering(false);
  EXPECT_EQ(internals().options.audioRenderDeviceType, 3u) << "the second turn-off keeps the first device";
  taps().setAllowsAudioRendering(true);
  EXPECT_EQ(facade->audioRenderDeviceType(), 3u);
  EXPECT_TRUE(internals().allowsAudioRendering);
}

TEST_F(TapStory, AnyPlayersAudioDeviceNotificationSwitchesThisPlayersAudio) {
  playURL();
  // Its address serves as the sender of the notifications, one that can't be this player's core.
  const int otherCore = 0;
  // Type 1 turns the audio off and type 0 turns it on again. The sender isn't compared with the
  // player's own core, unlike the bitrate notification in the switching tests.
  notification_center::post({"QzVideoLiveAudioDeviceNotification", &otherCore, Value{{"type", 1}}});
  drainMainLoop();
  EXPECT_FALSE(internals().allowsAudioRendering);
  EXPECT_EQ(internals().player()->audioRenderDeviceType(), kNoAudioDevice);
  notification_center::post({"QzVideoLiveAudioDeviceNotification", &otherCore, Value{{"type", 0}}});
  drainMainLoop();
  EXPECT_TRUE(internals().allowsAudioRendering);
}

TEST_F(TapStory, MutingWhileSamplesAreReportedSilencesTheOutputForGood) {
  playURL();
  // This is what selects the path: with reports on, muting works through the output option and the
  // render device. Without them it goes to the controller, as in the next test.
  taps().setShouldReportAudioFrame(true);
  taps().setMuted(true);
  EXPECT_EQ(optionValue(option::AudioOutput), Value(0));
  EXPECT_EQ(internals().player()->audioRenderDeviceType(), kNoAudioDevice);
  // Unmuting doesn't undo it: the device stays at kNoAudioDevice and rendering stays disallowed.
  taps().setMuted(false);
  EXPECT_EQ(internals().player()->audioRenderDeviceType(), kNoAudioDevice);
  EXPECT_FALSE(internals().allowsAudioRendering);
}

TEST_F(TapStory, MutingOtherwiseGoesToTheController) {
  playURL();
  taps().setMuted(true);
  EXPECT_TRUE(core()->isMuted());
  taps().setMuted(false);
  EXPECT_FALSE(core()->isMuted());
}

TEST_F(TapStory, VideoRenderingOffIsAnOption) {
  taps().setAllowsVideoRendering(false);
  // The option counts the other way round from the setter: disallowing writes 1, allowing writes
  // 0.
  EXPECT_EQ(optionValue(option::VideoRenderingDisabled), Value(1));
  EXPECT_FALSE(internals().allowsVideoRendering);
  taps().setAllowsVideoRendering(true);
  EXPECT_EQ(optionValue(option::VideoRenderingDisabled), Value(0));
}

// ---- Audio metric ---------------------------------------------------------------------------------------------------

class AudioMetricStory : public TapStory {
 public:
  // The first firing is due 10 s after the start and the following ones 60 s apart, the numbers
  // the passes below are built on.
  AudioMetricStory() {
    playURL();
    preferences = internals().preferences();
    preferences->audioMetricDetectDelayTime = 10;
    preferences->audioMetricDetectInterval = 60;
  }

  /// Lets `seconds` pass and every firing they bring run through the audio-metric queue back to the main loop.
  void pass(double seconds) {
    // A firing takes several hops. Time makes it due, the first drain sends it to the audio-metric
    // queue, the wait lets that queue run, and the second drain delivers the result. With a step
    // left out the option would be read too early.
    advance(seconds);
    drainMainLoop();
    get_audio_metric_detect_queue().waitUntilIdle();
    drainMainLoop();
  }

  /// Holds the audio-metric queue until the returned promise is kept.
  std::promise<void> holdQueue() {
    // A shared future lets the closure be copied, which a plain one would not. The promise has to
    // be kept before anyone waits for the queue to become idle, or that wait would not end.
    std::promise<void> release;
    get_audio_metric_detect_queue().async([held = release.get_future().share()] { held.wait(); });
    return release;
  }

  // An option the core was never given reads as 0, the same as one set back to 0, so the tests can
  // compare with 0 in both cases.
  int64_t metricOption() { return coreInt(kAudioMetricDetectOption).value_or(0); }

  std::shared_ptr<KRPPlayerItemPreferences> preferences;
};

TEST_F(AudioMetricStory, TheTimerRunsFromAudioStartToStopWhereTheVariantAsks) {
  taps().startAudioMetricDetect();
  EXPECT_FALSE(taps().isAudioMetricDetecting());

  preferences->enableAudioMetricDetect = true;
  taps().startAudioMetricDetect();
  taps().startAudioMetricDetect();
  // 9 s is one short of the delay and the next second completes it: 9 + 1 = 10.
  pass(9);
  EXPECT_EQ(metricOption(), 0);
  pass(1);
  EXPECT_EQ(metricOption(), 1);

  // The option stays at 1 after a firing, so it is set back to make the next one visible. That one
  // is due after 59 + 1 = 60 s.
  internals().player()->setOptionValue(Value(0), kAudioMetricDetectOption);
  pass(59);
  EXPECT_EQ(metricOption(), 0) << "one timer, not two";
  pass(1);
  EXPECT_EQ(metricOption(), 1) << "and again every interval";

  preferences->enableAudioMetricDetect = false;
  taps().stopAudioMetricDetect();
  EXPECT_TRUE(taps().isAudioMetricDetecting()) << "stop without the preference leaves it";
  preferences->enableAudioMetricDetect = true;
  // Stopping reads the preference too, so it has to be on again before the timer can be ended.
  taps().stopAudioMetricDetect();
  EXPECT_FALSE(taps().isAudioMetricDetecting());
}

TEST_F(AudioMetricStory, FiringsPassThroughTheirQueueAndNoneLandsAfterStop) {
  preferences->enableAudioMetricDetect = true;
  taps().startAudioMetricDetect();
  // The queue is held before time moves, so the firing gets as far as the queue and no further.
  std::promise<void> release = holdQueue();
  advance(10);
  drainMainLoop();
  EXPECT_EQ(metricOption(), 0) << "the firing waits its turn on the audio-metric queue";
  release.set_value();
  // No time passes; this only lets what is already under way run to its end.
  pass(0);
  EXPECT_EQ(metricOption(), 1);

  internals().player()->setOptionValue(Value(0), kAudioMetricDetectOption);
  release = holdQueue();
  advance(60);
  drainMainLoop();
  // The firing has left the timer and waits on the held queue, so ending the timer alone would not
  // stop it. It has to notice on arrival that detection is over.
  taps().stopAudioMetricDetect();
  release.set_value();
  pass(0);
  EXPECT_EQ(metricOption(), 0) << "a firing on its way when detection stopped sets nothing";

  taps().startAudioMetricDetect();
  release = holdQueue();
  // A new start begins with the 10 s delay again, not with the 60 s interval.
  advance(10);
  drainMainLoop();
  const std::weak_ptr<KRPManager> weak = player;
  // The fixture's own reference is dropped as well before the player is let go.
  preferences.reset();
  player.reset();
  drainMainLoop();
  EXPECT_TRUE(weak.expired()) << "a firing on its way doesn't keep the player";
  // Released only now, so the firing runs with no player left to write to. The waits after it make
  // sure this happens within the test.
  release.set_value();
  get_audio_metric_detect_queue().waitUntilIdle();
  drainMainLoop();
}

// ---- Callback closures ----------------------------------------------------------------------------------------------

TEST_F(TapStory, ClosuresHoldThePlayerWeakly) {
  class Immediate : public KRPDelegate {
   public:
    void managerDidReceiveImmidiatlySei(KRPManager&, const Value&) override { calls++; }
    int calls = 0;
  };
  auto immediate = std::make_shared<Immediate>();
  internals().delegate.set(immediate);
  const auto closure = taps().playerSeiImmediatlyCallback();
  // The delegate is called within the closure itself: the count is read straight afterwards, with
  // no loop drained in between.
  closure(0, R"({"a":1})");
  EXPECT_EQ(immediate->calls, 1);
  player.reset();
  // The test still owns the delegate, so an unchanged count means the closure found no player, not
  // that its listener had gone.
  closure(0, R"({"a":1})");
  EXPECT_EQ(immediate->calls, 1);
}

}  // namespace
}  // namespace brio::test
