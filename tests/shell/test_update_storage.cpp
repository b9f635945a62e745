// What an update leaves in its storage when it does not end as planned, through the program
// and tp.AssetsManager against a loopback peer: a download that fails (the disk full, the peer
// gone half way) leaves the old files and nothing else, and an install killed at any step
// leaves a storage the next start, with its server away, runs on as one version.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/statvfs.h>

#include "ProgramRun.h"
#include "tests/support/FullDisk.h"
#include "tests/support/PythonPeer.h"

using namespace shell_test;

namespace {

// BASE, STORE and NAMES come before it. Ends with "updated" or "update failed: <code>", then
// "files: <name>=<bytes or ->..." as the game would find them.
const char* const kUpdateScript = R"(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local m = tp.AssetsManager:new(BASE .. '/pkg.zip', BASE .. '/version', STORE)
m:retain()
m:deleteVersion()
local function finish(line)
  release_print(line)
  local parts = {}
  for _, name in ipairs(NAMES) do
    local f = io.open(STORE .. name, 'rb')
    parts[#parts + 1] = name .. '=' .. (f and f:read('*a') or '-')
    if f then f:close() end
  end
  release_print('files: ' .. table.concat(parts, ' '))
  tp.Director:getInstance():endToLua()
end
m:setDelegate(function(code) finish('update failed: ' .. code) end, 2)
m:setDelegate(function() finish('updated') end, 1)
m:update()
)";

// Every entry under root: "folder", a small file's bytes or a big one's size.
std::map<std::string, std::string> treeOf(const std::string& root)
{
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::ostringstream bytes;
        if (!it->is_directory()) bytes << std::ifstream(it->path(), std::ios::binary).rdbuf();
        const std::string text = bytes.str();
        tree[it->path().string().substr(root.size())] = it->is_directory() ? "folder"
                                                        : text.size() > 64 ? std::to_string(text.size()) + " bytes"
                                                                           : "file:" + text;
    }
    return tree;
}

// A served folder with version "2" and pkg.zip written by the Python lines given (z the archive).
void serve(const std::string& served, const std::string& zipLines)
{
    EXPECT_TRUE(writeFile(served + "/version", "2\n"));
    const std::string makeZip = "/usr/bin/python3 -c \"import os, sys, zipfile\n"
                                "z = zipfile.ZipFile(sys.argv[1], 'w')\n" +
                                zipLines + "z.close()\" '" + served + "/pkg.zip'";
    EXPECT_EQ(std::system(makeZip.c_str()), 0);
}

std::string bundleFor(const std::string& dir, const std::string& base, const std::string& store,
                      const std::string& names)
{
    const std::string script =
        "BASE = '" + base + "'\nSTORE = '" + store + "'\nNAMES = { " + names + " }\n" + kUpdateScript;
    return writeBundle(
        "update_storage_" + std::to_string(getpid()) + "_" + std::filesystem::path(dir).filename().string(), script);
}

// A preloaded shim beside what a sanitized program needs to accept it.
std::vector<std::string> preloading(const std::string& shim, std::vector<std::string> env)
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back("LD_PRELOAD=" + shim);
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0");
    return env;
}

uint64_t freeBlocks(const std::string& path)
{
    struct statvfs vfs;
    return statvfs(path.c_str(), &vfs) == 0 ? uint64_t(vfs.f_bfree) : 0;
}

