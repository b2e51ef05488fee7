#pragma once

#include <memory>
#include <string_view>

#include <brio/strategy_source.h>
#include <brio/value.h>

#include "platform/guarded.h"

namespace brio {

/// The tag of the strategy configurations' log lines, which go to the public log manager only.
inline constexpr char kStrategyLogTag[] = "strategy_config";

/// Hands out, per feature, a configuration tree: a dictionary of parameters that the player passes on as a
/// stream's SDK parameters or applies as public options.
///
/// For each feature the delegate's remote dictionary, when it has one, is used exactly as it comes. Otherwise the
/// built-in default tree is deep-merged with the app's value (`user`, a dictionary or null); super resolution and
/// low-latency FLV are then answered only when their enabling flags in the merged tree read true. Every tree is
/// built afresh at each call and nothing is cached.
///
/// Any thread: the operations run on the caller's thread and share nothing but the delegate, which is guarded.
/// "Nothing" is answered as null.
class BrioPlayerSettingManager {
 public:
  /// The one instance of the process, made at the first call. Its delegate is what the host registered under
  /// `kSettingManagerDelegateComponent` at that moment, else the library's own `BrioPlayerSettingManagerImpl`;
  /// the registry is never asked again.
  static BrioPlayerSettingManager& sharedInstance();

  BrioPlayerSettingManager() = default;
  explicit BrioPlayerSettingManager(std::shared_ptr<BrioPlayerSettingProtocol> delegate)
      : delegate(std::move(delegate)) {}

  /// The source of remote values; may be null, and may be replaced at any time.
  Guarded<std::shared_ptr<BrioPlayerSettingProtocol>> delegate;

  // The features. Each writes one level-1 line: the remote value it took, or that it used the defaults.

  /// Placed under "LLSConfig" of an LLS stream's SDK parameters.
  Value getRTMConfigWith(const Value& user) const;
  Value getQuicConfigWith(const Value& user) const;
  Value getABRConfigWith(const Value& user) const;
  /// Super resolution; null unless "NNSR.Enabled" reads true.
  Value getPXFConfigWith(const Value& user) const;
  /// Sharpening.
  Value getPXFSharpenWithUserConfig(const Value& user) const;
  Value getFLVBandwidthEstimatedWithUserConfig(const Value& user) const;
  /// Null unless both "EnableLowLatencyFLV" and "NetworkAdapt.Enabled" read true.
  Value getLowLatencyFLVConfigWith(const Value& user) const;

  /// The delegate's NTP options, of whatever kind it answers; null without a delegate.
  Value getNTPConfig() const;

  /// The public option set for `userOptions` (public property keys to values): the built-in defaults, then the
  /// app's entries, then the delegate's answer, then the NTP options; later entries win whole. No log line.
  Value getSettingOrOptions(const Value& userOptions) const;
  /// The same without the built-in defaults: what the app or a remote configuration set.
  Value appAndRemoteSettingOrOptions(const Value& userOptions) const;

  // The built-in default trees, newly built at each call.

  static Value defaultSettingOrOptions();
  static Value defaultRTMConfig();
  static Value defaultQuicConfig();
  static Value defaultABRSDKParamsConfig();
  static Value defaultPXFConfig();
  static Value defaultPXFSharpenConfig();
  static Value defaultFLVBandwidthEstimatedConfig();
  static Value defaultLowLatencyFLVConfig();

  /// Deep merge: `overlay`'s entries over `base`'s, dictionaries merged entry by entry and anything else
  /// (lists included) replaced whole. Answers `base` itself when `overlay` is null, empty or no dictionary.
  /// Writes a level-2 line for each entry added ("add config K=V") or replaced ("replace config K=V").
  static Value replace(const Value& base, const Value& overlay);

  /// `config` when the flag at `keyPath` (keys joined by ".") is a text or number that reads true, else null.
  static Value getEnabledConfig(const Value& config, std::string_view keyPath);
};

}  // namespace brio
