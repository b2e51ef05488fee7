/*
 * Plays a generated DASH set through the engine from loopback servers and checks what is shown,
 * what is fetched and from where. The fixture encodes the media once for the suite, serves it from
 * a new server in every test, and at teardown closes the player before it drains the main loop.
 * Playback tests set the audio device key before prepare, then wait on the item's status instead
 * of sleeping. A table test covers the scan of a manifest for https by itself, and the last two
 * tests count the requests an https server receives.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include <brio/notification_center.h>
#include <brio/run_loop.h>

#include "engine/dash_manifest.h"
#include "engine/engine_player.h"
#include "platform/core_keys.h"
#include "platform/media_engine.h"
#include "tests/support/generated_media.h"
#include "tests/support/http_server.h"
#include "tests/support/wait.h"

namespace brio {
namespace {

/// A DASH set of the live profile (a template of numbered fragmented MP4 segments, with a timeline), picture and
/// sound in adaptation sets of their own, on a loopback server.
class DashPlayback : public ::testing::Test {
 protected:
  // Encoding is slow, so it happens once; the pointer is static because gtest builds a new fixture
  // object for each test. Three seconds at 25 pictures a second with a key frame every 25 let the
  // muxer cut a segment at each second.
  static void SetUpTestSuite() {
    media_ = new test::GeneratedMedia();
    ASSERT_TRUE(media_->make("dash/manifest.mpd",
                             "-f lavfi -i color=c=red:s=64x48:r=25 -f lavfi -i sine=frequency=440:sample_rate=44100 "
                             "-t 3 -c:v libx264 -pix_fmt yuv420p -g 25 -bf 0 -c:a aac -f dash -seg_duration 1 "
                             "-use_template 1 -use_timeline 1 -streaming 1"));
  }
  // The pointer goes back to null, so a repeated run of the suite starts as the first did.
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }

  void SetUp() override {
    // Replies are registered under the paths the files were generated with, so the relative names
    // in the manifest resolve to them without rewriting.
    for (const auto& file : media_->files()) {
      const bool manifest = file.path.extension() == ".mpd";
      server.answer(file.urlPath,
                    test::HttpServer::Reply{.body = test::fileContent(file.path),
                                            .contentType = manifest ? "application/dash+xml" : "video/mp4"});
    }
  }

  void TearDown() override {
    // The player is null when a test never assigned it or stopped at an assertion before doing so.
    // Draining after the close lets queued events run while the members they may touch still
    // exist.
    if (player) player->close();
    test::drainMainLoop();
  }

  static test::GeneratedMedia* media_;
  // Declared before the player, so it is destroyed after it and still answers while the player
  // goes away.
  test::HttpServer server;
  std::shared_ptr<QzAVPlayerItem> item;
  std::shared_ptr<QzAVPlayer> player;
};

test::GeneratedMedia* DashPlayback::media_ = nullptr;

TEST_F(DashPlayback, PlaysPictureAndSoundToTheEndFetchingEverySegmentFromTheServer) {
  item = std::make_shared<QzAVPlayerItem>(server.url("/dash/manifest.mpd"));
  player = mediaEngine().playerWithItem(item, Value::object());
  player->setValue(core_key::kNoAudioDevice, core_key::AudioRenderDeviceType);
  int soundStarts = 0;
  // Passing the player's address limits the count to this player's notifications. The watch is set
  // before prepare, so an early start of sound is not missed.
  const auto soundWatch =
      notification_center::observe("QzPlayerAudioRenderStartNotification", static_cast<const void*>(player.get()),
                                   [&](const Notification&) { ++soundStarts; });
  player->prepare();
  player->play();

  ASSERT_TRUE(test::runUntil([&] { return item->status.get() == ItemStatus::FirstFrameRendered; }));
  // A red picture is Y 81, Cr 240 in video range.
  const auto picture = player->videoOutput().get();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width, 64);
  EXPECT_EQ(picture->height, 48);
  // Row 24, column 32 is the centre of the 64x48 picture. Chroma planes are half as large each
  // way, so the same point is row 12, column 16 there. The tolerance of 4 absorbs the loss of
  // encoding.
  EXPECT_NEAR(picture->planes[0][24 * picture->strides[0] + 32], 81, 4);
  EXPECT_NEAR(picture->planes[2][12 * picture->strides[2] + 16], 240, 4);

  ASSERT_TRUE(test::runUntil([&] { return item->status.get() == ItemStatus::DriedUp; }));
  EXPECT_EQ(soundStarts, 1);
  // The first argument is what comes back when there is no value, so -1 tells a real codec of 0
  // from no answer.
  EXPECT_EQ(player->getIntValue(-1, core_key::VideoCodec), 0);
  EXPECT_EQ(player->getIntValue(-1, core_key::AudioCodec), 0);
  EXPECT_EQ(player->getIntValue(0, core_key::AudioSampleRate), 44100);
  // The set lasts 3 seconds; 2500 ms leaves room for the last frames and rounding.
  EXPECT_GE(player->currentTime(), 2500);

  // The manifest, both initialisations and every segment came from the loopback server, each once.
  EXPECT_EQ(server.requests().size(), media_->files().size());
}

TEST_F(DashPlayback, AManifestFromTheNetworkOpensNoLocalFile) {
  // The same set, its segments named as the files they were written to.
  std::string manifest = test::fileContent(media_->path("dash/manifest.mpd"));
  const size_t program = manifest.find("<ProgramInformation>");
  // Without the element the insert below would throw for a position past the end, so the test
  // stops here with a clear message.
  ASSERT_NE(program, std::string::npos);
  // Put directly under the MPD element, the base applies to all the relative segment names in the
  // manifest.
  manifest.insert(program, "<BaseURL>file://" + media_->path("dash/") + "</BaseURL>");
  server.answer("/local/manifest.mpd",
                test::HttpServer::Reply{.body = manifest, .contentType = "application/dash+xml"});

  item = std::make_shared<QzAVPlayerItem>(server.url("/local/manifest.mpd"));
  player = mediaEngine().playerWithItem(item, Value::object());
  player->setValue(core_key::kNoAudioDevice, core_key::AudioRenderDeviceType);
  player->prepare();
  player->play();
  // Waiting for either outcome means that a set which wrongly plays ends the wait at once and is
  // reported by the checks below, not by a timeout.
  ASSERT_TRUE(test::runUntil([&] {
    return item->status.get() == ItemStatus::Failed || item->status.get() == ItemStatus::FirstFrameRendered;
  }));
  EXPECT_EQ(item->status.get(), ItemStatus::Failed);
  EXPECT_EQ(player->videoOutput().get(), nullptr);
  // Still the default of 0: no picture was even decoded, which is more than none being shown.
  EXPECT_EQ(player->getInt64Value(0, core_key::FirstVideoFrameDecoded), 0);
}

TEST(DashManifest, FindsHttpsWhereverTheDemuxerWouldReadAUrl) {
  struct Case {
    const char* manifest;
    bool namesHttps;
  };
  // The positives cover element text and URL attributes, letter case, leading spaces, CDATA and
  // character references: decimal 104 and hexadecimal 68 are both the letter h. A malformed or
  // out-of-range reference must not produce a match, while a value cut off by the end of the input
  // still counts.
  const Case cases[] = {
      {R"(<MPD xmlns="urn:mpeg:dash:schema:mpd:2011"><BaseURL>seg/</BaseURL>)"
       R"(<SegmentTemplate media="chunk-$Number$.m4s" initialization="init.m4s"/></MPD>)",
       false},
      {R"(<MPD><BaseURL>https://cdn.test/</BaseURL></MPD>)", true},
      {R"(<MPD><BaseURL serviceLocation="a">  HTTPS://cdn.test/</BaseURL></MPD>)", true},
      {R"(<MPD><BaseURL><![CDATA[https://cdn.test/]]></BaseURL></MPD>)", true},
      {R"(<MPD><BaseURL>&#104;ttps://cdn.test/</BaseURL></MPD>)", true},
      {R"(<MPD><Location>https://cdn.test/live.mpd</Location></MPD>)", true},
      {R"(<MPD><SegmentTemplate media='https://cdn.test/$Number$.m4s'/></MPD>)", true},
      {R"(<MPD><SegmentTemplate initialization = "&#x68;ttps://cdn.test/init.m4s"/></MPD>)", true},
      {R"(<MPD><SegmentList><SegmentURL media="a.m4s"/><SegmentURL media="https://x.test/b.m4s"/></SegmentList></MPD>)",
       true},
      {R"(<MPD><Initialization sourceURL="https://x.test/i.mp4"/></MPD>)", true},
      {R"(<MPD><Period xlink:href="https://x.test/p.xml"/></MPD>)", true},
      // Text that no URL is read from.
      {R"(<MPD xmlns:x="https://schemas.test/x"><ProgramInformation><Title>https://a.test</Title>)"
       R"(</ProgramInformation><!-- <BaseURL>https://b.test/</BaseURL> --><BaseURL>http://c.test/</BaseURL></MPD>)",
       false},
      {R"(<MPD><SegmentTemplate media="&#xZZ;ttps://x" initialization="&#999999999999;"/></MPD>)", false},
      {R"(<MPD><BaseURL>https://unterminated)", true},
      {R"(<MPD><SegmentTemplate media="https://unterminated)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest);
    EXPECT_EQ(engine::dashManifestNamesHttps(c.manifest), c.namesHttps);
  }
}

TEST_F(DashPlayback, APlainManifestNeverLeadsToAnUnverifiedHttpsFetch) {
  // The DASH demuxer's own client verifies no certificate, so no segment is fetched over https through it, whether
  // the manifest names https or is itself redirected there.
  test::HttpServer tls(test::HttpServer::Https);
  std::vector<std::string> paths;
  // The manifest is left out, so the https server offers it only in the redirect case, which
  // registers it there itself.
  for (const auto& file : media_->files()) {
    if (file.path.extension() == ".mpd") continue;
    tls.answer(file.urlPath, test::HttpServer::Reply{.body = test::fileContent(file.path), .contentType = "video/mp4"});
    paths.push_back(file.urlPath);
  }
  const std::string manifest = test::fileContent(media_->path("dash/manifest.mpd"));
  const size_t program = manifest.find("<ProgramInformation>");
  ASSERT_NE(program, std::string::npos);

  struct Case {
    const char* name;
    std::string manifest;
    bool redirectManifest;
  };
  // insert changes the string in place, so the first case works on a copy and the second still
  // gets the manifest as it was generated.
  const Case cases[] = {
      {"an https base", std::string(manifest).insert(program, "<BaseURL>" + tls.url("/dash/") + "</BaseURL>"), false},
      {"the manifest redirected to https", manifest, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new plain server for each case, since both cases register a different answer at the same
    // path. The https server is shared between them.
    test::HttpServer plain;
    const test::HttpServer::Reply manifestReply{.body = c.manifest, .contentType = "application/dash+xml"};
    if (c.redirectManifest) {
      tls.answer("/dash/manifest.mpd", manifestReply);
      plain.answer("/dash/manifest.mpd",
                   test::HttpServer::Reply{.status = 302, .headers = {{"Location", tls.url("/dash/manifest.mpd")}}});
    } else {
      plain.answer("/dash/manifest.mpd", manifestReply);
    }
    auto dashItem = std::make_shared<QzAVPlayerItem>(plain.url("/dash/manifest.mpd"));
    auto dashPlayer = mediaEngine().playerWithItem(dashItem, Value::object());
    // Trusted, so that only the demuxer's own client stands between the manifest and its segments.
    std::dynamic_pointer_cast<engine::EnginePlayer>(dashPlayer)
        ->setTrustedCertificates(test::testAuthority().certificate);
    // The https server's record also holds the requests of the case before, so only those past
    // this count belong to this one.
    const size_t tlsRequestsBefore = tls.requests().size();
    dashPlayer->setValue(core_key::kNoAudioDevice, core_key::AudioRenderDeviceType);
    dashPlayer->prepare();
    dashPlayer->play();
    ASSERT_TRUE(test::runUntil([&] {
      return dashItem->status.get() == ItemStatus::Failed || dashItem->status.get() == ItemStatus::FirstFrameRendered;
    }));
    EXPECT_EQ(dashItem->status.get(), ItemStatus::Failed);
    EXPECT_EQ(dashPlayer->videoOutput().get(), nullptr);
    const auto tlsRequests = tls.requests();
    // A redirected manifest may be asked for over https; a request for any other path would be a
    // segment.
    for (size_t i = tlsRequestsBefore; i < tlsRequests.size(); ++i) {
      EXPECT_EQ(tlsRequests[i].path, "/dash/manifest.mpd");
    }
    if (c.redirectManifest) {
      EXPECT_EQ(tlsRequests.size(), tlsRequestsBefore + 1);
    }
    // These players are locals, and the fixture's teardown closes only its own member, so each
    // case closes its player before its plain server goes.
    dashPlayer->close();
    test::drainMainLoop();
  }
}

TEST(DashPlaybackTls, IsRefusedOverHttpsBeforeAnySegmentIsFetched) {
  // FFmpeg's DASH demuxer fetches segments with a client of its own, which would verify no certificate.
  test::HttpServer server(test::HttpServer::Https);
  server.answer("/dash/manifest.mpd",
                test::HttpServer::Reply{.body = "<?xml version=\"1.0\"?><MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
                                                "type=\"static\" mediaPresentationDuration=\"PT1S\"><Period>"
                                                "<AdaptationSet><Representation id=\"0\" bandwidth=\"1\">"
                                                "<SegmentTemplate media=\"chunk-$Number$.m4s\" "
                                                "initialization=\"init.m4s\" duration=\"1\"/></Representation>"
                                                "</AdaptationSet></Period></MPD>",
                                        .contentType = "application/dash+xml"});
  auto item = std::make_shared<QzAVPlayerItem>(server.url("/dash/manifest.mpd"));
  auto player = mediaEngine().playerWithItem(item, Value::object());
  // With the authority trusted the manifest request itself gets through, so the failure comes from
  // refusing DASH over https and not from the certificate.
  std::dynamic_pointer_cast<engine::EnginePlayer>(player)->setTrustedCertificates(test::testAuthority().certificate);
  player->setValue(core_key::kNoAudioDevice, core_key::AudioRenderDeviceType);
  player->prepare();
  player->play();
  ASSERT_TRUE(test::runUntil([&] { return item->status.get() == ItemStatus::Failed; }));
  EXPECT_EQ(item->error->code, AVERROR_INVALIDDATA);
  // One request, for the manifest. No initialisation or segment is registered on this server, yet
  // an attempt to fetch one would still be counted here.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests().front().path, "/dash/manifest.mpd");
  player->close();
  test::drainMainLoop();
}

}  // namespace
}  // namespace brio
