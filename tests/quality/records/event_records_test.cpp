/*
 * Tests the reporting records that are built from a play's access log: each test feeds the log,
 * the item or a scripted core, asks `records()` for a record and compares its fields. The
 * fixture's manual clock moves only when told to, so times can be checked as exact offsets from
 * `kStart`. A record is computed when its builder is called, from what the statistics, the item
 * and the core hold at that moment, so the order of events, clock steps and builder calls matters.
 * A builder can also write back to the log, as `startPlayEvent` does with the RTS settings.
 */
#include "quality/records/event_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/media_vocabulary.h>

#include "platform/core_keys.h"
#include "platform/value.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "quality/access_log.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "tests/support/access_log_story.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted/scripted_engine.h"

namespace brio {
namespace {

using std::chrono::milliseconds;
using ::testing::Not;

// The clock stands here until a test advances it, directly or through `stall`, so an event logged
// first carries exactly this time.
constexpr int64_t kStart = test::ManualClock::kStartMs;

// The scripted core is answered by a 32-bit option number, while the tests name options by
// identifier; this bridges the two.
int32_t optionKey(OptionId id) { return static_cast<int32_t>(KRPOption::keyForIdentifier(id)); }

// False for a value that is not an object, so `Not(HasKey(...))` also passes on a null record.
// Pair it with a check on a field that must be present.
MATCHER_P(HasKey, key, "") { return arg.is_object() && arg.contains(key); }

class EventRecords : public test::AccessLogStory {
 protected:
  void play(const std::string& format, Value options) { newItem(format, std::move(options)); }
  KRPAccessLogRecords& records() { return log->records(); }

