#include "platform/http.h"

#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/run_loop.h>

#include "tests/support/http_server.h"

namespace brio {
namespace {

using test::ClosedPort;
using test::HttpServer;
using test::SilentPort;
using ::testing::Optional;

constexpr auto kPatience = std::chrono::seconds(30);

struct Answer {
  std::optional<HttpResponse> response;
  std::string body;
  std::optional<Error> error;
  bool onMainThread = false;
};

/// A task of `session` whose answer the test can wait for.
class Exchange {
 public:
  Exchange(HttpSession& session, HttpRequest request) {
    task_ = session.dataTask(std::move(request), [promise = promise_](std::optional<HttpResponse> response,
                                                                      std::string body, std::optional<Error> error) {
      promise->set_value(Answer{std::move(response), std::move(body), std::move(error), main_loop::isCurrent()});
    });
  }
  Exchange(HttpSession& session, std::string_view url) : Exchange(session, HttpRequest(*Url::parse(url))) {}

  HttpTask& task() { return *task_; }

  /// Fails the test rather than hang when no answer comes.
  Answer wait() {
    auto future = promise_->get_future();
    if (future.wait_for(kPatience) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return {};
    }
    return future.get();
  }

 private:
  std::shared_ptr<std::promise<Answer>> promise_ = std::make_shared<std::promise<Answer>>();
  std::shared_ptr<HttpTask> task_;
};

Answer fetch(HttpSession& session, std::string_view url) {
  Exchange exchange(session, url);
  exchange.task().resume();
  return exchange.wait();
}

MATCHER_P(IsHttpError, code, "") {
  if (arg) *result_listener << arg->description();
  return arg && isHttpError(*arg, code);
}

TEST(Http, GetsStatusHeadersAndBodyOffTheMainThread) {
  HttpServer server;
  server.answer("/data", HttpServer::Reply{.status = 201, .body = "payload", .headers = {{"X-Answer", "42"}}});
  HttpSession session;

  HttpRequest request(*Url::parse(server.url("/data?key=a%20b")));
  request.headers = {{"User-Agent", "tester"}, {"X-Smuggled", "a\r\nX-Evil: 1"}};
  Exchange exchange(session, std::move(request));
  exchange.task().resume();
  const Answer answer = exchange.wait();

  EXPECT_EQ(answer.error, std::nullopt);
  ASSERT_TRUE(answer.response);
  EXPECT_EQ(answer.response->status, 201);
  EXPECT_THAT(answer.response->header("x-answer"), Optional(std::string("42")));
  EXPECT_EQ(answer.body, "payload");
  EXPECT_FALSE(answer.onMainThread);

  const auto received = server.requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "GET");
  EXPECT_EQ(received[0].path, "/data");
  EXPECT_THAT(received[0].query, ::testing::ElementsAre(::testing::Pair("key", "a b")));
  EXPECT_EQ(received[0].headers.at("User-Agent"), "tester");
  // A value with a line break is not sent at all, so it can't add a header of its own.
  EXPECT_FALSE(received[0].headers.contains("X-Smuggled"));
  EXPECT_FALSE(received[0].headers.contains("X-Evil"));
}

TEST(Http, PostsItsBody) {
  HttpServer server;
  server.answer("/switch", [](const test::ReceivedRequest& request) {
    return HttpServer::Reply{.body = request.method + ":" + request.body};
  });
  HttpSession session;

  HttpRequest request(*Url::parse(server.url("/switch")));
  request.method = "POST";
  request.body = R"({"token":"t"})";
  Exchange exchange(session, std::move(request));
  exchange.task().resume();

  EXPECT_EQ(exchange.wait().body, R"(POST:{"token":"t"})");
}

TEST(Http, AnswersAWrongStatusAsAResponseWithoutError) {
  HttpServer server;
  HttpSession session;

  const Answer answer = fetch(session, server.url("/missing"));

  EXPECT_EQ(answer.error, std::nullopt);
  ASSERT_TRUE(answer.response);
  EXPECT_EQ(answer.response->status, 404);
}

TEST(Http, FailsWithoutResponseWhenNothingAnswers) {
  const ClosedPort closed;
  const SilentPort silent;
  HttpSession session(HttpSession::Configuration{.timeoutForRequest = std::chrono::milliseconds(200)});

  const Answer refused = fetch(session, closed.url("http", "/"));
  EXPECT_THAT(refused.error, IsHttpError(HttpErrorCode::CannotConnectToHost));
  EXPECT_EQ(refused.response, std::nullopt);

  for (const char* scheme : {"http", "https"}) {
    SCOPED_TRACE(scheme);
    const Answer quiet = fetch(session, silent.url(scheme, "/"));
    EXPECT_THAT(quiet.error, IsHttpError(HttpErrorCode::TimedOut));
    EXPECT_EQ(quiet.response, std::nullopt);
  }

  const Answer unsupported = fetch(session, "ftp://127.0.0.1/file");
  EXPECT_THAT(unsupported.error, IsHttpError(HttpErrorCode::UnsupportedUrl));
}

TEST(Http, ReportsTheResponseOfABodyCutShort) {
  HttpServer server;
  server.answer("/cut", HttpServer::Reply{.body = R"({"ips":["10.0.0.1"],"ttl":60})", .cutAfter = 5});
  HttpSession session;

  const Answer answer = fetch(session, server.url("/cut"));

  EXPECT_THAT(answer.error, IsHttpError(HttpErrorCode::NetworkConnectionLost));
  ASSERT_TRUE(answer.response);
  EXPECT_EQ(answer.response->status, 200);
}

TEST(Http, TrustsOnlyTheAuthoritiesItIsGiven) {
  HttpServer trusted(HttpServer::Https);
  trusted.answer("/", HttpServer::Reply{.body = "hello"});
  HttpServer stranger(HttpServer::Https, test::untrustedAuthority());
  HttpSession trusting(HttpSession::Configuration{.trustedCertificates = test::testAuthority().certificate});
  HttpSession systemTrust;

  const Answer good = fetch(trusting, trusted.url("/"));
  EXPECT_EQ(good.error, std::nullopt);
  EXPECT_EQ(good.body, "hello");

  const Answer unknownAuthority = fetch(trusting, stranger.url("/"));
  EXPECT_THAT(unknownAuthority.error, IsHttpError(HttpErrorCode::ServerCertificateUntrusted));
  EXPECT_EQ(unknownAuthority.response, std::nullopt);

  // The system's authorities don't know the test one either.
  EXPECT_THAT(fetch(systemTrust, trusted.url("/")).error, IsHttpError(HttpErrorCode::ServerCertificateUntrusted));
}

TEST(Http, CancelEndsATransferThatWouldWaitLong) {
  const SilentPort silent;
  HttpSession session;  // The default time-outs: only the cancel can end it.

  Exchange running(session, silent.url("http", "/"));
  running.task().resume();
  running.task().cancel();
  EXPECT_THAT(running.wait().error, IsHttpError(HttpErrorCode::Cancelled));

  Exchange never(session, silent.url("http", "/"));
  never.task().cancel();
  never.task().resume();
  EXPECT_THAT(never.wait().error, IsHttpError(HttpErrorCode::Cancelled));
}

TEST(Http, InvalidatedSessionCancelsItsTasksAndStartsNoMore) {
  const SilentPort silent;
  HttpSession session;

  Exchange running(session, silent.url("http", "/"));
  running.task().resume();
  session.invalidateAndCancel();
  EXPECT_THAT(running.wait().error, IsHttpError(HttpErrorCode::Cancelled));

  EXPECT_THAT(fetch(session, silent.url("http", "/")).error, IsHttpError(HttpErrorCode::SessionInvalidated));
}

TEST(Http, CompletesAfterItsSessionIsReleased) {
  HttpServer server;
  server.answer("/", HttpServer::Reply{.body = "late"});
  auto session = std::make_unique<HttpSession>();

  Exchange exchange(*session, server.url("/"));
  exchange.task().resume();
  session.reset();

  EXPECT_EQ(exchange.wait().body, "late");
}

}  // namespace
}  // namespace brio
