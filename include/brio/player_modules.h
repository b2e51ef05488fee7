#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <brio/export.h>
#include <brio/registry.h>
#include <brio/value.h>

// Optional modules of the player: VR output, external rendering, the strategy service, video processing (super
// resolution and filters), video effects and RTM. None of them is part of the library. Each plugs into every player
// through the extension points below, which keep their built-in defaults (do nothing, log that the module is absent,
// answer null or true) until a module fills them in:
//
//     class MyStrategyModule : public brio::KRPManagerModule {
//       void install(brio::KRPManager& first, brio::KRPManagerHooks& hooks) override {
//         hooks.strategyInfoRequest = [](brio::KRPManager& player, const std::string& command,
//                                        const brio::Value& info) -> brio::Value { return answer(command, info); };
//       }
//     };
//     brio::registry::provide(brio::kTZNModuleInstaller, [] { return std::make_shared<MyStrategyModule>(); });
//
// The first player the process constructs runs the registered installers, once, in the order they are listed
// below; an installer registered after that is never run. Register them before creating any player.

namespace brio {

class KRPManager;
class PixelBuffer;

/// The key of the "<width>x<height>" text that the video-processing extension point receives when the video size
/// changes.
inline constexpr char KRPModuleUserInfoSRVideoFrameResolution[] = "KRPModuleUserInfoSRVideoFrameResolution";

/// The extension points, each called with the player it is about. An empty function keeps the default, which is
/// given with each. Filled in only while the modules install themselves and never changed afterwards, so they may
/// be called from any thread; each says where it is called from, and a module makes itself safe for that.
struct BRIO_EXPORT KRPManagerHooks {
  using Action = std::function<void(KRPManager& player)>;
  using Configure = std::function<void(KRPManager& player, const Value& userInfo)>;
  using Test = std::function<bool(KRPManager& player)>;

  // External rendering. Default: nothing.
  /// Every picture before it is drawn; on the engine's threads.
  std::function<void(KRPManager& player, const std::shared_ptr<PixelBuffer>& buffer)> updateExternalRenderVideoFrame;
  /// The player is being destroyed.
  Action deallocExternalRender;

  // VR output.
  /// At every play's settings; default: a level-1 "VR module unloaded..." line.
  Configure configVRWithUserInfo;
  /// The first video frame. Default: nothing.
  Action startRenderVROutlet;
  /// The stream is ready to play. Default: nothing.
  Action readyToPlayVROutlet;
  /// The player is being destroyed. Default: nothing.
  Action deallocVROutlet;

  // RTC and RTM playback.
  /// The player is being destroyed. Default: nothing.
  Action deallocRTCEngine;
  /// At every play's settings; default: a level-1 "RTC playback module unloaded..." line.
  Configure configRTCEngineWithUserInfo;
  /// May the stream play over RTC? Default: a level-1 line, then true.
  Test detectRTCUsability;
  /// Does the device decode the RTM stream's codec? Default: a level-1 line, then true.
  Test detectRTMCodecSupported;
  /// Has the business chosen RTS playback for its streams? Asked when a stream suggests RTS. Default: no.
  Test isRtsChoosenByLOB;

  // Video processing and effects.
  /// At each video size change, with {KRPModuleUserInfoSRVideoFrameResolution: "<width>x<height>"}. Default: a
  /// level-1 "SR module unloaded..." line.
  Configure setupVideoProcessingWithUserInfo;
  /// When the engine asks for its lookup-table filter. Default: a level-1 "SR module unloaded..." line.
  Action setupFilter;
  /// At every play's settings. Default: a level-1 "QVL Filter unloaded..." line.
  std::function<void(KRPManager& player, const Value& filter, const Value& qvlContent)> setupQVLFilter;
  /// Called by modules only, through `hooking_enableVideoFilterByType` below. Default: a level-2 line.
  std::function<void(KRPManager& player, int64_t type, bool enable)> enableVideoFilterByType;
  /// The player is being destroyed. Default: nothing.
  Action releaseEffect;
  /// Algorithm SEI bytes; on the engine's threads. Default: nothing.
  std::function<void(KRPManager& player, std::string_view payload)> handleAlgorithmSEI;
  /// The content category an SEI message carries; on the engine's threads. Default: nothing.
  std::function<void(KRPManager& player, int64_t category)> handleCAECategory;
  /// The first video frame, with the stream's video-quality score configuration. Default: nothing.
  Configure runVQScoreTask;
  /// At stop. Default: nothing.
  Action stopVQScoreTask;

