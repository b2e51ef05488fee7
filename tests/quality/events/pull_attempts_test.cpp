/*
 * Checks how pull attempts are opened, filled from the core and closed. Host plays the owner: it
 * keeps the list of attempts, newest last, and counts session stops, while SettableBackend answers
 * the core's keys and options with what a test put in. Starting or appending adds an event to the
 * host's list, and the update calls copy the core's present view into the newest one. Tests
 * therefore set up the core, make the call and then read current().
 */
#include "quality/events/pull_attempts.h"

#include <map>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/global_manager.h>
#include <brio/registry.h>

#include "platform/core_keys.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "player/player_backend.h"
#include "settings/settings_manager.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/tool.h"
#include "tests/support/manual_clock.h"
#include "tests/support/settable_backend.h"

namespace brio {
namespace {

using std::chrono::milliseconds;
using PullStreamEventPtr = std::shared_ptr<KRPPlayerItemAccessLogPullStreamEvent>;

constexpr int64_t kStart = test::ManualClock::kStartMs;

// The stream-IO module's values, as a module would answer them. The module is registered before the global manager
// is made, which is at the first use of it.
std::mutex ferrowMutex;
std::map<uint64_t, int64_t> ferrowValues;

class FerrowValues : public BrioPlayerGlobalModule {
 public:
  void install(BrioPlayerGlobalManager&, BrioPlayerGlobalHooks& hooks) override {
    // Captures nothing and reads the globals, so a test can change the answers after the module is
    // installed. A number without an entry answers null, which differs from an answer of 0.
    hooks.ferrowGetValue = [](uint64_t number, std::optional<std::string_view>) -> Value {
      std::lock_guard lock(ferrowMutex);
      const auto found = ferrowValues.find(number);
      return found == ferrowValues.end() ? Value() : Value(found->second);
    };
  }
};

// Runs with the file's static initialization, ahead of the test bodies, which gives the order
// described above.
const bool ferrowRegistered = [] {
  registry::provide<BrioPlayerGlobalModule>(kFerrowModuleInstaller, [] { return std::make_shared<FerrowValues>(); });
  return true;
}();

class Host : public KRPPullAttemptsHost, public KRPCheckerDelegate {
 public:
  PullStreamEvents events;
  bool roomPlay = false;
  int sessionStops = 0;
  // Weak because a strong pointer to itself would keep the host alive for good. The fixture fills
  // it in, once a shared_ptr owns the object.
  std::weak_ptr<Host> self;

  // This copies the list but not the events: what the caller changes in an event is changed for
  // the host too.
  PullStreamEvents pullStreamEvents() override { return events; }
  void appendPullStreamEvent(PullStreamEventPtr event) override {
    // Dropping null keeps current() from handing out an empty pointer.
    if (event) events.push_back(std::move(event));
  }
  bool inRoomPlay() override { return roomPlay; }
  void logSessionStop() override { ++sessionStops; }
  std::weak_ptr<KRPCheckerDelegate> checkerDelegate() override { return self; }
  void checker(KRPChecker&, const std::string&, const Value&) override {}
};

class PullAttempts : public ::testing::Test {
 protected:
  PullAttempts() {
    host->self = host;
    play("http://127.0.0.1/live/a.flv", "flv");
  }

  // Makes a new item and a new KRPPullAttempts, while the host's list, the core and the player
  // stay. A second play() in a test thus continues the same list.
  void play(const std::string& url, const std::string& format) {
    item = KRPPlayerItem::initWithURL(Url::parse(url));
    if (const auto preferences = item->preferences()) preferences->setFormatType(format);
    item->player = facade;
    attempts = std::make_unique<KRPPullAttempts>(*host, item);
  }
  // Needs at least one event, since back() on an empty list is undefined.
  const PullStreamEventPtr& current() const { return host->events.back(); }
  void advance(int64_t ms) { clock.advance(milliseconds(ms)); }

