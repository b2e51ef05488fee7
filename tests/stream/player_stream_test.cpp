/*
 * Turns stream descriptions into player items and checks the resulting stream data document, the
 * selected preferences and the log lines. Streams are validated, grouped by resolution and source,
 * and given an sdk_params text before a default variant is chosen. Log lines go to one writer
 * shared by the whole process, so a test that counts them empties it with take() first. The later
 * tests cover URL checks and the mapping between public enum values and vocabulary texts.
 */
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>

#include <brio/log_manager.h>
#include <brio/media_vocabulary.h>
#include <brio/player_stream.h>

#include "platform/value.h"
#include "stream/player_item.h"
#include "stream/preferences.h"

namespace brio {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;
using testing::UnorderedElementsAre;

// One captured line. The tag is not kept because the writer filters on it, and the unnamed int32_t
// argument is dropped.
struct PublicLine {
  uint64_t level;
  std::string fileName;
  std::string function;
  std::string message;
};

/// Keeps the lines that a stream description writes to the public log manager. The log manager looks its writer
/// up once per process, so this one is registered before any test runs.
class DescriptionLines final : public BrioPlayerLogWriter {
 public:
  // Runs the log block only for the tag BrioPlayer, so texts of other tags are not built. A null
  // function becomes an empty string, because std::string cannot be made from a null pointer. The
  // block runs while mutex_ is held, so it must not log through this writer itself.
  void writeLogLevel(uint64_t level, std::string_view tag, const char* fileName, int32_t, const char* function,
                     const LogBlock& logBlock) override {
    if (tag != "BrioPlayer") return;
    std::lock_guard lock(mutex_);
    lines_.push_back({level, fileName, function == nullptr ? "" : function, logBlock()});
  }

