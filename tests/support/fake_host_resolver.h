#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/host_resolver.h"

namespace brio::test {

/// Stands in for the system's host resolver while it lives, answering from a script.
///
///     FakeHostResolver resolver;
///     resolver.answer("live.example", {.addresses = {"192.0.2.1", "2001:db8::1"}});
///
/// A name without an answer gets a "no such host" error. A silent answer never comes, and a wait for it costs no
/// time, so a resolver that gives up after so many waits does so at once.
class FakeHostResolver {
 public:
  struct Answer {
    /// Numeric texts.
    std::vector<std::string> addresses;
    HostStreamError error;
    bool failsToStart = false;
    bool silent = false;
  };

  FakeHostResolver();
  ~FakeHostResolver();
  FakeHostResolver(const FakeHostResolver&) = delete;
  FakeHostResolver& operator=(const FakeHostResolver&) = delete;

  /// For resolutions started from now on.
  void answer(const std::string& name, Answer answer);

  /// While held, every wait for an answer blocks until `release`.
  void hold();
  void release();

  /// The names of the resolutions started so far, oldest first.
  std::vector<std::string> lookups() const;
  /// How many resolutions are waiting in a hold.
  int waiting() const;

 private:
  struct State;
  class Resolution;
  class Resolver;
  std::shared_ptr<State> state_;
};

}  // namespace brio::test
