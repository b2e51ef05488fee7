#pragma once

#include <string>

#include <brio/export.h>

namespace brio {

/// The host whose lookup tells which resolver serves this device. Empty, the default, means no such lookup is
/// made. Any thread.
BRIO_EXPORT void setResolverIdentificationHost(std::string host);

}  // namespace brio
