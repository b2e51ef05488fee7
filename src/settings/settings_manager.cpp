#include "settings/settings_manager.h"

#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "platform/text.h"
#include "platform/value.h"
#include "support/tool.h"

namespace brio {
namespace {

/// The nested block of the source's settings, whose keys drop the "sdk_".
constexpr std::string_view kNestedSettingsKey = "live_krp_settings";
/// Too large to be worth listing in every quality record.
constexpr std::string_view kUnlistedKey = KRPSettingsItemKeyLowLatencyFLVDefaultStrategyMap;

/// The member, or null when it is absent or null itself: a null setting counts as none.
const Value* present(const Value& object, std::string_view key) {
  const Value& value = member(object, key);
  return value.is_null() ? nullptr : &value;
}

/// A number or a text, which the scalar kinds convert whatever it spells.
bool isScalar(const Value* value) { return value && (isNumber(*value) || value->is_string()); }

/// A getter's default as the getter's type: a literal, or nothing.
template <SettingKind kind, class Literal>
SettingValue<kind> defaultOf(Literal literal) {
  if constexpr (std::is_same_v<Literal, std::nullopt_t>) {
    return SettingValue<kind>{};
  } else {
    return static_cast<SettingValue<kind>>(literal);
  }
}

/// A setting of that kind read from the value found, or the fallback.
template <SettingKind kind>
SettingValue<kind> read(const Value* found, SettingValue<kind> fallback) {
  using enum SettingKind;
  if constexpr (kind == Bool) {
    return isScalar(found) ? boolValue(*found) : fallback;
  } else if constexpr (kind == Integer) {
    return isScalar(found) ? integerValue(*found) : fallback;
  } else if constexpr (kind == Float || kind == MaybeFloat) {
    return isScalar(found) ? SettingValue<kind>(floatValue(*found)) : fallback;
  } else if constexpr (kind == Text) {
    return found && found->is_string() ? asText(*found) : fallback;
  } else if constexpr (kind == Array) {
    return found && found->is_array() ? *found : fallback;
  } else {
    static_assert(kind == Dictionary);
    return found && found->is_object() ? *found : fallback;
  }
}

/// A value as the settings listing shows it. A boolean is a number here, as everywhere in the settings.
std::string listed(const Value& value) {
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  return describe(value);
}

}  // namespace

/// The overrides and the loaded settings of one moment. Both are immutable once published, so a lookup reads
/// them without a lock and without copying.
struct KRPSettingsManager::Snapshot {
  std::shared_ptr<const Value> overrides;
  std::shared_ptr<const Value> settings;

