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
    hooks.ferrowGetValue = [](uint64_t number, std::optional<std::string_view>) -> Value {
      std::lock_guard lock(ferrowMutex);
      const auto found = ferrowValues.find(number);
      return found == ferrowValues.end() ? Value() : Value(found->second);
    };
  }
};

const bool ferrowRegistered = [] {
  registry::provide<BrioPlayerGlobalModule>(kFerrowModuleInstaller, [] { return std::make_shared<FerrowValues>(); });
  return true;
}();

/// A core whose values the test sets by core key; -1 for one it doesn't know, as the core answers.
class ValueCore : public KRPPlayerInternal {
 public:
  std::map<int32_t, int64_t> values;
  std::optional<std::string> address;
  std::optional<std::string> metaData;
  int addressReads = 0;

  void setOption(OptionId option, int64_t value) {
    values[static_cast<int32_t>(KRPOption::keyForIdentifier(option))] = value;
  }

  int64_t getInt64ValueForKey(int32_t key) override {
    const auto found = values.find(key);
    return found == values.end() ? -1 : found->second;
  }
  int32_t getIntValueForKey(int32_t key) override { return static_cast<int32_t>(getInt64ValueForKey(key)); }
  std::optional<std::string> getIPAddress() override {
    ++addressReads;
    return address;
  }
  std::optional<std::string> getStringValueForKey(int32_t key) override {
    return key == core_key::StreamMetaData ? metaData : std::nullopt;
  }

  // The rest of a backend, unused here.
  std::shared_ptr<KRPPlayerController> controller() const override { return controller_.lock(); }
  void setController(std::weak_ptr<KRPPlayerController> controller) override { controller_ = std::move(controller); }
  std::shared_ptr<KRPView> playerView() override { return nullptr; }
  bool isPlaying() override { return false; }
  int64_t playerItemStatus() override { return 0; }
  const Observable<std::optional<SeiMessage>>& SEI() const override { return sei_; }
  void setSEI(std::optional<SeiMessage> sei) override { sei_.set(std::move(sei)); }
  uint64_t audioRenderDeviceType() override { return 0; }
  void setAudioRenderDeviceType(uint64_t) override {}
  const Observable<int64_t>& playbackState() const override { return playbackState_; }
  bool isHardwareDecodeEnabled() override { return false; }
  void setHardwareDecodeEnabled(bool) override {}
  bool setupPlayerViewInAdvanceEnabled() override { return false; }
  void setSetupPlayerViewInAdvanceEnabled(bool) override {}
  Rect videoCropAreaFrame() override { return {}; }
  void setVideoCropAreaFrame(Rect) override {}
  Rect videoAreaFrame() override { return {}; }
  float volume() override { return 1; }
  void setVolume(float) override {}
  int64_t playerViewAlignMode() override { return 0; }
  void setPlayerViewAlignMode(int64_t) override {}
  int64_t playerViewScaleMode() override { return 0; }
  void setPlayerViewScaleMode(int64_t) override {}
  int64_t playerViewRotateType() override { return 0; }
  void setPlayerViewRotateType(int64_t) override {}
  Value requestInfo() override { return Value(); }
  std::optional<std::string> quicParams() override { return std::nullopt; }
  void setQuicParams(std::optional<std::string>) override {}
  std::optional<std::string> httpxParams() override { return std::nullopt; }
  void setHttpxParams(std::optional<std::string>) override {}
  std::optional<std::string> cmafParams() override { return std::nullopt; }
  void setCmafParams(std::optional<std::string>) override {}

 private:
  std::weak_ptr<KRPPlayerController> controller_;
  Observable<std::optional<SeiMessage>> sei_;
  Observable<int64_t> playbackState_{0};
};

class Host : public KRPPullAttemptsHost, public KRPCheckerDelegate {
 public:
  PullStreamEvents events;
  bool roomPlay = false;
  int sessionStops = 0;
  std::weak_ptr<Host> self;

