/*
 * Drives the audio and video traits directly and checks what they pass on to a recording host. The
 * host's switches decide which calls and frames get through, and its records are read back as
 * copies. Ownership differs by trait: the audio trait keeps its host alive, while the drawing
 * trait refers to it weakly and drops pictures once it is gone. The last test repeats this with
 * two threads calling the traits through TraitSlot while the host is switched off, released and
 * cleared.
 */
#include "player/native_traits.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/pixel_buffer.h>

#include "support/tool.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"

namespace brio {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

/// A player's taps as the traits see them: switches a test flips, and a record of every call that reaches it.
class RecordingHost final : public KRPTraitHost {
 public:
  // The switches are atomic because the last test flips one while another thread is inside a trait
  // call.
  std::atomic<bool> reportAudio{false};
  std::atomic<bool> reportAudioToRecord{false};
  std::atomic<bool> observeAudio{false};
  std::atomic<bool> observeVideo{false};
  std::atomic<int64_t> bufferType{BrioPlayerVideoBufferTypePixelBuffer};
  std::atomic<int64_t> pixelFormat{BrioPlayerVideoPixelFormatNV12};

  // A value of -1 means that the trait has not stored a format yet.
  std::atomic<int32_t> dataSampleRate{-1};
  std::atomic<int32_t> dataChannels{-1};
  std::atomic<int32_t> processSampleRate{-1};
  std::atomic<int32_t> processChannels{-1};
  std::atomic<int32_t> processDuration{-1};

  /// Pictures that reached the host; outlives it.
  std::shared_ptr<std::atomic<int>> pictures = std::make_shared<std::atomic<int>>(0);

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::shared_ptr<BrioPlayerAudioFrame>> audioFrames() const {
    std::lock_guard lock(mutex_);
    return audioFrames_;
  }
  std::vector<std::shared_ptr<BrioPlayerVideoFrame>> videoFrames() const {
    std::lock_guard lock(mutex_);
    return videoFrames_;
  }

  bool shouldReportAudioFrame() const override { return reportAudio; }
  bool shouldReportAudioFrameToAudioRecord() const override { return reportAudioToRecord; }
  bool enableAudioFrameObserver() const override { return observeAudio; }
  bool enableVideoFrameObserver() const override { return observeVideo; }
  int64_t videoFormatBufferType() const override { return bufferType; }
  int64_t videoFormatPixelFormat() const override { return pixelFormat; }
  int32_t audioDataSampleRate() const override { return dataSampleRate; }
  int32_t audioDataChannels() const override { return dataChannels; }
  void setAudioDataSampleRate(int32_t sampleRate) override { dataSampleRate = sampleRate; }
  void setAudioDataChannels(int32_t channels) override { dataChannels = channels; }
  void setAudioProcessSampleRate(int32_t sampleRate) override { processSampleRate = sampleRate; }
  void setAudioProcessChannels(int32_t channels) override { processChannels = channels; }
  void setAudioProcessDuration(int32_t duration) override { processDuration = duration; }

  void willOpenAudioRender(int32_t sampleRate, int32_t channels, int32_t duration) override {
    record(fmt::format("open render {} {} {}", sampleRate, channels, duration));
  }
  void willOpenAudioProcessInAudioRecord(int32_t sampleRate, int32_t channels, int32_t duration) override {
    record(fmt::format("open record {} {} {}", sampleRate, channels, duration));
  }
  void willProcessAudioFrame(float** channels, int32_t samples, int64_t timeStamp) override {
    // Only the first sample of the first channel is noted, as text and during the call, so later
    // reuse of the caller's buffer cannot change the record. For example, "render 0.25 3 200"
    // means first sample 0.25, 3 samples, time 200.
    record(fmt::format("render {} {} {}", channels[0][0], samples, timeStamp));
  }
  void willProcessAudioFrameInAudioRecord(float** channels, int32_t samples, int64_t timeStamp) override {
    record(fmt::format("record {} {} {}", channels[0][0], samples, timeStamp));
  }
  void hooking_updateExternalRenderVideoFrame(const std::shared_ptr<PixelBuffer>& buffer) override {
    // Counted apart from the text records because the last test needs the number after the host
    // itself is gone.
    ++*pictures;
    record(fmt::format("external {}x{}", buffer->width(), buffer->height()));
  }
  void processVideoFrame(std::shared_ptr<BrioPlayerVideoFrame> frame) override {
    std::lock_guard lock(mutex_);
    videoFrames_.push_back(std::move(frame));
  }
  void processAudioFrame(std::shared_ptr<BrioPlayerAudioFrame> frame) override {
    std::lock_guard lock(mutex_);
    audioFrames_.push_back(std::move(frame));
  }

