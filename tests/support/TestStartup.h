// The engine start-up of the test programs that link the game layer: the program's own
// (EngineStartup::start), with views on a headless surface. Their main runs it before any
// case; a case that took a part out runs it again.
#pragma once

#include "game/Classes/startup/EngineStartup.h"

namespace talp {
namespace test {

inline void startEngine()
{
    EngineStartup::Options options;
    options.headless = true;
    EngineStartup::start(options);
}

} // namespace test
} // namespace talp
