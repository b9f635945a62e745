// Opens the engine's own shared modules (the web engine, the video decoder) the first time
// a game needs them, so that their large system libraries stay out of every start-up.
// A module is looked for beside the executable, in ../lib/corvane_halder next to it (an
// installed layout) and, for a program that runs from inside the build tree, in that tree's
// modules folder; TALP_MODULE_DIR, when set, replaces that list with its own absolute
// folders (':' between them; a relative entry is refused with a log line).
#pragma once

#include <string>
#include <vector>

namespace talp {

class ModuleLoader
{
public:
    // The named module's entry function (`entry`), loading the module on the first call.
    // Null, with one log line naming the module and the loader's error, when it cannot be
    // loaded; later calls answer the same without trying again.
    static void* entry(const std::string& module, const char* entry);
    // The table the module's entry function returns, when its `version` is the one this build
    // expects; null, logged like entry's failures, when the module cannot be loaded or is of
    // another build.
    template <class Table> static const Table* table(const std::string& module, const char* entryName, int version)
    {
        auto make = reinterpret_cast<const Table* (*)()>(entry(module, entryName));
        const Table* found = make ? make() : nullptr;
        if (found && found->version != version) {
            logOtherBuild(module, found->version, version);
            found = nullptr;
        }
        return found;
    }
    // Whether the module has been loaded by this process.
    static bool isLoaded(const std::string& module);
    // Writes one line of a module's to the engine log: the log function modules are handed.
    static void logLine(int level, const char* line);
    // The folders tried, in order.
    static std::vector<std::string> searchPath();
    // Replaces the folders tried (tests); an empty list goes back to the default. Modules
    // already loaded stay; ones that failed are tried again.
    static void setSearchPath(const std::vector<std::string>& folders);

private:
    static void logOtherBuild(const std::string& module, int version, int expected);
};

} // namespace talp
