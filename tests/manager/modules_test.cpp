#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include <brio/player_modules.h>

#include "tests/support/child_process.h"
#include "tests/support/manager_story.h"

namespace brio::test {
namespace {

using ::testing::ElementsAre;

class Modules : public ManagerStory {
 public:
  KRPManagerModules& modules() { return internals().modules; }

  /// Makes the app's strategy block answer `answer` and write down every request.
  void answerStrategyRequests(Value answer) {
    internals().strategyInfoRequest = [this, answer](const std::string& command, const Value& info) {
      requests.push_back({command, info});
      return answer;
    };
  }

  struct Request {
    std::string command;
    Value info;
  };
  std::vector<Request> requests;
};

// ---- Without modules ---------------------------------------------------------------------------------------------

TEST_F(Modules, AbsentModulesLogWhereTheirFeatureWasAskedFor) {
  struct Case {
    const char* line;
    std::function<void(KRPManagerModules&)> call;
  };
  const Case cases[] = {
      {"KRPManager: VR module unloaded...", [](auto& m) { m.hooking_configVRWithUserInfo(Value::object()); }},
      {"KRPManager: RTC playback module unloaded...",
       [](auto& m) { m.hooking_configRTCEngineWithUserInfo(Value::object()); }},
      {"KRPManager: SR module unloaded...",
       [](auto& m) { m.hooking_setupVideoProcessingWithUserInfo(Value::object()); }},
      {"KRPManager: SR module unloaded...", [](auto& m) { m.hooking_setupFilter(); }},
      {"KRPManager: QVL Filter unloaded...", [](auto& m) { m.hooking_setupQVLFilter(nullptr, nullptr); }},
      {"KRPManager: strategy list info unloaded...", [](auto& m) { m.hooking_configStrategyListInfo(); }},
      {"KRPManager: RTC filter parameter strategy unloaded...",
       [](auto& m) { EXPECT_TRUE(m.hooking_detectRTCUsability()); }},
      {"KRPManager: RTM codec filter unloaded...", [](auto& m) { EXPECT_TRUE(m.hooking_detectRTMCodecSupported()); }},
  };
  for (const auto& c : cases) {
    logs.clear();
    c.call(modules());
    EXPECT_EQ(logs.count(1, c.line), 1u) << c.line;
  }

  logs.clear();
  modules().hooking_enableVideoFilterByType(11, true);
  EXPECT_TRUE(logs.has(2, "enableVideoFilterByType to 1"));
  // The same points as a module reaches them.
  logs.clear();
  hooking_enableVideoFilterByType(*player, 11, false);
  EXPECT_TRUE(logs.has(2, "enableVideoFilterByType to 0"));
  EXPECT_TRUE(hooking_getConfigAndStrategyByKey(*player, "k", 5, Value::object()).is_null());

  logs.clear();
  modules().initLutFilterWhenNeeded();
  EXPECT_TRUE(logs.has(2, "Lut_Filter initLutFilterWhenNeeded"));
  EXPECT_TRUE(logs.has(1, "KRPManager: SR module unloaded..."));

  // The silent points neither log nor answer.
  logs.clear();
  modules().hooking_startRenderVROutlet();
  modules().hooking_setEventInfoTZN(Value{{"event_key", "first_frame"}});
  modules().hooking_handleAlgorithmSEI("abc", 3);
  EXPECT_TRUE(logs.lines().empty());
  EXPECT_TRUE(modules().nodeInfoWithHostFromTzn("cdn.test").is_null());
  EXPECT_TRUE(modules().nodeInfoWithHostFromTzn("cdn.test", Value::object()).is_null());
  EXPECT_TRUE(modules().hooking_getConfigAndStrategyBundle(2, Value::object()).is_null());
}

// ---- The strategy bridge -------------------------------------------------------------------------------------------

TEST_F(Modules, StrategyRequestsGoToTheAppUnlessTheStreamUsesTheStrategyModule) {
  answerStrategyRequests(Value{{"nqe", 3}});
  EXPECT_EQ(modules().strategyInfoRequest("updateValueForKey", Value{{"k", 1}}), (Value{{"nqe", 3}}));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, "updateValueForKey");
  EXPECT_EQ(requests[0].info, (Value{{"k", 1}}));

  // A stream of the strategy module is answered by the module only; without one, by nothing.
  useURL()->enableUseTzn = true;
  EXPECT_TRUE(modules().strategyInfoRequest("updateValueForKey", Value::object()).is_null());
  EXPECT_EQ(requests.size(), 1u);