  /// Points into the snapshot; null when none of the three places has the key.
  const Value* find(std::string_view key) const {
    if (overrides) {
      if (const Value* value = present(*overrides, key)) return value;
    }
    if (!settings) return nullptr;
    if (const Value* value = present(*settings, key)) return value;
    return present(objectAt(*settings, kNestedSettingsKey), replacingAll(key, "live_sdk_", "live_"));
  }
};

const std::shared_ptr<KRPDefaultSettingsDataSource>& KRPDefaultSettingsDataSource::defaultDataSource() {
  // Never destroyed: stores hold it weakly and may be read while the process exits.
  static const auto* const source =
      new std::shared_ptr<KRPDefaultSettingsDataSource>(std::make_shared<KRPDefaultSettingsDataSource>());
  return *source;
}

std::optional<Value> KRPDefaultSettingsDataSource::currentSettings() { return Value::object(); }

KRPSettingsManager& KRPSettingsManager::defaultManager() {
  static auto* const manager = new KRPSettingsManager;  // Never destroyed: any thread may read settings at exit.
  return *manager;
}

KRPSettingsManager::KRPSettingsManager() : dataSource_(KRPDefaultSettingsDataSource::defaultDataSource()) {}

std::shared_ptr<KRPSettingsManagerDataSource> KRPSettingsManager::dataSource() const {
  return dataSource_.get().lock();
}

void KRPSettingsManager::setDataSource(const std::shared_ptr<KRPSettingsManagerDataSource>& source) {
  dataSource_.set(source);
}

void KRPSettingsManager::updateCurrentSettings() {
  std::string listing;
  // The source is the host's code: it runs on this thread, under none of the store's locks.
  const auto source = dataSource();
  std::optional<Value> answer = source ? source->currentSettings() : std::nullopt;
  if (answer) {
    const auto overrides = overrides_.get();
    std::shared_ptr<const Value> settings;
    if (overrides && !overrides->empty()) {
      Value merged = Value::object();
      mergeInto(merged, *answer);
      mergeInto(merged, *overrides);
      settings = std::make_shared<const Value>(std::move(merged));
    } else if (!answer->is_null()) {
      settings = std::make_shared<const Value>(std::move(*answer));
    }
    currentSettings_.set(settings);

    if (settings && settings->is_object()) {
      for (const auto& [key, value] : settings->items()) {
        if (key == kUnlistedKey) continue;
        if (!listing.empty()) listing += ", ";
        listing += fmt::format("{}:{}", key, listed(value));
      }
    }
    if (settings) {
      // Read from the settings just taken rather than through the getters, which could start another update if
      // a concurrent one has just unloaded the store. The defaults are those of the two getters.
      const Snapshot now{overrides, settings};
      KRPTool::setShouldLogToConsole(read<SettingKind::Bool>(now.find(KRPSettingsItemKeyShouldLogToConsole), false));
      KRPTool::setShouldDynamicChangeLogCallbackValue(
          read<SettingKind::Bool>(now.find(KRPSettingsItemKeyAllowToChangeLogCallbackValue), false));
    }
  }
  currentSettingsInfo_.set(listing.empty() ? "none" : std::move(listing));
}

Value KRPSettingsManager::currentCommonParams() const {
  const auto source = dataSource();
  return source ? source->currentCommonParams() : Value();
}

void KRPSettingsManager::updateSettingValue(Value value, std::string_view key) {
  overrides_.with([&](std::shared_ptr<const Value>& overrides) {
    if (key.empty()) {
      if (!overrides) overrides = std::make_shared<const Value>(Value::object());
      return;
    }
    auto next = std::make_shared<Value>(overrides ? *overrides : Value::object());
    if (value.is_null()) {
      next->erase(std::string(key));
    } else {
      (*next)[std::string(key)] = std::move(value);
    }
    overrides = std::move(next);
  });
}

std::shared_ptr<const Value> KRPSettingsManager::currentSettings() const { return currentSettings_.get(); }

std::string KRPSettingsManager::currentSettingsInfo() const { return currentSettingsInfo_.get(); }

Value KRPSettingsManager::settingsInfo() const { return Value{{"settings_info", currentSettingsInfo()}}; }

KRPSettingsManager::Snapshot KRPSettingsManager::snapshot() {
  if (!currentSettings_.get()) updateCurrentSettings();
  return {overrides_.get(), currentSettings_.get()};
}

Value KRPSettingsManager::settingForKey(std::string_view key) {
  const Snapshot now = snapshot();
  const Value* found = now.find(key);
  return found ? *found : Value();
}

bool KRPSettingsManager::hasSettingsForKey(std::string_view key) { return snapshot().find(key) != nullptr; }

Value KRPSettingsManager::dictionarySettingForKey(std::string_view key, Value defaultValue) {
  return read<SettingKind::Dictionary>(snapshot().find(key), std::move(defaultValue));
}

Value KRPSettingsManager::arraySettingForKey(std::string_view key, Value defaultValue) {
  return read<SettingKind::Array>(snapshot().find(key), std::move(defaultValue));
}

std::optional<std::string> KRPSettingsManager::stringSettingForKey(std::string_view key,
                                                                   std::optional<std::string> defaultValue) {
  return read<SettingKind::Text>(snapshot().find(key), std::move(defaultValue));
}

bool KRPSettingsManager::booleanSettingForKey(std::string_view key, bool defaultValue) {
  return read<SettingKind::Bool>(snapshot().find(key), defaultValue);
}

int64_t KRPSettingsManager::integerSettingForKey(std::string_view key, int64_t defaultValue) {
  return read<SettingKind::Integer>(snapshot().find(key), defaultValue);
}

float KRPSettingsManager::floatSettingForKey(std::string_view key, int64_t defaultValue) {
  return read<SettingKind::Float>(snapshot().find(key), static_cast<float>(defaultValue));
}

// The snapshot outlives the read: it is destroyed at the end of the full expression.
#define BRIO_SETTING_GETTER(getter, kind, key, fallback)                                          \
  SettingValue<SettingKind::kind> KRPSettingsManager::getter() {                                  \
    return read<SettingKind::kind>(snapshot().find(key), defaultOf<SettingKind::kind>(fallback)); \
  }
BRIO_SETTINGS(BRIO_SETTING_GETTER)
#undef BRIO_SETTING_GETTER

const std::vector<std::string>& KRPSettingsManager::recommendedResolutionDegradeSequence() const {
  static const auto* const sequence = new std::vector<std::string>{"origin", "uhd", "fhd", "hd", "sd", "ld"};
  return *sequence;
}

namespace settings {

void setDataSource(const std::shared_ptr<KRPSettingsManagerDataSource>& source) {
  KRPSettingsManager::defaultManager().setDataSource(source);
}

void updateCurrentSettings() { KRPSettingsManager::defaultManager().updateCurrentSettings(); }

Value settingsInfo() { return KRPSettingsManager::defaultManager().settingsInfo(); }

}  // namespace settings

}  // namespace brio
