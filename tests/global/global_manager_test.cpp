/*
 * Drives the global manager through recording modules placed in the registry, and checks its start
 * and stop order, its merging of configurations, its lookups by key, its network numbers and the C
 * log callback. The fixture's two modules append to one shared Calls, and the order of names there
 * is what most lifecycle tests compare. managerWithModule registers the installers before it
 * builds the manager, and TearDown takes them out again. The log callback stories run in child
 * processes, since the first callback set holds for the rest of a process.
 */
#include <mutex>
#include <vector>

#include <gmock/gmock.h>

#include <brio/global_manager.h>

#include "platform/reachability.h"
#include "platform/value.h"
#include "player/option.h"
#include "support/tool.h"
#include "tests/support/child_process.h"
#include "tests/support/fixed_network.h"
#include "tests/support/log_capture.h"

// Each test runs in a process of its own: the log callback, the bridge's option and the shared manager are
// process-wide and set once.

namespace brio {
namespace {

using test::FixedReachability;
using testing::ElementsAre;
using testing::IsEmpty;

/// What the module's extension points were asked, in order.
struct Calls {
  // Both modules write to this one list, so the order of stream module calls relative to network
  // monitor calls can be checked as well.
  std::vector<std::string> names;
  // Arguments are kept apart from the names: this grows with each "start" entry and `values` with
  // each "setValue" entry.
  std::vector<Value> startConfigs;
  std::vector<std::pair<int64_t, OptionValue>> values;
};

/// A module that supplies the extension points that `supplied` lists, and records their calls.
class RecordingModule : public BrioPlayerGlobalModule {
 public:
  // An answer of 0 counts as a successful start, and the 7 used below as a failed one. With
  // `suppliesStart` false the hook is left unset, and the manager has to fall back on its default.
  RecordingModule(std::shared_ptr<Calls> calls, int64_t startAnswer, bool suppliesStart)
      : calls_(std::move(calls)), startAnswer_(startAnswer), suppliesStart_(suppliesStart) {}

  void install(BrioPlayerGlobalManager&, BrioPlayerGlobalHooks& hooks) override {
    if (suppliesStart_) {
      // The hooks capture the shared record and the answer by value and not `this`, so they do not
      // depend on how long the module itself lives.
      hooks.ferrowStart = [calls = calls_, answer = startAnswer_](const Value& config) {
        calls->names.push_back("start");
        calls->startConfigs.push_back(config);
        return answer;
      };
    }
    hooks.ferrowSetValue = [calls = calls_](int64_t identifier, const OptionValue& value,
                                            std::optional<std::string_view> key) {
      // A key is added after a space, so an expected entry such as "setValue 50011" also states
      // that no key came with the call.
      calls->names.push_back("setValue " + std::to_string(identifier) + (key ? " " + std::string(*key) : ""));
      calls->values.emplace_back(identifier, value);
    };
    hooks.ferrowClose = [calls = calls_] { calls->names.push_back("close"); };
  }

 private:
  std::shared_ptr<Calls> calls_;
  int64_t startAnswer_;
  bool suppliesStart_;
};

// Fills in only the two monitor hooks, which RecordingModule leaves alone, so the two modules can
// be installed together.
class NetworkModule : public BrioPlayerGlobalModule {
 public:
  explicit NetworkModule(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}

  void install(BrioPlayerGlobalManager&, BrioPlayerGlobalHooks& hooks) override {
    hooks.startNetworkMonitor = [calls = calls_] { calls->names.push_back("startNetworkMonitor"); };
    hooks.stopNetworkMonitor = [calls = calls_] { calls->names.push_back("stopNetworkMonitor"); };
  }

 private:
  std::shared_ptr<Calls> calls_;
};

class GlobalManager : public testing::Test {
 protected:
  // Fixes the network at Wi-Fi, so the type handed to the module at start does not depend on the
  // machine that runs the tests.
  void SetUp() override { setReachability(std::make_shared<FixedReachability>(NetworkStatus::ReachableViaWiFi, 0)); }

  // The installers made by managerWithModule capture the fixture, so they have to leave the
  // registry before it is destroyed.
  void TearDown() override {
    registry::provide<BrioPlayerGlobalModule>(kFerrowModuleInstaller, nullptr);
    registry::provide<BrioPlayerGlobalModule>(kNetworkModuleInstaller, nullptr);
    setReachability(nullptr);
  }

