/*
 * Drives an item's access log on a manual clock through automatic switches, switches reported by
 * the core, stalls and a retry, and checks the published records and the events kept in the
 * statistics. The first rendered frame opens the first ABR session of an LLASH play, so most tests
 * go through playToFirstFrame before the step they examine. That helper also empties `published`,
 * which leaves only the records of the step itself to compare. Stalls made through
 * stallDuringSwitch feed two separate figures: a pending one that the next switch consumes, and a
 * total that lasts until the stop.
 */
#include "quality/abr_accounting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/media_vocabulary.h>

#include "platform/core_keys.h"
#include "platform/value.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "quality/access_log.h"
#include "quality/records/event_records.h"
#include "quality/stall_accounting.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "tests/support/access_log_story.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted/scripted_engine.h"

namespace brio {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;

int32_t keyOf(OptionId option) { return static_cast<int32_t>(KRPOption::keyForIdentifier(option)); }

class AbrAccounting : public test::AccessLogStory {
 protected:
  AbrAccounting() {
    collectRecords();
    newItem(KRPMediaFormatTypeLLASH);
  }

  /// Plays to the first frame, which opens the first ABR session of an LLASH play.
  void playToFirstFrame() {
    // The null value stands for no network information. The 200 ms put the start of the play and
    // its first frame at different times, so a play_time counted from the wrong one would show.
    log->logPlaybackStartWithNEQInfo(Value());
    advance(200);
    log->logStartRender();
    published.clear();
  }
  KRPAccessLogABR& abr() { return log->abr(); }
  /// A stall that begins while the variant reports an ABR switch in progress.
  void stallDuringSwitch(int64_t ms) {
    // The flag is up for the whole stall and down afterwards, so an ordinary stall later in the
    // same test isn't counted among those of a switch.
    item->preferences()->abrSwitchAction = true;
    log->stalls().logStallStartWithReason(0);
    advance(ms);
    log->stalls().logStallEndWithReason(1);
    item->preferences()->abrSwitchAction = false;
  }
};

TEST_F(AbrAccounting, AutomaticSwitchClosesTheSessionAndOpensOneOfItsDirection) {
  struct Case {
    int64_t from;
    int64_t to;
    uint64_t startupType;
  };
  // Only a strict rise gives startup type 3: 1000000 to 2000000 does, while a fall and an
  // unchanged 1500000 both give 4.
  for (const Case c : {Case{2000000, 1000000, 4}, Case{1000000, 2000000, 3}, Case{1500000, 1500000, 4}}) {
    newItem(KRPMediaFormatTypeLLASH);
    playToFirstFrame();
    const auto first = statistics()->currentABRSessionEvent();
    ASSERT_NE(first, nullptr);
    advance(1000);
    abr().logVideoDidAutomaticallySwitchFromPreviousBitrate(c.from, c.to, Value::object(), true);

    // The old session is reported before the switch that ended it.
    EXPECT_THAT(keys(), ElementsAre("abr_session", "abr_switch")) << c.from << " " << c.to;
    EXPECT_FALSE(first->isOngoing());
    const auto next = statistics()->currentABRSessionEvent();
    ASSERT_NE(next, first);
    EXPECT_TRUE(next->isOngoing());
    EXPECT_EQ(next->startupType, c.startupType);
    EXPECT_EQ(next->currentBitrate, c.to);
    EXPECT_EQ(next->previousBitrate, c.from);
  }
}

TEST_F(AbrAccounting, SwitchRecordCarriesTheCoreFiguresOverTheSwitchInformation) {
  playToFirstFrame();
  // The record derives its figures from these answers: 250000 x 8 / 1000 = 2000 for the speed, 130
  // - 100 = 30 for connecting, 180 - 130 = 50 for the first packet.
  core().answerInt(core_key::DownloadSpeed, 250000);
  core().answerInt(core_key::DnsResolved, 100);
  core().answerInt(core_key::TcpConnected, 130);
  core().answerInt(core_key::FirstPacketArrived, 180);
  core().answerInt(keyOf(option::SwitchCost), 420);
  advance(3000);
  abr().logVideoDidAutomaticallySwitchFromPreviousBitrate(1000000, 2000000,
                                                          Value{{"predict_bitrate", 5}, {"reason", "buffer"}}, true);

  Value& record = published.back();
  EXPECT_EQ(record["event_key"], "abr_switch");
  EXPECT_EQ(record["predict_bitrate"], 2000000);  // the record wins over the information
  EXPECT_EQ(record["reason"], "buffer");          // and keeps what it lacks
  EXPECT_EQ(record["is_auto_switch"], 1);
  EXPECT_EQ(record["cur_download_speed"], 2000);
  EXPECT_EQ(record["tcp_connect_cost"], 30);
  EXPECT_EQ(record["tcp_first_package_cost"], 50);
  EXPECT_EQ(record["switch_cost"], 420);
  EXPECT_EQ(record["abr_switch_count"], 1);
  // Counted from the first frame, so the 200 ms before it are left out.
  EXPECT_EQ(record["play_time"], 3000);
  EXPECT_EQ(statistics()->currentABRSessionEvent()->switchCostInMilliseconds, 420);

  abr().logVideoDidAutomaticallySwitchFromPreviousBitrate(2000000, 1000000, Value(), true);
  EXPECT_EQ(published.back()["abr_switch_count"], 2);
}

TEST_F(AbrAccounting, SwitchWithoutASessionOrWithoutReportOnlyCounts) {
  // An flv play has no ABR session, so the switch publishes its own record alone and opens none.
  newItem("flv");
  playToFirstFrame();
  ASSERT_EQ(statistics()->currentABRSessionEvent(), nullptr);
  abr().logVideoDidAutomaticallySwitchFromPreviousBitrate(2000000, 1000000, Value::object(), true);
  EXPECT_THAT(keys(), ElementsAre("abr_switch"));
  EXPECT_EQ(statistics()->currentABRSessionEvent(), nullptr);

  stallDuringSwitch(400);
  // The stall publishes records of its own, which would hide whether the switch stays silent.
  published.clear();
  abr().logVideoDidAutomaticallySwitchFromPreviousBitrate(1000000, 2000000, Value::object(), false);
  EXPECT_TRUE(published.empty());
  EXPECT_EQ(statistics()->videoBitrateSwitchEvents().size(), 2u);
  EXPECT_TRUE(abr().abrSwtichStallEvents().empty());  // drained although nothing was reported
  // Draining the list leaves the total alone, so the 400 ms still count toward it.
  EXPECT_EQ(abr().getTotalStallTimeInAbrSwitch(), 400);
}

TEST_F(AbrAccounting, LLASHSwitchReportsTheCoresInformation) {
  log->logPlaybackStartWithNEQInfo(Value());
  published.clear();
  // The switch information supplies the figures here: tran_connect_cost is reported as
  // tcp_connect_cost, an unknown figure becomes -1, the absent source resolution becomes "none" in
  // abr_none_to_720p, and a key the record lacks, such as vendor, is passed through.
  abr().logLLASHSwitchPerformedWithSwitchInfo(
      Value{{"target_resolution", "720p"}, {"tran_connect_cost", 35}, {"vendor", "x"}}, true);
  ASSERT_EQ(published.size(), 1u);
  Value& record = published.back();
  EXPECT_EQ(record["event_key"], "abr_switch");
  EXPECT_EQ(record["abr_switch_info"], "abr_none_to_720p");
  EXPECT_EQ(record["predict_bitrate"], -1);
  EXPECT_EQ(record["tcp_connect_cost"], 35);
  EXPECT_EQ(record["tcp_first_package_cost"], -1);
  EXPECT_EQ(record["abr_switch_count"], -1);
  EXPECT_EQ(record["play_time"], 0);  // no first frame yet
  EXPECT_EQ(record["smoothly_switch"], 1);
  EXPECT_EQ(record["external_smooth_switch"], -1);
  EXPECT_EQ(record["vendor"], "x");
  EXPECT_EQ(statistics()->currentABRSessionEvent(), nullptr);  // no session is opened

  published.clear();
  abr().logLLASHSwitchPerformedWithSwitchInfo(Value{{"target_bitrate", 900}}, false);
  EXPECT_TRUE(published.empty());
}

TEST_F(AbrAccounting, StallsDuringSwitchesCountOnceInTheNextSwitchAndAllAtStop) {
  playToFirstFrame();
  stallDuringSwitch(600);
  advance(1000);
  log->stalls().logStallStartWithReason(0);  // an ordinary stall
  advance(300);
  log->stalls().logStallEndWithReason(1);

  // Two stalls have happened, 600 ms in a switch and 300 ms outside one. stall_count covers both,
  // the switch stall time just the first, and reporting it uses it up, hence 0 in the next record.
  abr().logLLASHSwitchPerformedWithSwitchInfo(Value::object(), true);
  EXPECT_EQ(published.back()["abr_switch_stall_time"], 600);
  EXPECT_EQ(published.back()["stall_count"], 2);
  abr().logLLASHSwitchPerformedWithSwitchInfo(Value::object(), true);
  EXPECT_EQ(published.back()["abr_switch_stall_time"], 0);

  stallDuringSwitch(250);
  EXPECT_EQ(abr().abrSwtichStallEvents().size(), 1u);
  abr().removeAllAbrSwtichStallEvents();
  EXPECT_TRUE(log->abrSwtichStallEvents().empty()) << "the log's own list is emptied, so it can't grow with stalls";
  EXPECT_EQ(abr().getCurrentStallTimeInAbrSwitch(), 0);
  // 600 + 250 = 850: neither the earlier switch nor the explicit removal takes anything from the
  // total.
  EXPECT_EQ(abr().getTotalStallTimeInAbrSwitch(), 850);

  log->logPlaybackStop();
  EXPECT_EQ(published.back()["abr_switch_total_stall_time"], 850);
}

TEST_F(AbrAccounting, RetryReopensTheSessionItClosed) {
  playToFirstFrame();
  const auto first = statistics()->currentABRSessionEvent();
  first->previousResolution = "480p";
  first->previousBitrate = 800000;
  log->stalls().logRetryStart();
  EXPECT_THAT(keys(), ElementsAre("abr_session", "retry"));
  const auto reopened = statistics()->currentABRSessionEvent();
  ASSERT_NE(reopened, first);
  EXPECT_EQ(reopened->startupType, KRPAccessLogABR::kStartupAfterRetry);
  EXPECT_EQ(reopened->currentBitrate, first->currentBitrate);
  EXPECT_EQ(reopened->previousResolution, "480p");
  EXPECT_EQ(reopened->previousBitrate, 800000);
  EXPECT_EQ(reopened->switchCostInMilliseconds, 0);

  // A session is closed, and reported, once.
  abr().closeCurrentABRSession();
  // Drops the record of the first close; the second finds no open session, returns null and
  // publishes nothing.
  published.clear();
  EXPECT_EQ(abr().closeCurrentABRSession(), nullptr);
  EXPECT_TRUE(published.empty());
}

TEST_F(AbrAccounting, SwitchToLLASHTakesTheLeftVariantsFigures) {
  item->preferences()->options = Value{{"ABROptimumStartupBiterateEnabled", 1}};
  playToFirstFrame();
  const auto first = statistics()->currentABRSessionEvent();
  first->currentResolution = "720p";
  first->currentBitrate = 2000000;
  abr().closeCurrentABRSession();

  KRPPlayerItemPreferences target;
  // `target` is given no options, so the optimum startup type comes from the item's own
  // preferences, which still describe the variant being left.
  target.setFormatType(KRPMediaFormatTypeLLASH);
  abr().openABRSessionForPreferences(target);
  const auto next = statistics()->currentABRSessionEvent();
  ASSERT_NE(next, first);
  EXPECT_EQ(next->startupType, KRPAccessLogABR::kStartupOptimumBitrate);
  EXPECT_EQ(next->previousResolution, "720p");
  EXPECT_EQ(next->previousBitrate, 2000000);

  // Coming from another format, the session has no previous figures.
  item->preferences()->setFormatType("flv");
  item->preferences()->options = Value::object();
  // Sessions with figures exist in the statistics by now, yet the format being left decides, so
  // none of them are copied.
  abr().openABRSessionForPreferences(target);
  const auto fromFlv = statistics()->currentABRSessionEvent();
  EXPECT_EQ(fromFlv->startupType, KRPAccessLogABR::kStartupPlain);
  EXPECT_EQ(fromFlv->previousResolution, kUndefinedTypeValue);
  EXPECT_EQ(fromFlv->previousBitrate, 0);
}

// -1 stands for an empty list, which is also what taking an average leaves behind. (1000 + 1501) /
// 2 gives 1250 and not 1250.5, so the fraction is dropped.
TEST_F(AbrAccounting, AverageBitrateOfTheListSinceTheLastAverage) {
  EXPECT_EQ(abr().averageBitrate(), -1.0f);
  abr().logBitrateChange(1000);
  abr().logBitrateChange(1501);
  EXPECT_EQ(abr().averageBitrate(), 1250.0f);
  EXPECT_EQ(abr().averageBitrate(), -1.0f);
  abr().logBitrateChange(700);
  EXPECT_EQ(abr().averageBitrate(), 700.0f);
}

}  // namespace
}  // namespace brio
