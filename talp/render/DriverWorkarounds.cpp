#include "talp/render/DriverWorkarounds.h"

#include <cstring>

namespace talp {

namespace {

struct Entry
{
    // Found anywhere in the driver's GL_RENDERER text ("llvmpipe (LLVM 15.0.6, 256 bits)").
    const char* name;
    DriverWorkarounds workarounds;
};

DriverWorkarounds releasingFinishedFrames(bool guardBand)
{
    DriverWorkarounds w;
    w.releaseFinishedFrames = true;
    w.viewportGuardBand = guardBand;
    return w;
}

// The guard band is measured and its pixels checked on llvmpipe only.
const Entry kTable[] = {
    {"llvmpipe", releasingFinishedFrames(true)},
    {"softpipe", releasingFinishedFrames(false)},
};

} // namespace

DriverWorkarounds DriverWorkarounds::forRenderer(const char* renderer)
{
    if (!renderer || !*renderer) return DriverWorkarounds();
    for (const Entry& entry : kTable)
        if (std::strstr(renderer, entry.name)) return entry.workarounds;
    return DriverWorkarounds();
}

} // namespace talp