  /// A manager built with a stream-IO module whose start answers `startAnswer`, and the network module.
  std::unique_ptr<BrioPlayerGlobalManager> managerWithModule(int64_t startAnswer = 0, bool suppliesStart = true) {
    // Every installation makes a new module over the same `calls`, so several managers in one test
    // add to a single record.
    registry::provide<BrioPlayerGlobalModule>(kFerrowModuleInstaller, [this, startAnswer, suppliesStart] {
      return std::make_shared<RecordingModule>(calls, startAnswer, suppliesStart);
    });
    registry::provide<BrioPlayerGlobalModule>(kNetworkModuleInstaller,
                                              [this] { return std::make_shared<NetworkModule>(calls); });
    return std::make_unique<BrioPlayerGlobalManager>();
  }

  std::shared_ptr<Calls> calls = std::make_shared<Calls>();
};

TEST_F(GlobalManager, WithTheModuleOffStartOnlyStartsTheNetworkMonitor) {
  const test::LogCapture logs;
  auto manager = managerWithModule();
  manager->start();
  manager->stop();
  // No call of the stream module appears here, not even close: with the switch off, neither start
  // nor stop reaches it.
  EXPECT_THAT(calls->names, ElementsAre("startNetworkMonitor", "stopNetworkMonitor"));
  EXPECT_THAT(logs.messages(), testing::Contains("BrioPlayerGlobalManager start, enable use ferrow:0"));
}

TEST_F(GlobalManager, TheAppsLogCallbackMayStopTheManagerFromTheStartLine) {
  auto manager = managerWithModule();
  // stop is entered here while start is still running, so start must not hold anything that stop
  // waits for when it writes this line.
  KRPTool::setOrvaCallback([&manager](unsigned long, const std::string&, const std::string& message) {
    if (message.starts_with("BrioPlayerGlobalManager start")) manager->stop();
  });
  manager->start();
  // The callback refers to the local `manager`, so it is taken out before that goes.
  KRPTool::setOrvaCallback(nullptr);
  // The nested stop comes first, which shows that the line is logged before start reaches the
  // network monitor. The start then carries on, and the monitor ends up started.
  EXPECT_THAT(calls->names, ElementsAre("stopNetworkMonitor", "startNetworkMonitor"));
}

TEST_F(GlobalManager, StartedModuleLearnsTheNetworkAndTheLogBridgeOnce) {
  auto manager = managerWithModule(0);
  // Kind 0 brings remote settings. The number 1 turns the switch on, and the unrelated entry has
  // no effect on it.
  manager->updateConfig(0, parseJsonObject(R"({"live_sdk_stream_should_start_ferrow":1,"other":"x"})"));
  ASSERT_TRUE(manager->enableUseFerrow);
  manager->start();
  EXPECT_TRUE(manager->ferrowStartSuccess());
  manager->stop();
  manager->start();  // Already started: only the monitor again.
  // The first four entries come from the first start, the next two from stop and the last from the
  // second start. On stop, the module is closed before the monitor ends.
  EXPECT_THAT(calls->names, ElementsAre("start", "setValue 50011", "setValue 50024", "startNetworkMonitor", "close",
                                        "stopNetworkMonitor", "startNetworkMonitor"));
  EXPECT_EQ(calls->startConfigs.at(0), manager->parseFerrowConfig());
  EXPECT_EQ(std::get<Value>(calls->values.at(0).second), Value(0));  // Wi-Fi.
  // The option's value is a variant: the network type travels as a Value and the function's
  // address as a bare pointer. std::get throws if the other alternative is held.
  EXPECT_EQ(std::get<void*>(calls->values.at(1).second), reinterpret_cast<void*>(&brio_player_global_log_callback));

  // The bridge's option goes to the module once per process, even through another manager.
  calls->names.clear();
  auto another = managerWithModule(0);
  another->enableUseFerrow = true;
  another->start();
  // 50024, which carried the log callback above, is absent this time, while the network type is
  // sent again to the newly started module.
  EXPECT_THAT(calls->names, ElementsAre("start", "setValue 50011", "startNetworkMonitor"));
}

TEST_F(GlobalManager, AModuleThatFailsToStartIsTriedAgainAtEachStart) {
  for (const bool suppliesStart : {true, false}) {  // A module without a start answers the default, -1.
    SCOPED_TRACE(suppliesStart ? "start answers 7" : "no start");
    calls->names.clear();
    auto manager = managerWithModule(7, suppliesStart);
    manager->enableUseFerrow = true;
    manager->start();
    manager->start();
    manager->stop();
    EXPECT_FALSE(manager->ferrowStartSuccess());
    // A failed start still passes on the network type and starts the monitor, but the log
    // callback's option, 50024, is held back.
    std::vector<std::string> once = {"setValue 50011", "startNetworkMonitor"};
    if (suppliesStart) once.insert(once.begin(), "start");
    std::vector<std::string> expected = once;
    // Two starts leave the same entries twice, since a failure is not remembered as a start.
    expected.insert(expected.end(), once.begin(), once.end());
    expected.push_back("stopNetworkMonitor");  // Never started, so never closed.
    EXPECT_EQ(calls->names, expected);
  }
}

TEST_F(GlobalManager, WithoutModulesEveryExtensionPointAnswersItsDefault) {
  BrioPlayerGlobalManager manager;
  manager.enableUseFerrow = true;
  manager.start();
  manager.stop();
  EXPECT_FALSE(manager.ferrowStartSuccess());
  EXPECT_EQ(manager.hook_ferrowStart(Value::object()), -1);
  EXPECT_TRUE(manager.hook_ferrowGetValue(50017, std::nullopt).is_null());
  // These calls have no answer to compare; the test is that they return when no module has
  // supplied the extension point.
  manager.hook_ferrowPrepare(std::nullopt, "{}");
  manager.hook_ferrowNotifyFinish("session", "");
  manager.hook_ferrowSetConfig(1, Value::object());
  manager.hook_ferrowSetValuePtr(Value(), nullptr);
  manager.hook_ferrowSetValue(*KRPOption::optionWithValue(Value(1), 50013), "session");
}

TEST_F(GlobalManager, ExtensionPointsPassTheirArgumentsToTheModule) {
  std::vector<std::string> seen;
  // Unlike RecordingModule, its hooks capture `this`, so they may be called only while the module
  // is alive. `seen` is declared before the manager and therefore outlives it.
  class Module : public BrioPlayerGlobalModule {
   public:
    explicit Module(std::vector<std::string>& seen) : seen_(seen) {}
    void install(BrioPlayerGlobalManager&, BrioPlayerGlobalHooks& hooks) override {
      hooks.ferrowPrepare = [this](std::optional<std::string_view> session, std::string_view info) {
        // An absent session is written as "-", which keeps it apart from an empty one.
        seen_.push_back("prepare " + std::string(session.value_or("-")) + " " + std::string(info));
      };
      hooks.ferrowNotifyFinish = [this](std::string_view session, std::string_view info) {
        seen_.push_back("finish " + std::string(session) + " [" + std::string(info) + "]");
      };
      hooks.ferrowGetValue = [](uint64_t number, std::optional<std::string_view> key) {
        return Value(std::to_string(number) + "/" + std::string(key.value_or("-")));
      };
      hooks.ferrowSetValue = [this](int64_t identifier, const OptionValue& value, std::optional<std::string_view> key) {
        seen_.push_back("set " + std::to_string(identifier) + "=" + writeJson(std::get<Value>(value)) + " " +
                        std::string(key.value_or("-")));
      };
    }

   private:
    std::vector<std::string>& seen_;
  };
  registry::provide<BrioPlayerGlobalModule>(kFerrowModuleInstaller, [&seen] { return std::make_shared<Module>(seen); });
  BrioPlayerGlobalManager manager;
  manager.hook_ferrowPrepare("s1", R"({"a":1})");
  manager.hook_ferrowPrepare(std::nullopt, "{}");
  manager.hook_ferrowNotifyFinish("s1", "");
  // The option is taken apart on the way: its number 50013 arrives as the identifier and its value
  // 1 as the value, which gives "set 50013=1 s1".
  manager.hook_ferrowSetValue(*KRPOption::optionWithValue(Value(1), 50013), "s1");
  EXPECT_EQ(manager.hook_ferrowGetValue(50018, "s1"), Value("50018/s1"));
  EXPECT_THAT(seen, ElementsAre(R"(prepare s1 {"a":1})", "prepare - {}", "finish s1 []", "set 50013=1 s1"));
}

TEST_F(GlobalManager, RemoteSwitchFollowsOnlyANumber) {
  struct Case {
    const char* settings;
    bool before;
    bool after;
  };
  // Only the number 1 turns the switch on; 0 and 2 both turn it off, so it is not a test for any
  // nonzero value. A string or an absent entry leaves it as it was. The string is tried from both
  // starting states, because from false alone "unchanged" would look the same as "turned off".
  const Case cases[] = {
      {R"({"live_sdk_stream_should_start_ferrow":1})", false, true},
      {R"({"live_sdk_stream_should_start_ferrow":0})", true, false},
      {R"({"live_sdk_stream_should_start_ferrow":2})", true, false},
      {R"({"live_sdk_stream_should_start_ferrow":"1"})", false, false},
      {R"({"live_sdk_stream_should_start_ferrow":"1"})", true, true},
      {R"({})", true, true},
  };
  BrioPlayerGlobalManager manager;
  for (const auto& c : cases) {
    manager.enableUseFerrow = c.before;
    manager.updateConfig(0, parseJsonObject(c.settings));
    EXPECT_EQ(manager.enableUseFerrow, c.after) << c.settings << " from " << c.before;
  }
  manager.enableUseFerrow = false;
  // Kind 1 replaces the app information, so the same key that works as a switch under kind 0 is
  // merely stored here.
  manager.updateConfig(1, parseJsonObject(R"({"live_sdk_stream_should_start_ferrow":1})"));  // Not remote settings.
  EXPECT_FALSE(manager.enableUseFerrow);
  EXPECT_EQ(manager.appInfo(), parseJsonObject(R"({"live_sdk_stream_should_start_ferrow":1})"));
  // Kind 2 is ignored, and the app information of the previous call stays in place.
  manager.updateConfig(2, parseJsonObject(R"({"a":1})"));
  EXPECT_EQ(manager.appInfo(), parseJsonObject(R"({"live_sdk_stream_should_start_ferrow":1})"));
  // Under kind 1 a value that is not an object clears the app information instead of keeping the
  // old one.
  manager.updateConfig(1, Value("not a dictionary"));
  EXPECT_TRUE(manager.appInfo().is_null());
}

TEST_F(GlobalManager, ModuleConfigurationOverlaysTheAppsIoConfigWithTheRemoteOne) {
  BrioPlayerGlobalManager manager;
  // With nothing set the result is an empty object, not null.
  EXPECT_EQ(manager.parseFerrowConfig(), Value::object());
  manager.setSelkoSettings(parseJsonObject(R"({"k":"v","live_sdk_io_config":{"B":3,"C":4}})"));
  EXPECT_EQ(manager.parseFerrowConfig(), manager.selkoSettings());  // Without app information, as it is.
  // Only live_sdk_io_config is taken from the app information, so "ignored" is dropped. The two
  // are merged key by key and the remote side wins: B is 2 for the app and 3 remotely, which gives
  // A 1, B 3 and C 4.
  manager.setAppInfo(parseJsonObject(R"({"live_sdk_io_config":{"A":1,"B":2},"ignored":1})"));
  EXPECT_EQ(manager.parseFerrowConfig(), parseJsonObject(R"({"k":"v","live_sdk_io_config":{"A":1,"B":3,"C":4}})"));
  // A remote entry of the wrong type counts as absent, so the app's own A and B come through
  // unchanged.
  manager.setSelkoSettings(parseJsonObject(R"({"live_sdk_io_config":"not a dictionary"})"));
  EXPECT_EQ(manager.parseFerrowConfig(), parseJsonObject(R"({"live_sdk_io_config":{"A":1,"B":2}})"));
}

TEST_F(GlobalManager, ValuesByKeyFollowTheirChainOrAnswerNothing) {
  BrioPlayerGlobalManager manager;
  struct Case {
    const char* settings;
    const char* appInfo;
    int64_t key;
    Value expected;
  };
  // The value of pcdn_container_conf is itself JSON written as a string, so it has to be parsed a
  // second time before h2p_cache can be found.
  const char* withCache = R"({"live_sdk_io_config":{"pcdn_container_conf":"{\"h2p_cache\":3}"}})";
  // Key 1 leads to h2p_cache and key 0 to watch_threshold, both inside the nested string of the
  // remote settings; key -1 leads to is_freeflow in the app information. Keys 2 and -2 lead
  // nowhere. The remaining rows break a chain at one step, by an inner array, broken text, an
  // object in place of the string or a string in place of an object, and each gives a null Value.
  const Case cases[] = {
      {withCache, "{}", 1, Value(3)},
      {withCache, "{}", 0, Value()},
      {withCache, "{}", 2, Value()},
      {R"({"live_sdk_io_config":{"pcdn_container_conf":"{\"watch_threshold\":\"x\"}"}})", "{}", 0, Value("x")},
      {R"({"live_sdk_io_config":{"pcdn_container_conf":"[1]"}})", "{}", 1, Value()},
      {R"({"live_sdk_io_config":{"pcdn_container_conf":"{broken"}})", "{}", 1, Value()},
      {R"({"live_sdk_io_config":{"pcdn_container_conf":{"h2p_cache":3}}})", "{}", 1, Value()},
      {R"({"live_sdk_io_config":"x"})", "{}", 1, Value()},
      {"{}", R"({"live_sdk_io_config":{"app_info":{"is_freeflow":1}}})", -1, Value(1)},
      {"{}", R"({"live_sdk_io_config":{"app_info":"x"}})", -1, Value()},
      {"{}", R"({"live_sdk_io_config":{"app_info":{"is_freeflow":1}}})", -2, Value()},
  };
  for (const auto& c : cases) {
    // Both sources are set anew for each row, so nothing is left over from the row before.
    manager.setSelkoSettings(parseJsonObject(c.settings));
    manager.setAppInfo(parseJsonObject(c.appInfo));
    EXPECT_EQ(manager.getValueByKey(c.key), c.expected) << c.settings << " " << c.appInfo << " key " << c.key;
  }
}

