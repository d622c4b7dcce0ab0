/*
 * Adjusts glibc's malloc for the whole process and trims its heap on request.
 */
#include "platform/heap_memory.h"

#include <malloc.h>

namespace velvo::platform {

void configureHeapForLongRunning() {
    mallopt(M_ARENA_MAX, 2);
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

void releaseFreeHeapMemory() {
    malloc_trim(0);
}

} // namespace velvo::platform
