/*
 * Posts core notifications to two scripted cores and checks what reaches the access log's
 * statistics, its counters and the records it publishes. The fixture ties one log to an item of
 * the first player; the second player plays the same address, so a mistaken match would show.
 * Tests post by notification name with a dictionary and read the log's state back. The scripted
 * engine is shared by the process, hence the reset before the players prepare and again at the
 * end.
 */
#include "quality/core_notifications.h"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core_keys.h"
#include "platform/value.h"
#include "player/player.h"
#include "quality/access_log.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted/scripted_engine.h"

namespace brio {
namespace {

using std::chrono::milliseconds;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// The time holds two colons of its own, so the name has to end at the first one: Date, then the
// whole rest up to GMT.
constexpr char kDateLine[] = "Date: Tue, 29 Dec 2026 08:30:00 GMT";

class CoreNotifications : public ::testing::Test {
 protected:
  CoreNotifications() {
    test::scriptedEngine().reset();
    // The order fixes which core is which: own prepares first and other second, and the accessors
    // below take cores()[0] and cores()[1] by position.
    for (const auto& facade : {own, other}) {
      facade->replaceCurrentURLWithPlayURL(Url::parse("http://127.0.0.1/live/stream-1_hd.flv"), {});
      facade->prepareToPlay();
    }
    item = KRPPlayerItem::initWithURL(Url::parse("http://127.0.0.1/live/stream-1_hd.flv"));
    item->player = own;
    log = KRPPlayerItemAccessLog::initWithPlayerItem(item);
    recording = log->observeCurrentAccessLogInfo([this](const Value& record) { records.push_back(record); });
    log->logPlaybackStartWithNEQInfo(Value());
    records.clear();  // the play's own start
  }
  ~CoreNotifications() override { test::scriptedEngine().reset(); }

  test::ScriptedCore& ownCore() { return *test::scriptedEngine().cores()[0]; }
  test::ScriptedCore& otherCore() { return *test::scriptedEngine().cores()[1]; }
  KRPPlayerItemAccessLog::StatisticsPtr statistics() { return log->statisticsData(); }
  void render() { log->logStartRender(); }
  void vqScore(const Value& result) {
    ownCore().post("QzPlayerVQScoreResultNotification", {{"vqscore_result", result.dump()}});
  }