TEST_F(GlobalManager, NetworkTypeIsNumberedAsTheModuleExpects) {
  struct Case {
    NetworkStatus status;
    CellularGeneration generation;
    int64_t expected;
  };
  BrioPlayerGlobalManager manager;
  // The numbers do not rise with the generation: 4 gives 1, 2 gives 2, 3 gives 3 and 5 gives 4. A
  // cellular network of unknown generation, 0, is treated like the second, and no network at all
  // gives -1.
  for (const Case c : {Case{NetworkStatus::ReachableViaWiFi, 0, 0}, Case{NetworkStatus::ReachableViaWWAN, 4, 1},
                       Case{NetworkStatus::ReachableViaWWAN, 0, 2}, Case{NetworkStatus::ReachableViaWWAN, 2, 2},
                       Case{NetworkStatus::ReachableViaWWAN, 3, 3}, Case{NetworkStatus::ReachableViaWWAN, 5, 4},
                       Case{NetworkStatus::NotReachable, 0, -1}}) {
    // One manager serves all cases while the source is replaced under it, so it has to ask for the
    // current source on each call instead of keeping the first.
    setReachability(std::make_shared<FixedReachability>(c.status, c.generation));
    EXPECT_EQ(manager.getCurrentNetworkType(), c.expected)
        << static_cast<int>(c.status) << " generation " << c.generation;
  }
}

