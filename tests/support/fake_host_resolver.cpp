/*
 * Installs a host resolver that answers from a scripted table. The test's object, the installed
 * resolver and the resolutions it creates share one mutex-guarded state through shared pointers,
 * so a resolution can outlive the test's object. A resolution gets its answer when it is created,
 * logs its name when it is started and reports to its client when it is run. A hold parks those
 * runs on a condition variable until it is released.
 */
#include "tests/support/fake_host_resolver.h"

#include <condition_variable>
#include <map>
#include <mutex>

#include <netdb.h>

namespace brio::test {

struct FakeHostResolver::State {
  mutable std::mutex mutex;
  std::condition_variable released;
  std::map<std::string, Answer> answers;
  std::vector<std::string> lookups;
  bool held = false;
  // Raised and lowered under one lock when nothing is held, so readers see only runs that are
  // blocked or have yet to wake.
  int waiting = 0;
};

class FakeHostResolver::Resolution final : public HostResolution {
 public:
  Resolution(std::shared_ptr<FakeHostResolver::State> state, std::string name, FakeHostResolver::Answer answer)
      : state_(std::move(state)), name_(std::move(name)), answer_(std::move(answer)) {}

  void setClient(Client client) override { client_ = std::move(client); }

  bool startInfoResolution(HostInfoType, HostStreamError& error) override {
    {
      std::lock_guard lock(state_->mutex);
      // Logged before the scripted failure is looked at, so a start that fails counts as a lookup
      // too.
      state_->lookups.push_back(name_);
    }
    if (answer_.failsToStart) {
      error = {kHostErrorDomainPOSIX, EAGAIN};
      return false;
    }
    started_ = true;
    return true;
  }

  bool runFor(Seconds) override {
    {
      std::unique_lock lock(state_->mutex);
      ++state_->waiting;
      // The time limit is ignored: a held run blocks until release. The predicate is checked again
      // on waking, so a new hold that comes first keeps the run here.
      state_->released.wait(lock, [&] { return !state_->held; });
      --state_->waiting;
    }
    // False means that nothing was delivered. An answer is handed out once, so a second run ends
    // here as well.
    if (!started_ || answer_.silent || handled_) return false;
    handled_ = true;
    // A default error means success. Texts that don't parse are skipped, so the result may be an
    // empty list, which differs from the nullopt of a failed lookup.
    if (answer_.error == HostStreamError{}) {
      std::vector<SocketAddressData> addresses;
      for (const auto& text : answer_.addresses) {
        if (auto address = socketAddressOf(text)) addresses.push_back(std::move(*address));
      }
      addressing_ = std::move(addresses);
    }
    // Called without the lock and after the addresses are stored, so the client can read them or
    // use the test's object.
    if (client_) client_(*this, HostInfoType::Addresses, answer_.error);
    return true;
  }

  std::optional<std::vector<SocketAddressData>> addressing() const override { return addressing_; }

 private:
  const std::shared_ptr<FakeHostResolver::State> state_;
  const std::string name_;
  const FakeHostResolver::Answer answer_;
  Client client_;
  bool started_ = false;
  bool handled_ = false;
  std::optional<std::vector<SocketAddressData>> addressing_;
};

class FakeHostResolver::Resolver final : public HostResolver {
 public:
  explicit Resolver(std::shared_ptr<State> state) : state_(std::move(state)) {}

  std::unique_ptr<HostResolution> createWithName(std::string name) override {
    // The answer is copied here, so a later change to the script doesn't reach this resolution.
    Answer answer{.error = {kHostErrorDomainAddressInfo, EAI_NONAME}};
    {
      std::lock_guard lock(state_->mutex);
      if (const auto found = state_->answers.find(name); found != state_->answers.end()) answer = found->second;
    }
    return std::make_unique<Resolution>(state_, std::move(name), std::move(answer));
  }

 private:
  const std::shared_ptr<State> state_;
};

FakeHostResolver::FakeHostResolver() : state_(std::make_shared<State>()) {
  setHostResolver(std::make_shared<Resolver>(state_));
}

FakeHostResolver::~FakeHostResolver() {
  // Without this, runs blocked in a hold would never wake, since they keep the state alive but
  // nobody is left to release them.
  release();
  setHostResolver(nullptr);
}

void FakeHostResolver::answer(const std::string& name, Answer answer) {
  std::lock_guard lock(state_->mutex);
  state_->answers[name] = std::move(answer);
}

void FakeHostResolver::hold() {
  std::lock_guard lock(state_->mutex);
  state_->held = true;
}

void FakeHostResolver::release() {
  {
    std::lock_guard lock(state_->mutex);
    state_->held = false;
  }
  state_->released.notify_all();
}

std::vector<std::string> FakeHostResolver::lookups() const {
  std::lock_guard lock(state_->mutex);
  return state_->lookups;
}

int FakeHostResolver::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->waiting;
}

}  // namespace brio::test
