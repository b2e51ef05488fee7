#include "manager/configure/sdk_keys.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include <brio/player.h>

#include "manager/manager_internals.h"
#include "platform/value.h"
#include "player/player.h"

namespace brio {

namespace {

bool isOfKind(const Value& value, SdkValueKind kind) {
  switch (kind) {
    case SdkValueKind::Number: return isNumber(value);
    case SdkValueKind::Dictionary: return value.is_object();
    case SdkValueKind::NonEmptyDictionary: return value.is_object() && !value.empty();
    case SdkValueKind::Array: return value.is_array();
  }
  return false;
}

/// Every row by its key, built once from the tables.
const std::unordered_map<std::string_view, const SdkKeyRule*>& rulesByKey() {
  static const auto* const rules = [] {
    auto* map = new std::unordered_map<std::string_view, const SdkKeyRule*>();
    const std::array tables = {transportKeyRules(), decodingKeyRules(), renderingKeyRules(), bufferingKeyRules(),
                               abrKeyRules(),       formatKeyRules(),   audioKeyRules(),     monitoringKeyRules()};
    for (const auto& table : tables) {
      for (const auto& rule : table) map->emplace(rule.key, &rule);
    }
    return map;
  }();
  return *rules;
}

/// The value a rule writes, or nothing when its floor ignores the key.
std::optional<Value> ruleValue(const SdkEffect& effect, const Value& value) {
  const int64_t integer = sdkInteger(value);
  const int32_t integer32 = sdkInteger32(value);
  if (effect.bound == SdkBound::IgnoreBelow && integer < effect.limit) return std::nullopt;
  if (effect.bound == SdkBound::IgnoreBelow32 && integer32 < effect.limit) return std::nullopt;
  const bool raises = effect.bound == SdkBound::RaiseBelow;
  switch (effect.read) {
    case SdkRead::Integer: return Value(raises ? std::max(integer, effect.limit) : integer);
    case SdkRead::Integer32: return Value(raises ? std::max<int64_t>(integer32, effect.limit) : integer32);
    case SdkRead::Float: return Value(sdkFloat(value));
    case SdkRead::Given: return value;
    case SdkRead::NonZero: return Value(integer != 0 ? 1 : 0);
    case SdkRead::EqualsOne: return Value(integer32 == 1 ? 1 : 0);
  }
  return std::nullopt;
}

}  // namespace

const SdkKeyRule* findSdkKeyRule(std::string_view key) {
  const auto& rules = rulesByKey();
  const auto found = rules.find(key);
  return found == rules.end() ? nullptr : found->second;
}

void applySdkKey(SdkRun& run, std::string_view key, const Value& value) {
  const SdkKeyRule* rule = findSdkKeyRule(key);
  if (!rule || !isOfKind(value, rule->kind)) return;
  if (rule->effect.handler) {
    rule->effect.handler(run, value);
    return;
  }
  if (auto written = ruleValue(rule->effect, value)) run.setOption(rule->effect.option, std::move(*written));
}

void SdkRun::setOption(OptionId identifier, const OptionValue& value) {
  internalsOf(manager).options.setOptionValue(value, identifier);
}

void SdkRun::setFacadeOption(OptionId identifier, const OptionValue& value) {
  if (const auto player = internalsOf(manager).player()) player->setOptionValue(value, identifier);
}

void SdkRun::setConfigurationValue(int32_t value, int32_t key) { internalsOf(manager).options.setValue(value, key); }

void SdkRun::setGlobalValue(const Value& value, int32_t key) {
  if (const auto player = internalsOf(manager).player()) player->setGlobalValue(value, key);
}

int64_t sdkInteger(const Value& value) { return integerValue(value); }

int32_t sdkInteger32(const Value& value) { return intValue(value); }

float sdkFloat(const Value& value) { return floatValue(value); }

bool sdkBoolean(const Value& value) { return doubleValue(value) != 0.0; }

bool sdkEqualsOne(const Value& value) { return integerValue(value) == 1; }

}  // namespace brio
