/*
 * Tests how a player item built from a stream document, a single URL or ready-made variants picks
 * the variant to play, answers lookups and names its play session. Small builders make documents
 * and variants, and the tests compare returned variants by shared pointer, so a match means the
 * item's own object and not an equal copy. Changes made to a variant through such a pointer are
 * therefore seen by the item holding it. Settings are process-wide: an override lasts as long as a
 * scoped object, which must be alive when the code under test reads the setting. Fallback records
 * are tested both alone and through the suggestion logic that consumes them.
 */
#include "stream/player_item.h"

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <brio/media_vocabulary.h>
#include <brio/settings.h>

#include "platform/value.h"
#include "settings/settings_manager.h"
#include "stream/directly_playable_item.h"
#include "stream/fallback_info.h"
#include "stream/playable_url.h"
#include "stream/preferences.h"
#include "support/counters.h"
#include "support/tool.h"
#include "tests/support/log_capture.h"
#include "tests/support/manual_clock.h"

namespace brio {
namespace {

using test::LogCapture;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::Pointee;
using Preferences = std::shared_ptr<KRPPlayerItemPreferences>;

// The options of a source entry travel as a JSON string inside the document, not as a nested
// object, so they are serialised before being put under "sdk_params".
Value params(const Value& options) { return writeJson(options); }

/// A stream as a CDN's scheduler describes it: main and backup sources, four resolutions, FLV and HLS (and LLS at
/// hd), ports, a common query, request headers with credentials and an ABR block whose default is hd.
Value realisticDocument() {
  // Builds one source entry. Only the flv address has a query of its own, with an escaped slash in
  // it, so the tests can tell a merged query from one that consists of the common part alone. The
  // options are shared by the flv and hls variants of the entry.
  const auto group = [](std::string_view source, std::string_view resolution, int64_t bitrate, std::string_view size) {
    const std::string base = fmt::format("http://{}.cdn.test/live/stream-77_{}", source, resolution);
    return Value{{"flv", base + ".flv?sign=a%2Fb&t=1"},
                 {"hls", base + "/index.m3u8"},
                 {"sdk_params", params({{"vbitrate", bitrate}, {"resolution", size}, {"SuggestFormat", "flv"}})}};
  };
  Value data = Value::object();
  const struct {
    const char* name;
    int64_t bitrate;
    const char* size;
  } kLadder[] = {{"origin", 4000000, "1920x1080"},
                 {"hd", 2000000, "1280x720"},
                 {"sd", 1000000, "854x480"},
                 {"ld", 500000, "640x360"}};
  for (const auto& rung : kLadder) {
    data[rung.name]["main"] = group("main", rung.name, rung.bitrate, rung.size);
    data[rung.name]["backup"] = group("backup", rung.name, rung.bitrate, rung.size);
  }
  // Added to the main source only, which leaves hd in lls without a backup counterpart.
  data["hd"]["main"]["lls"] = "http://main.cdn.test/live/stream-77_hd.sdp";
  return Value{
      {"data", data},
      {"common",
       {{"session_id", "sess-42"},
        {"secret_key", "k3y-s3cr3t"},
        {"http_ports", {{"main", {{"quic", 8443}}}}},
        {"query", {{"biz", "demo"}}},
        {"auto", {{"enable", true}, {"default", "hd"}, {"list", {"origin", "hd", "sd", "ld"}}}}}},
      {"header", {{"Authorization", "Bearer t0ken"}, {"cookie", "sid=c00kie"}, {"X-Trace", "visible"}}},
  };
}

// Returns the item's own variant for this combination, or null when there is none. The first match
// wins if several variants share all three values.
Preferences find(const KRPPlayerItem& item, std::string_view source, std::string_view resolution,
                 std::string_view format) {
  for (const auto& preferences : item.supportedPreferences()) {
    if (preferences->sourceType == source && preferences->resolutionType() == resolution &&
        preferences->formatType() == format) {
      return preferences;
    }
  }
  return nullptr;
}

/// A variant as the stream-data reader makes one.
Preferences variant(std::string_view url, std::string_view format, std::string_view resolution,
                    const Value& options = Value::object(), std::string_view source = KRPMediaSourceTypeMain) {
  return KRPPlayerItemPreferences::preferencesWithData({
      {KRPPreferencesDataKeyURL, url},
      {KRPPreferencesDataKeyMediaSourceType, source},
      {KRPPreferencesDataKeyMediaFormatType, format},
      {KRPPreferencesDataKeyMediaResolutionType, resolution},
      {KRPPreferencesDataKeySDKParams, params(options)},
  });
}

// Keeps the variants in the given order, which lets tests address them by index through
// supportedPreferences(). The address of each must parse, because the result is dereferenced
// unchecked.
std::shared_ptr<KRPPlayerItem> itemOf(const std::vector<Preferences>& variants) {
  KRPPlayerItem::InfoData info;
  for (const auto& preferences : variants) info.emplace_back(*Url::parse(preferences->URL), preferences);
  return KRPPlayerItem::initWithInfoData(info);
}

/// Overrides one setting for the length of a test.
class ScopedSetting {
 public:
  // key_ is initialised before the body runs, so the update can use it. The value is in force from
  // here until the destructor.
  ScopedSetting(std::string_view key, Value value) : key_(key) {
    KRPSettingsManager::defaultManager().updateSettingValue(std::move(value), key_);
  }
  // Sets the key to null instead of putting an earlier value back. Two overrides of the same key
  // should therefore follow one another, not nest: the end of the inner one would also end the
  // outer.
  ~ScopedSetting() { KRPSettingsManager::defaultManager().updateSettingValue(nullptr, key_); }

