#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <brio/subscription.h>

namespace brio {

/// A list of handlers, called oldest first. One thread only.
///
/// A handler may subscribe, unsubscribe, emit again or destroy the signal. One that is removed during an emission
/// is not called by it any more; one that is added waits for the next.
template <class... Arguments>
class Signal {
 public:
  using Handler = std::function<void(const Arguments&...)>;

  Signal() = default;
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  Subscription subscribe(Handler handler) {
    auto slot = std::make_shared<Slot>(Slot{std::move(handler)});
    slots_->push_back(slot);
    return Subscription([slots = std::weak_ptr(slots_), slot] {
      slot->subscribed = false;
      if (const auto list = slots.lock()) std::erase(*list, slot);
    });
  }

  void emit(const Arguments&... arguments) const {
    for (const auto& slot : Slots(*slots_)) {
      if (slot->subscribed) slot->handler(arguments...);
    }
  }

 private:
  struct Slot {
    Handler handler;
    bool subscribed = true;
  };
  using Slots = std::vector<std::shared_ptr<Slot>>;

  std::shared_ptr<Slots> slots_ = std::make_shared<Slots>();
};

/// A value whose observers hear of every `set`, also one that changes nothing. One thread only.
template <class T>
class Observable {
 public:
  Observable() = default;
  explicit Observable(T value) : value_(std::move(value)) {}

  const T& get() const { return value_; }

  /// Observers get copies, which stay good even if one of them sets the value again or destroys it.
  void set(T value) {
    const T previous = std::exchange(value_, value);
    changed_.emit(previous, value);
  }
  void setWithoutNotifying(T value) { value_ = std::move(value); }

  /// Observing is no change to the value, so an owner can hand out a const reference.
  Subscription observe(std::function<void(const T& previous, const T& current)> observer) const {
    return changed_.subscribe(std::move(observer));
  }

 private:
  T value_{};
  mutable Signal<T, T> changed_;
};

}  // namespace brio
