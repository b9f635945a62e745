/*
 * Keeps the one process-wide host pointer, null until set; nothing here frees a host.
 */
#include "talp/scene/DirectorTextHost.h"

namespace talp {

namespace {
DirectorTextHost* s_directorTextHost = nullptr;
} // namespace

DirectorTextHost* DirectorTextHost::get()
{
    return s_directorTextHost;
}

void DirectorTextHost::set(DirectorTextHost* host)
{
    s_directorTextHost = host;
}

} // namespace talp
