/*
 * Gives the test process one temporary root folder, points the XDG variables into it and deletes
 * it at exit. A function-local static owns the root, and a namespace-scope reference forces it
 * into being during static initialisation. The helpers work on whatever path they are given.
 */
#include "platform_test_env.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace talp_test {

namespace {

int removeOne(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

struct Environment
{
    Environment()
    {
        char tmpl[] = "/tmp/talp-platform-XXXXXX";
        if (mkdtemp(tmpl)) root = tmpl;
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
        mkdir((root + "/cache").c_str(), 0777);
        mkdir((root + "/cache/corvane_halder").c_str(), 0777);
    }
    ~Environment()
    {
        // An empty root means no folder was made, so there is nothing to delete.
        if (!root.empty()) removeTree(root);
    }
    std::string root;
};

Environment& environment()
{
    static Environment env;
    return env;
}

// Set before any test (and any static user of the paths) runs.
const Environment& s_early = environment();

} // namespace

const std::string& testRoot()
{
    return environment().root;
}

std::string makeTempDir(const std::string& under)
{
    std::string tmpl = under + "/t-XXXXXX";
    if (!mkdtemp(&tmpl[0])) return "";
    return tmpl;
}

void removeTree(const std::string& path)
{
    // FTW_DEPTH visits contents before their folder, since remove() takes only empty folders.
    // FTW_PHYS keeps links from being followed.
    nftw(path.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

int run(const std::string& command)
{
    int status = system(command.c_str());
    // A command ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace talp_test