  // Returns the lines and empties the list in one locked step. Called before an action it discards
  // leftovers; called after, it gives what was logged in between.
  std::vector<PublicLine> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<PublicLine> lines_;
};

// Creates and registers the writer on the first call and returns that same object afterwards. The
// shared_ptr is made with new and not deleted, so the writer is not destroyed with the other
// statics at exit. The provider lambda holds its own copy of the pointer.
DescriptionLines& descriptionLines() {
  static const auto* const writer = [] {
    auto* kept = new std::shared_ptr<DescriptionLines>(std::make_shared<DescriptionLines>());
    registry::provide<BrioPlayerLogWriter>(kLogWriterComponent, [writer = *kept] { return writer; });
    return kept;
  }();
  return **writer;
}
// The comma expression runs the registration for its side effect and yields true. maybe_unused
// keeps the compiler quiet about a constant that is not read again.
[[maybe_unused]] const bool kLinesRegistered = (descriptionLines(), true);

// The defaults give a main stream over TCP with a bitrate of -1, the unset value that shows up
// again in description() and in vbitrate.
BrioPlayerStream stream(std::string_view url, BrioPlayerResolution resolution, BrioPlayerFormat format,
                        BrioStreamType type = BrioStreamTypeMain, int32_t bitrate = -1,
                        BrioPlayerProtocol protocol = BrioPlayerProtocolTCP) {
  BrioPlayerStream result;
  result.setUrl(url);
  result.resolution = resolution;
  result.format = format;
  result.type = type;
  result.bitrate = bitrate;
  result.protocol = protocol;
  return result;
}

// sdk_params is JSON kept as text inside the group, so reading a parameter takes this second
// parse.
Value sdkParams(const Value& group) { return parseJsonObject(textAt(group, "sdk_params").value_or("")); }

// Callers compare the names without regard to order, so the order of the members is not part of
// what is tested.
std::vector<std::string> keys(const Value& object) {
  std::vector<std::string> names;
  for (const auto& [name, value] : object.items()) names.push_back(name);
  return names;
}

TEST(BrioPlayerStreamData, ConvertsADescriptionIntoStreamData) {
  BrioPlayerStreamData description;
  description.defaultResolution = BrioPlayerResolutionHD;
  description.defaultFormat = BrioPlayerFormatLLS;
  description.enableMainBackupSwitch = true;
  // Two HD streams share one main group, with a URL for each format, while SD has LLS only.
  description.mainStream = {
      stream("http://cdn.test/live/s_hd.flv", BrioPlayerResolutionHD, BrioPlayerFormatFLV, BrioStreamTypeMain, 2000),
      stream("http://cdn.test/live/s_hd.sdp", BrioPlayerResolutionHD, BrioPlayerFormatLLS, BrioStreamTypeMain, 3000),
      stream("http://cdn.test/live/s_sd.sdp", BrioPlayerResolutionSD, BrioPlayerFormatLLS),
  };
  description.backupStream = {
      stream("http://backup.test/live/s_hd.flv", BrioPlayerResolutionHD, BrioPlayerFormatFLV, BrioStreamTypeBackup),
      stream("http://backup.test/live/s_fhd.flv", BrioPlayerResolutionFHD, BrioPlayerFormatFLV, BrioStreamTypeBackup),
  };
  const auto item = description.generatePlayerItemWithUserSettings(Value::object());
  ASSERT_NE(item, nullptr);

  const Value& document = item->currentStreamData();
  EXPECT_FALSE(hasMember(document, "common")) << "no ABR block without ABR";
  const Value& data = objectAt(document, "data");
  EXPECT_THAT(keys(data), UnorderedElementsAre("hd", "sd")) << "fhd has no main stream";

  const Value& hdMain = objectAt(objectAt(data, "hd"), "main");
  EXPECT_EQ(textAt(hdMain, "flv"), "http://cdn.test/live/s_hd.flv");
  EXPECT_EQ(textAt(hdMain, "lls"), "http://cdn.test/live/s_hd.sdp");
  // Both formats of the group share one sdk_params text. The FLV stream comes first, so vbitrate
  // is its 2000 and not the 3000 of the LLS stream, whereas SuggestFormat follows defaultFormat.
  const Value params = sdkParams(hdMain);
  EXPECT_EQ(int64At(params, "vbitrate"), 2000) << "the group takes the parameters of its first stream";
  EXPECT_EQ(textAt(params, "SuggestFormat"), "lls");
  EXPECT_EQ(textAt(params, "SuggestProtocol"), "tcp");
  EXPECT_FALSE(hasMember(params, "LLSConfig")) << "opened by an FLV stream";

  // An LLS-only resolution gets an FLV group to fall back to, which plays nothing.
  const Value& sdMain = objectAt(objectAt(data, "sd"), "main");
  EXPECT_EQ(textAt(sdMain, "flv"), "");
  EXPECT_TRUE(hasMember(sdkParams(sdMain), "LLSConfig"));
  EXPECT_EQ(textAt(objectAt(objectAt(data, "hd"), "backup"), "flv"), "http://backup.test/live/s_hd.flv");

  // The variants are hd main as flv and lls, hd backup as flv, and sd main as lls, which makes 4.
  // The empty FLV URL of sd adds none.
  EXPECT_EQ(item->supportedPreferences().size(), 4u);
  const auto current = item->preferences();
  EXPECT_EQ(current->resolutionType(), "hd");
  EXPECT_EQ(current->formatType(), "lls");
  EXPECT_EQ(current->sourceType, "main");
  // enableMainBackupSwitch has to reach every variant, not just the selected one, because playback
  // may move to another of them.
  for (const auto& preferences : item->supportedPreferences()) EXPECT_TRUE(preferences->allowsMainBackupSwitch());
}

TEST(BrioPlayerStreamData, DropsInvalidStreamsAndTheirDefaultFormat) {
  BrioPlayerStreamData description;
  description.defaultResolution = BrioPlayerResolutionHD;
  description.defaultFormat = BrioPlayerFormatLLS;
  // The second stream has an .m3u8 URL but is declared as LLS, so it is dropped, and the LLS
  // default loses its last main stream.
  description.mainStream = {
      stream("http://cdn.test/live/s_hd.flv", BrioPlayerResolutionHD, BrioPlayerFormatFLV),
      stream("http://cdn.test/live/s_hd.m3u8", BrioPlayerResolutionHD, BrioPlayerFormatLLS),
  };
  description.backupStream = {
      stream("rtmp://cdn.test/live/s_hd.sdp", BrioPlayerResolutionHD, BrioPlayerFormatLLS, BrioStreamTypeBackup)};
  // Throws away lines of earlier tests, so that the count of 3 below covers this call alone.
  descriptionLines().take();
  // Null user settings must still give an item.
  const auto item = description.generatePlayerItemWithUserSettings(nullptr);
  ASSERT_NE(item, nullptr);
  const auto lines = descriptionLines().take();
  // One line for each dropped stream, main before backup, then one with the finished stream data.
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& line : lines) EXPECT_EQ(line.fileName, "BrioPlayerStreamData");
  EXPECT_EQ(lines[0].level, 2u);
  EXPECT_EQ(lines[0].function, "checkStreamDataValidity");
  // Enum fields are printed as numbers: HD is 3, LLS is 2, and TCP and the main type are 0.
  EXPECT_EQ(lines[0].message,
            "remove invalid main stream url: http://cdn.test/live/s_hd.m3u8, resolution: 3, "
            "bitrate: -1, protocol: 0, format: 2, type: 0, ");
  EXPECT_EQ(lines[1].function, "checkStreamDataValidity");
  EXPECT_THAT(lines[1].message, StartsWith("remove invalid backup stream url: rtmp://"));
  EXPECT_EQ(lines[2].level, 2u);
  EXPECT_THAT(lines[2].message, AllOf(StartsWith("stream data : {"), HasSubstr("s_hd.flv")));
  // Generating the item changes the description itself: the default format moves from LLS to FLV,
  // and the dropped streams are gone from both lists. A caller that uses the description again
  // sees these new values.
  EXPECT_EQ(description.defaultFormat, BrioPlayerFormatFLV);
  ASSERT_EQ(description.mainStream->size(), 1u);
  EXPECT_THAT(*description.backupStream, IsEmpty());
  EXPECT_EQ(item->preferences()->formatType(), "flv");
  EXPECT_FALSE(item->preferences()->allowsMainBackupSwitch());
  EXPECT_EQ(
      textAt(sdkParams(objectAt(objectAt(objectAt(item->currentStreamData(), "data"), "hd"), "main")), "SuggestFormat"),
      "flv");
}

