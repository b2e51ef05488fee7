#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>

#include <brio/value.h>

#include "manager/configure/sdk_keys.h"
#include "tests/support/manager_story.h"

namespace brio::test {

/// A player story whose variant parameters are applied key by key, as the SDK-parameter step of a play applies them,
/// to the current item and its variant (to neither while the player has no item).
template <class Story = ManagerStory>
class SdkKeyStory : public Story {
 protected:
  /// Runs `keys` in the order given, in one run. `options` is the rest of the variant's dictionary, which some keys
  /// read beside their own value. Answers the working values the run left for the steps after the loop.
  SdkWorkingValues apply(std::initializer_list<std::pair<std::string_view, Value>> keys,
                         const Value& options = Value::object()) {
    const auto current = this->item();
    SdkRun run{*this->player, options, current, current ? current->preferences() : nullptr};
    for (const auto& [key, value] : keys) applySdkKey(run, key, value);
    return run.working;
  }

  SdkWorkingValues apply(std::string_view key, const Value& value, const Value& options = Value::object()) {
    return apply({{key, value}}, options);
  }
};

}  // namespace brio::test