 private:
  std::string key_;
};

// The framework constructs the fixture anew for each test, so a variant altered in one test does
// not affect the next.
class StreamDataItem : public testing::Test {
 protected:
  // The factory gives null for a document it can't use, which is why the tests start by asserting
  // that the item exists.
  std::shared_ptr<KRPPlayerItem> item = KRPPlayerItem::playerItemWithStreamData(realisticDocument());
};

TEST_F(StreamDataItem, ChoosesTheMainFlvVariantOfTheAbrDefaultUntilOneIsSet) {
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->type(), KRPPlayerItem::kTypeStreamData);
  EXPECT_EQ(item->sessionID, "sess-42");
  // Four resolutions times two sources times flv and hls make 16 variants, and the single lls
  // address makes 17.
  EXPECT_EQ(item->supportedPreferences().size(), 17u);
  EXPECT_THAT(item->supportedResolutionTypes(), testing::UnorderedElementsAre("origin", "hd", "sd", "ld"));

  const Preferences current = item->preferences();
  EXPECT_EQ(current, find(*item, "main", "hd", "flv"));
  // The common query goes in front of the address's own parameters, and the escaped slash stays
  // "%2F" instead of being decoded on the way.
  EXPECT_EQ(item->internal()->currentURL()->absoluteString(),
            "http://main.cdn.test/live/stream-77_hd.flv?biz=demo&sign=a%2Fb&t=1");
  // Read after preferences(), since it is the default choice made there that turns this on.
  EXPECT_TRUE(item->internal()->fallbackWithoutSetResolution());
  // The pushed size of the hd rung is 1280x720, and the smaller side counts.
  EXPECT_EQ(item->getCurrentShortEdge(), 720);
  EXPECT_TRUE(item->isBackupPreferencesExistent());
  EXPECT_EQ(item->HTTPHeaders().at("X-Trace"), "visible");

  // An explicit choice ends the default rule, even one the rule would override.
  const Preferences lls = find(*item, "main", "hd", "lls");
  ASSERT_NE(lls, nullptr);
  item->setPreferences(lls);
  EXPECT_TRUE(item->hasSetPreferences());
  EXPECT_EQ(item->preferences(), lls);
  EXPECT_FALSE(item->isBackupPreferencesExistent()) << "no backup source offers hd in lls";
}

TEST_F(StreamDataItem, AnswersTheQuestionsOfFallbackAndSwitching) {
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->recommendedPreferencesWithResolution("sd"), find(*item, "main", "sd", "flv"));
  EXPECT_EQ(item->recommendedPreferencesWithResolution("fhd"), nullptr);

  // Two sources times flv and hls give four variants at ld. The sd rung lies between the two
  // resolutions but contributes nothing.
  const auto lower = item->findLowerPreferencesWithCurrentResolution("hd", "ld");
  EXPECT_EQ(lower.size(), 4u);
  for (const auto& preferences : lower) EXPECT_EQ(preferences->resolutionType(), "ld");

  const Preferences hdFlv = find(*item, "main", "hd", "flv");
  // The listed properties are the ones that must agree; the resolution is free. Main and flv occur
  // once at each of four resolutions, so four variants match, the given one included.
  EXPECT_THAT(item->findEquivalentPreferencesWithPreferences(
                  hdFlv, {KRPPlayerItemPreferencesPropertySourceType, KRPPlayerItemPreferencesPropertyFormatType}),
              AllOf(testing::Contains(hdFlv), testing::SizeIs(4)));

