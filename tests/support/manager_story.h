#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/media_vocabulary.h>
#include <brio/player.h>
#include <brio/player_observer.h>

#include "control/controller.h"
#include "manager/manager_internals.h"
#include "net/dns_cache.h"
#include "platform/value.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "quality/access_log.h"
#include "settings/settings_manager.h"
#include "stream/playable_url.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/tool.h"
#include "tests/support/fake_host_resolver.h"
#include "tests/support/log_capture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted/scripted_engine.h"
#include "tests/support/wait.h"

// A player object over the scripted core, for tests of the manager's concerns: the manual clock, a scripted
// resolver, an observer that writes down what it hears, the library's log lines and process-wide settings that the
// story overrides and puts back. Header only: the programs that use it link the manager layer, the test support
// library doesn't.

namespace brio::test {

/// The app's observer: writes down every call it receives, in order, and runs the story's reaction inside it.
class RecordingObserver : public BrioPlayerObserver {
 public:
  void onError(KRPManager& player, const BrioPlayerError& error) override {
    errors.push_back(error.code);
    note(player, "onError");
  }
  void onPlayerStatusUpdate(KRPManager& player, int64_t status) override {
    statuses.push_back(status);
    note(player, "onPlayerStatusUpdate");
  }
  void onFirstVideoFrameRender(KRPManager& player, bool) override { note(player, "onFirstVideoFrameRender"); }
  void onFirstAudioFrameRender(KRPManager& player, bool) override { note(player, "onFirstAudioFrameRender"); }
  void onStallStart(KRPManager& player) override { note(player, "onStallStart"); }
  void onStallEnd(KRPManager& player) override { note(player, "onStallEnd"); }
  void onVideoSizeChanged(KRPManager& player, int32_t, int32_t) override { note(player, "onVideoSizeChanged"); }
  void onResolutionSwitch(KRPManager& player, int64_t resolution, const BrioPlayerError* error,
                          int64_t reason) override {
    resolutionSwitches.push_back({resolution, error ? error->code : 0, reason});
    note(player, "onResolutionSwitch");
  }
  void onReceiveSeiMessage(KRPManager& player, const std::string& message) override {
    seiMessages.push_back(message);
    note(player, "onReceiveSeiMessage");
  }
  void onMainBackupSwitch(KRPManager& player, int64_t streamType, const BrioPlayerError&) override {
    sourceSwitches.push_back(streamType);
    note(player, "onMainBackupSwitch");
  }
  void onMonitorLog(KRPManager& player, const Value& record, const std::string&) override {
    records.push_back(record);
    recordSenders.push_back(player.weak_from_this());
    note(player, "onMonitorLog");
  }

  /// The "event_key" of every record heard, oldest first.
  std::vector<std::string> recordKeys() const {
    std::vector<std::string> keys;
    for (const auto& record : records) keys.push_back(textAt(record, "event_key").value_or(""));
    return keys;
  }
  /// The last record heard with that "event_key"; null for none.
  Value lastRecord(std::string_view key) const {
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
      if (textAt(*record, "event_key") == key) return *record;
    }
    return nullptr;
  }

  struct ResolutionSwitch {
    int64_t resolution;
    int64_t errorCode;  // 0 without an error
    int64_t reason;
  };

  /// Every call, by its name ("onPlayerStatusUpdate"), oldest first.
  std::vector<std::string> events;
  std::vector<int64_t> statuses;
  std::vector<int64_t> errors;
  std::vector<int64_t> sourceSwitches;
  std::vector<ResolutionSwitch> resolutionSwitches;
  std::vector<std::string> seiMessages;
  std::vector<Value> records;
  /// The player that published each of `records`; expired once it is gone.
  std::vector<std::weak_ptr<KRPManager>> recordSenders;
  /// Runs inside every call, after it was written down.
  std::function<void(KRPManager& player, const std::string& event)> onEvent;

 private:
  void note(KRPManager& player, std::string event) {
    events.push_back(event);
    if (onEvent) onEvent(player, event);
  }
};

/// One variant of a stream description, as a row of a test's table.
struct VariantRow {
  std::string_view source;
  std::string_view resolution;
  std::string_view format;
  Value options = Value::object();
  int64_t timeShift = 0;
};

/// The variant of `row` as the stream-data reader makes one, at the `index`th place of its stream: on a loopback
/// host of its own (127.0.0.<index + 1>) so that no resolver runs, at a path that names the source, resolution and
/// format ("/live/main_hd_flv.flv", an HLS one ending in ".m3u8").
inline std::shared_ptr<KRPPlayerItemPreferences> makeVariant(const VariantRow& row, int index) {
  const std::string_view extension = row.format == KRPMediaFormatTypeM3U8 ? "m3u8" : row.format;
  auto variant = KRPPlayerItemPreferences::preferencesWithData({
      {KRPPreferencesDataKeyURL,
       fmt::format("http://127.0.0.{}/live/{}_{}_{}.{}", index + 1, row.source, row.resolution, row.format, extension)},
      {KRPPreferencesDataKeyMediaSourceType, row.source},
      {KRPPreferencesDataKeyMediaFormatType, row.format},
      {KRPPreferencesDataKeyMediaResolutionType, row.resolution},
      {KRPPreferencesDataKeySDKParams, writeJson(row.options)},
  });
  variant->timeShiftInSeconds = row.timeShift;
  return variant;
}

