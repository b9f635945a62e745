/*
 * Keeps two process-wide pointers, the frame host and the frame driver, null until installed; set
 * replaces them without deleting the old object.
 */
#include "talp/platform/FrameHost.h"

namespace talp {

namespace {
FrameHost* s_frameHost = nullptr;
FrameDriver* s_frameDriver = nullptr;
} // namespace

FrameHost* FrameHost::get()
{
    return s_frameHost;
}

void FrameHost::set(FrameHost* host)
{
    s_frameHost = host;
}

FrameDriver* FrameDriver::get()
{
    return s_frameDriver;
}

void FrameDriver::set(FrameDriver* driver)
{
    s_frameDriver = driver;
}

} // namespace talp
