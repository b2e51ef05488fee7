/*
 * Fails a scripted core with chosen error codes and checks which variant the player turns to, what
 * the observer is told and what the item and the internals remember. The playback tests go from a
 * list of variants through a failure on the current core and a drained main loop to the
 * preferences then current. Others ask the fallback object directly, so that its search rules show
 * without a playback. Many lists are ordered so that a row's position decides, or is shown not to
 * decide, which one is chosen.
 */
#include <functional>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/media_vocabulary.h>

#include "stream/fallback_info.h"
#include "stream/player_item_internal.h"
#include "support/errors.h"
#include "tests/support/manager_story.h"

namespace brio::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Preferences = std::shared_ptr<KRPPlayerItemPreferences>;

/// An error that the controller leaves to the player at once.
constexpr int64_t kPlainErrorCode = -500001;

class Fallback : public ManagerStory {
 protected:
  // Keeps the handles in row order, so variants[1] is the second row given. A test that calls
  // useVariants() itself leaves this field as it was.
  void playVariants(const std::vector<VariantRow>& rows) {
    variants = useVariants(rows);
    playUntilCoreHasItem();
  }
  /// Fails the core's current stream and waits until the player plays something again, if it does.
  void failCore(int64_t code) {
    core()->fail(Error{.domain = "test", .code = code});
    drainMainLoop();
  }
  Preferences current() { return internals().preferences(); }
  /// Plays started on any core of the player.
  size_t starts() {
    // Summed over the cores, because a retry may play on a core other than the one that failed.
    // Starting the playback counts too, so tests take a reading first and compare the difference.
    size_t plays = 0;
    for (const auto& core : scriptedEngine().cores()) plays += core->count("play");
    return plays;
  }
  KRPManagerFallback& fallback() { return internals().fallback; }

  // These are shared pointers, so comparing one with current() asks for the very object of that
  // row, not for one with equal contents.
  std::vector<Preferences> variants;
};

TEST_F(Fallback, MainRefusedThenBackupOfTheSameResolution) {
  playVariants({{"main", "hd", "flv"}, {"backup", "hd", "flv"}});
  EXPECT_THAT(playedURL(), HasSubstr("/main_hd_flv"));

  failCore(kPlainErrorCode);
  EXPECT_EQ(current(), variants[1]);
  EXPECT_THAT(playedURL(), HasSubstr("/backup_hd_flv"));
  EXPECT_THAT(observer->sourceSwitches, ElementsAre(BrioStreamTypeBackup));
  ASSERT_EQ(internals().fallbackInfoList.size(), 1u);
  EXPECT_EQ(internals().fallbackInfoList[0]->originalPreferences, variants[0]);
  EXPECT_EQ(internals().fallbackInfoList[0]->fallbackPreferences, variants[1]);
  // A switch within one resolution is not a resolution switch.
  EXPECT_TRUE(item()->preferencesSwitch.is_null());

  player->stop();
  EXPECT_THAT(internals().fallbackInfoList, IsEmpty());
}

TEST_F(Fallback, ConsecutiveFallbacksStopAtTheRetryCountUntilAFrameShows) {
  playVariants({{"main", "hd", "flv"}, {"backup", "hd", "flv"}});
  // No first frame is reported between the failures, so the count climbs by one each time. The
  // first moves from main to backup (1), the second back to main (0), and the fifth ends on the
  // backup.
  for (int i = 0; i < 5; ++i) failCore(kPlainErrorCode);
  // After the first fallback only the other source is chosen: main and backup alternate.
  EXPECT_THAT(observer->sourceSwitches, ElementsAre(1, 0, 1, 0, 1));
  EXPECT_EQ(internals().currentMainToBackCount, 5);

  const auto played = starts();
  failCore(kPlainErrorCode);
  EXPECT_EQ(observer->errors.back(), KRPManagerRecovery::kRetryFailed);
  EXPECT_TRUE(controller().shouldStopRetry);
  EXPECT_EQ(starts(), played);
  EXPECT_EQ(observer->sourceSwitches.size(), 5u);
}

