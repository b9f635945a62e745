// Handing the C library's free heap back to the system at the moments a game frees much at
// once. Between frames the program keeps freed memory (its start-up raises the heap's trim
// threshold), so that a steady frame takes no page faults; free memory below live blocks is
// never trimmed by that threshold at all.
#pragma once

#include <cstddef>

namespace talp {

// Returns the heap's free pages to the system now: for a scene replaced, textures purged, a
// network burst delivered; never once a frame (the next frames fault their pages in again).
// Answers the bytes of free heap it found, 0 where the C library has no such call.
size_t releaseFreeHeap();

} // namespace talp