  /// A stall of `ms` milliseconds, ended now.
  std::shared_ptr<KRPPlayerItemAccessLogStallEvent> stall(int64_t ms, bool beforeFirstFrame) {
    // The clock is moved between `start` and `end`, which gives the event its length. That step
    // stays in effect for the rest of the test, so later expected times must include every earlier
    // stall. The event is shared with the statistics, so a caller can still fill in fields on the
    // returned pointer before it builds a record.
    auto event = std::make_shared<KRPPlayerItemAccessLogStallEvent>();
    event->isHappenedBeforeFirstFrame = beforeFirstFrame;
    event->start();
    advance(ms);
    event->end();
    statistics()->appendStallEvent(event);
    return event;
  }
  // Appends an error that is still in progress. A test that wants a finished one calls `recover()`
  // on the returned event.
  std::shared_ptr<KRPPlayerItemAccessLogErrorEvent> error(int64_t code) {
    auto event = std::make_shared<KRPPlayerItemAccessLogErrorEvent>();
    event->setError(Error{.domain = "QzAVPlayerErrorDomain", .code = code, .userInfo = Value{{"reason", "gone"}}});
    statistics()->appendErrorEvent(event);
    return event;
  }
};

TEST_F(EventRecords, CleanPlayStartsAndShowsItsFirstFrame) {
  log->logPlaybackStartWithNEQInfo(Value());
  const Value start = records().startPlayEvent();
  EXPECT_EQ(start["event_key"], "start_play");
  EXPECT_EQ(start["start_play_time"], kStart);
  EXPECT_EQ(start["stream_data"], kURL);

  // The core's answers must be in place before the record is built. For this stream the video
  // request options come out under plain `request_...` keys, without a track prefix.
  core().answerInt(optionKey(option::VideoRequestCdnCached), 1);
  core().answerInt(optionKey(option::VideoRequestTimeToSource), 40);
  core().answerInt(optionKey(option::ContainerFps), 25);
  facade->setSEI(SeiMessage(Value{{"ts", kStart - 900}}));
  stall(300, true);
  stall(200, true);
  log->logStartRender();
  stall(1000, false);  // after the first frame: not part of the start-up

  const Value frame = records().firstFrameViewedEvent();
  EXPECT_EQ(frame["event_key"], "first_frame");
  // Only the stalls flagged as before the first frame are summed: 300 + 200 = 500. The total cost
  // is also 500, because the two stalls are all the time that passes between the start and the
  // render.
  EXPECT_EQ(frame["stall_time"], 500);
  EXPECT_EQ(frame["total_cost"], 500);
  EXPECT_EQ(frame["session_start"], kStart);
  EXPECT_EQ(frame["prepare_end"], 0);  // never happened
  // The SEI stamp lies 900 ms before the start, and the clock has moved 300 + 200 + 1000 = 1500 ms
  // by the time the record is built. The delay therefore runs to 2400 and not to the 1400 it would
  // have been at the render.
  EXPECT_EQ(frame["first_sei_delay"], 900 + 1500);
  EXPECT_EQ(log->firstSEIDelay, 2400);
  EXPECT_EQ(log->lastSEIDelay, 2400);
  EXPECT_EQ(frame["optimizedIPs"], "none");
  EXPECT_EQ(frame["used_drm"], -1);
  EXPECT_EQ(frame["request_cdn_cached"], 1);
  EXPECT_EQ(frame["request_time_to_source"], 40);
  EXPECT_EQ(frame["container_fps"], 25);
  EXPECT_THAT(frame, Not(HasKey("video_request_cdn_cached")));  // CMAF only
}

TEST_F(EventRecords, FirstFrameOfACmafStreamCarriesPerTrackFigures) {
  play(KRPMediaFormatTypeCMAF, Value::object());
  // A secret key on the variant turns `used_drm` to 1; the clean play above, which sets none,
  // reports -1.
  item->preferences()->secretKey = "k";
  core().answerInt(optionKey(option::AudioRequestTimeForCdn), 12);
  log->logPlaybackStartWithNEQInfo(Value());
  log->logStartRender();
  // The arguments replace the default event key and the summed stall time. No stall took place
  // here, so the -1 below can only come from the argument.
  const Value frame = records().firstFrameViewedEvent("pull_restart_success", -1);
  EXPECT_EQ(frame["event_key"], "pull_restart_success");
  EXPECT_EQ(frame["stall_time"], -1);
  EXPECT_EQ(frame["used_drm"], 1);
  EXPECT_EQ(frame["audio_request_time_for_cdn"], 12);
  // The core was given no answers for these options, so only the presence of the keys is checked:
  // a CMAF record carries them for both tracks.
  for (const char* key : {"audio_request_cdn_cached", "video_request_cdn_cached", "audio_request_time_to_source",
                          "video_request_time_to_source", "video_request_time_for_cdn"}) {
    EXPECT_THAT(frame, HasKey(key)) << key;
  }
}

TEST_F(EventRecords, RetriedPlayMeasuresFromTheAttemptThatShowedTheFrame) {
  log->logPlaybackStartWithNEQInfo(Value());
  const auto failed = statistics()->currentPullStreamEvent();
  const Error refused{.domain = "QzAVPlayerErrorDomain", .code = -5};
  // The attempt fails before any frame is shown, so the error does not count as an interruption of
  // playback. The same error is reported with 1 further down, once a frame has been seen.
  EXPECT_EQ(records().prepareResultEventWithError(&refused)["is_playing"], 0);

  advance(2000);
  log->appendPullStreamEvent();
  stall(400, true);
  Value early = records().stallEvent();
  // Without a first frame there is nothing to measure from, hence -1. The stall index counts from
  // one, unlike the attempt index checked at the end of this test.
  EXPECT_EQ(early["start_time_after_first_frame"], -1);
  EXPECT_EQ(early["index"], 1u);

  log->logStartRender();  // the retried attempt shows the frame; the failed one stays open
  ASSERT_TRUE(failed->isOngoing());
  const Value prepared = records().prepareResultEventWithError(nullptr);
  EXPECT_EQ(prepared["result"], 0);
  EXPECT_EQ(prepared["error_msg"], "none");
  EXPECT_EQ(prepared["channel_id"], "none");
  // A variant made from a URL holds the placeholder for parameters it was never given; one without any says "none".
  EXPECT_EQ(prepared["sdk_params"], kUndefinedTypeValue);
  // This is the second attempt but the first to succeed, so the failed one before it does not use
  // up the flag.
  EXPECT_EQ(prepared["is_first_success"], 1);
  item->preferences()->setParams(std::nullopt);
  item->preferences()->setFormatType(kUndefinedTypeValue);
  const Value bare = records().prepareResultEventWithError(nullptr);
  EXPECT_EQ(bare["sdk_params"], "none");
  EXPECT_EQ(bare["format_type"], kUndefinedTypeValue);
  EXPECT_EQ(prepared["is_playing"], 0);

  advance(3000);
  // The frame was shown at 2000 + 400 = 2400 ms after the start. Another 3000 ms pass before this
  // stall begins, so it runs from 5400 to 6100 and starts 3000 ms after the first frame.
  auto late = stall(700, false);
  late->reason = 0;
  late->endReason = 1;
  const Value after = records().stallEvent();
  EXPECT_EQ(after["start_time_after_first_frame"], 3000);
  EXPECT_EQ(after["stall_start"], kStart + 2400 + 3000);
  EXPECT_EQ(after["stall_end"], kStart + 2400 + 3700);
  EXPECT_EQ(after["index"], 2u);
  EXPECT_EQ(after["recover_reason"], 1);
  EXPECT_EQ(after["last_res"], "none");

  const Value failedAfterFrame = records().prepareResultEventWithError(&refused);
  EXPECT_EQ(failedAfterFrame["result"], -5);
  EXPECT_EQ(failedAfterFrame["is_playing"], 1);

  log->appendPullStreamEvent();  // a later retry is not the first success
  EXPECT_EQ(records().prepareResultEventWithError(nullptr)["is_first_success"], 0);
  // Three attempts have been appended and the index counts from zero, so the current one is 2.
  EXPECT_EQ(records().indexOfCurrentPullStreamEvent(), 2u);
}

TEST_F(EventRecords, RetryReasonFollowsWhatIsInProgress) {
  struct Case {
    const char* name;
    bool stallOngoing;
    bool errorOngoing;
    bool networkSwitch;
    int64_t reason;
    int64_t code;
  };
  // The rows run in order of precedence: a running stall hides an open error, an open error hides
  // a network switch, and -1000 remains when nothing applies. The code is filled only when the
  // error is the chosen reason, so the first row expects 0 although error -7 is open.
  const Case cases[] = {
      {"stall beats error", true, true, true, -1001, 0},
      {"error", false, true, true, -1002, -7},
      {"network switch", false, false, true, -1004, 0},
      {"plain", false, false, false, -1000, 0},
  };
  for (const Case& c : cases) {
    // Events left from the previous row would still be in progress and would decide this row's
    // reason.
    log->removeAllEvents();
    log->logPlaybackStartWithNEQInfo(Value());
    // An error that has recovered must not count. If it did, the last two rows would report -1002
    // with code -3.
    auto recovered = error(-3);
    recovered->recover();
    if (c.errorOngoing) error(-7);
    if (c.stallOngoing) {
      auto running = std::make_shared<KRPPlayerItemAccessLogStallEvent>();
      running->start();
      statistics()->appendStallEvent(running);
    }
    item->triggerRetryByNetworkSwitching = c.networkSwitch;
    const Value retry = records().retryEvent();
    EXPECT_EQ(retry["event_key"], "retry") << c.name;
    EXPECT_EQ(retry["reason"], c.reason) << c.name;
    EXPECT_EQ(retry["code"], c.code) << c.name;
  }
}

// Two errors are appended and neither recovers; the later one supplies both the code and the text.
// With no error at all, `info` is an empty string.
TEST_F(EventRecords, PlayErrorReportsTheLatestError) {
  EXPECT_EQ(records().playErrorEvent()["info"], "");
  error(-1);
  error(-404);
  const Value record = records().playErrorEvent();
  EXPECT_EQ(record["code"], -404);
  EXPECT_THAT(asText(record["info"]).value_or(""), ::testing::HasSubstr("-404"));
}

TEST_F(EventRecords, SwitchReasonNamesWhatChanged) {
  // Builds one side of a switch. Passing null for the codec leaves the `VCodec` option out
  // altogether, which is a different case from an empty name.
  const auto variant = [](const char* source, const char* resolution, const char* codec) {
    auto preferences = KRPPlayerItemPreferences::defaultPreferences();
    preferences->sourceType = source;
    preferences->actualResolutionType = resolution;
    preferences->options = Value{{"vbitrate", 1'500'000}};
    if (codec) preferences->options["VCodec"] = codec;
    return preferences;
  };
  struct Case {
    std::shared_ptr<KRPPlayerItemPreferences> from;
    std::shared_ptr<KRPPlayerItemPreferences> to;
    Value code;
    const char* reason;
  };
  // The rows pin which change wins. Either downgrade code, given as a number or as text, decides
  // the reason even when the variants are alike. A codec change comes before a source change, as
  // the fourth row shows by changing codec, source and resolution at once. Names are lower-cased,
  // so `H265` gives `h265` and `HD` gives `hd`. A code such as 3 is reported but does not affect
  // the reason.
  const Case cases[] = {
      {variant("main", "hd", "h264"), variant("main", "hd", "h264"), -499494, "protocol_downgrade"},
      {variant("main", "hd", "h264"), variant("main", "hd", "h264"), "-499495", "protocol_downgrade"},
      {variant("main", "hd", "h264"), variant("backup", "hd", "h264"), Value(), "main_to_backup"},
      {variant("main", "hd", "H265"), variant("backup", "sd", "h264"), 3, "h265_to_h264"},
      {variant("main", "HD", "h264"), variant("main", "sd", "h264"), Value(), "hd_to_sd"},
      {variant("main", "hd", "h264"), variant("main", "hd", "h264"), Value(), "none"},
      // A codec the stream never named is the variant's placeholder, lower-cased.
      {variant("main", "hd", nullptr), variant("main", "hd", "h264"), Value(), "undefied_to_h264"},
  };
  for (const Case& c : cases) {
    // The switch is also put into the statistics, as the log would hold it, besides being handed
    // to the builder through its two variants.
    auto event = std::make_shared<KRPPlayerItemAccessLogPreferencesSwitchEvent>();
    event->preferencesDidSwitchFrom(c.from, c.to);
    statistics()->appendPreferenceSwitchEvent(event);
    const Value userInfo = c.code.is_null() ? Value::object() : Value{{"code", c.code}};
    const Value record = records().switchEventWithFromPreferences(*c.from, *c.to, userInfo);
    EXPECT_EQ(record["event_key"], "switch_url");
    EXPECT_EQ(record["reason"], c.reason) << c.code;
    EXPECT_EQ(record["res_bitrate"], 1'500'000);
    EXPECT_EQ(record["code"], integerValue(c.code));
    EXPECT_TRUE(record["last_cdn_play_url"].is_string());
  }
  // The list gets one entry per switch, even though the bitrate is the same in all rows. Entries
  // are a thousandth of the record's figure: 1,500,000 becomes 1500.
  EXPECT_EQ(log->bitrateList().size(), std::size(cases));
  EXPECT_EQ(log->bitrateList()[0], 1500);

  // A stall after a switch from a variant that was never given a resolution.
  auto event = std::make_shared<KRPPlayerItemAccessLogPreferencesSwitchEvent>();
  event->preferencesDidSwitchFrom(KRPPlayerItemPreferences::defaultPreferences(), variant("main", "hd", "h264"));
  statistics()->appendPreferenceSwitchEvent(event);
  stall(100, false);
  const Value stalled = records().stallEvent();
  EXPECT_EQ(stalled["last_res"], kUndefinedTypeValue);
  EXPECT_EQ(stalled["settings_res"], "hd");
}

TEST_F(EventRecords, StallCounterUnpacksDurationAndCount) {
  struct Case {
    std::optional<std::string> text;
    bool record;
  };
  // The counter gives a record only when at least one figure is positive. Absent text, text that
  // is not JSON, JSON that is not an object, and an object holding only zero or negative figures
  // all give null.
  const Case cases[] = {
      {std::nullopt, false},
      {"not json", false},
      {"[1, 2]", false},
      {R"({"renderStall": {"200": 0}, "videoDemuxerStall": {"500": -4}})", false},
      {R"({"renderStall": {"200": 3002}})", true},
  };
  for (const Case& c : cases) {
    core().answerString(326, c.text);
    EXPECT_EQ(!records().stallCounterEventOrNil().is_null(), c.record) << c.text.value_or("(none)");
  }

  // Each figure packs two numbers as duration * 1000 + count. So 3002 splits into 3 and 2, 999
  // into 0 and 999, and 12345 into 12 and 345.
  core().answerString(326, R"({"renderStall": {"200": 3002, "500": 999}, "VideoDecoderPostStall": {"500": 12345}})");
  const Value record = records().stallCounterEventOrNil();
  EXPECT_EQ(record["event_key"], "stall_counter");
  EXPECT_EQ(record["type"], "video");
  EXPECT_EQ(record["render_stall_200_duration"], 3);
  EXPECT_EQ(record["render_stall_200_count"], 2);
  EXPECT_EQ(record["render_stall_500_duration"], 0);
  EXPECT_EQ(record["render_stall_500_count"], 999);
  EXPECT_EQ(record["decode_post_stall_500_duration"], 12);
  EXPECT_EQ(record["decode_post_stall_500_count"], 345);
  // Groups and thresholds the core left out are still in the record, as zero, so its set of keys
  // does not depend on the input.
  for (const char* key : {"render_stall_300_duration", "render_stall_400_count", "demuxer_stall_500_duration",
                          "decode_pre_stall_500_count"}) {
    EXPECT_EQ(record[key], 0) << key;
  }
}

TEST_F(EventRecords, StallsOfTheCoreNameTheirType) {
  EXPECT_EQ(records().demuxStallEvent()["type"], "none");  // nothing reported yet
  // The first argument is the type and the second the stall time. Type 0 is written as `audio` and
  // 1 as `video`; a number without a name, such as 7 below, is written as its digits.
  statistics()->appendDemuxStallEvent(std::make_shared<KRPPlayerItemAccessLogRenderStallEvent>(1, 250));
  statistics()->appendDecodeStallEvent(std::make_shared<KRPPlayerItemAccessLogRenderStallEvent>(7, 90));
  statistics()->appendRenderStallEvent(std::make_shared<KRPPlayerItemAccessLogRenderStallEvent>(0, 10));
  statistics()->appendRenderStallEvent(std::make_shared<KRPPlayerItemAccessLogRenderStallEvent>(0, 60));
  core().answerInt(core_key::AudioBuffer, 320);

  const Value demux = records().demuxStallEvent();
  EXPECT_EQ(demux["event_key"], "demux_stall");
  EXPECT_EQ(demux["type"], "video");
  EXPECT_EQ(demux["stall_time"], 250);
  EXPECT_EQ(records().decodeStallEvent()["type"], "7");
  const Value render = records().renderStallEvent();
  // Two render stalls were appended: the index is their count, while the type and time come from
  // the latest, 60 and not 10.
  EXPECT_EQ(render["index"], 2u);
  EXPECT_EQ(render["type"], "audio");
  EXPECT_EQ(render["stall_time"], 60);
  EXPECT_EQ(render["audio_buffer"], 320);
}

TEST_F(EventRecords, PushStallsNeedAnEventAndSpellTheirSourceKeys) {
  EXPECT_TRUE(records().pushBufferStallEvent(nullptr).is_null());
  EXPECT_TRUE(records().pushRenderStallEvent(nullptr).is_null());

  // The missing source becomes `none`, and a retry list that was never filled becomes an empty
  // array instead of null.
  auto send = std::make_shared<KRPPlayerItemAccessLogPushStallEvent>(30, 40, 0, std::nullopt);
  const Value push = records().pushBufferStallEvent(send);
  EXPECT_EQ(push["event_key"], "push_stall");
  EXPECT_EQ(push["sei_source"], "none");
  EXPECT_EQ(push["audio_stall_time_2"], 30);
  EXPECT_EQ(push["push_retry_stall"], Value::array());

  auto render = std::make_shared<KRPPlayerItemAccessLogPushRenderStallEvent>(1, 2, 0, "obs");
  // The two constructor figures end up under the `_2` keys, and these three fill audio 0, video 0
  // and video 1 in that order. Distinct values are used so that a swapped pair would show.
  render->initRenderStallTime(3, 4, 5);
  render->pushRetryArray = Value{100, -2};
  const Value record = records().pushRenderStallEvent(render);
  // The render record files its source under a different key from the buffer record above. Whoever
  // reads both has to look up each by its own key.
  EXPECT_EQ(record["sei_souce"], "obs");
  EXPECT_THAT(record, Not(HasKey("sei_source")));
  EXPECT_EQ(record["audio_stall_time_0"], 3);
  EXPECT_EQ(record["video_stall_time_0"], 4);
  EXPECT_EQ(record["video_stall_time_1"], 5);
  EXPECT_EQ(record["video_stall_time_2"], 2);
  EXPECT_EQ(record["push_retry_stall"], (Value{100, -2}));
}

TEST_F(EventRecords, PassThroughRecordsKeepTheirFieldsUnderTheirKey) {
  using Builder = Value (KRPAccessLogRecords::*)(const Value&);
  const std::pair<Builder, const char*> builders[] = {
      {&KRPAccessLogRecords::ABRSwitchEventWithUserInfo, "abr_switch"},
      {&KRPAccessLogRecords::ABRSessionEventWithUserInfo, "abr_session"},
      {&KRPAccessLogRecords::VQScoreReportEventWithUserInfo, "vqscore_report"},
      {&KRPAccessLogRecords::linkEventWithUserInfo, "link"},
      {&KRPAccessLogRecords::videoParameterSetDidReceiveEventWithUserInfo, "recved_spspps"},
      {&KRPAccessLogRecords::illegalCallEventWithUserInfo, "illegal_call"},
      {&KRPAccessLogRecords::audioPacketDTSRollbackEventWithUserInfo, "timestamp_rollback"},
  };
  for (const auto& [builder, key] : builders) {
    // The caller passes an `event_key` of its own to prove that the common part is merged over the
    // user info and not under it.
    const Value record = (records().*builder)(Value{{"own_field", 5}, {"event_key", "mine"}});
    EXPECT_EQ(record["event_key"], key);  // the common part wins
    EXPECT_EQ(record["own_field"], 5) << key;
  }
  const Value rollback = records().audioPacketDTSRollbackEventWithUserInfo(Value{{"latest_ts", 9}});
  EXPECT_EQ(rollback["packet_type"], "audio");
  EXPECT_EQ(rollback["timestamp_type"], "dts");
  EXPECT_EQ(rollback["latest_ts"], 9);
  EXPECT_EQ(records().startBackgroundGPUEvent()["event_key"], "start_background_gpu_render");
  EXPECT_EQ(records().stopBackgroundGPUEvent()["event_key"], "stop_background_gpu_render");
}

TEST_F(EventRecords, RtsPlayStartTakesItsSettings) {
  struct Case {
    Value options;
    bool disableStatistics;
    int32_t fallbackSwitch;
    int32_t interval;
    int32_t times;
  };
  // Statistics stay disabled unless the option is the number 0; the text "0" does not enable them.
  // A fallback that is switched on without limits gets 10000 and 10, and limits that are given
  // replace those. With the switch at 0 the limits are ignored, so an interval of 3000 still ends
  // up as 0.
  const Case cases[] = {
      {Value::object(), true, 0, 0, 0},
      {Value{{"LLSConfig", {{"DisableRTSPlayingInfo", 0}}}}, false, 0, 0, 0},
      {Value{{"LLSConfig", {{"DisableRTSPlayingInfo", "0"}, {"RtcStallFallback", {{"Enable", 1}}}}}}, true, 1, 10000,
       10},
      {Value{{"LLSConfig", {{"RtcStallFallback", {{"Enable", 2}, {"Interval", 3000}, {"Times", 4}}}}}}, true, 2, 3000,
       4},
      {Value{{"LLSConfig", {{"RtcStallFallback", {{"Enable", 0}, {"Interval", 3000}}}}}}, true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    play(KRPMediaFormatTypeLLS, c.options);
    // Set to the opposite of what most rows expect, so that a true afterwards must have been
    // written by `startPlayEvent`.
    log->disableRtcStatisicInfo = false;
    records().startPlayEvent();
    EXPECT_EQ(log->disableRtcStatisicInfo, c.disableStatistics) << c.options;
    EXPECT_EQ(log->stallFallbackSwitch, c.fallbackSwitch) << c.options;
    EXPECT_EQ(log->stallFallbackDurationThreshold, c.interval) << c.options;
    EXPECT_EQ(log->stallFallbackCountThreshold, c.times) << c.options;
  }
  play("flv", Value{{"LLSConfig", {{"DisableRTSPlayingInfo", 0}}}});
  records().startPlayEvent();
  EXPECT_TRUE(log->disableRtcStatisicInfo);  // only an RTS play clears it
}

TEST_F(EventRecords, FirstFrameMilestonesStopAtTheFirstGap) {
  Value info = Value::object();
  records().firstFrameStateInfo(info);
  EXPECT_TRUE(info.empty());  // no attempt

  log->logPlaybackStartWithNEQInfo(Value());
  const auto attempt = statistics()->currentPullStreamEvent();
  // The builder adds to the object it is given, and the comparison covers the whole object, so a
  // milestone reported too early would fail here. Later calls start from a fresh object, or keys
  // from an earlier call could hide a missing one.
  records().firstFrameStateInfo(info);
  EXPECT_EQ(info, (Value{{"start", kStart}}));

  attempt->SDKDNSFinishedDate = currentDate();
  // This date equals `kStart`, yet the expected end of the player's DNS step is `kStart + 10`: the
  // reported time is the core's answer.
  attempt->playerDNSFinishedDate = currentDate();
  core().answerInt(core_key::DnsResolved, kStart + 10);
  core().answerInt(core_key::FirstPacketArrived, kStart + 30);
  info = Value::object();
  records().firstFrameStateInfo(info);
  EXPECT_EQ(info, (Value{{"start", kStart},
                         {"sdk_dns_analysis_end", kStart},
                         {"player_dns_analysis_end", kStart + 10},
                         {"tcp_first_package_end", kStart + 30}}));

  core().answerInt(core_key::FirstVideoFrameDecoded, kStart + 50);
  advance(80);
  log->logStartRender();
  info = Value::object();
  records().firstFrameStateInfo(info);
  EXPECT_EQ(info["first_video_frame_decode_end"], kStart + 50);
  EXPECT_EQ(info["first_frame_render_end"], kStart + 80);
}

TEST_F(EventRecords, QueriesReadTheCurrentAttempt) {
  EXPECT_EQ(records().latestReceivedResponseHeaders(), Headers());
  EXPECT_EQ(records().indexOfCurrentPullStreamEvent(), std::nullopt);
  log->logPlaybackStartWithNEQInfo(Value());
  statistics()->currentPullStreamEvent()->responseHeaders = Headers{{"Via", "edge"}};
  log->appendPullStreamEvent();
  // The new attempt has no headers yet, and those of the earlier attempt are not used in their
  // place.
  EXPECT_EQ(records().latestReceivedResponseHeaders(), Headers());
  statistics()->currentPullStreamEvent()->responseHeaders = Headers{{"X-Server-IP", "127.0.0.1"}};
  EXPECT_EQ(records().latestReceivedResponseHeaders(), (Headers{{"X-Server-IP", "127.0.0.1"}}));
  EXPECT_EQ(records().indexOfCurrentPullStreamEvent(), 1u);
}

TEST_F(EventRecords, TwoItemsKeepTheirOwnFigures) {
  auto other = KRPPlayerItem::initWithURL(Url::parse("http://127.0.0.1/live/b.flv"));
  // Both items share one player and one clock, so only their logs can keep them apart. The stall
  // goes to the fixture's own statistics, and the other item must still report 0 although its
  // first frame came equally late.
  other->player = facade;
  auto otherLog = KRPPlayerItemAccessLog::initWithPlayerItem(other);
  otherLog->logPlaybackStartWithNEQInfo(Value());
  log->logPlaybackStartWithNEQInfo(Value());
  stall(250, true);
  log->logStartRender();
  otherLog->logStartRender();
  EXPECT_EQ(records().firstFrameViewedEvent()["stall_time"], 250);
  EXPECT_EQ(otherLog->records().firstFrameViewedEvent()["stall_time"], 0);
  EXPECT_EQ(otherLog->records().startPlayEvent()["stream_data"], "http://127.0.0.1/live/b.flv");
}

}  // namespace
}  // namespace brio