TEST(BrioPlayerStreamData, WithAbrStartsOnTheAdaptiveVariant) {
  BrioPlayerStreamData description;
  description.enableABR = true;
  description.defaultResolution = BrioPlayerResolutionHD;
  description.mainStream = {
      stream("http://cdn.test/live/stream-1_hd.flv", BrioPlayerResolutionHD, BrioPlayerFormatFLV, BrioStreamTypeMain,
             2000000),
      stream("http://cdn.test/live/stream-1_sd.flv", BrioPlayerResolutionSD, BrioPlayerFormatFLV, BrioStreamTypeMain,
             800000),
  };
  // The ABR settings are passed as JSON text and not as a dictionary, so the parse before they
  // reach sdk_params is covered too.
  const auto item = description.generatePlayerItemWithUserSettings(
      Value{{BrioPlayerKeySetParamsABR, writeJson(Value{{"AbrTestMarker", 7}})}});
  ASSERT_NE(item, nullptr);

  const Value& automatic = objectAt(objectAt(item->currentStreamData(), "common"), "auto");
  // list names the resolutions of the main streams and default repeats defaultResolution. The
  // block is compared as a whole, so a member added to it fails here.
  EXPECT_EQ(automatic, (Value{{"list", {"hd", "sd"}},
                              {"enable", 1},
                              {"enable_origin_resolution", 1},
                              {"strategy", "abr_bb_4live"},
                              {"demotion", {{"stall_count", 9999}}},
                              {"default", "hd"}}));
  const Value params = sdkParams(objectAt(objectAt(objectAt(item->currentStreamData(), "data"), "hd"), "main"));
  EXPECT_EQ(int64At(params, "AbrTestMarker"), 7) << "the user's ABR settings reach the parameters";

  // The start variant is the auto one. Its format reads as llash although both streams are FLV.
  const auto current = item->preferences();
  EXPECT_EQ(current->resolutionType(), "auto");
  EXPECT_EQ(current->formatType(), "llash");
  EXPECT_EQ(current->sourceType, "main");
}

TEST(BrioPlayerStreamData, NothingToPlayGivesNoItem) {
  descriptionLines().take();
  BrioPlayerStreamData none;
  EXPECT_EQ(none.generatePlayerItemWithUserSettings(Value::object()), nullptr);
  EXPECT_TRUE(none.userSettings.is_null()) << "nothing is kept without a main list";

  EXPECT_THAT(descriptionLines().take(), IsEmpty()) << "nothing is logged without a main list";

  BrioPlayerStreamData empty;
  // An empty list gets further than an absent one: it gives no item either, but it logs an error
  // at level 4, with the unset backup list printed as (null).
  empty.mainStream.emplace();
  EXPECT_EQ(empty.generatePlayerItemWithUserSettings(Value::object()), nullptr);
  const auto lines = descriptionLines().take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 4u);
  EXPECT_EQ(lines[0].message, "create player item error, mainStream : [] \t backupStream (null)");

  // The only stream is an .flv URL declared as LLS, so dropping it leaves nothing to play.
  BrioPlayerStreamData invalid;
  invalid.mainStream = {stream("http://cdn.test/live/s.flv", BrioPlayerResolutionHD, BrioPlayerFormatLLS)};
  EXPECT_EQ(invalid.generatePlayerItemWithUserSettings(Value::object()), nullptr);

  // The format is plain FLV here; it is the URL itself that does not parse, and that must end in
  // no item too.
  BrioPlayerStreamData unparsable;
  unparsable.mainStream = {stream("not a url", BrioPlayerResolutionHD, BrioPlayerFormatFLV)};
  EXPECT_EQ(unparsable.generatePlayerItemWithUserSettings(Value::object()), nullptr);
}

