#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <brio/export.h>
#include <brio/option_value.h>
#include <brio/registry.h>
#include <brio/value.h>

// The process-wide services of the library: the optional stream-IO module ("Ferrow") with the network monitor,
// the remote settings and application information it needs, and the bridge of its log lines to the app.
//
// The module is not part of the library. It plugs in through the extension points below, which do nothing or
// answer their defaults until a module installs itself:
//
//     class MyModule : public brio::BrioPlayerGlobalModule {
//       void install(brio::BrioPlayerGlobalManager& manager, brio::BrioPlayerGlobalHooks& hooks) override {
//         hooks.ferrowStart = [](const brio::Value& config) -> int64_t { return startEngine(config); };
//         hooks.ferrowGetValue = [](uint64_t key, std::optional<std::string_view> session) { ... };
//       }
//     };
//     brio::registry::provide<brio::BrioPlayerGlobalModule>(brio::kFerrowModuleInstaller,
//                                                           [] { return std::make_shared<MyModule>(); });
//
// A host registers its installers before the first use of BrioPlayerGlobalManager::defaultManager().

namespace brio {

class KRPOption;
class BrioPlayerGlobalManager;

/// The log type of the stream-IO module's monitor logs.
inline constexpr char BrioPlayerFerrowMonitorLog[] = "live_client_ferrow_log";

/// The app's listener of the global manager. Called on the module's threads.
class BRIO_EXPORT BrioPlayerGlobalObserver {
 public:
  virtual ~BrioPlayerGlobalObserver() = default;
  /// A monitor log of the module: {"category": <the module's dictionary>}, and its log type.
  virtual void onMonitorLog(const Value& log, std::string_view logType) = 0;
};

/// A pointer as the stream-IO module answers one through `ferrowGetValue` (number 50007, the proxy's protocol
/// handle): a binary value of the address's bytes, least significant first.
inline Value BrioPlayerPointerValue(const void* pointer) {
  auto address = reinterpret_cast<std::uintptr_t>(pointer);
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < sizeof address; ++i, address >>= 8) bytes.push_back(static_cast<std::uint8_t>(address));
  return Value::binary(std::move(bytes));
}
/// The pointer such a value holds; null for a value of any other kind or size.
inline void* BrioPlayerPointerFromValue(const Value& value) {
  if (!value.is_binary() || value.get_binary().size() != sizeof(std::uintptr_t)) return nullptr;
  const auto& bytes = value.get_binary();
  std::uintptr_t address = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) address = address << 8 | bytes[i];
  return reinterpret_cast<void*>(address);
}

/// The extension points an optional module fills in. An empty function keeps the default, which is given with
/// each. Set only while the module installs itself, during the global manager's construction, and never changed
/// afterwards, so they may be called from any thread; a module that needs to be thread-safe makes them so.
struct BRIO_EXPORT BrioPlayerGlobalHooks {
  /// Starts the module with its configuration; 0 means started. Default -1.
  std::function<int64_t(const Value& config)> ferrowStart;
  std::function<void(int32_t type, const Value& config)> ferrowSetConfig;
  /// Before a stream is played through the module: its session identifier, if any, and its play information as
  /// JSON text.
  std::function<void(std::optional<std::string_view> sessionId, std::string_view playInfo)> ferrowPrepare;
  /// When a stream played through the module stops.
  std::function<void(std::string_view sessionId, std::string_view info)> ferrowNotifyFinish;
  std::function<void(const Value& object, void* pointer)> ferrowSetValuePtr;
  std::function<void()> ferrowClose;
  /// A numbered module option and its value; `key` is the stream's session identifier when the option is about
  /// one stream.
  std::function<void(int64_t identifier, const OptionValue& value, std::optional<std::string_view> key)> ferrowSetValue;
  /// Default: nothing (null).
  std::function<Value(uint64_t number, std::optional<std::string_view> key)> ferrowGetValue;
  std::function<void()> startNetworkMonitor;
  std::function<void()> stopNetworkMonitor;
};

/// An optional module. It is made once, from its registered installer, while the shared global manager is built,
/// and kept for the process.
class BRIO_EXPORT BrioPlayerGlobalModule {
 public:
  virtual ~BrioPlayerGlobalModule() = default;
  /// Fills in the extension points the module supplies. `manager` is still being built: it may be kept and
  /// configured, but `defaultManager()` must not be called from here.
  virtual void install(BrioPlayerGlobalManager& manager, BrioPlayerGlobalHooks& hooks) = 0;
};

/// The installers the global manager runs, in this order, when the host registers them.
inline constexpr registry::Component<BrioPlayerGlobalModule> kFerrowModuleInstaller{"installModule_Ferrow"};
inline constexpr registry::Component<BrioPlayerGlobalModule> kNetworkModuleInstaller{"installModule_Network"};

