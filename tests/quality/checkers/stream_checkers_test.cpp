/*
 * Feeds the abnormal-stream checker and the SEI checker hand-made packets, SEI and rendering
 * infos, and compares what they report with expected values. Reports reach the delegate through
 * the main loop, so a test has to drain it before reading them; settle() also waits for the
 * checker queue first, for checks that run there. The delegate belongs to the fixture and outlives
 * the checkers a test makes. PTS values serve as plain frame numbers, so frame counts can be
 * worked out by hand.
 */
#include "quality/checkers/stream_checkers.h"

#include <limits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/value.h"
#include "tests/support/wait.h"

namespace brio {
namespace {

// Keeps reports in order of arrival. keys[i] belongs to reports[i] as long as neither vector is
// cleared on its own.
class RecordingDelegate : public KRPCheckerDelegate {
 public:
  void checker(KRPChecker& /*checker*/, const std::string& eventKey, const Value& eventInfo) override {
    keys.push_back(eventKey);
    reports.push_back(eventInfo);
  }
  std::vector<std::string> keys;
  std::vector<Value> reports;
};

// StreamType 1 marks video in these dictionaries. PTS and DTS are equal, so one number places a
// packet both in arrival and in display order.
KRPPacket videoPacket(int64_t PTS, bool keyframe = false) {
  return KRPPacket({{"StreamType", 1}, {"PTS", PTS}, {"DTS", PTS}, {"contains_keyframe", keyframe ? 1 : 0}});
}

KRPRenderingInfo videoFrame(int64_t PTS) {
  return KRPRenderingInfo::renderingInfoWithFrameInfo({{"StreamType", 1}, {"PTS", PTS}, {"DTS", PTS}});
}

KRPSEI transInfoSEI(int64_t PTS, Value transInfo) {
  return KRPSEI({{"source", "pusher"}, {"trans_info", std::move(transInfo)}}, PTS, PTS);
}

// The source sets this apart from an SEI holding just a ts, which the key frame test below expects
// to stay out of the reliable queue.
KRPSEI sourcedSEI(int64_t PTS) { return KRPSEI({{"source", "pusher"}}, PTS, PTS); }

// Carries no timestamps, because the arrival counts under test come from sei_index alone.
KRPSEI indexedSEI(int64_t index) { return KRPSEI({{"sei_index", index}}, kTimestampNoneYet, kTimestampNoneYet); }

class Checkers : public ::testing::Test {
 protected:
  template <class Checker>
  std::shared_ptr<Checker> make(const char* key) {
    // The key has to be the one this Checker type looks for. With the other checker's key the
    // factory returns null, and the next line would dereference it.
    auto checker = Checker::checkerWithConfiguration({{key, {{"Enabled", 1}}}});
    checker->setDelegate(delegate);
    return checker;
  }

