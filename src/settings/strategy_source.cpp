/*
 * Reads strategy configurations as JSON text from the host's network manager and turns them into
 * values, with null standing for "no configuration". A configuration comes by one of three routes:
 * a getter of its own, a section of the live player settings, or a strategy fetched by name. The
 * base classes answer null or empty text, which the callers here treat the same as an absent
 * source. Nothing is cached, so each call asks the host and parses again.
 */
#include <memory>

#include <brio/strategy_source.h>

#include "platform/value.h"

namespace brio {

BrioPlayerSettingProtocol::~BrioPlayerSettingProtocol() = default;
Value BrioPlayerSettingProtocol::getRTMConfig() { return Value(); }
Value BrioPlayerSettingProtocol::getQuicConfig() { return Value(); }
Value BrioPlayerSettingProtocol::getABRSDKParamsConfig() { return Value(); }
Value BrioPlayerSettingProtocol::getSettingOrOptions(const Value&) { return Value(); }
Value BrioPlayerSettingProtocol::getPXFConfig() { return Value(); }
Value BrioPlayerSettingProtocol::getLowLatencyFLVConfig() { return Value(); }
Value BrioPlayerSettingProtocol::getNTPConfig() { return Value(); }
Value BrioPlayerSettingProtocol::getPXFSharpenConfig() { return Value(); }
Value BrioPlayerSettingProtocol::getFLVBandwidthEstimatedConfig() { return Value(); }

ZyLSNetworkManager::~ZyLSNetworkManager() = default;
std::string ZyLSNetworkManager::GetRTMPlayer() { return {}; }
std::string ZyLSNetworkManager::GetQuicSettings() { return {}; }
std::string ZyLSNetworkManager::GetAbrAutoSettings() { return {}; }
std::string ZyLSNetworkManager::GetLivePlayerSettings() { return {}; }
// Echoing the default lets fetchStrategyWithName, which passes an empty text, end in null for a
// manager without strategies.
std::string ZyLSNetworkManager::getConfigAndStrategyByIntKey(int64_t, int64_t, const std::string& defaultValue,
                                                             const Value&) {
  return defaultValue;
}

namespace {

// The host's store is asked afresh at every read, so one registered after start-up is still found.
std::shared_ptr<ZyLSNetworkManager> networkManager() { return registry::make(kNetworkManagerComponent); }

/// A remote text counts only as a non-empty JSON dictionary.
Value dictionaryFrom(std::string (ZyLSNetworkManager::*read)()) {
  // Holding the shared pointer in a local keeps the manager alive until its text has been read.
  const auto source = networkManager();
  if (!source) return Value();
  const std::string text = (*source.*read)();
  return text.empty() ? Value() : parseJsonObject(text);
}

}  // namespace

Value BrioPlayerSettingManagerImpl::getRTMConfig() { return dictionaryFrom(&ZyLSNetworkManager::GetRTMPlayer); }

Value BrioPlayerSettingManagerImpl::getQuicConfig() { return dictionaryFrom(&ZyLSNetworkManager::GetQuicSettings); }

Value BrioPlayerSettingManagerImpl::getABRSDKParamsConfig() {
  return dictionaryFrom(&ZyLSNetworkManager::GetAbrAutoSettings);
}

Value BrioPlayerSettingManagerImpl::getLivePlayerSetting() {
  return dictionaryFrom(&ZyLSNetworkManager::GetLivePlayerSettings);
}

// Without a remote dictionary the result is null even when the user gave options. Otherwise both
// are merged into a new dictionary, the user's options first and the remote settings after them;
// that order decides which side settles a key present in both.
Value BrioPlayerSettingManagerImpl::getSettingOrOptions(const Value& userOptions) {
  const Value remote = getLivePlayerSetting();
  if (!remote.is_object()) return Value();
  Value options = Value::object();
  mergeInto(options, userOptions);
  mergeInto(options, remote);
  return options;
}

// Fetches and parses the whole live player setting to take one section from it, as
// getLowLatencyFLVConfig does too.
Value BrioPlayerSettingManagerImpl::getPXFConfig() {
  const Value remote = getLivePlayerSetting();
  return objectAt(remote, "SRConfig");
}

Value BrioPlayerSettingManagerImpl::getLowLatencyFLVConfig() {
  const Value remote = getLivePlayerSetting();
  return objectAt(remote, "LowLatencyFLV");
}

Value BrioPlayerSettingManagerImpl::getNTPConfig() { return fetchStrategyWithName("live_stream_strategy_pull_ntp"); }

Value BrioPlayerSettingManagerImpl::getPXFSharpenConfig() {
  return fetchStrategyWithName("live_stream_strategy_pxf_sharpen");
}

Value BrioPlayerSettingManagerImpl::getFLVBandwidthEstimatedConfig() {
  return fetchStrategyWithName("live_stream_strategy_flv_bandwidth_estimation");
}

// The two integer arguments are the same for every strategy, so the name in "strategyName" is what
// tells the requests apart. Unlike dictionaryFrom, it passes on whatever JSON value the text
// holds, so a caller must check for a dictionary itself. Text that does not parse gives null.
Value BrioPlayerSettingManagerImpl::fetchStrategyWithName(std::string_view name) {
  const auto source = networkManager();
  if (!source) return Value();
  Value sdkInfo = Value::object();
  sdkInfo["strategyName"] = std::string(name);
  const std::string text = source->getConfigAndStrategyByIntKey(2, 0, "", sdkInfo);
  if (text.empty()) return Value();
  return parseJson(text).value_or(Value());
}

}  // namespace brio