  // The bitrate of a rung names it; an unknown one leaves the current resolution.
  EXPECT_EQ(item->resolutionWithVideoBitrate(1000000), "sd");
  // Nothing has been set on this item, so the current resolution is that of the default variant,
  // hd.
  EXPECT_EQ(item->resolutionWithVideoBitrate(1234), "hd");
  EXPECT_EQ(item->resolutionWithVideoBitrateInAbrList(1000000), "hd") << "the variant takes part in no ladder";
  // Changes the item's own current variant, so the next calls see the ladder. With hd and sd on
  // it, 1000000 leads to sd, while 500000 belongs to ld and falls back to the current hd.
  hdFlv->abrResolutionList = std::vector<std::string>{"hd", "sd"};
  EXPECT_EQ(item->resolutionWithVideoBitrateInAbrList(1000000), "sd");
  EXPECT_EQ(item->resolutionWithVideoBitrateInAbrList(500000), "hd") << "ld is off the ladder";

  // The hls address has no query of its own, so only the common one is appended.
  EXPECT_EQ(item->URLWithPreferences(find(*item, "backup", "ld", "hls"))->absoluteString(),
            "http://backup.cdn.test/live/stream-77_ld/index.m3u8?biz=demo");
  // This variant has the same source, format and resolution as one the item holds, but it is not
  // among the item's variants, so there is no address for it.
  EXPECT_EQ(item->URLWithPreferences(variant("http://elsewhere.test/a.flv", "flv", "hd")), std::nullopt);
}

TEST_F(StreamDataItem, MasksCredentialsInItsDescriptionButPlaysWithThem) {
  ASSERT_NE(item, nullptr);
  // Masking replaces the values and keeps the keys, so the description still shows which
  // credentials were present. A header without a credential, such as X-Trace, and the stream
  // addresses stay readable.
  const std::string text = item->rawDataString();
  EXPECT_THAT(text, AllOf(Not(HasSubstr("k3y-s3cr3t")), Not(HasSubstr("t0ken")), Not(HasSubstr("c00kie")),
                          HasSubstr("\"secret_key\":\"***\""), HasSubstr("\"Authorization\":\"***\""),
                          HasSubstr("\"cookie\":\"***\""), HasSubstr("\"X-Trace\":\"visible\""),
                          HasSubstr("stream-77_hd.flv")));
  const Preferences current = item->preferences();
  EXPECT_EQ(current->secretKey, "k3y-s3cr3t");
  EXPECT_EQ(item->HTTPHeaders().at("Authorization"), "Bearer t0ken");
  // The stored document keeps the real value, which shows that masking works on the text produced
  // and not on the data used for playing.
  EXPECT_EQ(member(objectAt(item->currentStreamData(), "common"), "secret_key"), "k3y-s3cr3t");
}

TEST_F(StreamDataItem, SuggestsTheFormatTheOptionsName) {
  Value document = realisticDocument();
  // Replaces the options of main sd only. Both its flv and its hls variant now carry the
  // suggestion of hls.
  document["data"]["sd"]["main"]["sdk_params"] = params({{"vbitrate", 1000000}, {"SuggestFormat", "hls"}});
  item = KRPPlayerItem::playerItemWithStreamData(document);
  ASSERT_NE(item, nullptr);
  const Preferences sdFlv = find(*item, "main", "sd", "flv");
  const Preferences sdHls = find(*item, "main", "sd", "hls");

  // The suggestion changes the format and keeps source and resolution. With no variant to start
  // from, the answer is null.
  EXPECT_EQ(item->suggestedPreferencesWithPreferences(sdFlv, {}), sdHls);
  EXPECT_EQ(item->suggestedPreferencesWithPreferences(nullptr, {}), nullptr);
  // Checked before the error case, so that the true below can be put down to the error passed
  // there.
  EXPECT_FALSE(sdHls->ignoreSuggestedProtocolType);

  // After a protocol error the suggestion still leads to hls, and keeps off the suggested protocol.
  KRPSuggestedPreferencesUserInfo afterProtocolError{
      KRPFallbackInfo::fallbackInfoWithError(Error{"test", -499494, nullptr}, sdHls, sdFlv), std::nullopt};
  // The call has a side effect besides its answer: it marks the variant it returns. A maintainer
  // who reuses sdHls afterwards gets it with the mark set.
  EXPECT_EQ(item->suggestedPreferencesWithPreferences(sdFlv, afterProtocolError), sdHls);
  EXPECT_TRUE(sdHls->ignoreSuggestedProtocolType);

  // After a format fallback from hls to flv the suggestion must not lead back to hls.
  ScopedSetting fallbackFormats(KRPSettingsItemKeyFormatFallbackList, Value::array({"hls"}));
  // The variant fallen back from is hls, which is on the list, so the suggestion of hls is
  // disregarded and the given flv variant comes back unchanged.
  KRPSuggestedPreferencesUserInfo afterFormatFallback{
      KRPFallbackInfo::fallbackInfoWithError(std::nullopt, sdHls, sdFlv), std::nullopt};
  EXPECT_EQ(item->suggestedPreferencesWithPreferences(sdFlv, afterFormatFallback), sdFlv);
}

