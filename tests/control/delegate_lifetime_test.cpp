/*
 * Checks that the controller asks nothing further of a delegate destroyed inside one of its own
 * callbacks. Each test turns on the preconnect setting, plays an item with enableUseTzn set, and
 * reads which calls the delegate heard. That log is shared with the test, so it can still be read
 * once the delegate is gone.
 */
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/control/controller_story.h"

namespace brio::test {
namespace {

using ::testing::ElementsAre;

/// A player object that lets go of itself while it answers the node-information question, as a player dropped by
/// its app inside a delegate call does.
class VanishingDelegate : public RecordingDelegate {
 public:
  explicit VanishingDelegate(std::shared_ptr<std::vector<std::string>> heard) : heard_(std::move(heard)) {}

  Value nodeInfoWithHostFromTzn(const std::string& host) override {
    heard_->push_back("nodeInfo " + host);
    // The callback is moved out of the member first, because it may destroy this object and with
    // it the function being run. No member is touched afterwards.
    if (onNodeInfo) std::exchange(onNodeInfo, {})();
    return nullptr;
  }
  void preconnectWithStreamData(const Value&) override { heard_->push_back("preconnect"); }

  std::function<void()> onNodeInfo;

 private:
  std::shared_ptr<std::vector<std::string>> heard_;
};

class DelegateLifetime : public ControllerStory {
 protected:
  ~DelegateLifetime() override {
    // The settings manager is shared, so the override would otherwise leak into later tests.
    KRPSettingsManager::defaultManager().updateSettingValue(nullptr, KRPSettingsItemKeyEnablePreparePreConnect);
  }
};

TEST_F(DelegateLifetime, AskNoMoreOfAPlayerObjectThatWentAwayDuringTheNodeQuestion) {
  KRPSettingsManager::defaultManager().updateSettingValue(Value(1), KRPSettingsItemKeyEnablePreparePreConnect);
  auto heard = std::make_shared<std::vector<std::string>>();
  auto owner = std::make_shared<VanishingDelegate>(heard);
  // Captured by reference: a copy stored in the delegate's own member would keep it alive.
  owner->onNodeInfo = [&owner] { owner.reset(); };
  controller->setDelegate(owner);

  useItem("http://cdn.test/live/stream.flv")->enableUseTzn = true;
  controller->play();

  EXPECT_EQ(owner, nullptr);
  EXPECT_THAT(*heard, ElementsAre("nodeInfo cdn.test"));
}

TEST_F(DelegateLifetime, PreconnectsAfterTheNodeQuestionWhileThePlayerObjectLives) {
  KRPSettingsManager::defaultManager().updateSettingValue(Value(1), KRPSettingsItemKeyEnablePreparePreConnect);
  auto heard = std::make_shared<std::vector<std::string>>();
  const auto owner = std::make_shared<VanishingDelegate>(heard);
  controller->setDelegate(owner);

  useItem("http://cdn.test/live/stream.flv")->enableUseTzn = true;
  controller->play();

  EXPECT_THAT(*heard, ElementsAre("nodeInfo cdn.test", "preconnect"));
}

}  // namespace
}  // namespace brio::test
