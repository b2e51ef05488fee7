/*
 * Checks HLS master playlists at two levels: the functions that parse, choose and rewrite them are
 * called on literal text, and a real player opens playlists from a loopback HTTP server. The
 * player tests share clips that ffmpeg makes once for the suite, while each test has its own
 * server that answers with their contents. `Chooser` is the delegate that records what it is shown
 * and gives a prepared answer; the server's list of requests then proves which playlists and
 * segments were fetched. Because that list only grows, a case notes its length first and closes
 * its player before the next case starts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/notification_center.h>
#include <brio/run_loop.h>

#include "engine/hls_playlist.h"
#include "platform/core_keys.h"
#include "platform/media_engine.h"
#include "platform/value.h"
#include "tests/support/generated_media.h"
#include "tests/support/http_server.h"
#include "tests/support/wait.h"

namespace brio {
namespace {

namespace fs = std::filesystem;
using engine::HlsVariant;

TEST(HlsPlaylist, ResolvesReferencesAgainstThePlaylistUrl) {
  struct Case {
    const char* reference;
    const char* resolved;
  };
  // The base has a port, two directories and a query, so that each can be seen to stay or go. Its
  // `auth=1` appears in no result: a reference brings its own query or has none.
  const std::string base = "https://cdn.example:8443/live/a/master.m3u8?auth=1";
  for (const Case& c : {
           // The last part of the base path is dropped before joining, so `low.m3u8` lands in
           // `/live/a/`. From there `../b/` leads to `/live/b/`. Four steps up from a path two
           // directories deep stop at the root, which gives `/up.m3u8`. A reference that starts
           // with `//` takes only the scheme from the base, so the port 8443 goes too.
           Case{"low.m3u8", "https://cdn.example:8443/live/a/low.m3u8"},
           Case{"../b/low.m3u8?x=2", "https://cdn.example:8443/live/b/low.m3u8?x=2"},
           Case{"./x/./y/../low.m3u8", "https://cdn.example:8443/live/a/x/low.m3u8"},
           Case{"/root/low.m3u8", "https://cdn.example:8443/root/low.m3u8"},
           Case{"//other.example/low.m3u8", "https://other.example/low.m3u8"},
           Case{"http://other.example/v.m3u8", "http://other.example/v.m3u8"},
           Case{"../../../../up.m3u8", "https://cdn.example:8443/up.m3u8"},
       }) {
    EXPECT_EQ(engine::resolveUrlReference(base, c.reference), c.resolved) << c.reference;
  }
}

TEST(HlsPlaylist, ReadsTheVariantsOfAMasterPlaylistOnly) {
  // The text holds what a simple line splitter would trip over: CRLF line ends, a comma inside the
  // quoted CODECS value, BANDWIDTH that isn't the first attribute, an empty line, and a comment
  // between a tag and its URI.
  const std::string master =
      "#EXTM3U\r\n#EXT-X-VERSION:3\r\n"
      "#EXT-X-STREAM-INF:CODECS=\"avc1.64001f,mp4a.40.2\",BANDWIDTH=2500000,RESOLUTION=1280x720\r\n"
      "hd/index.m3u8\r\n\r\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=800000\r\n"
      "# a comment between the tag and its URI\r\n"
      "http://other.example/sd.m3u8\r\n";
  const auto variants = engine::parseMasterPlaylist(master, "http://127.0.0.1:1/live/master.m3u8");
  ASSERT_TRUE(variants);
  // An assertion that ends the test, since the lines below index both elements.
  ASSERT_EQ(variants->size(), 2u);
  EXPECT_EQ((*variants)[0].bandwidth, 2500000);
  EXPECT_EQ((*variants)[0].width, 1280);
  EXPECT_EQ((*variants)[0].height, 720);
  EXPECT_EQ((*variants)[0].url, "http://127.0.0.1:1/live/hd/index.m3u8");
  EXPECT_EQ((*variants)[1].bandwidth, 800000);
  // Without a RESOLUTION attribute the size reads as 0, and the variant is still kept.
  EXPECT_EQ((*variants)[1].width, 0);
  EXPECT_EQ((*variants)[1].url, "http://other.example/sd.m3u8");

  // What the delegate sees: a path for what the same server serves, a whole URL for another server's.
  const Value info = engine::hlsStreamInfo(*variants, "http://127.0.0.1:1/live/master.m3u8");
  EXPECT_EQ(textAt(element(arrayAt(info, "variants"), 0), "url"), "/live/hd/index.m3u8");
  EXPECT_EQ(textAt(element(arrayAt(info, "variants"), 1), "url"), "http://other.example/sd.m3u8");
  // A server on another port is another server.
  EXPECT_EQ(
      textAt(element(arrayAt(engine::hlsStreamInfo(*variants, "http://127.0.0.1:12/m.m3u8"), "variants"), 0), "url"),
      "http://127.0.0.1:1/live/hd/index.m3u8");

  // A media playlist, bytes that aren't a playlist, an empty body, and a variant tag with no URI
  // after it. In the last the tag is right but yields no variant, so the result is empty as for
  // the others.
  for (const char* other : {"#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nsegment0.ts\n", "FLV\x01", "",
                            "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n"}) {
    EXPECT_FALSE(engine::parseMasterPlaylist(other, "http://h/p.m3u8")) << other;
  }
}

TEST(HlsPlaylist, ChoosesTheVariantOfTheBandwidthElseTheNextBelowElseTheLowest) {
  // Deliberately out of order by bandwidth, so that an index can't be right merely because the
  // list was taken as sorted. The result is an index into this list as given.
  const std::vector<HlsVariant> variants{{900, 0, 0, "a"}, {300, 0, 0, "b"}, {600, 0, 0, "c"}};
  struct Case {
    int64_t bandwidth;
    size_t index;
  };
  // 899 is short of 900, so the next below, 600 at index 2, is taken; 5000 falls to 900 at index
  // 0. 100 is below them all and gets the lowest, 300 at index 1. 0 and -1 give index 0, which
  // isn't the lowest here, so they aren't treated as very small bandwidths.
  for (const Case& c : {Case{600, 2}, Case{899, 2}, Case{5000, 0}, Case{100, 1}, Case{0, 0}, Case{-1, 0}}) {
    EXPECT_EQ(engine::chooseHlsVariant(variants, c.bandwidth), c.index) << c.bandwidth;
  }
}

TEST(HlsPlaylist, GivesEachVariantTheRenditionsOfTheGroupsItNames) {
  // Renditions may come after the variants that name them; a group of another type or name isn't the variant's.
  const std::string master =
      "#EXTM3U\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=500000,CODECS=\"avc1.42c00a,mp4a.40.2\",AUDIO=\"aac\",SUBTITLES=\"subs\"\n"
      "video/index.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=100000\n"
      "plain.m3u8\n"
      "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"s\",URI=\"subs.m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English, main\",LANGUAGE=\"en\",DEFAULT=YES,"
      "AUTOSELECT=YES,URI=\"en/index.m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"other\",NAME=\"x\",URI=\"x.m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"French\",LANGUAGE=\"fr\",URI=\"/fr/index.m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"Muxed\"\n";
  const auto variants = engine::parseMasterPlaylist(master, "http://h:1/live/master.m3u8");
  ASSERT_TRUE(variants);
  ASSERT_EQ(variants->size(), 2u);
  const auto& renditions = (*variants)[0].renditions;
  // Two of the five media tags are left out: the one in group "other", which the variant doesn't
  // name, and the subtitles, though the variant names their group. The three of the audio group
  // "aac" remain, in playlist order.
  ASSERT_EQ(renditions.size(), 3u);
  // Ids number the media tags over the whole playlist from 0, not within a group: the subtitles
  // are 0, English 1, "x" 2, French 3 and "Muxed" 4. The comma within the quoted name must survive
  // as well.
  EXPECT_EQ(renditions[0], (engine::HlsRendition{.id = 1,
                                                 .type = "AUDIO",
                                                 .groupId = "aac",
                                                 .name = "English, main",
                                                 .language = "en",
                                                 .isDefault = true,
                                                 .autoselect = true,
                                                 .url = "http://h:1/live/en/index.m3u8"}));
  EXPECT_EQ(renditions[1].id, 3);
  EXPECT_EQ(renditions[1].url, "http://h:1/fr/index.m3u8");
  // A rendition without a URI keeps an empty URL instead of resolving to the playlist's own
  // address. The choice below relies on that to tell that there is nothing more to fetch.
  EXPECT_EQ(renditions[2].url, "");
  EXPECT_TRUE((*variants)[1].renditions.empty());

  const Value info = engine::hlsStreamInfo(*variants, "http://h:1/live/master.m3u8");
  // What the delegate gets for a rendition has neither its URL nor its AUTOSELECT flag; the id is
  // what it answers with.
  EXPECT_EQ(
      element(arrayAt(element(arrayAt(info, "variants"), 0), "renditions"), 1),
      (Value{
          {"id", 3}, {"type", "AUDIO"}, {"group", "aac"}, {"name", "French"}, {"language", "fr"}, {"default", false}}));
  // The member is absent, not an empty array, when a variant has no renditions.
  EXPECT_FALSE(hasMember(element(arrayAt(info, "variants"), 1), "renditions"));

  // The id chosen where the group has it, else the default; one the variant's own stream carries fetches nothing.
  struct Case {
    int32_t id;
    const char* url;
  };
  // 3 is French, found in the group. -1 matches nothing and gives the default, English. 2 does
  // exist in the playlist but in group "other", so it gives the default too. 4 is "Muxed", which
  // is found but has no URL, so the list of things to fetch is empty.
  for (const Case& c : {Case{3, "http://h:1/fr/index.m3u8"}, Case{-1, "http://h:1/live/en/index.m3u8"},
                        Case{2, "http://h:1/live/en/index.m3u8"}, Case{4, nullptr}}) {
    const auto chosen = engine::chooseHlsRenditions((*variants)[0], c.id);
    if (!c.url) {
      EXPECT_TRUE(chosen.empty()) << c.id;
      continue;
    }
    // Stops the test before the element is read when nothing was chosen.
    ASSERT_EQ(chosen.size(), 1u) << c.id;
    EXPECT_EQ(chosen[0].url, c.url) << c.id;
  }

  // The master the demuxer reads has this variant and its rendition alone, and reads back as written.
  const auto chosen = engine::chooseHlsRenditions((*variants)[0], 3);
  const auto reread = engine::parseMasterPlaylist(engine::hlsMasterPlaylist((*variants)[0], chosen), "http://o/");
  ASSERT_TRUE(reread);
  ASSERT_EQ(reread->size(), 1u);
  EXPECT_EQ((*reread)[0].url, "http://h:1/live/video/index.m3u8");
  EXPECT_EQ((*reread)[0].codecs, "avc1.42c00a,mp4a.40.2");
  ASSERT_EQ((*reread)[0].renditions.size(), 1u);
  EXPECT_EQ((*reread)[0].renditions[0].url, "http://h:1/fr/index.m3u8");
}

/// Records what it is shown and answers with a fixed bandwidth and rendition.
class Chooser final : public QzAVPlayerHLSChooseStreamProtocol {
 public:
  explicit Chooser(int32_t answer, int32_t rendition = kNoChoice) : answer_(answer), rendition_(rendition) {}

  void hlsChooseStreamOnStreamInfo(const Value& streamInfo) override {
    // `&=` makes one call off the main loop stick, whatever later calls do. The flag starts out
    // true, so it proves something only together with a check that the delegate was shown
    // anything.
    onMainLoop &= main_loop::isCurrent();
    shown.push_back(streamInfo);
    // Runs after the record is made, so a test can act from inside the callback and still find the
    // entry in `shown`.
    if (whenShown) whenShown();
  }
  int32_t hlsStreamChooseVariantBandwidth() override {
    ++asked;
    return answer_;
  }
  int32_t hlsStreamChooseRenditionInfoIdForVariant(int32_t variant) override {
    // The argument is the variant's index in the list shown, kept so that a test can check both
    // how often and for which variant it was asked.
    renditionAsked.push_back(variant);
    return rendition_;
  }

  // Kept as lists and a count instead of flags, so that a second, unwanted call shows up.
  std::vector<Value> shown;
  std::vector<int32_t> renditionAsked;
  int asked = 0;
  bool onMainLoop = true;
  std::function<void()> whenShown;

 private:
  int32_t answer_;
  int32_t rendition_;
};

/// Two variants of different sizes behind a master playlist, on a loopback server.
class HlsVariants : public ::testing::Test {
 protected:
  // Encoding is slow, so it happens once for the suite; the tests only read the files.
  static void SetUpTestSuite() {
    media_ = new test::GeneratedMedia();
    const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=44100";
    // At 25 frames a second `-g 25` puts a key frame at every second, which is where `-hls_time 1`
    // can cut. Two seconds of media therefore make more than one segment, and a test has segments
    // to wait for beyond the playlist.
    const std::string rest =
        "-t 2 -c:v libx264 -pix_fmt yuv420p -g 25 -bf 0 -c:a aac -f hls -hls_time 1 "
        "-hls_playlist_type vod";
    // The two variants differ in frame size, 64x48 against 96x64, so the width of the decoded
    // picture tells which one is playing.
    ASSERT_TRUE(media_->make("low/index.m3u8", "-f lavfi -i color=c=red:s=64x48:r=25 " + tone + " " + rest));
    ASSERT_TRUE(media_->make("high/index.m3u8", "-f lavfi -i color=c=blue:s=96x64:r=25 " + tone + " " + rest));
    // Picture and sound in playlists of their own, with two sounds to choose from.
    const std::string segments = "-t 2 -f hls -hls_time 1 -hls_playlist_type vod";
    ASSERT_TRUE(media_->make("picture/index.m3u8",
                             "-f lavfi -i color=c=red:s=64x48:r=25 -c:v libx264 "
                             "-pix_fmt yuv420p -g 25 -bf 0 " +
                                 segments));
    ASSERT_TRUE(media_->make("sound_en/index.m3u8", tone + " -c:a aac " + segments));
    // 48000 Hz against the English sound's 44100, so the sample rate the player reports tells
    // which rendition it decoded.
    ASSERT_TRUE(
        media_->make("sound_fr/index.m3u8", "-f lavfi -i sine=frequency=880:sample_rate=48000 -c:a aac " + segments));
  }
  static void TearDownTestSuite() {
    delete media_;
    // Cleared so that no dangling pointer stays in the static member.
    media_ = nullptr;
  }

  void SetUp() override {
    // Every generated file is served under its own URL path. The type follows from the extension:
    // `.m3u8` is a playlist, the rest are taken for transport stream segments.
    for (const auto& file : media_->files()) {
      const bool playlist = file.path.extension() == ".m3u8";
      server.answer(file.urlPath,
                    test::HttpServer::Reply{.body = test::fileContent(file.path),
                                            .contentType = playlist ? "application/vnd.apple.mpegurl" : "video/mp2t"});
    }
    // One reference is relative to `/live/` and one starts at the root with a query, so playing
    // either variant also tests the resolving of URLs. The low variant comes first, which matters
    // for the case without a choice.
    server.answer("/live/master.m3u8",
                  test::HttpServer::Reply{.body = "#EXTM3U\n#EXT-X-VERSION:3\n"
                                                  "#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=64x48,"
                                                  "CODECS=\"avc1.42c00a,mp4a.40.2\"\n"
                                                  "../low/index.m3u8\n"
                                                  "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=96x64,"
                                                  "CODECS=\"avc1.42c00a,mp4a.40.2\"\n"
                                                  "/high/index.m3u8?token=t\n",
                                          .contentType = "application/vnd.apple.mpegurl"});
    // The variant holds the picture alone and names the group "aac" for its sound. By order of the
    // media tags English has id 0 and French id 1.
    server.answer(
        "/alt/master.m3u8",
        test::HttpServer::Reply{
            .body =
                "#EXTM3U\n#EXT-X-VERSION:3\n"
                "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=YES,"
                "AUTOSELECT=YES,URI=\"../sound_en/index.m3u8\"\n"
                "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"French\",LANGUAGE=\"fr\","
                "URI=\"../sound_fr/index.m3u8\"\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=64x48,CODECS=\"avc1.42c00a,mp4a.40.2\",AUDIO=\"aac\"\n"
                "../picture/index.m3u8\n",
            .contentType = "application/vnd.apple.mpegurl"});
  }

  // Replaces the item and player of the fixture without closing the earlier ones, which is up to
  // the caller. The delegate and the audio setting go in before `prepare()`, so they are in place
  // by the time loading starts. `chooser` may be null.
  void play(const std::string& path, const std::shared_ptr<Chooser>& chooser) {
    item = std::make_shared<QzAVPlayerItem>(server.url(path));
    player = mediaEngine().playerWithItem(item, Value::object());
    player->setValue(core_key::kNoAudioDevice, core_key::AudioRenderDeviceType);
    player->setHLSChooseStreamDelegate(chooser);
    player->prepare();
    player->play();
  }

  /// Whether a path under `prefix` was asked for, among the requests after the first `since`.
  bool fetched(std::string_view prefix, size_t since = 0) const {
    // One copy of the list serves both ends of the range below; two calls could give iterators of
    // different lists.
    const auto requests = server.requests();
    // `since` is clamped to the length of the list, as an iterator past its end would be undefined
    // behaviour.
    return std::any_of(requests.begin() + static_cast<ptrdiff_t>(std::min(since, requests.size())), requests.end(),
                       [&](const test::ReceivedRequest& r) { return r.path.starts_with(prefix); });
  }

  void TearDown() override {
    // A test that failed half way leaves its player open, so it is closed here. The loop is
    // drained next, while the fixture's members still exist for whatever the player had queued.
    // `player` is null if the test never got to `play()`.
    if (player) player->close();
    test::drainMainLoop();
  }

  static test::GeneratedMedia* media_;
  // Declared before the item and the player, so it is destroyed after the fixture's references to
  // them are released.
  test::HttpServer server;
  std::shared_ptr<QzAVPlayerItem> item;
  std::shared_ptr<QzAVPlayer> player;
};

test::GeneratedMedia* HlsVariants::media_ = nullptr;

TEST_F(HlsVariants, OffersTheVariantsAndPlaysTheOneChosen) {
  struct Case {
    int32_t answer;
    int width;
    const char* played;
    const char* skipped;
  };
  // 900000 matches the high variant exactly. 500000 matches neither, so the next below, 300000,
  // plays. Without a choice the first one listed plays, which here is the low one.
  for (const Case& c : {Case{900000, 96, "/high/", "/low/"}, Case{500000, 64, "/low/", "/high/"},
                        Case{QzAVPlayerHLSChooseStreamProtocol::kNoChoice, 64, "/low/", "/high/"}}) {
    SCOPED_TRACE(c.answer);
    const auto chooser = std::make_shared<Chooser>(c.answer);
    // The earlier case's player would go on fetching its own variant's segments among this case's requests.
    if (player) player->close();
    test::drainMainLoop();
    // Read after the close and the drain, so that the requests of earlier cases lie before this
    // mark.
    const size_t since = server.requests().size();
    play("/live/master.m3u8", chooser);
    ASSERT_TRUE(test::runUntil([&] {
      const auto picture = player->videoOutput().get();
      return picture && picture->width == c.width;
    }));
    EXPECT_TRUE(fetched(c.played, since));
    EXPECT_FALSE(fetched(c.skipped, since));
    EXPECT_EQ(chooser->asked, 1);
    // Variants without alternative renditions ask for none.
    EXPECT_TRUE(chooser->renditionAsked.empty());
    EXPECT_TRUE(chooser->onMainLoop);
    // Exactly one offer per playback; the assertion also guards the index on the next line.
    ASSERT_EQ(chooser->shown.size(), 1u);
    EXPECT_EQ(chooser->shown[0],
              (Value{{"variants",
                      {{{"bandwidth", 300000}, {"width", 64}, {"height", 48}, {"url", "/low/index.m3u8"}},
                       {{"bandwidth", 900000}, {"width", 96}, {"height", 64}, {"url", "/high/index.m3u8?token=t"}}}}}));
    player->close();
    test::drainMainLoop();
  }
  // The variant's own query went with its request.
  const auto requests = server.requests();
  // The fetched path alone wouldn't show this, because the server keeps path and query apart.
  EXPECT_TRUE(std::ranges::any_of(requests, [](const test::ReceivedRequest& r) {
    return r.path == "/high/index.m3u8" && r.query.find("token") != r.query.end();
  }));
}

TEST_F(HlsVariants, PlaysTheSoundOfTheChosenAlternativeRendition) {
  struct Case {
    int32_t rendition;
    const char* played;
    const char* skipped;
    int32_t sampleRate;
  };
  // Id 1 is French. 9 belongs to no rendition, and like no choice at all it falls back to the
  // default, English at 44100 Hz.
  for (const Case& c : {Case{1, "/sound_fr/", "/sound_en/", 48000},
                        Case{QzAVPlayerHLSChooseStreamProtocol::kNoChoice, "/sound_en/", "/sound_fr/", 44100},
                        Case{9, "/sound_en/", "/sound_fr/", 44100}}) {
    SCOPED_TRACE(c.rendition);
    const auto chooser = std::make_shared<Chooser>(QzAVPlayerHLSChooseStreamProtocol::kNoChoice, c.rendition);
    const size_t since = server.requests().size();
    int soundStarts = 0;
    play("/alt/master.m3u8", chooser);
    // Watches this player alone, by its address, so it has to come after `play()` has made the
    // player.
    const auto soundWatch =
        notification_center::observe("QzPlayerAudioRenderStartNotification", static_cast<const void*>(player.get()),
                                     [&](const Notification&) { ++soundStarts; });
    // Waits for the clip to play out, so that the counts and the list of requests below cover the
    // whole playback.
    ASSERT_TRUE(test::runUntil([&] { return item->status.get() == ItemStatus::DriedUp; }));
    EXPECT_EQ(soundStarts, 1);
    EXPECT_EQ(player->videoOutput().get()->width, 64);
    EXPECT_EQ(player->getIntValue(0, core_key::AudioSampleRate), c.sampleRate);
    EXPECT_EQ(player->getIntValue(-1, core_key::HasVideo), 1);
    EXPECT_GT(player->getInt64Value(0, core_key::BytesPlayed), 0);
    // Picture and sound come from different playlists: the variant's for the picture and the
    // chosen rendition's for the sound, with nothing fetched from the other rendition.
    EXPECT_TRUE(fetched("/picture/", since));
    EXPECT_TRUE(fetched(c.played, since));
    EXPECT_FALSE(fetched(c.skipped, since));
    // Asked once, for index 0, the playlist's single variant.
    EXPECT_EQ(chooser->renditionAsked, std::vector<int32_t>{0});
    ASSERT_EQ(chooser->shown.size(), 1u);
    EXPECT_EQ(arrayAt(element(arrayAt(chooser->shown[0], "variants"), 0), "renditions").size(), 2u);
    player->close();
    test::drainMainLoop();
  }
}

TEST_F(HlsVariants, PlaysAMediaPlaylistWithoutAskingAndWithoutADelegate) {
  const auto chooser = std::make_shared<Chooser>(900000);
  // The URL leads straight to a playlist of segments, so there are no variants to offer and the
  // chooser's answer goes unused.
  play("/high/index.m3u8", chooser);
  ASSERT_TRUE(test::runUntil([&] { return item->status.get() == ItemStatus::DriedUp; }));
  EXPECT_EQ(player->videoOutput().get()->width, 96);
  EXPECT_EQ(chooser->asked, 0);
  // Every body the play fetched counts, the segments' as well as the playlist's.
  int64_t served = 0;
  for (const auto& request : server.requests()) {
    // The leading slash has to go: `/` on a path replaces the left side when the right side is
    // absolute, so the file would be looked up from the root of the disk. The sum counts a file as
    // often as it was requested.
    served += static_cast<int64_t>(fs::file_size(media_->directory() / request.path.substr(1)));
  }
  EXPECT_EQ(player->getInt64Value(0, core_key::BytesTransferred), served);
  player->close();

  // Comes after the byte count on purpose, since its requests land in the same server's list. With
  // no delegate to ask, the first variant plays, 64 wide.
  play("/live/master.m3u8", nullptr);
  ASSERT_TRUE(test::runUntil([&] { return item->status.get() == ItemStatus::FirstFrameRendered; }));
  EXPECT_EQ(player->videoOutput().get()->width, 64);
}

TEST_F(HlsVariants, ADelegateMayCloseThePlayerWhileTheChoiceIsPending) {
  const auto chooser = std::make_shared<Chooser>(900000);
  // The lambda reads `player` when it runs, not when it is made; `play()` assigns it before
  // preparing.
  chooser->whenShown = [&] { player->close(); };
  play("/live/master.m3u8", chooser);
  ASSERT_TRUE(test::runUntil([&] { return !chooser->shown.empty(); }));
  // Gives whatever the closed player still had queued on the main loop its turn, so that the
  // checks below would see a late fetch or failure.
  test::drainMainLoop();
  // Closing is not an error, so the item must not report one.
  EXPECT_NE(item->status.get(), ItemStatus::Failed);
  EXPECT_FALSE(fetched("/high/"));
  EXPECT_FALSE(fetched("/low/"));
}

}  // namespace
}  // namespace brio
