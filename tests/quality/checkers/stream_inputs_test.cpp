/*
 * Drives KRPAccessLogStreamInputs through a recording host and checks what it logs, publishes and
 * keeps for stalls, link changes, algorithm SEI, packets and cross talk. RecordingLog is both the
 * host and the checkers' delegate: the inputs pass frames and packets to the checkers it holds,
 * and a detection goes back through the inputs to be published on the same object. A manual clock
 * makes durations and timestamps exact. In the calls here stream type 0 is video and 1 is audio,
 * the reverse of the StreamType number in the checkers' dictionaries.
 */
#include "quality/checkers/stream_inputs.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/value.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/tool.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

namespace brio {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

/// Stands in for the access log: one pull attempt, and what would be published.
class RecordingLog : public KRPStreamInputsHost, public KRPCheckerDelegate {
 public:
  KRPStreamCheckers currentStreamCheckers() override { return checkers; }
  std::optional<Date> firstFrameRenderedDate() override { return firstFrame; }
  int64_t latestAudioPacketDTS() override { return latestAudioDTS; }
  // The last audio DTS is kept by the host, so the inputs must read and write it through these two
  // calls to notice a step back.
  void setLatestAudioPacketDTS(int64_t DTS) override { latestAudioDTS = DTS; }
  void publishEvent(std::string_view eventKey, const Value& eventInfo) override {
    // The key arrives as a view, so it is copied into a string that stays valid after the call.
    published.emplace_back(std::string(eventKey), eventInfo);
  }
  void logPushStall(const KRPPushStall& stall) override { pushStalls.push_back(stall); }
  void logPushRenderStall(const KRPPushRenderStall& stall) override { pushRenderStalls.push_back(stall); }
  void appendPushRetryStall(int64_t milliseconds) override { pushRetryTotal += milliseconds; }
  void checker(KRPChecker& /*checker*/, const std::string& eventKey, const Value& eventInfo) override {
    // Detections are not recorded directly. They take the route through the inputs, so a test sees
    // what would really be published.
    inputs->checkerHasDetectedEvent(eventKey, eventInfo);
  }

  // Not owned. SetUp() must set it before a checker can report, since checker() uses it without a
  // null check.
  KRPAccessLogStreamInputs* inputs = nullptr;
  KRPStreamCheckers checkers;
  std::optional<Date> firstFrame;
  int64_t latestAudioDTS = kTimestampNoneYet;
  std::vector<std::pair<std::string, Value>> published;
  std::vector<KRPPushStall> pushStalls;
  std::vector<KRPPushRenderStall> pushRenderStalls;
  int64_t pushRetryTotal = 0;
};

class StreamInputs : public ::testing::Test {
 protected:
  void SetUp() override { log->inputs = &inputs; }

  // Without this call the host offers no checkers. The tests that skip it cover the inputs on
  // their own.
  void enableCheckers() {
    const Value configuration = {{"TransInfoCheck", {{"Enabled", 1}}}, {"SEICheck", {{"Enabled", 1}}}};
    log->checkers = {KRPAbnormalStreamChecker::checkerWithConfiguration(configuration),
                     KRPSEIChecker::checkerWithConfiguration(configuration)};
    // Reports go to the log, which forwards them to the inputs. Without a delegate here nothing
    // would reach the published list.
    log->checkers.abnormalStreamChecker->setDelegate(log);
    log->checkers.SEIChecker->setDelegate(log);
  }

  void settle() {
    get_checker_queue().waitUntilIdle();
    test::drainMainLoop();
  }