TEST(BrioPlayerStreamData, ReadsUserPropertiesAsDictionaries) {
  BrioPlayerStreamData description;
  // A dictionary is returned as it is, and text is parsed as JSON. Text holding an array, broken
  // text, a number and an absent key give null, so a caller needs to test for null only.
  description.userSettings = {
      {"dictionary", {{"a", 1}}}, {"text", "{\"b\":2}"}, {"array text", "[1]"}, {"broken", "{"}, {"number", 3}};
  EXPECT_EQ(description.getUserPropertyValue("dictionary"), (Value{{"a", 1}}));
  EXPECT_EQ(description.getUserPropertyValue("text"), (Value{{"b", 2}}));
  for (const char* key : {"array text", "broken", "number", "absent"}) {
    EXPECT_TRUE(description.getUserPropertyValue(key).is_null()) << key;
  }
  // Settings that are no dictionary have no members, so the lookup answers null instead of
  // failing.
  description.userSettings = "not a dictionary";
  EXPECT_TRUE(description.getUserPropertyValue("text").is_null());
}

TEST(BrioPlayerStreamData, QuicParametersNeedQuicOnBothSides) {
  const Value quicSettings = {{BrioPlayerKeySetParamsQUIC, {{"QuicTestMarker", 1}}}};
  // The QUIC settings are merged only if the default protocol and the stream's own are both QUIC.
  // The rows try both, the stream alone and the default alone.
  const struct {
    BrioPlayerProtocol defaultProtocol;
    BrioPlayerProtocol streamProtocol;
    bool added;
  } kCases[] = {
      {BrioPlayerProtocolQUIC, BrioPlayerProtocolQUIC, true},
      {BrioPlayerProtocolTCP, BrioPlayerProtocolQUIC, false},
      {BrioPlayerProtocolQUIC, BrioPlayerProtocolTCP, false},
  };
  for (const auto& c : kCases) {
    BrioPlayerStreamData description;
    description.defaultProtocol = c.defaultProtocol;
    description.userSettings = quicSettings;
    const auto quic = stream("http://cdn.test/a.flv", BrioPlayerResolutionHD, BrioPlayerFormatFLV, BrioStreamTypeMain,
                             -1, c.streamProtocol);
    const Value params = parseJsonObject(description.generateSdkParams(quic));
    EXPECT_EQ(hasMember(params, "QuicTestMarker"), c.added) << c.defaultProtocol << "/" << c.streamProtocol;
    // vbitrate is written whatever the protocol, and the unset -1 is passed through.
    EXPECT_EQ(int64At(params, "vbitrate"), -1);
  }
}

TEST(BrioPlayerStream, TrimsItsUrlAndChecksLlsUrls) {
  BrioPlayerStream lls;
  EXPECT_EQ(lls.url(), std::nullopt);
  // Surrounding spaces and line ends are cut, so a URL pasted with a trailing CR LF still works.
  lls.setUrl("  https://cdn.test/live/a.sdp\r\n");
  EXPECT_EQ(lls.url(), "https://cdn.test/live/a.sdp");
  lls.format = BrioPlayerFormatLLS;
  EXPECT_TRUE(lls.isStreamValid());
  // For LLS both the scheme and the ending count: webrtc fails despite .sdp, and http fails with
  // .flv. The same .flv URL passes below once the format is HLS.
  lls.setUrl("webrtc://cdn.test/live/a.sdp");
  EXPECT_FALSE(lls.isStreamValid());
  lls.setUrl("http://cdn.test/live/a.flv");
  EXPECT_FALSE(lls.isStreamValid());
  lls.format = BrioPlayerFormatHLS;
  EXPECT_TRUE(lls.isStreamValid());
  EXPECT_EQ(lls.description(),
            "url: http://cdn.test/live/a.flv, resolution: 0, bitrate: -1, protocol: 0, format: 1, type: 0, ");
}

