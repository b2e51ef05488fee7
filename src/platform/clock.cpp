/*
 * Asks the registered clock, or the system's without one, under the lock that setClock takes; a
 * Clock must therefore never call back into these functions.
 */
#include "platform/clock.h"

#include "platform/guarded.h"

namespace brio {
namespace {

Guarded<const Clock*>& replacement() {
  static auto& clock = *new Guarded<const Clock*>;
  return clock;
}

}  // namespace

void setClock(const Clock* clock) { replacement().set(clock); }

Date currentDate() {
  return replacement().with([](const Clock* clock) { return clock ? clock->date() : Date::clock::now(); });
}

Instant currentInstant() {
  return replacement().with([](const Clock* clock) { return clock ? clock->instant() : Instant::clock::now(); });
}

}  // namespace brio