/// The host application's identifier, stamped into stream session identifiers. Asked once per process; absent
/// or null leaves it empty.
inline constexpr registry::Component<std::string> kAppIdentifierComponent{"qmv_appID"};

/// The log bridge that the module calls, on its own threads. Kind 0 is a log line for the app's log callback
/// (`text` is the line, `level` its level); kind 1 is a monitor log for the observer (`text` is a JSON object,
/// `logType` its type). Nothing reaches the app before a log callback is set.
BRIO_EXPORT void brio_player_global_log_callback(const char* logType, const char* text, int32_t level, int32_t kind);

/// One per process. `start`, `stop` and `updateConfig` run on the caller's thread; everything here may be called
/// from any thread.
class BRIO_EXPORT BrioPlayerGlobalManager {
 public:
  using LogCallback = std::function<void(int64_t level, std::string_view tag, std::string_view message)>;

  /// The shared manager, made on first use. Its construction runs the registered installers.
  static BrioPlayerGlobalManager& defaultManager();

  /// A manager with no settings, that runs the registered installers. The library uses only the shared one.
  BrioPlayerGlobalManager();
  ~BrioPlayerGlobalManager();
  BrioPlayerGlobalManager(const BrioPlayerGlobalManager&) = delete;
  BrioPlayerGlobalManager& operator=(const BrioPlayerGlobalManager&) = delete;

  /// The module may be started. Follows the remote settings (see `updateSelkoConfig`) or is set directly; read
  /// at the next `start`.
  std::atomic<bool> enableUseFerrow{false};
  /// The module started. Set by the first successful `start` and never cleared, so the module starts only once.
  bool ferrowStartSuccess() const;

  /// Copies of the remote settings and of the application information, or null.
  Value selkoSettings() const;
  void setSelkoSettings(Value settings);
  Value appInfo() const;
  void setAppInfo(Value info);

  std::shared_ptr<BrioPlayerGlobalObserver> observer() const;
  /// Held weakly.
  void setObserver(std::weak_ptr<BrioPlayerGlobalObserver> observer);

  /// Starts the module when it may be used and has not started yet, then the network monitor. `start` and
  /// `stop` take turns, so the extension points they call must not call them back.
  void start();
  /// Closes a started module, then stops the network monitor.
  void stop();

  /// Type 0: the remote settings (then `updateSelkoConfig`); type 1: the application information. A value that
  /// is no dictionary is taken as none; other types are ignored.
  void updateConfig(int64_t type, const Value& config);
  /// `enableUseFerrow` follows "live_sdk_stream_should_start_ferrow" of the remote settings when that is a
  /// number.
  void updateSelkoConfig();
  void updateUserConfig();
  void updateCurrentNetworkStatus(int64_t status);

  /// The network class as the module numbers it: Wi-Fi 0, 4G 1, cellular of unknown generation or 2G 2, 3G 3,
  /// 5G 4, none -1.
  int64_t getCurrentNetworkType() const;
  /// The module configuration: the remote settings, with "live_sdk_io_config" the app's entries overlaid by the
  /// remote ones.
  Value parseFerrowConfig() const;
  /// 1: "h2p_cache" and 0: "watch_threshold" of the remote PCDN container configuration; -1: "is_freeflow" of
  /// the application information. Null for anything else or a missing link.
  Value getValueByKey(int64_t key) const;

  /// Only the first call in the process counts, even when `callback` is empty; the bridge uses that callback.
  void setOrvaCallback(LogCallback callback);

  // The extension points; each answers its default until a module supplies it.
  int64_t hook_ferrowStart(const Value& config);
  void hook_ferrowSetConfig(int32_t type, const Value& config);
  void hook_ferrowPrepare(std::optional<std::string_view> sessionId, std::string_view playInfo);
  void hook_ferrowNotifyFinish(std::string_view sessionId, std::string_view info);
  void hook_ferrowSetValuePtr(const Value& object, void* pointer);
  void hook_ferrowClose();
  void hook_ferrowSetValue(const KRPOption& option, std::optional<std::string_view> key);
  Value hook_ferrowGetValue(uint64_t number, std::optional<std::string_view> key);
  void hook_startNetworkMonitor();
  void hook_stopNetworkMonitor();

 private:
  /// Runs the registered installers, the stream-IO module's first. Only the constructor calls it, so the
  /// extension points are fixed before any other thread can see the manager.
  void installGolbalManagerModule();
  void handToModule(const std::shared_ptr<const KRPOption>& option);

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace brio
