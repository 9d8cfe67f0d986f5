#include "platform/release_memory.h"

#include <malloc.h>

// tcmalloc's own release call; the weak reference is null unless the program
// is linked with it, so the tests and tools on glibc need nothing.
extern "C" void MallocExtension_ReleaseFreeMemory() __attribute__((weak));

void ReleaseFreeMemory() {
  malloc_trim(0);
  if (MallocExtension_ReleaseFreeMemory) MallocExtension_ReleaseFreeMemory();
}