/// A player of type 1 (the core) over the scripted engine, with the recording observer set.
///
///     TEST_F(ManagerStory, PlaysAndStops) {
///       playURL("http://127.0.0.1/live/stream.flv");
///       core()->changePlaybackState(PlaybackState::Playing);
///       player->stop();
///       EXPECT_THAT(observer->recordKeys(), Contains("play_stop"));
///     }
class ManagerStory : public ::testing::Test {
 public:
  /// An FLV stream on a numeric host, which the controller plays without a resolver run.
  static constexpr char kStreamURL[] = "http://127.0.0.1/live/stream.flv";

  ManagerStory() {
    scriptedEngine().reset();
    KRPController::setHttpDNSHostIpList(nullptr);
    KRPDNSCacheManager::defaultManager()->flush();
    player = KRPManager::initWithPlayerType(1);
    player->setObserver(observer);
  }
  ~ManagerStory() override {
    player.reset();
    drainMainLoop();
    for (const auto& key : overriddenSettings_) KRPSettingsManager::defaultManager().updateSettingValue(nullptr, key);
    KRPController::setHttpDNSHostIpList(nullptr);
    KRPDNSCacheManager::defaultManager()->flush();
    scriptedEngine().reset();
  }

  KRPManager::Internals& internals() { return internalsOf(*player); }
  KRPController& controller() { return *internals().controller; }
  std::shared_ptr<KRPPlayerItem> item() { return internals().currentItem(); }
  std::shared_ptr<KRPPlayerItemAccessLog> accessLog() { return internals().accessLog(); }

  /// Overrides a process-wide setting ("live_sdk_..." key) until the story ends.
  void setting(const std::string& key, Value value) {
    KRPSettingsManager::defaultManager().updateSettingValue(std::move(value), key);
    overriddenSettings_.push_back(key);
  }

  /// Installs an item of `url`, as an app does before it plays.
  std::shared_ptr<KRPPlayerItem> useURL(const std::string& url = kStreamURL) {
    internals().playback.replaceCurrentItemWithURL(Url::parse(url));
    return item();
  }
  /// Installs an item of a stream description ("data", "common", ...).
  std::shared_ptr<KRPPlayerItem> useStreamData(const Value& streamData) {
    internals().playback.replaceCurrentItemWithPlayerItem(KRPPlayerItem::playerItemWithStreamData(streamData));
    return item();
  }
  /// Installs an item of the variants of these rows, in this order, with the first current.
  std::vector<std::shared_ptr<KRPPlayerItemPreferences>> useVariants(const std::vector<VariantRow>& rows) {
    std::vector<std::shared_ptr<KRPPlayerItemPreferences>> variants;
    for (const auto& row : rows) variants.push_back(makeVariant(row, static_cast<int>(variants.size())));
    useVariantItem(variants);
    return variants;
  }
  /// Installs an item of these variants, in this order, with the first current.
  void useVariantItem(const std::vector<std::shared_ptr<KRPPlayerItemPreferences>>& variants) {
    KRPPlayerItem::InfoData info;
    for (const auto& variant : variants) info.emplace_back(*Url::parse(variant->URL), variant);
    internals().playback.replaceCurrentItemWithPlayerItem(KRPPlayerItem::initWithInfoData(info));
    item()->setPreferences(variants.front());
  }
  /// Installs `url` and plays it until the core has been given it.
  void playURL(const std::string& url = kStreamURL) {
    useURL(url);
    playUntilCoreHasItem();
  }
  /// Plays the current item until a core has been given a URL to play.
  void playUntilCoreHasItem() {
    const size_t before = itemsGivenToCores();
    player->play();
    ASSERT_TRUE(runUntil([&] { return itemsGivenToCores() > before; })) << "no core was given the stream";
  }
  /// The URLs handed to every core so far.
  size_t itemsGivenToCores() const {
    size_t given = 0;
    for (const auto& made : scriptedEngine().cores()) given += made->count("replaceCurrentItem");
    return given;
  }

  /// The core behind the player; null before the first play made one.
  ScriptedCore* core() { return scriptedEngine().lastCore(); }
  /// The URL the core plays now; empty before the first.
  std::string playedURL() {
    const auto* current = core();
    const auto coreItem = current ? current->currentItem() : nullptr;
    return coreItem && coreItem->url ? *coreItem->url : std::string();
  }
  /// The value of the option as the facade keeps it; null when it keeps none.
  Value optionValue(OptionId identifier) {
    const auto option = internals().player()->optionForIdentifier(identifier);
    const auto* value = option ? std::get_if<Value>(&option->value()) : nullptr;
    return value ? *value : Value();
  }

  void advance(double seconds) { clock.advance(Seconds(seconds)); }

  ManualClock clock;
  FakeHostResolver resolver;
  LogCapture logs;
  std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
  std::shared_ptr<KRPManager> player;

 private:
  std::vector<std::string> overriddenSettings_;
};

}  // namespace brio::test
