#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/global_manager.h>
#include <brio/media_vocabulary.h>
#include <brio/player.h>
#include <brio/player_modules.h>
#include <brio/registry.h>

#include "manager/manager_internals.h"
#include "platform/core_errors.h"
#include "platform/core_keys.h"
#include "platform/value.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "settings/settings_manager.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "tests/e2e/app.h"
#include "tests/support/child_process.h"
#include "tests/support/live_origin.h"
#include "tests/support/wait.h"

// How a stream's SDK parameters, the settings and the app's strategy answers shape a real play: on the engine,
// from loopback origins. A server describes a stream as a document whose variants each carry their parameters; the
// stories install such a document as the player's stream, as the library does with the one it builds from a public
// description.

namespace brio {
namespace {

using test::App;
using test::LiveOrigin;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr int64_t kTimedOut = -499796;

using test::setStreamDocument;

/// What the engine was handed under a core key.
int64_t engineValue(const App& app, int32_t coreKey) {
  return internalsOf(*app.player).player()->getInt64ValueForKey(coreKey);
}

/// A numbered option as the player keeps it for the engine; null when it keeps none.
Value optionValue(const App& app, OptionId identifier) {
  const auto option = internalsOf(*app.player).player()->optionForIdentifier(identifier);
  const auto* value = option ? std::get_if<Value>(&option->value()) : nullptr;
  return value ? *value : Value();
}

Value document(Value urls, const Value& sdkParams, Value common = Value::object()) {
  return test::streamDocument(std::move(urls), sdkParams, std::move(common));
}

Value flvAt(const LiveOrigin& origin) { return Value{{KRPMediaFormatTypeFLV, origin.url(LiveOrigin::kLiveFlv)}}; }

/// A process-wide setting, put back when the story ends.
class ScopedSetting {
 public:
  ScopedSetting(std::string key, Value value) : key_(std::move(key)) {
    KRPSettingsManager::defaultManager().updateSettingValue(std::move(value), key_);
  }
  ~ScopedSetting() { KRPSettingsManager::defaultManager().updateSettingValue(nullptr, key_); }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  std::string key_;
};

TEST(Configuration, TheStreamsNetworkTimeoutEndsAnUnansweredRequest) {
  LiveOrigin origin;
  origin.hang();
  App app;
  // The app's own time-out is long; the stream's parameter, in microseconds, replaces it at every play.
  BrioPlayerConfiguration configuration;
  configuration.networkTimeoutMs = 120'000;
  app.player->setConfig(configuration);
  setStreamDocument(app, document(flvAt(origin), {{"NetworkTimeout", 1'500'000}}));
  app.player->play();

  ASSERT_TRUE(test::runUntil([&] { return !app.observer->errorCodes().empty(); }));
  EXPECT_EQ(app.observer->errorCodes().front(), kTimedOut);
  EXPECT_EQ(engineValue(app, core_key::NetworkTimeout), 1'500'000);
  EXPECT_FALSE(origin.requests().empty()) << "the request was sent and never answered";
  EXPECT_EQ(app.observer->firstVideoFrames, 0);
}

TEST(Configuration, TheStreamsMaximumCacheBoundsTheEnginesBufferOverTheSetting) {
  LiveOrigin origin;
  origin.flood();
  const ScopedSetting setting("live_sdk_max_cache_seconds", 6);
  App app;
  setStreamDocument(app, document(flvAt(origin), {{"MaxCacheSeconds", 2}}));
  app.player->play();
  ASSERT_TRUE(app.waitForFirstFrame());
  EXPECT_EQ(app.player->maxCacheDurationInSeconds(), 2);

  // The origin sends as fast as it is read: the buffer fills to its bound at once and stays there.
  int64_t most = 0;
  const auto watch = [&] { most = std::max(most, app.player->currentBufferInMilliSeconds()); };
  ASSERT_TRUE(test::runUntil([&] {
    watch();
    return most >= 1'800;
  }));
  // Played on for two seconds it holds no more than the bound; one packet and reordered pictures may stretch it a
  // little. (The bytes the origin has sent can't tell: the loopback socket buffers megabytes of them.)
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  ASSERT_TRUE(test::runUntil([&] {
    watch();
    return std::chrono::steady_clock::now() >= until;
  }));
  EXPECT_LE(most, 2'400);
}

TEST(Configuration, AQuicSuggestionPlaysOverTcpFromThePortTheServerGives) {
  LiveOrigin origin;
  App app;
  // A QUIC variant is moved to port 80; the server names the origin's port for plain HTTP.
  setStreamDocument(app,
                    document(flvAt(origin), {{"SuggestProtocol", KRPMediaProtocolTypeQUIC}},
                             {{"http_ports", {{KRPMediaSourceTypeMain, {{KRPMediaProtocolTypeTCP, origin.port()}}}}}}));
  app.player->play();

  ASSERT_TRUE(app.waitForFirstFrame()) << ::testing::PrintToString(app.observer->errorCodes());
  EXPECT_THAT(app.observer->errorCodes(), Contains(core_error::ProtocolUnsupported)) << "QUIC was tried first";
  EXPECT_FALSE(origin.requests().empty());
  ASSERT_TRUE(test::runUntil([&] { return !app.observer->recordsOf("first_frame").empty(); }));
  EXPECT_EQ(textAt(app.observer->recordsOf("first_frame").back(), "play_protocol"), KRPMediaProtocolTypeTCP);
  EXPECT_EQ(app.player->state(), KRPManagerStatePlaying);
}

/// A stream whose group has an FLV variant and a low-latency RTS one, and suggests RTS.
Value rtsSuggestingDocument(const LiveOrigin& origin, Value sdkParams = Value::object()) {
  sdkParams["SuggestFormat"] = KRPMediaFormatTypeLLS;
  return document({{KRPMediaFormatTypeFLV, origin.url(LiveOrigin::kLiveFlv)},
                   {KRPMediaFormatTypeLLS, origin.url("/live/stream.sdp")}},
                  sdkParams);
}

/// The RTS fallback code of the play's first-frame record, once there is one; -2 without.
int64_t fallbackCodeAtFirstFrame(const App& app) {
  if (!test::runUntil([&] { return !app.observer->recordsOf("first_frame").empty(); })) return -2;
  const Value record = app.observer->recordsOf("first_frame").back();
  EXPECT_EQ(textAt(record, "play_format"), KRPMediaFormatTypeFLV);
  return int64At(record, "fallback_type").value_or(-2);
}

TEST(Configuration, AnRtsSuggestionThatTheBusinessNeverChosePlaysFlv) {
  LiveOrigin origin;
  App app;
  setStreamDocument(app, rtsSuggestingDocument(origin));
  app.player->play();

  ASSERT_TRUE(app.waitForFirstFrame()) << ::testing::PrintToString(app.observer->errorCodes());
  EXPECT_EQ(fallbackCodeAtFirstFrame(app), 14);
  for (const auto& request : origin.requests()) EXPECT_EQ(request.path, LiveOrigin::kLiveFlv);
}

TEST(Configuration, TheAppsStrategyAnswersShapeTheRealPlay) {
  struct Request {
    std::string command;
    Value info;
  };
  // Outlives the player, which asks again when it stops.
  std::vector<Request> requests;
  LiveOrigin origin;
  App app;
  app.player->setStrategyInfoRequest([&](const std::string& command, const Value& info) -> Value {
    requests.push_back({command, info});
    if (command == "getUdpProbeResult") return {{"support_udp", 0}};
    // A text where a number belongs is passed over; the number is applied.
    if (command == "playConfigWithKey") return {{"hurry_type", 2}, {"catch_speed", "fast"}};
    return nullptr;
  });
  setStreamDocument(app, rtsSuggestingDocument(origin, {{"EnableLowLatencyFLV", 1}}));
  app.player->play();

  ASSERT_TRUE(app.waitForFirstFrame()) << ::testing::PrintToString(app.observer->errorCodes());
  EXPECT_EQ(fallbackCodeAtFirstFrame(app), 7) << "the app found UDP unusable";
  EXPECT_EQ(optionValue(app, option::HurryType), Value(2));
  EXPECT_NE(optionValue(app, option::HurrySpeed), Value("fast"));

  std::vector<std::string> commands;
  for (const auto& request : requests) commands.push_back(request.command);
  EXPECT_THAT(commands, Contains("startPlaySession"));
  const auto probe = std::ranges::find(requests, std::string("getUdpProbeResult"), &Request::command);
  ASSERT_NE(probe, requests.end());
  EXPECT_EQ(probe->info, (Value{{"host", "127.0.0.1"}, {"ipCount", 1}})) << "the RTS variant's host";
  const auto bundle = std::ranges::find(requests, std::string("getConfigAndStrategyBundle"), &Request::command);
  ASSERT_NE(bundle, requests.end()) << "asked for a stream with an RTS variant";
  EXPECT_EQ(bundle->info, (Value{{"sdkType", 2}}));
  const auto playConfig = std::ranges::find(requests, std::string("playConfigWithKey"), &Request::command);
  ASSERT_NE(playConfig, requests.end()) << "asked for a low-latency FLV variant";
  EXPECT_EQ(textAt(playConfig->info, "krp_strategy_info_request_key"), "live_sdk_start_play_buffer_thres");
}

TEST(Configuration, APlayingIntervalGivesPeriodicPlayingRecords) {
  LiveOrigin origin;
  App app;
  setStreamDocument(app, document(flvAt(origin), {{"PlayingIntervalMs", 1'000}}));
  app.player->play();
  ASSERT_TRUE(app.waitForFirstFrame());

  ASSERT_TRUE(test::runUntil([&] { return app.observer->recordCount("playing") >= 2; }))
      << ::testing::PrintToString(app.observer->records());
  EXPECT_EQ(app.player->state(), KRPManagerStatePlaying);
  EXPECT_THAT(app.observer->errorCodes(), IsEmpty());
}

TEST(Configuration, AnAdaptiveStreamStepsDownWhenItsOriginIsThrottled) {
  LiveOrigin hd;
  LiveOrigin sd;
  App app;
  auto data = test::hdAndSd(hd.url(LiveOrigin::kLiveFlv), sd.url(LiveOrigin::kLiveFlv));
  data.enableABR = true;
  app.player->setPlayStreamData(data);
  app.player->play();
  ASSERT_TRUE(app.waitForFirstFrame());
  ASSERT_THAT(sd.requests(), IsEmpty()) << "the stream starts at its default, HD";

  // A third of the media's own pace: the buffer runs dry.
  hd.throttle(0.3);
  ASSERT_TRUE(test::runUntil([&] { return !app.observer->resolutionSwitches().empty(); }))
      << ::testing::PrintToString(app.observer->errorCodes());
  EXPECT_EQ(app.observer->resolutionSwitches().back().resolution, BrioPlayerResolutionSD);
  EXPECT_GT(app.observer->stallStarts, 0);
  const int64_t sentAtSwitch = sd.bytesSent();
  ASSERT_TRUE(test::runUntil([&] { return sd.bytesSent() > sentAtSwitch + 1'000'000; }))
      << "the lower rendition plays on";
  EXPECT_EQ(app.player->state(), KRPManagerStatePlaying);
  EXPECT_EQ(app.observer->firstVideoFrames, 1) << "no restart";
}

// ---- With registered modules ------------------------------------------------------------------------------------
// Modules install themselves when the first player and the global manager are made, once per process: the story
// runs in a process of its own, started before anything else there.

/// What the test modules heard, from whichever thread called them.
struct Heard {
  std::mutex mutex;
  std::vector<std::string> commands;
  std::vector<Value> playInformation;
};
Heard& heard() {
  static Heard instance;
  return instance;
}
/// What the stream-IO module hands out as its protocol handle, and the value number it is asked under.
int protocolHandle = 0;
constexpr uint64_t kProtocolHandleValue = 50007;

/// A strategy service: answers nothing, writes down every request.
class StrategyModule : public KRPManagerModule {
 public:
  void install(KRPManager&, KRPManagerHooks& hooks) override {
    hooks.strategyInfoRequest = [](KRPManager&, const std::string& command, const Value&) -> Value {
      std::lock_guard lock(heard().mutex);
      heard().commands.push_back(command);
      return nullptr;
    };
  }
};

/// A stream-IO module that starts, offers its handle and writes down the play information of every stream.
class StreamIOModule : public BrioPlayerGlobalModule {
 public:
  void install(BrioPlayerGlobalManager&, BrioPlayerGlobalHooks& hooks) override {
    hooks.ferrowStart = [](const Value&) -> int64_t { return 0; };
    hooks.ferrowGetValue = [](uint64_t number, std::optional<std::string_view> key) -> Value {
      return number == kProtocolHandleValue && !key ? BrioPlayerPointerValue(&protocolHandle) : Value();
    };
    hooks.ferrowPrepare = [](std::optional<std::string_view>, std::string_view playInfo) {
      std::lock_guard lock(heard().mutex);
      heard().playInformation.push_back(parseJsonObject(playInfo));
    };
  }
};

void playWithTheModules() {
  registry::provide(kTZNModuleInstaller, [] { return std::make_shared<StrategyModule>(); });
  registry::provide<BrioPlayerGlobalModule>(kFerrowModuleInstaller, [] { return std::make_shared<StreamIOModule>(); });
  auto& global = BrioPlayerGlobalManager::defaultManager();
  global.enableUseFerrow = true;
  global.start();
  EXPECT_TRUE(global.ferrowStartSuccess());

  LiveOrigin origin;
  {
    bool appAsked = false;
    App app;
    app.player->setStrategyInfoRequest([&appAsked](const std::string&, const Value&) -> Value {
      appAsked = true;
      return nullptr;
    });
    setStreamDocument(app, document(flvAt(origin), {{"EnableUseTZN", 1}, {"FerrowConfig", {{"EnableFerrow", 1}}}}));
    app.player->play();
    EXPECT_TRUE(test::runUntil([] {
      std::lock_guard lock(heard().mutex);
      return !heard().playInformation.empty();
    }));
    app.player->stop();
    // A stream that uses the strategy service asks the service instead of the app.
    EXPECT_FALSE(appAsked);
  }
  global.stop();

  std::lock_guard lock(heard().mutex);
  EXPECT_THAT(heard().commands, Contains("startPlaySession"));
  EXPECT_THAT(heard().commands, Contains("getUdpProbeResult"));
  EXPECT_THAT(heard().commands, Contains("stopPlaySession"));
  ASSERT_FALSE(heard().playInformation.empty());
  const Value& information = heard().playInformation.front();
  // The proxy is handed the origin's stream, at the port of plain HTTP.
  EXPECT_THAT(textAt(information, "url").value_or(""),
              AllOf(StartsWith("http://127.0.0.1:80/"), HasSubstr(LiveOrigin::kLiveFlv)))
      << writeJson(information);
  EXPECT_EQ(textAt(information, "suggest_protocol"), KRPMediaProtocolTypeTCP);
  EXPECT_TRUE(hasMember(information, "http_headers"));
}

TEST(ConfigurationWithModules, TheModulesSeeTheStrategyRequestsAndThePlayInformation) {
  test::expectCleanInChildProcess(playWithTheModules);
}

}  // namespace
}  // namespace brio
