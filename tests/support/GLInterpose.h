// For test programs that stand between the engine and the GL driver: the
// driver's own entry points, and a switch that hides vertex-array objects from
// the extension list (glGetString is interposed by GLInterpose.cpp).
#pragma once

#include <dlfcn.h>

extern bool glHideVertexArrayObjects;

namespace talp {
namespace test {

// The next definition of a GL function after the program's own.
template <typename F> F realGL(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace test
} // namespace talp
