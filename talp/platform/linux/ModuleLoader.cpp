/*
 * Opens a shared module with dlopen on first request and looks up functions in it. A call to entry
 * takes its folders from searchPath, which gives the configured list or else builds the default
 * one, and tries them in order until one opens. The outcome stays in a table, so a failed module
 * is not tried again until setSearchPath clears its mark. One mutex guards the table and the
 * configured list. Handles are kept open, so the pointers handed out stay valid.
 */
#include "talp/platform/linux/ModuleLoader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "talp/foundation/Log.h"
#include "talp/platform/linux/ModuleLog.h"

namespace talp {

namespace {

struct Loaded
{
    void* handle = nullptr;
    // Set before the first attempt; true without a handle is a remembered failure, which entry
    // answers with null and no second load error line.
    bool tried = false;
};

std::mutex& modulesMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, Loaded>& modules()
{
    static std::map<std::string, Loaded> table;
    return table;
}

std::vector<std::string>& configuredPath()
{
    static std::vector<std::string> folders;
    return folders;
}

std::string executableFolder()
{
    char path[PATH_MAX];
    // readlink adds no terminating null, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return std::string();
    const std::string exe(path, size_t(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

std::string realFolder(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// Whether `folder` is `root` or lies under it, both resolved.
bool isInside(const std::string& folder, const std::string& root)
{
    const std::string f = realFolder(folder);
    const std::string r = realFolder(root);
    if (f.empty() || r.empty()) return false;
    // The separator check keeps /a/build2 from counting as inside /a/build, where the prefix
    // matches but the next character is 2. The index is in range, since f begins with r and is not
    // equal to it.
    return f == r || (f.compare(0, r.size(), r) == 0 && (r.back() == '/' || f[r.size()] == '/'));
}

// A relative entry would load whatever the working folder holds: told once, never searched.
void refuseRelative(const std::string& entry)
{
    // Guarded by modulesMutex, which searchPath holds while it calls defaultPath.
    static std::vector<std::string> told;
    for (const std::string& t : told)
        if (t == entry) return;
    told.push_back(entry);
    talp::log("ModuleLoader: the TALP_MODULE_DIR entry %s is not an absolute folder; not searched", entry.c_str());
}

std::vector<std::string> defaultPath()
{
    std::vector<std::string> folders;
    if (const char* env = std::getenv("TALP_MODULE_DIR")) {
        std::string list = env;
        size_t start = 0;
        // For /a::b the loop keeps /a, skips the empty piece and refuses b. A variable set to an
        // empty string gives no folders at all, not the defaults below.
        while (start <= list.size()) {
            const size_t end = std::min(list.find(':', start), list.size());
            if (end > start) {
                const std::string entry = list.substr(start, end - start);
                if (entry[0] == '/')
                    folders.push_back(entry);
                else
                    refuseRelative(entry);
            }
            start = end + 1;
        }
        return folders;
    }
    const std::string exe = executableFolder();
    if (!exe.empty()) {
        folders.push_back(exe);
        folders.push_back(exe + "/../lib/corvane_halder");
    }
#ifdef TALP_MODULE_BUILD_DIR
    // An installed copy must not load whatever later appears in the build tree.
    if (!exe.empty() && isInside(exe, TALP_BUILD_TREE)) folders.push_back(TALP_MODULE_BUILD_DIR);
#endif
    return folders;
}

} // namespace

void ModuleLoader::logOtherBuild(const std::string& module, int version, int expected)
{
    talp::log("ModuleLoader: the module %s.so is of another build (version %d, expected %d)", module.c_str(), version,
              expected);
}

void ModuleLoader::logLine(int level, const char* line)
{
    // The text goes in as an argument, so a percent sign in a module's line is not read as a
    // format.
    if (level == module_log::kError)
        talp::logError("%s", line);
    else
        talp::log("%s", line);
}

std::vector<std::string> ModuleLoader::searchPath()
{
    std::lock_guard<std::mutex> lock(modulesMutex());
    return configuredPath().empty() ? defaultPath() : configuredPath();
}

void ModuleLoader::setSearchPath(const std::vector<std::string>& folders)
{
    std::lock_guard<std::mutex> lock(modulesMutex());
    configuredPath() = folders;
    for (auto& m : modules())
        if (!m.second.handle) m.second.tried = false;
}

bool ModuleLoader::isLoaded(const std::string& module)
{
    std::lock_guard<std::mutex> lock(modulesMutex());
    auto it = modules().find(module);
    return it != modules().end() && it->second.handle;
}

void* ModuleLoader::entry(const std::string& module, const char* entry)
{
    // Comes before the lock because searchPath takes the same mutex, which is not recursive.
    const std::vector<std::string> folders = searchPath();
    std::lock_guard<std::mutex> lock(modulesMutex());
    Loaded& loaded = modules()[module];
    if (!loaded.tried) {
        loaded.tried = true;
        const std::string file = module + ".so";
        std::string error = "no folder to look in";
        bool found = false;
        for (const std::string& folder : folders) {
            const std::string path = folder + "/" + file;
            // RTLD_NOW makes unresolved functions fail here rather than at their first call, and
            // RTLD_LOCAL keeps the module's symbols out of later lookups by other libraries. The
            // module's initialisers run under the mutex, so they must not call back into entry.
            loaded.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (loaded.handle) break;
            const char* why = dlerror();
            // A file that is there but fails (a missing library, a wrong build) is the one
            // to report over the folders that do not have it.
            const bool here = access(path.c_str(), F_OK) == 0;
            if (!found || here) error = why ? why : path + ": cannot be loaded";
            found = found || here;
        }
        if (!loaded.handle) {
            std::string where;
            for (const std::string& folder : folders)
                where += (where.empty() ? "" : ", ") + folder;
            talp::logError("ModuleLoader: cannot load the module %s (%s; looked in %s)", file.c_str(), error.c_str(),
                           where.c_str());
        }
    }
    if (!loaded.handle) return nullptr;
    // Clears any older error, so that dlerror below reports on this lookup.
    dlerror();
    void* symbol = dlsym(loaded.handle, entry);
    if (!symbol) {
        const char* why = dlerror();
        talp::log("ModuleLoader: the module %s.so has no %s (%s)", module.c_str(), entry, why ? why : "");
    }
    return symbol;
}

} // namespace talp