 private:
  // Takes the lock itself, so it must not be called with the mutex already held.
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::shared_ptr<BrioPlayerAudioFrame>> audioFrames_;
  std::vector<std::shared_ptr<BrioPlayerVideoFrame>> videoFrames_;
};

/// Stands in for the core's trait slot: it calls the installed trait on its own thread and, as the core promises,
/// returns from `install` only once no call into the previous trait is in flight.
class TraitSlot {
 public:
  void install(std::shared_ptr<QzAVTraitObject> object) {
    // Declared before the lock so that it is destroyed after the unlock. The old trait, and
    // possibly its host, are thus torn down outside the mutex but still before install returns to
    // its caller, provided nobody else holds the object.
    std::shared_ptr<QzAVTraitObject> previous;
    std::lock_guard lock(mutex_);
    previous = std::exchange(object_, std::move(object));
  }
  template <class Trait, class Call>
  void call(Call&& call) {
    // The lock is held for the whole call. That is what makes install wait for a call in progress.
    // For the same reason, a trait must not call back into its own slot.
    std::lock_guard lock(mutex_);
    // The cast is unchecked: Trait has to match the kind of trait installed. An empty slot skips
    // the call without an error.
    if (object_) call(static_cast<Trait&>(object_->trait()));
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<QzAVTraitObject> object_;
};

struct Samples {
  float left[3] = {0.25F, 0.5F, 0.75F};
  float right[3] = {-0.25F, -0.5F, -0.75F};
  // Points into this object's own arrays, so a copy would still refer to the original. The frames
  // made below borrow these pointers and are valid only as long as the object.
  float* channels[2] = {left, right};

