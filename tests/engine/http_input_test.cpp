/*
 * Drives `HttpInputSession` against servers on the loopback interface. Opening a URL gives either
 * an input, whose `avio()` FFmpeg reads like any other I/O context, or a failure with a code,
 * along with an account of the exchange. The origin can be told to refuse, hang, freeze, cut or
 * corrupt, which provokes the failures on demand. Where an open or read is meant to block, it runs
 * on a second thread while the test's own thread ends it. Further tests cover certificates,
 * playlists whose segments are fetched through the session, and the looping stream of the origin
 * itself.
 */
#include "engine/http_input.h"

#include <atomic>
#include <future>
#include <thread>

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include "support/errors.h"
#include "tests/support/generated_media.h"
#include "tests/support/http_server.h"
#include "tests/support/live_origin.h"
#include "tests/support/wait.h"

namespace brio {
namespace {

using namespace std::chrono_literals;
using test::HttpServer;
using test::LiveOrigin;
using ::testing::Contains;
using ::testing::Pair;

// Adds the test authority to a configuration and leaves its other settings alone, so that a test
// can combine it with headers of its own.
HttpInputConfiguration trustingTestAuthority(HttpInputConfiguration configuration = {}) {
  configuration.trustedCertificates = test::testAuthority().certificate;
  return configuration;
}

/// Reads until the input answers something other than bytes, and tells what.
int readToEnd(AVIOContext* avio, std::string* received = nullptr) {
  uint8_t buffer[16 * 1024];
  for (;;) {
    // Returns as soon as some bytes are there instead of waiting to fill the buffer. Both the end
    // of the stream and an error come back negative, so the result is either AVERROR_EOF or the
    // code of a failure, and the bytes read before it stay in `received`.
    const int count = avio_read_partial(avio, buffer, sizeof buffer);
    if (count < 0) return count;
    if (received) received->append(reinterpret_cast<char*>(buffer), static_cast<size_t>(count));
  }
}

class HttpInputTest : public ::testing::Test {
 protected:
  // New for each test, so a misbehaviour set in one test doesn't reach the next. Within a test it
  // lasts until it is changed.
  LiveOrigin origin;
};

TEST_F(HttpInputTest, FeedsTheDemuxerAndMeasuresTheExchange) {
  auto session = HttpInputSession::make({.headers = {{"User-Agent", "brio-test"}, {"X-Token", "abc"}}});
  auto opened = session->open(origin.url(LiveOrigin::kLiveFlv));
  // The message is evaluated only when the assertion fails, which is when there is a failure to
  // take it from.
  ASSERT_TRUE(opened.input) << opened.failure->message;

  AVFormatContext* context = avformat_alloc_context();
  // Setting `pb` before opening makes FFmpeg treat the I/O as the caller's: closing the context
  // later leaves it alone, and it still belongs to `opened.input`.
  context->pb = opened.input->avio();
  ASSERT_EQ(avformat_open_input(&context, opened.exchange.effectiveUrl.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(context, nullptr), 0);
  std::vector<AVCodecID> codecs;
  for (unsigned i = 0; i < context->nb_streams; ++i) codecs.push_back(context->streams[i]->codecpar->codec_id);
  // The order of the streams depends on which tag the demuxer meets first, so it isn't checked.
  EXPECT_THAT(codecs, ::testing::UnorderedElementsAre(AV_CODEC_ID_H264, AV_CODEC_ID_AAC));
  avformat_close_input(&context);

  const auto request = origin.requests().at(0);
  EXPECT_EQ(request.headers.at("User-Agent"), "brio-test");
  EXPECT_EQ(request.headers.at("X-Token"), "abc");

  // Taken after the demuxer has read, when a first body byte must have arrived. The input is still
  // valid although the format context is closed.
  const auto exchange = opened.input->exchange();
  EXPECT_EQ(exchange.status, 200);
  EXPECT_EQ(exchange.peerAddress, "127.0.0.1");
  EXPECT_EQ(exchange.peerPort, origin.port());
  EXPECT_THAT(exchange.responseHeaders, Contains(Pair("Content-Type", "video/x-flv")));
  // The name is looked up without regard to case; the map above holds it as the server sent it.
  EXPECT_EQ(exchange.header("content-type"), "video/x-flv");
  // The time points are optional, and the comparisons below dereference them, so a missing one
  // must end the test here.
  ASSERT_TRUE(exchange.started && exchange.nameResolved && exchange.connected && exchange.firstResponseByte &&
              exchange.firstBodyByte);
  EXPECT_FALSE(exchange.secured);
  // Less or equal, because two steps on the loopback interface can fall on the same reading of the
  // clock.
  EXPECT_LE(*exchange.started, *exchange.connected);
  EXPECT_LE(*exchange.connected, *exchange.firstResponseByte);
  EXPECT_LE(*exchange.firstResponseByte, *exchange.firstBodyByte);
}

TEST_F(HttpInputTest, DeliversEveryByteThroughASmallBufferAndEndsCleanly) {
  // The whole file at once: the server outruns the reader, so the buffer fills and the network is held back.
  LiveOrigin eager({.initialBurst = 1h});
  // 65,536 bytes. With libcurl's CURL_MAX_WRITE_SIZE of 16,384 the bound checked in the loop is
  // 81,920 bytes plus the I/O context's buffer.
  constexpr size_t kCapacity = 64 * 1024;
  auto session = HttpInputSession::make({.bufferCapacity = kCapacity});
  auto opened = session->open(eager.url(LiveOrigin::kFiniteFlv));
  ASSERT_TRUE(opened.input);

  std::string received;
  uint8_t buffer[4096];
  int result = 0;
  // Reads in pieces much smaller than the capacity, so the limit is checked many times while the
  // transfer is held back and resumed.
  while ((result = avio_read_partial(opened.input->avio(), buffer, sizeof buffer)) > 0) {
    received.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(result));
    // What is held beyond what was read: the input's buffer, at most one delivery of libcurl that didn't fit, and
    // the I/O context's own buffer.
    ASSERT_LE(opened.input->bytesReceived() - static_cast<int64_t>(received.size()),
              static_cast<int64_t>(kCapacity + CURL_MAX_WRITE_SIZE) + opened.input->avio()->buffer_size);
  }
  // The end of a complete body is an ordinary end of file, and the input records no failure for
  // it.
  EXPECT_EQ(result, AVERROR_EOF);
  EXPECT_FALSE(opened.input->failure());
  const auto fixture = test::fileContent(test::mediaFixture("live_720p30.flv"));
  EXPECT_EQ(received.size(), fixture.size());
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print two whole media files; the sizes
  // above give the first hint.
  EXPECT_TRUE(received == fixture);
}

TEST_F(HttpInputTest, FailuresOfTheServerAndTheConnectionHaveTheirCodes) {
  struct Case {
    const char* name;
    std::function<void(LiveOrigin&)> misbehave;
    int code;
  };
  // Both redirects that can't be followed, the one that leads back to itself and the one that
  // leaves HTTP, count as the server's error and not as a failed connection.
  const Case cases[] = {
      {"refused", [](LiveOrigin& o) { o.refuse(); }, http_input_error::kCannotConnect},
      {"not found", [](LiveOrigin& o) { o.fail(404); }, http_input_error::kClientErrorStatus},
      {"forbidden", [](LiveOrigin& o) { o.fail(403); }, http_input_error::kClientErrorStatus},
      {"unavailable", [](LiveOrigin& o) { o.fail(503); }, http_input_error::kServerErrorStatus},
      {"redirect loop", [](LiveOrigin& o) { o.redirect(o.url(LiveOrigin::kLiveFlv)); },
       http_input_error::kServerErrorStatus},
      {"redirect to a file", [](LiveOrigin& o) { o.redirect("file:///etc/passwd"); },
       http_input_error::kServerErrorStatus},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An origin for each case, since a misbehaviour stays in force once set.
    LiveOrigin misbehaving;
    c.misbehave(misbehaving);
    auto opened = HttpInputSession::make({})->open(misbehaving.url(LiveOrigin::kLiveFlv));
    EXPECT_FALSE(opened.input);
    ASSERT_TRUE(opened.failure);
    EXPECT_EQ(opened.failure->code, c.code) << opened.failure->message;
    // Each is one the library answers by trying another address.
    EXPECT_EQ(errorKind(opened.failure->code), 2u);
  }
}

TEST_F(HttpInputTest, ReportsTheStatusOfAFailedAnswerToItsListener) {
  origin.fail(404);
  std::vector<int> statuses;
  // The listener hears of an answer even when its status makes the open fail, and hears of it
  // once.
  auto session = HttpInputSession::make(
      {.onResponse = [&](const HttpExchange& exchange) { statuses.push_back(exchange.status); }});
  auto opened = session->open(origin.url(LiveOrigin::kLiveFlv));
  EXPECT_EQ(opened.exchange.status, 404);
  EXPECT_EQ(statuses, std::vector<int>{404});
}

TEST_F(HttpInputTest, FollowsARedirectAndSaysWhereItLanded) {
  LiveOrigin target;
  origin.redirect(target.url(LiveOrigin::kLiveFlv));
  auto opened = HttpInputSession::make({})->open(origin.url("/moved.flv"));
  ASSERT_TRUE(opened.input);
  // After a redirect the exchange describes the last server: its URL and its port, with the hop
  // itself visible only in the count.
  EXPECT_EQ(opened.exchange.effectiveUrl, target.url(LiveOrigin::kLiveFlv));
  EXPECT_EQ(opened.exchange.redirectCount, 1);
  EXPECT_EQ(opened.exchange.peerPort, target.port());
  EXPECT_EQ(target.requests().size(), 1u);
}

TEST_F(HttpInputTest, OpensNothingButTheNetwork) {
  auto session = HttpInputSession::make({});
  // Local files with and without a scheme, FFmpeg's own `concat:`, and `ftp`, which shows that
  // being a network protocol isn't enough.
  for (const char* url : {"file:///etc/passwd", "/etc/passwd", "ftp://127.0.0.1/a", "concat:/etc/passwd"}) {
    SCOPED_TRACE(url);
    auto opened = session->open(url);
    EXPECT_FALSE(opened.input);
    AVIOContext* pb = nullptr;
    // The same rule has to hold for URLs that a demuxer asks for, because a playlist can name any
    // of them. The pointer stays null, so there is nothing to close after a refusal.
    EXPECT_EQ(session->openNested(&pb, url), AVERROR(EPERM));
    EXPECT_EQ(pb, nullptr);
  }
}

TEST_F(HttpInputTest, TimesOutWhenTheServerGoesQuiet) {
  const HttpInputConfiguration quick{.timeout = 200ms};
  {
    SCOPED_TRACE("before the answer");
    // A port that never answers, so the timeout has to end the open itself.
    test::SilentPort silent;
    auto opened = HttpInputSession::make(quick)->open(silent.url("http", "/live.flv"));
    ASSERT_TRUE(opened.failure);
    EXPECT_EQ(opened.failure->code, http_input_error::kTimedOut);
  }
  {
    SCOPED_TRACE("mid-stream");
    // The session's handle is a temporary that is gone after this statement, so the input has to
    // keep working without the caller holding the session.
    auto opened = HttpInputSession::make(quick)->open(origin.url(LiveOrigin::kLiveFlv));
    ASSERT_TRUE(opened.input);
    // Freezes only after a successful open, so the timeout strikes in a read. Bytes that had
    // already arrived are delivered first.
    origin.freeze();
    EXPECT_EQ(readToEnd(opened.input->avio()), http_input_error::kTimedOut);
    // The input remembers the failure with the same code that the read returned.
    EXPECT_EQ(opened.input->failure()->code, http_input_error::kTimedOut);
  }
}

TEST_F(HttpInputTest, StopReturnsAtOnceFromAHangingOpenOrRead) {
  // With an hour to wait, the timeout can't be what ends these calls.
  const HttpInputConfiguration patient{.timeout = 1h};
  {
    SCOPED_TRACE("open");
    origin.hang();
    auto session = HttpInputSession::make(patient);
    auto opening = std::async(std::launch::async, [&] { return session->open(origin.url(LiveOrigin::kLiveFlv)); });
    // Waits until the request has reached the server, so that `stop()` meets an open under way and
    // not one yet to start. This is an EXPECT for a reason: an ASSERT would leave the block, and
    // the future's destructor would then wait for the hanging open.
    EXPECT_TRUE(test::runUntil([&] { return !origin.requests().empty(); }));
    session->stop();
    auto opened = opening.get();
    EXPECT_EQ(opened.failure->code, AVERROR_EXIT);
    // Stopped is stopped: nothing more is opened.
    EXPECT_EQ(session->open(origin.url(LiveOrigin::kLiveFlv)).failure->code, AVERROR_EXIT);
    // The blocks share one origin, so the next one needs it answering again.
    origin.serve();
  }
  {
    SCOPED_TRACE("read");
    auto session = HttpInputSession::make(patient);
    auto opened = session->open(origin.url(LiveOrigin::kLiveFlv));
    ASSERT_TRUE(opened.input);
    EXPECT_TRUE(test::runUntil([&] { return opened.input->bytesReceived() > 0; }));
    // Frozen before the reader starts: it can use up what is buffered and then has to wait, until
    // `stop()` ends it with AVERROR_EXIT.
    origin.freeze();
    auto reading = std::async(std::launch::async, [&] { return readToEnd(opened.input->avio()); });
    session->stop();
    EXPECT_EQ(reading.get(), AVERROR_EXIT);
  }
  {
    SCOPED_TRACE("interrupt hook");
    origin.hang();
    // The earlier blocks left requests in the list, so a new one is recognised by growth and not
    // by the list being non-empty.
    const size_t before = origin.requests().size();
    // Atomic because the test's thread sets it while the open on the other thread is waiting. It
    // is declared before the session and the future, so it outlives both.
    std::atomic<bool> interrupted{false};
    auto session = HttpInputSession::make({.timeout = 1h, .interrupt = [&] { return interrupted.load(); }});
    auto opening = std::async(std::launch::async, [&] { return session->open(origin.url(LiveOrigin::kLiveFlv)); });
    EXPECT_TRUE(test::runUntil([&] { return origin.requests().size() > before; }));
    // No `stop()` here: the hook's answer alone has to end the open, with the same code.
    interrupted = true;
    EXPECT_EQ(opening.get().failure->code, AVERROR_EXIT);
  }
}

TEST_F(HttpInputTest, AStreamCutShortIsALostConnectionAndGarbageStillFlows) {
  {
    SCOPED_TRACE("cut");
    auto opened = HttpInputSession::make({})->open(origin.url(LiveOrigin::kLiveFlv));
    ASSERT_TRUE(opened.input);
    // A body broken off must not look like the end of the stream, so the read ends in
    // kConnectionLost and not in AVERROR_EOF.
    origin.cut();
    EXPECT_EQ(readToEnd(opened.input->avio()), http_input_error::kConnectionLost);
    EXPECT_EQ(errorKind(http_input_error::kConnectionLost), 2u);
  }
  {
    SCOPED_TRACE("corrupt");
    LiveOrigin corrupting;
    corrupting.corrupt();
    auto opened = HttpInputSession::make({})->open(corrupting.url(LiveOrigin::kLiveFlv));
    ASSERT_TRUE(opened.input);
    // An FLV file starts with a header of 9 bytes and a 4-byte previous tag size, so the first tag
    // begins at offset 13. The 64 bytes after that are enough to compare.
    uint8_t buffer[13 + 64];
    // `avio_read` goes on until the buffer is full, unlike the partial read used elsewhere, so the
    // whole of it can be compared.
    ASSERT_EQ(avio_read(opened.input->avio(), buffer, sizeof buffer), static_cast<int>(sizeof buffer));
    // The file's header, then no tag that begins as the fixture's first does.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "FLV");
    const auto fixture = test::fileContent(test::mediaFixture("live_720p30.flv"));
    EXPECT_NE(std::string(reinterpret_cast<char*>(buffer) + 13, 64), fixture.substr(13, 64));
  }
}

TEST(HttpInputTls, VerifiesTheServerAndTheNameItIsReachedBy) {
  HttpServer trusted(HttpServer::Https);
  trusted.answer("/a.flv", {.body = "FLV-bytes", .contentType = "video/x-flv"});
  // The same content behind a certificate of another authority, so that the certificate is the one
  // thing that differs.
  HttpServer untrusted(HttpServer::Https, test::untrustedAuthority());
  untrusted.answer("/a.flv", {.body = "FLV-bytes", .contentType = "video/x-flv"});

  {
    SCOPED_TRACE("trusted");
    auto opened = HttpInputSession::make(trustingTestAuthority())->open(trusted.url("/a.flv"));
    ASSERT_TRUE(opened.input) << opened.failure->message;
    std::string body;
    EXPECT_EQ(readToEnd(opened.input->avio(), &body), AVERROR_EOF);
    EXPECT_EQ(body, "FLV-bytes");
    EXPECT_TRUE(opened.exchange.secured);
  }
  {
    SCOPED_TRACE("untrusted authority");
    auto opened = HttpInputSession::make(trustingTestAuthority())->open(untrusted.url("/a.flv"));
    ASSERT_TRUE(opened.failure);
    EXPECT_EQ(opened.failure->code, http_input_error::kSecureConnectionFailed);
  }
  {
    SCOPED_TRACE("system authorities only");
    // The server that was accepted above is refused here, which shows that the trust came from the
    // configuration and not from the machine.
    auto opened = HttpInputSession::make({})->open(trusted.url("/a.flv"));
    ASSERT_TRUE(opened.failure);
    EXPECT_EQ(opened.failure->code, http_input_error::kSecureConnectionFailed);
  }
  // The URL names the address, which the certificate also names; the "Host" header names the server, and it is
  // that name that must be verified.
  {
    SCOPED_TRACE("Host names a server of the certificate");
    auto opened = HttpInputSession::make(trustingTestAuthority({.headers = {{"Host", "localhost"}}}))
                      ->open(trusted.url("/a.flv"));
    ASSERT_TRUE(opened.input) << opened.failure->message;
    // The header still goes out as given, and the connection still goes to the address in the URL.
    EXPECT_EQ(trusted.requests().back().headers.at("Host"), "localhost");
    EXPECT_EQ(opened.exchange.peerAddress, "127.0.0.1");
  }
  {
    SCOPED_TRACE("Host names another server");
    // The certificate doesn't cover this name. The open fails although the authority is trusted
    // and the address in the URL would have matched.
    auto opened = HttpInputSession::make(trustingTestAuthority({.headers = {{"Host", "cdn.example.test"}}}))
                      ->open(trusted.url("/a.flv"));
    ASSERT_TRUE(opened.failure);
    EXPECT_EQ(opened.failure->code, http_input_error::kSecureConnectionFailed);
  }
}

TEST(HttpInputNested, FetchesPlaylistAndSegmentsThroughTheSession) {
  LiveOrigin origin;
  std::vector<int> statuses;
  auto session = HttpInputSession::make(
      {.headers = {{"X-Token", "abc"}}, .onResponse = [&](const HttpExchange& e) { statuses.push_back(e.status); }});
  auto opened = session->open(origin.url(LiveOrigin::kHls));
  ASSERT_TRUE(opened.input);

  AVFormatContext* context = avformat_alloc_context();
  context->pb = opened.input->avio();
  // Has to come before the context is opened: the demuxer fetches segments by opening URLs itself,
  // and this is what brings those opens to the session, with its headers and its listener.
  session->attach(context);
  AVDictionary* options = nullptr;
  for (const auto& [name, value] : HttpInputSession::demuxerOptions(false)) {
    av_dict_set(&options, name.c_str(), value.c_str(), 0);
  }
  ASSERT_EQ(avformat_open_input(&context, opened.exchange.effectiveUrl.c_str(), nullptr, &options), 0);
  // Opening takes out the options it recognised and leaves the rest in the dictionary, which still
  // has to be freed.
  av_dict_free(&options);
  AVPacket* packet = av_packet_alloc();
  int packets = 0;
  int64_t payload = 0;
  while (av_read_frame(context, packet) >= 0) {
    ++packets;
    payload += packet->size;
    // Each read hands over a reference to the packet's data, which must be released before the
    // packet is used again.
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  // Closed while the session and the input are still there, since the context reads through both.
  avformat_close_input(&context);

  EXPECT_GT(packets, 100);
  // The segments' bytes count for the session as well as the playlist's.
  EXPECT_GE(session->bytesReceived(), opened.input->bytesReceived() + payload);
  const auto requests = origin.requests();
  ASSERT_EQ(requests.size(), 4u);  // the playlist and three segments
  for (const auto& request : requests) EXPECT_EQ(request.headers.at("X-Token"), "abc") << request.path;
  EXPECT_EQ(requests.back().path, "/hls/segment2.ts");
  // One report for each request, the nested ones included.
  EXPECT_EQ(statuses.size(), 4u);
}

}  // namespace
}  // namespace brio

namespace brio {
namespace {

// The origin is what many tests stand on: a live stream must go on past the end of its file as one stream.
TEST(LiveOriginStream, LoopsWithTimeStampsThatGoOnAndOneConfiguration) {
  // With an endless burst the loop comes at once, without waiting out the file's ten seconds.
  test::LiveOrigin origin({.initialBurst = std::chrono::hours(1)});
  auto opened = HttpInputSession::make({})->open(origin.url(test::LiveOrigin::kLiveFlv));
  ASSERT_TRUE(opened.input);
  AVFormatContext* context = avformat_alloc_context();
  context->pb = opened.input->avio();
  // Names the format instead of having it probed, so no URL is needed for a hint.
  ASSERT_EQ(avformat_open_input(&context, nullptr, av_find_input_format("flv"), nullptr), 0);

  std::map<int, int64_t> lastDts;
  int configurations = 0;
  AVPacket* packet = av_packet_alloc();
  int64_t videoMs = 0;
  // 25,000 ms reaches past the joins at about 10 and 20 seconds. A failed read ends the loop as
  // well, and the check on `videoMs` after it catches that.
  while (videoMs < 25'000 && av_read_frame(context, packet) >= 0) {
    const auto* stream = context->streams[packet->stream_index];
    if (auto found = lastDts.find(packet->stream_index); found != lastDts.end()) {
      // Strictly greater within a stream, so a loop that started again at zero or repeated its
      // last time stamp would fail. Streams are compared separately because their packets
      // interleave.
      EXPECT_GT(packet->dts, found->second) << "stream " << packet->stream_index;
    }
    lastDts[packet->stream_index] = packet->dts;
    // FFmpeg attaches this side data when a stream's codec configuration changes on the way. None
    // may appear, or decoders would be set up again at each join.
    if (av_packet_get_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, nullptr)) ++configurations;
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      // Rescaled from the stream's time base to milliseconds, the unit of the limit above.
      videoMs = av_rescale_q(packet->dts, stream->time_base, AVRational{1, 1000});
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&context);
  EXPECT_GE(videoMs, 25'000);  // two loops and a half of a ten-second file
  EXPECT_EQ(configurations, 0);
}

}  // namespace
}  // namespace brio
