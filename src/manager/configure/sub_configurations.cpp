#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include <brio/player_observer.h>

#include "manager/configure/configuration.h"
#include "manager/manager_internals.h"
#include "platform/value.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "settings/settings_manager.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/log.h"

// The structured SDK parameters: dictionaries and lists that one key hands over whole (latency catch-up, start-up
// degrade, the watermark, the engine's configuration file, directly numbered options, the two audio models).
//
// Main loop, inside the SDK-parameter step; nothing here keeps state of its own. A sub-value of another kind than
// the one read is absent, and numbers saturate to the width they are read at.

namespace brio {
namespace {

/// The balance type of the model-based loudness balance (option 259).
constexpr int32_t kModelBasedBalanceType = 8;

enum class ModelKind : int64_t { LoudnessBalance = 1, AudioMetric = 2 };

/// The latency catch-up options, in the order they are written. A row without a sub-key writes 0: the catch-up
/// is then driven by the times and speeds alone.
struct CatchUpRow {
  std::string_view subKey;
  OptionId option;
  bool isFloat = false;
};
constexpr CatchUpRow kCatchUpRows[] = {
    {"HurryTime", option::HurryTime},
    {"HurryMillisecond", option::HurryMillisecond},
    {"HurrySpeed", option::HurrySpeed, true},
    {"SlowTime", option::SlowTime},
    {"SlowMillisecond", option::SlowMillisecond},
    {"SlowSpeed", option::SlowSpeed, true},
    {{}, option::HurryType},
    {"HurryInterval", option::HurryInterval},
    {"HurryOnceMax", option::HurryOnceMax},
    {"HurryCacheType", option::HurryCacheType},
    {"HurrySkipStart", option::HurrySkipStart},
    {"HurryStopType", option::HurryStopType},
    {"MinBufferStopDrop", option::MinBufferStopDrop},
    {"MaxDropFrameCost", option::MaxDropFrameCost},
    {"EnableSkipOnBufferingEnd", option::EnableSkipOnBufferingEnd},
    {"EnableCheckDropTimeCost", option::EnableCheckDropTimeCost},
    {"BufferingStartIDLTime", option::BufferingStartIDLTime},
    {"EnableFixPtsShift", option::EnableFixPtsShift},
    {"HurryDelayIncThreshold", option::HurryDelayIncThreshold},
};

/// The number a text begins with, after blanks and an optional sign, saturated to 32 bits; 0 when it begins with
/// none.
int32_t leadingInt32(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  constexpr int64_t kLargest = std::numeric_limits<int32_t>::max();
  int64_t magnitude = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
    magnitude = std::min(magnitude * 10 + (text[at] - '0'), kLargest + 1);
  }
  if (negative) return static_cast<int32_t>(-magnitude);
  return static_cast<int32_t>(std::min(magnitude, kLargest));
}

enum class ListStep { Next, Stop };

/// One entry of a direct option list: {"key": "<name>_<option number>", "value": <number>}.
///
/// Outside input: the list comes with the stream. It may write a number to an option, never to one that carries a
/// pointer, a callback or a trait object, which the core would take for an address.
ListStep applyDirectEntry(KRPManagerOptions& options, const Value& entry) {
  if (!entry.is_object()) return ListStep::Next;
  const auto key = textAt(entry, "key");
  if (!key) return ListStep::Stop;
  const size_t separator = key->find('_');
  if (separator == std::string::npos || key->find('_', separator + 1) != std::string::npos) return ListStep::Stop;
  const int32_t identifier = leadingInt32(std::string_view(*key).substr(separator + 1));
  if (identifier == -1) return ListStep::Stop;
  const Value& value = member(entry, "value");
  if (!isNumber(value)) return ListStep::Next;
  const OptionType type = KRPOption::valueTypeForIdentifier(identifier);
  if (type == OptionType::Pointer || type == OptionType::TraitObject) return ListStep::Next;
  options.setOptionValue(value, identifier);
  return ListStep::Next;
}

/// What the app answers for a model, or nothing without a fetcher or an answer. The fetcher is the app's: the
/// caller keeps the player alive across the call.
std::optional<Value> fetchModel(KRPManager& manager, ModelKind kind, const std::string& name) {
  const auto fetcher = internalsOf(manager).appInfoFetcher.lock();
  if (!fetcher) return std::nullopt;
  return fetcher->getEffectModel(static_cast<int64_t>(kind), name);
}

bool isReady(const Value& model) { return int64At(model, "status") == 1; }

}  // namespace

