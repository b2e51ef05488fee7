/*
 * Checks the log's event types one by one on a manual clock, without a player or a log around
 * them. Their base holds an optional start and end date from which duration() is derived; some
 * types carry their time in a field of their own instead. Others build a dictionary or read values
 * from stream data, which may be missing or of the wrong type, so defaults are checked as closely
 * as results.
 */
#include "quality/events/log_events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/tool.h"
#include "tests/support/manual_clock.h"

namespace brio {
namespace {

using std::chrono::milliseconds;

class LogEvents : public ::testing::Test {
 protected:
  void advance(int64_t ms) { clock.advance(milliseconds(ms)); }
  test::ManualClock clock;
};

TEST_F(LogEvents, StartAndEndAreSetOnceAndBoundTheDuration) {
  KRPPlayerItemLogEvent event;
  EXPECT_FALSE(event.isOngoing());
  EXPECT_EQ(event.duration(), 0);

  event.start();
  advance(300);
  event.start();  // the first start wins
  EXPECT_TRUE(event.isOngoing());
  EXPECT_EQ(event.duration(), 300);
  advance(200);
  // While the event is open the duration runs up to now, 300 + 200. The second end(), a second
  // later, must not stretch it to 1500.
  EXPECT_EQ(event.duration(), 500);

  event.end();
  advance(1000);
  event.end();
  EXPECT_FALSE(event.isOngoing());
  EXPECT_EQ(event.duration(), 500);
  EXPECT_EQ(krp_timestamp(event.startDate()), test::ManualClock::kStartMs);
}

TEST_F(LogEvents, AnEventEndedWithoutStartHasNoDuration) {
  KRPPlayerItemLogEvent event;
  event.end();
  advance(100);
  EXPECT_FALSE(event.isOngoing());
  EXPECT_EQ(event.duration(), 0);
}

TEST_F(LogEvents, RenderStallHasAnEndAndItsTimeInItsOwnField) {
  // The length of 420 is passed in, and duration() is no use for this type: with no start date it
  // stays 0.
  KRPPlayerItemAccessLogRenderStallEvent event(KRPPlayerItemAccessLogRenderStallEvent::kTypeVideo, 420);
  EXPECT_FALSE(event.startDate());
  EXPECT_TRUE(event.endDate());
  EXPECT_FALSE(event.isOngoing());
  EXPECT_EQ(event.duration(), 0);
  EXPECT_EQ(event.renderStallTime, 420);
  EXPECT_EQ(event.reason, -1);
  EXPECT_TRUE(event.hasEndedBeforeStop);
}

TEST_F(LogEvents, RenderStallFromAStallOnlyOnceTheStallEnded) {
  KRPPlayerItemAccessLogStallEvent stall;
  stall.isHappenedInPreview = true;
  stall.start();
  advance(250);
  // An open stall has no final length yet, so the conversion gives null and callers must check.
  // After end() the 250 ms and the preview flag are carried over.
  EXPECT_EQ(KRPPlayerItemAccessLogRenderStallEvent::renderStallEventWithStallEvent(stall, 0), nullptr);

  stall.end();
  const auto render = KRPPlayerItemAccessLogRenderStallEvent::renderStallEventWithStallEvent(stall, 0);
  ASSERT_NE(render, nullptr);
  EXPECT_EQ(render->renderStallTime, 250);
  EXPECT_EQ(render->type, 0);
  EXPECT_TRUE(render->isHappenedInPreview);
}

TEST_F(LogEvents, PushStallRetryTimeAndCodeFromItsList) {
  KRPPlayerItemAccessLogPushStallEvent event(10, 20, 30, "QzLiveSDK");
  EXPECT_EQ(event.audioSendStallTime, 10);
  EXPECT_EQ(event.videoSendStallTime, 20);
  EXPECT_EQ(event.durationSinceFirstFrame, 30);
  EXPECT_EQ(event.getRetryTime(), 0);
  EXPECT_EQ(event.getRetryCode(), -1);
  EXPECT_FALSE(event.startDate());

  // Element 0 is the retry time and element 1 the code, read independently: a list of one gives
  // the time and keeps the code's default of -1. An element that is present but no number reads 0,
  // so a foreign code differs from a missing one.
  event.pushRetryArray = Value::array({1500});
  EXPECT_EQ(event.getRetryTime(), 1500);
  EXPECT_EQ(event.getRetryCode(), -1);
  event.pushRetryArray = Value::array({1500, -3});
  EXPECT_EQ(event.getRetryCode(), -3);
  // From the stream: a huge or foreign element saturates or reads 0.
  event.pushRetryArray = Value::array({1e30, "x"});
  EXPECT_EQ(event.getRetryTime(), INT32_MAX);
  EXPECT_EQ(event.getRetryCode(), 0);
  event.pushRetryArray = nullptr;
  EXPECT_EQ(event.getRetryTime(), 0);
  EXPECT_EQ(event.getRetryCode(), -1);

  KRPPlayerItemAccessLogPushRenderStallEvent render(1, 2, 3, std::nullopt);
  EXPECT_EQ(render.videoDropStallTime, 0);
  // The drop time stays 0 after construction; this call sets it together with the two capture
  // times.
  render.initRenderStallTime(4, 5, 6);
  EXPECT_EQ(render.audioCaptureStallTime, 4);
  EXPECT_EQ(render.videoCaptureStallTime, 5);
  EXPECT_EQ(render.videoDropStallTime, 6);
}

TEST_F(LogEvents, ErrorStartsAtTheFirstErrorAndRecovers) {
  KRPPlayerItemAccessLogErrorEvent event;
  EXPECT_TRUE(event.hasRecovered());  // never started

  event.setError(Error{"d", -1, nullptr});
  advance(700);
  // The later error replaces the code but not the start date, so the 700 ms run from the first
  // error to recover().
  event.setError(Error{"d", -2, nullptr});
  EXPECT_EQ(event.error()->code, -2);
  EXPECT_EQ(krp_timestamp(event.startDate()), test::ManualClock::kStartMs);
  EXPECT_FALSE(event.hasRecovered());

  event.recover();
  EXPECT_TRUE(event.hasRecovered());
  EXPECT_EQ(event.duration(), 700);
}

TEST_F(LogEvents, SwitchesAreInstantaneous) {
  KRPPlayerItemAccessLogVideoBitrateSwitchEvent bitrate;
  bitrate.bitrateDidSwitchFrom(1000, 2000);
  EXPECT_EQ(bitrate.fromBitrate(), 1000);
  EXPECT_EQ(bitrate.toBitrate(), 2000);

  KRPPlayerItemAccessLogHASSwitchEvent has;
  has.HASSwitchResolutionFrom("hd", "sd", Error{"d", -299001, nullptr});
  EXPECT_EQ(has.toResolution(), "sd");
  EXPECT_EQ(has.error()->code, -299001);

  KRPPlayerItemAccessLogPlaySpeedChangeEvent speed;
  speed.logPlaySpeedChange(1.25f);
  EXPECT_FLOAT_EQ(speed.toSpeed(), 1.25f);

  // No call follows for the sample: construction alone gives it both dates. The preferences switch
  // accepts null on either side.
  KRPPlayerItemAccessLogTimeSeriesEvent sample;
  KRPPlayerItemAccessLogPreferencesSwitchEvent preferences;
  preferences.preferencesDidSwitchFrom(nullptr, nullptr);

  for (const KRPPlayerItemLogEvent* event :
       std::initializer_list<const KRPPlayerItemLogEvent*>{&bitrate, &has, &speed, &sample, &preferences}) {
    EXPECT_TRUE(event->startDate());
    EXPECT_TRUE(event->endDate());
    EXPECT_EQ(event->duration(), 0);
  }
}

TEST_F(LogEvents, SilenceAveragesItsSamplesTowardZero) {
  KRPPlayerItemAccessLogSilenceEvent silence;
  EXPECT_TRUE(silence.isOngoing());
  EXPECT_EQ(silence.averageDBValue(), 0);
  silence.addSampleDBValue(-50);
  silence.addSampleDBValue(-41);
  // -91 / 2 is -45.5; dropping the fraction gives -45, where rounding down would give -46. Without
  // samples the average is 0, so nothing is divided by a count of 0.
  EXPECT_EQ(silence.averageDBValue(), -45);
  EXPECT_EQ(silence.sampleCount(), 2);
}

TEST_F(LogEvents, ABRSessionLogInfo) {
  // Undefied is a marker matched as text, so its spelling counts: previous_resolution reports it
  // as none, yet abr_switch_info still shows it. A missing previous resolution gives none in both.
  auto session = KRPPlayerItemAccessLogABRSessionEvent::ABRSessionWithStartupType(1, 0, "hd", 2000, "Undefied", 0);
  EXPECT_FALSE(session->startDate());
  // The factory leaves the session unstarted. play_time counts from here and is 0 for a session
  // that wasn't started.
  session->start();
  advance(1500);
  session->stallCount = 2;
  session->stallTime = 300;
  EXPECT_EQ(session->logInfo(), (Value{
                                    {"current_resolution", "hd"},
                                    {"current_bitrate", 2000},
                                    {"previous_resolution", "none"},
                                    {"previous_bitrate", 0},
                                    {"startup_type", 1},
                                    {"play_time", 1500},
                                    {"switch_cost", 0},
                                    {"stall_count", 2},
                                    {"stall_time", 300},
                                    {"abr_switch_info", "abr_Undefied_to_hd"},
                                }));

  auto first = KRPPlayerItemAccessLogABRSessionEvent::ABRSessionWithStartupType(0, 0, "sd", 800, std::nullopt, 0);
  const Value info = first->logInfo();
  EXPECT_EQ(info["abr_switch_info"], "none");
  EXPECT_EQ(info["previous_resolution"], "none");
  EXPECT_EQ(info["current_resolution"], "sd");
  EXPECT_EQ(info["play_time"], 0);
}

/// Declares log fields of every shape the naming rule meets.
class FieldedEvent : public KRPPlayerItemLogEvent {
 public:
  std::optional<Date> audioDnsEnd;
  int64_t enableAsync = 0;

