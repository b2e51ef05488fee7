#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>

#include <brio/export.h>

/// Components that the host supplies and the library looks up by name: a log writer, an event-log reporter,
/// optional modules and the like. Nothing is registered unless the host registers it, and every lookup copes
/// with its absence.
///
///     brio::registry::provide(brio::kLogWriterComponent, [] { return std::make_shared<MyWriter>(); });
///
/// A component's name carries its interface, so what is registered under it is of the type its users expect.
namespace brio::registry {

template <class Interface>
struct Component {
  std::string_view name;
};

/// Type-erased forms of `provide` and `make`; use those.
BRIO_EXPORT void provideErased(std::string_view name, std::function<std::shared_ptr<void>()> factory);
BRIO_EXPORT std::shared_ptr<void> makeErased(std::string_view name);
BRIO_EXPORT bool isProvided(std::string_view name);

/// Registers, replaces or (with an empty function) removes the factory of a component. Any thread.
template <class Interface>
void provide(Component<Interface> component,
             std::function<std::shared_ptr<std::type_identity_t<Interface>>()> factory) {
  if (!factory) return provideErased(component.name, nullptr);
  provideErased(component.name, [factory = std::move(factory)]() -> std::shared_ptr<void> { return factory(); });
}

/// A new instance from the registered factory, or null when none is registered. Any thread; the factory runs on
/// the calling thread, outside the registry's lock.
template <class Interface>
std::shared_ptr<Interface> make(Component<Interface> component) {
  return std::static_pointer_cast<Interface>(makeErased(component.name));
}

template <class Interface>
bool isProvided(Component<Interface> component) {
  return isProvided(component.name);
}

}  // namespace brio::registry
