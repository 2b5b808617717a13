#include "platform/win32/heap.h"

#include <malloc.h>

void heapKeepFreedMemory()
{
    // Blocks up to 32 MB come from the heap rather than their own mapping, and
    // the heap's top is returned to the system only past 256 MB of free space.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}
