/*
 * Checks what the stream-IO module is told when playback goes through it. A recording module is
 * registered before the global manager is made, and its hooks append to one process-wide log that
 * the fixture clears for each test. A test enables the module on an item, starts playback, and
 * then compares the proxy URL given to the core with the play information in the log.
 */
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/global_manager.h>
#include <brio/registry.h>

#include "stream/playable_url_forms.h"
#include "tests/control/controller_story.h"

namespace brio::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kStreamURL[] = "http://live.test/live/stream.flv?abr_pts=500&token=t";

/// What the stream-IO module was told, process-wide like the module itself.
struct ModuleLog {
  struct Prepare {
    std::optional<std::string> sessionID;
    Value playInfo;
  };
  std::vector<Prepare> prepares;
  std::vector<std::string> finished;
  void clear() { *this = {}; }
};
ModuleLog& moduleLog() {
  static ModuleLog log;
  return log;
}

class RecordingModule : public BrioPlayerGlobalModule {
 public:
  void install(BrioPlayerGlobalManager&, BrioPlayerGlobalHooks& hooks) override {
    hooks.ferrowPrepare = [](std::optional<std::string_view> sessionID, std::string_view playInfo) {
      // Copies the views into owned values, because the log is read long after the hook has
      // returned.
      moduleLog().prepares.push_back(
          {sessionID ? std::optional<std::string>(*sessionID) : std::nullopt, parseJsonObject(playInfo)});
    };
    hooks.ferrowGetValue = [](uint64_t number, std::optional<std::string_view> key) -> Value {
      // Answers a single query, number 50017 without a key; the text turns up later as the item's
      // ferrowVersion.
      return number == 50017 && !key ? Value("2.4.1") : Value();
    };
    hooks.ferrowNotifyFinish = [](std::string_view sessionID, std::string_view info) {
      // Joins both parts with a bar, so "session-1" with empty information is logged as
      // "session-1|".
      moduleLog().finished.push_back(std::string(sessionID) + "|" + std::string(info));
    };
  }
};

/// The module has to be installed before the global manager is first made.
class ModuleEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    registry::provide<BrioPlayerGlobalModule>(kFerrowModuleInstaller,
                                              [] { return std::make_shared<RecordingModule>(); });
    (void)BrioPlayerGlobalManager::defaultManager();
  }
};
// Initialising this variable registers the environment before main runs. GoogleTest takes
// ownership of the pointer and calls SetUp ahead of the first test.
[[maybe_unused]] ::testing::Environment* const kModuleEnvironment =
    ::testing::AddGlobalTestEnvironment(new ModuleEnvironment);

class StreamIOHandoff : public ControllerStory {
 protected:
  StreamIOHandoff() { moduleLog().clear(); }

  void useModule(const std::string& url) {
    useItem(url);
    const auto preferences = item->preferences();
    preferences->enableFerrow = true;
    preferences->options = Value{{"FastOpenDuration", 2000}, {"SuggestProtocol", "tcp"}};
  }
};

