/*
 * Checks the record that commonRecordWithEvent() assembles for a named event: which keys it holds,
 * where their values come from and which placeholder stands in for a missing one. The fixture
 * wires a player item and its preferences to a facade over a settable backend, and offers them to
 * the fields through a Source that plays the access log. A test changes one of these inputs, calls
 * record() with an event name and reads single keys. play() swaps in a new item, so changes to the
 * variant have to come after it, while settings on the backend and the Source carry over. The
 * cases at the end also call the LLASH URL lookup on its own.
 */
#include "quality/records/common_fields.h"

#include <map>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/dns_cache.h"
#include "net/resolver_ip_lookup.h"
#include "platform/value.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "player/player_backend.h"
#include "quality/events/pull_stream_event.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/node_optimize_info.h"
#include "tests/support/fake_host_resolver.h"
#include "tests/support/manual_clock.h"
#include "tests/support/settable_backend.h"
#include "tests/support/wait.h"

namespace brio {
namespace {

using test::SettableBackend;

// The backend's float table is indexed by a number rather than by OptionId, so tests that fill it
// directly translate the option first.
int32_t keyOf(OptionId option) { return SettableBackend::keyOf(option); }

/// The access log as the fields see it.
class Source : public KRPCommonFieldsSource {
 public:
  // Held weakly so that the fixture's item is not kept alive from here. Once a test resets that
  // item, playerItem() answers null, as it would after a release.
  std::weak_ptr<KRPPlayerItem> item;
  // Null until attempt() is first called, which is the state of a log with no pull attempt.
  std::shared_ptr<KRPPlayerItemAccessLogPullStreamEvent> pull;
  bool firstFrame = false;
  std::optional<std::string> cdnURL, nqe;
  int64_t bitrate = 0;
  int64_t rtsFallbackCode = 0;
  int32_t fallback = 0;
  std::optional<float> outputVolume;
  KRPPcdnGroupList groups;

  std::shared_ptr<KRPPlayerItem> playerItem() override { return item.lock(); }
  std::shared_ptr<KRPPlayerItemAccessLogPullStreamEvent> currentPullStreamEvent() override { return pull; }
  bool hasRenderedFirstFrame() override { return firstFrame; }
  std::optional<std::string> CDNPlayURL() override { return cdnURL; }
  std::optional<std::string> QzNetNQEInfo() override { return nqe; }
  int64_t currentVideoBitrate() override { return bitrate; }
  std::optional<std::string> currentSessionID() override { return "session-1"; }
  bool RTSDidFallbackToFLV() override { return false; }
  int64_t RTSFallbackCode() override { return rtsFallbackCode; }
  int32_t fallbackType() override { return fallback; }
  // The code under test writes here too: the RTS fallback case reads back what it stored.
  void setFallbackType(int32_t type) override { fallback = type; }
  int64_t enableDropFrameByUser() override { return 0; }
  int64_t dropFrameMinFps() override { return 0; }
  int64_t dropFrameRate() override { return -1; }
  int64_t preplayType() override { return 0; }
  KRPPcdnGroupList& pcdnGroupList() override { return groups; }
  std::optional<float> deviceOutputVolume() override { return outputVolume; }
};

class CommonFields : public ::testing::Test {
 protected:
  // The member initialisers below have run by the time this body does, so facade and core already
  // exist when play() uses them.
  CommonFields() { play("flv", std::nullopt); }

  // Builds a new item on every call, which discards variant settings made earlier. Without a
  // protocol the SuggestProtocol option stays absent rather than empty.
  void play(const std::string& format, std::optional<std::string> protocol) {
    item = KRPPlayerItem::initWithURL(Url::parse("http://127.0.0.1/live/a.flv"));
    variant()->setFormatType(format);
    if (protocol) variant()->options["SuggestProtocol"] = *protocol;
    item->player = facade;
    // The weak pointer has to follow the new item, or the fields would go on reading the previous
    // one.
    source.item = item;
  }
  // Goes through the fixture's item, so it must not be called once a test has reset it.
  KRPPlayerItemPreferences* variant() const { return item->preferences().get(); }
  // Creates the attempt on first use. Calling it is enough to change what later records see, so
  // checks for the state without an attempt have to come before it.
  KRPPlayerItemAccessLogPullStreamEvent& attempt() {
    if (!source.pull) source.pull = std::make_shared<KRPPlayerItemAccessLogPullStreamEvent>();
    return *source.pull;
  }
  Value record(std::string_view event, const Value& info = Value::object()) {
    return commonRecordWithEvent(source, event, info);
  }

