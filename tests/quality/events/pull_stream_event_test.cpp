/*
 * Checks the record kept for one attempt at pulling a stream: which class the factory builds for a
 * player item, how the milestones turn into a duration, and how they come out as the flat
 * dictionary of logInfo(). Most cases build an event directly, write dates to it or call its
 * setters, and read the result through getters or the dictionary. Stalls, bitrate switches,
 * preview periods and the server address are accumulated on the same event, so within a case the
 * order of calls matters. Time comes from the fixture's manual clock, which lets the expected
 * values be exact offsets from kStart.
 */
#include "quality/events/pull_stream_event.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/tool.h"
#include "tests/support/manual_clock.h"

namespace brio {
namespace {

using std::chrono::milliseconds;
using ::testing::IsSupersetOf;
using ::testing::SizeIs;

constexpr int64_t kStart = test::ManualClock::kStartMs;

// Turns the dictionary into a plain vector of its keys, so that the size and superset matchers can
// check which keys exist apart from their values.
std::vector<std::string> keysOf(const Value& dictionary) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : dictionary.items()) keys.push_back(key);
  return keys;
}

std::shared_ptr<KRPPlayerItem> itemWithFormat(const std::string& url, const std::string& format) {
  auto item = KRPPlayerItem::initWithURL(Url::parse(url));
  item->preferences()->setFormatType(format);
  return item;
}

class PullStreamEvent : public ::testing::Test {
 protected:
  void advance(int64_t ms) { clock.advance(milliseconds(ms)); }
  // GoogleTest builds a new fixture for each test, so every case starts again at kStart and must
  // count only its own advance() calls.
  test::ManualClock clock;
};

TEST_F(PullStreamEvent, FactoryChoosesTheClassByFormat) {
  // No item, an item created without a URL and an item given an empty optional URL all yield null
  // instead of some default class, so a caller has to test the result before using it.
  EXPECT_EQ(KRPPlayerItemAccessLogPullStreamEvent::pullStreamEventWithPlayerItem(nullptr), nullptr);
  EXPECT_EQ(KRPPlayerItemAccessLogPullStreamEvent::pullStreamEventWithPlayerItem(KRPPlayerItem::create()), nullptr);
  EXPECT_EQ(
      KRPPlayerItemAccessLogPullStreamEvent::pullStreamEventWithPlayerItem(KRPPlayerItem::initWithURL(std::nullopt)),
      nullptr);

  const auto rts = KRPPlayerItemAccessLogPullStreamEvent::pullStreamEventWithPlayerItem(
      itemWithFormat("http://127.0.0.1/live/a.sdp", "lls"));
  EXPECT_NE(dynamic_cast<KRPPlayerItemAccessLogRTSPullStreamEvent*>(rts.get()), nullptr);
  ASSERT_TRUE(rts->playURL);
  EXPECT_EQ(rts->playURL->absoluteString(), "http://127.0.0.1/live/a.sdp");

  const auto cmaf = KRPPlayerItemAccessLogPullStreamEvent::pullStreamEventWithPlayerItem(
      itemWithFormat("http://127.0.0.1/live/a.mpd", "cmaf"));
  EXPECT_NE(dynamic_cast<KRPPlayerItemAccessLogCMAFPullStreamEvent*>(cmaf.get()), nullptr);

  const auto flv = KRPPlayerItemAccessLogPullStreamEvent::pullStreamEventWithPlayerItem(
      itemWithFormat("http://127.0.0.1/live/a.flv", "flv"));
  EXPECT_NE(dynamic_cast<KRPPlayerItemAccessLogHTTPPullStreamEvent*>(flv.get()), nullptr);
  // The HTTP cast above would also succeed for a subclass, so this second cast is needed to show
  // that plain flv doesn't end up as the LLASH class.
  EXPECT_EQ(dynamic_cast<KRPPlayerItemAccessLogLLASHPullStreamEvent*>(flv.get()), nullptr);
}

