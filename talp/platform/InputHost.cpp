/*
 * Keeps one process-wide host pointer, shared by all callers.
 */
#include "talp/platform/InputHost.h"

namespace talp {

namespace {
InputHost* s_inputHost = nullptr;
} // namespace

InputHost* InputHost::get()
{
    return s_inputHost;
}

void InputHost::set(InputHost* host)
{
    // Destroying the host does not reset this; call set(nullptr) first.
    s_inputHost = host;
}

} // namespace talp
