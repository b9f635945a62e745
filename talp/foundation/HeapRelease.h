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

// Puts the main heap on transparent huge pages from now on: the heap grows in steps of
// `step` bytes, each asked to be backed by huge pages before anything is put in it, so that a
// first screen's thousands of fresh pages cost a few faults instead of one each. A step is
// address space only until used; the heap's trim threshold must be above it (the program's
// start-up sets one). Call once, at start-up, on the main thread; false where the C library or
// the system has no such means (the heap then stays as it was).
bool useHugePageHeap(size_t step);
// Asks for huge pages over what the heap grew since the last call, and takes the next step when
// less than half a step is left free (after a release that trimmed the heap, say); growth past
// that within one frame is on small pages until the next call. Cheap when the heap's end did
// not move (no system call); call it once a frame, on the main thread.
void adviseHeapGrowth();

} // namespace talp