TEST_F(Fallback, AnotherFormatOfTheSameSourceComesBeforeTheBackup) {
  // The HLS backup stands right after the stream that fails, yet the first failure goes to row 2,
  // the FLV of the same source. The second goes to row 3, which keeps FLV and changes the source.
  playVariants({{"main", "hd", "hls"}, {"backup", "hd", "hls"}, {"main", "hd", "flv"}, {"backup", "hd", "flv"}});
  failCore(kPlainErrorCode);
  EXPECT_EQ(current(), variants[2]);
  EXPECT_THAT(observer->sourceSwitches, IsEmpty());

  // Once a fallback happened, a later error goes to the other source.
  failCore(kPlainErrorCode);
  EXPECT_EQ(current(), variants[3]);
  EXPECT_THAT(observer->sourceSwitches, ElementsAre(BrioStreamTypeBackup));
}

TEST_F(Fallback, WithNothingElseToPlayTheCurrentVariantIsRetried) {
  playVariants({{"main", "hd", "flv"}});
  const auto played = starts();
  failCore(kPlainErrorCode);
  // The bounded retry fires its first tick at once.
  EXPECT_EQ(starts(), played + 1);
  EXPECT_EQ(current(), variants[0]);
  EXPECT_THAT(internals().fallbackInfoList, IsEmpty());
}

TEST_F(Fallback, AProtocolErrorReplaysTheSameVariantDowngraded) {
  playVariants({{"main", "hd", "flv"}, {"backup", "hd", "flv"}});
  const auto played = starts();
  // With these same two rows a plain error moves to the backup; this code keeps the main stream
  // and marks the variant itself as downgraded. The replay is still recorded as a fallback,
  // although the observer hears of no switch.
  failCore(-499495);
  EXPECT_EQ(current(), variants[0]);
  EXPECT_TRUE(variants[0]->protocolDowngraded);
  EXPECT_EQ(starts(), played + 1);
  ASSERT_EQ(internals().fallbackInfoList.size(), 1u);
  EXPECT_TRUE(internals().fallbackInfoList[0]->shouldIgnoreSuggestedProtocolType());
  EXPECT_THAT(observer->sourceSwitches, IsEmpty());
}

TEST_F(Fallback, AnRtsStreamRetriesItsCountThenSwitches) {
  BrioPlayerConfiguration configuration;
  configuration.retryMaxCount = 3;
  // At 2000 ms apart the three retries fall at 0, 2 and 4 seconds, so advancing by 4 gives three
  // more starts. The tick at 6 seconds is past the count and switches to the backup.
  configuration.retryIntervalTimeMs = 2000;
  player->setConfig(configuration);
  playVariants({{"main", "hd", "lls"}, {"backup", "hd", "lls"}});
  const auto played = starts();

  failCore(kPlainErrorCode);
  EXPECT_EQ(fallback().rtsError->code, kPlainErrorCode);
  // Ticks 0 (at once), 1 and 2 retry the main source.
  advance(4);
  EXPECT_EQ(starts(), played + 3);
  EXPECT_EQ(current(), variants[0]);

  advance(2);
  EXPECT_EQ(current(), variants[1]);
  EXPECT_THAT(observer->sourceSwitches, ElementsAre(BrioStreamTypeBackup));
  EXPECT_FALSE(fallback().rtsError);
  EXPECT_EQ(internals().rtsRetryTimes, 0);
}

TEST_F(Fallback, AnRtsStreamWithNowhereToGoGivesUpAndStops) {
  playVariants({{"main", "hd", "lls"}});
  // With -1 no retry is left, so the first failure ends the playback without any time having to
  // pass.
  internals().rtsRetryMaxCount = -1;
  failCore(kPlainErrorCode);
  EXPECT_EQ(observer->errors.back(), KRPManagerRecovery::kRetryFailed);
  EXPECT_EQ(player->state(), KRPManagerStateStopped);
}

