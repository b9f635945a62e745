// The native memory a script object stands for. A dead userdata costs the script heap a few
// bytes, yet a made-and-dropped render texture or texture left its big blocks freed around the
// userdata's own in the C heap, which the state allocates from too: until a collection frees
// the dead userdata, the heap cannot join those holes, and a game that makes one such object a
// frame grew by megabytes a thousand frames while its script heap, all the collector's own
// pace sees, stayed the same. So the bridge weighs each object a state gets for the first time
// and tells the memory policy what it holds (MemoryPolicy::scriptObjectsHold), which paces the
// collector by it as by the script heap. Main thread only.
#pragma once

#include <cstddef>

namespace talp {

class Ref;

// True, with the bytes, when `object` is of the weigher's kind.
using ScriptNativeWeigher = bool (*)(Ref* object, size_t* bytes);

// Adds a weigher for a kind the runtime does not know (a binding library's classes); the
// runtime's own weigh textures, render textures, texture atlases, batch nodes and images.
// At most kMostScriptNativeWeighers in all; false when full. One added again is kept once.
constexpr size_t kMostScriptNativeWeighers = 16;
bool addScriptNativeWeigher(ScriptNativeWeigher weigher);

// The native bytes `object` holds (0: none weighed), found once per class and kept: a class
// no weigher knows costs one look-up in a small table at each first push.
size_t scriptNativeBytes(Ref* object);

} // namespace talp
