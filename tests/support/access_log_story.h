#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <brio/subscription.h>

#include "platform/url.h"
#include "platform/value.h"
#include "player/player.h"
#include "quality/access_log.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted/scripted_engine.h"

// What the access-log tests share: a facade over the scripted core with a URL prepared, an item of one variant that
// the facade plays, the item's log, and the manual clock. A test calls the log's entry points itself, as the player
// object and the controller would, and reads what the core answers through the facade.
//
// Header only: the test programs that use it link the quality layer, the test support library doesn't.

namespace brio::test {

class AccessLogStory : public ::testing::Test {
 protected:
  static constexpr char kURL[] = "http://127.0.0.1/live/a.flv";

  AccessLogStory() {
    scriptedEngine().reset();
    facade->replaceCurrentURLWithPlayURL(Url::parse(kURL), {});
    facade->prepareToPlay();
    newItem("flv");
  }
  ~AccessLogStory() override { scriptedEngine().reset(); }

  /// A new item of one variant of `format`, played by the facade, and its log; `options` become the variant's
  /// options unless null. Once `collectRecords` was called, the new log's records are collected too.
  void newItem(const std::string& format, Value options = Value()) {
    subscription = {};
    item = KRPPlayerItem::initWithURL(Url::parse(kURL));
    item->preferences()->setFormatType(format);
    if (!options.is_null()) item->preferences()->options = std::move(options);
    item->player = facade;
    log = KRPPlayerItemAccessLog::initWithPlayerItem(item);
    if (collecting_) subscribe();
  }
  /// From now on every record the log publishes lands in `published`.
  void collectRecords() {
    collecting_ = true;
    subscribe();
  }
  /// The event keys of `published`, oldest first.
  std::vector<std::string> keys() const {
    std::vector<std::string> keys;
    for (const auto& record : published) keys.push_back(textAt(record, "event_key").value_or("?"));
    return keys;
  }

  ScriptedCore& core() { return *scriptedEngine().lastCore(); }
  void advance(int64_t ms) { clock.advance(std::chrono::milliseconds(ms)); }
  KRPPlayerItemAccessLog::StatisticsPtr statistics() { return log->statisticsData(); }

  ManualClock clock;
  std::shared_ptr<KRPPlayer> facade = KRPPlayer::create(1);
  std::shared_ptr<KRPPlayerItem> item;
  std::shared_ptr<KRPPlayerItemAccessLog> log;
  std::vector<Value> published;

 private:
  void subscribe() {
    subscription = log->observeCurrentAccessLogInfo([this](const Value& record) {
      if (!record.is_null()) published.push_back(record);
    });
  }

  bool collecting_ = false;
  Subscription subscription;
};

}  // namespace brio::test
