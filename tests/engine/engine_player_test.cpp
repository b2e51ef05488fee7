/*
 * Runs the engine's player and its system player on files, generated streams and a local live
 * origin, and checks the statuses, pictures, callbacks, notifications and measured keys that come
 * out. The fixture creates item and player, leaves out the sound device and records every status,
 * so tests wait on that history. Tests that need the earliest events start without playing,
 * register their observers, and only then prepare and play. Timed behaviour is driven by a manual
 * clock, network trouble by freezing, hanging or cutting the origin. The tests that open a sound
 * device run in child processes.
 */
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include <brio/media_info_keys.h>
#include <brio/notification_center.h>
#include <brio/pixel_buffer.h>
#include <brio/run_loop.h>

#include "engine/engine_player.h"
#include "engine/http_input.h"
#include "engine/llash.h"
#include "platform/core_keys.h"
#include "platform/media_engine.h"
#include "platform/value.h"
#include "tests/support/generated_media.h"
#include "tests/support/live_origin.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

namespace brio {
namespace {

using ::testing::Each;
using ::testing::Gt;

/// A player on a file with the sound device left out, so that the clock alone paces it.
class EnginePlayerTest : public ::testing::Test {
 protected:
  // Creates a new item and player and records the item's statuses from before prepare, so the
  // first one is not missed. With playNow false the caller can still set keys and observers, and
  // must then call prepare and play itself. A test that starts more than once closes the old
  // player and clears the recorded statuses around each call, because neither is done here.
  void start(const std::string& url, bool playNow = true) {
    item = std::make_shared<QzAVPlayerItem>(url);
    player = mediaEngine().playerWithItem(item, Value::object());
    player->setValue(core_key::kNoAudioDevice, core_key::AudioRenderDeviceType);
    statusWatch = item->status.observe([this](const ItemStatus&, const ItemStatus& now) { statuses.push_back(now); });
    if (playNow) {
      player->prepare();
      player->play();
    }
  }

  // Searches the recorded history and not the present status, so it also succeeds when the item
  // has already moved on, as from FirstFrameRendered to DriedUp. For the same reason a status left
  // over from an earlier start would satisfy it at once. False means the wait ran out.
  bool reached(ItemStatus status) {
    return test::runUntil([&] { return std::ranges::find(statuses, status) != statuses.end(); });
  }

  // Collects the user info of one named notification from the current player, so it must be called
  // after start has created that player. The vector is captured by reference and has to outlive
  // the returned subscription; declaring it first in the test ensures that.
  Subscription observe(const char* name, std::vector<Value>& into) {
    return notification_center::observe(name, static_cast<const void*>(player.get()),
                                        [&into](const Notification& n) { into.push_back(n.userInfo); });
  }

  void TearDown() override {
    // One test releases the player itself, so it may be null here. The drain comes after the close
    // so that events already queued are delivered while the fixture's members exist.
    if (player) player->close();
    test::drainMainLoop();
  }

  std::shared_ptr<QzAVPlayerItem> item;
  std::shared_ptr<QzAVPlayer> player;
  std::vector<ItemStatus> statuses;
  // Declared last, so it is destroyed before the vector its callback appends to.
  Subscription statusWatch;
};

// Receives the engine's sound through a table of plain function pointers and keeps its format,
// loudest sample and count. The context pointer leads back to this object, so it must stay in
// place and outlive the player's use of it. The mutex lets a test read the figures while sound is
// still being delivered.
struct AudioCapture {
  std::mutex mutex;
  int sampleRate = 0;
  int channels = 0;
  float peak = 0;
  int64_t samples = 0;
  int released = 0;

  KRPAudioWrapper wrapper() {
    KRPAudioWrapper record;
    record.context = this;
    record.open = [](void* c, int32_t rate, int32_t channels, int32_t) {
      auto* self = static_cast<AudioCapture*>(c);
      std::lock_guard lock(self->mutex);
      self->sampleRate = rate;
      self->channels = channels;
    };
    record.process = [](void* c, float** data, int32_t count, int64_t) {
      auto* self = static_cast<AudioCapture*>(c);
      std::lock_guard lock(self->mutex);
      // Only the first channel is measured, which is enough for a mono fixture. Taking the
      // absolute value counts both halves of the wave.
      for (int32_t i = 0; i < count; ++i) self->peak = std::max(self->peak, std::fabs(data[0][i]));
      self->samples += count;
    };
    record.release = [](void* c) { ++static_cast<AudioCapture*>(c)->released; };
    return record;
  }
};

TEST_F(EnginePlayerTest, PlaysFlvWithDecodedPixelsSoundAndMeasuredKeys) {
  AudioCapture capture;
  KRPAudioWrapper record = capture.wrapper();
  std::vector<Value> audioStarts;
  // Nothing plays yet: the wrapper and the watch for the start of sound have to be in place before
  // prepare.
  start(test::sharedMedia().path("av.flv"), false);
  const auto audioWatch = observe("QzPlayerAudioRenderStartNotification", audioStarts);
  player->setValueVoidPTR(static_cast<void*>(&record), core_key::AudioWrapper);
  player->prepare();
  player->play();

  ASSERT_TRUE(reached(ItemStatus::FirstFrameRendered));
  // The item must report ReadyToPlay before its first picture, so that is the first status in the
  // history.
  EXPECT_EQ(statuses.front(), ItemStatus::ReadyToPlay);
  EXPECT_EQ(player->playbackState().get(), PlaybackState::Playing);

  // A red picture is Y 81, Cb 90, Cr 240 in video range.
  const auto picture = player->videoOutput().get();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width, 64);
  EXPECT_EQ(picture->height, 48);
  // The centre of the picture: row 24, column 32 in luma, and row 12, column 16 in the chroma
  // planes, which have half the width and height.
  EXPECT_NEAR(picture->planes[0][24 * picture->strides[0] + 32], 81, 4);
  EXPECT_NEAR(picture->planes[1][12 * picture->strides[1] + 16], 90, 4);
  EXPECT_NEAR(picture->planes[2][12 * picture->strides[2] + 16], 240, 4);
  const auto buffer = player->copyPixelBuffer();
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->format(), PixelBuffer::Format::NV12VideoRange);
  // In NV12 the second plane holds Cb and Cr bytes in turn, so byte 0 is Cb and byte 1 the Cr of
  // the first pixel pair.
  EXPECT_NEAR(buffer->baseAddress(1)[1], 240, 4);

  EXPECT_EQ(player->getIntValue(-1, core_key::VideoWidth), 64);
  EXPECT_EQ(player->getIntValue(-1, core_key::VideoHeight), 48);
  EXPECT_EQ(player->getIntValue(-1, core_key::VideoCodec), 0);
  EXPECT_EQ(player->getIntValue(-1, core_key::HasVideo), 1);
  EXPECT_EQ(player->getIntValue(0, core_key::ContainerFps), 25);
  EXPECT_FLOAT_EQ(player->getFloatValueForKey(core_key::ContainerFps), 25);
  EXPECT_EQ(player->getIntValue(-1, core_key::VideoDisabled), 0);
  EXPECT_EQ(player->getInt64Value(-1, core_key::WaitedAfterFirstFrame), 0);
  // An unknown key gives back the default passed in. That is why the checks around it use defaults
  // that differ from the value they expect.
  EXPECT_EQ(player->getIntValue(-7, 12345), -7);
  const int64_t opened = player->getInt64Value(0, core_key::PlayerOpenInputStart);
  // A time in milliseconds since 1970 passes this bound, while one in seconds or one counted from
  // start-up would not.
  EXPECT_GT(opened, 1'000'000'000'000);
  // Opening, first packet and first decoded picture must come in this order. Equal times are
  // allowed, since two steps may fall within one millisecond.
  EXPECT_GE(player->getInt64Value(0, core_key::FirstVideoPacket), opened);
  EXPECT_GE(player->getInt64Value(0, core_key::FirstVideoFrameDecoded),
            player->getInt64Value(0, core_key::FirstVideoPacket));
  EXPECT_GT(player->getInt64Value(0, core_key::BytesTransferred), 0);