  test::ManualClock clock;
  std::shared_ptr<KRPPlayerItem> item = KRPPlayerItem::initWithURL(Url::parse("https://example.test/live/a.flv"));
  std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
  // Must stay below log and item: members are built in declaration order and this one takes both.
  // It is also destroyed before them.
  KRPAccessLogStreamInputs inputs{*log, item};
};

Value pushSEI(Value qos) { return {{"source", "QzLiveSDK_ios"}, {"push_qos", std::move(qos)}}; }

TEST_F(StreamInputs, ReportsThePushersSendStallOnceAFrameHasBeenShown) {
  const Value sei = pushSEI({{"video_stall", {{"2", {1}}}}, {"push_retry_stall", {300, 2}}});
  inputs.addPushBufferTime(2000);
  // No frame has been shown yet, so nothing is logged and the buffered time must survive for a
  // later update.
  inputs.logSEIDidUpdateFrom(Value(), sei);
  EXPECT_THAT(log->pushStalls, IsEmpty());
  EXPECT_EQ(inputs.pushBufferTime(), 2000) << "kept until a frame has been shown";

  log->firstFrame = currentDate();
  clock.advance(Seconds(3));
  inputs.logSEIDidUpdateFrom(Value(), sei);
  ASSERT_EQ(log->pushStalls.size(), 1U);
  // The send stall is the 2000 added above, not the 1 inside the SEI's list. The SEI has no
  // audio_stall entry, so the audio figure is 0.
  EXPECT_EQ(log->pushStalls[0].videoSendStallTime, 2000);
  EXPECT_EQ(log->pushStalls[0].audioSendStallTime, 0);
  EXPECT_EQ(log->pushStalls[0].durationSinceFirstFrame, 3000);
  EXPECT_EQ(log->pushStalls[0].seiSource, "QzLiveSDK_ios");
  EXPECT_EQ(log->pushStalls[0].pushRetryArray, (Value{300, 2}));
  EXPECT_EQ(log->pushRetryTotal, 2000);
  EXPECT_THAT(log->pushRenderStalls, IsEmpty());
  EXPECT_EQ(inputs.pushBufferTime(), 0);

  // The first report used up the buffered time, so the same SEI again has nothing to send and the
  // count stays at 1.
  inputs.logSEIDidUpdateFrom(Value(), sei);
  EXPECT_EQ(log->pushStalls.size(), 1U);
}

TEST_F(StreamInputs, ARenderStallHereReportsThePushersCaptureAndDropStalls) {
  log->firstFrame = currentDate();
  // Stands for a stall seen on the playing side. The next SEI update answers it with the pusher's
  // figures and clears the flag, as the last check shows.
  inputs.setIsHappenedRenderStall(true);
  inputs.logSEIDidUpdateFrom(Value(),
                             pushSEI({{"audio_stall", {{"0", {10, 20}}}}, {"video_stall", {{"0", {5}}, {"1", "x"}}}}));
  EXPECT_THAT(log->pushStalls, IsEmpty()) << "no stall time of its own to send";
  ASSERT_EQ(log->pushRenderStalls.size(), 1U);
  // The entries of a list are added up: 10 and 20 give 30. The text "x" is no list, and the drop
  // time comes out as 0.
  EXPECT_EQ(log->pushRenderStalls[0].audioCaptureStallTime, 30);
  EXPECT_EQ(log->pushRenderStalls[0].videoCaptureStallTime, 5);
  EXPECT_EQ(log->pushRenderStalls[0].videoDropStallTime, 0);
  EXPECT_TRUE(log->pushRenderStalls[0].pushRetryArray.is_null());
  EXPECT_FALSE(inputs.isHappenedRenderStall());
}

TEST_F(StreamInputs, PublishesLinkStartAndEndBetweenPusherAndOtherSources) {
  // app_data is JSON inside a string, so the channel id has to be parsed out of it.
  const Value pusher = {{"source", "QzLiveSDK_android"}, {"app_data", R"({"channel_id":"ch-1"})"}};
  const Value linked = {{"source", "mixer"}, {"app_data", R"({"channel_id":"ch-2"})"}};
  const Value consumer = {{"source", "Corvo"}};
  inputs.logLinkStateChangeWithOldSEI(pusher, linked);
  inputs.logLinkStateChangeWithOldSEI(linked, pusher);
  // These three changes publish nothing: a new source that is neither pusher nor link, a new SEI
  // without a source, and no old SEI to compare with. The two events before them both carry ch-2,
  // the linked side's channel, whichever side is old.
  inputs.logLinkStateChangeWithOldSEI(pusher, consumer);
  inputs.logLinkStateChangeWithOldSEI(pusher, {{"ts", 1}});
  inputs.logLinkStateChangeWithOldSEI(Value(), linked);
  EXPECT_THAT(log->published, ElementsAre(Pair("link", Value{{"channel_id", "ch-2"}, {"info", "start"}}),
                                          Pair("link", Value{{"channel_id", "ch-2"}, {"info", "end"}})));
}

/// An algorithm SEI payload (free of emulation-prevention patterns): "ALGO", two unread bytes, the item count, an
/// unread byte, the change flag, then items.
std::vector<uint8_t> algoSEI(uint16_t count, uint8_t changed, const std::vector<std::array<uint16_t, 3>>& items) {
  // Ten header bytes. The count is stored low byte first, so 65535 becomes 0xFF 0xFF and 2 becomes
  // 2, 0.
  std::vector<uint8_t> bytes = {
      'A', 'L', 'G', 'O', 'x', 'x', static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8), 0, changed};
  for (const auto& [length, type, value] : items) {
    for (const uint16_t number : {length, type, value}) {
      bytes.push_back(static_cast<uint8_t>(number));
      bytes.push_back(static_cast<uint8_t>(number >> 8));
    }
    // An item is three 16-bit numbers followed by as many filler bytes as its length says. A
    // reader must skip those to find the next item.
    bytes.insert(bytes.end(), length, 0xEE);
  }
  return bytes;
}