TEST(PlayerItemSuggestion, AnAdaptiveVariantFollowsTheSuggestedFormatToTheLadderDefault) {
  // The synthetic adaptive variant inherits the options of the default rung.
  const Value options = {{"vbitrate", 2000000}, {"SuggestFormat", "cmaf"}, {"EnableAdaptSuggestFormatInAuto", 1}};
  const Value document = {
      {"data",
       {{"hd",
         {{"main",
           {{"flv", "http://cdn.test/live/stream-9_hd.flv"},
            {"cmaf", "http://cdn.test/live/hd.mpd"},
            {"sdk_params", params(options)}}}}},
        {"sd",
         {{"main",
           {{"flv", "http://cdn.test/live/stream-9_sd.flv"},
            {"cmaf", "http://cdn.test/live/sd.mpd"},
            {"sdk_params", params({{"vbitrate", 800000}})}}}}}}},
      {"common",
       {{"auto", {{"enable", true}, {"strategy", "abr_bb_4live"}, {"default", "hd"}, {"list", {"hd", "sd"}}}}}},
  };
  const auto item = KRPPlayerItem::playerItemWithStreamData(document);
  ASSERT_NE(item, nullptr);
  // The document has no "auto" entry; this variant is added by the reader.
  const Preferences adaptive = find(*item, "main", "auto", "llash");
  ASSERT_NE(adaptive, nullptr) << "the reader made no adaptive variant";
  // Both hd and sd offer cmaf, so getting the hd one shows that the default of the ladder decides
  // the resolution and the suggestion only the format.
  EXPECT_EQ(item->suggestedPreferencesWithPreferences(adaptive, {}), find(*item, "main", "hd", "cmaf"));

  // Suggested "flv", the adaptive variant has no equivalent of that format and stays.
  adaptive->setParams(writeJson(Value{{"SuggestFormat", "flv"}, {"EnableAdaptSuggestFormatInAuto", 1}}));
  EXPECT_EQ(item->suggestedPreferencesWithPreferences(adaptive, {}), adaptive);
}

TEST(PlayerItem, MadeFromOneUrl) {
  const auto url = Url::parse("http://cdn.test/live/stream-5.flv?token=x");
  const auto item = KRPPlayerItem::playerItemWithURL(url);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->type(), KRPPlayerItem::kTypeURL);
  EXPECT_EQ(item->rawDataString(), "http://cdn.test/live/stream-5.flv?token=x");
  EXPECT_TRUE(item->currentStreamData().is_null());
  ASSERT_EQ(item->supportedPreferences().size(), 1u);
  EXPECT_EQ(item->preferences(), item->supportedPreferences().front());
  EXPECT_FALSE(item->internal()->fallbackWithoutSetResolution()) << "its variant is at no resolution";
  EXPECT_EQ(item->internal()->URI(), "http://cdn.test/live/stream-5.flv?token=x");
  // The whole object is compared, so an added, missing or renamed key fails here. The spelling
  // "defualt_res" is part of what is compared.
  EXPECT_EQ(item->ABRLogInfo(), (Value{{"enable_resolution_auto_degrade", 0},
                                       {"abr_strategy", "none"},
                                       {"defualt_res", "none"},
                                       {"defualt_res_bitrate", 0},
                                       {"stall_count_rad", 0}}));
  // The playable address made from a variant leads back to the item that holds the variant.
  EXPECT_EQ(item->supportedPreferences().front()->playableURL()->playerItem(), item);

  // The two ways of making an item differ on a missing address: this one gives null, while
  // initWithURL gives an empty item whose queries must cope with having no variants.
  EXPECT_EQ(KRPPlayerItem::playerItemWithURL(std::nullopt), nullptr);
  const auto empty = KRPPlayerItem::initWithURL(std::nullopt);
  EXPECT_EQ(empty->preferences(), nullptr);
  EXPECT_THAT(empty->supportedPreferences(), IsEmpty());
  EXPECT_EQ(empty->getCurrentShortEdge(), 0);
  EXPECT_EQ(empty->rawDataString(), "none");
  EXPECT_EQ(empty->resolutionWithVideoBitrate(1), std::nullopt);
}

