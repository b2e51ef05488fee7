/*
 * Decides which configuration a player feature runs with and builds the general option tree. Each
 * feature is described by a constant table entry, and its getter hands that entry to configure(),
 * which takes the delegate's remote dictionary whole or else lays the user's values over the
 * defaults and checks the enabling flags. A null result from that check means the feature isn't
 * enabled. The general options go another way: they are merged layer by layer from defaults, user,
 * delegate and NTP settings.
 */
#include "settings/setting_manager.h"

#include <array>
#include <cstdint>
#include <source_location>
#include <string>

#include <fmt/format.h>

#include <brio/log_manager.h>
#include <brio/registry.h>

#include "platform/text.h"
#include "platform/value.h"

namespace brio {
namespace {

// Choice marks lines that tell which source a configuration came from, Merge those for a single
// key added or replaced.
enum LogLevel : uint64_t { Choice = 1, Merge = 2 };

/// One line to the public log manager, with this file's name, `function` and the line it was written from.
void writeLine(uint64_t level, const char* function, const std::string& message,
               std::source_location where = std::source_location::current()) {
  const std::string_view path = where.file_name();
  const char* fileName = where.file_name() + (path.rfind('/') + 1);  // npos + 1 is 0: a bare name stays whole.
  // The message goes in as an argument of "%s", so a percent sign inside a configuration text
  // isn't taken for a format.
  BrioPlayerLogManager::writeLogLevel(level, kStrategyLogTag, fileName, function, static_cast<int32_t>(where.line()),
                                      "%s", message.c_str());
}

/// A feature's strategy configuration: where its remote value comes from, its defaults, the flags that must read
/// true in the merged tree (empty paths are skipped), and its two log lines.
struct Feature {
  const char* operation;
  // A pointer to the delegate's getter, so that one configure() can serve every entry.
  Value (BrioPlayerSettingProtocol::*remote)();
  Value (*defaults)();
  // Paths an entry doesn't name are value-initialised to empty views, which configure() skips.
  std::array<std::string_view, 2> enablingKeyPaths;
  std::string_view remoteLine;  // "{}" is the remote dictionary.
  std::string_view defaultLine;
};

using Manager = BrioPlayerSettingManager;
using Protocol = BrioPlayerSettingProtocol;

// Names no enabling path, so its merged tree is returned without a flag check, and a user can't
// switch it off through one here.
constexpr Feature kRTM{
    .operation = "getRTMConfigWith",
    .remote = &Protocol::getRTMConfig,
    .defaults = &Manager::defaultRTMConfig,
    .remoteLine = "use strategy rtm config : {}",
    .defaultLine = "rtm config use defalut",
};

constexpr Feature kQuic{
    .operation = "getQuicConfigWith",
    .remote = &Protocol::getQuicConfig,
    .defaults = &Manager::defaultQuicConfig,
    .remoteLine = "use strategy quic config : {}",
    .defaultLine = "quic config use defalut",
};

constexpr Feature kABR{
    .operation = "getABRConfigWith",
    .remote = &Protocol::getABRSDKParamsConfig,
    .defaults = &Manager::defaultABRSDKParamsConfig,
    .remoteLine = "use strategy abr config : {}",
    .defaultLine = "abr config use defalut",
};

// Without a true "NNSR.Enabled" after merging, the result is null rather than a tree with the
// feature off.
constexpr Feature kPXF{
    .operation = "getPXFConfigWith",
    .remote = &Protocol::getPXFConfig,
    .defaults = &Manager::defaultPXFConfig,
    .enablingKeyPaths = {"NNSR.Enabled"},
    .remoteLine = "use strategy pxf config : {}",
    .defaultLine = "pxf config use defalut",
};

constexpr Feature kPXFSharpen{
    .operation = "getPXFSharpenWithUserConfig",
    .remote = &Protocol::getPXFSharpenConfig,
    .defaults = &Manager::defaultPXFSharpenConfig,
    .remoteLine = "use strategy PXFSharpen config : {}",
    .defaultLine = "PXFSharpen config use defalut",
};

constexpr Feature kFLVBandwidthEstimated{
    .operation = "getFLVBandwidthEstimatedWithUserConfig",
    .remote = &Protocol::getFLVBandwidthEstimatedConfig,
    .defaults = &Manager::defaultFLVBandwidthEstimatedConfig,
    .remoteLine = "use strategy FLVBandwidthEstimated config : {}",
    .defaultLine = "FLVBandwidthEstimated config use defalut",
};

// Both flags must read true: with "EnableLowLatencyFLV" on and "NetworkAdapt.Enabled" off, the
// first check passes the tree on and the second turns it into null.
constexpr Feature kLowLatencyFLV{
    .operation = "getLowLatencyFLVConfigWith",
    .remote = &Protocol::getLowLatencyFLVConfig,
    .defaults = &Manager::defaultLowLatencyFLVConfig,
    .enablingKeyPaths = {"EnableLowLatencyFLV", "NetworkAdapt.Enabled"},
    .remoteLine = "use strategy low latency flv config : {}",
    .defaultLine = "use strategy low latency flv config",
};

Value configure(const Feature& feature, const std::shared_ptr<Protocol>& delegate, const Value& user) {
  if (delegate) {
    Value remote = (*delegate.*feature.remote)();
    // A remote dictionary wins outright, even an empty one: the user's values aren't merged in and
    // the flags aren't checked. Null or another type falls through to the defaults.
    if (remote.is_object()) {
      writeLine(Choice, feature.operation, fmt::format(fmt::runtime(feature.remoteLine), describe(remote)));
      return remote;
    }
  }
  writeLine(Choice, feature.operation, std::string(feature.defaultLine));
  Value merged = Manager::replace(feature.defaults(), user);
  for (const std::string_view keyPath : feature.enablingKeyPaths) {
    // Once a check has failed, `merged` is null and stays so, since getEnabledConfig answers null
    // for null.
    if (!keyPath.empty()) merged = Manager::getEnabledConfig(merged, keyPath);
  }
  return merged;
}

}  // namespace

BrioPlayerSettingManager& BrioPlayerSettingManager::sharedInstance() {
  // Never destroyed: a play being set up on another thread may still ask while the process exits.
  static auto* const instance = [] {
    // The library's own delegate reads the host's remote texts; a host may put a delegate of its own in its place.
    std::shared_ptr<BrioPlayerSettingProtocol> delegate = registry::make(kSettingManagerDelegateComponent);
    if (!delegate) delegate = std::make_shared<BrioPlayerSettingManagerImpl>();
    return new BrioPlayerSettingManager(std::move(delegate));
  }();
  return *instance;
}

Value BrioPlayerSettingManager::getRTMConfigWith(const Value& user) const {
  return configure(kRTM, delegate.get(), user);
}

Value BrioPlayerSettingManager::getQuicConfigWith(const Value& user) const {
  return configure(kQuic, delegate.get(), user);
}

Value BrioPlayerSettingManager::getABRConfigWith(const Value& user) const {
  return configure(kABR, delegate.get(), user);
}

Value BrioPlayerSettingManager::getPXFConfigWith(const Value& user) const {
  return configure(kPXF, delegate.get(), user);
}

Value BrioPlayerSettingManager::getPXFSharpenWithUserConfig(const Value& user) const {
  return configure(kPXFSharpen, delegate.get(), user);
}

Value BrioPlayerSettingManager::getFLVBandwidthEstimatedWithUserConfig(const Value& user) const {
  return configure(kFLVBandwidthEstimated, delegate.get(), user);
}

Value BrioPlayerSettingManager::getLowLatencyFLVConfigWith(const Value& user) const {
  return configure(kLowLatencyFLV, delegate.get(), user);
}

Value BrioPlayerSettingManager::getNTPConfig() const {
  // Held in a local so that the delegate tested is also the one called.
  const auto source = delegate.get();
  return source ? source->getNTPConfig() : Value();
}

// The defaults go in first and the other layers are merged onto them; the order of the merges
// matters when layers share a key.
Value BrioPlayerSettingManager::getSettingOrOptions(const Value& userOptions) const {
  Value options = defaultSettingOrOptions();
  mergeInto(options, appAndRemoteSettingOrOptions(userOptions));
  return options;
}

// The same layers without the defaults, so a caller can tell what was set explicitly. With no
// delegate, just the user's options go in.
Value BrioPlayerSettingManager::appAndRemoteSettingOrOptions(const Value& userOptions) const {
  Value options = Value::object();
  mergeInto(options, userOptions);
  if (const auto source = delegate.get()) {
    mergeInto(options, source->getSettingOrOptions(userOptions));
    mergeInto(options, source->getNTPConfig());
  }
  return options;
}

// Merges in depth and leaves both arguments untouched. {"A":{"x":1,"y":2}} overlaid with
// {"A":{"y":3}} gives {"A":{"x":1,"y":3}}.
Value BrioPlayerSettingManager::replace(const Value& base, const Value& overlay) {
  if (!overlay.is_object() || overlay.empty()) return base;
  // A base that isn't a dictionary is dropped and the overlay fills an empty one.
  Value merged = base.is_object() ? base : Value::object();
  for (const auto& entry : overlay.items()) {
    const std::string& key = entry.key();
    const Value& value = entry.value();
    const auto found = merged.find(key);
    if (found == merged.end()) {
      merged[key] = value;
      writeLine(Merge, "replace", fmt::format("add config {}={}", key, describe(value)));
    } else if (found->is_object() && value.is_object()) {
      *found = replace(*found, value);
    } else {
      *found = value;
      writeLine(Merge, "replace", fmt::format("replace config {}={}", key, describe(value)));
    }
  }
  return merged;
}

// Answers the whole `config`, not the flag, if the value at the dotted path reads true, else null.
Value BrioPlayerSettingManager::getEnabledConfig(const Value& config, std::string_view keyPath) {
  if (config.is_null() || keyPath.empty()) return Value();
  const std::vector<std::string> keys = split(keyPath, ".");
  const Value* node = &config;
  // Stays null when the path breaks off early. For "NNSR.Enabled", a dictionary under "NNSR" is
  // entered and its "Enabled" becomes the flag; a text under "NNSR" ends the walk and the answer
  // is null.
  const Value* flag = nullptr;
  for (size_t i = 0; i < keys.size(); ++i) {
    const Value& entry = member(*node, keys[i]);
    if (i + 1 == keys.size()) {
      flag = &entry;
    } else if (entry.is_object()) {
      node = &entry;
    } else {
      break;
    }
  }
  // Only a text or a number reads true.
  return flag != nullptr && boolValue(*flag) ? config : Value();
}

}  // namespace brio
