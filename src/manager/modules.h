#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <brio/player_modules.h>
#include <brio/value.h>

namespace brio {

class KRPManager;
class KRPPlayerItem;
class PixelBuffer;

/// The optional modules' extension points and the strategy bridge.
///
/// Each `hooking_` operation calls what an installed module supplied (see <brio/player_modules.h>) or, without one,
/// the built-in default: nothing, a level-1 "module unloaded" line, null, or true. The installation runs once per
/// process, from the first player's construction, so every player sees the same modules and none is added later.
///
/// One of the concerns a player is split into; owned by the player's internals. The extension points are called on
/// the thread of their caller (the main loop for the play path, the engine's threads for frames, SEI and the
/// strategy-parameter callback); they touch no state of this player but the current item, which the callers already
/// read there.
class KRPManagerModules {
 public:
  explicit KRPManagerModules(KRPManager& manager) : manager_(manager) {}
  KRPManagerModules(const KRPManagerModules&) = delete;
  KRPManagerModules& operator=(const KRPManagerModules&) = delete;

  // ---- Installation ---------------------------------------------------------------------------------------------

  /// Runs the registered installers, in their fixed order, the first time any player calls it; later calls do
  /// nothing. An installer that isn't registered is a level-2 line.
  void installModules();

  // ---- Extension points -----------------------------------------------------------------------------------------

  /// Any thread.
  void hooking_updateExternalRenderVideoFrame(const std::shared_ptr<PixelBuffer>& buffer);
  void hooking_deallocExternalRender();
  void hooking_configVRWithUserInfo(const Value& userInfo);
  void hooking_startRenderVROutlet();
  void hooking_readyToPlayVROutlet();
  void hooking_deallocVROutlet();
  void hooking_deallocRTCEngine();
  void hooking_configRTCEngineWithUserInfo(const Value& userInfo);
  /// True without a module.
  bool hooking_detectRTCUsability();
  /// True without a module.
  bool hooking_detectRTMCodecSupported();
  /// The app's answer, else a module's; false without either: no business opted in.
  bool hooking_isRtsChoosenByLOB();
  void hooking_setupVideoProcessingWithUserInfo(const Value& userInfo);
  void hooking_setupFilter();
  void hooking_setupQVLFilter(const Value& filter, const Value& qvlContent);
  void hooking_enableVideoFilterByType(int64_t type, bool enable);
  /// Null without a module.
  Value hooking_nodeInfoWithHost(const std::string& host);
  Value hooking_nodeInfoWithHost(const std::string& host, const Value& extraInfo);
  Value hooking_strategyInfoRequest(const std::string& command, const Value& userInfo);
  Value hooking_getConfigAndStrategyByKey(const Value& key, const Value& defaultValue, const Value& sdkInfo);
  Value hooking_getConfigAndStrategyByIntKey(int64_t key, const Value& defaultValue, const Value& sdkInfo);
  Value hooking_getConfigAndStrategyBundle(int64_t key, const Value& sdkInfo);
  void hooking_configStrategyListInfo();
  void hooking_runStratgyInStartup();
  void hooking_runStratgyInPlaying();
  void hooking_stopStrategyList();
  void hooking_preconnectWithTZN(const Value& streamData);
  void hooking_setEventInfoTZN(const Value& record);
  void hooking_setAppInfoBySessionId();
  void hooking_removeAppInfoBySessionId();
  /// `size` bytes at `data`; the engine's thread. Nothing reaches the module for a null or negative size.
  void hooking_handleAlgorithmSEI(const char* data, int32_t size);
  void hooking_handleCAECategory(int64_t category);
  void hooking_runVQScoreTask(const Value& config);
  void hooking_stopVQScoreTask();
  void hooking_releaseEffect();

  // ---- What the controller asks of its delegate -------------------------------------------------------------------

  Value nodeInfoWithHostFromTzn(const std::string& host);
  Value nodeInfoWithHostFromTzn(const std::string& host, const Value& extraInfo);
  void preconnectWithStreamData(const Value& streamData);
  void initLutFilterWhenNeeded();

  /// The current item's video-processing choice of the user; nothing without an item.
  void setupVideoProcessingByUser(bool enabled);

  // ---- The strategy bridge ----------------------------------------------------------------------------------------

  /// A strategy request: to the strategy module when the current item uses it, else to the app's
  /// `strategyInfoRequest` when set. Null when nothing is asked or nothing answers.
  Value strategyInfoRequest(const std::string& command, const Value& info);
  /// The same for `item`'s play, which need not be current any more.
  Value strategyInfoRequest(const KRPPlayerItem* item, const std::string& command, const Value& info);
  /// "getConfigAndStrategyByKey" for `key`: the answer's "result" when it has one, else the whole answer.
  Value strategyParamRequest(const std::string& key);
  /// The engine's strategy-parameter callback, on its thread: a dictionary answer as compact JSON, a text as it
  /// is, anything else nothing.
  std::optional<std::string> krpManagerLiveStrategyParams(std::string_view key);
  /// A command for the host's live strategy manager; null when none is registered or it doesn't take commands.
  static Value executeCommand(int64_t type, int64_t command, int64_t hashCode, const Value& info);

  // ---- The controller's address choices -----------------------------------------------------------------------------

  bool shouldTryAllResolvedIPAddresses() const;
  void setShouldTryAllResolvedIPAddresses(bool tryAll);
  Value ipMappingTable() const;
  void setIpMappingTable(const Value& table);

 private:
  /// The installed modules' hooks; empty members keep the defaults. Fixed once installed.
  static const KRPManagerHooks& hooks();

  KRPManager& manager_;
};

}  // namespace brio
