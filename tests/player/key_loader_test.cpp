/*
 * Runs the key loader against a local HTTPS server, with scripted loading requests in place of the
 * system player's. A request goes in on a global queue; the loader declines it or takes it on,
 * then posts its message to the player's token URL and finishes it with the key or an error. The
 * tests run the main loop while they wait. They then compare what the server received, what the
 * request was given, which errors reached the player and which lines were logged.
 */
#include "player/key_loader.h"

#include <future>
#include <mutex>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <brio/log_manager.h>

#include "platform/dispatch_queue.h"
#include "platform/value.h"
#include "support/errors.h"
#include "tests/support/http_server.h"
#include "tests/support/scripted/scripted_engine.h"
#include "tests/support/wait.h"

namespace brio {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Keeps the loader's lines. The writer is chosen once per process, so every test shares it and clears it first.
class DrmLog : public BrioPlayerLogWriter {
 public:
  // The local static runs the set-up once, on first use, and keeps its own reference, so the
  // returned reference stays valid for later tests. The writer is registered before logging is
  // initialised, so that it can be found then.
  static DrmLog& shared() {
    static const auto instance = [] {
      auto made = std::make_shared<DrmLog>();
      registry::provide<BrioPlayerLogWriter>(kLogWriterComponent, [made] { return made; });
      BrioPlayerLogManager::initMirkLog();
      return made;
    }();
    return *instance;
  }

  void writeLogLevel(uint64_t, std::string_view tag, const char* fileName, int32_t, const char* function,
                     const LogBlock& logBlock) override {
    // Lines of other tags are dropped before their block runs, so their text is not even built.
    if (tag != "brioplayer_drm") return;
    const std::scoped_lock lock(mutex_);
    // The block runs while the lock is held. It must not log under this tag itself, since the
    // mutex is not recursive.
    lines_.push_back(logBlock());
    origins_.push_back(fmt::format("{} {}", fileName, function ? function : "(none)"));
  }

  // Returns a copy, because other threads may add lines while a test examines the result.
  std::vector<std::string> lines() const {
    const std::scoped_lock lock(mutex_);
    return lines_;
  }
  /// "file operation" of each line.
  std::vector<std::string> origins() const {
    const std::scoped_lock lock(mutex_);
    return origins_;
  }
  void clear() {
    const std::scoped_lock lock(mutex_);
    lines_.clear();
    origins_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::string> origins_;
};

class DrmPlayer : public KRPPlayerController {
 public:
  void playerVideoSizeDidChange(const void*, Size) override {}
  void playerDidStartStallingWithReason(const void*, int64_t) override {}
  void playerItemStatusDidChange(const void*, int64_t) override {}
  void playerDidStopStalling(const void*) override {}
  void recieveError(const Error& error) override { errors.push_back(error); }
  std::optional<Bytes> getDRMCertificateData() override { return certificate; }
  std::optional<std::string> getDRMTokenUrl() override { return tokenUrl; }

  // These two answers are plain fields without a lock. Tests change them only before handing over
  // a request or after the loader has answered.
  std::optional<Bytes> certificate = Bytes{0xCE, 0x27};
  std::optional<std::string> tokenUrl;
  std::vector<Error> errors;
};

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Members are destroyed in reverse order, so the fixture lets go of its loader first, then the
// player, and the server last. The constructor's body runs once the server exists, which is what
// makes its URL available there.
class KeyLoader : public testing::Test {
 protected:
  KeyLoader() {
    DrmLog::shared().clear();
    player->tokenUrl = server.url("/license?token=s3cret");
  }

  /// Hands `request` to the loader as the system player does, on the high-priority global queue, and waits for the
  /// answer while running the main loop.
  bool load(const std::shared_ptr<ResourceLoadingRequest>& request) {
    // Holds three states: -1 while there is no answer, 0 for declined and 1 for taken on. A bool
    // could not tell "not yet" from "declined".
    std::atomic<int> answer = -1;
    globalQueue(QueuePriority::High).async([&] { answer = loader->shouldWaitForLoadingOfRequestedResource(request); });
    EXPECT_TRUE(test::runUntil([&] { return answer >= 0; }));
    return answer == 1;
  }

  std::shared_ptr<test::ScriptedLoadingRequest> keyRequest(std::string url = "skd://content.example/key-1") {
    return std::make_shared<test::ScriptedLoadingRequest>(std::move(url), bytes("spc-message"));
  }