TEST_F(Fallback, FindsVariantsInListOrder) {
  const Value h264 = {{"VCodec", "h264"}};
  useVariants({
      {"main", "hd", "hls"},
      {"backup", "hd", "flv"},
      {"backup", "hd", "hls", h264},
      {"main", "hd", "flv", h264},
      {"backup", "ld", "flv"},
      {"main", "sd", "flv"},
      {"backup", "sd", "flv"},
  });
  const auto all = item()->supportedPreferences();
  const auto hdHls = all[0];

  // A backup in the current format wins over an FLV one listed before it.
  EXPECT_EQ(fallback().findBackupPreferencesIfPossibleWithPreferences(hdHls), all[2]);

  // H.264 for -100, whatever the source, the last one listed; an FLV of the same source otherwise.
  EXPECT_EQ(fallback().findFallbackPreferencesWithPreferences(hdHls, errorWithCode(-100)), all[3]);
  // Row 2 is H.264 as well, but row 3 is listed later and wins, here even though it is a main
  // stream and the search starts from a backup.
  EXPECT_EQ(fallback().findFallbackPreferencesWithPreferences(all[1], errorWithCode(-100)), all[3]);
  // Without an error the same row is found by another rule: it is FLV and of the same source. Row
  // 5 is a main FLV too, but its resolution differs and it isn't taken.
  EXPECT_EQ(fallback().findFallbackPreferencesWithPreferences(hdHls, std::nullopt), all[3]);
  EXPECT_EQ(fallback().findFallbackPreferencesWithPreferences(hdHls, errorWithCode(-100009)), nullptr);

  // Lower FLV: "sd" by default, "ld" from "ld"; the last listed, of any source.
  EXPECT_EQ(fallback().findLowerResolutionFallbackWithCurrentResolution("hd", std::nullopt, std::nullopt), all[6]);
  EXPECT_EQ(fallback().findLowerResolutionFallbackWithCurrentResolution("ld", "sd", std::nullopt), all[4]);
  EXPECT_EQ(fallback().findLowerResolutionFallbackWithCurrentResolution("hd", "sd", errorWithCode(-100009)), nullptr);

  // Without a backup in the current format, the last FLV backup; none where the variant forbids the switch.
  const auto cmaf = useVariants({{"main", "hd", "cmaf"}, {"backup", "hd", "flv"}, {"backup", "hd", "flv", h264}});
  EXPECT_EQ(fallback().findBackupPreferencesIfPossibleWithPreferences(cmaf[0]), cmaf[2]);
  cmaf[0]->setAllowsMainBackupSwitch(false);
  EXPECT_EQ(fallback().findBackupPreferencesIfPossibleWithPreferences(cmaf[0]), nullptr);
}

TEST_F(Fallback, LatestInfoPrefersTheNewestAwayFromRts) {
  const auto variants = useVariants({{"main", "hd", "lls"}, {"main", "hd", "flv"}, {"backup", "hd", "flv"}});
  EXPECT_EQ(fallback().latestFallbackInfo(), nullptr);
  auto& list = internals().fallbackInfoList;
  list.push_back(KRPFallbackInfo::fallbackInfoWithError(std::nullopt, variants[1], variants[2]));
  list.push_back(KRPFallbackInfo::fallbackInfoWithError(std::nullopt, variants[0], variants[1]));
  list.push_back(KRPFallbackInfo::fallbackInfoWithError(std::nullopt, variants[2], variants[1]));
  // Record 1 wins over the newer record 2 because it is the one that left an RTS stream. Once it
  // is erased no record leaves RTS, and the newest counts.
  EXPECT_EQ(fallback().latestFallbackInfo(), list[1]);
  list.erase(list.begin() + 1);
  EXPECT_EQ(fallback().latestFallbackInfo(), list.back());
}

TEST_F(Fallback, HdrFallsBackToTheFirstLowerSdrResolutionOnly) {
  const Value hdr = {{"drType", "hdr"}};
  playVariants(
      {{"main", "uhd", "flv", hdr}, {"main", "fhd", "flv", hdr}, {"main", "hd", "flv"}, {"main", "sd", "flv"}});
  failCore(-499981);
  EXPECT_EQ(current(), variants[2]) << "fhd is HDR too, so hd is chosen";
  EXPECT_TRUE(item()->isFallbackFromHDRToSDR);

  // When the first SDR resolution has no variant in the current format, no lower one is tried.
  useVariants({{"main", "uhd", "flv", hdr}, {"main", "hd", "hls"}, {"main", "sd", "flv"}});
  // Set by hand, since this second list isn't played. Although the call then finds no variant,
  // HDR10 rendering is forbidden after it.
  internals().didUseHDR10Render = true;
  EXPECT_FALSE(fallback().fallbackHDR2SDRInCodecError());
  EXPECT_EQ(current()->resolutionType(), "uhd");
  EXPECT_TRUE(internals().shouldForbidHDR10Render);
}

