/*
 * Makes the shared context on the first call and hands back the same pointer, or null, on later
 * ones, so a failed creation is not retried.
 */
#include "GLTestContext.h"

#include "talp/platform/Configuration.h"

#include <memory>

namespace talp {
namespace test {

GLContextEGL* glContext()
{
    static std::unique_ptr<GLContextEGL> context;
    static bool tried = false;
    if (!tried) {
        tried = true;
        context = GLContextEGL::create(kViewSize, kViewSize);
        if (context && context->makeCurrent()) {
            context->bindDrawTarget();
            Configuration::getInstance()->gatherGPUInfo();
        }
    }
    return context.get();
}

} // namespace test
} // namespace talp