  test::HttpServer server{test::HttpServer::Https};
  std::shared_ptr<DrmPlayer> player = std::make_shared<DrmPlayer>();
  // The server's certificate is not known to the system, so the session is given the test
  // authority's certificate to trust.
  std::shared_ptr<BrioPlayerFairPlayLoaderDelegate> loader = std::make_shared<BrioPlayerFairPlayLoaderDelegate>(
      player, HttpSessionConfiguration{.trustedCertificates = test::testAuthority().certificate});
};

TEST_F(KeyLoader, PostsTheKeyRequestAndHandsBackTheKey) {
  server.answer("/license", {.body = "ckc-key", .contentType = "application/octet-stream"});
  // Long enough to carry the certificate hash at bytes 152 to 171.
  Bytes message(180);
  // Each byte equals its index, so the 20 hash bytes run from 0x98 (152) to 0xab (171). That is
  // the hex text expected in the log below.
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i);
  const auto request = std::make_shared<test::ScriptedLoadingRequest>("skd://content.example/key-1", message);
  EXPECT_TRUE(load(request));
  // Finishing the request and leaving the connecting state are separate events, so both are
  // awaited before anything is checked.
  ASSERT_TRUE(test::runUntil([&] { return request->isFinished() && !loader->isConnecting(); }));

  EXPECT_EQ(request->finishError(), std::nullopt);
  EXPECT_EQ(request->respondedData(), bytes("ckc-key"));
  // The content identifier is the key URL's host, without a terminator.
  EXPECT_EQ(request->keyRequestArguments(), std::pair(Bytes{0xCE, 0x27}, bytes("content.example")));
  const auto received = server.requests();
  ASSERT_EQ(received.size(), 1U);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].path, "/license");
  EXPECT_EQ(received[0].body, std::string(message.begin(), message.end()));
  EXPECT_EQ(received[0].headers.at("Content-Type"), "application/octet-stream");
  EXPECT_EQ(received[0].headers.at("Content-Length"), "180");
  EXPECT_TRUE(player->errors.empty());

  // The server is named, but its query, which carries the token, is not.
  const auto lines = DrmLog::shared().lines();
  EXPECT_THAT(lines, testing::Contains(fmt::format("going to send payload to URL https://127.0.0.1:{}/license, "
                                                   "payload length = 180",
                                                   server.port())));
  EXPECT_THAT(lines, testing::Contains("cert hash : 98999a9b9c9d9e9fa0a1a2a3a4a5a6a7a8a9aaab"));
  EXPECT_THAT(lines, testing::Each(Not(HasSubstr("s3cret"))));
  EXPECT_THAT(DrmLog::shared().origins(), testing::Each("key_loader.cpp getlicenseFromExpressPlay"));
}

TEST_F(KeyLoader, DeclinesWhatItCannotServe) {
  struct Case {
    const char* name;
    std::string url;
    bool certificate;
    bool tokenUrl;
    const char* logged;
  };
  const Case cases[] = {
      {"another scheme", "https://content.example/key", true, true, "drm url not contain skd, url is https://"},
      {"no certificate", "skd://content.example/key", false, true, "drm certificateData is nil"},
      {"no key server", "skd://content.example/key", true, false, "drm token url is nil"},
  };
  for (const auto& [name, url, certificate, tokenUrl, logged] : cases) {
    SCOPED_TRACE(name);
    DrmLog::shared().clear();
    // Saved and put back in every round, so that each case lacks just the one thing it names.
    const auto saved = std::pair(player->certificate, player->tokenUrl);
    if (!certificate) player->certificate.reset();
    if (!tokenUrl) player->tokenUrl.reset();
    const auto request = keyRequest(url);
    EXPECT_FALSE(load(request));
    // Declining leaves the request open; finishing it as well would answer it twice.
    EXPECT_FALSE(request->isFinished());
    EXPECT_THAT(DrmLog::shared().lines(), testing::Contains(HasSubstr(logged)));
    std::tie(player->certificate, player->tokenUrl) = saved;
  }
  // None of the three cases may reach the server or count as a player error. Only the log tells
  // them apart.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(player->errors.empty());
}

