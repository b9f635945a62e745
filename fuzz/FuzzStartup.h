// The engine start-up of the fuzz targets that reach the director or the script engine: the
// program's own, on a headless surface, once per process.
#pragma once

#include "game/Classes/startup/EngineStartup.h"

namespace fuzz {

inline void startEngine()
{
    static const bool started = [] {
        EngineStartup::Options options;
        options.headless = true;
        EngineStartup::start(options);
        return true;
    }();
    (void)started;
}

} // namespace fuzz