TEST_F(StreamInputs, KeepsAlgorithmSEIWithTheClientsOwnAlgorithms) {
  const auto player = KRPPlayer::create(1);
  // Player option and preference are set before the payload arrives, because the entry is put
  // together when updateBinarySei() runs.
  player->setValue(1, static_cast<int32_t>(KRPOption::keyForIdentifier(option::VideoProcessing)));
  item->player = player;
  item->preferences()->enableUseSDR2HDR = true;

  inputs.updateBinarySei(algoSEI(2, 1, {{2, 6, 1}, {1, 5, 0}}));
  ASSERT_EQ(inputs.algoSeiList().size(), 1U);
  // The entry is not a plain copy of the payload: type 6 was sent as 1 and is kept as "2", type 5
  // is kept as sent, and type 8 was not in the payload.
  EXPECT_EQ(parseJsonObject(inputs.algoSeiList()[0]),
            (Value{{"timestamp", test::ManualClock::kStartMs}, {"6", "2"}, {"5", "0"}, {"8", "1"}}));

  // A copy, because building the report uses the kept entries up. That is why the second call
  // gives "none".
  const std::string kept = inputs.algoSeiList()[0];
  EXPECT_EQ(parseJson(inputs.generateSeiReport()), Value::array({kept}));
  EXPECT_EQ(inputs.generateSeiReport(), "none");
}

TEST_F(StreamInputs, TakesAlgorithmSEIOnlyWhileThereIsRoomAndReason) {
  // One byte short of the ten-byte header.
  inputs.updateBinarySei(std::vector<uint8_t>(9, 1));
  EXPECT_THAT(inputs.algoSeiList(), IsEmpty()) << "too short";

  inputs.updateBinarySei(algoSEI(1, 0, {{1, 3, 7}}));
  // With the change flag at 0 the first payload is taken because the list is empty. This one finds
  // an entry there and is ignored, so the value stays 7.
  inputs.updateBinarySei(algoSEI(1, 0, {{1, 3, 8}}));
  ASSERT_EQ(inputs.algoSeiList().size(), 1U) << "an unchanged payload only counts while none is kept";
  EXPECT_EQ(parseJsonObject(inputs.algoSeiList()[0])["3"], "7");

  // These have the change flag set, so only the limit can stop them. Together with the entry above
  // at most 21 could be kept, so a limit beyond 21 would need a longer loop.
  for (int i = 0; i < 20; ++i) inputs.updateBinarySei(algoSEI(1, 1, {{1, 3, 9}}));
  EXPECT_EQ(inputs.algoSeiList().size(), KRPAccessLogStreamInputs::kMaxAlgoSeiEntries);
}