  PullStreamEvents pullStreamEvents() override { return events; }
  void appendPullStreamEvent(PullStreamEventPtr event) override {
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

  void play(const std::string& url, const std::string& format) {
    item = KRPPlayerItem::initWithURL(Url::parse(url));
    if (const auto preferences = item->preferences()) preferences->setFormatType(format);
    item->player = facade;
    attempts = std::make_unique<KRPPullAttempts>(*host, item);
  }
  const PullStreamEventPtr& current() const { return host->events.back(); }
  void advance(int64_t ms) { clock.advance(milliseconds(ms)); }

  test::ManualClock clock;
  std::shared_ptr<Host> host = std::make_shared<Host>();
  std::shared_ptr<ValueCore> core = std::make_shared<ValueCore>();
  std::shared_ptr<KRPPlayer> facade = KRPPlayer::createWithBackend(core);
  std::shared_ptr<KRPPlayerItem> item;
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
  core->values[core_key::BytesTransferred] = 5000;
  core->values[core_key::BytesPlayed] = -1;
  core->values[core_key::WaitedAfterFirstFrame] = 321;
  advance(1000);
  host->roomPlay = false;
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

  KRPSettingsManager::defaultManager().updateSettingValue(false, KRPSettingsItemKeyPTSSyncedSEINotificationEnabled);
  attempts->appendPullStreamEvent();
  EXPECT_EQ(current()->SEIChecker, nullptr);
  EXPECT_EQ(current()->abnormalStreamChecker, nullptr);
  KRPSettingsManager::defaultManager().updateSettingValue(nullptr, KRPSettingsItemKeyPTSSyncedSEINotificationEnabled);
}

TEST_F(PullAttempts, SnapshotTakesTheCoresView) {
  core->values = {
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
  core->metaData = R"({"encoder":"pusher"})";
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
  core->metaData = "[1,2]";
  attempts->updateCurrentPullStreamEvent();
  EXPECT_EQ(event.serverAddress(), "127.0.0.9");
  EXPECT_TRUE(event.isServerAddressFromPlayerCore());
  EXPECT_EQ(event.metaData, (Value{{"encoder", "pusher"}}));
  core->metaData = "not json";
  attempts->updatePushClientMetaDataInfo();
  EXPECT_EQ(event.metaData, (Value{{"encoder", "pusher"}}));
}

TEST_F(PullAttempts, AnAddressFromTheHostReplacementIsNotTheCores) {
  core->address = "127.0.0.9";
  attempts->startFirstPullStreamEvent();
  current()->setServerAddress("127.0.0.7");
  attempts->updateCurrentPullStreamEvent();
  EXPECT_EQ(current()->serverAddress(), "127.0.0.7");
  EXPECT_FALSE(current()->isServerAddressFromPlayerCore());
  EXPECT_EQ(core->addressReads, 0);
}

TEST_F(PullAttempts, DownloadSpeedSaturates) {
  core->values[core_key::DownloadSpeed] = INT64_MAX / 2;
  attempts->startFirstPullStreamEvent();
  attempts->updateCurrentPullStreamEvent();
  EXPECT_EQ(current()->contextInfo["download_speed"], INT64_MAX / 1000);
}

TEST_F(PullAttempts, TheFirstFrameAttemptKeepsItsConnectionTimes) {
  core->values[core_key::DnsResolved] = kStart + 10;
  attempts->startFirstPullStreamEvent();
  attempts->updateCurrentPullStreamEvent();
  current()->firstFrameRenderedDate = currentDate();

  core->values[core_key::DnsResolved] = kStart + 9000;  // the core reconnected; an error snapshot follows
  attempts->updateCurrentPullStreamEvent();
  EXPECT_EQ(krp_timestamp(current()->playerDNSFinishedDate), kStart + 10);
}

TEST_F(PullAttempts, AudioTimestampRollbackAgainstTheLastAttemptWithAudio) {
  attempts->startFirstPullStreamEvent();
  current()->setLatestAudioPacketDTS(9000);
  attempts->updateCurrentPullStreamEvent();
  EXPECT_EQ(current()->contextInfo["first_audio_packet_dts_rollback"], 0);  // never for the first attempt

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
  core->values[core_key::FirstVideoPacket] = kStart + 40;
  core->setOption(option::RtsFirstVideoPacketTime, kStart + 70);
  core->setOption(option::RtsDnsAnalysisEnd, kStart + 3);
  play("http://127.0.0.1/live/a.sdp", "lls");
  attempts->startFirstPullStreamEvent();
  attempts->updateCurrentPullStreamEvent();
  auto* rts = dynamic_cast<KRPPlayerItemAccessLogRTSPullStreamEvent*>(current().get());
  ASSERT_NE(rts, nullptr);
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
  attempts->appendPullStreamEvent();
  attempts->updateCurrentPullStreamEvent();
  EXPECT_EQ(current()->contextInfo["abr_startup_bitrate"], 1500);
}

TEST_F(PullAttempts, FerrowFlowsAndTimes) {
  item->preferences()->ferrowPlay = true;
  {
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
  ferrowValues.clear();
}

}  // namespace
}  // namespace brio
