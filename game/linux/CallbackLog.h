// What the engine logs while the scripts' callbacks run (a frame's update, a touch handler):
// kept per callback, so that the band over a window shows, after the first script error no
// __G__TRACKBACK__ took, the error lines its callback logged before it (an image that did not
// load, then the nil it left).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace talp {

class LuaStack;

namespace CallbackLog {

// Keeps the lines the script thread (this one) logs inside calls into the stack's scripts,
// until stop.
void start(LuaStack* stack);
void stop();
// The script cleared the stack's first error: the callback of the next one keeps its lines.
void forgetFirstError();
// The error lines (logged at the error level) the callback of the stack's first error report
// logged before that error, in the order they came.
std::vector<std::string> linesBeforeFirstError();
// How many more such lines that callback logged past those kept.
size_t linesBeforeFirstErrorNotKept();

} // namespace CallbackLog
} // namespace talp