TEST_F(StreamInputs, ReadsAlgorithmItemsOnlyWithinThePayload) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    Value items;
  };
  // The full payload is 10 + 10 + 60006 = 60026 bytes. Cutting 59990 leaves 36, so the second item
  // keeps its six-byte head and 10 of its 60000 filler bytes.
  std::vector<uint8_t> truncated = algoSEI(3, 1, {{4, 1, 1}, {60000, 2, 2}});
  truncated.resize(truncated.size() - 59990);
  // The count is a claim by the sender, so reading has to stop at the end of the bytes. A zero
  // length ends the list, which hides type 3 behind it, while an item whose head is complete
  // counts even if its filler is cut. In the last case three bytes are too few for an item head,
  // and the entry is kept without items.
  const Case cases[] = {
      {"count larger than the items", algoSEI(65535, 1, {{1, 1, 4}}), {{"1", "4"}}},
      {"zero-length item ends the list", algoSEI(3, 1, {{1, 1, 4}, {0, 2, 5}, {1, 3, 6}}), {{"1", "4"}}},
      {"item length past the end", truncated, {{"1", "1"}, {"2", "2"}}},
      {"header cut short", {'A', 'L', 'G', 'O', 0, 0, 9, 0, 0, 1, 2, 0, 7}, Value::object()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty weak pointer means no player item, so no client settings mix with the payload's
    // items.
    KRPAccessLogStreamInputs fresh(*log, std::weak_ptr<KRPPlayerItem>());
    fresh.updateBinarySei(c.bytes);
    ASSERT_EQ(fresh.algoSeiList().size(), 1U);
    Value entry = parseJsonObject(fresh.algoSeiList()[0]);
    entry.erase("timestamp");
    EXPECT_EQ(entry, c.items);
  }
}

TEST_F(StreamInputs, RemovesEmulationPreventionBytes) {
  using Bytes = std::vector<uint8_t>;
  // A 3 after two zeros is dropped when the next byte is 3 or less, so 0 0 3 1 becomes 0 0 1.
  // Before a 4, or as the last byte, it stays. In 3 0 0 3 3 just the middle 3 goes: the first has
  // no zeros before it, and the last follows the dropped one.
  const std::pair<Bytes, Bytes> cases[] = {
      {{0, 0, 3, 1}, {0, 0, 1}},
      {{0, 0, 3, 4}, {0, 0, 3, 4}},
      {{0, 0, 3}, {0, 0, 3}},
      {{0, 0, 3, 0, 0, 3, 2}, {0, 0, 0, 0, 2}},
      {{}, {}},
      {{3, 0, 0, 3, 3}, {3, 0, 0, 3}},
  };
  for (const auto& [input, output] : cases) {
    EXPECT_EQ(KRPAccessLogStreamInputs::parseAntiCollisionCode(input), output);
  }
}

TEST_F(StreamInputs, FeedsFramesAndPacketsToTheCheckersAndPublishesTheirDetections) {
  enableCheckers();
  // The frame info carries the SEI as JSON text under StreamExternInfo, so the inputs have to
  // parse it before a checker can use it.
  const auto sei = [](int64_t index, Value transInfo) {
    return Value{{"StreamExternInfo", writeJson({{"sei_index", index}, {"trans_info", std::move(transInfo)}})}};
  };
  // PTS 0 to 47 make 48 received packets before the key frame at 48, against 50 sent. The packets
  // go in first so that rendering frame 48 finds the whole group.
  inputs.logPacketDidReceiveWithType(0, 0, 0, {{"contains_keyframe", 1}});
  for (int64_t pts = 1; pts < 48; ++pts) inputs.logPacketDidReceiveWithType(0, pts, pts, Value());
  inputs.logPacketDidReceiveWithType(0, 48, 48, {{"contains_keyframe", 1}});
  inputs.logFrameWillRenderWithType(0, 0, 0, sei(1, {{"index", 5}}));
  inputs.logFrameWillRenderWithType(0, 48, 48, sei(2, {{"index", 6}, {"sent_frames", 50}}));
  settle();
  ASSERT_EQ(log->published.size(), 1U);
  EXPECT_EQ(log->published[0].first, "stream_abnormal");
  EXPECT_EQ(log->published[0].second["received_frames"], 48);

  // The SEI text of the manager counts arrivals.
  inputs.logSEIDidUpdateFrom(Value(), {{"sei_index", 9}});
  // Still 1, although the rendered frames carried sei_index 1 and 2: indices count when the SEI
  // update arrives, not when a frame is rendered.
  EXPECT_EQ(log->checkers.SEIChecker->receivedIndexedSEICount(), 1U);
}

