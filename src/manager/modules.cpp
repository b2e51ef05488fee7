/*
 * Forwards a player's extension points to callbacks supplied by optional modules, with a fallback
 * wherever a callback is empty. One hook table serves the whole process: installModules() fills it
 * inside a once-call, and hooks() hands it out for reading. The calls into the table pass the
 * player along, which is how shared modules tell players apart. Strategy requests go either to the
 * table or to the app's own callback, depending on the item, and the parameter lookups unwrap the
 * answer for their callers. Until installModules() has run, the extension points behave as if no
 * module existed.
 */
#include "manager/modules.h"

#include <mutex>
#include <vector>

#include <brio/player.h>

#include "manager/manager_internals.h"
#include "platform/value.h"
#include "stream/player_item.h"
#include "support/log.h"
#include "support/tool.h"

namespace brio {

// An empty optional says that the command wasn't taken, which differs from an answer holding a
// null Value. KRPManagerModules::executeCommand() logs the first case and hands the second back
// silently.
std::optional<Value> LiveStrategyManager::executeCommand(int64_t /*type*/, int64_t /*command*/, int64_t /*hashCode*/,
                                                         const Value& /*info*/) {
  return std::nullopt;
}

namespace {

// The "%@" of the absent-module lines.
constexpr std::string_view kClassName = "KRPManager";

// Array order is installation order. The installers all receive the same hooks object, so if two
// of them assign the same member, the later entry wins.
constexpr registry::Component<KRPManagerModule> kInstallers[] = {
    kVRModuleInstaller,          kExternalRenderModuleInstaller,
    kTZNModuleInstaller,         kVideoProcessingModuleInstaller,
    kVideoEffectModuleInstaller, kRTMModuleInstaller,
};

// Written only inside the installation's once-call, which every player's construction passes through before any
// other thread can reach that player; read-only afterwards.
KRPManagerHooks& installedHooks() {
  // Built on first use, so a read before the installation finds empty members and takes the
  // fallbacks.
  static KRPManagerHooks hooks;
  return hooks;
}

// Returns void so that a void extension point can log and leave in one statement, `return
// moduleUnloaded(...)`.
void moduleUnloaded(std::string_view what) { log::write(log::Trace, "{}: {} unloaded...", kClassName, what); }

}  // namespace

const KRPManagerHooks& KRPManagerModules::hooks() { return installedHooks(); }

// ---- Installation -----------------------------------------------------------------------------------------------

void KRPManagerModules::installModules() {
  // Shared by all players, not one per object. A second player that arrives while the first is
  // still installing waits in call_once, so it never continues with a half-filled table.
  static std::once_flag installation;
  std::call_once(installation, [this] {
    // The modules live as long as the process, like the hooks they filled in.
    static std::vector<std::shared_ptr<KRPManagerModule>> modules;
    for (const auto& installer : kInstallers) {
      auto module = registry::make(installer);
      // A component that isn't registered yields null. The loop goes on, so one absent module
      // doesn't keep the later ones from being installed.
      if (!module) {
        log::info("Module: {} perform failed...", installer.name);
        continue;
      }
      // Only the player that won the once-call is passed here. Later players reach the modules
      // through the manager argument of the hooks, so a module can't assume that this manager is
      // the one a hook is called for.
      module->install(manager_, installedHooks());
      // Ownership moves into the static list last, because `module` is empty after the move and
      // install() still needs it.
      modules.push_back(std::move(module));
    }
  });
}

// ---- Extension points -------------------------------------------------------------------------------------------

void KRPManagerModules::hooking_updateExternalRenderVideoFrame(const std::shared_ptr<PixelBuffer>& buffer) {
  if (hooks().updateExternalRenderVideoFrame) hooks().updateExternalRenderVideoFrame(manager_, buffer);
}

void KRPManagerModules::hooking_deallocExternalRender() {
  if (hooks().deallocExternalRender) hooks().deallocExternalRender(manager_);
}

// Of the VR calls, only this one reports an absent module. The start, ready and dealloc calls do
// nothing without a trace, so a log shows one line per configuration attempt.
void KRPManagerModules::hooking_configVRWithUserInfo(const Value& userInfo) {
  if (!hooks().configVRWithUserInfo) return moduleUnloaded("VR module");
  hooks().configVRWithUserInfo(manager_, userInfo);
}

void KRPManagerModules::hooking_startRenderVROutlet() {
  if (hooks().startRenderVROutlet) hooks().startRenderVROutlet(manager_);
}

void KRPManagerModules::hooking_readyToPlayVROutlet() {
  if (hooks().readyToPlayVROutlet) hooks().readyToPlayVROutlet(manager_);
}

void KRPManagerModules::hooking_deallocVROutlet() {
  if (hooks().deallocVROutlet) hooks().deallocVROutlet(manager_);
}

void KRPManagerModules::hooking_deallocRTCEngine() {
  if (hooks().deallocRTCEngine) hooks().deallocRTCEngine(manager_);
}

void KRPManagerModules::hooking_configRTCEngineWithUserInfo(const Value& userInfo) {
  if (!hooks().configRTCEngineWithUserInfo) return moduleUnloaded("RTC playback module");
  hooks().configRTCEngineWithUserInfo(manager_, userInfo);
}

// Without a module nothing can veto RTC, so the answer is true, after a trace line. The same rule
// holds for hooking_detectRTMCodecSupported().
bool KRPManagerModules::hooking_detectRTCUsability() {
  if (hooks().detectRTCUsability) return hooks().detectRTCUsability(manager_);
  moduleUnloaded("RTC filter parameter strategy");
  return true;
}

bool KRPManagerModules::hooking_detectRTMCodecSupported() {
  if (hooks().detectRTMCodecSupported) return hooks().detectRTMCodecSupported(manager_);
  moduleUnloaded("RTM codec filter");
  return true;
}

bool KRPManagerModules::hooking_isRtsChoosenByLOB() {
  // A callback set by the app is final, whichever way it answers: if it returns false, a module
  // that would say true isn't asked. The module's hook counts only while the app has set none.
  if (const auto& choice = internalsOf(manager_).isRtsChoosenByLOB) return choice();
  return hooks().isRtsChoosenByLOB && hooks().isRtsChoosenByLOB(manager_);
}

void KRPManagerModules::hooking_setupVideoProcessingWithUserInfo(const Value& userInfo) {
  if (!hooks().setupVideoProcessingWithUserInfo) return moduleUnloaded("SR module");
  hooks().setupVideoProcessingWithUserInfo(manager_, userInfo);
}

void KRPManagerModules::hooking_setupFilter() {
  if (!hooks().setupFilter) return moduleUnloaded("SR module");
  hooks().setupFilter(manager_);
}

void KRPManagerModules::hooking_setupQVLFilter(const Value& filter, const Value& qvlContent) {
  if (!hooks().setupQVLFilter) return moduleUnloaded("QVL Filter");
  hooks().setupQVLFilter(manager_, filter, qvlContent);
}

// Without a module the request is only logged, as 1 or 0, and no filter changes.
void KRPManagerModules::hooking_enableVideoFilterByType(int64_t type, bool enable) {
  if (hooks().enableVideoFilterByType) return hooks().enableVideoFilterByType(manager_, type, enable);
  log::info("enableVideoFilterByType to {:d}", enable ? 1 : 0);
}

Value KRPManagerModules::hooking_nodeInfoWithHost(const std::string& host) {
  return hooks().nodeInfoWithHost ? hooks().nodeInfoWithHost(manager_, host) : Value();
}

// Uses a slot of its own. A module that fills only the one-argument hook leaves this overload
// answering null; there is no fallback from one to the other.
Value KRPManagerModules::hooking_nodeInfoWithHost(const std::string& host, const Value& extraInfo) {
  return hooks().nodeInfoWithHostExtra ? hooks().nodeInfoWithHostExtra(manager_, host, extraInfo) : Value();
}

Value KRPManagerModules::hooking_strategyInfoRequest(const std::string& command, const Value& userInfo) {
  return hooks().strategyInfoRequest ? hooks().strategyInfoRequest(manager_, command, userInfo) : Value();
}

// `defaultValue` is only handed to the hook. Without a module the result is a null Value, not the
// default, so a caller has to handle null itself. The integer-key variant works the same way
// through its own slot.
Value KRPManagerModules::hooking_getConfigAndStrategyByKey(const Value& key, const Value& defaultValue,
                                                           const Value& sdkInfo) {
  return hooks().getConfigAndStrategyByKey ? hooks().getConfigAndStrategyByKey(manager_, key, defaultValue, sdkInfo)
                                           : Value();
}

Value KRPManagerModules::hooking_getConfigAndStrategyByIntKey(int64_t key, const Value& defaultValue,
                                                              const Value& sdkInfo) {
  return hooks().getConfigAndStrategyByIntKey
             ? hooks().getConfigAndStrategyByIntKey(manager_, key, defaultValue, sdkInfo)
             : Value();
}

Value KRPManagerModules::hooking_getConfigAndStrategyBundle(int64_t key, const Value& sdkInfo) {
  return hooks().getConfigAndStrategyBundle ? hooks().getConfigAndStrategyBundle(manager_, key, sdkInfo) : Value();
}

void KRPManagerModules::hooking_configStrategyListInfo() {
  if (!hooks().configStrategyListInfo) return moduleUnloaded("strategy list info");
  hooks().configStrategyListInfo(manager_);
}

void KRPManagerModules::hooking_runStratgyInStartup() {
  if (hooks().runStratgyInStartup) hooks().runStratgyInStartup(manager_);
}

void KRPManagerModules::hooking_runStratgyInPlaying() {
  if (hooks().runStratgyInPlaying) hooks().runStratgyInPlaying(manager_);
}

void KRPManagerModules::hooking_stopStrategyList() {
  if (hooks().stopStrategyList) hooks().stopStrategyList(manager_);
}

void KRPManagerModules::hooking_preconnectWithTZN(const Value& streamData) {
  if (hooks().preconnectWithTZN) hooks().preconnectWithTZN(manager_, streamData);
}

// KRPManagerMonitoring::carry() calls this with the enriched record, after the record has gone
// through monitorLog().
void KRPManagerModules::hooking_setEventInfoTZN(const Value& record) {
  if (hooks().setEventInfoTZN) hooks().setEventInfoTZN(manager_, record);
}

void KRPManagerModules::hooking_setAppInfoBySessionId() {
  if (hooks().setAppInfoBySessionId) hooks().setAppInfoBySessionId(manager_);
}

void KRPManagerModules::hooking_removeAppInfoBySessionId() {
  if (hooks().removeAppInfoBySessionId) hooks().removeAppInfoBySessionId(manager_);
}

void KRPManagerModules::hooking_handleAlgorithmSEI(const char* data, int32_t size) {
  // The sign is tested before the cast, since a negative int32_t turned into size_t would become a
  // huge length. A size of 0 with a valid pointer does pass, as an empty view. The view borrows
  // the caller's bytes, so a module has to copy what it wants to keep after the call.
  if (!hooks().handleAlgorithmSEI || !data || size < 0) return;
  hooks().handleAlgorithmSEI(manager_, std::string_view(data, static_cast<size_t>(size)));
}

void KRPManagerModules::hooking_handleCAECategory(int64_t category) {
  if (hooks().handleCAECategory) hooks().handleCAECategory(manager_, category);
}

void KRPManagerModules::hooking_runVQScoreTask(const Value& config) {
  if (hooks().runVQScoreTask) hooks().runVQScoreTask(manager_, config);
}

void KRPManagerModules::hooking_stopVQScoreTask() {
  if (hooks().stopVQScoreTask) hooks().stopVQScoreTask(manager_);
}

void KRPManagerModules::hooking_releaseEffect() {
  if (hooks().releaseEffect) hooks().releaseEffect(manager_);
}

// ---- What the controller asks of its delegate -------------------------------------------------------------------

Value KRPManagerModules::nodeInfoWithHostFromTzn(const std::string& host) { return hooking_nodeInfoWithHost(host); }

Value KRPManagerModules::nodeInfoWithHostFromTzn(const std::string& host, const Value& extraInfo) {
  return hooking_nodeInfoWithHost(host, extraInfo);
}

void KRPManagerModules::preconnectWithStreamData(const Value& streamData) { hooking_preconnectWithTZN(streamData); }

// No test for need happens here; each call reaches the setupFilter hook, so repeated calls are the
// hook's to handle.
void KRPManagerModules::initLutFilterWhenNeeded() {
  log::info("Lut_Filter initLutFilterWhenNeeded");
  hooking_setupFilter();
}

// The choice is stored on the item, not on the player. Without a current item it is dropped, and
// nothing here carries it over to the next one.
void KRPManagerModules::setupVideoProcessingByUser(bool enabled) {
  if (const auto item = internalsOf(manager_).controller->currentItem()) {
    item->videoProcessingSettingState = enabled ? 1 : 0;
  }
}

// ---- The strategy bridge ----------------------------------------------------------------------------------------

Value KRPManagerModules::strategyInfoRequest(const std::string& command, const Value& info) {
  // The local owner keeps the raw pointer passed below valid for the whole request, even if the
  // player switches items meanwhile.
  const auto item = internalsOf(manager_).currentItem();
  return strategyInfoRequest(item.get(), command, info);
}

Value KRPManagerModules::strategyInfoRequest(const KRPPlayerItem* item, const std::string& command, const Value& info) {
  auto& internals = internalsOf(manager_);
  // The item alone picks the route. Once it uses the module, a null answer is final, also when no
  // module filled the hook; the app's callback isn't tried as a second source. A null item goes to
  // the app.
  if (item && item->enableUseTzn) return hooking_strategyInfoRequest(command, info);
  if (!internals.strategyInfoRequest) return nullptr;
  // A copy: the block may replace itself.
  const auto request = internals.strategyInfoRequest;
  return request(command, info);
}

// With the answer {"result": {"a": 1}} the caller gets {"a": 1}. When "result" is missing or null,
// it gets the whole answer, which may itself be null.
Value KRPManagerModules::strategyParamRequest(const std::string& key) {
  Value answer = strategyInfoRequest("getConfigAndStrategyByKey", Value{{"sdkType", 2}, {"key", key}});
  if (const Value& result = member(answer, "result"); !result.is_null()) return result;
  return answer;
}

// An object becomes JSON text and a string passes unquoted. A number such as 42, a boolean, an
// array or null gives no value. An empty string still counts as an answer.
std::optional<std::string> KRPManagerModules::krpManagerLiveStrategyParams(std::string_view key) {
  const Value answer = strategyParamRequest(std::string(key));
  if (answer.is_object()) return krp_JSONString(answer);
  if (answer.is_string()) return answer.get<std::string>();
  return std::nullopt;
}

// Both failures return null to the caller, so only the log line tells a missing manager from one
// that didn't take the command.
Value KRPManagerModules::executeCommand(int64_t type, int64_t command, int64_t hashCode, const Value& info) {
  const auto strategyManager = registry::make(kLiveStrategyManagerComponent);
  if (!strategyManager) {
    log::warning("LiveStrategyManager not found.");
    return nullptr;
  }
  auto answer = strategyManager->executeCommand(type, command, hashCode, info);
  if (!answer) {
    log::warning("LiveStrategyManager executeCommand not found.");
    return nullptr;
  }
  return std::move(*answer);
}

// ---- The controller's address choices -----------------------------------------------------------------------------

bool KRPManagerModules::shouldTryAllResolvedIPAddresses() const {
  return internalsOf(manager_).controller->shouldTryAllResolvedIPAddresses;
}

void KRPManagerModules::setShouldTryAllResolvedIPAddresses(bool tryAll) {
  internalsOf(manager_).controller->shouldTryAllResolvedIPAddresses = tryAll;
}

// Returned by value, while setIpMappingTable() replaces the controller's whole table. Adding one
// entry therefore takes a read, a change to the copy and a write back.
Value KRPManagerModules::ipMappingTable() const { return internalsOf(manager_).controller->ipMappingTable; }

void KRPManagerModules::setIpMappingTable(const Value& table) {
  internalsOf(manager_).controller->ipMappingTable = table;
}

}  // namespace brio