  item()->enableUseTzn = false;
  internals().strategyInfoRequest = nullptr;
  EXPECT_TRUE(modules().strategyInfoRequest("updateValueForKey", Value::object()).is_null());
}

TEST_F(Modules, StrategyParametersAreTheAnswersResultOrTheWholeAnswer) {
  const struct {
    Value answer;
    Value expected;
  } cases[] = {
      {Value{{"result", 5}}, Value(5)},
      {Value{{"other", 1}}, Value{{"other", 1}}},
      {Value{{"result", nullptr}, {"other", 1}}, Value{{"result", nullptr}, {"other", 1}}},
      {Value(), Value()},
  };
  for (const auto& c : cases) {
    answerStrategyRequests(c.answer);
    EXPECT_EQ(modules().strategyParamRequest("LLSConfig"), c.expected) << c.answer.dump();
  }
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].command, "getConfigAndStrategyByKey");
  EXPECT_EQ(requests[0].info, (Value{{"sdkType", 2}, {"key", "LLSConfig"}}));
}

TEST_F(Modules, TheEnginesStrategyCallbackGetsTextOrNothing) {
  answerStrategyRequests(Value{{"result", {{"mode", "low latency"}, {"n", 2}}}});
  EXPECT_EQ(modules().krpManagerLiveStrategyParams("key"), R"({"mode":"lowlatency","n":2})");
  answerStrategyRequests(Value{{"result", "plain text"}});
  EXPECT_EQ(modules().krpManagerLiveStrategyParams("key"), "plain text");
  answerStrategyRequests(Value{{"result", 7}});
  EXPECT_EQ(modules().krpManagerLiveStrategyParams("key"), std::nullopt);
  answerStrategyRequests(Value());
  EXPECT_EQ(modules().krpManagerLiveStrategyParams("key"), std::nullopt);
}

TEST_F(Modules, CommandsReachTheHostsLiveStrategyManager) {
  EXPECT_TRUE(KRPManager::executeZyPlayerCommand(1, 2, 3, Value::object()).is_null());
  EXPECT_EQ(logs.count(3, "LiveStrategyManager not found."), 1u);

  struct Silent : LiveStrategyManager {};
  registry::provide(kLiveStrategyManagerComponent, [] { return std::make_shared<Silent>(); });
  EXPECT_TRUE(KRPManager::executeZyPlayerCommand(1, 2, 3, Value::object()).is_null());
  EXPECT_EQ(logs.count(3, "LiveStrategyManager executeCommand not found."), 1u);

  struct Answering : LiveStrategyManager {
    std::optional<Value> executeCommand(int64_t type, int64_t command, int64_t hashCode, const Value& info) override {
      return Value{{"echo", {type, command, hashCode, info}}};
    }
  };
  registry::provide(kLiveStrategyManagerComponent, [] { return std::make_shared<Answering>(); });
  EXPECT_EQ(KRPManager::executeZyPlayerCommand(4, 5, 6, Value{{"a", 1}}), (Value{{"echo", {4, 5, 6, {{"a", 1}}}}}));
  registry::provide(kLiveStrategyManagerComponent, nullptr);
}

TEST_F(Modules, AddressChoicesAndVideoProcessingReachTheControllerAndItem) {
  modules().setShouldTryAllResolvedIPAddresses(true);
  EXPECT_TRUE(controller().shouldTryAllResolvedIPAddresses);
  modules().setIpMappingTable(Value{{"cdn.test", {"127.0.0.2"}}});
  EXPECT_EQ(modules().ipMappingTable(), (Value{{"cdn.test", {"127.0.0.2"}}}));

  modules().setupVideoProcessingByUser(true);  // no item: nothing to set
  useURL();
  modules().setupVideoProcessingByUser(true);
  EXPECT_EQ(item()->videoProcessingSettingState, 1);
  modules().setupVideoProcessingByUser(false);
  EXPECT_EQ(item()->videoProcessingSettingState, 0);
}

// ---- Installed modules
// -----------------------------------------------------------------------------------------------
//
// Modules install once per process, at the first player, so this story runs in a process of its own that starts
// with no player.

struct InstallLog {
  std::vector<std::string> installed;
  std::vector<std::string> calls;
};

InstallLog& installLog() {
  static InstallLog log;
  return log;
}

