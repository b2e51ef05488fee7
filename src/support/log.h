#pragma once

#include <utility>

#include <fmt/format.h>

#include "support/tool.h"

// Shorthands for the library's own diagnostic lines, which carry the tag "QzVideoLive".

namespace brio::log {

enum Level : unsigned long { Trace = 1, Info = 2, Warning = 3, Error = 4 };

template <class... Arguments>
void write(Level level, fmt::format_string<Arguments...> format, Arguments&&... arguments) {
  KRPTool::reportOrva(level, kLogTag, fmt::format(format, std::forward<Arguments>(arguments)...));
}

template <class... Arguments>
void info(fmt::format_string<Arguments...> format, Arguments&&... arguments) {
  write(Info, format, std::forward<Arguments>(arguments)...);
}

template <class... Arguments>
void warning(fmt::format_string<Arguments...> format, Arguments&&... arguments) {
  write(Warning, format, std::forward<Arguments>(arguments)...);
}

template <class... Arguments>
void error(fmt::format_string<Arguments...> format, Arguments&&... arguments) {
  write(Error, format, std::forward<Arguments>(arguments)...);
}

/// The entry of an operation: "<object>: <operation>".
inline void trace(std::string_view object, std::string_view operation) { write(Trace, "{}: {}", object, operation); }

}  // namespace brio::log
