// The last function of the library's code: this object is the last of the link, and plain .text comes last.
// Keep this file free of anything else, inline functions included, so that nothing follows it.

#include <brio/export.h>

extern "C" BRIO_EXPORT __attribute__((noinline)) const void* BrioPlayerEndSymbol() {
  return reinterpret_cast<const void*>(&BrioPlayerEndSymbol);
}