  std::vector<LogField> reflectedLogFields() const override {
    // A name splits at double underscores into prefix, type and key. The first two entries come
    // out as audio_dns_analysis_end and enable_async; the float entry, the key that itself holds a
    // double underscore and the foreign prefix are dropped without an error.
    return {
        {"KRP_LIVE_LOG_FIELD__TS__audio_dns_analysis_end", audioDnsEnd},
        {"KRP_LIVE_LOG_FIELD__INT__enable_async", enableAsync},
        {"KRP_LIVE_LOG_FIELD__FLOAT__ratio", int64_t{3}},
        {"KRP_LIVE_LOG_FIELD__INT__too__many", int64_t{4}},
        {"OTHER_PREFIX__INT__other", int64_t{5}},
    };
  }
};

TEST_F(LogEvents, ReflectedFieldsFollowTheNamingRule) {
  FieldedEvent event;
  EXPECT_EQ(event.logInfo(), (Value{{"audio_dns_analysis_end", 0}, {"enable_async", 0}}));

  event.audioDnsEnd = currentDate();
  // Cut to 32 bits, 2^40 would become 0; it is held at INT32_MAX instead. The unset date above is
  // written as 0 and not left out.
  event.enableAsync = int64_t{1} << 40;  // kept as a 32-bit number
  EXPECT_EQ(event.logInfo(),
            (Value{{"audio_dns_analysis_end", test::ManualClock::kStartMs}, {"enable_async", INT32_MAX}}));
}

TEST_F(LogEvents, AudioMetricLogInfo) {
  KRPPlayerItemAccessLogAudioMetricEvent metric(true);
  EXPECT_TRUE(metric.detectAfterAudioEffects());
  EXPECT_TRUE(metric.metricLogInfo().is_null());

  // The result is rebuilt in a fixed layout of six groups, with 0.0 where a number is missing or,
  // like max_mom_loud here, isn't one. The score moves up out of anomaly_info.
  metric.updateAudioMetricDetectResult(Value{
      {"anomaly_info", {{"score", {{"pop", 3}}}}},
      {"loudness", {{"integrated_loudness", -23.5}, {"max_mom_loud", "loud"}}},
      {"clipping", {{"rate", 0.25}}},
  });
  metric.updateAudioMetricDetectResult(nullptr);  // ignored
  EXPECT_EQ(metric.metricLogInfo(),
            (Value{
                {"score", {{"pop", 3}}},
                {"loudness",
                 {{"integrated_loudness", -23.5},
                  {"max_mom_loud", 0.0},
                  {"max_short_term_loud", 0.0},
                  {"left_right_rms_diff", 0.0}}},
                {"clipping", {{"rate", 0.25}, {"peak_rate_left", 0.0}, {"peak_rate_right", 0.0}}},
                {"dynamicrange", {{"dynamic_range_left", 0.0}, {"dynamic_range_right", 0.0}}},
                {"snr", {{"estimated_snr_left", 0.0}, {"estimated_snr_right", 0.0}}},
                {"backgroundnoise", {{"background_noise_left", 0.0}, {"background_noise_right", 0.0}}},
            }));

  // A score that isn't a dictionary becomes an empty one and doesn't keep the earlier pop. The
  // difference under rms_stats is reported inside loudness.
  metric.updateAudioMetricDetectResult(
      Value{{"anomaly_info", {{"score", 5}}}, {"rms_stats", {{"left_right_diff", 2}}}});
  const Value info = metric.metricLogInfo();
  EXPECT_EQ(info["score"], Value::object());
  EXPECT_EQ(info["loudness"]["left_right_rms_diff"], 2.0);
}

}  // namespace
}  // namespace brio