  QzAudioFrameInfo frame(int64_t pts) { return {channels, 3, pts}; }
};

TEST(ProxyAudioTrait, StoresTheOpenedFormatAndCallsOnlyWhatIsSwitchedOn) {
  auto host = std::make_shared<RecordingHost>();
  KRPPlayerProxyAudioNativeTrait trait(host);
  EXPECT_EQ(trait.type(), TraitType::ProxyAudio);
  Samples samples;

  // With all switches off the format is stored nonetheless, as both the process and the data
  // format, since a tap may be turned on later in the stream.
  trait.audioOpen({48000, 2, 20});
  trait.audioWrite(samples.frame(100));
  EXPECT_THAT(host->calls(), IsEmpty());
  EXPECT_THAT(host->audioFrames(), IsEmpty());
  EXPECT_EQ(host->processSampleRate, 48000);
  EXPECT_EQ(host->processChannels, 2);
  EXPECT_EQ(host->processDuration, 20);
  EXPECT_EQ(host->dataSampleRate, 48000);
  EXPECT_EQ(host->dataChannels, 2);

  host->reportAudio = true;
  host->reportAudioToRecord = true;
  trait.audioOpen({44100, 1, 23});
  trait.audioWrite(samples.frame(200));
  trait.audioClose();
  // The second opening also replaces the stored format. Closing adds no record, so exactly two
  // openings and two writes are seen.
  EXPECT_THAT(host->calls(), ElementsAre("open render 44100 1 23", "open record 44100 1 23", "render 0.25 3 200",
                                         "record 0.25 3 200"));
  // The render and record taps do not imply the app's observer, which is still off.
  EXPECT_THAT(host->audioFrames(), IsEmpty());
}

TEST(ProxyAudioTrait, HandsTheAppFramesOfTheOpenedFormat) {
  auto host = std::make_shared<RecordingHost>();
  KRPPlayerProxyAudioNativeTrait trait(host);
  Samples samples;
  trait.audioOpen({48000, 2, 20});
  // Switched on only after opening: the frame must take its rate and channel count from the format
  // stored earlier, because a write carries neither.
  host->observeAudio = true;

  trait.audioWrite(samples.frame(1234));
  samples.left[0] = 9;  // the core reuses its buffers

  ASSERT_EQ(host->audioFrames().size(), 1U);
  const auto& frame = *host->audioFrames()[0];
  EXPECT_EQ(frame.sampleRate(), 48000);
  EXPECT_EQ(frame.channels(), 2);
  EXPECT_EQ(frame.samples(), 3);
  EXPECT_EQ(frame.bitDepth(), 32);
  // The time stamp is in milliseconds: 1234 over a scale of 1000 is 1.234 seconds.
  EXPECT_EQ(frame.pts(), MediaTime::make(1234, 1000));
  std::vector<float> interleaved(6);
  // Three samples for each of two channels make 6 floats, or 24 bytes. They are interleaved left,
  // right, left, right, whereas the input holds one array per channel.
  ASSERT_EQ(frame.data()->size(), interleaved.size() * sizeof(float));
  std::memcpy(interleaved.data(), frame.data()->data(), frame.data()->size());
  EXPECT_THAT(interleaved, ElementsAre(0.25F, -0.25F, 0.5F, -0.5F, 0.75F, -0.75F));
}

TEST(ProxyAudioTrait, KeepsItsHostUntilTheCoreLetsGo) {
  auto host = std::make_shared<RecordingHost>();
  const std::weak_ptr<RecordingHost> watch = host;
  auto object = std::make_shared<QzAVTraitObject>(std::make_unique<KRPPlayerProxyAudioNativeTrait>(host));
  host.reset();
  EXPECT_FALSE(watch.expired());
  // One owner is left, the trait inside the object. Destroying the object therefore ends the host
  // at once.
  EXPECT_EQ(watch.use_count(), 1);
  object.reset();
  EXPECT_TRUE(watch.expired());
}

// The traits' lines, as the app's log callback receives them at the default level. Other lines the process writes
// meanwhile are left out.
class TraitLines : public testing::Test {
 protected:
  std::vector<std::string> lines() const {
    std::vector<std::string> texts;
    for (const auto& line : logs_.lines(2)) {
      // Keeps the traits' own lines by their common prefix, since the capture sees whatever the
      // process logs.
      if (!line.message.starts_with("KRPPlayer")) continue;
      texts.push_back(fmt::format("{} {} {}", line.level, line.tag, line.message));
    }
    return texts;
  }

