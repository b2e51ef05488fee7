/*
 * Tests how a stream document, held as a nested Value, turns into a list of playable variants and,
 * when adaptive bitrate applies, an extra LLASH variant per known source whose URL carries a
 * manifest. Helpers build the documents, from a full one down to small ones with a single main
 * group per resolution. A KRPStreamData reads the document, and the tests compare the URLs,
 * preferences and manifest it yields with literal values. Two tables drive the ladder and
 * malformed-input tests, keeping the expected outcome next to the input. The tests share only
 * constants and stateless helpers, so their order doesn't matter.
 */
#include "stream/stream_data.h"

#include <set>

#include <gmock/gmock.h>

#include "platform/value.h"
#include "stream/playable_url.h"
#include "stream/player_item.h"
#include "stream/preferences.h"

namespace brio {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::Pair;

// Best quality first. It serves both as the resolutions to generate and as the expected manifest
// order, so reordering it changes what the first test demands.
const std::vector<std::string> kLadder = {"origin", "hd", "sd", "ld"};

// The rates fall strictly along kLadder (4, 2, 1 and 0.5 million), because a ladder whose bitrates
// are out of order yields no manifest. The final return covers "ld" and also any unknown name.
int64_t bitrateOf(std::string_view resolution) {
  if (resolution == "origin") return 4000000;
  if (resolution == "hd") return 2000000;
  if (resolution == "sd") return 1000000;
  return 500000;
}

// The origin rendition has no suffix, while the others get one: "hd" gives "stream-1_hd".
std::string streamPath(std::string_view resolution) {
  return resolution == "origin" ? "stream-1" : "stream-1_" + std::string(resolution);
}

/// Main and backup, four resolutions, FLV and HLS, with ports, a common query, headers and an ABR ladder.
Value realisticDocument() {
  Value data = Value::object();
  for (const std::string& resolution : kLadder) {
    // The braces hold C strings, so the loop variable is a std::string by value to make the
    // concatenations below work.
    for (const std::string source : {"main", "backup"}) {
      const std::string host = "http://" + source + ".test/live/" + streamPath(resolution);
      // The FLV token is already percent-encoded, which lets the test see that it is not encoded
      // twice. The rtmp entry is there to be skipped and adds nothing to the variant count.
      // sdk_params is JSON serialized to text inside the document, not a nested object.
      data[resolution][source] = {
          {"flv", host + ".flv?token=t%2F1"},
          {"hls", host + "/index.m3u8"},
          {"rtmp", "rtmp://" + source + ".test/live/" + streamPath(resolution)},
          {"sdk_params", writeJson({{"VCodec", "h264 high"},
                                    {"vbitrate", bitrateOf(resolution)},
                                    {"gop", 2000},
                                    {"FastOpenDuration", 1000},
                                    {"resolution", "1280x720"}})},
      };
    }
  }
  // Ports are keyed by source and differ (8080 and 8081), so a mix-up between main and backup
  // shows in the URLs. The ABR list runs from worst to best, the reverse of kLadder, so the
  // manifest can match kLadder only if the reader reorders it.
  return {
      {"data", data},
      {"common",
       {{"http_ports", {{"main", {{"tcp", 8080}}}, {"backup", {{"tcp", 8081}}}}},
        {"rtmp_ports", {{"main", {{"tcp", 1935}}}}},
        {"auto",
         {{"enable", true},
          {"strategy", "abr_bb_4live"},
          {"default", "hd"},
          {"list", {"ld", "sd", "hd", "origin"}},
          {"demotion", {{"stall_count", 3}}}}},
        {"session_id", "sess-1"},
        {"secret_key", "k-1"},
        {"app_id", 42},
        {"query", {{"a", "1"}}}}},
      {"header", {{"Referer", "https://app.test/"}}},
  };
}

// Returns the first variant that matches all three names, or null when there is none. The result
// shares ownership with the list, so changing its preferences changes the reader's own variant.
std::shared_ptr<KRPPlayableURL> find(const PlayableURLs& urls, std::string_view source, std::string_view resolution,
                                     std::string_view format) {
  for (const auto& url : urls) {
    const auto& preferences = url->preferences();
    if (preferences->sourceType == source && preferences->resolutionType() == resolution &&
        preferences->formatType() == format) {
      return url;
    }
  }
  return nullptr;
}

// Lists the quality names in manifest order. A rendition without a text qualityType becomes "?",
// so it still takes up a place and makes a comparison fail instead of vanishing.
std::vector<std::string> qualities(const Value& mpd) {
  std::vector<std::string> names;
  for (const Value& rendition : arrayAt(objectAt(mpd, "adaptationSet"), "representation")) {
    names.push_back(textAt(rendition, "qualityType").value_or("?"));
  }
  return names;
}

TEST(StreamData, ReadsARealisticDocument) {
  KRPStreamData reader(realisticDocument());
  const PlayableURLs& urls = reader.playableURLs();
  // ASSERT rather than EXPECT, because the fixed indexes 16 and 17 used below need all 18 entries.
  ASSERT_EQ(urls.size(), 18u) << "4 resolutions x 2 sources x (flv, hls), then one LLASH variant per source";

  std::set<std::string> variants;
  // An ID equals the variant's position in the list, and the manifest refers to renditions by it.
  // The link from preferences back to the variant is read through lock(), so it must still resolve
  // while the reader holds the list.
  for (size_t index = 0; index < urls.size(); ++index) {
    const auto& preferences = urls[index]->preferences();
    EXPECT_EQ(preferences->ID, index);
    EXPECT_EQ(preferences->originPlayableURL.lock(), urls[index]);
    variants.insert(preferences->sourceType + "/" + preferences->resolutionType() + "/" + preferences->formatType());
  }
  // The set drops duplicates, so a size of 18 proves that no source, resolution and format
  // combination occurs twice.
  EXPECT_EQ(variants.size(), 18u);
  // The 16 plain variants take indexes 0 to 15, and the LLASH ones follow them, main before
  // backup.
  EXPECT_EQ(urls[16]->preferences()->sourceType, "main");
  EXPECT_EQ(urls[17]->preferences()->sourceType, "backup");

  const auto mainHD = find(urls, "main", "hd", "flv");
  ASSERT_TRUE(mainHD);
  // Shows the order in which a URL is put together: the source's port goes into the host, the
  // common query comes before the URL's own token, and abr_pts, taken from FastOpenDuration, goes
  // last. The HLS URL below gets the port and common query but no abr_pts.
  EXPECT_EQ(mainHD->playableString(), "http://main.test:8080/live/stream-1_hd.flv?a=1&token=t%2F1&abr_pts=1000");
  EXPECT_EQ(find(urls, "backup", "sd", "hls")->playableString(),
            "http://backup.test:8081/live/stream-1_sd/index.m3u8?a=1");
  EXPECT_EQ(mainHD->preferences()->HTTPHeaders(), (Headers{{"Referer", "https://app.test/"}}));
  EXPECT_EQ(mainHD->preferences()->secretKey, "k-1");
  EXPECT_EQ(mainHD->preferences()->appId, "42");
  EXPECT_EQ(mainHD->preferences()->finalUseFastOpenDuration, 1000);

  const auto llash = find(urls, "main", "auto", "llash");
  ASSERT_TRUE(llash);
  // The manifest is decoded back out of the LLASH URL, so these checks cover the encoding as well
  // as the contents.
  const Value mpd = llashMPDData(llash->URLComponents());
  EXPECT_EQ(mpd["version"], "1.0");
  EXPECT_EQ(mpd["startPlayDelay"], 0);
  EXPECT_EQ(qualities(mpd), kLadder) << "best first, whatever the document's order";
  const Value& adaptationSet = mpd["adaptationSet"];
  // "hd" is the document's default and sits at position 1 of origin, hd, sd, ld.
  EXPECT_EQ(adaptationSet["defaultIndex"], 1);
  EXPECT_EQ(adaptationSet["defaultAbrPts"], 1000);
  EXPECT_EQ(adaptationSet["gopDuration"], 2000);
  // The rendition's URL has the common query but neither port nor abr_pts; the start-up duration
  // travels once for the whole set as defaultAbrPts. The codec "h264 high" loses its space, in
  // line with the check below that the encoded URL has no %20.
  EXPECT_EQ(adaptationSet["representation"][1], (Value{{"id", mainHD->preferences()->ID},
                                                       {"codec", "h264high"},
                                                       {"format", "flv"},
                                                       {"url", "http://main.test/live/stream-1_hd.flv?a=1&token=t%2F1"},
                                                       {"bitrate", 2000000},
                                                       {"qualityType", "hd"},
                                                       {"hidden", 0},
                                                       {"enableAdaptive", 0},
                                                       {"defaultSelect", 1}}));
  EXPECT_EQ(adaptationSet["representation"][0]["defaultSelect"], 0);
  EXPECT_THAT(llash->URLComponents().absoluteString(), Not(HasSubstr("%20")));

  // The LLASH variant plays its renditions on the source's port and inherits the default rendition's options.
  const auto& llashPreferences = llash->preferences();
  EXPECT_EQ(llashPreferences->URL, "http://main.test/live/stream-1_hd.flv?a=1&token=t%2F1");
  EXPECT_EQ(llashPreferences->params(), mainHD->preferences()->params());
  EXPECT_EQ(llashPreferences->finalUseFastOpenDuration, 1000);
  EXPECT_EQ(llashPreferences->abrResolutionList, kLadder);
  EXPECT_EQ(llashPreferences->abrDefaultResolution, "hd");
  // The LLASH variant names itself as the smooth one, so following this link from it or from a
  // plain variant of the same source ends at the same object.
  EXPECT_EQ(llashPreferences->smoothlyPlayableURL.lock(), llash);
  const auto played = Url::parse(llash->playableString());
  ASSERT_TRUE(played);
  // The port missing from the manifest's URLs appears here, since playableString() has applied
  // main's 8080 by the time the CDN URL is read back.
  EXPECT_EQ(krp_CDNPlayURL(*played), "http://main.test:8080/live/stream-1_hd.flv?a=1&token=t%2F1");

  EXPECT_EQ(mainHD->preferences()->smoothlyPlayableURL.lock(), llash);
  EXPECT_TRUE(mainHD->preferences()->defaultSelectd);
  // The HLS variant also learns the ladder, although the manifest lists FLV renditions.
  EXPECT_EQ(find(urls, "main", "sd", "hls")->preferences()->abrResolutionList, kLadder);
  // Each source links to its own LLASH variant, so backup must not point at main's.
  EXPECT_EQ(find(urls, "backup", "hd", "flv")->preferences()->smoothlyPlayableURL.lock(),
            find(urls, "backup", "auto", "llash"));

  // The key spellings, "defualt_res" included, are part of the expected output. The bitrate is
  // that of the default "hd" rendition, and stall_count_rad comes from the demotion block's
  // stall_count.
  EXPECT_EQ(reader.ABRLogInfo(), (Value{{"enable_resolution_auto_degrade", true},
                                        {"abr_strategy", "abr_bb_4live"},
                                        {"defualt_res", "hd"},
                                        {"defualt_res_bitrate", 2000000},
                                        {"stall_count_rad", 3}}));
  EXPECT_EQ(reader.codecNotSame(), 0);
  EXPECT_EQ(reader.bitrateAbnormal(), 0);
  // Compares addresses, not contents: a second call must return the same list, otherwise
  // references such as urls would not stay tied to the reader's variants.
  EXPECT_EQ(&reader.playableURLs(), &urls) << "read once, then kept";

  const auto item = KRPPlayerItem::playerItemWithStreamData(realisticDocument());
  ASSERT_TRUE(item);
  const auto current = item->preferences();
  ASSERT_TRUE(current);
  // The item built from the same document starts on main's FLV variant of the default resolution,
  // not on the LLASH variant.
  EXPECT_EQ(current->sourceType + "/" + current->resolutionType() + "/" + current->formatType(), "main/hd/flv");
}

/// A document of one main group per resolution, with the given URLs, options and common members.
Value documentWith(const Value& groups, const Value& common = Value::object()) {
  Value data = Value::object();
  // Each group is placed under "main", so a document built here can gain at most one LLASH
  // variant.
  for (const auto& [resolution, group] : groups.items()) data[resolution]["main"] = group;
  return {{"data", data}, {"common", common}};
}

TEST(StreamData, ReadsPortsAndQueriesOfEachVariant) {
  // There is no http_ports member, so ports come from the URLs alone. The four variants are the
  // FLV of hd, sd and ld plus ld's tsl; the empty hls and the rtmp entry drop out.
  const Value document = documentWith(
      {{"hd", {{"flv", "http://cdn.test:9000/hd.flv?b=2"}, {"sdk_params", writeJson({{"SuggestProtocol", "quic"}})}}},
       {"sd", {{"flv", "http://cdn.test:9000/sd.flv"}, {"sdk_params", writeJson({{"SuggestProtocol", "quicu"}})}}},
       {"ld",
        {{"flv", "http://cdn.test/ld.flv?b=2"},
         {"hls", ""},
         {"tsl", "http://cdn.test/ld.tsl"},
         {"rtmp", "rtmp://cdn.test/ld"},
         {"sdk_params", writeJson({{"FastOpenDuration", 800}})}}}},
      {{"query", {{"a", 1}}}});
  KRPStreamData reader(document);
  const PlayableURLs& urls = reader.playableURLs();
  ASSERT_EQ(urls.size(), 4u) << "an empty URL and an unregistered format give nothing";

  // With "quic" the URL's port 9000 becomes 80. With "quicu", checked next, 9000 stays and
  // unreliable=1 is appended.
  EXPECT_EQ(find(urls, "main", "hd", "flv")->URLComponents().absoluteString(), "http://cdn.test:80/hd.flv?a=1&b=2");
  EXPECT_EQ(find(urls, "main", "sd", "flv")->URLComponents().absoluteString(),
            "http://cdn.test:9000/sd.flv?a=1&unreliable=1");
  // A URL without a port stays without one. The 800 from FastOpenDuration reaches the FLV URL as
  // abr_pts but not the tsl one, though both share the same options.
  EXPECT_EQ(find(urls, "main", "ld", "flv")->URLComponents().absoluteString(),
            "http://cdn.test/ld.flv?a=1&b=2&abr_pts=800");
  EXPECT_EQ(find(urls, "main", "ld", "tsl")->URLComponents().absoluteString(), "http://cdn.test/ld.tsl?a=1");
  // The query value is the number 1 in the document and comes out as text.
  EXPECT_EQ(reader.commonQueryItems(), (QueryItems{{"a", "1"}}));
}

/// Options of an FLV rendition.
Value rendition(std::string_view codec, int64_t bitrate, Value more = Value::object()) {
  more["VCodec"] = codec;
  more["vbitrate"] = bitrate;
  return more;
}

// One row of the ladder table. The trailing flags default to 0, so a row spells them out only when
// a check is expected to reject the ladder.
struct LadderCase {
  std::string name;
  // Kept as a Value rather than a vector of names, so that rows can hold non-text elements or
  // something that is no array.
  Value list;
  // Null means the document gets no default member at all.
  Value defaultResolution;
  Value options;                       // resolution -> options of its FLV variant
  std::vector<std::string> qualities;  // empty: no manifest
  // The resolution whose FLV URL the LLASH variant must play. It can differ from
  // defaultResolution: a default of "fhd" ends up as "hd" when fhd is no candidate.
  std::string defaultQuality;
  // Set to 1 when the ladder is refused because its codecs differ; bitrateAbnormal does the same
  // for bitrates out of order. A ladder can also be refused with both at 0, as with a GOP but no
  // origin.
  int64_t codecNotSame = 0;
  int64_t bitrateAbnormal = 0;
};

TEST(StreamData, BuildsTheLLASHLadder) {
  // Rates fall from 3000 to 1000, so rows using these options pass the bitrate check. There is no
  // "fhd", "ld" or "uhd" here, which makes those names non-candidates.
  const Value sorted = {
      {"origin", rendition("h264", 3000)}, {"hd", rendition("h264", 2000)}, {"sd", rendition("h264", 1000)}};
  // An option on one rendition can govern the whole ladder: EnableSortAbrResolutionList 0 on sd
  // keeps the listed order hd, origin, sd, and EnableAbrCodecCheck 0 on origin lets h264 and
  // zephvc1 mix. For bitrates, origin at 1000 below hd at 2000 is refused, but TargetOriginBitRate
  // 3000 stands in for the 1000 and gives 3000, 2000, 500, which is in order.
  const LadderCase cases[] = {
      {"default not a candidate takes the next step down",
       {"hd", "sd", "origin"},
       "fhd",
       sorted,
       {"origin", "hd", "sd"},
       "hd"},
      {"unsorted keeps the list order and takes the last candidate",
       {"hd", "origin", "sd"},
       "fhd",
       {{"origin", rendition("h264", 3000)},
        {"hd", rendition("h264", 4000)},
        {"sd", rendition("h264", 1000, {{"EnableSortAbrResolutionList", 0}})}},
       {"hd", "origin", "sd"},
       "sd"},
      {"missing default falls to the last candidate", {"origin", "hd"}, nullptr, sorted, {"origin", "hd"}, "hd"},
      {"default ld past the candidates", {"origin", "hd"}, "ld", sorted, {"origin", "hd"}, "hd"},
      {"repeated and non-text names count once",
       {"hd", "hd", 7, nullptr, "sd", "uhd"},
       "sd",
       sorted,
       {"hd", "sd"},
       "sd"},
      {"bitrates out of order",
       {"origin", "hd", "sd"},
       "hd",
       {{"origin", rendition("h264", 1000)}, {"hd", rendition("h264", 2000)}, {"sd", rendition("h264", 500)}},
       {},
       "",
       0,
       1},
      {"a target origin bitrate mends the order",
       {"origin", "hd", "sd"},
       "hd",
       {{"origin", rendition("h264", 1000, {{"TargetOriginBitRate", 3000}})},
        {"hd", rendition("h264", 2000)},
        {"sd", rendition("h264", 500)}},
       {"origin", "hd", "sd"},
       "hd"},
      {"smooth switching skips the bitrate check",
       {"origin", "hd"},
       "hd",
       {{"origin", rendition("h264", 1000, {{"SmoothSwitchStrategy", {{"Enable", 1}}}})},
        {"hd", rendition("h264", 2000)}},
       {"origin", "hd"},
       "hd"},
      {"mixed codecs",
       {"origin", "hd"},
       "hd",
       {{"origin", rendition("h264", 3000)}, {"hd", rendition("zephvc1", 2000)}},
       {},
       "",
       1,
       0},
      {"mixed codecs without the check",
       {"origin", "hd"},
       "hd",
       {{"origin", rendition("h264", 3000, {{"EnableAbrCodecCheck", 0}})}, {"hd", rendition("zephvc1", 2000)}},
       {"origin", "hd"},
       "hd"},
      {"a GOP without an origin reference",
       {"hd", "sd"},
       "hd",
       {{"hd", rendition("h264", 2000, {{"gop", 2000}})}, {"sd", rendition("h264", 1000)}},
       {},
       ""},
      {"no ABR resolution has an FLV variant", {"fhd"}, "fhd", sorted, {}, ""},
      {"an empty list", Value::array(), "hd", sorted, {}, ""},
      {"a list that is no array", "hd", "hd", sorted, {}, ""},
  };
  for (const LadderCase& c : cases) {
    SCOPED_TRACE(c.name);
    Value groups = Value::object();
    for (const auto& [resolution, options] : c.options.items()) {
      groups[resolution] = {{"flv", "http://cdn.test/" + resolution + ".flv"}, {"sdk_params", writeJson(options)}};
    }
    // Here enable is the number 1, elsewhere the boolean true; both switch ABR on, while the text
    // "yes" in the malformed documents does not.
    Value common = {{"auto", {{"enable", 1}, {"strategy", "abr_bb_4live"}, {"list", c.list}}}};
    if (!c.defaultResolution.is_null()) common["auto"]["default"] = c.defaultResolution;
    KRPStreamData reader(documentWith(groups, common));
    const PlayableURLs& urls = reader.playableURLs();

    const auto llash = find(urls, "main", "auto", "llash");
    // One FLV variant per resolution, plus the LLASH one if a manifest is expected. A refused
    // ladder leaves the plain variants in place.
    EXPECT_EQ(urls.size(), c.options.size() + (c.qualities.empty() ? 0 : 1));
    EXPECT_EQ(reader.codecNotSame(), c.codecNotSame);
    EXPECT_EQ(reader.bitrateAbnormal(), c.bitrateAbnormal);
    if (c.qualities.empty()) {
      EXPECT_FALSE(llash);
      // Without a manifest the log info is null, not an object filled with defaults.
      EXPECT_TRUE(reader.ABRLogInfo().is_null());
      continue;
    }
    ASSERT_TRUE(llash);
    const Value mpd = llashMPDData(llash->URLComponents());
    EXPECT_EQ(qualities(mpd), c.qualities);
    EXPECT_EQ(krp_CDNPlayURL(llash->URLComponents()), "http://cdn.test/" + c.defaultQuality + ".flv");
    // The log reports the default as the document asks for it, not the one chosen: "fhd" is logged
    // even where "hd" plays. An absent default is logged as "none".
    EXPECT_EQ(reader.ABRLogInfo()["defualt_res"], c.defaultResolution.is_null() ? Value("none") : c.defaultResolution);
    // No row sets FastOpenDuration, so the manifest leaves the member out and the preference stays
    // at -1.
    EXPECT_FALSE(hasMember(mpd["adaptationSet"], "defaultAbrPts"));
    EXPECT_EQ(llash->preferences()->finalUseFastOpenDuration, -1);
  }

  // The smallest 64-bit integer stands for "no origin GOP".
  KRPStreamData reader(documentWith({{"hd", {{"flv", "http://cdn.test/hd.flv"}, {"sdk_params", "{}"}}}},
                                    {{"auto", {{"enable", true}, {"strategy", "abr_bb_4live"}, {"list", {"hd"}}}}}));
  const auto llash = find(reader.playableURLs(), "main", "auto", "llash");
  ASSERT_TRUE(llash);
  // A ladder of a single rendition with empty options is enough for a manifest, and the missing
  // GOP is not a reason to refuse it.
  EXPECT_EQ(llashMPDData(llash->URLComponents())["adaptationSet"]["gopDuration"], std::numeric_limits<int64_t>::min());
}

TEST(StreamData, TakesTheManifestStartUpDurationFromTheFirstRenditionThatHasOne) {
  // The renditions are visited in document order: "hd" has no duration, "origin" has one as text.
  const Value groups = {
      {"hd", {{"flv", "http://cdn.test/hd.flv"}, {"sdk_params", writeJson(rendition("h264", 2000))}}},
      {"origin",
       {{"flv", "http://cdn.test/origin.flv"},
        {"sdk_params", writeJson(rendition("h264", 3000, {{"FastOpenDuration", "900"}}))}}},
      {"sd",
       {{"flv", "http://cdn.test/sd.flv"},
        {"sdk_params", writeJson(rendition("h264", 1000, {{"FastOpenDuration", 500}}))}}},
  };
  const Value common = {{"auto", {{"enable", true}, {"strategy", "abr_bb_4live"}, {"list", {"origin", "hd", "sd"}}}}};
  KRPStreamData reader(documentWith(groups, common));
  const auto llash = find(reader.playableURLs(), "main", "auto", "llash");
  ASSERT_TRUE(llash);
  // The text "900" is read as a number. It wins although the list names no default, which makes
  // the last candidate, sd, the selected one: the 500 of the selected rendition is not used.
  EXPECT_EQ(llashMPDData(llash->URLComponents())["adaptationSet"]["defaultAbrPts"], 900);
  EXPECT_EQ(llash->preferences()->finalUseFastOpenDuration, 900);

  // A duration the app set through the API wins over the options.
  const auto origin = find(reader.playableURLs(), "main", "origin", "flv");
  // These calls change the reader's own variant through the shared pointer, so the manifest built
  // below sees them.
  origin->preferences()->setUseFastOpenDurationFromSetAPI(true);
  origin->preferences()->setFastOpenDuration(1200);
  // Keeps the FLV variants and leaves out the LLASH one, since the manifest describes renditions
  // and not itself.
  PlayableURLs flv;
  for (const auto& url : reader.playableURLs()) {
    if (url->preferences()->formatType() == KRPMediaFormatTypeFLV) flv.push_back(url);
  }
  // Builds a new manifest from the changed preferences. The one inside the LLASH URL was made
  // earlier, with 900.
  EXPECT_EQ(reader.LLASHMPDWithPlayableURLs(flv)["adaptationSet"]["defaultAbrPts"], 1200);
}

struct MalformedCase {
  std::string name;
  Value document;
  // Expected length of the variant list. Zero also means that no player item can be made.
  size_t variants;
};

TEST(StreamData, SurvivesMalformedDocuments) {
  const Value good = {{"flv", "http://cdn.test/a.flv"}, {"sdk_params", "{}"}};
  // A complete, enabled ABR block. Used without data it yields nothing, and used with the source
  // "side" it adds no LLASH variant, so the count stays at 1.
  const Value abr = {{"enable", true}, {"strategy", "abr_bb_4live"}, {"list", {"hd"}}, {"default", "hd"}};
  // Damage is contained to the smallest part: an unparsable FLV URL costs that variant while its
  // HLS neighbour survives, and unreadable options or common members leave the URL playable. With
  // a default of 3 and a demotion of 1 the ladder is still built, hence 2 variants.
  const MalformedCase cases[] = {
      {"null", nullptr, 0},
      {"an array", Value::array({1, 2}), 0},
      {"no data", {{"common", {{"auto", abr}}}}, 0},
      {"data as text", {{"data", "hd"}}, 0},
      {"a resolution that is no object", {{"data", {{"hd", "main"}}}}, 0},
      {"a group that is no object", {{"data", {{"hd", {{"main", {1, 2}}}}}}}, 0},
      {"a URL that is no text", {{"data", {{"hd", {{"main", {{"flv", 5}, {"hls", nullptr}}}}}}}}, 0},
      {"only unregistered formats", {{"data", {{"hd", {{"main", {{"rtmp", "rtmp://cdn.test/a"}}}}}}}}, 0},
      {"a URL that doesn't parse",
       {{"data", {{"hd", {{"main", {{"flv", "http://cdn test/a b"}, {"hls", "http://cdn.test/a.m3u8"}}}}}}}},
       1},
      {"no sdk_params", {{"data", {{"hd", {{"main", {{"flv", "http://cdn.test/a.flv"}}}}}}}}, 1},
      {"sdk_params of the wrong kind",
       {{"data", {{"hd", {{"main", {{"flv", "http://cdn.test/a.flv"}, {"sdk_params", 3}}}}}}}},
       1},
      {"sdk_params that aren't JSON",
       {{"data", {{"hd", {{"main", {{"flv", "http://cdn.test/a.flv"}, {"sdk_params", "{oops"}}}}}}}},
       1},
      {"common, header and query of the wrong kinds",
       {{"data", {{"hd", {{"main", good}}}}}, {"common", "x"}, {"header", {1}}},
       1},
      {"ports, query, trace and app id of the wrong kinds",
       {{"data", {{"hd", {{"main", good}}}}},
        {"common",
         {{"http_ports", {{"main", "x"}}},
          {"rtmp_ports", 5},
          {"query", {{"a", Value::object()}, {"b", nullptr}, {"c", {1}}}},
          {"common_trace", 4},
          {"app_id", {1}},
          {"secret_key", 9},
          {"session_id", {{"x", 1}}}}}},
       1},
      {"an ABR block that is no object", {{"data", {{"hd", {{"main", good}}}}}, {"common", {{"auto", {1}}}}}, 1},
      {"ABR enabled by text",
       {{"data", {{"hd", {{"main", good}}}}},
        {"common", {{"auto", {{"enable", "yes"}, {"strategy", "abr_bb_4live"}, {"list", {"hd"}}}}}}},
       1},
      {"an ABR default and demotion of the wrong kinds",
       {{"data", {{"hd", {{"main", good}}}}},
        {"common",
         {{"auto",
           {{"enable", true}, {"strategy", "abr_bb_4live"}, {"list", {"hd"}}, {"default", 3}, {"demotion", 1}}}}}},
       2},
      {"a source the ladder doesn't know", {{"data", {{"hd", {{"side", good}}}}}, {"common", {{"auto", abr}}}}, 1},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    KRPStreamData reader(c.document);
    EXPECT_EQ(reader.playableURLs().size(), c.variants);
    // The result is discarded; the point is that building the final URL copes with the same
    // wrong-typed ports, queries and options.
    for (const auto& url : reader.playableURLs()) (void)url->playableString();
    const auto item = KRPPlayerItem::playerItemWithStreamData(c.document);
    // An item exists exactly when there is at least one variant to play.
    EXPECT_EQ(item != nullptr, c.variants > 0);
  }
}

TEST(StreamData, ReadsTheDocumentThroughTolerantAccessors) {
  const Value document = {
      {"common",
       {{"session_id", "s"},
        {"app_id", 42},
        {"common_trace", {{"k", "v w"}}},
        {"auto", {{"enable_origin_resolution", nullptr}, {"demotion", {{"stall_count", 2}}}}}}},
  };
  EXPECT_EQ(stream_data::sessionID(document), "s");
  EXPECT_EQ(stream_data::streamAppId(document), "42");
  EXPECT_EQ(stream_data::streamCommonTraceInfo(document), R"({"k":"v w"})");
  // The member is present but null and reads as available, whereas the array document below reads
  // as unavailable.
  EXPECT_TRUE(stream_data::isOriginResolutionAvailableForLLASH(document));
  EXPECT_FALSE(stream_data::isABREnabled(document));
  EXPECT_FALSE(stream_data::isOriginResolutionAvailableForLLASH(Value::array()));
  // A document without a common query gives no value, which is distinct from an empty list.
  EXPECT_EQ(KRPStreamData(document).commonQueryItems(), std::nullopt);

  EXPECT_EQ(KRPStreamData::LLASHURLWithMPD(nullptr), std::nullopt);
  EXPECT_EQ(KRPStreamData::LLASHURLWithMPD(Value::array()), std::nullopt);
  const auto url = KRPStreamData::LLASHURLWithMPD({{"a", "b c"}});
  ASSERT_TRUE(url);
  // The space inside "b c" is removed before encoding, not turned into %20. Braces and quotes are
  // escaped, while the colon stays as it is.
  EXPECT_EQ(url->absoluteString(), "mem://llash/%7B%22a%22:%22bc%22%7D");
  // With a null manifest the manifest-based fields fall back to "none" and 0, but the stall count
  // of 2 is still taken from the document.
  EXPECT_EQ(KRPStreamData(document).ABRLogInfoWithLLASHMPD(nullptr), (Value{{"enable_resolution_auto_degrade", false},
                                                                            {"abr_strategy", "none"},
                                                                            {"defualt_res", "none"},
                                                                            {"defualt_res_bitrate", 0},
                                                                            {"stall_count_rad", 2}}));
}

}  // namespace
}  // namespace brio