void KRPManagerConfigure::configNetworkAdaptiveWithSDKParameters(const Value& parameters) {
  if (!parameters.is_object()) return;
  auto& options = internalsOf(manager_).options;
  if (!boolAt(parameters, "Enabled").value_or(false)) {
    // Switched off through the core key of the hurry type itself, which option 186 writes when it is on.
    options.setValue(-1, static_cast<int32_t>(KRPOption::keyForIdentifier(option::HurryType)));
    return;
  }
  for (const auto& row : kCatchUpRows) {
    Value value = row.subKey.empty() ? Value(0)
                  : row.isFloat      ? Value(floatAt(parameters, row.subKey).value_or(0.0F))
                                     : Value(int32At(parameters, row.subKey).value_or(0));
    options.setOptionValue(value, row.option);
  }
}

void KRPManagerConfigure::configResolutionDegrade(const Value& parameters) {
  if (!parameters.is_object()) return;
  auto& switching = internalsOf(manager_).switching;
  switching.enableStartUpResolutionDegrade = boolAt(parameters, "Enabled").value_or(false);
  switching.startUpResolutionDegradeTimeThreshMs =
      int32At(parameters, "StartUpResolutionDegradeTimeThresh").value_or(0);
  switching.startUpResolutionDegradeShortEdge = int32At(parameters, "StartUpResolutionDegradeShortEdge").value_or(0);
}

void KRPManagerConfigure::configQvlContent(const Value& parameters) {
  if (!parameters.is_object()) return;
  const Value common = KRPSettingsManager::defaultManager().currentCommonParams();
  if (!common.is_object()) return;
  // The watermark shows who watches: the signed-in user, else the device.
  const Value& user = member(common, "user_id");
  const Value& identity = user.is_null() ? member(common, "device_id") : user;
  if (identity.is_null()) return;
  auto& internals = internalsOf(manager_);
  if (const auto item = internals.currentItem()) item->isEnableUseQvlWater = true;
  internals.modules.hooking_setupQVLFilter(parameters, identity);
}

void KRPManagerConfigure::addTZNcfgForParams(Value& parameters) {
  if (!parameters.is_object() || int64At(parameters, "UseLSQUIC") != 1) return;
  const auto directory = documentsDirectory();
  if (!directory) return;
  // Anything but a dictionary there is replaced.
  Value engine = objectAt(parameters, "LSEngineParamJson").is_object() ? objectAt(parameters, "LSEngineParamJson")
                                                                       : Value::object();
  engine["SCFGPath"] = fmt::format("{}/lspullstream.scfg", *directory);
  parameters["LSEngineParamJson"] = std::move(engine);
}

void KRPManagerConfigure::configDirectlyKey(const Value& entries) {
  if (!entries.is_array()) return;
  auto& options = internalsOf(manager_).options;
  for (const auto& entry : entries) {
    if (applyDirectEntry(options, entry) == ListStep::Stop) return;
  }
}

void KRPManagerConfigure::configDirectlyKeyJson(const Value& entries) {
  if (!entries.is_object()) return;
  auto& options = internalsOf(manager_).options;
  for (const auto& entry : entries) {
    if (applyDirectEntry(options, entry) == ListStep::Stop) return;
  }
}