  test::ManualClock clock;
  /// Unset numbers answer 0 here, so that a field shows where it reads its number.
  std::shared_ptr<SettableBackend> core = [] {
    auto backend = std::make_shared<SettableBackend>();
    backend->unsetNumber = 0;
    backend->playerVolume = 0.5f;
    backend->itemStatus = 2;
    backend->hardwareDecode = true;
    return backend;
  }();
  // Must stay declared after core: members are initialised in the order of declaration, and the
  // facade is built from the backend.
  std::shared_ptr<KRPPlayer> facade = KRPPlayer::createWithBackend(core);
  std::shared_ptr<KRPPlayerItem> item;
  Source source;
};

TEST_F(CommonFields, StartPlayHidesTheRequestAndCommonKeysWinOverEventKeys) {
  core->request = Value{{"request_url", "http://127.0.0.1/live/a.flv"}, {"headers_host", "127.0.0.1"}};

  // The event's own event_key of "mine" loses to the event name, while the key "own", which the
  // common fields don't use, comes through with its 7.
  const Value start = record("start_play", Value{{"event_key", "mine"}, {"own", 7}});
  EXPECT_EQ(start["request_url"], "none");
  EXPECT_EQ(start["headers_host"], "none");
  EXPECT_EQ(start["event_key"], "start_play");
  EXPECT_EQ(start["own"], 7);
  EXPECT_EQ(start["client_timestamp"], test::ManualClock::kStartMs);
  EXPECT_EQ(start["abr_strategy"], "none");

  const Value first = record("first_frame");
  EXPECT_EQ(first["request_url"], "http://127.0.0.1/live/a.flv");
  EXPECT_EQ(first["headers_host"], "127.0.0.1");
}

TEST_F(CommonFields, FirstScreenAndCodecWaitForTheFirstFrame) {
  // The codec number is already known to the core here, yet codec_type stays "none" until the
  // source reports a rendered first frame.
  core->numbers[63] = 33;
  Value before = record("playing");
  EXPECT_EQ(before["first_screen"], 0);
  EXPECT_EQ(before["codec_type"], "none");

  source.firstFrame = true;
  // A core number of 0 hands over to the attempt's videoCodecID, so 0 with 1 gives h264. A core
  // number of -1 does not hand over: it gives zephvc1 even though the attempt says 1. Two core
  // numbers, 33 and 49, share one name, and 2 has none.
  const struct {
    int64_t core, attempt;
    const char* name;
  } cases[] = {{33, 0, "zephvc2"}, {49, 0, "zephvc2"}, {0, 1, "h264"}, {2, 0, "none"}, {-1, 1, "zephvc1"}};
  for (const auto& c : cases) {
    core->numbers[63] = c.core;
    attempt().videoCodecID = c.attempt;
    EXPECT_EQ(record("playing")["codec_type"], c.name) << c.core;
  }
  EXPECT_EQ(record("playing")["first_screen"], 1);
}

TEST_F(CommonFields, WithoutAnAttemptTheFirstScreenIsNotShown) {
  source.firstFrame = false;
  source.pull = nullptr;
  // Without an attempt there is no server address or stream metadata, so the text fields fall back
  // to "none" and the flag to 0; the keys themselves stay.
  const Value fields = record("play_stop");
  EXPECT_EQ(fields["first_screen"], 0);
  EXPECT_EQ(fields["cdn_ip"], "none");
  EXPECT_EQ(fields["ip_from_player_core"], 0);
  EXPECT_EQ(fields["push_client_qid"], "none");
}

TEST_F(CommonFields, AVariantNeverGivenAFormatProtocolOrResolutionReportsItsPlaceholder) {
  play(kUndefinedTypeValue, std::nullopt);
  variant()->URL = "rtmp://127.0.0.1/live/a";  // no protocol of its own
  ASSERT_EQ(variant()->resolutionType(), kUndefinedTypeValue);
  Value fields = record("playing");
  EXPECT_EQ(fields["play_format"], kUndefinedTypeValue);
  EXPECT_EQ(fields["play_protocol"], kUndefinedTypeValue);
  EXPECT_EQ(fields["external_res"], kUndefinedTypeValue);

  // An empty resolution and an undefined one are reported differently: the empty one becomes
  // "none", the undefined placeholder passes through unchanged.
  variant()->actualResolutionType.clear();
  EXPECT_EQ(record("playing")["external_res"], "none");
}

TEST_F(CommonFields, AReleasedItemGivesTheDefaults) {
  variant()->options["SuggestProtocol"] = "quic";
  // The option set above goes away with the item: the protocol is reported as "Unknown" and the
  // QUIC keys are missing altogether.
  item.reset();
  const Value fields = record("play_stop", Value{{"start", 5}});
  // The defaults differ by field: "Unknown" for format and protocol, "none" or an empty text for
  // others, 0 for numbers.
  EXPECT_EQ(fields["play_format"], "Unknown");
  EXPECT_EQ(fields["play_protocol"], "Unknown");
  EXPECT_EQ(fields["url_set_method"], 0);
  EXPECT_EQ(fields["hardware_decode"], 0);
  EXPECT_EQ(fields["redirect_url"], "");
  EXPECT_EQ(fields["abr_strategy"], "none");
  EXPECT_EQ(fields["stall_count_rad"], 0);
  for (const char* key : {"quic_open_result", "udp_probe_result", "ab_group_id", "quic_rej_count"})
    EXPECT_FALSE(hasMember(fields, key)) << key;
  // Groups that need only the event are still there.
  EXPECT_EQ(fields["crop_region"]["x"], -1);
  EXPECT_EQ(fields["socket_err_code"], 0);
  EXPECT_EQ(fields["strategy_node_optimizer_infos"], "none");
}

TEST_F(CommonFields, ItemVariantAndPlayerValues) {
  // The fractions show that sizes are cut off, not rounded: 1280.9 is reported as 1280, where
  // rounding would give 1281.
  item->presentationSize = {1280.9, 720.2};
  // A count of 2 is reported as the flag 1 under has_switched_network.
  item->succeedTimesOfNetworkSwitching = 2;
  variant()->options["VCodec"] = "zephvc2";
  variant()->abrDefaultResolution = "sd";
  core->setOption(option::SuperResolutionWidth, 1920);
  core->setOptionText(option::CertVerifyDetail, "expired");
  source.nqe = "good";
  Value fields = record("retry");
  EXPECT_EQ(fields["width"], 1280);
  EXPECT_EQ(fields["height"], 720);
  EXPECT_EQ(fields["url_ability"], "zephvc2");
  EXPECT_EQ(fields["hardware_decode"], 1);
  EXPECT_EQ(fields["player_item_status"], 2);
  EXPECT_EQ(fields["sr_width"], 1920);
  EXPECT_EQ(fields["cert_verify_detail"], "expired");
  EXPECT_EQ(fields["cert_verify_failed"], 0);
  EXPECT_EQ(fields["qznet_nqe_info"], "good");
  EXPECT_EQ(fields["abr_default_res"], "sd");
  EXPECT_EQ(fields["enable_low_res_startplay"], 1);
  EXPECT_EQ(fields["enable_lower_res"], 0);
  EXPECT_EQ(fields["has_switched_network"], 1);
  EXPECT_EQ(fields["sei_ver"], -1);
  // Without a CDN URL the value is the text "-1", not the number used by sei_ver and
  // drop_frame_rate.
  EXPECT_EQ(fields["cdn_play_url"], "-1");
  EXPECT_EQ(fields["drop_frame_rate"], -1);

  // zephvc2 was passed on as url_ability above, but hevc is not; it gives "none" instead of the
  // raw option.
  variant()->options["VCodec"] = "hevc";
  source.cdnURL = "http://127.0.0.1/live/a.flv";
  fields = record("retry");
  EXPECT_EQ(fields["url_ability"], "none");
  EXPECT_EQ(fields["cdn_play_url"], "http://127.0.0.1/live/a.flv");
}

TEST_F(CommonFields, AnAutoStreamReportsTheFlvVariantNearestToWhatTheCorePlays) {
  const auto variantOf = [](const char* resolution, int64_t bitrate, const char* sourceType) {
    auto preferences = KRPPlayerItemPreferences::defaultPreferences();
    preferences->setFormatType("flv");
    preferences->sourceType = sourceType;
    preferences->actualResolutionType = resolution;
    preferences->options["vbitrate"] = bitrate;
    return preferences;
  };
  // The list of resolutions belongs to the auto variant and limits which of the others may stand
  // in for it.
  auto current = variantOf("auto", 0, "main");
  current->abrResolutionList = std::vector<std::string>{"sd", "hd"};
  // The core plays 2000. The backup entry and the ld entry match that exactly but are ruled out,
  // one by its source type, the other by the resolution list. Of the rest, far is 1500 away, hd
  // and sd are 500 away each, and hd wins because it comes earlier, so the order of this list
  // matters.
  item = KRPPlayerItem::initWithInfoData({
      {*Url::parse("http://127.0.0.1/auto.flv"), current},
      {*Url::parse("http://127.0.0.1/other-source.flv"), variantOf("sd", 2000, "backup")},
      {*Url::parse("http://127.0.0.1/ld.flv"), variantOf("ld", 2000, "main")},
      {*Url::parse("http://127.0.0.1/far.flv"), variantOf("sd", 500, "main")},
      {*Url::parse("http://127.0.0.1/hd.flv"), variantOf("hd", 2500, "main")},
      {*Url::parse("http://127.0.0.1/sd.flv"), variantOf("sd", 1500, "main")},
  });
  item->setPreferences(current);
  item->player = facade;
  source.item = item;
  source.cdnURL = "http://127.0.0.1/auto.flv";
  source.bitrate = 1000;
  core->setOption(option::CurrentVideoBitrate, 2000);
  // Of two at the same distance the earlier one stays.
  EXPECT_EQ(record("playing")["cdn_play_url"], "http://127.0.0.1/hd.flv");

  // Now the access log and the core agree on 2000, so no variant is looked up and the CDN URL is
  // reported as it is.
  source.bitrate = 2000;
  EXPECT_EQ(record("playing")["cdn_play_url"], "http://127.0.0.1/auto.flv");
}

TEST_F(CommonFields, TheDeviceResolverIsLearntInTheBackgroundForTheNextRecord) {
  constexpr char kIdentificationHost[] = "whoami.resolver.example";
  const auto& lookup = KRPDNSServerParser::defaultParser();
  test::FakeHostResolver resolver;
  // The cache is shared across the process, so an answer left by another test could show up in the
  // first record; it is emptied before the lookup is set up.
  KRPDNSCacheManager::defaultManager()->flush();
  lookup->setResolverIdentificationHost(kIdentificationHost);
  resolver.answer(kIdentificationHost, {.addresses = {"192.0.2.53"}});

  // Building a record doesn't wait for the lookup, so the first one has to report "none".
  EXPECT_EQ(record("playing")["dns_ip"], "none");
  // The first record starts the lookup on a thread of its own; a later one carries what it learnt.
  EXPECT_TRUE(test::runUntil([&] { return record("playing")["dns_ip"] == "192.0.2.53"; }));

  // Undo the changes to the shared parser and cache, or later tests in this process would inherit
  // them.
  lookup->setResolverIdentificationHost("");
  KRPDNSCacheManager::defaultManager()->flush();
}

TEST_F(CommonFields, NodeOptimizeInformationForTheServerAddress) {
  // Without an attempt the key is absent, not filled with a placeholder.
  EXPECT_FALSE(hasMember(record("playing"), "evaluator_symbol"));
  attempt().setServerAddress("10.0.0.2");
  attempt().nodeOptimizeInfo = KRPNodeOptimizeInfo::nodeOptimizeInfoWithOptimizeInfo(
      Value{{"ips", {"10.0.0.1", "10.0.0.2"}}, {"symbols", {"s1", "s2"}}, {"common_info", {{"hit_strategy_opt", 1}}}},
      Value{{"open_dns_optimizer", 1}});
  const Value fields = record("playing");
  EXPECT_EQ(fields["evaluator_symbol"], "s2");
  EXPECT_EQ(fields["open_dns_optimizer"], 1);
  EXPECT_EQ(fields["hit_strategy_opt"], 1);  // the answer's common information comes last
  // Neither of the two objects passed above holds these two keys, so their defaults show: 0 here
  // and -1 for dns_method.
  EXPECT_EQ(fields["enable_strategy_ipv6"], 0);
  EXPECT_EQ(fields["dns_method"], -1);
}

TEST_F(CommonFields, AvphStreamInformationAtStop) {
  play("avph", std::nullopt);
  EXPECT_FALSE(hasMember(record("play_stop"), "avph_stream_info"));
  // Semicolons separate the streams, so this text gives two entries, the second with a width only.
  // They are reported for play_stop and not for playing, and not at all while the text is missing.
  core->setOptionText(option::AvphStreamInfo, "w:640,h:360;w:1280");
  EXPECT_FALSE(hasMember(record("playing"), "avph_stream_info"));
  const Value info = record("play_stop")["avph_stream_info"];
  ASSERT_TRUE(info.is_array());
  EXPECT_EQ(info.size(), 2u);
}

TEST_F(CommonFields, TransportGroupsFollowTheProtocolAndTheEvent) {
  // One row names a format, a protocol and an event, then keys that must be in the record and keys
  // that must not. The absent lists matter as much, since a group sent for the wrong transport
  // would otherwise go unnoticed.
  struct Case {
    const char* format;
    const char* protocol;
    const char* event;
    std::vector<const char*> present, absent;
  };
  // The groups depend on more than the protocol. The first row shows start_play holding back the
  // h2 costs even over h2, and the h2q row shows a protocol that brings in both the h2 and the
  // QUIC keys.
  const Case cases[] = {
      {"flv",
       "h2",
       "start_play",
       {"quic_open_result", "qzquic_sdk_version"},
       {"h2_context_start_cost", "quic_rej_count"}},
      {"flv",
       "quic",
       "playing",
       {"quic_rej_count", "quic_rej_reasons", "quic_connection_id", "quic_report_cctk_frame_data"},
       {"h2_reused"}},
      {"flv",
       "h2q",
       "playing",
       {"quic_rej_count", "quic_connection_id", "h2_context_start_cost", "h2_race_result", "quic_open_result"},
       {"quic_report_cctk_frame_data"}},
      {"flv", "h2qu", "playing", {"h2_reused", "quic_rej_count"}, {"quic_open_result"}},
      {"cmaf", "tcp", "playing", {"cmaf_video_request_log", "cmaf_audio_request_log"}, {"cmaf_start_seq_no_diff"}},
      {"cmaf", "tcp", "first_frame", {"cmaf_start_seq_no_diff", "cmaf_video_request_log"}, {}},
      {"flv", "tcp", "retry", {"socket_err_code", "has_switched_network", "switch_network_detail"}, {}},
      {"flv",
       "tcp",
       "stall",
       {"push_client_qid", "link_info"},
       {"volume_setting", "player_volume_setting", "crop_region", "strategy_node_optimizer_infos", "socket_err_code"}},
  };
  for (const Case& c : cases) {
    play(c.format, std::string(c.protocol));
    const Value fields = record(c.event);
    // Names the row in a failure message, as the checks below are the same lines for all rows.
    SCOPED_TRACE(std::string(c.format) + " " + c.protocol + " " + c.event);
    EXPECT_EQ(fields["play_protocol"], c.protocol);
    for (const char* key : c.present) EXPECT_TRUE(hasMember(fields, key)) << key;
    for (const char* key : c.absent) EXPECT_FALSE(hasMember(fields, key)) << key;
  }
  play("flv", std::string("tcp"));
  // A retry without any network switch still carries both keys, with 0 and an empty detail.
  const Value retry = record("retry");
  EXPECT_EQ(retry["has_switched_network"], 0);
  EXPECT_EQ(retry["switch_network_detail"], "");
}

TEST_F(CommonFields, RtcPlayOfLlsIsRtpAndSkipsTheQuicGroups) {
  // The suggested protocol is quic, but with lls and no play mode set, enable_rtc_play comes out
  // as 1, which turns the reported protocol into rtp and leaves out the QUIC groups.
  play("lls", std::string("quic"));
  core->cachedOptions[option::MiniSdp] = 1;
  Value fields = record("playing");
  EXPECT_EQ(fields["play_protocol"], "rtp");
  EXPECT_EQ(fields["enable_rtc_play"], 1);
  EXPECT_EQ(fields["enable_mini_sdp"], 1);
  EXPECT_FALSE(hasMember(fields, "quic_open_result"));
  EXPECT_FALSE(hasMember(fields, "quic_rej_count"));

  // In mode 2 the suggested protocol is reported again, so only mode 1 replaces it here.
  core->cachedOptions[option::RtcPlayMode] = 2;
  core->cachedOptions.erase(option::MiniSdp);
  fields = record("playing");
  EXPECT_EQ(fields["enable_rtc_play"], 2);
  EXPECT_EQ(fields["enable_mini_sdp"], 0);
  EXPECT_EQ(fields["play_protocol"], "quic");

  // The MiniSdp option was erased above, so the 1 under enable_mini_sdp follows from the udpsdp
  // protocol. The play mode of 2 is still cached, yet flv reports 0.
  play("flv", std::string("udpsdp"));
  fields = record("playing");
  EXPECT_EQ(fields["enable_rtc_play"], 0);
  EXPECT_EQ(fields["enable_mini_sdp"], 1);
  EXPECT_EQ(fields["play_protocol"], "udpsdp");
}

TEST_F(CommonFields, RaceResultTakesTheLargerOneOnlyForCmaf) {
  // For cmaf the larger of 3 and 5 is reported; flv ignores the CMAF result and reports 3.
  core->setOption(option::H2RaceResult, 3);
  core->setOption(option::CmafH2RaceResult, 5);
  play("cmaf", std::string("h2"));
  EXPECT_EQ(record("playing")["h2_race_result"], 5);
  play("flv", std::string("h2"));
  EXPECT_EQ(record("playing")["h2_race_result"], 3);
}

TEST_F(CommonFields, TransportParameterObjectsOnlyWhenTheyHoldEntries) {
  play("flv", std::string("quic"));
  // The three texts differ in kind: an array, an empty object and an object with an entry. Only
  // the last has something to add, and its entry lands at the top level of the record, although
  // the format is flv.
  core->quic = "[1,2]";
  core->httpx = "{}";
  core->cmaf = R"({"cmaf_param": 4})";
  const Value first = record("first_frame");
  EXPECT_EQ(first["cmaf_param"], 4);
  // The same text adds nothing for playing, so the event decides as well as the content.
  EXPECT_FALSE(hasMember(record("playing"), "cmaf_param"));

  // Text that can't be parsed as JSON adds no key, and the record is still built.
  core->cmaf = "{not json";
  EXPECT_FALSE(hasMember(record("play_stop"), "cmaf_param"));
}

TEST_F(CommonFields, BandwidthEstimatesInThousandsOrMinusOne) {
  // 2500.7 divided by 1000 is 2.5007, cut off to 2. The zero and the negative value below have no
  // meaning as an estimate and become -1.
  core->floats[keyOf(option::EstimatedBandwidth)] = 2500.7f;
  core->floats[keyOf(option::BandwidthSamplesAverage)] = 0;
  core->floats[keyOf(option::EstimatedBandwidthStandardDeviation)] = -4;
  // Even in thousands this is far beyond 32 bits. The result is held at INT32_MAX, since
  // converting a float that doesn't fit into an integer is undefined in C++.
  core->floats[keyOf(option::BandwidthSamplesStandardDeviation)] = 1e30f;
  const Value fields = record("playing");
  EXPECT_EQ(fields["estimated_bandwidth"], 2);
  EXPECT_EQ(fields["avg_estimated"], -1);
  EXPECT_EQ(fields["sd_estimated"], -1);
  EXPECT_EQ(fields["sd_samples"], INT32_MAX);
}

TEST_F(CommonFields, RedirectIPOnlyAfterARedirectToAnotherAddress) {
  // The address the core is using now. It is reported only if the attempt has a redirect time
  // other than 0 and a server address that differs from this one; the steps below take the
  // conditions one at a time.
  core->address = "10.0.0.2";
  EXPECT_EQ(record("playing")["redirect_ip"], "none");  // no attempt
  attempt().redirectHappenTimeDate = 5;
  EXPECT_EQ(record("playing")["redirect_ip"], "none");  // no server address
  attempt().setServerAddress("10.0.0.1");
  EXPECT_EQ(record("playing")["redirect_ip"], "10.0.0.2");
  attempt().redirectHappenTimeDate = 0;
  EXPECT_EQ(record("playing")["redirect_ip"], "none");
  attempt().redirectHappenTimeDate = 5;
  // A redirect that ends at the address already known is not reported.
  core->address = "10.0.0.1";
  EXPECT_EQ(record("playing")["redirect_ip"], "none");
}

TEST_F(CommonFields, PushClientMetadataFromTheStream) {
  // The values come in mixed kinds on purpose: a text with a unit gives its leading number, 300,
  // and true gives 1. An array can't be read as a number, so it counts as absent and gives -1.
  attempt().metaData = Value{{"qId", "q1"},
                             {"min_bitrate", "300kbps"},
                             {"max_bitrate", Value::array()},
                             {"default_bitrate", true},
                             {"start_time", "12.5"},
                             {"s_id", 9}};
  const Value fields = record("stall");
  EXPECT_EQ(fields["push_client_qid"], "q1");
  EXPECT_EQ(fields["push_client_sdk_version"], "none");
  EXPECT_EQ(fields["push_client_min_bitrate"], 300);
  EXPECT_EQ(fields["push_client_max_bitrate"], -1);  // a wrong kind is absent
  EXPECT_EQ(fields["push_client_default_bitrate"], 1);
  EXPECT_EQ(fields["push_client_is_hardware_encode"], -1);
  EXPECT_EQ(fields["push_client_start_time"], 12.5);
  EXPECT_EQ(fields["link_info"], "");
  EXPECT_EQ(fields["fcdn_trans_strategy"], 9);
  EXPECT_FALSE(hasMember(fields, "fcdn_res_type"));

  // Too many digits for 64 bits: the value stops at INT64_MAX instead of wrapping round.
  attempt().metaData = Value{{"h_id", "99999999999999999999999"}};
  EXPECT_EQ(record("stall")["fcdn_res_type"], INT64_MAX);
}

TEST_F(CommonFields, RtmStopFields) {
  play("lls", std::nullopt);
  variant()->rtmProbedResult = 3;
  variant()->rtmProbedLossrate = 0.25f;
  variant()->rtmProbedRttMin = 10;
  variant()->rtmProbedRttMax = 40;
  variant()->rtmProbedIp = "10.1.1.1";
  // The bar separates the two series, audio before it and video after it.
  core->setOptionText(option::RtmRenderSeries, "a1,a2|v1,v2");

  const Value stop = record("play_stop", Value{{"start", 1234}});
  // The event's "start" is repeated under the session key. No "stop" was passed, so that time is 0
  // rather than missing.
  EXPECT_EQ(stop["sdk_session_start"], 1234);
  EXPECT_EQ(stop["sdk_session_stop"], 0);
  EXPECT_EQ(stop["sdk_dns_end"], 0);
  EXPECT_EQ(stop["rtm_first_frame_stats_info"], "");
  EXPECT_EQ(stop["rtm_audio_render_series"], "a1,a2");
  EXPECT_EQ(stop["rtm_video_render_series"], "v1,v2");
  EXPECT_EQ(stop["udp_probe_result"], 3);
  // The probe is reported as JSON text, not as a nested array. Its "result" is a yes or no, so the
  // 3 reported by udp_probe_result becomes true here, and the 0 below becomes false.
  EXPECT_EQ(stop["udp_probe_info"], R"([{"result":true,"lossrate":0.25,"rtt_min":10,"rtt_max":40,"ip":"10.1.1.1"}])");

  variant()->rtmProbedResult = 0;
  EXPECT_THAT(textAt(record("session_stop"), "udp_probe_info").value_or(""),
              ::testing::StartsWith(R"([{"result":false,)"));

  // Both series have to be there, and only those two: an empty half, a third part or no text at
  // all leaves the keys out.
  for (const char* series : {"a|", "|v", "a|b|c", ""}) {
    core->setOptionText(option::RtmRenderSeries, series);
    EXPECT_FALSE(hasMember(record("play_stop"), "rtm_audio_render_series")) << series;
  }
  EXPECT_FALSE(hasMember(record("playing"), "udp_probe_info"));

  // The session fields belong to lls; for flv they are missing even at play_stop.
  play("flv", std::nullopt);
  EXPECT_FALSE(hasMember(record("play_stop"), "sdk_session_start"));
}

TEST_F(CommonFields, VolumeAndCrop) {
  Value fields = record("first_frame");
  EXPECT_EQ(fields["crop_region"], (Value{{"x", -1}, {"y", -1}, {"width", -1}, {"height", -1}}));
  EXPECT_EQ(fields["player_volume_setting"], 0.5);
  EXPECT_FALSE(hasMember(fields, "volume_setting"));  // the platform can't tell

  // A null rectangle counts as no crop and gives the same -1 values as a crop that was never set.
  core->crop = Rect::null();
  EXPECT_EQ(record("playing")["crop_region"]["width"], -1);
  core->crop = Rect{0, 0.25, 1, 0.5};
  // With a device volume to report the key appears. While the optional is empty it is left out, so
  // that an unknown volume isn't mistaken for 0.
  source.outputVolume = 0.75f;
  fields = record("play_stop");
  EXPECT_EQ(fields["crop_region"], (Value{{"x", 0.0}, {"y", 0.25}, {"width", 1.0}, {"height", 0.5}}));
  EXPECT_EQ(fields["volume_setting"], 0.75);
}

/// A controller of the facade; `KRPLiveDNSState` only when `LiveDNS` says so.
class PlainController : public KRPPlayerController {
 public:
  void playerVideoSizeDidChange(const void*, Size) override {}
  void playerDidStartStallingWithReason(const void*, int64_t) override {}
  void playerItemStatusDidChange(const void*, int64_t) override {}
  void playerDidStopStalling(const void*) override {}
};
// Takes the DNS interface as a second base, so it can be handed over as an ordinary controller and
// still say whether HTTP DNS is preferred. PlainController lacks that interface and is reported as
// 0.
class LiveDNSController : public PlainController, public KRPLiveDNSState {
 public:
  explicit LiveDNSController(bool preferred) : preferred_(preferred) {}
  bool isLiveHTTPDNSPreferred() const override { return preferred_; }

