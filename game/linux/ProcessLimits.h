// What the program starts, fitted to the limits its user set (ulimit -v, ulimit -u): the C
// library's per-thread heaps and the software GL driver's threads. Decided at the start of
// main, while the process has one thread and before the driver loads.
#pragma once

#include <string>

namespace talp {
namespace ProcessLimits {

// Reads the limits and, where they do not admit the defaults, lowers the heaps' count
// (mallopt) and the driver's thread count (LP_NUM_THREADS, unless the user set it), with one
// line saying so. False, with a line naming the limit, when the address space left is less
// than a start needs. Must run before any thread starts.
bool fitToLimits();

// " (the address-space limit leaves N MiB)" after fitToLimits() found a limit; empty without
// one. For the line of a start that failed.
std::string addressSpaceNote();

} // namespace ProcessLimits
} // namespace talp
