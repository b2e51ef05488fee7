/*
 * Generates a one-second clip, rewrites it with a text and a binary SEI message in front of every
 * video frame, and plays it to see what the engine delivers at demux and at display. addSei copies
 * the packets with libavformat and takes each unit from seiUnit. The expected values come from the
 * same textFor and binaryFor that seiUnit uses, so a frame's index is all that links what was
 * written to what is heard.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <brio/notification_center.h>
#include <brio/run_loop.h>

#include "platform/core_keys.h"
#include "platform/media_engine.h"
#include "platform/value.h"
#include "tests/support/generated_media.h"
#include "tests/support/wait.h"

namespace brio {
namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::Contains;
using ::testing::Each;

/// The text message that the `index`th video frame carries.
std::string textFor(int index) { return fmt::format(R"({{"frame":{},"ts":1700000000000}})", index); }

/// Its binary message: bytes that need emulation prevention once written.
Bytes binaryFor(int index) { return {0x00, 0x00, 0x01, static_cast<uint8_t>(index), 0x00, 0x00, 0x00, 0x02}; }

/// One H.264 SEI unit holding a text message (type 100) and a binary one (type 101), as a stream carries it.
Bytes seiUnit(int index) {
  // This is the content before escaping: for each message a type byte, a size byte and the
  // payload. One byte is enough for each because both types and both sizes are below 255; the text
  // of frame 0 is 30 bytes long. A value of 255 or more would need the format's 0xFF continuation
  // bytes.
  Bytes rbsp;
  const std::string text = textFor(index);
  rbsp.insert(rbsp.end(), {100, static_cast<uint8_t>(text.size())});
  rbsp.insert(rbsp.end(), text.begin(), text.end());
  const Bytes binary = binaryFor(index);
  rbsp.insert(rbsp.end(), {101, static_cast<uint8_t>(binary.size())});
  rbsp.insert(rbsp.end(), binary.begin(), binary.end());
  // The stop bit, followed by zero bits up to the end of the byte, closes the message list.
  rbsp.push_back(0x80);
  Bytes unit{0x06};
  // After two zeros, a byte of 3 or less gets a 0x03 in front, so that no start code can appear
  // inside the unit. For frame 0 the binary payload 00 00 01 00 00 00 00 02 is written as 00 00 03
  // 01 00 00 03 00 00 03 02.
  int zeros = 0;
  for (const uint8_t byte : rbsp) {
    if (zeros >= 2 && byte <= 3) {
      unit.push_back(0x03);
      zeros = 0;
    }
    unit.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return unit;
}

/// Copies the FLV `source` into `target`, putting a SEI unit in front of every video packet's units.
bool addSei(const std::string& source, const std::string& target) {
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, source.c_str(), nullptr, nullptr) < 0) return false;
  AVFormatContext* output = nullptr;
  avformat_alloc_output_context2(&output, nullptr, "flv", target.c_str());
  // From here on `ok` carries the first failure along: later steps are skipped, but control still
  // reaches the cleanup at the end.
  bool ok = output && avformat_find_stream_info(input, nullptr) >= 0;
  for (unsigned i = 0; ok && i < input->nb_streams; ++i) {
    AVStream* stream = avformat_new_stream(output, nullptr);
    ok = stream && avcodec_parameters_copy(stream->codecpar, input->streams[i]->codecpar) >= 0;
    // Zero lets the muxer choose the tag itself instead of taking over the one from the source.
    if (ok) stream->codecpar->codec_tag = 0;
  }
  ok =
      ok && avio_open(&output->pb, target.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(output, nullptr) >= 0;
  AVPacket* packet = av_packet_alloc();
  int frames = 0;
  while (ok && av_read_frame(input, packet) >= 0) {
    const AVStream* in = input->streams[packet->stream_index];
    if (in->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      const Bytes unit = seiUnit(frames++);
      AVPacket* tagged = av_packet_alloc();
      // Room for a four-byte length, the SEI unit and the original packet. The copied properties
      // include the timestamps and the key frame flag, which the new packet would otherwise lack.
      ok = av_new_packet(tagged, static_cast<int>(4 + unit.size()) + packet->size) >= 0 &&
           av_packet_copy_props(tagged, packet) >= 0;
      if (ok) {
        const auto size = static_cast<uint32_t>(unit.size());
        // FLV carries H.264 units behind their length, most significant byte first, and not behind
        // start codes. The unit of frame 0 has 47 bytes, so its length is written 00 00 00 2F.
        const uint8_t length[4] = {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                                   static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
        std::copy_n(length, 4, tagged->data);
        std::copy(unit.begin(), unit.end(), tagged->data + 4);
        std::copy_n(packet->data, packet->size, tagged->data + 4 + unit.size());
        tagged->stream_index = packet->stream_index;
      }
      // The tagged packet takes the place of the one that was read, so audio and video go through
      // the same writing steps below. After the move `tagged` is empty and only its shell is
      // freed.
      av_packet_unref(packet);
      av_packet_move_ref(packet, tagged);
      av_packet_free(&tagged);
    }
    // Writing the header may change the output's time base, so timestamps are converted with the
    // value it has now.
    av_packet_rescale_ts(packet, in->time_base, output->streams[packet->stream_index]->time_base);
    // The write takes over the packet's data and leaves it blank; the unref that follows matters
    // when an earlier failure has kept the write from happening.
    ok = ok && av_interleaved_write_frame(output, packet) >= 0;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  ok = ok && av_write_trailer(output) >= 0;
  // The file was opened by avio_open, and avformat_free_context does not close it.
  if (output && output->pb) avio_closep(&output->pb);
  avformat_free_context(output);
  avformat_close_input(&input);
  return ok && frames > 0;
}

TEST(SeiPlayback, DeliversTextAndBinaryMessagesAtDemuxAndWithTheirFrames) {
  test::GeneratedMedia media;
  // One second at 25 frames a second gives the 25 frames that the counts below rest on. `-bf 0`
  // leaves out B-frames, so frames are shown in the order in which they are demuxed and one index
  // serves for both.
  ASSERT_TRUE(media.make("plain.flv",
                         "-f lavfi -i color=c=red:s=64x48:r=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 1 "
                         "-c:v libx264 -pix_fmt yuv420p -g 25 -bf 0 -c:a aac -f flv"));
  ASSERT_TRUE(addSei(media.path("plain.flv"), media.path("sei.flv")));

  const auto item = std::make_shared<QzAVPlayerItem>(media.path("sei.flv"));
  auto player = mediaEngine().playerWithItem(item, Value::object());
  player->setValue(core_key::kNoAudioDevice, core_key::AudioRenderDeviceType);

  std::vector<std::pair<int64_t, std::string>> immediate;
  std::vector<Bytes> binary;
  std::vector<Value> frameData;
  std::vector<Value> notified;
  // Goes to true, and stays there, once the text or the binary callback has run off the main loop.
  bool offMain = false;
  player->setValueVoidPTR(CoreCallback(TextCallback([&](int64_t type, std::string_view text) {
                            offMain |= !main_loop::isCurrent();
                            immediate.emplace_back(type, std::string(text));
                          })),
                          core_key::SeiImmediatelyCallback);
  player->setValueVoidPTR(CoreCallback(BinarySeiCallback([&](std::span<const uint8_t> payload) {
                            offMain |= !main_loop::isCurrent();
                            binary.emplace_back(payload.begin(), payload.end());
                          })),
                          core_key::BinarySeiCallback);
  player->setValueVoidPTR(CoreCallback(MediaInfoCallback([&](int32_t type, int64_t, int64_t, const Value& data) {
                            if (type == 0) frameData.push_back(data);
                          })),
                          core_key::FrameCallback);
  const auto watch =
      notification_center::observe("QzPlayerVideoMetaInfoNotification", static_cast<const void*>(player.get()),
                                   [&](const Notification& n) { notified.push_back(n.userInfo); });
  player->prepare();
  player->play();
  // Plays to the end of the clip; the drain then lets deliveries still queued on the main loop
  // arrive before the vectors are read.
  ASSERT_TRUE(test::runUntil([&] { return item->status.get() == ItemStatus::DriedUp; }));
  test::drainMainLoop();
  EXPECT_FALSE(offMain);

  // Every video frame of the second carried both messages: each arrives once as it is demuxed, and once as its
  // frame is shown.
  constexpr int kFrames = 25;
  // Each frame gives its text first and its binary message second, so the text of frame i is at 2
  // * i. The last text is at 2 * 25 - 2 = 48.
  ASSERT_EQ(immediate.size(), 2u * kFrames);
  EXPECT_EQ(immediate[0], (std::pair<int64_t, std::string>{100, textFor(0)}));
  const Bytes firstBinary = binaryFor(0);
  // The text callback hears the binary message too. The expected string is built from a range
  // because the payload contains zero bytes, at which a C string would end.
  EXPECT_EQ(immediate[1], (std::pair<int64_t, std::string>{101, std::string(firstBinary.begin(), firstBinary.end())}));
  EXPECT_EQ(immediate[2 * kFrames - 2].second, textFor(kFrames - 1));

  ASSERT_EQ(notified.size(), 2u * kFrames);
  EXPECT_EQ(notified[0], (Value{{"meta", textFor(0)}, {"seiPayLoadType", 100}}));
  EXPECT_EQ(intValue(member(notified[1], "seiPayLoadType")), 101);
  // The binary message comes back byte for byte, without the bytes that kept it from looking like a start code.
  EXPECT_THAT(binary, Contains(binaryFor(0)));
  // Contains leaves the number and order of the binary deliveries open and asks only that the
  // first and last frames' payloads are among them.
  EXPECT_THAT(binary, Contains(binaryFor(kFrames - 1)));

  ASSERT_EQ(frameData.size(), static_cast<size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_EQ(textAt(frameData[static_cast<size_t>(i)], "StreamExternInfo"), textFor(i)) << i;
    EXPECT_EQ(int32At(frameData[static_cast<size_t>(i)], "SeiPayLoadType"), 100) << i;
  }
  player->close();
  test::drainMainLoop();
}

}  // namespace
}  // namespace brio