/// Records what the observer hears, from whichever thread the bridge is called on.
class RecordingObserver : public BrioPlayerGlobalObserver {
 public:
  void onMonitorLog(const Value& log, std::string_view logType) override {
    std::lock_guard lock(mutex);
    // The type arrives as a view, so its text is copied to remain valid after the call.
    logs.emplace_back(log, std::string(logType));
  }
  std::mutex mutex;
  std::vector<std::pair<Value, std::string>> logs;
};

struct Line {
  int64_t level;
  std::string tag;
  std::string message;
  friend bool operator==(const Line&, const Line&) = default;
};

// The bridge keeps the first callback it is given for the process, so each of these stories runs in a process
// of its own.
TEST_F(GlobalManager, LogBridgeStaysSilentUntilTheFirstCallbackAndKeepsIt) {
  test::expectCleanInChildProcess([&] {
    auto& manager = BrioPlayerGlobalManager::defaultManager();
    auto observer = std::make_shared<RecordingObserver>();
    manager.setObserver(observer);

    // Until a callback has been set, both kinds of line are dropped, even the monitor log,
    // although its observer is already in place.
    brio_player_global_log_callback(BrioPlayerFerrowMonitorLog, R"({"a":1})", 2, 1);
    brio_player_global_log_callback(nullptr, "early", 2, 0);
    EXPECT_THAT(observer->logs, IsEmpty());

    std::vector<Line> first;
    std::vector<Line> second;
    manager.setOrvaCallback([&first](int64_t level, std::string_view tag, std::string_view message) {
      first.push_back({level, std::string(tag), std::string(message)});
    });
    // This second callback is taken without complaint but never called, as the empty `second`
    // shows below.
    manager.setOrvaCallback([&second](int64_t level, std::string_view tag, std::string_view message) {
      second.push_back({level, std::string(tag), std::string(message)});
    });

    // A last argument of 0 marks a plain line, which goes to the app's callback with its level and
    // a fixed tag. With 1 the text is JSON for the observer, which receives it wrapped under
    // "category".
    brio_player_global_log_callback(nullptr, "module line", 3, 0);
    // A plain line without text is still delivered, as "(null)"; a null text of the JSON kind is
    // dropped further down.
    brio_player_global_log_callback(nullptr, nullptr, 1, 0);
    brio_player_global_log_callback(BrioPlayerFerrowMonitorLog, R"({"a":1})", 2, 1);
    // Joining at once gives this entry a fixed place in the observer's list. Its type,
    // "other_type", is passed on as it stands.
    std::thread([] { brio_player_global_log_callback("other_type", R"({"b":[2]})", 2, 1); }).join();
    // The observer gets objects only: an array, broken text, a bare string and an object with a
    // byte that is not valid UTF-8 all go unheard.
    for (const char* dropped : {"[1]", "{broken", "\"text\"", "{\"bad\":\"\xff\"}"}) {
      brio_player_global_log_callback(BrioPlayerFerrowMonitorLog, dropped, 2, 1);
    }
    // A null type, a null text and the kind 2 are dropped too, so none of these three calls
    // appears in the lists compared below.
    brio_player_global_log_callback(nullptr, R"({"a":1})", 2, 1);
    brio_player_global_log_callback(BrioPlayerFerrowMonitorLog, nullptr, 2, 1);
    brio_player_global_log_callback(BrioPlayerFerrowMonitorLog, "other kind", 2, 2);

    EXPECT_THAT(first, ElementsAre(Line{3, "BrioPlayerGlobal", "module line"}, Line{1, "BrioPlayerGlobal", "(null)"}));
    EXPECT_THAT(second, IsEmpty());
    EXPECT_THAT(
        observer->logs,
        ElementsAre(std::pair(parseJsonObject(R"({"category":{"a":1}})"), std::string("live_client_ferrow_log")),
                    std::pair(parseJsonObject(R"({"category":{"b":[2]}})"), std::string("other_type"))));

    observer.reset();  // Held weakly: a gone observer hears nothing and breaks nothing.
    brio_player_global_log_callback(BrioPlayerFerrowMonitorLog, R"({"a":1})", 2, 1);
  });
}

TEST_F(GlobalManager, AFirstEmptyCallbackSilencesTheBridgeForGood) {
  test::expectCleanInChildProcess([&] {
    auto& manager = BrioPlayerGlobalManager::defaultManager();
    auto observer = std::make_shared<RecordingObserver>();
    manager.setObserver(observer);
    // An empty callback still counts as the first one, so the working callback set next has no
    // effect. The observer is silenced along with it, just as before any callback was set.
    manager.setOrvaCallback(nullptr);
    int heard = 0;
    manager.setOrvaCallback([&heard](int64_t, std::string_view, std::string_view) { ++heard; });
    brio_player_global_log_callback(nullptr, "line", 2, 0);
    brio_player_global_log_callback(BrioPlayerFerrowMonitorLog, R"({"a":1})", 2, 1);
    EXPECT_EQ(heard, 0);
    EXPECT_THAT(observer->logs, IsEmpty());
  });
}

}  // namespace
}  // namespace brio
