#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/media_vocabulary.h>
#include <brio/player.h>
#include <brio/player_observer.h>

#include "manager/manager_internals.h"
#include "platform/value.h"
#include "stream/player_item.h"
#include "tests/e2e/app.h"
#include "tests/support/generated_media.h"
#include "tests/support/live_origin.h"
#include "tests/support/wait.h"

// What a real origin's answer tells the player, read where the player reads it: the records of the play and the
// server-side switch. The origin names its headers in lower case, as HTTP/2 always does and an HTTP/1.1 server may.

namespace brio {
namespace {

using test::App;
using test::LiveOrigin;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

/// The first "first_frame" record of the play; null when none came.
Value firstFrameRecord(const App& app) {
  if (!test::runUntil([&] { return !app.observer->recordsOf("first_frame").empty(); })) return nullptr;
  return app.observer->recordsOf("first_frame").front();
}

/// Plays the app's current item to its first frame and answers the first "first_frame" record; null, with a failure,
/// when either never came.
Value playToFirstFrameRecord(App& app) {
  app.player->play();
  if (!app.waitForFirstFrame()) {
    ADD_FAILURE() << "no first frame: " << ::testing::PrintToString(app.observer->errorCodes());
    return nullptr;
  }
  return firstFrameRecord(app);
}

TEST(OriginAnswer, TheFirstFrameRecordTellsWhoAnsweredAndWhenEachStepWasDone) {
  LiveOrigin origin({.streamHeaders = {{"via", "1.1 edge-7"}, {"x-server-ip", "10.9.8.7"}}});
  App app;
  app.player->replaceCurrentItemWithURL(origin.url(LiveOrigin::kLiveFlv));
  const Value record = playToFirstFrameRecord(app);
  ASSERT_TRUE(record.is_object());

  EXPECT_EQ(textAt(record, "response_header_Via"), "1.1 edge-7");
  EXPECT_EQ(textAt(record, "response_header_X-Server-IP"), "10.9.8.7");
  EXPECT_EQ(textAt(record, "cdn_ip"), "127.0.0.1");
  EXPECT_EQ(int64At(record, "ip_from_player_core"), 1);
  EXPECT_EQ(textAt(record, "redirect_ip"), "none");
  EXPECT_THAT(textAt(record, "request_url").value_or(""), StartsWith(origin.url(LiveOrigin::kLiveFlv)));
  // What the engine found in the stream: 720p at 30 pictures a second, in H.264.
  EXPECT_EQ(int64At(record, "first_screen"), 1);
  EXPECT_EQ(textAt(record, "codec_type"), "h264");
  EXPECT_EQ(int64At(record, "width"), 1280);
  EXPECT_EQ(int64At(record, "height"), 720);
  EXPECT_EQ(int64At(record, "container_fps"), 30);

  // The steps of the pull, each a time, in the order they happen: of the connection and of the video, and of the
  // sound from the same packets on. The sound may not have been read or decoded yet at the first picture: its chain
  // may stop short, and a step not reached reads 0, as do the steps after it.
  struct Chain {
    std::vector<const char*> steps;
    bool mayStopShort;
  };
  const std::vector<Chain> kChains = {
      {{"start", "player_open_input_start", "player_dns_analysis_start", "player_dns_analysis_end", "socket_create_end",
        "tcp_connect_end", "http_req_finish_time", "http_res_finish_time", "tcp_first_package_end",
        "first_video_package_end", "first_video_frame_decode_end", "first_frame_render_end"},
       false},
      {{"http_open_start", "trans_open_start", "http_res_finish_time"}, false},
      {{"find_stream_info_start", "find_stream_info_end", "first_frame_render_end"}, false},
      {{"tcp_first_package_end", "first_audio_package_end", "first_audio_frame_decode_end"}, true},
  };
  for (const auto& chain : kChains) {
    int64_t previous = 1;
    bool stoppedShort = false;
    for (const char* step : chain.steps) {
      const int64_t at = int64At(record, step).value_or(0);
      if (stoppedShort) {
        EXPECT_EQ(at, 0) << step << " after a step not reached, in " << writeJson(record);
        continue;
      }
      if (at == 0 && chain.mayStopShort && previous > 1) {
        stoppedShort = true;
        continue;
      }
      EXPECT_GE(at, previous) << step << " in " << writeJson(record);
      previous = at;
    }
  }
  EXPECT_EQ(int64At(record, "3xx_happen_time"), 0);
  EXPECT_EQ(int64At(record, "index"), 1);
  EXPECT_GT(int64At(record, "video_buffer_time").value_or(0), 0);

  // The engine draws into the player's own view and opens no video device; a sound device, when one opened, did so
  // in order. A time never reached reads 0.
  EXPECT_EQ(int64At(record, "video_device_open_start"), 0) << writeJson(record);
  EXPECT_EQ(int64At(record, "video_device_open_end"), 0);
  const int64_t audioOpenStart = int64At(record, "audio_device_open_start").value_or(-1);
  EXPECT_GE(audioOpenStart, 0) << writeJson(record);
  EXPECT_GE(int64At(record, "audio_device_open_end").value_or(-1), audioOpenStart);

  // The request carried the play's session.
  const auto requests = origin.requests();
  ASSERT_FALSE(requests.empty());
  const auto session = requests.front().headers.find("X-Session-ID");
  ASSERT_NE(session, requests.front().headers.end());
  EXPECT_EQ(textAt(record, "live_stream_session_id"), session->second);
}

TEST(OriginAnswer, AfterADeadAddressTheRecordsNameTheAddressThatAnswered) {
  // Nothing listens on 127.0.0.2 at the origin's port: the first address of the host refuses.
  LiveOrigin origin;
  App app;
  app.player->setUrlHostIP(Value{{"live.test", Value::array({"127.0.0.2", "127.0.0.1"})}});
  app.player->setPlayUrl(fmt::format("http://live.test:{}{}", origin.port(), LiveOrigin::kLiveFlv));
  const Value record = playToFirstFrameRecord(app);
  ASSERT_TRUE(record.is_object());

  EXPECT_EQ(textAt(record, "cdn_ip"), "127.0.0.1");
  EXPECT_EQ(textAt(record, "headers_host"), "live.test");
  EXPECT_THAT(textAt(record, "request_url").value_or(""), StartsWith("http://127.0.0.1:"));
}

TEST(OriginAnswer, TheStopRecordCountsTheBytesThatCame) {
  LiveOrigin origin;
  App app;
  app.player->replaceCurrentItemWithURL(origin.url(LiveOrigin::kLiveFlv));
  ASSERT_TRUE(playToFirstFrameRecord(app).is_object());
  const int64_t sentAtFirstFrame = origin.bytesSent();
  ASSERT_TRUE(test::runUntil([&] { return origin.bytesSent() > sentAtFirstFrame + 100'000; }));
  app.player->stop();
  const int64_t sent = origin.bytesSent();
  ASSERT_TRUE(test::runUntil([&] { return !app.observer->recordsOf("play_stop").empty(); }));
  const Value stop = app.observer->recordsOf("play_stop").front();

  const int64_t downloaded = int64At(stop, "total_download_size").value_or(0);
  EXPECT_GT(downloaded, sentAtFirstFrame);
  EXPECT_LE(downloaded, sent);
  EXPECT_GT(int64At(stop, "play_size").value_or(0), 0);
  EXPECT_LE(int64At(stop, "play_size").value_or(0), downloaded);
}

TEST(OriginAnswer, ARedirectToAnotherAddressIsNamedInTheRecords) {
  // The host's address answers with a redirect to an origin at an address of its own.
  LiveOrigin target({.address = "127.0.0.2"});
  LiveOrigin front;
  front.redirect(target.url(LiveOrigin::kLiveFlv));
  App app;
  app.player->setUrlHostIP(Value{{"live.test", Value::array({"127.0.0.1"})}});
  app.player->setPlayUrl(fmt::format("http://live.test:{}{}", front.port(), LiveOrigin::kLiveFlv));
  const Value record = playToFirstFrameRecord(app);
  ASSERT_TRUE(record.is_object());

  EXPECT_EQ(textAt(record, "cdn_ip"), "127.0.0.1");
  EXPECT_EQ(int64At(record, "ip_from_player_core"), 0);
  EXPECT_EQ(textAt(record, "redirect_ip"), "127.0.0.2");
  EXPECT_GT(int64At(record, "3xx_happen_time").value_or(0), 0);
  EXPECT_EQ(textAt(record, "redirect_url"), target.url(LiveOrigin::kLiveFlv));
  EXPECT_EQ(target.requests().size(), 1U);
}

TEST(OriginAnswer, ThePushingClientsMetadataReachesTheRecords) {
  // The pushing client names itself in the stream's metadata tag, every value as text.
  test::GeneratedMedia media;
  ASSERT_TRUE(media.make("tagged.flv",
                         "-f lavfi -i color=c=red:s=64x48:r=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 "
                         "-c:v libx264 -pix_fmt yuv420p -g 25 -bf 0 -c:a aac -metadata qId=q-77 "
                         "-metadata min_bitrate=800 -metadata start_time=1700000000.25 -metadata h_id=3 -f flv"));
  LiveOrigin origin({.flvPath = media.path("tagged.flv")});
  App app;
  app.player->replaceCurrentItemWithURL(origin.url(LiveOrigin::kLiveFlv));
  const Value record = playToFirstFrameRecord(app);
  ASSERT_TRUE(record.is_object());

  EXPECT_EQ(textAt(record, "push_client_qid"), "q-77");
  EXPECT_EQ(int64At(record, "push_client_min_bitrate"), 800);
  EXPECT_EQ(doubleAt(record, "push_client_start_time"), 1700000000.25);
  EXPECT_EQ(int64At(record, "fcdn_res_type"), 3);
  // What the client left out.
  EXPECT_EQ(textAt(record, "push_client_model"), "none");
  EXPECT_EQ(int64At(record, "push_client_max_bitrate"), -1);
  EXPECT_FALSE(record.contains("fcdn_trans_strategy"));
}

/// Performs every server-side switch request at once, answering that the server switched.
class SwitchingServer : public KRPDelegate {
 public:
  struct Request {
    std::string url;
    std::string method;
    Value headers;
    Value params;
  };

  bool managerPerformRequest(KRPManager& /*player*/, const std::string& url, const std::string& method,
                             const Value& headerField, const Value& params, RequestCompletion completion) override {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back({url, method, headerField, params});
    }
    completion(Value{{"result", {{"code", 0}, {"msg", "ok"}}}}, std::nullopt);
    return true;
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
};

TEST(OriginAnswer, AServerSideSwitchSendsBackTheTokenOfAnOriginThatNamesItInLowerCase) {
  LiveOrigin hd({.streamHeaders = {{"x-has-token", "t0k-42"}}});
  LiveOrigin sd;
  const auto variant = [](const LiveOrigin& origin, int64_t bitrate) {
    return Value{{KRPMediaFormatTypeFLV, origin.url(LiveOrigin::kLiveFlv)},
                 {"sdk_params", writeJson(Value{{"vbitrate", bitrate}, {"HASSessionPath", "/has/switch"}})}};
  };
  const Value document = {{"data",
                           {{KRPMediaResolutionTypeHD, {{KRPMediaSourceTypeMain, variant(hd, 2'000'000)}}},
                            {KRPMediaResolutionTypeSD, {{KRPMediaSourceTypeMain, variant(sd, 1'000'000)}}}}},
                          {"common", {{"auto", {{"default", KRPMediaResolutionTypeHD}}}}}};
  const auto server = std::make_shared<SwitchingServer>();
  App app;
  app.player->setDelegate(server);
  internalsOf(*app.player).playback.replaceCurrentItemWithPlayerItem(KRPPlayerItem::playerItemWithStreamData(document));
  app.player->play();
  ASSERT_TRUE(app.waitForFirstFrame()) << ::testing::PrintToString(app.observer->errorCodes());
  ASSERT_THAT(sd.requests(), IsEmpty());

  std::optional<bool> switched;
  std::optional<Error> failure;
  app.player->switchToResolution(KRPMediaResolutionTypeSD,
                                 [&](bool success, const std::optional<Error>& error, const Value& /*answer*/) {
                                   switched = success;
                                   failure = error;
                                 });
  ASSERT_TRUE(test::runUntil([&] { return switched.has_value(); }));
  EXPECT_TRUE(*switched) << (failure ? failure->localizedDescription() : "");

  const auto requests = server->requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].url, "http://127.0.0.1/has/switch");
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(textAt(requests[0].params, "token"), "t0k-42");
  EXPECT_THAT(textAt(requests[0].params, "play_url").value_or(""), HasSubstr(sd.url(LiveOrigin::kLiveFlv)));
  const Value record = firstFrameRecord(app);
  EXPECT_EQ(textAt(requests[0].params, "live_stream_session_id"), textAt(record, "live_stream_session_id"));
  EXPECT_EQ(app.player->state(), KRPManagerStatePlaying);
}

}  // namespace
}  // namespace brio
