#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <brio/global_manager.h>
#include <brio/registry.h>
#include <brio/value.h>

// A stream-IO module that writes down every value the library hands it, for stories of what the module hears of a
// play. Header only: the programs that use it link the global layer, the test support library doesn't.
//
// Modules are installed when the global manager is first made, so a story installs this one first thing, in a
// process of its own (tests/support/child_process.h).

namespace brio::test {

/// Every value the module was handed, as "<option>=<value> <key>" ("-" without a key), oldest first. Process-wide
/// like the module; any thread.
class StreamIORecord {
 public:
  static StreamIORecord& shared() {
    static StreamIORecord record;
    return record;
  }

  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  /// The lines since the last take.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class RecordingStreamIOModule : public BrioPlayerGlobalModule {
 public:
  /// Installs the module; call it before anything makes the global manager.
  static void install() {
    registry::provide<BrioPlayerGlobalModule>(kFerrowModuleInstaller,
                                              [] { return std::make_shared<RecordingStreamIOModule>(); });
    (void)BrioPlayerGlobalManager::defaultManager();
  }

  void install(BrioPlayerGlobalManager&, BrioPlayerGlobalHooks& hooks) override {
    hooks.ferrowSetValue = [](int64_t identifier, const OptionValue& value, std::optional<std::string_view> key) {
      const auto* number = std::get_if<Value>(&value);
      StreamIORecord::shared().add(fmt::format("{}={} {}", identifier, number ? number->dump() : "?",
                                               key ? std::string(*key) : std::string("-")));
    };
  }
};

}  // namespace brio::test
