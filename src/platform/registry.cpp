/*
 * Keeps a process-wide table from name to factory, guarded by one mutex. Each successful lookup
 * calls the factory again, so whether callers share an object is up to the factory.
 */
#include <map>
#include <mutex>
#include <string>

#include <brio/registry.h>

namespace brio::registry {
namespace {

struct Factories {
  std::mutex mutex;
  std::map<std::string, std::function<std::shared_ptr<void>()>, std::less<>> byName;
};

Factories& factories() {
  static auto* const instance = new Factories;  // Never destroyed: lookups may come from exiting threads.
  return *instance;
}

}  // namespace

void provideErased(std::string_view name, std::function<std::shared_ptr<void>()> factory) {
  auto& all = factories();
  std::function<std::shared_ptr<void>()> previous;
  std::lock_guard lock(all.mutex);
  auto found = all.byName.find(name);
  if (found != all.byName.end()) {
    previous = std::move(found->second);  // Destroyed after the lock is released.
    all.byName.erase(found);
  }
  // An empty factory leaves the name unprovided. The erase above is needed because emplace would
  // keep an existing entry.
  if (factory) all.byName.emplace(std::string(name), std::move(factory));
}

std::shared_ptr<void> makeErased(std::string_view name) {
  std::function<std::shared_ptr<void>()> factory;
  {
    auto& all = factories();
    std::lock_guard lock(all.mutex);
    auto found = all.byName.find(name);
    if (found == all.byName.end()) return nullptr;
    // Copied so that it runs without the lock: a factory may itself look up or provide names, and
    // the mutex is not recursive.
    factory = found->second;
  }
  return factory();
}

bool isProvided(std::string_view name) {
  auto& all = factories();
  std::lock_guard lock(all.mutex);
  return all.byName.contains(name);
}

}  // namespace brio::registry