TEST_F(PullStreamEvent, RunsFromPullStartToFirstFrame) {
  KRPPlayerItemAccessLogHTTPPullStreamEvent event;
  event.pullStreamStartDate = currentDate();
  advance(400);
  // With no first frame date the attempt counts as ongoing and its duration runs up to the
  // present: 400 ms after the start it is 400.
  EXPECT_TRUE(event.isOngoing());
  EXPECT_EQ(event.duration(), 400);
  EXPECT_FALSE(event.isFirstFrameViewed());

  event.firstFrameRenderedDate = currentDate();
  // These 5000 ms pass after the first frame, so they must not count; the duration stays at the
  // 400 ms between the two milestones.
  advance(5000);
  EXPECT_FALSE(event.isOngoing());
  EXPECT_TRUE(event.isFirstFrameViewed());
  EXPECT_EQ(event.duration(), 400);

  // start and end keep to the attempt's own milestones.
  KRPPlayerItemAccessLogHTTPPullStreamEvent other;
  // start() stamps the clock's present time, here 400 + 5000 ms after kStart.
  other.start();
  EXPECT_EQ(krp_timestamp(other.pullStreamStartDate), kStart + 5400);
  // No frame date was assigned to this event, yet end() makes it count as viewed: ending an
  // attempt fills the same milestone that a rendered first frame does.
  other.end();
  EXPECT_TRUE(other.isFirstFrameViewed());
}

TEST_F(PullStreamEvent, FreshLogInfoHoldsEveryKeyAtZero) {
  KRPPlayerItemAccessLogHTTPPullStreamEvent http;
  const Value info = http.logInfo();
  // An event without milestones still lists each key, with 0 for what hasn't happened. The exact
  // count means that adding or dropping a log key must be matched here and in the CMAF sum below.
  EXPECT_THAT(keysOf(info), SizeIs(26));
  for (const auto& [key, value] : info.items()) EXPECT_EQ(value, 0) << key;
  EXPECT_THAT(keysOf(info), IsSupersetOf({"start", "hit_cache", "3xx_happen_time", "find_stream_info_start",
                                          "find_stream_info_end", "tcp_connect_end", "tcp_first_package_end"}));

  KRPPlayerItemAccessLogCMAFPullStreamEvent cmaf;
  const Value cmafInfo = cmaf.logInfo();
  // The CMAF event keeps the 26 keys of the HTTP one and adds 19 of its own, 45 in all.
  EXPECT_THAT(keysOf(cmafInfo), SizeIs(26 + 19));
  for (const auto& [key, value] : cmafInfo.items()) EXPECT_EQ(value, 0) << key;
  EXPECT_THAT(keysOf(cmafInfo), IsSupersetOf({"enable_async", "cmaf_mpd_dns_analysis_end", "video_dns_analysis_end",
                                              "video_tcp_connect_time", "video_tcp_first_packet_time"}));

  KRPPlayerItemAccessLogRTSPullStreamEvent rts;
  const Value rtsInfo = rts.logInfo();
  // The RTS event has its own base of 24 keys plus 18, without the TCP connect key. It gets no
  // all-zero loop because rtc_use_sdk_dns starts at 1.
  EXPECT_THAT(keysOf(rtsInfo), SizeIs(24 + 18));
  EXPECT_EQ(rtsInfo["rtc_use_sdk_dns"], 1);
  EXPECT_FALSE(rtsInfo.contains("tcp_connect_end"));
}

TEST_F(PullStreamEvent, LogInfoReadsTheMilestones) {
  KRPPlayerItemAccessLogCMAFPullStreamEvent event;
  event.pullStreamStartDate = krp_dateWithTimestamp(kStart);
  // One date can feed two keys: this one appears as both the player's and the video's DNS end, and
  // the two TCP dates below are doubled in the same way.
  event.playerDNSFinishedDate = krp_dateWithTimestamp(kStart + 10);
  event.setTCPConnectedDate(krp_dateWithTimestamp(kStart + 20));
  event.TCPFirstPacketArrivedDate = krp_dateWithTimestamp(kStart + 30);
  event.firstFrameRenderedDate = krp_dateWithTimestamp(kStart + 90);
  event.audioDNSAnalysisEnd = krp_dateWithTimestamp(kStart + 15);
  event.enableAsync = 1;
  event.isDNSCacheHitted = true;
  // Despite the name this holds a plain number, not a date. It is logged unchanged under two keys,
  // player_open_input_start and find_stream_info_start.
  event.playerOpenInputStartDate = 77;
  event.redirectHappenTimeDate = 88;
  const Value info = event.logInfo();
  EXPECT_EQ(info["start"], kStart);
  EXPECT_EQ(info["player_dns_analysis_end"], kStart + 10);
  EXPECT_EQ(info["video_dns_analysis_end"], kStart + 10);
  EXPECT_EQ(info["tcp_connect_end"], kStart + 20);
  EXPECT_EQ(info["video_tcp_connect_time"], kStart + 20);
  EXPECT_EQ(info["video_tcp_first_packet_time"], kStart + 30);
  EXPECT_EQ(info["tcp_first_package_end"], kStart + 30);
  EXPECT_EQ(info["first_frame_render_end"], kStart + 90);
  EXPECT_EQ(info["audio_dns_analysis_end"], kStart + 15);
  EXPECT_EQ(info["enable_async"], 1);
  EXPECT_EQ(info["hit_cache"], 1);
  EXPECT_EQ(info["player_open_input_start"], 77);
  EXPECT_EQ(info["find_stream_info_start"], 77);
  EXPECT_EQ(info["3xx_happen_time"], 88);
}