// A download that fails leaves the storage's old version and nothing of the package, and the
// space it took is free again; the script hears a network error.
TEST(UpdateDownloads, AFailedDownloadLeavesTheStorageAsItWas)
{
    RemovedAtEnd dir{folderOf("update-download")};
    // 3 MiB that do not compress, beside a file of the old version.
    serve(dir.path + "/served", "z.writestr('a.txt', 'A2')\n"
                                "z.writestr('big.bin', os.urandom(3 << 20), zipfile.ZIP_STORED)\n");
    const struct
    {
        const char* what;
        bool smallDisk; // the storage on a 1 MiB file system, else writes fail there through the shim
        bool cut;       // the peer closes half way through the package
    } cases[] = {
        {"a small file system the package does not fit", true, false},
        {"a disk whose writes fail for want of space", false, false},
        {"the peer closes mid-download", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string root = dir.path + "/" + (c.cut ? "cut" : c.smallDisk ? "small" : "shim");
        std::filesystem::create_directories(root);
        FullDisk disk(root + "/disk", 1 << 20);
        std::vector<std::string> env = {"DISPLAY="};
        if (c.smallDisk && !disk.mounted()) {
            // Mounting needs root; the shim's case below stands for it then.
            std::printf("no small file system (%s): that case runs through the shim\n", disk.why().c_str());
            continue;
        }
        const std::string store = (c.smallDisk ? disk.dir() : root) + "/store/";
        ASSERT_TRUE(writeFile(store + "a.txt", "A1"));
        ASSERT_TRUE(writeFile(store + "sub/b.txt", "B1"));
        if (!c.smallDisk && !c.cut) {
            env = preloading(TALP_ENOSPC_SHIM, env);
            env.push_back("TALP_ENOSPC_DIR=" + store.substr(0, store.size() - 1));
            env.push_back("TALP_ENOSPC_CALLS=write");
        }
        const auto before = treeOf(store);
        const uint64_t freeBefore = freeBlocks(store);

        std::vector<std::string> peerArgs = {"--root", dir.path + "/served"};
        if (c.cut) peerArgs.insert(peerArgs.end(), {"--cut", "/pkg.zip"});
        PythonPeer peer(std::string(TALP_SOURCE_DIR) + "/tests/extensions/update_peer.py", peerArgs);
        const int port = std::atoi(peer.firstLine.c_str());
        ASSERT_GT(port, 0);
        const std::string bundle =
            bundleFor(root, "http://127.0.0.1:" + std::to_string(port), store, "'a.txt', 'sub/b.txt'");
        ASSERT_FALSE(bundle.empty());
        RemovedAtEnd removedBundle{bundle};
        ProgramRun program({bundle, "--headless", "--frames", "100000"}, env);
        ASSERT_TRUE(program.started());
        EXPECT_TRUE(program.waitForLine("update failed: 1", std::chrono::seconds(60))) << program.output();
        EXPECT_TRUE(program.waitForLine("files: a.txt=A1 sub/b.txt=B1", std::chrono::seconds(60))) << program.output();
        EXPECT_EQ(program.waitForExit(std::chrono::seconds(60)), 0) << program.output();
        EXPECT_EQ(treeOf(store), before);
        // Only the case's own file system is quiet enough to compare.
        if (c.smallDisk) {
            EXPECT_EQ(freeBlocks(store), freeBefore);
        }
    }
}

// The install killed before each of its steps in turn (each rename and file removal in the storage):
// the next start, whose server is away, finds the old version whole or the new one whole, and
// no unpack folder; the install run to its end gives the new one.
TEST(SystemEdgesUpdate, AnInstallKilledAtAnyStepLeavesOneVersion)
{
    RemovedAtEnd dir{folderOf("update-killed")};
    serve(dir.path + "/served", "z.writestr('a.txt', 'A2')\n"
                                "z.writestr('sub/b.txt', 'B2')\n"
                                "z.writestr('new/c.txt', 'C2')\n");
    PythonPeer peer(std::string(TALP_SOURCE_DIR) + "/tests/extensions/update_peer.py",
                    {"--root", dir.path + "/served"});
    const int port = std::atoi(peer.firstLine.c_str());
    ASSERT_GT(port, 0);
    const std::string store = dir.path + "/store/";
    const std::string names = "'a.txt', 'sub/b.txt', 'new/c.txt'";
    const std::string updating = bundleFor(dir.path + "/up", "http://127.0.0.1:" + std::to_string(port), store, names);
    // Port 1 on the loopback refuses at once: the server is away.
    const std::string starting = bundleFor(dir.path + "/away", "http://127.0.0.1:1", store, names);
    ASSERT_FALSE(updating.empty());
    ASSERT_FALSE(starting.empty());
    RemovedAtEnd removedUpdating{updating}, removedStarting{starting};
    const std::string oldFiles = "files: a.txt=A1 sub/b.txt=B1 new/c.txt=-";
    const std::string newFiles = "files: a.txt=A2 sub/b.txt=B2 new/c.txt=C2";

    int killedOld = 0, killedNew = 0;
    bool finished = false;
    for (int nth = 1; nth < 64 && !finished; ++nth) {
        SCOPED_TRACE("killed at step " + std::to_string(nth));
        std::filesystem::remove_all(store);
        ASSERT_TRUE(writeFile(store + "a.txt", "A1"));
        ASSERT_TRUE(writeFile(store + "sub/b.txt", "B1"));
        {
            ProgramRun program({updating, "--headless", "--frames", "100000"},
                               preloading(TALP_STEP_KILL_SHIM, {"DISPLAY=", "TALP_STEP_DIR=" + store,
                                                                "TALP_STEP_KILL=" + std::to_string(nth)}));
            ASSERT_TRUE(program.started());
            const int status = program.waitForExit(std::chrono::seconds(60));
            if (status == 0) {
                EXPECT_NE(program.output().find(newFiles), std::string::npos) << program.output();
                finished = true;
            } else {
                ASSERT_EQ(status, 128 + SIGKILL) << program.output();
            }
        }
        ProgramRun next({starting, "--headless", "--frames", "100000"}, {"DISPLAY="});
        ASSERT_TRUE(next.started());
        EXPECT_TRUE(next.waitForLine("update failed: 1", std::chrono::seconds(60))) << next.output();
        EXPECT_EQ(next.waitForExit(std::chrono::seconds(60)), 0) << next.output();
        const bool wasOld = next.output().find(oldFiles) != std::string::npos;
        const bool wasNew = next.output().find(newFiles) != std::string::npos;
        EXPECT_TRUE(wasOld || wasNew) << next.output();
        EXPECT_TRUE(!wasOld || !finished) << next.output();
        EXPECT_FALSE(std::filesystem::exists(store + ".unpack")) << next.output();
        if (!finished) (wasOld ? killedOld : killedNew) += 1;
    }
    EXPECT_TRUE(finished);
    std::printf("killed %d times before the switch, %d after\n", killedOld, killedNew);
    // Five moves, the journal's end and the clean-up after it: both sides of the switch were hit.
    EXPECT_GE(killedOld, 5);
    EXPECT_GE(killedNew, 1);
}

} // namespace