  // The sound figures below are only read once sound has started and 300 ms have played, since the
  // first picture can appear before either.
  ASSERT_TRUE(test::runUntil([&] { return !audioStarts.empty() && player->currentTime() > 300; }));
  EXPECT_EQ(player->getIntValue(-1, core_key::AudioCodec), 0);
  EXPECT_EQ(player->getIntValue(0, core_key::AudioSampleRate), 44100);
  EXPECT_GT(player->getInt64Value(0, core_key::FirstAudioFrameRendered), 0);
  {
    // The block ends the lock before close is called, because the engine's process callback takes
    // the same mutex.
    std::lock_guard lock(capture.mutex);
    EXPECT_EQ(capture.sampleRate, 44100);
    EXPECT_EQ(capture.channels, 1);
    EXPECT_GT(capture.samples, 0);
    EXPECT_GT(capture.peak, 0.05f);
  }

  player->close();
  // Close hands the wrapper back exactly once, and it has done so by the time it returns; the
  // picture is gone then as well.
  EXPECT_EQ(capture.released, 1);
  EXPECT_EQ(player->videoOutput().get(), nullptr);
}

// What the keys must report for a file. Codecs are numbers that start at 0, and -1 stands for a
// stream the file doesn't have. hasVideo is likewise 1 or -1, not a truth value.
struct StreamCase {
  const char* file;
  int videoCodec;
  int audioCodec;
  int hasVideo;
};

