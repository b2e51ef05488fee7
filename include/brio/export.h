#pragma once

/// Marks what libbrioplayer.so exports. Everything else is hidden.
#define BRIO_EXPORT __attribute__((visibility("default")))
