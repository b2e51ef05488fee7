/*
 * Holds the process-wide settings and app information, and drives the stream-IO and network
 * modules through a table of hooks. The installers fill that table while the manager is
 * constructed; `start` and `stop` then call through it, and a hook nobody filled counts as a
 * failed start, a null value or no action. Settings given to `updateConfig` decide whether `start`
 * launches the module and what configuration it receives, so they must come first. Log messages
 * from the module come back through `brio_player_global_log_callback`, which passes them to the
 * app's callback or to the observer.
 */
#include <mutex>
#include <utility>
#include <vector>

#include <brio/global_manager.h>

#include "net/network_tool.h"
#include "platform/guarded.h"
#include "platform/value.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "support/log.h"
#include "support/tool.h"

namespace brio {
namespace {

constexpr char kShouldStartFerrowKey[] = "live_sdk_stream_should_start_ferrow";
constexpr char kIoConfigKey[] = "live_sdk_io_config";
constexpr char kBridgeLogTag[] = "BrioPlayerGlobal";

// The process-wide log callback: the first `setOrvaCallback` fixes it, empty or not. Published once and never
// freed, so the bridge reads it on the module's threads without a lock.
std::once_flag logCallbackChosen;
std::atomic<const BrioPlayerGlobalManager::LogCallback*> logCallback{nullptr};

// The bridge's option goes to the module once per process, whichever manager starts it.
std::once_flag logBridgeHandedOver;

// The shared manager once it exists; the bridge never creates it.
std::atomic<BrioPlayerGlobalManager*> sharedManager{nullptr};

// One row of the table that turns a network class name into the number the module is told.
struct NetworkClassNumber {
  std::string_view networkClass;
  int64_t number;
};

constexpr NetworkClassNumber kNetworkClassNumbers[] = {
    {"WIFI", 0}, {"4G", 1}, {"MOBILE", 2}, {"2G", 2}, {"3G", 3}, {"5G", 4},
};

// The match is exact and case-sensitive: "5G" gives 4, "MOBILE" and "2G" both give 2, and a name
// without a row gives -1.
int64_t moduleNetworkType(std::string_view networkClass) {
  for (const auto& row : kNetworkClassNumbers) {
    if (row.networkClass == networkClass) return row.number;
  }
  return -1;
}

// Anything but an object is stored as null, so a malformed update clears the earlier value instead
// of keeping it.
Value dictionaryOrNull(const Value& value) { return value.is_object() ? value : Value(); }

}  // namespace

// The manager's data, kept out of the public header. The settings, the app information and the
// observer have a guard each, so reading two of them is not one atomic step.
struct BrioPlayerGlobalManager::State {
  // Atomic because `ferrowStartSuccess` reads it without taking `startStop`.
  std::atomic<bool> ferrowStartSuccess{false};
  Guarded<Value> selkoSettings;
  Guarded<Value> appInfo;
  // Weak, so registering an observer doesn't keep it alive.
  Guarded<std::weak_ptr<BrioPlayerGlobalObserver>> observer;
  // Filled by the installers during construction, then only read.
  BrioPlayerGlobalHooks hooks;
  // Owning the modules here keeps them alive as long as the hooks they installed.
  std::vector<std::shared_ptr<BrioPlayerGlobalModule>> modules;
  // Keeps `start` and `stop` from running the module's start and close at once.
  std::mutex startStop;
};

BrioPlayerGlobalManager& BrioPlayerGlobalManager::defaultManager() {
  // The language runs this initializer once even when several threads call first; the others wait
  // for it.
  static BrioPlayerGlobalManager* const instance = [] {
    auto* made = new BrioPlayerGlobalManager;  // Never destroyed: the module's threads may outlive main.
    // Stored after construction, so a monitor log sent while the modules install finds no manager
    // and is dropped, rather than re-entering this initializer.
    sharedManager.store(made);
    return made;
  }();
  return *instance;
}

// `state_` must exist before the installers run, since they write into its hooks.
BrioPlayerGlobalManager::BrioPlayerGlobalManager() : state_(std::make_unique<State>()) { installGolbalManagerModule(); }

BrioPlayerGlobalManager::~BrioPlayerGlobalManager() = default;

void BrioPlayerGlobalManager::installGolbalManagerModule() {
  for (const auto& installer : {kFerrowModuleInstaller, kNetworkModuleInstaller}) {
    auto module = registry::make(installer);
    // An installer that yields no module is skipped, and its hooks stay empty.
    if (!module) continue;
    module->install(*this, state_->hooks);
    state_->modules.push_back(std::move(module));
  }
}

bool BrioPlayerGlobalManager::ferrowStartSuccess() const { return state_->ferrowStartSuccess.load(); }

Value BrioPlayerGlobalManager::selkoSettings() const { return state_->selkoSettings.get(); }
void BrioPlayerGlobalManager::setSelkoSettings(Value settings) { state_->selkoSettings.set(std::move(settings)); }
Value BrioPlayerGlobalManager::appInfo() const { return state_->appInfo.get(); }
void BrioPlayerGlobalManager::setAppInfo(Value info) { state_->appInfo.set(std::move(info)); }

std::shared_ptr<BrioPlayerGlobalObserver> BrioPlayerGlobalManager::observer() const {
  // Null when no observer was set or the last one is gone; otherwise the caller shares ownership
  // while using it.
  return state_->observer.get().lock();
}

void BrioPlayerGlobalManager::setObserver(std::weak_ptr<BrioPlayerGlobalObserver> observer) {
  state_->observer.set(std::move(observer));
}

void BrioPlayerGlobalManager::handToModule(const std::shared_ptr<const KRPOption>& option) {
  if (option) hook_ferrowSetValue(*option, std::nullopt);
}

void BrioPlayerGlobalManager::start() {
  // The line may reach the app's log callback on this thread, and that callback may call `start` or `stop`: it is
  // written before taking the turn.
  const bool enabled = enableUseFerrow.load();
  log::info("BrioPlayerGlobalManager start, enable use ferrow:{}", int{enabled});
  std::lock_guard turn(state_->startStop);
  // A start that failed is tried again at the next call; one that succeeded isn't repeated.
  if (enabled && !state_->ferrowStartSuccess.load()) {
    if (hook_ferrowStart(parseFerrowConfig()) == 0) state_->ferrowStartSuccess.store(true);
    // The module learns the network type even when it failed to start.
    handToModule(KRPOption::optionWithValue(Value(getCurrentNetworkType()), option::NetworkType));
    if (state_->ferrowStartSuccess.load()) {
      // Inside the success check, so a failed start doesn't use up the single handover.
      std::call_once(logBridgeHandedOver, [this] {
        void* bridge = reinterpret_cast<void*>(&brio_player_global_log_callback);
        handToModule(
            KRPOption::optionWithValue(OptionValue(std::in_place_type<void*>, bridge), option::GlobalLogCallback));
      });
    }
  }
  // Runs whether or not the stream-IO module is enabled or started.
  hook_startNetworkMonitor();
}

void BrioPlayerGlobalManager::stop() {
  std::lock_guard turn(state_->startStop);
  if (enableUseFerrow.load() && state_->ferrowStartSuccess.load()) hook_ferrowClose();
  hook_stopNetworkMonitor();
}

// Type 0 replaces the settings and re-reads the module's switch, type 1 replaces the app
// information, and other types are ignored. The module isn't told here: `parseFerrowConfig` picks
// the values up at a later start.
void BrioPlayerGlobalManager::updateConfig(int64_t type, const Value& config) {
  if (type == 0) {
    setSelkoSettings(dictionaryOrNull(config));
    // Must follow the store above, because it reads the settings back from there.
    updateSelkoConfig();
  } else if (type == 1) {
    setAppInfo(dictionaryOrNull(config));
  }
}

void BrioPlayerGlobalManager::updateSelkoConfig() {
  const Value settings = selkoSettings();
  const Value& shouldStart = member(settings, kShouldStartFerrowKey);
  // Without a number the switch keeps its earlier state; with one, only 1 turns it on, so 0 and 2
  // both turn it off.
  if (!isNumber(shouldStart)) return;
  enableUseFerrow.store(asInt64(shouldStart) == 1);
}

void BrioPlayerGlobalManager::updateUserConfig() {}

void BrioPlayerGlobalManager::updateCurrentNetworkStatus(int64_t) {}

int64_t BrioPlayerGlobalManager::getCurrentNetworkType() const {
  return moduleNetworkType(KRPNetworkTool::getNetworkClass());
}

// Builds the start configuration from copies of both dictionaries, so an update arriving meanwhile
// can't change them halfway.
Value BrioPlayerGlobalManager::parseFerrowConfig() const {
  const Value settings = selkoSettings();
  const Value info = appInfo();
  Value config = Value::object();
  mergeInto(config, settings);
  // The IO block is rebuilt from the app's entries first and the settings' entries second, then
  // replaces the block copied above. Without app information that copied block stays.
  if (info.is_object()) {
    Value ioConfig = Value::object();
    mergeInto(ioConfig, objectAt(info, kIoConfigKey));
    mergeInto(ioConfig, objectAt(settings, kIoConfigKey));
    config[kIoConfigKey] = std::move(ioConfig);
  }
  return config;
}

// Keys 0 and 1 read the container configuration in the settings, and -1 reads the free-flow mark
// in the app information. Other keys, and text that doesn't parse to an object, give null.
Value BrioPlayerGlobalManager::getValueByKey(int64_t key) const {
  if (key == 0 || key == 1) {
    const Value settings = selkoSettings();
    const auto containerText = textAt(objectAt(settings, kIoConfigKey), "pcdn_container_conf");
    if (!containerText) return {};
    // The container configuration is JSON text held inside the settings, so it needs its own
    // parse, repeated at every call.
    const auto container = parseJson(*containerText);
    if (!container || !container->is_object()) return {};
    return member(*container, key == 1 ? "h2p_cache" : "watch_threshold");
  }
  if (key == -1) {
    const Value info = appInfo();
    return member(objectAt(objectAt(info, kIoConfigKey), "app_info"), "is_freeflow");
  }
  return {};
}

void BrioPlayerGlobalManager::setOrvaCallback(LogCallback callback) {
  std::call_once(logCallbackChosen, [&] {
    // The copy is complete before its pointer is published, so a module thread sees either null or
    // a usable callback.
    if (callback) logCallback.store(new LogCallback(std::move(callback)));
  });
}

int64_t BrioPlayerGlobalManager::hook_ferrowStart(const Value& config) {
  // `start` accepts only 0 as success, so -1 for an absent hook leaves the module marked as not
  // started.
  return state_->hooks.ferrowStart ? state_->hooks.ferrowStart(config) : -1;
}

void BrioPlayerGlobalManager::hook_ferrowSetConfig(int32_t type, const Value& config) {
  if (state_->hooks.ferrowSetConfig) state_->hooks.ferrowSetConfig(type, config);
}

void BrioPlayerGlobalManager::hook_ferrowPrepare(std::optional<std::string_view> sessionId, std::string_view playInfo) {
  if (state_->hooks.ferrowPrepare) state_->hooks.ferrowPrepare(sessionId, playInfo);
}

void BrioPlayerGlobalManager::hook_ferrowNotifyFinish(std::string_view sessionId, std::string_view info) {
  if (state_->hooks.ferrowNotifyFinish) state_->hooks.ferrowNotifyFinish(sessionId, info);
}

void BrioPlayerGlobalManager::hook_ferrowSetValuePtr(const Value& object, void* pointer) {
  if (state_->hooks.ferrowSetValuePtr) state_->hooks.ferrowSetValuePtr(object, pointer);
}

void BrioPlayerGlobalManager::hook_ferrowClose() {
  if (state_->hooks.ferrowClose) state_->hooks.ferrowClose();
}

void BrioPlayerGlobalManager::hook_ferrowSetValue(const KRPOption& option, std::optional<std::string_view> key) {
  // The hook takes the option's number and value separately, not the option object.
  if (state_->hooks.ferrowSetValue) state_->hooks.ferrowSetValue(option.identifier(), option.value(), key);
}

Value BrioPlayerGlobalManager::hook_ferrowGetValue(uint64_t number, std::optional<std::string_view> key) {
  return state_->hooks.ferrowGetValue ? state_->hooks.ferrowGetValue(number, key) : Value();
}

void BrioPlayerGlobalManager::hook_startNetworkMonitor() {
  if (state_->hooks.startNetworkMonitor) state_->hooks.startNetworkMonitor();
}

void BrioPlayerGlobalManager::hook_stopNetworkMonitor() {
  if (state_->hooks.stopNetworkMonitor) state_->hooks.stopNetworkMonitor();
}

// Entry point for the module's messages. Kind 0 is a text line for the app's log callback; kind 1
// is a JSON record for the observer, with `logType` naming it. Other kinds are dropped.
void brio_player_global_log_callback(const char* logType, const char* text, int32_t level, int32_t kind) {
  const auto* callback = logCallback.load();
  // Applies to both kinds: until a non-empty log callback is set, monitor records don't reach the
  // observer either.
  if (callback == nullptr) return;
  if (kind == 0) {
    (*callback)(int64_t{level}, kBridgeLogTag, text != nullptr ? std::string_view(text) : "(null)");
    return;
  }
  if (kind != 1 || logType == nullptr || text == nullptr) return;
  auto* manager = sharedManager.load();
  if (manager == nullptr) return;
  Value category = krp_JSONObject(text);
  // Text that yields null is dropped before the observer is looked up.
  if (category.is_null()) return;
  auto observer = manager->observer();
  if (!observer) return;
  Value log = Value::object();
  log["category"] = std::move(category);
  // The local shared pointer keeps the observer alive through this call, even if its owner lets go
  // meanwhile.
  observer->onMonitorLog(log, logType);
}

}  // namespace brio