// Without a message there is nothing to post, so the request is declined, but unlike the cases
// above the player also hears of it. The error may arrive after the answer, hence the wait.
TEST_F(KeyLoader, AMissingKeyRequestMessageIsReportedAndDeclined) {
  const auto request = std::make_shared<test::ScriptedLoadingRequest>("skd://content.example/key", std::nullopt);
  EXPECT_FALSE(load(request));
  ASSERT_TRUE(test::runUntil([&] { return !player->errors.empty(); }));
  EXPECT_THAT(player->errors, ElementsAre(errorWithCode(-500001, Value{{"error", "request bytes is nil"}})));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(KeyLoader, AKeyServerRefusalFailsTheRequest) {
  server.answer("/license", {.status = 403, .body = "denied-body"});
  const auto request = keyRequest();
  // The request is taken on, because the refusal is known only once the server has replied.
  EXPECT_TRUE(load(request));
  ASSERT_TRUE(test::runUntil([&] { return request->isFinished() && !player->errors.empty(); }));

  const auto error = request->finishError();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, "kBrioPlayerErrorDomainFairPlay");
  EXPECT_EQ(error->code, -500002);
  const std::string description = textAt(error->userInfo, "description").value_or("");
  // The status helps to find the cause and is kept. The reply's body and the URL's token must not
  // leak into an error that the app may log.
  EXPECT_THAT(description, HasSubstr("403"));
  EXPECT_THAT(description, Not(HasSubstr("denied-body")));
  EXPECT_THAT(description, Not(HasSubstr("s3cret")));
  EXPECT_TRUE(request->respondedData().empty());
  EXPECT_THAT(player->errors, ElementsAre(*error));
}

TEST_F(KeyLoader, AnUnreachableKeyServerFailsTheRequestWithTheTransportError) {
  test::ClosedPort closed;
  player->tokenUrl = closed.url("https", "/license");
  const auto request = keyRequest();
  EXPECT_TRUE(load(request));
  ASSERT_TRUE(test::runUntil([&] { return request->isFinished() && !player->errors.empty(); }));
  ASSERT_TRUE(request->finishError());
  // The transport error is handed on as it is, not replaced by the code used for a refusal, so the
  // app can tell an unreachable server from one that said no.
  EXPECT_TRUE(isHttpError(*request->finishError(), HttpErrorCode::CannotConnectToHost));
  EXPECT_THAT(player->errors, ElementsAre(*request->finishError()));
  EXPECT_FALSE(loader->isConnecting());
}

TEST_F(KeyLoader, ARequestWhileAnotherIsInFlightIsFinishedWithAnError) {
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  const auto arrived = std::make_shared<std::atomic<int>>(0);
  // The handler holds its own copies of the counter and the future. If an assertion ends the test
  // early, destroying the promise makes the future ready, so the handler does not stay blocked.
  server.answer("/license", [arrived, released](const test::ReceivedRequest&) {
    ++*arrived;
    released.wait();
    return test::HttpServer::Reply{.body = "ckc-key"};
  });

  const auto first = keyRequest();
  EXPECT_TRUE(load(first));
  // Waiting for the arrival at the server proves that the first request is really in flight before
  // the second is made.
  ASSERT_TRUE(test::runUntil([&] { return *arrived == 1; }));
  EXPECT_TRUE(loader->isConnecting());

  const auto second = keyRequest("skd://content.example/key-2");
  EXPECT_TRUE(load(second)) << "taken on, and finished at once";
  // No loop is run before this check: the second request must be finished by the time the loader
  // has answered.
  ASSERT_TRUE(second->isFinished());
  EXPECT_TRUE(second->finishError());
  EXPECT_EQ(second->finishCount(), 1);

  release.set_value();
  // The third request may go out only after the connecting state has ended; before that it would
  // be refused like the second.
  ASSERT_TRUE(test::runUntil([&] { return first->isFinished() && !loader->isConnecting(); }));
  EXPECT_EQ(first->finishError(), std::nullopt);
  EXPECT_EQ(first->respondedData(), bytes("ckc-key"));

  // Once the first answer is handled, the next request goes out again.
  const auto third = keyRequest("skd://content.example/key-3");
  EXPECT_TRUE(load(third));
  ASSERT_TRUE(test::runUntil([&] { return third->isFinished(); }));
  EXPECT_EQ(third->finishError(), std::nullopt);
  // Two arrivals for three requests show that the second never reached the server. The third is
  // not held up, because the shared future stays ready once it is set.
  EXPECT_EQ(*arrived, 2);
  EXPECT_TRUE(player->errors.empty()) << "the refused request is not the player's failure";
}

TEST_F(KeyLoader, RenewalIsHandledLikeLoading) {
  server.answer("/license", {.body = "renewed"});
  const auto request = keyRequest();
  std::atomic<int> answer = -1;
  // The hand-over is written out here because load() calls the loading entry point, not the
  // renewal one.
  globalQueue(QueuePriority::High).async([&] { answer = loader->shouldWaitForRenewalOfRequestedResource(request); });
  ASSERT_TRUE(test::runUntil([&] { return answer >= 0 && request->isFinished(); }));
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(request->respondedData(), bytes("renewed"));
}

}  // namespace
}  // namespace brio