  test::ManualClock clock;
  std::shared_ptr<KRPPlayer> own = KRPPlayer::create(1);
  std::shared_ptr<KRPPlayer> other = KRPPlayer::create(1);
  std::shared_ptr<KRPPlayerItem> item;
  std::shared_ptr<KRPPlayerItemAccessLog> log;
  Subscription recording;
  std::vector<Value> records;
};

TEST_F(CoreNotifications, OnlyTheOwnCoresNotificationsAreTaken) {
  item->preferences()->vqscoreConfig = Value{{"EnableReportInstantly", 1}};
  struct Case {
    const char* name;
    Value userInfo;
    std::function<bool()> taken;
  };
  // The cases share one log, so their order counts. The parameter-set case waits for a non-empty
  // records list and must stay ahead of the score case, which publishes a record at once under the
  // configuration above. No first frame is rendered here, as the missing-render case needs.
  const Case cases[] = {
      {"QzPlayerPlayspeedDidChangeNotification",
       {{"new", 1.5}},
       [&] { return !statistics()->playSpeedChangeEvents().empty(); }},
      {"QzPlayerResponseHeadersDidGetNotification",
       {{"info", "Server: a"}},
       [&] { return statistics()->currentPullStreamEvent()->responseHeaders.has_value(); }},
      {"QzPlayerAudioSilenceDetected", Value::object(), [&] { return log->silenceDetectedCount == 1; }},
      {"QzPlayerDidReceiveVideoCodecParameterSet", {{"parameter_set", "sps"}}, [&] { return !records.empty(); }},
      {"QzPlayerNoVARenderBeforeFirstFrameNotification",
       {{"norender_type", 2}},
       [&] { return statistics()->noVARenderBeforeFirstFrame == 2; }},
      {"QzPlayerAVOutsyncStartNotification", {{"timestamp", 10}}, [&] { return log->avOutSyncEvent != nullptr; }},
      {"QzPlayerVQScoreResultNotification",
       {{"vqscore_result", R"({"kVQScoreInfoResult": 70})"}},
       [&] { return log->vqscoreIndex == 1; }},
      {"QzPlayerDidReciveAudioMetricResultNotification",
       {{"audioMetricResult", R"({"score": 3})"}},
       [&] { return !statistics()->audioMetricBeforeAEEffect()->metricLogInfo().is_null(); }},
  };
  for (const auto& c : cases) {
    // The foreign core goes first because a predicate stays true once own's notification is taken;
    // the other way round this check would fail for the wrong reason.
    otherCore().post(c.name, c.userInfo);
    EXPECT_FALSE(c.taken()) << c.name << " of another player's core";
    ownCore().post(c.name, c.userInfo);
    EXPECT_TRUE(c.taken()) << c.name;
  }
}

TEST_F(CoreNotifications, ResponseHeadersKeepValuesThatHoldColons) {
  // Lines end in CRLF or LF, and spaces around a value are trimmed. The blank line and the one
  // without a colon add no entry, so three headers result.
  ownCore().post("QzPlayerResponseHeadersDidGetNotification",
                 {{"info", std::string("Server: nginx\r\n") + kDateLine + "\nX-Cache:HIT \n\nno header here"}});
  const auto current = statistics()->currentPullStreamEvent();
  EXPECT_EQ(current->responseHeaders,
            (Headers{{"Server", "nginx"}, {"Date", "Tue, 29 Dec 2026 08:30:00 GMT"}, {"X-Cache", "HIT"}}));

  ownCore().post("QzPlayerResponseHeadersDidGetNotification", {{"info", "via: a\nVia: b\nx-server-ip: 10.0.0.1\n"}});
  EXPECT_EQ(current->responseHeaders, (Headers{{"via", "b"}, {"x-server-ip", "10.0.0.1"}}))
      << "a later line replaces an earlier one of the same name in any case";
  EXPECT_EQ(headerValue(*current->responseHeaders, "X-Server-Ip"), "10.0.0.1");

  // Each notification replaces the whole set. Text without a header still counts as an answer: the
  // field becomes an empty set, neither unset nor left at the two headers before.
  ownCore().post("QzPlayerResponseHeadersDidGetNotification", {{"info", "garbage"}});
  EXPECT_EQ(current->responseHeaders, Headers());
}

TEST_F(CoreNotifications, OutOfSyncPeriodsPairTheirStartAndEnd) {
  render();
  ownCore().answerString(204, "pts 10-90");
  ownCore().post("QzPlayerAVOutsyncEndNotification", {{"timestamp", 5}});  // no start: only logged
  EXPECT_THAT(statistics()->avOutSyncEvents(), IsEmpty());

  // The second start falls into an open period and changes nothing: the start pts stays 10. The
  // length comes from the clock, 400 ms, and not from the timestamps, whose difference is 90 - 10
  // = 80.
  ownCore().post("QzPlayerAVOutsyncStartNotification", {{"timestamp", 10}});
  ownCore().post("QzPlayerAVOutsyncStartNotification", {{"timestamp", 20}});
  clock.advance(milliseconds(400));
  ownCore().post("QzPlayerAVOutsyncEndNotification", {{"timestamp", 90}});
  const auto periods = statistics()->avOutSyncEvents();
  ASSERT_THAT(periods, SizeIs(1));
  EXPECT_EQ(periods[0]->avOutSyncStartPts, 10);
  EXPECT_EQ(periods[0]->avOutSyncEndPts, 90);
  EXPECT_EQ(periods[0]->avOutSyncPtsInfo, "pts 10-90");
  EXPECT_EQ(periods[0]->duration(), 400);
  EXPECT_THAT(log->previousObservedData()->avOutSyncEvents, SizeIs(1));
  EXPECT_EQ(log->avOutSyncEvent, nullptr);
}

TEST_F(CoreNotifications, InstantVQScoresArePublished) {
  item->preferences()->vqscoreConfig = Value{{"EnableReportInstantly", 1}};
  ownCore().answerInt(core_key::DownloadSpeed, 250'000);
  // Scale type 1 is translated to 2.0, and the download speed becomes 250000 * 8 / 1000 = 2000.
  // With the effect flag true, the result is repeated as the after-effect score; the next test
  // sends no flag and reads -1 there.
  vqScore({{"kVQScoreEnableProcessEffect", true},
           {"kVQScoreInfoResult", 80},
           {"kVQScoreInfoSRScaleType", 1},
           {"kVQScoreInfoSharpenUsed", true},
           {"kVQScoreInfoSDR2HDR", "yes"}});
  ASSERT_THAT(records, SizeIs(1));
  const Value& record = records[0];
  EXPECT_EQ(textAt(record, "event_key"), "vqscore_report");
  EXPECT_EQ(doubleAt(record, "vqscore_result"), 80.0);
  EXPECT_EQ(doubleAt(record, "vqscore_result_after_effect"), 80.0);
  EXPECT_EQ(doubleAt(record, "sr_scale_type"), 2.0);
  EXPECT_EQ(doubleAt(record, "sr_scale_type_float"), 2.0);
  EXPECT_EQ(int64At(record, "sharpen_used"), 1);
  EXPECT_EQ(member(record, "is_hdr"), Value(false)) << "a text is no truth value";
  EXPECT_EQ(int64At(record, "download_speed"), 2000);
  EXPECT_EQ(int64At(record, "index"), 1);
  EXPECT_EQ(log->vqscoreInfoList, std::nullopt) << "nothing kept for the stop";
}

TEST_F(CoreNotifications, LaterVQScoresAreKeptForTheStop) {
  item->preferences()->vqscoreConfig = Value::object();
  item->presentationSize = Size{1280.7, 720.2};
  // Scale type 7 has no scale and reads -1. The size is cut to whole pixels, 1280.7 to 1280.
  vqScore({{"kVQScoreInfoResult", 61.5}, {"kVQScoreInfoSRScaleType", 7}});
  vqScore({{"kVQScoreInfoSharpenUsed", 1}});
  EXPECT_THAT(records, IsEmpty());
  ASSERT_TRUE(log->vqscoreInfoList);
  const std::vector<Value>& kept = *log->vqscoreInfoList;
  ASSERT_THAT(kept, SizeIs(2));
  const Value& first = kept[0];
  EXPECT_EQ(doubleAt(first, "vqscore_result"), 61.5);
  EXPECT_EQ(doubleAt(first, "vqscore_result_after_effect"), -1.0);
  EXPECT_EQ(doubleAt(first, "sr_scale_type"), -1.0);
  EXPECT_FALSE(hasMember(first, "sr_scale_type_float"));
  EXPECT_EQ(int64At(first, "width"), 1280);
  EXPECT_EQ(int64At(first, "height"), 720);
  EXPECT_EQ(textAt(first, "stream_suffix"), "hd");
  // The kept form is not the published one: sharpening is the boolean use_sharpen here and the
  // number sharpen_used there.
  EXPECT_EQ(member(kept[1], "use_sharpen"), Value(true));
  EXPECT_EQ(int64At(kept[1], "index"), 2);
}

TEST_F(CoreNotifications, VQScoresNeedAConfigurationAndADictionary) {
  vqScore({{"kVQScoreInfoResult", 70}});  // no configuration
  item->preferences()->vqscoreConfig = Value::object();
  ownCore().post("QzPlayerVQScoreResultNotification", {{"vqscore_result", "[70]"}});
  ownCore().post("QzPlayerVQScoreResultNotification", Value::object());
  EXPECT_EQ(log->vqscoreIndex, 0);
  // The list for the stop record is made before the result is read, so it exists, empty.
  EXPECT_EQ(log->vqscoreInfoList, std::vector<Value>());
}

TEST_F(CoreNotifications, SuperResolutionScales) {
  // The index is a code and not a rank: 0 gives 1.5 while 2 gives 1.1. Numbers outside 0 to 5 give
  // -1, as 6 and -1 show on either side.
  const std::pair<int64_t, double> cases[] = {{0, 1.5}, {1, 2.0}, {2, 1.1},  {3, 1.2},
                                              {4, 1.3}, {5, 1.4}, {6, -1.0}, {-1, -1.0}};
  for (const auto& [index, scale] : cases) {
    EXPECT_EQ(KRPAccessLogNotifications::convertFloatSrScaleType(index), scale) << index;
  }
}

TEST_F(CoreNotifications, MissingRenderIsFiledByWhetherTheFirstFrameWasShown) {
  ownCore().post("QzPlayerNoVARenderStartNotification", {{"norender_type", 1}});
  EXPECT_EQ(statistics()->noVARenderInPlaying, -1) << "nothing before the first frame";
  render();
  // The log's own state decides, not the notification's name: after render() even this one lands
  // in noVARenderInPlaying. The type 1 posted earlier was filed in neither field. The latest type
  // wins, 3 and then 2.
  ownCore().post("QzPlayerNoVARenderBeforeFirstFrameNotification", {{"norender_type", 3}});
  EXPECT_EQ(statistics()->noVARenderBeforeFirstFrame, -1);
  EXPECT_EQ(statistics()->noVARenderInPlaying, 3);
  ownCore().post("QzPlayerNoVARenderStartNotification", {{"norender_type", 2}});
  EXPECT_EQ(statistics()->noVARenderInPlaying, 2);
}

TEST_F(CoreNotifications, AudioMetricsGoBeforeOrAfterTheEffects) {
  // The flag picks the metric behind the effects. The second post has no flag, so it concerns the
  // one before them, which stays null because its text doesn't parse.
  ownCore().post("QzPlayerDidReciveAudioMetricResultNotification",
                 {{"audioMetricResult", R"({"snr": 30})"}, {"audioMetricAfterEffect", 1}});
  ownCore().post("QzPlayerDidReciveAudioMetricResultNotification", {{"audioMetricResult", "not json"}});
  EXPECT_FALSE(statistics()->audioMetricAfterAEEffect()->metricLogInfo().is_null());
  EXPECT_TRUE(statistics()->audioMetricBeforeAEEffect()->metricLogInfo().is_null());
}

}  // namespace
}  // namespace brio