class EngineStreams : public EnginePlayerTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(EngineStreams, PlaysToItsEndAfterTheBufferHasPlayed) {
  const StreamCase& stream = GetParam();
  start(test::sharedMedia().path(stream.file));
  ASSERT_TRUE(reached(ItemStatus::DriedUp));
  // The default is -9 so that an expected -1 proves that the engine answered "none" itself,
  // instead of the key being unknown.
  EXPECT_EQ(player->getIntValue(-9, core_key::VideoCodec), stream.videoCodec);
  EXPECT_EQ(player->getIntValue(-9, core_key::AudioCodec), stream.audioCodec);
  EXPECT_EQ(player->getIntValue(-9, core_key::HasVideo), stream.hasVideo);
  EXPECT_EQ(player->getIntValue(-9, core_key::HardwareDecoderState), 0) << "decoded in software";
  // Everything was played before the end: the position reached the stream's last frames.
  EXPECT_GT(player->currentTime(), 300);
  if (stream.hasVideo == 1) {
    EXPECT_NE(std::ranges::find(statuses, ItemStatus::FirstFrameRendered), statuses.end());
    EXPECT_NE(player->videoOutput().get(), nullptr);
  } else {
    // Sound alone still plays to its end, but must never claim that a picture was rendered.
    EXPECT_EQ(std::ranges::find(statuses, ItemStatus::FirstFrameRendered), statuses.end());
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, EngineStreams,
                         ::testing::Values(StreamCase{"short.flv", 0, 0, 1}, StreamCase{"hevc.ts", 1, -1, 1},
                                           StreamCase{"audio.flv", -1, 0, -1}, StreamCase{"video.flv", 0, -1, 1}),
                         [](const auto& info) {
                           // gtest accepts only letters, digits and underscores in test names, so
                           // "short.flv" becomes "short_flv".
                           std::string name = info.param.file;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

TEST_F(EnginePlayerTest, ReportsAChangeOfPictureSizeMidStream) {
  std::vector<Value> sizes;
  start(test::sharedMedia().path("sized.ts"), false);
  const auto watch = observe("QzPlayerVideoSizeChangeNotification", sizes);
  player->prepare();
  player->play();
  ASSERT_TRUE(reached(ItemStatus::DriedUp));
  // The first size is announced like a change, so one resize gives two notifications: 64x48, then
  // 96x64.
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(doubleAt(sizes[0], "width"), 64);
  EXPECT_EQ(doubleAt(sizes[0], "height"), 48);
  EXPECT_EQ(doubleAt(sizes[1], "width"), 96);
  EXPECT_EQ(doubleAt(sizes[1], "height"), 64);
  // The size keys follow the stream and end on the last size, not on the one it opened with.
  EXPECT_EQ(player->getIntValue(0, core_key::VideoWidth), 96);
}

// An input that can't be played and the error code its item must carry. FFmpeg's own codes come
// through unchanged: AVERROR(ENOENT), for one, is the negated errno, -2 on Linux. The two
// transport schemes share the code that the RTS URLs fail with further down.
struct FailureCase {
  const char* name;
  std::string url;
  int64_t code;
};

class EngineFailures : public EnginePlayerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EngineFailures, FailsTheItemWithTheCode) {
  start(GetParam().url);
  ASSERT_TRUE(reached(ItemStatus::Failed));
  // The error is checked for presence before it is read. It must have the core's domain and a text
  // for the user, and no picture may be left in the output.
  ASSERT_TRUE(item->error);
  EXPECT_EQ(item->error->code, GetParam().code);
  EXPECT_EQ(item->error->domain, "QzVideoLiveErrorDomainCore");
  EXPECT_FALSE(item->error->localizedDescription().empty());
  EXPECT_EQ(player->videoOutput().get(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, EngineFailures,
    ::testing::Values(FailureCase{"Garbage", test::sharedMedia().path("bad.flv"), AVERROR_INVALIDDATA},
                      FailureCase{"Missing", test::sharedMedia().path("missing.flv"), AVERROR(ENOENT)},
                      FailureCase{"QuicTransport", "httpq://127.0.0.1:1/live.flv", -499494},
                      FailureCase{"OtherTransport", "httpx://127.0.0.1:1/live.flv", -499494},
                      FailureCase{"UnknownScheme", "gopher://127.0.0.1/x", AVERROR_PROTOCOL_NOT_FOUND}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EnginePlayerTest, PauseHoldsThePositionAndStopEndsEvents) {
  start(test::sharedMedia().path("av.flv"));
  // Some play first, so that the pause has a moving position to hold.
  ASSERT_TRUE(test::runUntil([&] { return player->currentTime() > 200; }));
  player->pause();
  EXPECT_EQ(player->playbackState().get(), PlaybackState::Paused);
  test::drainMainLoop();
  // Taken after the drain, so events queued before the pause don't count against it. If the clock
  // ran on, 300 ms of waiting would carry the position well past the 80 ms margin, so here the
  // wait is expected to run out.
  const int64_t held = player->currentTime();
  // Frames already decoded may still arrive, but the clock stands: the position moves by at most one frame.
  ASSERT_FALSE(test::runUntil([&] { return player->currentTime() > held + 80; }, std::chrono::milliseconds(300)));
  player->play();
  // The position continues from where it was held, which shows that play resumes instead of
  // starting over.
  ASSERT_TRUE(test::runUntil([&] { return player->currentTime() > held + 200; }));

  player->stop(false);
  EXPECT_EQ(player->playbackState().get(), PlaybackState::Stopped);
  // Events already queued at the stop must not be delivered any more; draining the loop would
  // bring them into the history if they were.
  const auto statusCount = statuses.size();
  test::drainMainLoop();
  EXPECT_EQ(statuses.size(), statusCount);
  // Figures stay readable until another item starts.
  EXPECT_EQ(player->getIntValue(0, core_key::VideoWidth), 64);
  player->replaceCurrentItemWithPlayerItem(std::make_shared<QzAVPlayerItem>(test::sharedMedia().path("short.flv")));
  // Replacing the item clears the figures at once, before the new one is prepared, so the key
  // falls back to the default.
  EXPECT_EQ(player->getIntValue(-1, core_key::VideoWidth), -1);
}

TEST_F(EnginePlayerTest, ReportsEachPacketOnceAndEachFrameThroughTheirCallbacksOnTheMainLoop) {
  struct Packet {
    int32_t type;
    bool keyframe;
  };
  std::vector<Packet> packets;
  // Counts calls to the plain packet callback. With both packet callbacks set, only the one that
  // carries information may be called; otherwise each packet would be reported twice.
  int packetsWithoutInformation = 0;
  std::vector<int32_t> frameTypes;
  std::vector<std::string> pictureTypes;
  bool offMain = false;
  start(test::sharedMedia().path("short.flv"), false);
  player->setValueVoidPTR(CoreCallback(PacketCallback([&](int32_t, int64_t, int64_t) {
                            offMain |= !main_loop::isCurrent();
                            ++packetsWithoutInformation;
                          })),
                          core_key::PacketCallback);
  player->setValueVoidPTR(CoreCallback(MediaInfoCallback([&](int32_t type, int64_t, int64_t, const Value& info) {
                            offMain |= !main_loop::isCurrent();
                            // Only an explicit 1 marks a key frame, so a packet whose information
                            // lacks the member counts as an ordinary one.
                            packets.push_back({type, intValue(member(info, KRPPacketInfoContainsKeyframe)) == 1});
                          })),
                          core_key::PacketInfoCallback);
  player->setValueVoidPTR(CoreCallback(MediaInfoCallback([&](int32_t type, int64_t, int64_t, const Value& data) {
                            offMain |= !main_loop::isCurrent();
                            frameTypes.push_back(type);
                            // Sound frames have no picture type. A picture without one is stored
                            // as an empty text, which the check at the end rejects.
                            if (type == 0)
                              pictureTypes.push_back(textAt(data, KRPRenderingFrameInfoPictureType).value_or(""));
                          })),
                          core_key::FrameCallback);
  player->prepare();
  player->play();
  ASSERT_TRUE(reached(ItemStatus::DriedUp));
  // Callbacks may still be queued behind the final status; they are run before anything is
  // counted.
  test::drainMainLoop();
  EXPECT_FALSE(offMain);
  // Each packet comes once, with its information, as the access log counts what arrived.
  EXPECT_EQ(packetsWithoutInformation, 0);
  // Video is 0 and audio 1 in the callbacks; only a picture is a key frame, and the stream starts with one.
  const auto firstVideo = std::ranges::find(packets, 0, &Packet::type);
  ASSERT_NE(firstVideo, packets.end());
  EXPECT_TRUE(firstVideo->keyframe);
  EXPECT_NE(std::ranges::find(packets, 1, &Packet::type), packets.end());
  EXPECT_TRUE(std::ranges::none_of(packets, [](const Packet& p) { return p.type == 1 && p.keyframe; }));
  // At least one picture packet must not be a key frame, or a flag that was set for all pictures
  // would pass unnoticed.
  EXPECT_TRUE(std::ranges::any_of(packets, [](const Packet& p) { return p.type == 0 && !p.keyframe; }));
  EXPECT_NE(std::ranges::find(frameTypes, 0), frameTypes.end());
  EXPECT_NE(std::ranges::find(frameTypes, 1), frameTypes.end());
  // An I picture first, then P pictures: the fixture has no B-frames.
  ASSERT_FALSE(pictureTypes.empty());
  EXPECT_EQ(pictureTypes.front(), "1");
  EXPECT_THAT(std::vector(pictureTypes.begin() + 1, pictureTypes.end()), Each(::testing::AnyOf("1", "2")));
}

// Sound starts half a second before the pictures. The first picture sets the clock as soon as it is decoded, so
// no sound from before it is played first: it is dropped, and what plays next is in step with the picture.
TEST_F(EnginePlayerTest, FirstPictureIsNotHeldBackBySoundThatStartsEarlier) {
  std::optional<int64_t> firstPicturePts;
  std::vector<int64_t> soundBeforePicture;
  std::vector<int64_t> soundAfterPicture;
  start(test::sharedMedia().path("late.flv"), false);
  player->setValueVoidPTR(CoreCallback(MediaInfoCallback([&](int32_t type, int64_t, int64_t pts, const Value&) {
                            if (type == 0 && !firstPicturePts) firstPicturePts = pts;
                            // Sound is sorted by when it is reported, before or after the first
                            // picture, and not by its timestamp. That lets the checks below
                            // compare the order of events with the order of the stream.
                            if (type == 1) (firstPicturePts ? soundAfterPicture : soundBeforePicture).push_back(pts);
                          })),
                          core_key::FrameCallback);
  player->prepare();
  player->play();
  ASSERT_TRUE(reached(ItemStatus::FirstFrameRendered));
  ASSERT_TRUE(test::runUntil([&] { return soundAfterPicture.size() >= 5; }));
  ASSERT_TRUE(firstPicturePts.has_value());
  // Half a second, and the encoder's start-up delay of the tone.
  EXPECT_GE(*firstPicturePts, 500);

  // One AAC frame at 44.1 kHz lasts 23 ms: the sound that plays may begin at most that much before the picture.
  constexpr int64_t kAudioFrameMs = 24;
  // A frame of 1024 samples at 44.1 kHz lasts 23.2 ms, rounded up to 24. With a first picture at
  // 523, sound stamped 500 still reaches into it, since 524 is greater, while sound stamped 499
  // ends at 523 and should have been dropped.
  for (const int64_t pts : soundBeforePicture) EXPECT_GT(pts + kAudioFrameMs, *firstPicturePts);
  ASSERT_FALSE(soundAfterPicture.empty());
  EXPECT_GT(soundAfterPicture.front() + kAudioFrameMs, *firstPicturePts);
  // The upper bound catches the opposite error, sound that is dropped for too long after the
  // picture has appeared.
  EXPECT_LT(soundAfterPicture.front(), *firstPicturePts + 100);
}

TEST_F(EnginePlayerTest, ListenerMayReleaseThePlayerFromInsideAnEvent) {
  start(test::sharedMedia().path("av.flv"));
  // The fixture holds the player here, so the reset drops that reference while the engine is still
  // delivering the status. The engine has to survive until the delivery is over.
  const auto release = item->status.observe([this](const ItemStatus&, const ItemStatus& now) {
    if (now == ItemStatus::FirstFrameRendered) player.reset();
  });
  ASSERT_TRUE(test::runUntil([&] { return player == nullptr; }));
  test::drainMainLoop();
  // Exactly one report, so releasing the player in the middle of an event neither loses nor
  // repeats it.
  EXPECT_EQ(std::ranges::count(statuses, ItemStatus::FirstFrameRendered), 1);
}

TEST_F(EnginePlayerTest, PlaysALiveOriginOverHttpAndStallsWhileItIsFrozen) {
  // A burst of only half a second leaves little in the buffer, so the freeze soon turns into a
  // stall.
  test::LiveOrigin origin({.initialBurst = std::chrono::milliseconds(500)});
  std::vector<Value> headers;
  std::vector<Value> stalls;
  std::vector<CoreStallReason> reasons;
  std::vector<int64_t> loadStates;
  start(origin.url(test::LiveOrigin::kLiveFlv), false);
  const auto loadWatch =
      player->loadState().observe([&](const int64_t&, const int64_t& now) { loadStates.push_back(now); });
  const auto headerWatch = observe("QzPlayerResponseHeadersDidGetNotification", headers);
  const auto stallWatch = observe("QzPlayerRenderStallNotification", stalls);
  const auto reasonWatch = player->stallReason().observe(
      [&](const CoreStallReason&, const CoreStallReason& now) { reasons.push_back(now); });
  // The same item is set again, this time with request headers. The observers above stay valid
  // because the player is unchanged.
  player->replaceCurrentItemWithPlayerItem(item, {{"X-Test", "engine"}});
  player->prepare();
  player->play();

  ASSERT_TRUE(reached(ItemStatus::FirstFrameRendered));
  EXPECT_EQ(player->getIPAddress(), "127.0.0.1");
  ASSERT_FALSE(headers.empty());
  EXPECT_THAT(textAt(headers.front(), "info").value_or(""), ::testing::HasSubstr(":"));
  ASSERT_FALSE(origin.requests().empty());
  // Read at the server, so this proves that the header went out with the first request and was not
  // merely stored.
  EXPECT_EQ(origin.requests().front().headers["X-Test"], "engine");
  EXPECT_GT(player->getInt64Value(0, core_key::TcpConnected), 0);
  // The response can't come before the connection; both times may fall in the same millisecond.
  EXPECT_GE(player->getInt64Value(0, core_key::HttpResponseReceived), player->getInt64Value(0, core_key::TcpConnected));

  origin.freeze();
  // The stall must be seen before the origin serves again, or the buffer might fill up without
  // one.
  ASSERT_TRUE(test::runUntil([&] { return player->stallReason().get() == CoreStallReason::Network; }));
  origin.serve();
  // The notification carries the length of the stall, so it is awaited only after the data flows
  // again.
  ASSERT_TRUE(test::runUntil([&] { return !stalls.empty(); }));
  // Exactly one way in and one way out. A player that flickered between stalling and playing would
  // leave more entries.
  EXPECT_EQ(reasons, (std::vector{CoreStallReason::Network, CoreStallReason::None}));
  EXPECT_EQ(int32At(stalls.front(), "stream_type"), 1);
  // The origin catches up at once when it serves again, so the stall may last under a millisecond.
  EXPECT_GE(int64At(stalls.front(), "stall_time").value_or(-1), 0);

  // Playable once open, able to play on once it renders, stalled while frozen, and nothing known after a stop.
  player->stop(false);
  using namespace core_key;
  // The states are bit sets, compared as a whole and in order. While stalled, the playthrough bit
  // is replaced by the stalled bit, and playable stays set.
  EXPECT_EQ(loadStates, (std::vector<int64_t>{kLoadStatePlayable, kLoadStatePlayable | kLoadStatePlaythroughOK,
                                              kLoadStatePlayable | kLoadStateStalled,
                                              kLoadStatePlayable | kLoadStatePlaythroughOK, kLoadStateUnknown}));
}

TEST_F(EnginePlayerTest, ALiveOriginSendingInRealTimeFromTheStartPlaysWithoutStalling) {
  // Nothing is ever queued ahead between frames: each comes about when it is due. That is no stall, and the
  // player must neither report one nor hold the play. Sound alone is paced by its own end times.
  for (const std::string flv : {"", "audio.flv", "video.flv"}) {
    SCOPED_TRACE(flv.empty() ? "720p30 with sound" : flv);
    // No burst at all, so the buffer never gets ahead of the play. An empty path leaves the origin
    // on its own stream.
    test::LiveOrigin origin(
        {.initialBurst = std::chrono::milliseconds(0), .flvPath = flv.empty() ? "" : test::sharedMedia().path(flv)});
    std::vector<Value> stalls;
    std::vector<CoreStallReason> reasons;
    // The fixture's history still holds the statuses of the pass before, and reached would accept
    // those.
    statuses.clear();
    start(origin.url(test::LiveOrigin::kLiveFlv), false);
    const auto stallWatch = observe("QzPlayerRenderStallNotification", stalls);
    const auto reasonWatch = player->stallReason().observe(
        [&](const CoreStallReason&, const CoreStallReason& now) { reasons.push_back(now); });
    player->prepare();
    player->play();

    ASSERT_TRUE(reached(ItemStatus::ReadyToPlay));
    // The wait also ends at the first stall reason, so a failing pass is reported right away
    // instead of after two seconds of play.
    ASSERT_TRUE(test::runUntil([&] { return player->currentTime() >= 2000 || !reasons.empty(); }));
    EXPECT_THAT(reasons, ::testing::IsEmpty());
    EXPECT_THAT(stalls, ::testing::IsEmpty());
    EXPECT_EQ(player->loadState().get(), core_key::kLoadStatePlayable | core_key::kLoadStatePlaythroughOK);
    // Teardown closes only the last player, so each pass closes its own before start replaces it.
    player->close();
    test::drainMainLoop();
  }
}

TEST_F(EnginePlayerTest, DownloadSpeedFallsToNothingWhileTheServerIsFrozen) {
  // Created before the player, so all of the engine's speed measurements use the manual clock.
  test::ManualClock clock;
  test::LiveOrigin origin({.initialBurst = std::chrono::milliseconds(500)});
  start(origin.url(test::LiveOrigin::kLiveFlv));
  ASSERT_TRUE(reached(ItemStatus::FirstFrameRendered));
  clock.advance(Seconds(1.5));
  ASSERT_TRUE(test::runUntil([&] { return player->getInt64Value(0, core_key::DownloadSpeed) > 0; }));
  EXPECT_GT(player->getFloatValueForKey(core_key::EstimatedBandwidth), 0);

  origin.freeze();
  // The stall shows that the buffered packets are used up, so the windows that follow can be quiet
  // ones.
  ASSERT_TRUE(test::runUntil([&] { return player->stallReason().get() == CoreStallReason::Network; }));
  // The first look after a quiet window may still see bytes that came after the last packet; the next can't.
  clock.advance(Seconds(1.5));
  // With -1 as the default, a result of at least 0 shows that the key still has an answer during
  // the freeze.
  EXPECT_GE(player->getInt64Value(-1, core_key::DownloadSpeed), 0);
  clock.advance(Seconds(1.5));
  EXPECT_EQ(player->getInt64Value(-1, core_key::DownloadSpeed), 0);
  EXPECT_EQ(player->getFloatValueForKey(core_key::EstimatedBandwidth), 0);
}

TEST_F(EnginePlayerTest, FailsAtOnceWithTheInputsCodeForAnHttpStatus) {
  test::LiveOrigin origin;
  // Set before start, so the very first request meets the 404 and the item fails with the code for
  // client errors.
  origin.fail(404);
  start(origin.url(test::LiveOrigin::kLiveFlv));
  ASSERT_TRUE(reached(ItemStatus::Failed));
  EXPECT_EQ(item->error->code, http_input_error::kClientErrorStatus);
}

TEST_F(EnginePlayerTest, StopReturnsWhileTheServerHangs) {
  test::LiveOrigin origin;
  origin.hang();
  start(origin.url(test::LiveOrigin::kLiveFlv));
  // The request has arrived but gets no answer, so the stop comes while the engine is waiting for
  // the network.
  ASSERT_TRUE(test::runUntil([&] { return !origin.requests().empty(); }));
  player->stop(false);
  test::drainMainLoop();
  // An interrupted opening is reported neither as ready nor as failed; after a stop the item says
  // nothing.
  EXPECT_TRUE(statuses.empty());
}

TEST_F(EnginePlayerTest, RtsUrlsFailAtOnceWithoutReachingTheServer) {
  test::LiveOrigin origin;
  // The server would leave a request unanswered, so a prompt failure must come from the URL
  // itself. The server also records requests, which makes an attempt visible at the end.
  origin.hang();
  const std::string host = fmt::format("127.0.0.1:{}", origin.port());
  // Some are recognised by scheme, others by an .sdp path over http or https. The last one shows
  // that letter case and a query after the path make no difference.
  for (const std::string& url :
       {"artc://" + host + "/live/a", "rts://" + host + "/live/a", "webrtc://" + host + "/live/a.sdp",
        "http://" + host + "/live/a.sdp", "https://" + host + "/live/A.SDP?token=t"}) {
    SCOPED_TRACE(url);
    statuses.clear();
    start(url);
    ASSERT_TRUE(reached(ItemStatus::Failed));
    EXPECT_EQ(item->error->code, -499494);
    player->close();
  }
  EXPECT_TRUE(origin.requests().empty());
}

TEST_F(EnginePlayerTest, BuffersNoMoreThanTheMaximumCacheFromAnOriginThatFloods) {
  test::LiveOrigin origin;
  origin.flood();
  start(origin.url(test::LiveOrigin::kLiveFlv), false);
  // The bound is given in seconds and has to be set before prepare. The buffers are read in
  // milliseconds, so the fullest should come close to 1000.
  player->setValue(1, core_key::MaxCache);
  player->prepare();
  player->play();
  ASSERT_TRUE(reached(ItemStatus::FirstFrameRendered));
  // The origin sends as fast as it is read, so the buffer is full at once and stays so while the play goes on.
  int64_t most = 0;
  const int64_t from = player->currentTime();
  ASSERT_TRUE(test::runUntil([&] {
    // Takes the larger of both buffers at every poll over 1.5 seconds of play. A single reading
    // could miss the moment when the bound is exceeded.
    most = std::max(
        {most, player->getInt64Value(0, core_key::VideoBuffer), player->getInt64Value(0, core_key::AudioBuffer)});
    return player->currentTime() >= from + 1500;
  }));
  EXPECT_GE(most, 900);
  // One packet may go in past the bound, and pictures out of order (B-frames) stretch the span by a few frames.
  EXPECT_LE(most, 1250);
}

TEST_F(EnginePlayerTest, ReportsMetadataRenderRateAndBuffersWhilePlaying) {
  test::LiveOrigin origin;
  start(origin.url(test::LiveOrigin::kLiveFlv));
  // All three must be above zero in the same poll, which shows that rate and buffers are live
  // together during play.
  ASSERT_TRUE(test::runUntil([&] {
    return player->getFloatValueForKey(core_key::RenderFps) > 0 &&
           player->getInt64Value(0, core_key::VideoBuffer) > 0 && player->getInt64Value(0, core_key::AudioBuffer) > 0;
  }));
  // 30 pictures a second, shown in real time; slow builds may show fewer.
  EXPECT_THAT(player->getFloatValueForKey(core_key::RenderFps), ::testing::AllOf(Gt(5.f), ::testing::Lt(45.f)));
  // The origin's burst is a second ahead of real time.
  EXPECT_LE(player->getInt64Value(0, core_key::VideoBuffer), 1500);
  EXPECT_LE(player->getInt64Value(0, core_key::AudioBuffer), 1500);
  const auto metadata = parseJsonObject(player->getStringValueForKey(core_key::StreamMetaData).value_or(""));
  // The fixture's metadata tag names the program that wrote it; FLV sends it with the packets, after the open.
  EXPECT_THAT(textAt(metadata, "encoder").value_or(""), ::testing::StartsWith("Lavf"));
}

TEST(EngineSystemPlayer, PlaysAFileToItsEndWithTracksAndPictures) {
  auto item = std::make_shared<SystemPlayerItem>(test::sharedMedia().path("short.flv"));
  int ends = 0;
  const auto endWatch = item->didPlayToEnd.subscribe([&] { ++ends; });
  auto player = mediaEngine().systemPlayerWithItem(item);
  // A new system player is paused. Play sets the rate to 1 at once, long before the item is ready,
  // and the end sets it back to 0.
  EXPECT_EQ(player->timeControlStatus(), SystemPlayer::TimeControlStatus::Paused);
  player->play();
  EXPECT_EQ(player->rate(), 1);
  ASSERT_TRUE(test::runUntil([&] { return ends == 1; }));
  EXPECT_EQ(item->status.get(), SystemPlayerItem::Status::ReadyToPlay);
  ASSERT_FALSE(item->tracks.empty());
  // The track names its codec by four-character code; avc1 is H.264.
  EXPECT_EQ(item->tracks.front().mediaSubtype, "avc1");
  EXPECT_EQ(item->tracks.front().naturalSize, (Size{64, 48}));
  EXPECT_TRUE(item->playbackLikelyToKeepUp.get());
  EXPECT_NE(player->videoOutput().get(), nullptr);
  EXPECT_EQ(player->rate(), 0);
}

TEST(EngineSystemPlayer, KeepsTheAccessLogAndLoadedRangeOfEachPlay) {
  // Made before the player, so the figures taken once a second advance only when the test moves
  // the clock.
  test::ManualClock clock;
  auto item = std::make_shared<SystemPlayerItem>(test::sharedMedia().path("av.flv"));
  std::vector<SystemPlayerItem::TimeRange> loaded;
  // Empty ranges are skipped, so calling front is valid and the last entry is the latest real
  // measurement.
  const auto loadedWatch = item->loadedTimeRanges.observe([&](const auto&, const auto& now) {
    if (!now.empty()) loaded.push_back(now.front());
  });
  int ends = 0;
  const auto endWatch = item->didPlayToEnd.subscribe([&] { ++ends; });
  auto player = mediaEngine().systemPlayerWithItem(item);
  player->play();
  ASSERT_TRUE(test::runUntil([&] { return item->status.get() == SystemPlayerItem::Status::ReadyToPlay; }));
  // The figures are taken once a second of the library's clock; the demux thread reads the file ahead meanwhile, so
  // some measurement soon finds something buffered.
  double secondsAdvanced = 0;
  // The condition has a side effect: each poll that finds nothing buffered moves the clock one
  // second and so triggers one more measurement. It stops at the first range with a length above
  // zero.
  ASSERT_TRUE(test::runUntil([&] {
    if (!loaded.empty() && loaded.back().duration.count() > 0) return true;
    clock.advance(Seconds(1));
    ++secondsAdvanced;
    return false;
  }));

  ASSERT_TRUE(test::runUntil([&] { return ends == 1; }));
  ASSERT_EQ(item->accessLog.size(), 1u);
  const auto event = item->accessLog.front();
  EXPECT_GT(event.durationWatched.count(), 1.5);
  // Nothing else moves the clock, so the logged duration equals the seconds counted above: three
  // polls without a result would make it 3.
  EXPECT_EQ(event.segmentsDownloadedDuration.count(), secondsAdvanced);
  EXPECT_GT(event.numberOfBytesTransferred, 0);
  // The byte count may not exceed the file, which would mean that something was counted twice.
  EXPECT_LE(event.numberOfBytesTransferred,
            static_cast<int64_t>(std::filesystem::file_size(test::sharedMedia().path("av.flv"))));
  EXPECT_GT(event.indicatedBitrate, 0);

  // Playing again after the end is a second stretch with counters of its own.
  player->play();
  ASSERT_TRUE(test::runUntil([&] { return ends == 2; }));
  ASSERT_EQ(item->accessLog.size(), 2u);
  // The same file is read through again, so the second entry must match the first. A counter
  // carried over would show about twice the bytes.
  EXPECT_EQ(item->accessLog[1].numberOfBytesTransferred, event.numberOfBytesTransferred);
}

TEST(EngineSystemPlayer, AFailureAfterPlayBeganIsAFailureToPlayToTheEnd) {
  test::LiveOrigin origin({.initialBurst = std::chrono::milliseconds(500)});
  auto item = std::make_shared<SystemPlayerItem>(origin.url(test::LiveOrigin::kLiveFlv));
  std::vector<Error> failures;
  const auto failureWatch = item->failedToPlayToEnd.subscribe([&](const Error& error) { failures.push_back(error); });
  auto player = mediaEngine().systemPlayerWithItem(item);
  player->play();
  // The item has to be ready before the connection is cut; a loss before that would be a failure
  // to open and not one to play to the end.
  ASSERT_TRUE(test::runUntil([&] { return item->status.get() == SystemPlayerItem::Status::ReadyToPlay; }));
  origin.cut();
  ASSERT_TRUE(test::runUntil([&] { return !failures.empty(); }));
  EXPECT_EQ(failures.front().code, http_input_error::kConnectionLost);
  // The status stays ReadyToPlay. A late failure is told through its own event, and the player
  // stops with a rate of 0.
  EXPECT_EQ(item->status.get(), SystemPlayerItem::Status::ReadyToPlay);
  EXPECT_EQ(player->rate(), 0);
}

TEST(EngineSystemPlayer, SoundLongBeforeThePictureWaitsForItsSize) {
  // Sound waits only so long for a picture before it plays; this one comes well after that.
  test::GeneratedMedia media;
  // The picture is shifted by 1.6 seconds in a stream of 2.4, so sound plays alone first and 0.8
  // seconds of pictures follow.
  ASSERT_TRUE(media.make("later.flv",
                         "-f lavfi -i sine=frequency=440:sample_rate=44100 -itsoffset 1.6 "
                         "-f lavfi -i color=c=red:s=64x48:r=25 -map 1:v -map 0:a -t 2.4 -c:v libx264 "
                         "-pix_fmt yuv420p -g 25 -bf 0 -c:a aac -f flv"));
  // Paced in real time from the start, so the sound really plays well before the picture arrives.
  test::LiveOrigin origin({.initialBurst = std::chrono::milliseconds(0), .flvPath = media.path("later.flv")});
  auto item = std::make_shared<SystemPlayerItem>(origin.url(test::LiveOrigin::kFiniteFlv));
  // Unset until the item is ready, which keeps "not yet" apart from "ready with no tracks".
  std::optional<std::vector<SystemPlayerItem::Track>> tracksWhenReady;
  const auto statusWatch = item->status.observe([&](const auto&, const SystemPlayerItem::Status& now) {
    // Copied inside the observer, because the tracks have to be complete when the status changes.
    // Reading them after the wait would also accept tracks that were filled in later.
    if (now == SystemPlayerItem::Status::ReadyToPlay) tracksWhenReady = item->tracks;
  });
  auto player = mediaEngine().systemPlayerWithItem(item);
  player->play();
  ASSERT_TRUE(test::runUntil([&] { return tracksWhenReady.has_value(); }));
  ASSERT_EQ(tracksWhenReady->size(), 2u);
  EXPECT_EQ(tracksWhenReady->front().kind, SystemPlayerItem::Track::Kind::Video);
  EXPECT_EQ(tracksWhenReady->front().naturalSize, (Size{64, 48}));
  EXPECT_NE(player->videoOutput().get(), nullptr);
}

TEST(EngineSystemPlayer, SoundWithoutAPictureIsReadyAloneFiveSecondsAfterItStarts) {
  // The stream announces a picture that comes far later than anyone waits for it.
  test::GeneratedMedia media;
  // The picture starts at 60 seconds, so the header announces it but none arrives during the test.
  ASSERT_TRUE(media.make("silent_picture.flv",
                         "-f lavfi -i sine=frequency=440:sample_rate=44100 -itsoffset 60 "
                         "-f lavfi -i color=c=red:s=64x48:r=25 -map 1:v -map 0:a -t 61 -c:v libx264 "
                         "-pix_fmt yuv420p -g 25 -bf 0 -c:a aac -f flv"));
  test::LiveOrigin origin({.initialBurst = std::chrono::milliseconds(0), .flvPath = media.path("silent_picture.flv")});
  // Sound plays in real time; the wait for the picture is on the library's clock, which moves only here.
  test::ManualClock clock;
  auto item = std::make_shared<SystemPlayerItem>(origin.url(test::LiveOrigin::kFiniteFlv));
  auto player = mediaEngine().systemPlayerWithItem(item);
  player->play();
  constexpr Seconds kStep{0.1};
  Seconds advanced{0};
  // Each poll that finds the item not ready moves the library's clock by a tenth of a second and
  // adds that to the total. The total is therefore the wait as the engine measures it, however
  // long the test really takes.
  ASSERT_TRUE(test::runUntil([&] {
    if (item->status.get() == SystemPlayerItem::Status::ReadyToPlay) return true;
    clock.advance(kStep);
    advanced += kStep;
    return false;
  }));
  EXPECT_GE(advanced.count(), 5.0);
  // The announced picture must not appear as a track. Only the sound is listed, and the player
  // counts as playing with no picture in its output.
  ASSERT_EQ(item->tracks.size(), 1u);
  EXPECT_EQ(item->tracks.front().kind, SystemPlayerItem::Track::Kind::Audio);
  EXPECT_EQ(player->videoOutput().get(), nullptr);
  EXPECT_EQ(player->timeControlStatus(), SystemPlayer::TimeControlStatus::Playing);
}

TEST(EngineSystemPlayer, KnowsThePictureSizeWhenReadyAndFollowsAResize) {
  auto item = std::make_shared<SystemPlayerItem>(test::sharedMedia().path("sized.ts"));
  std::optional<Size> sizeWhenReady;
  const auto statusWatch = item->status.observe([&](const auto&, const SystemPlayerItem::Status& now) {
    // Looks at the tracks from within the status change, so the size must be known before
    // ReadyToPlay is announced. It stays unset if there is no picture track then.
    if (now != SystemPlayerItem::Status::ReadyToPlay) return;
    for (const auto& track : item->tracks) {
      if (track.kind == SystemPlayerItem::Track::Kind::Video) sizeWhenReady = track.naturalSize;
    }
  });
  int ends = 0;
  const auto endWatch = item->didPlayToEnd.subscribe([&] { ++ends; });
  auto player = mediaEngine().systemPlayerWithItem(item);
  player->play();
  ASSERT_TRUE(test::runUntil([&] { return ends == 1; }));
  EXPECT_EQ(sizeWhenReady, (Size{64, 48}));
  ASSERT_FALSE(item->tracks.empty());
  // The same track entry is updated by the resize in mid-stream, while the size stored at the
  // ready event remains 64x48.
  EXPECT_EQ(item->tracks.front().naturalSize, (Size{96, 64}));
}

}  // namespace
}  // namespace brio

namespace brio {
namespace {

/// "mem://llash/" and the manifest's JSON, percent-encoded as a path.
std::string llashUrl(const Value& manifest) {
  std::string url = "mem://llash/";
  // The bytes are taken as unsigned, since isalnum is undefined for negative values and each byte
  // must give two hex digits. A brace becomes %7B and a quote %22; slashes are encoded as well, so
  // the whole manifest is a single path segment.
  for (const unsigned char c : manifest.dump()) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += fmt::format("%{:02X}", c);
    }
  }
  return url;
}

// Builds a manifest with the high rendition at index 0 and the low one at index 1, the reverse of
// the parameter order. Both ways of naming a default, the index and the flag, point at the low
// one, so a test that needs another default has to change them.
Value twoRenditions(const std::string& low, const std::string& high) {
  return {{"version", "1.0"},
          {"adaptationSet",
           {{"defaultIndex", 1},
            {"representation",
             Value::array({Value{{"url", high}, {"bitrate", 1500000}, {"qualityType", "hd"}, {"defaultSelect", 0}},
                           Value{{"url", low}, {"bitrate", 500000}, {"qualityType", "sd"}, {"defaultSelect", 1}}})}}}};
}

TEST(EngineLLASHManifest, ReadsRenditionsAndChoosesByBitrate) {
  const auto manifest = engine::LLASHManifest::parse(llashUrl(twoRenditions("low.flv", "high.flv")));
  ASSERT_TRUE(manifest);
  ASSERT_EQ(manifest->representations().size(), 2u);
  EXPECT_EQ(manifest->representations()[manifest->defaultIndex()].url, "low.flv");
  // Exact, the highest below, the lowest when all are above.
  EXPECT_EQ(manifest->indexForBitrate(1500000), 0u);
  // Of 1500000 and 500000 only the latter is not above 900000, so index 1 is chosen. For 100 both
  // are above, and the lowest is taken.
  EXPECT_EQ(manifest->indexForBitrate(900000), 1u);
  EXPECT_EQ(manifest->indexForBitrate(100), 1u);
  // Neighbours are counted by bitrate and not by position in the list: one step up from index 1 is
  // index 0, and above that there is nothing.
  EXPECT_EQ(manifest->neighbour(1, 1), 0u);
  EXPECT_EQ(manifest->neighbour(0, -1), 1u);
  EXPECT_EQ(manifest->neighbour(0, 1), std::nullopt);

  // Without "defaultSelect" the declared index holds; renditions without a URL don't count.
  Value declared = twoRenditions("low.flv", "high.flv");
  // The high rendition's flag is 0 already, so now neither is set and the declared index of 1
  // decides.
  declared["adaptationSet"]["representation"][1]["defaultSelect"] = 0;
  declared["adaptationSet"]["representation"].push_back(Value{{"bitrate", 9}});
  EXPECT_EQ(engine::LLASHManifest::parse(llashUrl(declared))->defaultIndex(), 1u);
  EXPECT_EQ(engine::LLASHManifest::parse(llashUrl(declared))->representations().size(), 2u);

  // Rejected are another scheme, an encoded empty object (%7B%7D is {}) and a list without
  // renditions.
  for (const std::string& url : {std::string("http://llash/x"), std::string("mem://llash/%7B%7D"),
                                 llashUrl(Value{{"adaptationSet", {{"representation", Value::array()}}}})}) {
    EXPECT_FALSE(engine::LLASHManifest::parse(url)) << url;
  }
}

TEST(EngineLLASHManifest, AppendsRequestParametersToTheQuery) {
  // The separator depends on what the URL already has: a question mark for none, an ampersand
  // after a query, nothing after a bare question mark. An ampersand at the start of the parameters
  // isn't doubled, a fragment stays last, and empty parameters leave the URL alone.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"http://h/a.flv", "_session_id=s&x=1", "http://h/a.flv?_session_id=s&x=1"},
      {"http://h/a.flv?sign=abc", "_session_id=s", "http://h/a.flv?sign=abc&_session_id=s"},
      {"http://h/a.flv?", "&_session_id=s", "http://h/a.flv?_session_id=s"},
      {"http://h/a.flv#f", "_session_id=s", "http://h/a.flv?_session_id=s#f"},
      {"http://h/a.flv?k=v", "", "http://h/a.flv?k=v"},
  };
  for (const auto& [url, params, expected] : cases) EXPECT_EQ(engine::withRequestParams(url, params), expected);
}

TEST_F(EnginePlayerTest, LLASHPlaysTheDefaultAndCutsOverWithoutAGap) {
  start(llashUrl(twoRenditions(test::sharedMedia().path("av.flv"), test::sharedMedia().path("blue.flv"))), false);
  std::vector<Value> bitrates, performed, sizes;
  const auto bitrateWatch = observe("QzPlayerVideoBitrateChangedNotification", bitrates);
  const auto performedWatch = observe("QzPlayerLLASHSwitchPerformedNotification", performed);
  const auto sizeWatch = observe("QzPlayerVideoSizeChangeNotification", sizes);
  bool gap = false;
  // Notes a change from some picture to none. The empty output before the first picture doesn't
  // count, because there is no earlier picture then.
  const auto pictureWatch = player->videoOutput().observe(
      [&](const auto& before, const std::shared_ptr<const Picture>& now) { gap = gap || (before && !now); });
  player->prepare();
  player->play();

  ASSERT_TRUE(reached(ItemStatus::FirstFrameRendered));
  // The two files differ in width, 64 and 96, so the width of the picture tells which rendition is
  // on screen.
  EXPECT_EQ(player->videoOutput().get()->width, 64);
  ASSERT_TRUE(test::runUntil([&] { return !bitrates.empty(); }));
  EXPECT_EQ(int64At(bitrates.front(), "bitrate"), 500000);

  // The library's request: the bitrate in the high half, its identifier in the low one.
  int64_t request = (int64_t{1500000} << 32) | 777;
  // The value passed is 1500000 times 2 to the 32nd plus 777, or 6442450944000777. The constant is
  // widened to 64 bits before the shift, since a 32-bit int has no room for it.
  player->setValueVoidPTR(static_cast<void*>(&request), core_key::LLASHSwitchRequest);
  player->setValue(1500000, core_key::LLASHTargetBitrate);
  ASSERT_TRUE(test::runUntil([&] { return !performed.empty(); }));
  EXPECT_EQ(int64At(performed.front(), "identifier"), 777);
  EXPECT_EQ(player->videoOutput().get()->width, 96);
  EXPECT_EQ(int64At(bitrates.back(), "bitrate"), 1500000);
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(doubleAt(sizes.back(), "width"), 96);
  EXPECT_FALSE(gap);
  // The cut-over belongs to the same play: a second first-frame status would tell the app that
  // playback had started anew.
  EXPECT_EQ(std::ranges::count(statuses, ItemStatus::FirstFrameRendered), 1);
  EXPECT_EQ(std::ranges::count(statuses, ItemStatus::Failed), 0);
  // The target bitrate set along with the request must not cause a second report.
  EXPECT_EQ(performed.size(), 1u);

  // Asking for the rendition already playing is done at once.
  int64_t again = (int64_t{1500000} << 32) | 778;
  player->setValueVoidPTR(static_cast<void*>(&again), core_key::LLASHSwitchRequest);
  // No new stream is opened in this case, but the request still gets its own report with its own
  // identifier, so a caller waiting for it is answered.
  ASSERT_TRUE(test::runUntil([&] { return performed.size() == 2; }));
  EXPECT_EQ(int64At(performed.back(), "identifier"), 778);

  // A stall steps down only while the engine switches by itself; an action of 1 steps down on request.
  player->setValue(1, core_key::AbrSwitchAction);
  ASSERT_TRUE(test::runUntil([&] { return player->videoOutput().get()->width == 64; }));
  EXPECT_EQ(int64At(bitrates.back(), "bitrate"), 500000);
  EXPECT_FALSE(gap);
}

TEST_F(EnginePlayerTest, LLASHStepsDownAfterAStallWithTheRequestParameters) {
  test::LiveOrigin origin({.initialBurst = std::chrono::milliseconds(500)});
  // Both renditions are the same live stream on the same server. The r parameter in the query is
  // what tells their requests apart.
  Value manifest = twoRenditions(origin.url(std::string(test::LiveOrigin::kLiveFlv) + "?r=sd"),
                                 origin.url(std::string(test::LiveOrigin::kLiveFlv) + "?r=hd"));
  // The default moves to the high rendition, because a step down needs a lower one to go to.
  manifest["adaptationSet"]["representation"][0]["defaultSelect"] = 1;
  manifest["adaptationSet"]["representation"][1]["defaultSelect"] = 0;
  start(llashUrl(manifest), false);
  std::vector<Value> bitrates;
  const auto bitrateWatch = observe("QzPlayerVideoBitrateChangedNotification", bitrates);
  // Lets the engine switch by itself; without it a stall would not change the rendition.
  player->setValue(1, core_key::AbrEnabled);
  player->setValueString("_session_id=s1&svc=2", core_key::LLASHRequestParams);
  player->prepare();
  player->play();
  ASSERT_TRUE(reached(ItemStatus::FirstFrameRendered));
  ASSERT_TRUE(test::runUntil([&] { return !bitrates.empty(); }));
  EXPECT_EQ(int64At(bitrates.front(), "bitrate"), 1500000);

  origin.freeze();
  // The step down follows from this stall, so it must have been noticed before the origin serves
  // again.
  ASSERT_TRUE(test::runUntil([&] { return player->stallReason().get() == CoreStallReason::Network; }));
  origin.serve();
  ASSERT_TRUE(test::runUntil([&] { return int64At(bitrates.back(), "bitrate") == 500000; }));
  const auto requests = origin.requests();
  // The three values must meet in one request: the low rendition's own query and both added
  // parameters. A missing name reads as an empty text, so it simply doesn't match.
  EXPECT_TRUE(std::ranges::any_of(requests, [](const test::ReceivedRequest& r) {
    const auto value = [&](const char* name) {
      const auto found = r.query.find(name);
      return found == r.query.end() ? std::string() : found->second;
    };
    return value("r") == "sd" && value("_session_id") == "s1" && value("svc") == "2";
  }));
  // The first request, made before any switch, carries none of them.
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().query.count("_session_id"), 0u);
}

TEST_F(EnginePlayerTest, LLASHStepsUpByItselfAfterAStableSpell) {
  test::ManualClock clock;
  test::LiveOrigin origin({.initialBurst = std::chrono::milliseconds(500)});
  // The low rendition is the live stream, 1280 wide, and the high one a file 96 wide, so the width
  // shows when the step up has happened.
  start(llashUrl(twoRenditions(origin.url(std::string(test::LiveOrigin::kLiveFlv) + "?r=sd"),
                               test::sharedMedia().path("blue.flv"))),
        false);
  std::vector<Value> bitrates;
  const auto bitrateWatch = observe("QzPlayerVideoBitrateChangedNotification", bitrates);
  player->setValue(1, core_key::AbrEnabled);
  player->prepare();
  player->play();
  ASSERT_TRUE(reached(ItemStatus::FirstFrameRendered));
  ASSERT_TRUE(test::runUntil([&] { return !bitrates.empty(); }));
  EXPECT_EQ(int64At(bitrates.front(), "bitrate"), 500000);

  // Short of the spell, it stays where it is.
  clock.advance(Seconds(19));
  EXPECT_EQ(bitrates.size(), 1u);
  EXPECT_EQ(player->videoOutput().get()->width, 1280);
  // Together with the 19 seconds before, this makes 20.5 on the library's clock, so the spell must
  // end between those two marks.
  clock.advance(Seconds(1.5));
  ASSERT_TRUE(test::runUntil([&] { return player->videoOutput().get()->width == 96; }));
  // Waited for separately, so the test doesn't depend on whether the picture or the notification
  // comes first.
  ASSERT_TRUE(test::runUntil([&] { return int64At(bitrates.back(), "bitrate") == 1500000; }));
  EXPECT_EQ(std::ranges::count(statuses, ItemStatus::Failed), 0);
}

TEST_F(EnginePlayerTest, LLASHKeepsPlayingWhenTheNewRenditionFails) {
  // The high rendition is a file that can't be opened as media, so the switch requested below is
  // bound to fail.
  start(llashUrl(twoRenditions(test::sharedMedia().path("av.flv"), test::sharedMedia().path("bad.flv"))));
  ASSERT_TRUE(reached(ItemStatus::FirstFrameRendered));
  std::vector<Value> performed;
  const auto performedWatch = observe("QzPlayerLLASHSwitchPerformedNotification", performed);
  int64_t request = (int64_t{1500000} << 32) | 5;
  // Asked for while the first rendition plays. The failed attempt must stay inside the engine and
  // not touch the stream on screen.
  player->setValueVoidPTR(static_cast<void*>(&request), core_key::LLASHSwitchRequest);
  // The item ends cleanly on its first rendition, never failing and never switching.
  ASSERT_TRUE(reached(ItemStatus::DriedUp));
  EXPECT_EQ(std::ranges::count(statuses, ItemStatus::Failed), 0);
  EXPECT_TRUE(performed.empty());
  EXPECT_EQ(player->videoOutput().get()->width, 64);
}

}  // namespace
}  // namespace brio

