// What the update tests share: the loopback update server, a bounded main-thread
// pump, folders of this process and small file helpers.
#pragma once

#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"
#include "tests/support/PythonPeer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace talp {
namespace test {

// tests/extensions/update_peer.py serving one folder on 127.0.0.1.
class UpdatePeer : public PythonPeer
{
public:
    explicit UpdatePeer(const std::vector<std::string>& args)
        : PythonPeer(std::string(EXTENSIONS_TEST_DIR) + "/update_peer.py", args), port(std::atoi(firstLine.c_str()))
    {
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    int port = 0;
};

// Per process: ctest runs the cases in parallel processes.
inline std::string testDir(const std::string& name)
{
    return std::string(TALP_TEST_BINARY_DIR) + "/" + std::to_string(getpid()) + "-" + name + "/";
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool fileExists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    const size_t sep = path.find_last_of('/');
    if (sep != std::string::npos) {
        std::string dir;
        std::stringstream parts(path.substr(0, sep));
        std::string part;
        while (std::getline(parts, part, '/')) {
            dir += part + "/";
            mkdir(dir.c_str(), 0755);
        }
    }
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

inline std::vector<std::string> readLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::stringstream s(readFile(path));
    std::string line;
    while (std::getline(s, line))
        lines.push_back(line);
    return lines;
}

// Every entry under root by its path from there: "folder", "file:<bytes>" or "link:<target>";
// a file named `bytesLeftOut` is listed as "file" alone.
inline std::map<std::string, std::string> treeOf(const std::string& root, const std::string& bytesLeftOut = "")
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string rel = it->path().string().substr(root.size());
        if (it->is_symlink(ec))
            tree[rel] = "link:" + fs::read_symlink(it->path(), ec).string();
        else if (it->is_directory(ec))
            tree[rel] = "folder";
        else if (rel == bytesLeftOut)
            tree[rel] = "file";
        else
            tree[rel] = "file:" + readFile(it->path().string());
    }
    if (ec) tree["?"] = ec.message();
    return tree;
}

// Runs main-thread frames until done() holds or the time runs out.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    auto* scheduler = Director::getInstance()->getScheduler();
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        scheduler->update(1.0f / 60);
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

inline void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}

} // namespace test
} // namespace talp