  // The strategy service. Every answer defaults to null.
  /// Node information for a stream host, for the controller's address choice.
  std::function<Value(KRPManager& player, const std::string& host)> nodeInfoWithHost;
  std::function<Value(KRPManager& player, const std::string& host, const Value& extraInfo)> nodeInfoWithHostExtra;
  /// Answers the player's strategy requests while the current stream uses the module: a command ("updateValueForKey",
  /// "startPlaySession", "stopPlaySession", "getConfigAndStrategyByKey", ...) and its information dictionary.
  std::function<Value(KRPManager& player, const std::string& command, const Value& info)> strategyInfoRequest;
  /// Called by modules only, through `hooking_getConfigAndStrategyByKey` below.
  std::function<Value(KRPManager& player, const Value& key, const Value& defaultValue, const Value& sdkInfo)>
      getConfigAndStrategyByKey;
  /// When a URL is played.
  std::function<Value(KRPManager& player, int64_t key, const Value& defaultValue, const Value& sdkInfo)>
      getConfigAndStrategyByIntKey;
  /// At every play's settings.
  std::function<Value(KRPManager& player, int64_t key, const Value& sdkInfo)> getConfigAndStrategyBundle;
  /// At every play's set-up. Default: a level-1 "strategy list info unloaded..." line.
  Action configStrategyListInfo;
  /// At play and at the first video frame, while the real automatic resolution is on. Default: nothing.
  Action runStratgyInStartup;
  Action runStratgyInPlaying;
  /// At stop. Default: nothing.
  Action stopStrategyList;
  /// Before a stream is opened, with its stream data. Default: nothing.
  Configure preconnectWithTZN;
  /// Every quality record of the player. Default: nothing.
  Configure setEventInfoTZN;
  /// When a URL is played and at stop. Default: nothing.
  Action setAppInfoBySessionId;
  Action removeAppInfoBySessionId;
};

/// An optional module of the player. It is made from its registered installer once per process, when the first
/// player is constructed, and kept for the process.
class BRIO_EXPORT KRPManagerModule {
 public:
  virtual ~KRPManagerModule() = default;
  /// Fills in the extension points the module supplies. `first` is the player being constructed, before its
  /// controller exists: it may be kept weakly through `weak_from_this()` later, but not used here.
  virtual void install(KRPManager& first, KRPManagerHooks& hooks) = 0;
};

/// The installers, in the order the first player runs them.
inline constexpr registry::Component<KRPManagerModule> kVRModuleInstaller{"installModule_VR"};
inline constexpr registry::Component<KRPManagerModule> kExternalRenderModuleInstaller{"installModule_ExternalRender"};
inline constexpr registry::Component<KRPManagerModule> kTZNModuleInstaller{"installModule_TZN"};
inline constexpr registry::Component<KRPManagerModule> kVideoProcessingModuleInstaller{"installModule_VideoProcessing"};
inline constexpr registry::Component<KRPManagerModule> kVideoEffectModuleInstaller{"installModule_VideoEffect"};
inline constexpr registry::Component<KRPManagerModule> kRTMModuleInstaller{"installModule_RTM"};

/// What an adaptive-bitrate strategy outside the library asks of a player it suggests resolutions for (texts such as
/// `KRPMediaResolutionTypeSD`). Main loop.
///
/// Whether to follow `suggestedResolution`: 0 when the player decides for itself (a forced automatic switch, no
/// delegate answering, no current resolution), 2 when there is no suggestion, else the delegate's answer (1 yes).
BRIO_EXPORT uint64_t shouldAutomaticallySwitchCurrentResolutionToSuggestedResolution(
    KRPManager& player, const std::optional<std::string>& suggestedResolution, const Value& userInfo);
/// Switches to `suggestedResolution`: a fixed variant switches variants, an adaptive one retargets its bitrate;
/// `userInfo` goes into the switch's report.
BRIO_EXPORT void performAutomaticallySwitchWithSuggestedResolution(
    KRPManager& player, const std::optional<std::string>& suggestedResolution, const Value& userInfo);

/// The extension points that one module asks of another through the player: the video filter of `type` on or off
/// (`KRPManagerHooks::enableVideoFilterByType`; without a module, a level-2 line), and a configuration or strategy
/// value by key (`KRPManagerHooks::getConfigAndStrategyByKey`; null without a module). Any thread: the module that
/// filled the point is called on the caller's.
BRIO_EXPORT void hooking_enableVideoFilterByType(KRPManager& player, int64_t type, bool enable);
BRIO_EXPORT Value hooking_getConfigAndStrategyByKey(KRPManager& player, const Value& key, const Value& defaultValue,
                                                    const Value& sdkInfo);

/// The host's live strategy manager, which takes the commands of `KRPManager::executeZyPlayerCommand`. Looked up at
/// every command, so the factory should hand out one shared instance. Any thread: the caller's.
class BRIO_EXPORT LiveStrategyManager {
 public:
  virtual ~LiveStrategyManager() = default;
  /// The command's answer, or nothing when this manager takes no commands (the default).
  virtual std::optional<Value> executeCommand(int64_t type, int64_t command, int64_t hashCode, const Value& info);
};

/// Where the host registers its live strategy manager. Absent by default.
inline constexpr registry::Component<LiveStrategyManager> kLiveStrategyManagerComponent{"LiveStrategyManager"};

}  // namespace brio
