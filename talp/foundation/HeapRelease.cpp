#include "talp/foundation/HeapRelease.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace talp {

size_t releaseFreeHeap()
{
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    // Every arena, and free chunks below live ones, not only the top of the main heap.
    malloc_trim(0);
    return info.fordblks;
#else
    return 0;
#endif
}

} // namespace talp