TEST_F(PullStreamEvent, UdpTransportsConnectWhenResolved) {
  // The mixed-case spelling shows that the scheme is compared without regard to case.
  for (const char* url : {"httpq://127.0.0.1/a.flv", "HtTpQ://127.0.0.1/a.flv", "httpk://127.0.0.1/a.flv"}) {
    KRPPlayerItemAccessLogHTTPPullStreamEvent event;
    event.playURL = Url::parse(url);
    event.playerDNSFinishedDate = krp_dateWithTimestamp(kStart + 5);
    // The connect date of kStart + 50 is given but not reported: for these schemes the DNS end,
    // kStart + 5, takes its place. The plain http event below reports its own kStart + 50.
    event.setTCPConnectedDate(krp_dateWithTimestamp(kStart + 50));
    const Value info = event.logInfo();
    EXPECT_EQ(info["tcp_connect_end"], info["player_dns_analysis_end"]) << url;
    EXPECT_EQ(info["tcp_connect_end"], kStart + 5) << url;
  }
  KRPPlayerItemAccessLogHTTPPullStreamEvent tcp;
  tcp.playURL = Url::parse("http://127.0.0.1/a.flv");
  tcp.setTCPConnectedDate(krp_dateWithTimestamp(kStart + 50));
  EXPECT_EQ(tcp.logInfo()["tcp_connect_end"], kStart + 50);
}

TEST_F(PullStreamEvent, ChloCountFreezesAtTheFirstFrame) {
  KRPPlayerItemAccessLogHTTPPullStreamEvent event;
  // -1 means that no count has been set yet, which keeps it apart from a real count of 0.
  EXPECT_EQ(event.currentChloCount(), -1);
  event.setCurrentChloCount(2);
  EXPECT_EQ(event.currentChloCount(), 2);
  // updateChlo() latches the current count as the first frame's. The later 7 is then ignored, so
  // both getters still answer 2.
  event.updateChlo();
  event.setCurrentChloCount(7);
  EXPECT_EQ(event.currentChloCount(), 2);
  EXPECT_EQ(event.firstFrameChloCount(), 2);
}

TEST_F(PullStreamEvent, FirstDTSIsTheFirstOneSet) {
  KRPPlayerItemAccessLogHTTPPullStreamEvent event;
  EXPECT_EQ(event.firstAudioPacketDTS(), kTimestampNoneYet);
  // 0 is a valid timestamp, which is why the unset state needs a sentinel of its own. If 0 meant
  // unset, the 40 that follows would wrongly become the first DTS.
  event.setLatestAudioPacketDTS(0);
  event.setLatestAudioPacketDTS(40);
  EXPECT_EQ(event.firstAudioPacketDTS(), 0);
  EXPECT_EQ(event.latestAudioPacketDTS(), 40);

  event.setLatestRenderingAudioFrameDTS(100);
  event.setLatestRenderingAudioFrameDTS(140);
  EXPECT_EQ(event.firstRenderingAudioFrameDTS(), 100);
  EXPECT_EQ(event.latestRenderingAudioFrameDTS(), 140);
}