TEST_F(StreamIOHandoff, PlaysThroughTheLocalProxyWithTheModuleTold) {
  useModule(kStreamURL);
  item->updateLiveStreamSessionID("session-1");
  delegate->ferrowParams = Value{{"scene", "feed"}, {"url", "replaced"}};
  resolver.answer("live.test", {.addresses = {"2001:db8::5"}});
  // Taken before play(), so that progress made during the start itself isn't missed by the wait.
  const Progress before = progress();
  controller->play();
  waitForProgressSince(before);

  const std::string played = playedURL();
  EXPECT_THAT(played, StartsWith(kFerrowProxyPrefix));
  const auto proxied = Url::parse(played);
  ASSERT_TRUE(proxied);
  // The stream's own URL travels as a query argument of the proxy URL and has to be read back out
  // of it.
  const auto stream = proxied->queryValue(kFerrowURLQueryName);
  ASSERT_TRUE(stream);
  // The module connects to the host itself, so the URL keeps its name; the start-up duration replaces the URL's.
  EXPECT_THAT(*stream, StartsWith("http://live.test:80/live/stream.flv?token=t"));
  EXPECT_THAT(*stream, Not(HasSubstr("abr_pts=500")));
  EXPECT_EQ(item->preferences()->finalUseFastOpenDuration, 2000);

  ASSERT_EQ(moduleLog().prepares.size(), 1u);
  const auto& [sessionID, playInfo] = moduleLog().prepares.front();
  EXPECT_EQ(sessionID, "session-1");
  // The delegate's extra "scene" is passed on, but its "url" must not displace the real one.
  EXPECT_EQ(textAt(playInfo, "scene"), "feed");
  EXPECT_THAT(textAt(playInfo, "url").value_or(""), StartsWith("http://live.test:80/live/stream.flv?token=t"));
  EXPECT_THAT(textAt(playInfo, "url").value_or(""), HasSubstr("abr_pts=2000"));
  // The resolved address goes to the module in a field of its own, with brackets because it is
  // IPv6.
  EXPECT_EQ(textAt(playInfo, "given_ips"), "[2001:db8::5]");
  EXPECT_EQ(textAt(playInfo, "suggest_protocol"), "tcp");
  EXPECT_EQ(int64At(playInfo, "is_rts"), 0);
  EXPECT_EQ(textAt(parseJsonObject(textAt(playInfo, "http_headers").value_or("")), "X-Session-ID"), "session-1");
  EXPECT_TRUE(item->preferences()->ferrowPlay);
  EXPECT_EQ(item->preferences()->ferrowVersion, "2.4.1");
}

TEST_F(StreamIOHandoff, HandsTheModuleTheHeadersAsTheyAreButNoLogLineShowsTheCredentials) {
  const LogCapture logs;
  useModule("http://live.test/live/stream.flv");
  item->updateLiveStreamSessionID("session-1");
  controller->extraRequestHeaderByUser =
      Headers{{"Authorization", "Bearer s3cret"}, {"cookie", "id=c00kie"}, {"User-Agent", "Brio Test"}};
  controller->shouldUseLiveDNS = false;
  controller->play();

  ASSERT_EQ(moduleLog().prepares.size(), 1u);
  const Value headers = parseJsonObject(textAt(moduleLog().prepares.front().playInfo, "http_headers").value_or(""));
  EXPECT_EQ(textAt(headers, "Authorization"), "Bearer s3cret");
  EXPECT_EQ(textAt(headers, "cookie"), "id=c00kie");
  EXPECT_EQ(textAt(headers, "User-Agent"), "Brio Test");
  // Shows that the line was logged at all; otherwise the two checks below would also pass on an
  // empty log.
  EXPECT_TRUE(logs.has("ferrow prepare playinfo"));
  EXPECT_FALSE(logs.has("s3cret"));
  EXPECT_FALSE(logs.has("c00kie"));
}

TEST_F(StreamIOHandoff, TellsTheModuleEvenWithoutASessionIdentifier) {
  useModule("http://live.test/live/stream.flv");
  controller->shouldUseLiveDNS = false;
  controller->play();
  ASSERT_EQ(moduleLog().prepares.size(), 1u);
  EXPECT_EQ(moduleLog().prepares.front().sessionID, std::nullopt);
  // Without a session identifier the play information is an empty object, yet the proxy is used
  // all the same.
  EXPECT_EQ(moduleLog().prepares.front().playInfo, Value::object());
  EXPECT_THAT(playedURL(), StartsWith(kFerrowProxyPrefix));
}

TEST_F(StreamIOHandoff, TellsTheModuleWhenAResetEndsTheSession) {
  useModule("http://live.test/live/stream.flv");
  item->updateLiveStreamSessionID("session-1");
  controller->shouldUseLiveDNS = false;
  controller->play();
  controller->retryWithResetPlayer();
  EXPECT_THAT(moduleLog().finished, ElementsAre("session-1|"));

  // Once the module is disabled for the item, a further stop notification adds nothing to the
  // list.
  item->preferences()->enableFerrow = false;
  controller->notifyStopToFerrow();
  EXPECT_THAT(moduleLog().finished, ElementsAre("session-1|"));
}

}  // namespace
}  // namespace brio::test
