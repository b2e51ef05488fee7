#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "control/controller.h"
#include "net/dns_cache.h"
#include "net/dns_http_parser.h"
#include "platform/core_keys.h"
#include "platform/value.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "quality/access_log.h"
#include "quality/session_statistics.h"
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

namespace brio::test {

/// The player object above the controller: writes down what it hears, answers what the test says, and runs the
/// test's reaction inside the call.
class RecordingDelegate : public KRPPlayerControllerDelegate {
 public:
  void recieveError(const Error& error) override {
    errors.push_back(error.code);
    if (onError) onError(error);
  }
  void startVideoRender() override { note("startVideoRender"); }
  void stallStart() override { note("stallStart"); }
  void stallEnd() override { note("stallEnd"); }
  void loadStateChanged(int64_t) override {}
  void playerControllerVideoSizeDidChange(KRPController&, Size) override {}
  void playerControllerPlayerItemStatusDidChange(KRPController&, int64_t) override {}
  bool playerControllerShouldRetryWithReason(KRPController&, int64_t reason, int64_t times, double) override {
    retryQuestions.push_back({reason, times});
    return allowRetry;
  }
  bool shouldTryNextURLs() override { return tryNextURLs; }
  void receivePlayerErrorForDebug(const Error& error) override { debugErrors.push_back(error.code); }
  Value getFerrowParamsIfNeeded() override { return ferrowParams; }
  bool isPlaybackInterrupted() const override { return interrupted; }

  std::vector<int64_t> errors;
  std::vector<int64_t> debugErrors;
  std::vector<std::string> events;
  std::vector<std::pair<int64_t, int64_t>> retryQuestions;
  std::function<void(const Error&)> onError;
  /// Runs inside each call named in `events`.
  std::function<void(const std::string& event)> onEvent;
  bool allowRetry = true;
  bool tryNextURLs = true;
  bool interrupted = false;
  Value ferrowParams;

 private:
  void note(std::string event) {
    events.push_back(event);
    if (onEvent) onEvent(event);
  }
};

/// A controller over the scripted core, with the manual clock and a scripted resolver. The test plays an item
/// and reads what reached the core.
class ControllerStory : public ::testing::Test {
 public:
  ControllerStory() {
    scriptedEngine().reset();
    KRPHTTPDNSParser::setServerHost(std::nullopt);
    KRPController::setHttpDNSHostIpList(nullptr);
    KRPDNSCacheManager::defaultManager()->flush();
    controller->setDelegate(delegate);
  }
  ~ControllerStory() override {
    controller.reset();
    drainMainLoop();
    KRPController::setHttpDNSHostIpList(nullptr);
    KRPDNSCacheManager::defaultManager()->flush();
    scriptedEngine().reset();
  }

  /// Hands the controller an item of `url`, as the player object does, with its access log's play started.
  std::shared_ptr<KRPPlayerItem> useItem(const std::string& url) {
    item = KRPPlayerItem::initWithURL(Url::parse(url));
    item->accessLog()->logPlaybackStartWithNEQInfo(Value());
    controller->setCurrentItem(item);
    controller->setPlayableURL(item->preferences()->playableURL());
    return item;
  }

  /// Plays `url`, waiting for the resolver when the chain asked one.
  void play(const std::string& url) {
    useItem(url);
    const Progress before = progress();
    controller->play();
    if (controller->playerDebugState() == KRPController::kDebugStateParsingDNS) waitForProgressSince(before);
  }

  /// What a start leaves behind: an item given to the core, or an error reported.
  struct Progress {
    size_t items = 0;
    size_t errors = 0;
    friend bool operator==(const Progress&, const Progress&) = default;
  };
  Progress progress() {
    return {core() ? core()->count("replaceCurrentItem") : 0, delegate->errors.size() + delegate->debugErrors.size()};
  }
  void waitForProgressSince(const Progress& before) {
    ASSERT_TRUE(runUntil([&] { return progress() != before; })) << "the resolver never answered";
  }

  ScriptedCore* core() { return scriptedEngine().lastCore(); }
  /// The URL the core plays now; empty before the first.
  std::string playedURL() {
    const auto* current = core();
    const auto coreItem = current ? current->currentItem() : nullptr;
    return coreItem && coreItem->url ? *coreItem->url : std::string();
  }
  std::optional<std::string> playedHeader(const std::string& name) {
    if (!core()) return std::nullopt;
    const auto& headers = core()->itemHeaders();
    const auto found = headers.find(name);
    return found == headers.end() ? std::nullopt : std::optional(found->second);
  }
  /// The value of the option as the facade keeps it.
  Value optionValue(OptionId identifier) {
    const auto option = controller->player()->optionForIdentifier(identifier);
    const auto* value = option ? std::get_if<Value>(&option->value()) : nullptr;
    return value ? *value : Value();
  }
  /// The pull attempts of the current item's session.
  size_t pullAttempts() { return item->accessLog()->statisticsData()->pullStreamEvents().size(); }
  std::shared_ptr<KRPPlayerItemAccessLogPullStreamEvent> currentAttempt() {
    return item->accessLog()->currentPullStreamEvent();
  }

  /// Fails the current item of the core with `code`.
  void fail(int64_t code) { core()->fail(Error{.domain = "test", .code = code}); }
  void advance(double seconds) { clock.advance(Seconds(seconds)); }

  ManualClock clock;
  FakeHostResolver resolver;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<KRPController> controller = KRPController::initWithPlayerType(1);
  std::shared_ptr<KRPPlayerItem> item;
};

}  // namespace brio::test
