// How the relay starts its threads: each gets an alternate signal stack first, so that a fault
// that overflows the thread's own stack still leaves the program's crash handler room to write
// its report. The start is the engine's own, compiled in from its header-only source: the
// relay links no engine library.
#pragma once

#include "talp/foundation/ThreadStart.h"

#include <pthread.h>

namespace talp {
namespace relay {

using talp::ensureSignalStack;
using talp::startThread;

// pthread_create with the same start; 0 on success, as pthread_create returns.
int startPosixThread(pthread_t* thread, void* (*entry)(void*), void* argument);

} // namespace relay
} // namespace talp
