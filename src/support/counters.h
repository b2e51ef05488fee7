#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <brio/export.h>
#include <brio/services.h>

// The process-wide counters and identifiers are declared in <brio/services.h>: each counter starts at 0, hands out
// its next value from 1 upwards and is never reset.

namespace brio {

/// A new random version 4 UUID in lower case, without its hyphens.
std::string randomUUIDText();

}  // namespace brio