TEST(PlayerItem, DocumentsWithNothingPlayableGiveNoItem) {
  // From a null value to a document of the right shape whose only address is empty. The last shows
  // that an entry with options but no usable address yields no variant.
  for (const Value& document : {Value(), Value("text"), Value::object(), Value{{"data", Value::object()}},
                                Value{{"data", {{"hd", {{"main", {{"flv", ""}, {"sdk_params", "{}"}}}}}}}}}) {
    EXPECT_EQ(KRPPlayerItem::playerItemWithStreamData(document), nullptr) << document;
  }
}

TEST(PlayerItem, FallbackByResolutionTakesAnyFormatWithoutFlv) {
  // The wanted variant is put last, behind one of another resolution and one of the same
  // resolution from the backup source, so position in the list can't explain the choice. The two
  // origin variants share an address and are told apart by pointer.
  const auto item = itemOf({variant("http://cdn.test/a_hd.sdp", "lls", "hd"),
                            variant("http://cdn.test/a.sdp", "lls", "origin", Value::object(), "backup"),
                            variant("http://cdn.test/a.sdp", "lls", "origin")});
  // Asked before preferences(), because the default choice is made lazily there and the flag
  // changes with it.
  EXPECT_FALSE(item->internal()->fallbackWithoutSetResolution());
  EXPECT_EQ(item->preferences(), item->supportedPreferences()[2]);
  EXPECT_TRUE(item->internal()->fallbackWithoutSetResolution());
  EXPECT_EQ(item->getCurrentShortEdge(), 0) << "no pushed size in the options";

  // With one variant at hd there is no origin to fall back to. The variant still becomes current,
  // but the flag stays false because the default rule did not pick it.
  const auto noOrigin = itemOf({variant("http://cdn.test/a_hd.sdp", "lls", "hd")});
  EXPECT_EQ(noOrigin->preferences(), noOrigin->supportedPreferences()[0]) << "a single variant is current";
  EXPECT_FALSE(noOrigin->internal()->fallbackWithoutSetResolution());
}

TEST(PlayerItem, ShortEdgeOfThePushedPicture) {
  // The smaller number counts whichever side it is on, so 1280x720 and 720x1280 both give 720.
  // Another separator, a third number, a number in place of text and a missing entry give 0
  // instead of an error.
  const struct {
    Value options;
    int32_t edge;
  } kCases[] = {
      {{{"resolution", "1280x720"}}, 720}, {{{"resolution", "720x1280"}}, 720}, {{{"resolution", "1280*720"}}, 0},
      {{{"resolution", "1x2x3"}}, 0},      {{{"resolution", 720}}, 0},          {Value::object(), 0},
  };
  for (const auto& c : kCases) {
    const auto item = itemOf({variant("http://cdn.test/a.flv", "flv", "origin", c.options)});
    EXPECT_EQ(item->getCurrentShortEdge(), c.edge) << c.options;
  }
}

TEST(PlayerItem, HighestPriorityBelowAVariant) {
  const auto a = variant("http://cdn.test/a.flv", "flv", "hd");
  const auto b = variant("http://cdn.test/b.flv", "flv", "sd");
  const auto c = variant("http://cdn.test/c.flv", "flv", "ld");
  // Priorities are unrelated to list order: walking down from nothing visits 9, then 7, then 5,
  // and ends with null. Each step must be strictly lower than the variant given.
  a->priority = 5;
  b->priority = 9;
  c->priority = 7;
  const auto item = itemOf({a, b, c});
  EXPECT_EQ(item->highestPriorityPreferencesLowerThanPreferences(nullptr), b);
  EXPECT_EQ(item->highestPriorityPreferencesLowerThanPreferences(b), c);
  EXPECT_EQ(item->highestPriorityPreferencesLowerThanPreferences(c), a);
  EXPECT_EQ(item->highestPriorityPreferencesLowerThanPreferences(a), nullptr);
}

