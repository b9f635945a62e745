/*
 * Swaps an OpenAL context in for the life of a scope object and puts the former one back at its
 * end. The constructor records what was current and whether it changed anything, and the
 * destructor acts on that record. Both use the thread-local calls when the library has them,
 * otherwise the process-wide current context.
 */
#include "talp/audio/AudioContextScope.h"

#include <AL/alext.h>

namespace talp {

namespace {

struct ThreadContextProcs
{
    PFNALCSETTHREADCONTEXTPROC set = nullptr;
    PFNALCGETTHREADCONTEXTPROC get = nullptr;
};

const ThreadContextProcs& threadContextProcs()
{
    static const ThreadContextProcs procs = [] {
        ThreadContextProcs p;
        if (alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context")) {
            p.set = reinterpret_cast<PFNALCSETTHREADCONTEXTPROC>(alcGetProcAddress(nullptr, "alcSetThreadContext"));
            p.get = reinterpret_cast<PFNALCGETTHREADCONTEXTPROC>(alcGetProcAddress(nullptr, "alcGetThreadContext"));
            // Both calls or neither: the scope has to read the old context before it can restore
            // it.
            if (!p.set || !p.get) p = ThreadContextProcs();
        }
        return p;
    }();
    return procs;
}

} // namespace

bool AudioContextScope::perThread()
{
    return threadContextProcs().set != nullptr;
}

AudioContextScope::AudioContextScope(ALCcontext* context) : _context(context)
{
    if (!_context) return;
    const ThreadContextProcs& procs = threadContextProcs();
    if (procs.set) {
        // A thread context wins over the process-wide one, which stays the other engine's.
        _previous = procs.get();
        if (_previous != _context) _changed = procs.set(_context) == ALC_TRUE;
    } else {
        _previous = alcGetCurrentContext();
        if (_previous != _context) _changed = alcMakeContextCurrent(_context) == ALC_TRUE;
    }
    // A failed switch makes active() false. A context that was current already stays active, and
    // the destructor then has nothing to undo.
    if (_previous != _context && !_changed) _context = nullptr;
}

AudioContextScope::~AudioContextScope()
{
    if (!_changed) return;
    const ThreadContextProcs& procs = threadContextProcs();
    // A context destroyed meanwhile is refused; then none is put in its place.
    if (procs.set) {
        if (procs.set(_previous) != ALC_TRUE) procs.set(nullptr);
    } else if (alcMakeContextCurrent(_previous) != ALC_TRUE) {
        alcMakeContextCurrent(nullptr);
    }
}

} // namespace talp
