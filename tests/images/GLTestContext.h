// One headless GL context for the whole test program, with the driver's
// capabilities gathered into the configuration.
#pragma once

#include "talp/platform/linux/GLContextEGL.h"

namespace talp {
namespace test {

constexpr int kViewSize = 32;

// Null when no context can be made (the test then fails).
GLContextEGL* glContext();

} // namespace test
} // namespace talp
