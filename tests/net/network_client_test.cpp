/*
 * Drives KRPNetworkClient against real local servers and ports, and checks what its completion
 * receives and whether it is called at all. Completions run away from the main thread, so Answers
 * collects them in a mutex-guarded State shared with the closures it hands out, and tests block in
 * wait() until enough have come. The cancellation tests also watch the share count of that State:
 * once no closure is left, the number of answers is final.
 */
#include "net/network_client.h"

#include <atomic>
#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/run_loop.h>

#include "support/errors.h"
#include "tests/support/http_server.h"
#include "tests/support/wait.h"

namespace brio {
namespace {

using test::ClosedPort;
using test::HttpServer;
using test::SilentPort;

// An upper limit only: a wait ends as soon as its answer comes, so a passing run does not spend
// it.
constexpr auto kPatience = std::chrono::seconds(30);

struct Answer {
  std::optional<Value> dictionary;
  std::optional<HttpResponse> response;
  std::optional<Error> error;
  bool onMainThread = false;
};

// Dereferences the parse result unchecked, so the text must be a valid URL.
Url url(const std::string& text) { return *Url::parse(text); }

/// Answers of one client, in the order they came.
class Answers {
 public:
  KRPNetworkClient::Completion completion() {
    // Captures the shared State rather than this, so a completion that runs after the Answers
    // object is gone still writes to live memory. Each closure, and each copy of it, also adds one
    // to the count that completionsAlive() reads.
    return [state = state_](std::optional<Value> dictionary, std::optional<HttpResponse> response,
                            std::optional<Error> error) {
      std::lock_guard lock(state->mutex);
      state->answers.push_back({std::move(dictionary), std::move(response), std::move(error), main_loop::isCurrent()});
      state->arrived.notify_all();
    };
  }

  /// The `count`-th answer, counting from 1; fails the test rather than hang.
  Answer wait(size_t count = 1) {
    std::unique_lock lock(state_->mutex);
    // The predicate is tested before sleeping, so an answer that came before the call is returned
    // at once.
    if (!state_->arrived.wait_for(lock, kPatience, [&] { return state_->answers.size() >= count; })) {
      ADD_FAILURE() << "no answer";
      // ADD_FAILURE marks the test failed but does not end it, so an empty Answer goes back
      // instead of an index past the end of the vector.
      return {};
    }
    return state_->answers[count - 1];
  }

  size_t count() const {
    std::lock_guard lock(state_->mutex);
    return state_->answers.size();
  }

