#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <brio/export.h>
#include <brio/registry.h>
#include <brio/value.h>

// Where the player's per-feature strategy configurations come from when the host has remote ones.
//
// The library keeps built-in defaults for every feature (RTM, QUIC, ABR, super resolution, sharpening, FLV
// bandwidth estimation, low-latency FLV) and lays the app's values over them. A host that receives strategy
// configurations from a server hands them in one of two ways:
//
//  - it registers its remote texts as a `ZyLSNetworkManager`, which the library's own delegate,
//    `BrioPlayerSettingManagerImpl`, reads:
//
//        brio::registry::provide(brio::kNetworkManagerComponent, [] { return myStore; });
//
//  - or it registers a delegate of its own under `kSettingManagerDelegateComponent`, which takes the place of
//    the library's.
//
// The delegate is chosen once per process, the first time the library needs a strategy configuration, and
// kept. The remote texts are looked up at each read, so they may be registered later. Nothing is registered by
// default, and then every feature takes its built-in defaults.

namespace brio {

/// Remote strategy configurations, one dictionary per feature. Called on the thread that sets up a stream or a
/// play, possibly several at once, so an implementation must be thread-safe.
///
/// Every operation is optional: the default answers null, which means "no remote value". An answer that is not a
/// dictionary means the same. A remote dictionary is used exactly as it comes: the app's values and the
/// built-in defaults are then ignored for that feature.
class BRIO_EXPORT BrioPlayerSettingProtocol {
 public:
  virtual ~BrioPlayerSettingProtocol();

  virtual Value getRTMConfig();
  virtual Value getQuicConfig();
  virtual Value getABRSDKParamsConfig();
  /// The public options to lay over the app's `userOptions` (a dictionary of public property keys to values,
  /// or null). The answer's entries win over the app's.
  virtual Value getSettingOrOptions(const Value& userOptions);
  /// Super resolution.
  virtual Value getPXFConfig();
  virtual Value getLowLatencyFLVConfig();
  /// Public options for the clock-offset client. There are no built-in defaults for it.
  virtual Value getNTPConfig();
  /// Sharpening.
  virtual Value getPXFSharpenConfig();
  virtual Value getFLVBandwidthEstimatedConfig();
};

/// The host's store of remote strategy texts, refreshed however the host likes. Called on any thread.
/// Every operation is optional; the defaults answer the empty text, which means "none".
class BRIO_EXPORT ZyLSNetworkManager {
 public:
  virtual ~ZyLSNetworkManager();

  /// JSON texts of a dictionary each.
  virtual std::string GetRTMPlayer();
  virtual std::string GetQuicSettings();
  virtual std::string GetAbrAutoSettings();
  /// The remote live-player settings: public options, plus "SRConfig" (super resolution) and "LowLatencyFLV".
  virtual std::string GetLivePlayerSettings();
  /// A named strategy as JSON text of any kind, or `defaultValue` when there is none. The library asks with
  /// `intKey` 2, `key` 0, the empty `defaultValue` and `sdkInfo` {"strategyName": <name>}.
  virtual std::string getConfigAndStrategyByIntKey(int64_t intKey, int64_t key, const std::string& defaultValue,
                                                   const Value& sdkInfo);
};

/// The library's delegate over the host's `ZyLSNetworkManager`. Stateless; any thread.
///
/// A remote text counts only when it is non-empty JSON whose top level is a dictionary; a named strategy counts
/// whatever its top-level kind. Without a registered `ZyLSNetworkManager` every operation answers null.
class BRIO_EXPORT BrioPlayerSettingManagerImpl final : public BrioPlayerSettingProtocol {
 public:
  Value getRTMConfig() override;
  Value getQuicConfig() override;
  Value getABRSDKParamsConfig() override;
  /// The app's options with the remote live-player settings over them; null without remote live-player settings.
  Value getSettingOrOptions(const Value& userOptions) override;
  /// The live-player settings' "SRConfig" when it is a dictionary.
  Value getPXFConfig() override;
  /// The live-player settings' "LowLatencyFLV" when it is a dictionary.
  Value getLowLatencyFLVConfig() override;
  /// The strategy "live_stream_strategy_pull_ntp".
  Value getNTPConfig() override;
  /// The strategy "live_stream_strategy_pxf_sharpen".
  Value getPXFSharpenConfig() override;
  /// The strategy "live_stream_strategy_flv_bandwidth_estimation".
  Value getFLVBandwidthEstimatedConfig() override;

  /// The remote live-player settings, a dictionary or null.
  Value getLivePlayerSetting();
  /// The parsed strategy of that name, of any kind, or null when there is none or it is not JSON.
  static Value fetchStrategyWithName(std::string_view name);
};

/// Where the host registers a delegate in place of `BrioPlayerSettingManagerImpl`. Absent by default.
inline constexpr registry::Component<BrioPlayerSettingProtocol> kSettingManagerDelegateComponent{
    "BrioPlayerSettingManagerImpl"};

/// Where the host registers its remote strategy texts. Absent by default. The factory is called at every read,
/// so it should answer a shared instance rather than build one.
inline constexpr registry::Component<ZyLSNetworkManager> kNetworkManagerComponent{"ZyLSNetworkManager"};

}  // namespace brio