TEST_F(StreamInputs, MemoryStaysFlatHoweverLongTheStreamPlays) {
  enableCheckers();
  for (int64_t pts = 0; pts < 20000; ++pts) {
    inputs.logPacketDidReceiveWithType(0, pts, pts, Value());  // no key frame ever
    inputs.logPacketDidReceiveWithType(1, pts, pts, Value());
    // Audio frames alone are rendered, so no video frame helps to empty the queues while 20000 SEI
    // with a source come in.
    inputs.logFrameWillRenderWithType(1, pts, pts, {{"StreamExternInfo", R"({"source":"x","trans_info":{}})"}});
  }
  settle();
  EXPECT_LE(log->checkers.abnormalStreamChecker->queuedVideoPacketCount(), KRPChecker::kMaxQueuedEntries);
  EXPECT_LE(log->checkers.abnormalStreamChecker->queuedTransInfoCount(), KRPChecker::kMaxQueuedEntries);
  EXPECT_LE(log->checkers.SEIChecker->queuedReliableSEICount(), KRPChecker::kMaxQueuedEntries);
}

TEST_F(StreamInputs, PublishesAnAudioTimestampThatWentBack) {
  inputs.logPacketDidReceiveWithType(1, 1000, 1000, Value());
  // 900 after 1000 is the step back. The new value replaces the stored one even though it is
  // lower, so later packets are compared with 900.
  inputs.logPacketDidReceiveWithType(1, 900, 900, Value());
  inputs.logPacketDidReceiveWithType(0, 100, 100, Value());  // video doesn't count
  EXPECT_THAT(log->published,
              ElementsAre(Pair("timestamp_rollback", Value{{"latest_ts", 900}, {"previous_ts", 1000}})));
  EXPECT_EQ(log->latestAudioDTS, 900);
}

TEST_F(StreamInputs, SummarisesCrossTalk) {
  const Value live = {{"islive", 1}};
  const Value recorded = {{"islive", 0}};
  // One entry, or a value that is no list, gives -1. From two entries on, the result is 0 if all
  // are live and 1 otherwise; the plain string "live" is no object with islive set, so it counts
  // as not live.
  const std::pair<Value, int64_t> lists[] = {
      {Value::array({live}), -1},
      {Value::array({live, live}), 0},
      {Value::array({live, recorded}), 1},
      {Value::array({live, "live"}), 1},
      {"two", -1},
  };
  for (const auto& [list, type] : lists) {
    inputs.logCrossTalkInfo({{"crosstalk_info_list", list}}, Value());
    EXPECT_EQ(inputs.crossTalkInfo()["cross_talk_type"], type) << writeJson(list);
  }

  // Text fields that are missing or not strings become "none", as the number 4 for page_name
  // shows. The playback state comes from the second argument, and enginehash does not appear in
  // the result.
  inputs.logCrossTalkInfo({{"biz_domain", "shop"}, {"page_name", 4}, {"enginehash", "h"}},
                          {{"is_mute", 1}, {"play_back_state", 2}});
  EXPECT_EQ(inputs.crossTalkInfo(), (Value{{"is_mute", 1},
                                           {"play_back_state", 2},
                                           {"biz_domain", "shop"},
                                           {"block_name", "none"},
                                           {"pageName", "none"},
                                           {"playerViewTreeInfo", "none"},
                                           {"is_cross", 1},
                                           {"cross_talk_type", -1},
                                           {"happened_time", test::ManualClock::kStartMs}}));
}

}  // namespace
}  // namespace brio