class RecordingModule : public KRPManagerModule {
 public:
  explicit RecordingModule(std::string name) : name_(std::move(name)) {}
  void install(KRPManager& /*first*/, KRPManagerHooks& hooks) override {
    installLog().installed.push_back(name_);
    if (name_ == "VR") {
      hooks.configVRWithUserInfo = [](KRPManager&, const Value& info) {
        installLog().calls.push_back("configVR " + info.dump());
      };
    } else if (name_ == "TZN") {
      hooks.strategyInfoRequest = [](KRPManager&, const std::string& command, const Value&) -> Value {
        return Value{{"result", "module answers " + command}};
      };
      hooks.configStrategyListInfo = [](KRPManager&) { installLog().calls.push_back("configStrategyListInfo"); };
      hooks.getConfigAndStrategyByKey = [](KRPManager&, const Value& key, const Value& defaultValue, const Value&) {
        return Value{{"key", key}, {"default", defaultValue}};
      };
    } else if (name_ == "RTM") {
      hooks.detectRTMCodecSupported = [](KRPManager&) { return false; };
      hooks.handleAlgorithmSEI = [](KRPManager&, std::string_view payload) {
        installLog().calls.push_back("algorithm SEI " + std::string(payload));
      };
      hooks.enableVideoFilterByType = [](KRPManager&, int64_t type, bool enable) {
        installLog().calls.push_back(fmt::format("video filter {} {}", type, enable ? "on" : "off"));
      };
    }
  }

 private:
  std::string name_;
};

void playWithInstalledModules() {
  for (const auto& [component, name] : {std::pair{kVRModuleInstaller, "VR"}, std::pair{kTZNModuleInstaller, "TZN"},
                                        std::pair{kRTMModuleInstaller, "RTM"}}) {
    registry::provide(component, [name] { return std::make_shared<RecordingModule>(name); });
  }
  LogCapture logs;
  auto first = KRPManager::initWithPlayerType(1);
  // Registered after the first player: never installed.
  registry::provide(kVideoEffectModuleInstaller, [] { return std::make_shared<RecordingModule>("VideoEffect"); });
  auto second = KRPManager::initWithPlayerType(1);

  EXPECT_THAT(installLog().installed, ElementsAre("VR", "TZN", "RTM"));
  for (const char* absent :
       {"installModule_ExternalRender", "installModule_VideoProcessing", "installModule_VideoEffect"}) {
    EXPECT_EQ(logs.count(2, fmt::format("Module: {} perform failed...", absent)), 1u) << absent;
  }
  EXPECT_EQ(logs.count(2, "Module: installModule_VR perform failed..."), 0u);

  // Every player sees the modules, and a module's point replaces the default line.
  logs.clear();
  auto& modules = internalsOf(*second).modules;
  modules.hooking_configVRWithUserInfo(Value{{"fov", 90}});
  modules.hooking_configStrategyListInfo();
  EXPECT_FALSE(modules.hooking_detectRTMCodecSupported());
  modules.hooking_handleAlgorithmSEI("xyz", 2);
  modules.hooking_handleAlgorithmSEI(nullptr, 4);
  EXPECT_THAT(installLog().calls, ElementsAre(R"(configVR {"fov":90})", "configStrategyListInfo", "algorithm SEI xy"));
  EXPECT_FALSE(logs.has(1, "unloaded..."));
  EXPECT_TRUE(modules.hooking_detectRTCUsability()) << "a point no module filled keeps its default";

  // One module asks another through the player.
  hooking_enableVideoFilterByType(*second, 11, true);
  EXPECT_EQ(installLog().calls.back(), "video filter 11 on");
  EXPECT_EQ(hooking_getConfigAndStrategyByKey(*second, "k", 5, Value::object()), (Value{{"key", "k"}, {"default", 5}}));

  // A stream of the strategy module asks the module, not the app.
  auto& internals = internalsOf(*second);
  internals.strategyInfoRequest = [](const std::string&, const Value&) { return Value{{"result", "app"}}; };
  internals.playback.replaceCurrentItemWithURL(Url::parse(ManagerStory::kStreamURL));
  EXPECT_EQ(modules.strategyParamRequest("k"), Value("app"));
  internals.currentItem()->enableUseTzn = true;
  EXPECT_EQ(modules.strategyParamRequest("k"), Value("module answers getConfigAndStrategyByKey"));

  second.reset();
  first.reset();
  drainMainLoop();
}

TEST(InstalledModules, TheFirstPlayerInstallsThemForEveryPlayer) {
  expectCleanInChildProcess(playWithInstalledModules);
}

}  // namespace
}  // namespace brio::test
