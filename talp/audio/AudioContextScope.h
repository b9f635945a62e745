// Makes one OpenAL context current for the calls of a scope, on this thread only where the
// library can, and puts back what was current before.
#pragma once

#include <AL/alc.h>

namespace talp {

class AudioContextScope
{
public:
    explicit AudioContextScope(ALCcontext* context);
    ~AudioContextScope();
    AudioContextScope(const AudioContextScope&) = delete;
    AudioContextScope& operator=(const AudioContextScope&) = delete;

    // False when there was no context to make current: AL calls now would reach another one.
    bool active() const { return _context != nullptr; }
    // Whether the library keeps a context per thread (then no other thread is disturbed).
    static bool perThread();

private:
    ALCcontext* _context = nullptr;
    ALCcontext* _previous = nullptr;
    bool _changed = false;
};

} // namespace talp