 private:
  test::LogCapture logs_;
};

TEST_F(TraitLines, AudioOpenAndCloseAreLoggedEvenWithoutAHostAndNothingElseIs) {
  KRPPlayerProxyAudioNativeTrait orphan(nullptr);
  // The braces matter: with parentheses this would declare a function that takes a function
  // returning a weak pointer.
  KRPPlayerDrawByPassNativeTrait video{std::weak_ptr<KRPTraitHost>()};
  Samples samples;

  orphan.audioOpen({48000, 2, 20});
  // Writing, drawing nothing and drawing a picture happen for each buffer, so they must leave no
  // line at this level. Opening and closing are rare enough to be logged.
  orphan.audioWrite(samples.frame(1));
  video.onDraw(nullptr, 1);
  video.onDraw(PixelBuffer::create(PixelBuffer::Format::NV12VideoRange, 2, 2), 2);
  orphan.audioClose();

  EXPECT_THAT(lines(), ElementsAre("2 QzVideoLive KRPPlayerProxyAudioNativeTrait audioOpen",
                                   "2 QzVideoLive KRPPlayerProxyAudioNativeTrait audioClose"));
}

TEST(NativeTraits, EqualOnlyThemselves) {
  auto host = std::make_shared<RecordingHost>();
  const KRPPlayerProxyAudioNativeTrait audio(host);
  // Shares its host with the first trait, which shows that equality is decided by identity and not
  // by what the traits hold.
  const KRPPlayerProxyAudioNativeTrait otherAudio(host);
  const KRPPlayerDrawByPassNativeTrait video(host);
  EXPECT_TRUE(audio.equals(audio));
  EXPECT_FALSE(audio.equals(otherAudio));
  EXPECT_FALSE(audio.equals(video));
}

TEST(DrawByPassTrait, PassesPicturesOnAndBuildsFramesAsTheAppAsked) {
  auto host = std::make_shared<RecordingHost>();
  KRPPlayerDrawByPassNativeTrait trait(host);
  EXPECT_EQ(trait.type(), TraitType::DrawByPass);
  const auto picture = PixelBuffer::create(PixelBuffer::Format::NV12VideoRange, 3, 5);

  // A missing picture stops in the trait, so the host may use the buffer it gets without testing
  // it.
  trait.onDraw(nullptr, 1);
  EXPECT_THAT(host->calls(), IsEmpty());

  trait.onDraw(picture, 2);
  // The picture is passed on even though the observer is off. The switch governs only the building
  // of frames for the app.
  EXPECT_THAT(host->calls(), ElementsAre("external 3x5"));
  EXPECT_THAT(host->videoFrames(), IsEmpty());

  host->observeVideo = true;
  host->bufferType = BrioPlayerVideoBufferTypeRawData;
  host->pixelFormat = BrioPlayerVideoPixelFormatI420;
  // Buffer type and pixel format are changed after construction and still take effect, so the
  // trait asks the host while handling a picture.
  trait.onDraw(picture, 3);
  ASSERT_EQ(host->videoFrames().size(), 1U);
  const auto& frame = *host->videoFrames()[0];
  EXPECT_EQ(frame.bufferType(), BrioPlayerVideoBufferTypeRawData);
  EXPECT_EQ(frame.pixelFormat(), BrioPlayerVideoPixelFormatI420);
  EXPECT_EQ(frame.pts(), 3);
  // The 3 by 5 luma plane takes 15 bytes. Each chroma plane rounds up to 2 by 3, so two of them
  // add 12, for 27 in all.
  EXPECT_EQ(frame.data()->size(), 15U + 2 * 2 * 3);
}

TEST(DrawByPassTrait, NeverKeepsItsHost) {
  auto host = std::make_shared<RecordingHost>();
  const std::weak_ptr<RecordingHost> watch = host;
  KRPPlayerDrawByPassNativeTrait trait(host);
  host->observeVideo = true;
  host.reset();
  // The trait already exists and still does not delay the end of its host, unlike the audio trait
  // above.
  EXPECT_TRUE(watch.expired());
  // Drawing with the host gone must return quietly. The observer had been left on, so nothing but
  // the missing host stops the frame.
  trait.onDraw(PixelBuffer::create(PixelBuffer::Format::NV12VideoRange, 2, 2), 0);
}

// The core calls its traits on its own threads while the player turns taps off, lets its host go, or clears the
// option. A cleared trait is never called again and takes its host with it.
TEST(NativeTraits, StopCleanlyWhileTheCoreIsCallingThem) {
  auto audioHost = std::make_shared<RecordingHost>();
  auto videoHost = std::make_shared<RecordingHost>();
  const std::weak_ptr<RecordingHost> audioWatch = audioHost;
  const std::weak_ptr<RecordingHost> videoWatch = videoHost;
  audioHost->observeAudio = true;
  videoHost->observeVideo = true;
  videoHost->bufferType = BrioPlayerVideoBufferTypeSampleBuffer;

  TraitSlot audio;
  TraitSlot video;
  audio.install(std::make_shared<QzAVTraitObject>(std::make_unique<KRPPlayerProxyAudioNativeTrait>(audioHost)));
  video.install(std::make_shared<QzAVTraitObject>(std::make_unique<KRPPlayerDrawByPassNativeTrait>(videoHost)));

  std::atomic<bool> running{true};
  std::atomic<int> audioCalls{0};
  std::atomic<int> videoCalls{0};
  std::thread audioThread([&] {
    Samples samples;
    audio.call<ProxyAudioTrait>([](ProxyAudioTrait& trait) { trait.audioOpen({48000, 2, 20}); });
    for (int64_t pts = 0; running; ++pts) {
      audio.call<ProxyAudioTrait>([&](ProxyAudioTrait& trait) { trait.audioWrite(samples.frame(pts)); });
      // Counted even when the slot is empty, so progress can still be measured after a trait has
      // been cleared.
      ++audioCalls;
    }
  });
  std::thread renderThread([&] {
    // Odd sizes make the chroma planes round up while frames are being built.
    const auto picture = PixelBuffer::create(PixelBuffer::Format::NV12VideoRange, 17, 9);
    for (int64_t pts = 0; running; ++pts) {
      video.call<DrawByPassTrait>([&](DrawByPassTrait& trait) { trait.onDraw(picture, pts); });
      ++videoCalls;
    }
  });

  // Waits until 20 more calls have ended. Each thread makes its calls one after another, so a call
  // that was running when the count was read is over by then, along with any switch value it had
  // read.
  const auto moreCalls = [](const std::atomic<int>& calls) {
    const int seen = calls;
    return test::runUntil([&] { return calls >= seen + 20; });
  };
  ASSERT_TRUE(moreCalls(audioCalls));
  ASSERT_TRUE(moreCalls(videoCalls));

  // The app stops observing audio: frames stop although the trait stays installed.
  EXPECT_THAT(audioHost->audioFrames(), Not(IsEmpty()));
  audioHost->observeAudio = false;
  // A call that read the switch before it flipped may still finish.
  ASSERT_TRUE(moreCalls(audioCalls));
  // Taken only after the wait above; a frame from a call already under way would otherwise be
  // counted as one too many in the comparison below.
  const size_t audioFrames = audioHost->audioFrames().size();
  ASSERT_TRUE(moreCalls(audioCalls));
  EXPECT_EQ(audioHost->audioFrames().size(), audioFrames);

  // The player goes: its host goes at once, or at the end of the call holding it, and pictures are dropped.
  const auto pictures = videoHost->pictures;
  videoHost.reset();
  // The trait may hold a temporary reference during a call, so the host can outlast the reset for
  // a moment.
  ASSERT_TRUE(test::runUntil([&] { return videoWatch.expired(); }));
  // Once the host has expired, no call can be using it, so this number is final.
  const int drawn = *pictures;
  EXPECT_GT(drawn, 0);
  ASSERT_TRUE(moreCalls(videoCalls));
  EXPECT_EQ(*pictures, drawn);

  // The audio trait holds its host until the option is cleared.
  audioHost.reset();
  EXPECT_FALSE(audioWatch.expired());
  // Needs no wait afterwards: install returns only after the running call has ended and the old
  // trait, with the last reference to the host, is destroyed.
  audio.install(nullptr);
  EXPECT_TRUE(audioWatch.expired());
  video.install(nullptr);

  // Both threads use the slots, the counters and this flag by reference, so they are stopped and
  // joined before those go out of scope.
  running = false;
  audioThread.join();
  renderThread.join();
}

}  // namespace
}  // namespace brio