TEST_F(Fallback, OriginFallbackKeepsSourceAndFormat) {
  useVariants(
      {{"main", "hd", "hls"}, {"backup", "origin", "hls"}, {"main", "origin", "flv"}, {"main", "origin", "hls"}});
  // Row 1 has the format but not the source, row 2 the source but not the format. Row 3 has both,
  // so it is chosen though listed last.
  EXPECT_TRUE(fallback().fallbackToOrigin());
  EXPECT_EQ(current()->URL, item()->supportedPreferences()[3]->URL);
  EXPECT_TRUE(item()->isBackupOriginInDecodeErrorHappened);
  EXPECT_FALSE(fallback().fallbackToOrigin()) << "already at origin";

  // From "auto" the origin is played as FLV.
  useVariants({{"main", "auto", "llash"}, {"main", "origin", "hls"}, {"main", "origin", "flv"}});
  EXPECT_TRUE(fallback().fallbackToOrigin());
  EXPECT_EQ(current()->formatType(), KRPMediaFormatTypeFLV);
}

TEST_F(Fallback, TheControllerTriesItsNextAddressesOnlyWithoutAnotherVariant) {
  // Neither other row counts for the main hd FLV stream: one has a lower resolution, the other
  // isn't FLV. A backup of the same resolution, as in the second list, comes before the next
  // addresses.
  useVariants({{"main", "hd", "flv"}, {"backup", "sd", "flv"}, {"main", "hd", "hls"}});
  EXPECT_TRUE(fallback().shouldTryNextURLs());
  useVariants({{"main", "hd", "flv"}, {"backup", "hd", "flv"}});
  EXPECT_FALSE(fallback().shouldTryNextURLs());
}

TEST_F(Fallback, AResolutionChangingSwitchIsPendingUntilTheFirstFrame) {
  playVariants({{"main", "hd", "flv"}, {"main", "sd", "flv"}});
  internals().fallback.switchCurrentItemPreferencesFrom(variants[0], variants[1], Value{{"code", 1}});
  EXPECT_EQ(current(), variants[1]);
  EXPECT_THAT(playedURL(), HasSubstr("/main_sd_flv"));
  // The sd stream is already current and playing, but no first frame was reported, so the item
  // still holds the pair of old and new variant.
  const auto pending = readPreferencesSwitch(*item(), item()->preferencesSwitch);
  EXPECT_EQ(pending.previous, variants[0]);
  EXPECT_EQ(pending.current, variants[1]);
}

/// Acts on the player from inside the will-switch call.
class SwitchInterceptor : public KRPDelegate {
 public:
  void playerItemWillSwitchFromPreferences(KRPPlayerItem&, const KRPPlayerItemPreferences&,
                                           const KRPPlayerItemPreferences&) override {
    ++calls;
    if (act) act();
  }
  std::function<void()> act;
  int calls = 0;
};

TEST_F(Fallback, ADelegateThatStopsOrReplacesTheStreamInsideTheWillSwitchCallEndsTheSwitch) {
  const auto interceptor = std::make_shared<SwitchInterceptor>();
  player->setDelegate(interceptor);
  const std::vector<VariantRow> ladder = {{"main", "hd", "flv"}, {"main", "sd", "flv"}};

  // What is left of the switch would open a new play session for the stopped player.
  for (const bool replace : {false, true}) {
    playVariants(ladder);
    std::string session;
    // The references are to this pass's locals, so the function must be replaced before a later
    // pass switches again.
    interceptor->act = [&] {
      if (replace) {
        player->replaceCurrentItemWithURL("http://127.0.0.9/live/other.flv");
      } else {
        player->stop();
      }
      // Read after the stop or the replacement but still inside the call, so a session opened by
      // the rest of the switch would differ from it.
      session = item()->currentLiveStreamSessionID();
    };
    const auto played = starts();
    internals().fallback.switchCurrentItemPreferencesFrom(variants[0], variants[1], Value());
    drainMainLoop();
    EXPECT_EQ(player->state(), KRPManagerStateStopped) << "replace: " << replace;
    EXPECT_EQ(starts(), played) << "replace: " << replace;
    EXPECT_EQ(item()->currentLiveStreamSessionID(), session) << "replace: " << replace;
  }
  EXPECT_EQ(interceptor->calls, 2);
}

}  // namespace
}  // namespace brio::test