 private:
  bool preferred_;
};

TEST_F(CommonFields, HTTPDNSIsWhatTheFacadesControllerSays) {
  EXPECT_EQ(record("playing")["enable_httpDns"], 0);  // no controller
  // The table owns the controllers, so each one is alive while its record is built, however the
  // facade holds it.
  const struct {
    std::shared_ptr<KRPPlayerController> controller;
    int expected;
  } cases[] = {
      {std::make_shared<PlainController>(), 0},
      {std::make_shared<LiveDNSController>(false), 0},
      {std::make_shared<LiveDNSController>(true), 1},
  };
  for (const auto& c : cases) {
    facade->setController(c.controller);
    EXPECT_EQ(record("playing")["enable_httpDns"], c.expected);
  }
}

TEST_F(CommonFields, RenderViewStateOnlyOnTheMainThread) {
  EXPECT_EQ(record("playing")["player_view_hidden"], 1);
  Value elsewhere;
  // The join comes before the check, so the other thread has finished writing when the value is
  // read. The -1 means unknown, unlike the 1 that the main thread gets.
  std::thread([&] { elsewhere = record("playing"); }).join();
  EXPECT_EQ(elsewhere["player_view_hidden"], -1);
}

TEST_F(CommonFields, RtsFallbackCodeBecomesTheFallbackType) {
  EXPECT_EQ(record("playing")["fallback_type"], 0);
  // A code other than 0 is reported as the fallback type and also stored back in the source, so
  // building a record has a side effect here.
  source.rtsFallbackCode = 4;
  EXPECT_EQ(record("playing")["fallback_type"], 4);
  EXPECT_EQ(source.fallback, 4);
}

TEST_F(CommonFields, PcdnGroupIds) {
  variant()->enablePcdnGroupIdReport = true;
  // With reporting on and no groups logged the key holds an empty array; with reporting off the
  // key is absent.
  EXPECT_EQ(record("playing")["ab_group_id"], Value::array());
  source.groups.logPcdnGroupList(7);
  // Only the low 32 bits of an id are reported: 2^32 + 5 comes out as 5.
  source.groups.logPcdnGroupList((int64_t{1} << 32) + 5);
  EXPECT_EQ(record("playing")["ab_group_id"], (Value{7, 5}));
  variant()->enablePcdnGroupIdReport = false;
  EXPECT_FALSE(hasMember(record("playing"), "ab_group_id"));
  source.groups.clearPcdnGroupList();
  EXPECT_EQ(source.groups.safeCopyPcdnGroupList(), Value::array());
}

TEST_F(CommonFields, FerrowLogInformationOnlyWhenTheVariantHasIt) {
  EXPECT_FALSE(hasMember(record("play_stop"), "ferrow_play"));
  // The entries of this object are copied to the top level of the record, next to ferrow_play,
  // which is 0 here, and the version.
  variant()->ferrowLogInfo = Value{{"ferrow_node", "n1"}};
  variant()->ferrowVersion = "1.2";
  const Value fields = record("playing");
  EXPECT_EQ(fields["ferrow_node"], "n1");
  EXPECT_EQ(fields["ferrow_play"], 0);
  EXPECT_EQ(fields["ferrow_version"], "1.2");
}

// A synthetic manifest URL, as the item builds it: the manifest is the URL's path.
std::string manifestURL(const Value& manifest) {
  Url url = *Url::parse("mem://llash/");
  // The leading slash keeps the JSON apart from the host part of the URL.
  url.setPath("/" + writeJson(manifest));
  return url.absoluteString();
}

TEST(LLASHRequestURL, PicksTheBitrateOrTheDefaultAndAppendsTheManifest) {
  // Two representations of one stream, only the second marked as default. Its URL already has a
  // query, so the two lookups cover both ways of appending the manifest.
  const Value manifest = {{"adaptationSet",
                           {{"representation",
                             {{{"bitrate", 1000}, {"url", "http://127.0.0.1/a.flv"}},
                              {{"bitrate", 2000}, {"defaultSelect", 1}, {"url", "http://127.0.0.1/b.flv?k=1"}}}}}}};
  const std::string url = manifestURL(manifest);

  const auto exact = findRequestInfoFromLLASHRequestURL(url, 1000);
  ASSERT_TRUE(exact);
  const std::string first = textAt(*exact, "request_url").value_or("");
  EXPECT_THAT(first, ::testing::StartsWith("http://127.0.0.1/a.flv?llash=%7B%22adaptationSet%22"));
  // Reading the query value back must give the whole manifest, which shows that the escaping loses
  // nothing.
  EXPECT_EQ(Url::parse(first)->queryValue("llash"), writeJson(manifest));

  // No representation has 1500, so the one marked as default is taken, not the nearest. Its URL
  // has a query already, hence "&" instead of "?" before llash.
  const auto fallback = findRequestInfoFromLLASHRequestURL(url, 1500);
  ASSERT_TRUE(fallback);
  EXPECT_THAT(textAt(*fallback, "request_url").value_or(""),
              ::testing::StartsWith("http://127.0.0.1/b.flv?k=1&llash="));

  // A signed CDN URL in the manifest: its "&", "=" and "+" stay inside the one query value.
  const Value signedManifest = {
      {"adaptationSet",
       {{"representation", {{{"bitrate", 1000}, {"url", "http://127.0.0.1/c.flv?sign=a+b/c=&t=9"}}}}}}};
  const auto signedInfo = findRequestInfoFromLLASHRequestURL(manifestURL(signedManifest), 1000);
  ASSERT_TRUE(signedInfo);
  const auto signedURL = Url::parse(textAt(*signedInfo, "request_url").value_or(""));
  ASSERT_TRUE(signedURL);
  EXPECT_EQ(signedURL->queryValue("llash"), writeJson(signedManifest));
  // An unescaped "&" from the signed URL inside the manifest would split the value and raise this
  // count above three.
  EXPECT_EQ(signedURL->queryItems().size(), 3u) << "sign, t and llash";
  // The 6 skips the length of "llash=", leaving just the encoded value to search.
  const std::string encoded = signedURL->query()->substr(signedURL->query()->find("llash=") + 6);
  EXPECT_EQ(encoded.find_first_of("&=+"), std::string::npos) << encoded;

  // With neither a matching bitrate nor a default there is nothing to choose, so the result is
  // empty. A path that isn't JSON, checked last, ends the same way.
  const Value none = {{"adaptationSet", {{"representation", {{{"bitrate", 1000}, {"url", "http://127.0.0.1/a"}}}}}}};
  EXPECT_FALSE(findRequestInfoFromLLASHRequestURL(manifestURL(none), 1500));
  EXPECT_FALSE(findRequestInfoFromLLASHRequestURL("mem://llash/not-json", 1000));
}

TEST_F(CommonFields, LLASHRequestURLReplacesTheRecordsButNotAtStart) {
  variant()->enableSmoothlySwitch = true;
  const Value manifest = {
      {"adaptationSet", {{"representation", {{{"bitrate", 800}, {"url", "http://127.0.0.1/low.flv"}}}}}}};
  core->request = Value{{"request_url", manifestURL(manifest)}};
  // The access log's bitrate selects the representation, so it has to match the 800 in the
  // manifest, which has no default to fall back on.
  source.bitrate = 800;
  EXPECT_THAT(textAt(record("playing"), "request_url").value_or(""),
              ::testing::StartsWith("http://127.0.0.1/low.flv?llash="));
  // Hiding the request at start_play also covers the URL taken from the manifest.
  EXPECT_EQ(record("start_play")["request_url"], "none");
}

}  // namespace
}  // namespace brio
