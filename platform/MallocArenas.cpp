#include "platform/MallocArenas.h"

#include <cstdlib>  // says which C library this is

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void ShareMallocArenas() {
#if defined(__GLIBC__)
    // A refusal leaves the allocator as it was, which is only more memory.
    mallopt(M_ARENA_MAX, 2);
#endif
}
