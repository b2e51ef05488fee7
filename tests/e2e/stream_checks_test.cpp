#include <chrono>
#include <cstdint>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/media_vocabulary.h>
#include <brio/player.h>

#include "platform/value.h"
#include "tests/e2e/app.h"
#include "tests/support/generated_media.h"
#include "tests/support/live_origin.h"
#include "tests/support/wait.h"

// The stream checkers on a real play: the sender's SEI says what it sent, the origin loses some of it on the way,
// and the quality records say what the engine really received and showed.

namespace brio {
namespace {

using test::App;
using test::LiveOrigin;
using ::testing::IsEmpty;

/// What a sender writes into each key frame's SEI: its index, and how many frames it sent in the group before.
std::string senderSei(int64_t keyFrame, int64_t framesSince) {
  return fmt::format(R"({{"source":"loopback","sei_index":{},"trans_info":{{"index":{},"sent_frames":{}}}}})", keyFrame,
                     keyFrame, framesSince);
}

/// The "stream_abnormal" records of one type.
std::vector<Value> abnormal(const App& app, int64_t type) {
  std::vector<Value> found;
  for (const Value& record : app.observer->recordsOf("stream_abnormal")) {
    if (int64At(record, "type") == type) found.push_back(record);
  }
  return found;
}

/// The "stream_abnormal" records in short, for a failure's message.
std::string summary(const App& app) {
  std::string text;
  for (const Value& record : app.observer->recordsOf("stream_abnormal")) {
    Value detection = Value::object();
    for (const char* key : {"type", "cur_index", "last_index", "sent_frames", "received_frames"}) {
      if (hasMember(record, key)) detection[key] = record[key];
    }
    text += writeJson(detection) + " ";
  }
  return text;
}

TEST(StreamChecks, AnOriginThatLosesKeyFramesAndSeiIsReportedAsAnAbnormalStream) {
  // Small pictures with a key frame every fifth, so that groups of pictures go by quickly.
  test::GeneratedMedia media;
  ASSERT_TRUE(media.make("groups.flv",
                         "-f lavfi -i color=c=red:s=64x48:r=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 4 "
                         "-c:v libx264 -pix_fmt yuv420p -g 5 -keyint_min 5 -sc_threshold 0 -bf 0 -c:a aac -f flv"));
  LiveOrigin origin({.initialBurst = std::chrono::milliseconds(400),
                     .flvPath = media.path("groups.flv"),
                     .seiForKeyFrame = senderSei});
  // The first two key frames come without their messages.
  origin.withholdSei(2);
  App app;
  test::setStreamDocument(app,
                          test::streamDocument({{KRPMediaFormatTypeFLV, origin.url(LiveOrigin::kLiveFlv)}},
                                               {{"TransInfoCheck", {{"Enabled", 1}}}, {"SEICheck", {{"Enabled", 1}}}}));
  app.player->play();

  // Key frames without SEI before any SEI arrived: type 2.
  ASSERT_TRUE(test::runUntil([&] { return !abnormal(app, 2).empty(); }))
      << ::testing::PrintToString(app.observer->records());
  // The first indexed SEI counts as one that did not advance: type 4. From then on every key frame has its message
  // and every group the frames the sender says it sent.
  ASSERT_TRUE(test::runUntil([&] { return !abnormal(app, 4).empty(); })) << summary(app);
  EXPECT_EQ(int64At(abnormal(app, 4).front(), "cur_index"), 2);

  // A key frame lost on the way takes its transfer information with it: the indices skip, type 0.
  origin.dropKeyFrames(1);
  ASSERT_TRUE(test::runUntil([&] { return !abnormal(app, 0).empty(); })) << summary(app);
  const Value skipped = abnormal(app, 0).front();
  EXPECT_EQ(textAt(skipped, "stream_type"), "video");
  EXPECT_EQ(int64At(skipped, "cur_index").value_or(0) - int64At(skipped, "last_index").value_or(0), 2)
      << writeJson(skipped);

  // A key frame that lost its message after SEI arrived: type 3.
  EXPECT_THAT(abnormal(app, 3), IsEmpty()) << summary(app);
  origin.withholdSei(1);
  ASSERT_TRUE(test::runUntil([&] { return !abnormal(app, 3).empty(); })) << summary(app);

  // Neither loss was taken for too many frames received, nor anything else for a key frame without SEI.
  EXPECT_THAT(abnormal(app, 1), IsEmpty()) << summary(app);
  EXPECT_EQ(abnormal(app, 0).size(), 1U) << summary(app);
  EXPECT_EQ(abnormal(app, 2).size(), 1U) << summary(app);
  EXPECT_EQ(abnormal(app, 3).size(), 1U) << summary(app);
  EXPECT_EQ(app.player->state(), KRPManagerStatePlaying);
}

}  // namespace
}  // namespace brio
