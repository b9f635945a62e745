#include "talp/platform/FrameHost.h"

namespace talp {

namespace {
FrameHost* s_frameHost = nullptr;
} // namespace

FrameHost* FrameHost::get()
{
    return s_frameHost;
}

void FrameHost::set(FrameHost* host)
{
    s_frameHost = host;
}

} // namespace talp