TEST(PlayerItem, InfoRequestCompletesAtOnceAndResetsTheSize) {
  const auto item = KRPPlayerItem::playerItemWithURL(Url::parse("http://cdn.test/a.flv"));
  item->presentationSize = {640, 360};
  int calls = 0;
  // The completion runs before the call returns, so capturing the local counter by reference is
  // sound and the count can be checked straight away.
  item->krp_requestItemInfoWithCompletion([&](bool success, const std::optional<Error>& error) {
    ++calls;
    EXPECT_TRUE(success);
    EXPECT_EQ(error, std::nullopt);
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(item->presentationSize, (Size{0, 0}));

  // Capture has to start before the call whose log line is counted.
  LogCapture lines;
  item->presentationSize = {640, 360};
  // Without a completion the request is skipped as a whole: it logs one line and leaves the size
  // as it was, where a performed request would have set it to zero.
  item->krp_requestItemInfoWithCompletion(nullptr);
  EXPECT_EQ(item->presentationSize, (Size{640, 360}));
  EXPECT_THAT(lines.matching("request will not be performed"), testing::SizeIs(1));
}

TEST(PlayerItem, ComparesStreamDescriptions) {
  const auto document = [](std::string_view name, bool withTsl) {
    Value main = {{"flv", fmt::format("http://cdn.test/live/{}.flv", name)},
                  {"lls", fmt::format("http://cdn.test/live/{}.sdp", name)},
                  {"hls", fmt::format("http://cdn.test/live/{}/index.m3u8", name)}};
    // The tsl address is optional because its absence alone changes the result for two otherwise
    // identical documents from 0 to 1.
    if (withTsl) main["tsl"] = fmt::format("http://cdn.test/live/{}.tsl", name);
    return Value{{"data", {{"hd", {{"main", main}}}}}};
  };
  Value extra = document("s1", true);
  // An empty sd entry is enough to make the sets of resolutions differ, and the result is 3
  // whichever side has the extra one.
  extra["data"]["sd"] = Value::object();

  EXPECT_EQ(KRPPlayerItem::compareStreamData(document("s1", true), document("s1", true)), 0);
  EXPECT_EQ(KRPPlayerItem::compareStreamData(document("s1", false), document("s1", false)), 1);
  EXPECT_EQ(KRPPlayerItem::compareStreamData(document("s1", true), document("s2", true)), 2);
  EXPECT_EQ(KRPPlayerItem::compareStreamData(document("s1", true), extra), 3);
  EXPECT_EQ(KRPPlayerItem::compareStreamData(extra, document("s1", true)), 3);
  EXPECT_EQ(KRPPlayerItem::compareStreamData(Value(), document("s1", true)), 1);
  // An empty object on the left gives 0 even against a filled document, so 0 does not by itself
  // mean that both describe the same stream. A null value on the left gives 1 instead.
  EXPECT_EQ(KRPPlayerItem::compareStreamData(Value::object(), document("s1", true)), 0);
}

TEST(FallbackInfo, NeedsBothVariants) {
  const auto flv = variant("http://cdn.test/a.flv", "flv", "hd");
  EXPECT_EQ(KRPFallbackInfo::fallbackInfoWithError(Error{"test", 1, nullptr}, nullptr, flv), nullptr);
  EXPECT_EQ(KRPFallbackInfo::fallbackInfoWithError(std::nullopt, flv, nullptr), nullptr);
  // The error is optional and the two variants may be the same object; only a missing variant
  // prevents the record.
  const auto info = KRPFallbackInfo::fallbackInfoWithError(std::nullopt, flv, flv);
  ASSERT_NE(info, nullptr);
  EXPECT_THAT(info->description(), HasSubstr("KRPFallbackInfo: "));
}

TEST(FallbackInfo, WhenTheSuggestedProtocolIsIgnored) {
  const auto flv = variant("http://cdn.test/a.flv", "flv", "hd");
  const auto lls = variant("http://cdn.test/a.sdp", "lls", "hd");
  // Two error codes suffice whatever the variant, as the flv rows show. Another error such as -1
  // counts when the fallback started from lls but not from flv, and without an error even lls is
  // not enough.
  const struct {
    std::optional<int64_t> code;
    Preferences original;
    bool ignored;
  } kCases[] = {
      {-499495, flv, true}, {-499494, flv, true}, {-1, lls, true}, {-1, flv, false}, {std::nullopt, lls, false},
  };
  for (const auto& c : kCases) {
    // Stays empty for the row without a code, which is different from an error whose code is 0.
    std::optional<Error> error;
    if (c.code) error = Error{"test", *c.code, nullptr};
    EXPECT_EQ(KRPFallbackInfo(error, c.original, flv).shouldIgnoreSuggestedProtocolType(), c.ignored)
        << c.code.value_or(0) << " from " << c.original->formatType();
  }
}

TEST(FallbackInfo, WhenTheSuggestedFormatIsIgnored) {
  const auto flv = variant("http://cdn.test/a.flv", "flv", "hd");
  const auto hls = variant("http://cdn.test/a/index.m3u8", "hls", "hd");
  EXPECT_FALSE(KRPFallbackInfo(std::nullopt, hls, flv).shouldIgnoreSuggestedFormatType()) << "no fallback list";
  {
    ScopedSetting empty(KRPSettingsItemKeyFormatFallbackList, Value::array());
    EXPECT_FALSE(KRPFallbackInfo(std::nullopt, hls, flv).shouldIgnoreSuggestedFormatType());
  }
  ScopedSetting list(KRPSettingsItemKeyFormatFallbackList, Value::array({"hls", "lls"}));
  // What counts is the format the fallback left: hls is on the list, so leaving it for flv
  // qualifies, while going from flv to hls does not.
  EXPECT_TRUE(KRPFallbackInfo(std::nullopt, hls, flv).shouldIgnoreSuggestedFormatType());
  EXPECT_FALSE(KRPFallbackInfo(std::nullopt, flv, hls).shouldIgnoreSuggestedFormatType());
  EXPECT_FALSE(KRPFallbackInfo(std::nullopt, flv, flv).shouldIgnoreSuggestedFormatType());
}

TEST(PlayerItemProxy, ChecksFormatProtocolAndResolution) {
  // Plain flv passes, h2q needs the QUIC flag, and "auto" needs the ABR flag. An httpq address is
  // refused at hd even with the QUIC flag on, yet accepted at "auto" without it. The audio-only
  // row is refused although ABR is on.
  const struct {
    const char* name;
    Preferences variant;
    bool supportQuic;
    bool useABR;
    bool allowed;
  } kCases[] = {
      {"flv over tcp", variant("http://cdn.test/a.flv", "flv", "hd"), false, false, true},
      {"flv over quic", variant("httpq://cdn.test/a.flv", "flv", "hd"), true, false, false},
      {"flv over h2q", variant("http://cdn.test/a.flv", "flv", "hd", {{"SuggestProtocol", "h2q"}}), true, false, true},
      {"flv over h2q, off", variant("http://cdn.test/a.flv", "flv", "hd", {{"SuggestProtocol", "h2q"}}), false, false,
       false},
      {"hls", variant("http://cdn.test/a/index.m3u8", "hls", "hd"), false, false, false},
      {"adaptive", variant("http://cdn.test/a.flv", "flv", "auto"), false, false, false},
      {"adaptive with ABR", variant("http://cdn.test/a.flv", "flv", "auto"), false, true, true},
      {"adaptive over quic", variant("httpq://cdn.test/a.flv", "flv", "auto"), false, true, true},
      {"audio only", variant("http://cdn.test/a.flv", "flv", "ao"), false, true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Made anew for each row, so the count below covers the lines of that row only.
    LogCapture lines;
    // Switched on first so that the check has something to withdraw: a refused variant leaves with
    // the flag off and one log line, an allowed one with the flag on and none.
    c.variant->enableFerrow = true;
    c.variant->enableFerrowSupprotQuic = c.supportQuic;
    c.variant->enableFerrowUseABR = c.useABR;
    const auto item = itemOf({c.variant});
    EXPECT_EQ(item->checkCurrentStateSupportOrNot(-1), c.allowed);
    EXPECT_EQ(c.variant->enableFerrow, c.allowed);
    EXPECT_THAT(lines.matching("ferrow proxy not support"), testing::SizeIs(c.allowed ? 0 : 1));
  }

  // Any other mode answers the flag unchecked.
  const auto hls = variant("http://cdn.test/a/index.m3u8", "hls", "ao");
  hls->enableFerrow = true;
  EXPECT_TRUE(itemOf({hls})->checkCurrentStateSupportOrNot(0));
  EXPECT_TRUE(hls->enableFerrow);
}

class LiveStreamSessionID : public testing::Test {
 protected:
  // Calling this again ends the earlier override before the new one starts, as emplace destroys
  // the old value first.
  void useVersion(int64_t version) { setting_.emplace(KRPSettingsItemKeyEnableUseNewSessionId, Value(version)); }

  // Declared ahead of the item, so the manual time is already in place when the item is made.
  test::ManualClock clock;
  std::shared_ptr<KRPPlayerItem> item = KRPPlayerItem::playerItemWithURL(Url::parse("http://cdn.test/a.flv"));

 private:
  // Optional, so that no version is forced until a test asks for one. Being the last member it is
  // destroyed first, which clears the setting while clock and item still exist.
  std::optional<ScopedSetting> setting_;
};

TEST_F(LiveStreamSessionID, VersionOneUsesAFreshIdentifierTwiceThenMakesNewOnes) {
  useVersion(1);
  item->sessionID = "S";
  EXPECT_EQ(item->currentLiveStreamSessionID(), "none");
  const std::string expected = fmt::format("S.{}.{}", test::ManualClock::kStartMs, item->identity());
  // The generated text carries a prefix that the current identifier is shown without.
  EXPECT_EQ(item->generateLiveStreamSessionID(), "LiveStreamSessionIDPrefix_" + expected);
  EXPECT_EQ(item->currentLiveStreamSessionID(), "none") << "generating stores nothing";

  // The first update stores an identifier made at the start time. The second, a second later,
  // keeps it, and the third makes a new one that ends up 1000 ms later.
  item->updateLiveStreamSessionID();
  EXPECT_EQ(item->currentLiveStreamSessionID(), expected);
  clock.advance(Seconds(1));
  item->updateLiveStreamSessionID();
  EXPECT_EQ(item->currentLiveStreamSessionID(), expected) << "the first play keeps the fresh identifier";
  item->updateLiveStreamSessionID();
  EXPECT_EQ(item->currentLiveStreamSessionID(),
            fmt::format("S.{}.{}", test::ManualClock::kStartMs + 1000, item->identity()));

  // The identity is part of the identifier, so two items with the same session ID at the same
  // moment still differ.
  const auto other = KRPPlayerItem::create();
  EXPECT_NE(other->identity(), item->identity());
}

TEST_F(LiveStreamSessionID, VersionZeroWithoutSessionIdIsARandomUuidAndTheTime) {
  useVersion(0);
  item->updateLiveStreamSessionID();
  const std::string first = item->currentLiveStreamSessionID();
  // The doubled braces are the formatter's escape for the {32} of the expression: 32 hex digits
  // without dashes, a dot, then the time.
  EXPECT_TRUE(std::regex_match(first, std::regex(fmt::format("[0-9a-f]{{32}}\\.{}", test::ManualClock::kStartMs))))
      << first;
  item->updateLiveStreamSessionID();
  item->updateLiveStreamSessionID();
  // The clock has not moved between the two, so the difference comes from the random part.
  EXPECT_NE(item->currentLiveStreamSessionID(), first);
}

TEST_F(LiveStreamSessionID, VersionTwoJoinsTheProcessIdentifiers) {
  useVersion(2);
  item->sessionID = "S";
  // The whole text has to match, so the leading and the trailing dot belong to the format. The
  // groups pick out the process-wide UUID and the play-session index.
  const std::regex format("\\.S\\.([0-9a-f]{32})\\.([0-9]+)\\.");
  item->updateLiveStreamSessionID();
  std::smatch first;
  // Kept in a named variable because the match results point into this string and are read again
  // at the end of the test.
  const std::string firstText = item->currentLiveStreamSessionID();
  ASSERT_TRUE(std::regex_match(firstText, first, format)) << firstText;
  EXPECT_EQ(first[1], getAppSessionUUID());

  item->updateLiveStreamSessionID();  // keeps the fresh one
  item->updateLiveStreamSessionID();
  std::smatch second;
  const std::string secondText = item->currentLiveStreamSessionID();
  ASSERT_TRUE(std::regex_match(secondText, second, format)) << secondText;
  // Compared as numbers, since as text "10" would sort before "9". Only growth is required, not a
  // step of exactly one.
  EXPECT_GT(std::stoi(second[2]), std::stoi(first[2])) << "each new identifier takes the next play-session index";
}

TEST_F(LiveStreamSessionID, ReadersOnOtherThreadsSeeWholeIdentifiers) {
  useVersion(1);
  item->sessionID = "S";
  std::atomic<bool> done{false};
  // Filled by the reader alone and read here only after the join, so it needs no lock. The atomic
  // flag is the other value the threads share directly.
  std::vector<std::string> seen;
  std::thread reader([&] {
    while (!done) seen.push_back(item->currentLiveStreamSessionID());
  });
  for (int round = 0; round < 200; ++round) item->updateLiveStreamSessionID();
  // Must come before the join, or the reader would never leave its loop.
  done = true;
  reader.join();
  // "none" is allowed because the reader may run before the first update. A torn or half-written
  // identifier would match neither form.
  const std::regex whole("none|S\\.[0-9]+\\.[0-9]+");
  for (const auto& identifier : seen) ASSERT_TRUE(std::regex_match(identifier, whole)) << identifier;
}

TEST_F(LiveStreamSessionID, AnUnknownVersionStoresTheMarkAlone) {
  useVersion(3);
  item->updateLiveStreamSessionID();
  // Empty text means that something was stored with nothing after the prefix, whereas "none"
  // stands for nothing stored. Passing an empty optional returns the item to that second state.
  EXPECT_EQ(item->currentLiveStreamSessionID(), "");
  item->updateLiveStreamSessionID(std::nullopt);
  EXPECT_EQ(item->currentLiveStreamSessionID(), "none");
}

}  // namespace
}  // namespace brio