namespace brio {
namespace {

/// The loudest sample of what an audio device was given: 32-bit floats, as the engine asks for them.
float peakOfRawFloats(const std::string& path) {
  const std::string bytes = test::fileContent(path);
  float peak = 0;
  // Copying with memcpy avoids reading a float at an address that may not be aligned for one. The
  // loop condition leaves out an incomplete sample at the end, and an empty file gives 0.
  for (size_t at = 0; at + sizeof(float) <= bytes.size(); at += sizeof(float)) {
    float sample;
    std::memcpy(&sample, bytes.data() + at, sizeof sample);
    peak = std::max(peak, std::fabs(sample));
  }
  return peak;
}

/// Plays a tone to SDL's file-writing audio driver at each setting and exits with 0 when the file's levels follow.
[[noreturn]] void playToAFileAndCompareLevels() {
  // Runs as a child process and answers through its exit code: 0 when the levels follow, 1 when
  // they don't, 2 without a tone, 3 when the device got nothing and 4 when its times are out of
  // order. _Exit leaves at once, without running destructors of static objects.
  test::GeneratedMedia media;
  if (!media.make("tone.flv", "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 -c:a aac -f flv")) {
    std::fprintf(stderr, "no tone\n");
    std::_Exit(2);
  }
  // The driver and its file are chosen through the environment, which has to be set before the
  // first player makes SDL open its audio.
  const std::string output = media.path("device.raw");
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
  struct Setting {
    float volume;
    bool muted;
  };
  std::vector<float> peaks;
  // Full volume is the reference, half volume must halve it, and the muted setting keeps the
  // volume at 1 so that only the mute can silence it.
  for (const Setting setting : {Setting{1, false}, Setting{0.5f, false}, Setting{1, true}}) {
    // The driver makes the file anew when the device opens; none is left from the play before.
    std::filesystem::remove(output);
    auto item = std::make_shared<QzAVPlayerItem>(media.path("tone.flv"));
    auto player = mediaEngine().playerWithItem(item, Value::object());
    player->setVolume(setting.volume);
    player->setMuted(setting.muted);
    player->prepare();
    player->play();
    // A third of a second of mono sound reached the device.
    const bool heard = test::runUntil([&] {
      // The file doesn't exist until the device opens. The error code keeps file_size from
      // throwing, and the poll just tries again.
      std::error_code ignored;
      const uintmax_t size = std::filesystem::file_size(output, ignored);
      // 44100 samples of 4 bytes, divided by 3, are 58800 bytes.
      return !ignored && size >= 44100 * sizeof(float) / 3;
    });
    // When the device began to open and when it had, as the records read them.
    const int64_t openStarted = player->getInt64Value(-1, core_key::AudioDeviceOpenStart);
    // Both times are read before the close. With -1 as the default, a time that was never recorded
    // is caught by the check below.
    const int64_t openEnded = player->getInt64Value(-1, core_key::AudioDeviceOpenEnd);
    // Closed before the file is measured, so the device no longer writes to it while it is read.
    player->close();
    test::drainMainLoop();
    if (!heard) {
      std::fprintf(stderr, "the device was given nothing\n");
      std::_Exit(3);
    }
    if (openStarted <= 0 || openEnded < openStarted) {
      std::fprintf(stderr, "device opened at %lld, ready at %lld\n", static_cast<long long>(openStarted),
                   static_cast<long long>(openEnded));
      std::_Exit(4);
    }
    peaks.push_back(peakOfRawFloats(output));
  }
  // The parent expects the word "peaks" on the error stream, so this line is part of the test as
  // well as a help when it fails.
  std::fprintf(stderr, "peaks %f %f %f\n", peaks[0], peaks[1], peaks[2]);
  // The first condition also guards the division, since the later ones aren't evaluated when the
  // reference is silent. Half volume may give a ratio between 0.45 and 0.55; muted sound must be
  // exactly zero.
  const bool follows = peaks[0] > 0.05f && std::fabs(peaks[1] / peaks[0] - 0.5f) < 0.05f && peaks[2] == 0;
  std::_Exit(follows ? 0 : 1);
}

// SDL chooses its audio driver once in a process, so the play runs in a process of its own.
TEST(EngineAudioOutput, VolumeAndMuteScaleWhatTheDeviceIsGiven) {
  // In this style the child starts the test program afresh instead of carrying on from a fork, so
  // it inherits no threads and no SDL state from tests that ran earlier.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(playToAFileAndCompareLevels(), ::testing::ExitedWithCode(0), "peaks");
}

/// Plays sound to SDL's file-writing driver, then sends itself SIGTERM, which must end it as it would any process
/// that installed no handler of its own.
[[noreturn]] void playSoundThenTerminate() {
  test::GeneratedMedia media;
  if (!media.make("tone.flv", "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 -c:a aac -f flv")) {
    std::_Exit(2);
  }
  const std::string output = media.path("device.raw");
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
  auto player = mediaEngine().playerWithItem(std::make_shared<QzAVPlayerItem>(media.path("tone.flv")), Value::object());
  player->prepare();
  player->play();
  const bool heard = test::runUntil([&] {
    std::error_code ignored;
    // On an error file_size returns the largest value, which would pass as above zero, so the
    // error code is checked after it.
    return std::filesystem::file_size(output, ignored) > 0 && !ignored;
  });
  if (!heard) std::_Exit(3);
  // Raised only after sound has reached the device, so anything the audio library does to signal
  // handling when it starts is already in effect.
  std::raise(SIGTERM);
  std::_Exit(0);  // only reached when something swallowed the signal
}

TEST(EngineAudioOutput, LeavesTheAppsSignalsAlone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Any ordinary exit fails the test, including the 2 and 3 for a play that never got going; the
  // child must really have been ended by SIGTERM.
  EXPECT_EXIT(playSoundThenTerminate(), ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
}  // namespace brio