  /// Lets queued checks and the reports they post run.
  void settle() {
    // The queue goes first: a check running there may still post a report, which a main loop
    // drained earlier would miss.
    get_checker_queue().waitUntilIdle();
    test::drainMainLoop();
  }

  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(Checkers, AreMadeOnlyWhenTheirCheckIsEnabledByANumber) {
  // A number or boolean other than zero enables the check. The string "1", a missing entry and a
  // bare string in place of the object do not.
  const std::pair<Value, bool> configurations[] = {
      {{{"Enabled", 1}}, true},    {{{"Enabled", true}}, true}, {{{"Enabled", 0}}, false},
      {{{"Enabled", "1"}}, false}, {Value::object(), false},    {"Enabled", false},
  };
  for (const auto& [check, made] : configurations) {
    SCOPED_TRACE(writeJson(check));
    EXPECT_EQ(KRPAbnormalStreamChecker::checkerWithConfiguration({{"TransInfoCheck", check}}) != nullptr, made);
    EXPECT_EQ(KRPSEIChecker::checkerWithConfiguration({{"SEICheck", check}}) != nullptr, made);
  }
  // Each checker reads its own key, so a configuration that enables the other check, or a null
  // one, makes nothing.
  EXPECT_FALSE(KRPAbnormalStreamChecker::checkerWithConfiguration({{"SEICheck", {{"Enabled", 1}}}}));
  EXPECT_FALSE(KRPSEIChecker::checkerWithConfiguration(Value()));
}

// One group of pictures from PTS 0 to 48: a key frame, `received - 1` frames after it, then the next key frame.
void feedGroup(KRPAbnormalStreamChecker& checker, int64_t received, Value last, Value current) {
  checker.appendReliableSEI(transInfoSEI(0, std::move(last)));
  checker.appendReceivedPacket(videoPacket(0, true));
  // The opening key frame counts as received and the closing one does not: with received = 48 the
  // loop adds PTS 1 to 47, giving 48 packets before PTS 48. A larger value would run past the
  // closing key frame.
  for (int64_t pts = 1; pts < received; ++pts) checker.appendReceivedPacket(videoPacket(pts));
  checker.appendReceivedPacket(videoPacket(48, true));
  checker.appendReliableSEI(transInfoSEI(48, std::move(current)));
  // Rendering comes last, so the packets and both trans infos are already queued when frame 48
  // closes the group.
  checker.appendRenderingInfo(videoFrame(0));
  checker.appendRenderingInfo(videoFrame(48));
}

TEST_F(Checkers, AbnormalStreamComparesReceivedFramesWithSentOnes) {
  const auto checker = make<KRPAbnormalStreamChecker>("TransInfoCheck");
  // Index 5 to 6 is a step of one, so the counts decide: 50 sent against 48 received means two
  // frames are missing, reported as type 0.
  feedGroup(*checker, 48, {{"index", 5}}, {{"index", 6}, {"sent_frames", 50}});
  test::drainMainLoop();
  ASSERT_EQ(delegate->reports.size(), 1U);
  EXPECT_EQ(delegate->keys[0], "stream_abnormal");
  EXPECT_EQ(delegate->reports[0], (Value{{"stream_type", "video"},
                                         {"type", 0},
                                         {"sent_frames", 50},
                                         {"received_frames", 48},
                                         {"cur_index", 6},
                                         {"last_index", 5}}));
  // The group is gone, and with it the trans info of its start.
  EXPECT_EQ(checker->queuedVideoPacketCount(), 1U);
  // What remains is the key frame and the trans info at PTS 48, which open the next group.
  EXPECT_EQ(checker->queuedTransInfoCount(), 1U);
}

TEST_F(Checkers, AbnormalStreamReportsByTransInfoIndexStep) {
  struct Case {
    int64_t lastIndex, currentIndex;
    Value sentFrames;
    std::optional<int64_t> type;
  };
  // With a step of one, 48 received frames match 48 sent, exceed 40 (type 1), and give type 0 when
  // no sent count came. A skipped index such as 5 to 8 is type 0, and a repeated or falling one is
  // type 1, even with matching counts. The last row's step does not fit in int64_t, so a plain
  // subtraction would overflow.
  const Case cases[] = {
      {5, 6, 48, std::nullopt},
      {5, 6, 40, 1},
      {5, 6, Value(), 0},
      {5, 8, 48, 0},
      {5, 5, 48, 1},
      {5, 2, 48, 1},
      {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 48, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lastIndex << " -> " << c.currentIndex);
    // The delegate is shared by the cases, so a report from the previous one would upset the size
    // check.
    delegate->reports.clear();
    const auto checker = make<KRPAbnormalStreamChecker>("TransInfoCheck");
    Value current = {{"index", c.currentIndex}};
    // The key is left out rather than set to null, so this case covers an SEI without a sent
    // count.
    if (!c.sentFrames.is_null()) current["sent_frames"] = c.sentFrames;
    feedGroup(*checker, 48, {{"index", c.lastIndex}}, current);
    test::drainMainLoop();
    if (!c.type) {
      EXPECT_THAT(delegate->reports, testing::IsEmpty());
      continue;
    }
    ASSERT_EQ(delegate->reports.size(), 1U);
    EXPECT_EQ(delegate->reports[0]["type"], *c.type);
    EXPECT_EQ(delegate->reports[0]["cur_index"], c.currentIndex);
  }
}

TEST_F(Checkers, AbnormalStreamIgnoresPacketsThatAreNotVideo) {
  const auto checker = make<KRPAbnormalStreamChecker>("TransInfoCheck");
  // Both packets claim a key frame, which leaves the missing or zero StreamType as the reason they
  // are refused.
  checker->appendReceivedPacket(KRPPacket({{"PTS", 0}, {"contains_keyframe", 1}}));
  checker->appendReceivedPacket(KRPPacket({{"StreamType", 0}, {"PTS", 0}, {"contains_keyframe", 1}}));
  EXPECT_EQ(checker->queuedVideoPacketCount(), 0U);
}

TEST_F(Checkers, AbnormalStreamCutsAPileOfPacketsBackToTheNewestKeyframe) {
  const auto checker = make<KRPAbnormalStreamChecker>("TransInfoCheck");
  checker->appendReliableSEI(transInfoSEI(0, {{"index", 1}}));
  // Key frames fall at PTS 0, 500 and 1000. Cutting back to the newest leaves PTS 1000 to 1199,
  // which is 200 packets, and drops the trans info at PTS 0.
  for (int64_t pts = 0; pts < 1200; ++pts) checker->appendReceivedPacket(videoPacket(pts, pts % 500 == 0));
  // Audio frames trim as well; nothing before the frame check has been rendered.
  checker->appendRenderingInfo(KRPRenderingInfo::renderingInfoWithFrameInfo({{"StreamType", 0}}));
  EXPECT_EQ(checker->queuedVideoPacketCount(), 200U);
  EXPECT_EQ(checker->queuedTransInfoCount(), 0U);
}

TEST_F(Checkers, EveryQueueStaysBoundedWhateverArrives) {
  constexpr int64_t kMany = 5000;
  const auto abnormal = make<KRPAbnormalStreamChecker>("TransInfoCheck");
  const auto sei = make<KRPSEIChecker>("SEICheck");
  for (int64_t pts = 0; pts < kMany; ++pts) {
    // Packets without a key frame and trans infos without frames: nothing else would ever shorten these.
    abnormal->appendReceivedPacket(videoPacket(pts));
    abnormal->appendReliableSEI(transInfoSEI(pts, {{"index", pts}}));
    // Key frames without frames, and SEI whose frames come before any key frame.
    sei->appendReceivedPacket(videoPacket(kMany + pts, true));
    sei->appendReliableSEI(sourcedSEI(pts));
  }
  sei->appendRenderingInfo(videoFrame(kMany - 1));
  settle();
  EXPECT_LE(abnormal->queuedVideoPacketCount(), KRPChecker::kMaxQueuedEntries);
  EXPECT_LE(abnormal->queuedTransInfoCount(), KRPChecker::kMaxQueuedEntries);
  // Exactly the limit: 5000 key frames arrived from PTS 5000 on, and the rendered frame at 4999
  // lies before them, so it uses none up.
  EXPECT_EQ(sei->queuedKeyframePacketCount(), KRPChecker::kMaxQueuedEntries);
  EXPECT_LE(sei->queuedReliableSEICount(), KRPChecker::kMaxQueuedEntries);
  // The oldest went: the first SEI seen is still the very first.
  EXPECT_EQ(sei->firstReliableSEI()->PTS(), 0);
}

TEST_F(Checkers, SEICheckerWantsAnSEIForEveryKeyframe) {
  const auto checker = make<KRPSEIChecker>("SEICheck");
  checker->appendReceivedPacket(videoPacket(0, true));
  checker->appendRenderingInfo(videoFrame(0));
  settle();
  EXPECT_THAT(delegate->reports, testing::IsEmpty()) << "one key frame before any SEI is no fault";

  // A second key frame without any SEI so far is the fault, reported once as type 2, and both key
  // frames leave the queue.
  checker->appendReceivedPacket(videoPacket(30, true));
  checker->appendRenderingInfo(videoFrame(30));
  settle();
  EXPECT_THAT(delegate->reports, testing::ElementsAre(Value{{"type", 2}}));
  EXPECT_EQ(checker->queuedKeyframePacketCount(), 0U);

  checker->appendReceivedPacket(videoPacket(60, true));
  checker->appendReliableSEI(sourcedSEI(60));
  checker->appendRenderingInfo(videoFrame(60));
  // The SEI at 95 does not sit on the key frame at 90, which gives type 3. The matching pair at 60
  // adds no report.
  checker->appendReceivedPacket(videoPacket(90, true));
  checker->appendReliableSEI(sourcedSEI(95));
  checker->appendRenderingInfo(videoFrame(95));
  checker->appendReliableSEI(KRPSEI({{"ts", 1}}, 120, 120));  // not reliable: never queued
  settle();
  EXPECT_TRUE(checker->isSEIAvailable());
  EXPECT_THAT(delegate->reports, testing::ElementsAre(Value{{"type", 2}}, Value{{"type", 3}}));
  EXPECT_EQ(checker->queuedReliableSEICount(), 0U);
}

TEST_F(Checkers, SEICheckerCountsIndexArrival) {
  const auto checker = make<KRPSEIChecker>("SEICheck");
  // Order of the values: expected, received, expected unique, received unique.
  const auto counters = [&] {
    return std::vector<uint64_t>{checker->expectedIndexedSEICount(), checker->receivedIndexedSEICount(),
                                 checker->expectedUniqueIndexedSEICount(), checker->receivedUniqueIndexedSEICount()};
  };
  checker->checkForArrivalRate(indexedSEI(3));
  EXPECT_THAT(counters(), testing::ElementsAre(1, 1, 1, 1));
  // Going from 3 to 6 expects three more SEI but receives one, so the counts become 4 and 2. The
  // gap shows in the counters and posts no report.
  checker->checkForArrivalRate(indexedSEI(6));
  EXPECT_THAT(counters(), testing::ElementsAre(4, 2, 4, 2));
  // The repeated 6 adds one to both plain counters and nothing to the unique ones. The fall to 1
  // adds one to all four, as if numbering had started again.
  checker->checkForArrivalRate(indexedSEI(6));
  checker->checkForArrivalRate(indexedSEI(1));
  EXPECT_THAT(counters(), testing::ElementsAre(6, 4, 5, 3));
  checker->checkForArrivalRate(sourcedSEI(0));  // no index: not counted
  EXPECT_EQ(checker->receivedIndexedSEICount(), 4U);
  test::drainMainLoop();
  EXPECT_THAT(delegate->reports, testing::ElementsAre(Value{{"type", 4}, {"cur_index", 3}, {"last_index", 3}},
                                                      Value{{"type", 4}, {"cur_index", 6}, {"last_index", 6}},
                                                      Value{{"type", 4}, {"cur_index", 1}, {"last_index", 6}}));
}

TEST_F(Checkers, SEIIndicesFromTheStreamCannotOverflowTheCounters) {
  // The smallest number itself stands for "no index".
  constexpr int64_t kLowest = std::numeric_limits<int64_t>::min() + 1;
  const auto checker = make<KRPSEIChecker>("SEICheck");
  checker->checkForArrivalRate(indexedSEI(kLowest));
  // The first index counts 1 and the step to the maximum is 2^64 - 2, so the sum is exactly the
  // largest uint64_t. Further arrivals must leave it there instead of wrapping to a small number.
  checker->checkForArrivalRate(indexedSEI(std::numeric_limits<int64_t>::max()));
  EXPECT_EQ(checker->expectedIndexedSEICount(), std::numeric_limits<uint64_t>::max());
  checker->checkForArrivalRate(indexedSEI(kLowest));
  checker->checkForArrivalRate(indexedSEI(std::numeric_limits<int64_t>::max()));
  EXPECT_EQ(checker->expectedIndexedSEICount(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(checker->receivedIndexedSEICount(), 4U);
}

TEST_F(Checkers, AReportOfAReleasedCheckerIsDropped) {
  auto checker = make<KRPSEIChecker>("SEICheck");
  checker->checkForArrivalRate(indexedSEI(1));
  checker->appendReceivedPacket(videoPacket(0, true));
  // The first index posts a report, as the counting test shows. Releasing the checker before
  // settle() leaves that report and the queued check to run without it.
  checker.reset();
  settle();
  EXPECT_THAT(delegate->reports, testing::IsEmpty());
}

}  // namespace
}  // namespace brio
