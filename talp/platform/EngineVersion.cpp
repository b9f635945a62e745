// The engine's version text: the same on every platform, so it lives beside the
// application interface rather than in a platform's application object.
#include "talp/platform/Application.h"

namespace talp {

const char* engineVersionText()
{
    return "Fernwick 3.6.5 Release";
}

} // namespace talp
