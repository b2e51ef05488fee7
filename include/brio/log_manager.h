#pragma once

#include <cstdint>
#include <string_view>

#include <brio/export.h>

namespace brio {

/// The public log facade. Lines go to the log writer that the host registers, and are dropped without one.
class BRIO_EXPORT BrioPlayerLogManager {
 public:
  /// `fileName` is empty and `line` is 1.
  static void writeLogLevel(uint64_t level, std::string_view tag, std::string_view log);
};

}  // namespace brio
