// The first function of the library's code. The linker puts .text.unlikely input sections ahead of all other code,
// and this object is the first of the link, so no function of the library lies below this one.

#include <brio/export.h>

extern "C" BRIO_EXPORT __attribute__((section(".text.unlikely.brio_begin"), noinline)) const void*
BrioPlayerBeginSymbol() {
  return reinterpret_cast<const void*>(&BrioPlayerBeginSymbol);
}