  test::ManualClock clock;
  std::shared_ptr<Host> host = std::make_shared<Host>();
  std::shared_ptr<test::SettableBackend> core = std::make_shared<test::SettableBackend>();
  std::shared_ptr<KRPPlayer> facade = KRPPlayer::createWithBackend(core);
  std::shared_ptr<KRPPlayerItem> item;
  // Declared last and so destroyed first, while the host it refers to still exists.
  std::unique_ptr<KRPPullAttempts> attempts;
};

TEST_F(PullAttempts, NewAttemptsCloseThePreviousOne) {
  host->roomPlay = true;
  attempts->startFirstPullStreamEvent();
  ASSERT_EQ(host->events.size(), 1u);
  const PullStreamEventPtr first = current();
  EXPECT_EQ(krp_timestamp(first->pullStreamStartDate), kStart);
  EXPECT_EQ(krp_timestamp(first->roomPlayStartDate), kStart);
  EXPECT_EQ(first->playURL->absoluteString(), "http://127.0.0.1/live/a.flv");
  EXPECT_EQ(host->sessionStops, 0);

  first->setStartPreviewDate(currentDate());
  core->numbers[core_key::BytesTransferred] = 5000;
  // A negative answer must become 0: the field is unsigned and would otherwise hold a huge size.
  core->numbers[core_key::BytesPlayed] = -1;
  core->numbers[core_key::WaitedAfterFirstFrame] = 321;
  advance(1000);
  host->roomPlay = false;
  // Appending closes the first attempt with the core's final counters and reports one session
  // stop, which the very first start did not. The preview date is carried over; the room-play date
  // is not set, as the host is out of the room by now.
  attempts->appendPullStreamEvent();

  ASSERT_EQ(host->events.size(), 2u);
  EXPECT_EQ(first->downloadedDataSizeInBytes, 5000u);
  EXPECT_EQ(first->playSizeInBytes, 0u);
  EXPECT_EQ(first->waitedTimeAfterFirstFrame, 321);
  EXPECT_EQ(host->sessionStops, 1);
  EXPECT_EQ(current()->startPreviewDate(), first->startPreviewDate());
  EXPECT_EQ(krp_timestamp(current()->pullStreamStartDate), kStart + 1000);
  EXPECT_FALSE(current()->roomPlayStartDate);
}

TEST_F(PullAttempts, NoAttemptWithoutACurrentURL) {
  play("", "flv");
  attempts->startFirstPullStreamEvent();
  // Both updates have to cope with an empty list, since no attempt was opened.
  attempts->updateCurrentPullStreamEvent();
  attempts->updateCurrentDownloadDataSize();
  EXPECT_TRUE(host->events.empty());
}

TEST_F(PullAttempts, CheckersFollowTheVariantAndTheSetting) {
  item->preferences()->options = Value{{"SEICheck", {{"Enabled", 1}}}, {"TransInfoCheck", {{"Enabled", 1}}}};
  attempts->startFirstPullStreamEvent();
  ASSERT_NE(current()->SEIChecker, nullptr);
  ASSERT_NE(current()->abnormalStreamChecker, nullptr);
  EXPECT_EQ(current()->SEIChecker->delegate().lock(), host);

  // The change shows in the next attempt opened, and it removes both checkers although the options
  // still enable them. The default manager outlives the test, hence the null set at the end.
  KRPSettingsManager::defaultManager().updateSettingValue(false, KRPSettingsItemKeyPTSSyncedSEINotificationEnabled);
  attempts->appendPullStreamEvent();
  EXPECT_EQ(current()->SEIChecker, nullptr);
  EXPECT_EQ(current()->abnormalStreamChecker, nullptr);
  KRPSettingsManager::defaultManager().updateSettingValue(nullptr, KRPSettingsItemKeyPTSSyncedSEINotificationEnabled);
}

TEST_F(PullAttempts, SnapshotTakesTheCoresView) {
  // 250000 * 8 / 1000 gives the download_speed of 2000. FirstVideoPacket feeds two dates, packet
  // arrival and frame arrival, both kStart + 40 below. The codec answer of 0 is taken over as it
  // is.
  core->numbers = {
      {core_key::VideoBuffer, 800},
      {core_key::AudioBuffer, 900},
      {core_key::DownloadSpeed, 250'000},
      {core_key::DnsResolved, kStart + 10},
      {core_key::TcpConnected, kStart + 20},
      {core_key::FirstPacketArrived, kStart + 30},
      {core_key::FirstVideoPacket, kStart + 40},
      {core_key::FirstAudioPacket, kStart + 45},
      {core_key::FirstVideoFrameDecoded, kStart + 60},
      {core_key::VideoCodec, 0},
  };
  core->setOption(option::VideoProcessing, 1);
  core->setOption(option::ChloCount, 3);
  core->setOption(option::Redirected, kStart + 5);
  core->address = "127.0.0.9";
  core->texts[core_key::StreamMetaData] = R"({"encoder":"pusher"})";
  attempts->startFirstPullStreamEvent();
  attempts->updateCurrentPullStreamEvent();

  const auto& event = *current();
  EXPECT_EQ(event.contextInfo, (Value{
                                   {"video_buffer_time", 800},
                                   {"audio_buffer_time", 900},
                                   {"download_speed", 2000},
                                   {"nnsr_enabled", 1},
                                   {"first_audio_packet_dts_rollback", 0},
                                   {"first_audio_packet_dts", kTimestampNoneYet},
                                   {"previous_audio_packet_dts", kTimestampNoneYet},
                                   {"index", 1},
                               }));
  EXPECT_EQ(krp_timestamp(event.playerDNSFinishedDate), kStart + 10);
  EXPECT_EQ(krp_timestamp(event.TCPConnectedDate()), kStart + 20);
  EXPECT_EQ(krp_timestamp(event.TCPFirstPacketArrivedDate), kStart + 30);
  EXPECT_EQ(krp_timestamp(event.firstVideoPacketArrivedDate), kStart + 40);
  EXPECT_EQ(krp_timestamp(event.firstVideoFrameArrivedDate), kStart + 40);
  EXPECT_EQ(krp_timestamp(event.firstAudioPacketArrivedDate), kStart + 45);
  EXPECT_EQ(krp_timestamp(event.firstVideoFrameDecodedDate), kStart + 60);
  // A value the core doesn't know comes as it is, -1.
  EXPECT_EQ(krp_timestamp(event.firstAudioFrameRenderDate), -1);
  EXPECT_EQ(event.redirectHappenTimeDate, kStart + 5);
  EXPECT_EQ(event.currentChloCount(), 3);
  EXPECT_EQ(event.videoCodecID, 0);
  EXPECT_EQ(event.serverAddress(), "127.0.0.9");
  EXPECT_TRUE(event.isServerAddressFromPlayerCore());
  EXPECT_EQ(event.metaData, (Value{{"encoder", "pusher"}}));

  // A later snapshot keeps the address and its origin; metadata that isn't an object leaves it.
  core->address = "127.0.0.10";
  core->texts[core_key::StreamMetaData] = "[1,2]";
  attempts->updateCurrentPullStreamEvent();
  EXPECT_EQ(event.serverAddress(), "127.0.0.9");
  EXPECT_TRUE(event.isServerAddressFromPlayerCore());
  EXPECT_EQ(event.metaData, (Value{{"encoder", "pusher"}}));
  core->texts[core_key::StreamMetaData] = "not json";
  attempts->updatePushClientMetaDataInfo();
  EXPECT_EQ(event.metaData, (Value{{"encoder", "pusher"}}));
}

TEST_F(PullAttempts, AnAddressFromTheHostReplacementIsNotTheCores) {
  core->address = "127.0.0.9";
  attempts->startFirstPullStreamEvent();
  current()->setServerAddress("127.0.0.7");
  // An address already set is kept, and the core isn't even asked for its own: addressReads stays
  // 0. The origin flag thus still tells where the address came from.
  attempts->updateCurrentPullStreamEvent();
  EXPECT_EQ(current()->serverAddress(), "127.0.0.7");
  EXPECT_FALSE(current()->isServerAddressFromPlayerCore());
  EXPECT_EQ(core->addressReads, 0);
}

TEST_F(PullAttempts, DownloadSpeedSaturates) {
  // Times 8 this exceeds 64 bits, so the product is held at INT64_MAX and then divided by 1000.
  core->numbers[core_key::DownloadSpeed] = INT64_MAX / 2;
  attempts->startFirstPullStreamEvent();
  attempts->updateCurrentPullStreamEvent();
  EXPECT_EQ(current()->contextInfo["download_speed"], INT64_MAX / 1000);
}

TEST_F(PullAttempts, TheFirstFrameAttemptKeepsItsConnectionTimes) {
  core->numbers[core_key::DnsResolved] = kStart + 10;
  attempts->startFirstPullStreamEvent();
  attempts->updateCurrentPullStreamEvent();
  current()->firstFrameRenderedDate = currentDate();

  // Once firstFrameRenderedDate is set, the DNS time is frozen: the first frame's figures belong
  // to the connection that brought it, so the new kStart + 9000 is not taken.
  core->numbers[core_key::DnsResolved] = kStart + 9000;  // the core reconnected; an error snapshot follows
  attempts->updateCurrentPullStreamEvent();
  EXPECT_EQ(krp_timestamp(current()->playerDNSFinishedDate), kStart + 10);
}

TEST_F(PullAttempts, AudioTimestampRollbackAgainstTheLastAttemptWithAudio) {
  attempts->startFirstPullStreamEvent();
  current()->setLatestAudioPacketDTS(9000);
  attempts->updateCurrentPullStreamEvent();
  EXPECT_EQ(current()->contextInfo["first_audio_packet_dts_rollback"], 0);  // never for the first attempt

  // The second attempt has no audio timestamp and is passed over: the third compares its 5000 with
  // the 9000 of the first, and 5000 < 9000 is a rollback. The index counts attempts from 1.
  attempts->appendPullStreamEvent();  // no audio in this one
  attempts->appendPullStreamEvent();
  current()->setLatestAudioPacketDTS(5000);
  attempts->updateCurrentPullStreamEvent();
  EXPECT_EQ(current()->contextInfo["first_audio_packet_dts_rollback"], 1);
  EXPECT_EQ(current()->contextInfo["first_audio_packet_dts"], 5000);
  EXPECT_EQ(current()->contextInfo["previous_audio_packet_dts"], 9000);
  EXPECT_EQ(current()->contextInfo["index"], 3);
}

TEST_F(PullAttempts, FirstPacketsOfARealTimeStreamComeFromItsOwnOptions) {
  core->numbers[core_key::FirstVideoPacket] = kStart + 40;
  core->setOption(option::RtsFirstVideoPacketTime, kStart + 70);
  core->setOption(option::RtsDnsAnalysisEnd, kStart + 3);
  play("http://127.0.0.1/live/a.sdp", "lls");
  attempts->startFirstPullStreamEvent();
  attempts->updateCurrentPullStreamEvent();
  auto* rts = dynamic_cast<KRPPlayerItemAccessLogRTSPullStreamEvent*>(current().get());
  ASSERT_NE(rts, nullptr);
  // Two sources side by side: the packet's date comes from the stream's own option, + 70, and the
  // frame's still from the general key, + 40. The cast above also proves that the lls format opens
  // this event type.
  EXPECT_EQ(krp_timestamp(rts->firstVideoPacketArrivedDate), kStart + 70);
  EXPECT_EQ(krp_timestamp(rts->firstVideoFrameArrivedDate), kStart + 40);
  EXPECT_EQ(krp_timestamp(rts->SDPDNSFinishedDate), kStart + 3);
}

TEST_F(PullAttempts, CMAFAndLLASHAttemptsAddTheirOwn) {
  play("http://127.0.0.1/live/a.mpd", "cmaf");
  item->preferences()->options = Value{{"EnableAsync", 1}};
  core->setOption(172, kStart + 12);
  attempts->startFirstPullStreamEvent();
  attempts->updateCurrentPullStreamEvent();
  auto* cmaf = dynamic_cast<KRPPlayerItemAccessLogCMAFPullStreamEvent*>(current().get());
  ASSERT_NE(cmaf, nullptr);
  EXPECT_EQ(cmaf->enableAsync, 1);
  EXPECT_EQ(cmaf->logInfo()["audio_dns_analysis_end"], kStart + 12);

  play("http://127.0.0.1/live/a.mpd", "llash");
  core->setOption(option::AbrStartupBitrate, 1500);
  // Appended and not started, because the host's list still holds the CMAF attempt.
  attempts->appendPullStreamEvent();
  attempts->updateCurrentPullStreamEvent();
  EXPECT_EQ(current()->contextInfo["abr_startup_bitrate"], 1500);
}

TEST_F(PullAttempts, FerrowFlowsAndTimes) {
  item->preferences()->ferrowPlay = true;
  {
    // The lock has a block of its own because the module's hook takes the same mutex: held during
    // the updates, it would be locked twice by one thread. Of the two values of -5, the flow size
    // ends at 0 while the play time stays -5.
    std::lock_guard lock(ferrowMutex);
    ferrowValues = {{50018, kStart + 8}, {50025, 4096}, {50026, -5}, {50027, 10}, {50032, -5}, {50033, 77}};
  }
  attempts->startFirstPullStreamEvent();
  attempts->updateCurrentPullStreamEvent();
  attempts->updateCurrentDownloadDataSize();
  EXPECT_EQ(krp_timestamp(current()->playerDNSFinishedDate), kStart + 8);
  EXPECT_EQ(current()->ferrowHttpFlowSizeInBytes, 4096);
  EXPECT_EQ(current()->ferrowP2pFlowSizeInBytes, 0);
  EXPECT_EQ(current()->ferrowP2pMobileSizeInBytes, 10);
  EXPECT_EQ(current()->ferrowHttpIOPlayTimeMs, -5);
  EXPECT_EQ(current()->ferrowP2pIOPlayTimeMs, 77);
  std::lock_guard lock(ferrowMutex);
  // The map is global, so these values would otherwise answer later tests too.
  ferrowValues.clear();
}

}  // namespace
}  // namespace brio