void KRPManagerConfigure::configLumoCoreNewLiveBalance(const Value& parameters) {
  if (!parameters.is_object()) return;
  // A missing or non-number "Enable" leaves the model on.
  if (const auto enable = int64At(parameters, "Enable"); enable && *enable != 1) {
    log::info("LumoCore LiveBalance config not enabled");
    return;
  }
  const auto name = textAt(parameters, "ModelName");
  if (!name) {
    log::error("LumoCore LiveBalance modelName is nil");
    return;
  }
  const auto keep = manager_.weak_from_this().lock();
  const auto model = fetchModel(manager_, ModelKind::LoudnessBalance, *name);
  if (!model) return;
  const bool ready = isReady(*model);
  const Value& path = member(*model, "path");
  log::info("configLumoCoreNewLiveBalance is {:d}, {}", ready ? 1 : 0, describe(path));
  if (!ready || !path.is_string()) return;

  auto& internals = internalsOf(manager_);
  internals.options.setOptionValue(path, option::LiveBalanceModelPath);
  internals.options.setOptionValue(Value(kModelBasedBalanceType), option::AudioBalanceType);
  const auto item = internals.currentItem();
  // Past the player's own handling of this number, which keeps it on the item: the model needs it in the core.
  if (const auto player = internals.player()) {
    player->setOptionValue(Value(item ? item->audioBalanceTargetLuft : -1.0F), option::AudioBalanceTargetLufs);
  }
  if (const auto preferences = internals.preferences()) preferences->didOpenLumoCoreNewBalance = true;
  if (const auto pool = int64At(parameters, "UsePoolHandle")) {
    internals.options.setOptionValue(Value(*pool), option::LiveBalanceUsePoolHandle);
  }
}

void KRPManagerConfigure::configLumoCoreAudioMetric(const Value& parameters) {
  if (!parameters.is_object() || int64At(parameters, "Enable") != 1) return;
  auto& internals = internalsOf(manager_);
  const auto preferences = internals.preferences();

  if (const auto before = int64At(parameters, "EnableDetectBeforeAE")) {
    log::info("LumoCore before AudioMetirc enable is {:d}", *before);
    internals.options.setOptionValue(Value(*before), option::AudioMetricBeforeAE);
    if (preferences) preferences->enableAudioMetricDetect = *before == 1;
  }
  if (const auto after = int64At(parameters, "EnableDetectAfterAE")) {
    log::info("LumoCore after AudioMetirc enable is {:d}", *after);
    internals.options.setOptionValue(Value(*after), option::AudioMetricAfterAE);
    if (preferences) preferences->enableAudioMetricDetect = preferences->enableAudioMetricDetect || *after == 1;
  }
  if (const auto inStop = int64At(parameters, "EnableGetResInStop"); inStop && preferences) {
    preferences->enableGetAudioMetricInStop = *inStop == 1;
  }

  const auto name = textAt(parameters, "ModelName");
  if (!name) {
    log::error("LumoCore AudioMetric modelName is nil");
    return;
  }
  const auto keep = manager_.weak_from_this().lock();
  const auto model = fetchModel(manager_, ModelKind::AudioMetric, *name);
  if (!model) return;
  const bool ready = isReady(*model);
  const Value& path = member(*model, "path");
  log::info("configLumoCoreAudioMetric is {:d}, {}", ready ? 1 : 0, describe(path));
  if (!ready) return;

  if (path.is_string()) internals.options.setOptionValue(path, option::AudioMetricModelPath);
  // Milliseconds in the parameters, whole seconds in the variant.
  if (const auto interval = int64At(parameters, "Interval"); interval && preferences) {
    preferences->audioMetricDetectInterval = static_cast<double>(*interval / 1000);
  }
  if (const auto delay = int64At(parameters, "DelayTime"); delay && preferences) {
    preferences->audioMetricDetectDelayTime = static_cast<double>(*delay / 1000);
  }
  if (const auto buffer = int64At(parameters, "DetectBufferTime")) {
    internals.options.setOptionValue(Value(*buffer), option::AudioMetricDetectBufferTime);
  }
  if (const auto pool = int64At(parameters, "UsePoolHandle")) {
    internals.options.setOptionValue(Value(*pool), option::AudioMetricUsePoolHandle);
  }
}

}  // namespace brio