TEST(BrioPlayerStream, GuessesProtocolAndFormatFromAUrl) {
  // Case does not matter, as HTTPQ and .FLV show. In the second row the .m3u8 in the query beats
  // the .flv in the path, so the format search covers the whole URL. Protocol and format are
  // judged apart: httpk is unknown, yet its .sdp still gives lls. "Undefied" is the exact text
  // these functions return, so keep its spelling.
  const struct {
    std::optional<std::string> url;
    std::string protocol;
    std::string format;
  } kCases[] = {
      {"HTTPQ://cdn.test/live/a.flv", "quicu", "flv"},
      {"https://cdn.test/live/a.flv?x=.m3u8", "tls", "hls"},
      {"rtmp://cdn.test/live/a", "Undefied", "Undefied"},
      {"httpk://cdn.test/live/a.sdp", "Undefied", "lls"},
      {"webrtc://cdn.test/live/a", "rtp", "Undefied"},
      {"h2q://cdn.test/a", "h2q", "Undefied"},
      {"http://cdn.test/a.FLV", "tcp", "flv"},
      {"Undefied", "Undefied", "Undefied"},
      {std::nullopt, "Undefied", "Undefied"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(BrioPlayerStream::protocolTypeFromURL(c.url), c.protocol) << c.url.value_or("(null)");
    EXPECT_EQ(BrioPlayerStream::formatTypeFromURL(c.url), c.format) << c.url.value_or("(null)");
  }
}

TEST(BrioPlayerStream, MapsPublicValuesToTheVocabularyAndBack) {
  // The values 0 to 8 must survive the way to text and back. 9 is outside and turns into origin,
  // so an enum value added without a mapping would quietly read as origin.
  for (int64_t value = 0; value <= 8; ++value) {
    const auto resolution = static_cast<BrioPlayerResolution>(value);
    EXPECT_EQ(BrioPlayerStream::brioResolutionBykrpResolution(
                  BrioPlayerStream::krpResolutionByBrioPlayerResolution(resolution)),
              resolution);
  }
  EXPECT_EQ(BrioPlayerStream::krpResolutionByBrioPlayerResolution(static_cast<BrioPlayerResolution>(9)), "origin");
  EXPECT_EQ(BrioPlayerStream::krpResolutionByBrioPlayerResolution(BrioPlayerResolutionAO), "ao");
  EXPECT_EQ(BrioPlayerStream::brioResolutionBykrpResolution("none"), BrioPlayerResolutionOrigin);

  EXPECT_EQ(BrioPlayerStream::krpFormatByBrioPlayerFormat(BrioPlayerFormatLLS), "lls");
  // Formats fall back to FLV in both directions: -1 gives "flv", and the text "cmaf", which has no
  // public value, gives FLV.
  EXPECT_EQ(BrioPlayerStream::krpFormatByBrioPlayerFormat(static_cast<BrioPlayerFormat>(-1)), "flv");
  EXPECT_EQ(BrioPlayerStream::brioFormatBykrpFormat("hls"), BrioPlayerFormatHLS);
  EXPECT_EQ(BrioPlayerStream::brioFormatBykrpFormat("cmaf"), BrioPlayerFormatFLV);

  // This mapping is not symmetric. QUIC is written as "quic", but "quicu" reads back as QUIC too,
  // while "h2q" is not recognized and falls back to TCP.
  EXPECT_EQ(BrioPlayerStream::krpProtoclByBrioPlayerProtocol(BrioPlayerProtocolQUIC), "quic");
  EXPECT_EQ(BrioPlayerStream::krpProtoclByBrioPlayerProtocol(BrioPlayerProtocolH2), "h2");
  EXPECT_EQ(BrioPlayerStream::brioProtocolBykrpProtocl("quicu"), BrioPlayerProtocolQUIC);
  EXPECT_EQ(BrioPlayerStream::brioProtocolBykrpProtocl("h2"), BrioPlayerProtocolH2);
  EXPECT_EQ(BrioPlayerStream::brioProtocolBykrpProtocl("h2q"), BrioPlayerProtocolTCP);

  // A stream type outside the enum, such as 5, counts as main.
  EXPECT_EQ(BrioPlayerStream::krpStreamTypeByBrioStreamType(static_cast<BrioStreamType>(5)), "main");
  EXPECT_EQ(BrioPlayerStream::brioStreamTypeBykrpStreamType("backup"), BrioStreamTypeBackup);
}

}  // namespace
}  // namespace brio
