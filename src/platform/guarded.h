#pragma once

#include <mutex>
#include <utility>

namespace brio {

/// A value that any thread may read or replace, such as a component that the host registers.
///
/// Readers get a copy and a replaced value is destroyed after the lock is released, so no foreign code
/// runs under it.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  void set(T value) {
    std::lock_guard lock(mutex_);
    std::swap(value_, value);
  }

  /// Answers `access(value)`, called under the lock.
  template <class Access>
  auto with(Access&& access) {
    std::lock_guard lock(mutex_);
    return std::forward<Access>(access)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace brio