TEST_F(PullStreamEvent, StallSums) {
  KRPPlayerItemAccessLogHTTPPullStreamEvent event;
  auto early = std::make_shared<KRPPlayerItemAccessLogStallEvent>();
  // This stall is entered in several sums at once: before the first frame, in preview and, through
  // reason 0, network. The late one has none of these marks and a different reason, so it reaches
  // only the general sum.
  early->isHappenedBeforeFirstFrame = true;
  early->isHappenedInPreview = true;
  early->reason = 0;
  early->start();
  advance(300);
  early->end();
  auto late = std::make_shared<KRPPlayerItemAccessLogStallEvent>();
  late->reason = 1;
  late->start();
  advance(100);  // still ongoing: counts up to now
  event.appendStallEvent(early);
  event.appendStallEvent(late);
  // A null event is dropped: the total stays 2 and the latest stall is still the late one.
  event.appendStallEvent(nullptr);

  // Type 1 adds to the video sum and type 0 to the audio sum. Type 7 belongs to neither, so its
  // 1000 ms show up in no total although the event stays in the list of three.
  auto video = std::make_shared<KRPPlayerItemAccessLogRenderStallEvent>(1, 40);
  video->isHappenedInPreview = true;
  event.appendRenderStallEvent(video);
  event.appendRenderStallEvent(std::make_shared<KRPPlayerItemAccessLogRenderStallEvent>(0, 25));
  event.appendRenderStallEvent(std::make_shared<KRPPlayerItemAccessLogRenderStallEvent>(7, 1000));

  const KRPItemStallInfomation info = event.stallBaseInfomation();
  EXPECT_EQ(info.stallBeforeFirstFrame.time, 300);
  EXPECT_EQ(info.stallBeforeFirstFrame.count, 1);
  EXPECT_EQ(info.stallInPreview.time, 300);
  EXPECT_EQ(info.networkStall.time, 300);
  EXPECT_EQ(info.networkStall.count, 1);
  // The general sum leaves out the stall from before the first frame: it is 100 ms and one stall,
  // not 400 and two, while totalStallCount() counts both.
  EXPECT_EQ(info.stall.time, 100);
  EXPECT_EQ(info.stall.count, 1);
  EXPECT_EQ(info.videoRenderStall.time, 40);
  EXPECT_EQ(info.videoRenderStallInPreview.count, 1);
  EXPECT_EQ(info.audioRenderStall.time, 25);
  EXPECT_EQ(info.audioRenderStallInPreview.count, 0);

  EXPECT_EQ(event.totalStallCount(), 2);
  EXPECT_EQ(event.latestStallEvent(), late);
  EXPECT_THAT(event.renderStallEvents(), SizeIs(3));
}

TEST_F(PullStreamEvent, BitrateSwitchSummary) {
  KRPPlayerItemAccessLogHTTPPullStreamEvent event;
  EXPECT_EQ(event.videoBitrateSwitchInfo(), "");
  auto first = std::make_shared<KRPPlayerItemAccessLogVideoBitrateSwitchEvent>();
  first->bitrateDidSwitchFrom(500, 1000);
  advance(2000);
  auto second = std::make_shared<KRPPlayerItemAccessLogVideoBitrateSwitchEvent>();
  second->bitrateDidSwitchFrom(1000, 2000);
  event.appendBitrateSwitchEvent(first);
  event.appendBitrateSwitchEvent(second);
  // Each switch contributes the bitrate it went to and the time it happened, in the order
  // appended, with a comma after the last entry too.
  EXPECT_EQ(event.videoBitrateSwitchInfo(), fmt::format("1000:{},2000:{},", kStart, kStart + 2000));
}

TEST_F(PullStreamEvent, PreviewTimeCountsEachPeriodOnce) {
  KRPPlayerItemAccessLogHTTPPullStreamEvent event;
  event.setStartPreviewDate(currentDate());
  advance(500);
  event.pullStreamStartDate = currentDate();  // a period opened before the attempt counts from its start
  advance(300);
  // The period is still open, so it counts up to now: 800 ms since the preview began, less the 500
  // ms before the attempt, gives 300.
  EXPECT_EQ(event.getPlayTimePreview(), 300);
  EXPECT_TRUE(event.startPreviewDate());
  event.endPreview();
  advance(1000);
  // The first call closed the period and cleared its start date. This second one finds nothing
  // open, so the 1000 ms in between add nothing.
  event.endPreview();
  EXPECT_EQ(event.getPlayTimePreview(), 300);
  EXPECT_FALSE(event.startPreviewDate());
}

TEST_F(PullStreamEvent, ServerAddressRemembersWhereItCameFrom) {
  KRPPlayerItemAccessLogHTTPPullStreamEvent fromCore;
  EXPECT_TRUE(fromCore.isServerAddressFromPlayerCore());
  int asked = 0;
  // Counts how often the core is asked, which shows that a second update doesn't query it again
  // once an address is known.
  const auto core = [&asked]() -> std::optional<std::string> {
    ++asked;
    return "127.0.0.2";
  };
  fromCore.updateServerAddress(core);
  fromCore.updateServerAddress(core);  // a second snapshot keeps both the address and its origin
  EXPECT_EQ(fromCore.serverAddress(), "127.0.0.2");
  EXPECT_TRUE(fromCore.isServerAddressFromPlayerCore());
  EXPECT_EQ(asked, 1);

  KRPPlayerItemAccessLogHTTPPullStreamEvent replaced;
  replaced.setServerAddress("127.0.0.3");
  // An address set explicitly is kept over the core's answer, and it also turns the origin flag
  // off, which is true on a fresh event.
  replaced.updateServerAddress(core);
  EXPECT_EQ(replaced.serverAddress(), "127.0.0.3");
  EXPECT_FALSE(replaced.isServerAddressFromPlayerCore());
}

}  // namespace
}  // namespace brio
