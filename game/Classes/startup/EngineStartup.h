// The one ordered start-up of the engine and the game: the platform parts (widget factories,
// web pages, the surface the views make, the network state), the director's hosts, the text
// library's host, the editor readers, then the script module list and what the script
// classes hand back to scripts. The program, the tests, the benchmarks and the fuzz targets
// all call it before anything else of the engine; a part it did not install is reported by
// what needs it, in one log line.
#pragma once

#include <string>

namespace talp {
struct LuaModuleInstaller;
}

namespace EngineStartup {

struct Options
{
    // Views draw to a headless surface even when a display is set (tests, benchmarks, fuzz
    // targets, and the program's --headless).
    bool headless = false;
};

// Installs every part in order. Idempotent: a second call installs the same parts again
// (the tests do, after a case took one out) and changes nothing else. The first call logs
// "engine start-up: " and the parts' names.
void start(const Options& options = Options());

// The parts' names in the order start() installs them, comma separated.
const std::string& partNames();

// The program's script modules in install order, ended by an entry without a function: the
// engine's core bindings, its optional modules, the preloaded C modules, then the game's
// classes (run with the global table on top of the stack). The "script modules" part hands
// them to the runtime, so every Lua stack made after start() has them all.
const talp::LuaModuleInstaller* scriptModules();

} // namespace EngineStartup