  /// Whether a completion handed out is still held somewhere, and so might still be called.
  bool completionsAlive() const { return state_.use_count() > 1; }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Answer> answers;
  };
  // Owned jointly with the completions. A count of 1 means that only this object is left; for
  // example, two pending requests with one closure each make it 3.
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Blocks the calling thread without running the main loop, which works because the client
// completes on another thread.
Answer fetch(KRPNetworkClient& client, const std::string& address) {
  Answers answers;
  client.requestWithURL(url(address), answers.completion());
  return answers.wait();
}

// The client is declared after the server and so is destroyed first, while the server still
// exists.
class NetworkClient : public ::testing::Test {
 protected:
  HttpServer server;
  KRPNetworkClient client;
};

TEST_F(NetworkClient, HandsBackADictionaryAndSaysWhoAsked) {
  server.answer("/q", HttpServer::Reply{.body = R"({"ips": ["10.0.0.1"], "ttl": 60})"});

  const Answer answer = fetch(client, server.url("/q?host=a.example"));

  EXPECT_EQ(answer.error, std::nullopt);
  EXPECT_EQ(answer.dictionary, Value::parse(R"({"ips": ["10.0.0.1"], "ttl": 60})"));
  ASSERT_TRUE(answer.response);
  EXPECT_EQ(answer.response->status, 200);
  EXPECT_FALSE(answer.onMainThread);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(server.requests()[0].headers.at("User-Agent"), "QzVideoLive(iOS)");
}

TEST_F(NetworkClient, TurnsBadAnswersIntoItsOwnErrors) {
  struct Case {
    const char* path;
    HttpServer::Reply reply;
    int64_t code;
    std::string message;
  };
  // The 404 body is a proper dictionary, so that row shows the status being judged before the
  // body. An empty dictionary and a list are valid JSON but count as empty data, while a bare 42
  // is refused as not JSON. The 100,000 nested brackets must end in an error, not exhaust the
  // stack. The last reply breaks off after 4 bytes, which is a transfer failure although a status
  // had come.
  const Case cases[] = {
      {"/missing", {.status = 404, .body = R"({"ips": []})"}, -100004, "Response status code is 404."},
      {"/error", {.status = 503}, -100004, "Response status code is 503."},
      {"/empty", {.body = "{}"}, -100011, "NSURLSession response data empty."},
      {"/list", {.body = R"(["10.0.0.1"])"}, -100011, "NSURLSession response data empty."},
      {"/text", {.body = "<html>busy</html>", .contentType = "text/html"}, -100000, "The data is not valid JSON."},
      {"/fragment", {.body = "42"}, -100000, "The data is not valid JSON."},
      {"/nothing", {.body = ""}, -100000, "The data is not valid JSON."},
      {"/deep",
       {.body = std::string(100'000, '[') + std::string(100'000, ']')},
       -100000,
       "The data is not valid JSON."},
      {"/cut", {.body = R"({"ips": ["10.0.0.1"]})", .cutAfter = 4}, -100006, "NSURLSession response fail."},
  };
  for (const auto& [path, reply, code, message] : cases) {
    SCOPED_TRACE(path);
    server.answer(path, reply);
    const Answer answer = fetch(client, server.url(path));
    EXPECT_EQ(answer.dictionary, std::nullopt);
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->domain, QzVideoLiveErrorDomainUndefined);
    EXPECT_EQ(answer.error->code, code);
    EXPECT_EQ(answer.error->localizedDescription(), message);
    // Every one of these had a status and header lines.
    ASSERT_TRUE(answer.response);
  }
}

TEST_F(NetworkClient, CallsAnAnswerThatNeverCameNoHttpResponse) {
  const ClosedPort closed;
  const SilentPort silent;
  // The short limit lets the silent port fail after 200 ms instead of holding up the test for a
  // default timeout.
  KRPNetworkClient impatient(HttpSession::Configuration{.timeoutForRequest = std::chrono::milliseconds(200)});
  // Its certificate comes from an authority that the client's configuration does not name, so the
  // handshake fails before any HTTP is exchanged.
  HttpServer untrusted(HttpServer::Https);

  for (const auto& address : {closed.url("http", "/q"), silent.url("http", "/q"), untrusted.url("/q")}) {
    SCOPED_TRACE(address);
    const Answer answer = fetch(impatient, address);
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->code, -100008);
    EXPECT_EQ(answer.error->localizedDescription(), "URL response is not http response.");
    EXPECT_EQ(answer.response, std::nullopt);
    EXPECT_EQ(answer.dictionary, std::nullopt);
  }
}

TEST(NetworkClientTls, ReachesAServerOfTheAuthorityItTrusts) {
  HttpServer server(HttpServer::Https);
  server.answer("/q", HttpServer::Reply{.body = R"({"ttl": 30})"});
  KRPNetworkClient client(HttpSession::Configuration{.trustedCertificates = test::testAuthority().certificate});

  EXPECT_EQ(fetch(client, server.url("/q")).dictionary, Value::parse(R"({"ttl": 30})"));

  // The same client and configuration meet a certificate from another authority, which shows that
  // the first success depended on the configured one.
  HttpServer stranger(HttpServer::Https, test::untrustedAuthority());
  EXPECT_THAT(fetch(client, stranger.url("/q")).error, ::testing::Optional(::testing::Field(&Error::code, -100008)));
}

TEST_F(NetworkClient, CancelSwallowsTheAnswerAndTheNextRequestWorks) {
  const SilentPort silent;
  server.answer("/q", HttpServer::Reply{.body = R"({"ttl": 1})"});
  Answers answers;

  // The silent port keeps this request pending, so cancel() surely meets it unanswered.
  client.requestWithURL(url(silent.url("http", "/q")), answers.completion());
  client.cancel();
  EXPECT_TRUE(client.isCanceled());
  client.requestWithURL(url(server.url("/q")), answers.completion());
  // A new request clears the cancelled state; the flag does not stick to the client.
  EXPECT_FALSE(client.isCanceled());

  // Answers come in order on the client's queue, so a cancelled one would have come first.
  EXPECT_EQ(answers.wait(1).dictionary, Value::parse(R"({"ttl": 1})"));
  // Counting straight away could miss a late call. Once the last closure is destroyed nothing can
  // add an answer, so the count of 1 is conclusive.
  ASSERT_TRUE(test::runUntil([&] { return !answers.completionsAlive(); }));
  EXPECT_EQ(answers.count(), 1u);
}

TEST_F(NetworkClient, ACancelledClientStaysQuietAfterItIsGone) {
  const SilentPort silent;
  Answers answers;
  auto doomed = std::make_unique<KRPNetworkClient>();

  doomed->requestWithURL(url(silent.url("http", "/q")), answers.completion());
  doomed->cancel();
  // Destroys the client with its cancelled request barely wound down; the closure must still be
  // released, or the wait below runs out.
  doomed.reset();

  ASSERT_TRUE(test::runUntil([&] { return !answers.completionsAlive(); }));
  EXPECT_EQ(answers.count(), 0u);
}

TEST_F(NetworkClient, AClientThatIsGoneStillDeliversWhatItWasNotToldToDrop) {
  server.answer("/q", HttpServer::Reply{.body = R"({"ttl": 2})"});
  Answers answers;
  auto released = std::make_unique<KRPNetworkClient>();

  released->requestWithURL(url(server.url("/q")), answers.completion());
  // Only the missing cancel() sets this apart from the test above: destruction alone does not drop
  // a pending answer.
  released.reset();

  EXPECT_EQ(answers.wait().dictionary, Value::parse(R"({"ttl": 2})"));
}

TEST_F(NetworkClient, InvalidatedClientSendsNothingAndNeverCallsBack) {
  const SilentPort silent;
  Answers answers;

  client.requestWithURL(url(silent.url("http", "/q")), answers.completion());
  client.invalidAndCancel();
  // Invalidation is lasting, unlike cancel(): this request must neither reach the server nor keep
  // its closure, since a kept one would fail the wait below.
  client.requestWithURL(url(server.url("/q")), answers.completion());

  ASSERT_TRUE(test::runUntil([&] { return !answers.completionsAlive(); }));
  EXPECT_EQ(answers.count(), 0u);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(NetworkClient, ACompletionMayCancelItsOwnClient) {
  server.answer("/q", HttpServer::Reply{.body = R"({"ttl": 3})"});
  std::promise<bool> cancelled;

  client.requestWithURL(url(server.url("/q")),
                        [&](std::optional<Value>, std::optional<HttpResponse>, std::optional<Error>) {
                          // Runs inside the client's own callback, so a cancel() that waited for
                          // that callback to end would deadlock and show up as a timeout below.
                          client.cancel();
                          cancelled.set_value(client.isCanceled());
                        });

  auto done = cancelled.get_future();
  ASSERT_EQ(done.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(done.get());
}

}  // namespace
}  // namespace brio
