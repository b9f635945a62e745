// What an update leaves in its storage when it does not end as planned, through the program
// and tp.AssetsManager against a loopback peer: a download that fails (the disk full, the peer
// gone half way) leaves the old files and nothing else, an install killed at any step leaves a
// storage the next start, with its server away, runs on as one version, a journal damaged
// after such a kill keeps the originals, its records never reach outside the storage, a second
// program leaves a running install alone, and the journal is on the disk before the first move;
// the manifest updater's commit waits for another copy's and its moves are on the disk before
// the manifest makes them stand.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

#include "ProgramRun.h"
#include "tests/support/FullDisk.h"
#include "tests/support/PythonPeer.h"

using namespace shell_test;

namespace {

// finish(line) of the update scripts: prints line, then "files: <name>=<bytes or ->..." of each
// of NAMES in STORE as the game would find them, and ends the run.
const char* const kFinish = R"(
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
)";

// BASE, STORE, NAMES and kFinish come before it. Ends with "updated" or "update failed: <code>", then
// "files: <name>=<bytes or ->..." as the game would find them.
const char* const kUpdateScript = R"(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local m = tp.AssetsManager:new(BASE .. '/pkg.zip', BASE .. '/version', STORE)
m:retain()
m:deleteVersion()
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

// The package of the install cases: a.txt and sub/b.txt replace the old version's, new/c.txt is new.
const char* const kThreeFiles = "z.writestr('a.txt', 'A2')\n"
                                "z.writestr('sub/b.txt', 'B2')\n"
                                "z.writestr('new/c.txt', 'C2')\n";
const char* const kThreeNames = "'a.txt', 'sub/b.txt', 'new/c.txt'";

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
        "BASE = '" + base + "'\nSTORE = '" + store + "'\nNAMES = { " + names + " }\n" + kFinish + kUpdateScript;
    return writeBundle(
        "update_storage_" + std::to_string(getpid()) + "_" + std::filesystem::path(dir).filename().string(), script);
}

// Version 2 served from root/served (the package of zipLines) by a peer of the test's own, and
// the game's two bundles on `store`: one that updates from the peer, one whose server is away
// (port 1 on the loopback refuses at once).
struct ServedUpdate
{
    ServedUpdate(const std::string& root, const std::string& zipLines, const std::string& store,
                 const std::string& names)
        : served((serve(root + "/served", zipLines), root + "/served")),
          peer(std::string(TALP_SOURCE_DIR) + "/tests/extensions/update_peer.py", {"--root", served}),
          port(std::atoi(peer.firstLine.c_str())), updating{bundleFor(root + "/up",
                                                                      "http://127.0.0.1:" + std::to_string(port), store,
                                                                      names)},
          starting{bundleFor(root + "/away", "http://127.0.0.1:1", store, names)}
    {
    }
    bool ready() const { return port > 0 && !updating.path.empty() && !starting.path.empty(); }

    std::string served;
    PythonPeer peer;
    int port;
    RemovedAtEnd updating, starting; // the bundles
};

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
    const std::string store = dir.path + "/store/";
    const ServedUpdate update(dir.path, kThreeFiles, store, kThreeNames);
    ASSERT_TRUE(update.ready());
    const std::string &updating = update.updating.path, &starting = update.starting.path;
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

// An install killed among its moves with originals set aside, its journal then damaged: the next
// start (server away) says so and keeps the unpack folder as it is, originals and all; the
// storage is left as the kill left it, not half put back and the originals dropped.
TEST(UpdateJournal, ADamagedJournalKeepsTheOriginals)
{
    RemovedAtEnd dir{folderOf("update-damaged")};
    // 40 files of the old version replaced and 10 new ones.
    const std::string store = dir.path + "/store/";
    const ServedUpdate update(dir.path,
                              "for i in range(40): z.writestr('d/f%02d.txt' % i, 'new%d' % i)\n"
                              "for i in range(10): z.writestr('n/g%02d.txt' % i, 'g%d' % i)\n",
                              store, "'d/f00.txt'");
    ASSERT_TRUE(update.ready());
    const std::string &updating = update.updating.path, &starting = update.starting.path;

    const struct
    {
        const char* what;
        std::string (*damage)(const std::string& journal);
    } cases[] = {
        {"cut in half", [](const std::string& j) { return j.substr(0, j.size() / 2); }},
        {"cut at its last byte", [](const std::string& j) { return j.substr(0, j.size() - 1); }},
        {"emptied", [](const std::string&) { return std::string(); }},
        {"overwritten", [](const std::string& j) { return std::string(j.size(), '\x7f'); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(store);
        for (int i = 0; i < 40; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "d/f%02d.txt", i);
            ASSERT_TRUE(writeFile(store + name, "old" + std::to_string(i)));
        }
        {
            // Killed at its 41st rename: the journal in place and 39 moves made.
            ProgramRun program(
                {updating, "--headless", "--frames", "100000"},
                preloading(TALP_STEP_KILL_SHIM, {"DISPLAY=", "TALP_STEP_DIR=" + store, "TALP_STEP_KILL=41"}));
            ASSERT_TRUE(program.started());
            ASSERT_EQ(program.waitForExit(std::chrono::seconds(60)), 128 + SIGKILL) << program.output();
        }
        const std::string journalPath = store + ".unpack/journal";
        const auto killed = treeOf(store);
        ASSERT_EQ(killed.count(".unpack/journal"), 1u);
        int setAside = 0;
        for (const auto& entry : killed)
            setAside += entry.first.rfind(".unpack/replaced/", 0) == 0;
        ASSERT_GE(setAside, 10);
        std::ostringstream bytes;
        bytes << std::ifstream(journalPath, std::ios::binary).rdbuf();
        ASSERT_TRUE(writeFile(journalPath, c.damage(bytes.str())));
        const auto damaged = treeOf(store);

        ProgramRun next({starting, "--headless", "--frames", "100000"}, {"DISPLAY="});
        ASSERT_TRUE(next.started());
        EXPECT_TRUE(next.waitForLine("install journal of " + store + " is damaged", std::chrono::seconds(60)))
            << next.output();
        EXPECT_TRUE(next.waitForLine("update failed: 1", std::chrono::seconds(60))) << next.output();
        EXPECT_EQ(next.waitForExit(std::chrono::seconds(60)), 0) << next.output();
        EXPECT_EQ(treeOf(store), damaged);
    }
}

// Journal records naming a file outside the storage, the way a hand or a bad disk might write
// them: the next start moves and removes nothing outside, says the journal is damaged, and keeps
// an original it set aside.
TEST(UpdateJournal, RecordsLeavingTheStorageMoveNothingOutside)
{
    RemovedAtEnd dir{folderOf("update-records")};
    const std::string store = dir.path + "/store/";
    const std::string victim = dir.path + "/outside/victim";
    const std::string starting = bundleFor(dir.path + "/away", "http://127.0.0.1:1", store, "'a.txt'");
    ASSERT_FALSE(starting.empty());
    RemovedAtEnd removedStarting{starting};
    const struct
    {
        const char* what;
        const char* record; // the journal's one file record
        bool setAside;      // an original waits in replaced/0
    } cases[] = {
        {"an original put back outside", "r../outside/victim", true},
        {"a new file removed outside", "n../outside/victim", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(store);
        ASSERT_TRUE(writeFile(victim, "V"));
        ASSERT_TRUE(writeFile(store + "a.txt", "A1"));
        ASSERT_TRUE(writeFile(store + ".unpack/journal", std::string(c.record) + '\0' + "e" + '\0'));
        std::filesystem::create_directories(store + ".unpack/files");
        if (c.setAside)
            ASSERT_TRUE(writeFile(store + ".unpack/replaced/0", "O"));
        else
            std::filesystem::create_directories(store + ".unpack/replaced");
        const auto before = treeOf(store);

        ProgramRun next({starting, "--headless", "--frames", "100000"}, {"DISPLAY="});
        ASSERT_TRUE(next.started());
        EXPECT_TRUE(next.waitForLine("install journal of " + store + " is damaged", std::chrono::seconds(60)))
            << next.output();
        EXPECT_EQ(next.waitForExit(std::chrono::seconds(60)), 0) << next.output();
        EXPECT_EQ(treeOf(dir.path + "/outside/"), (std::map<std::string, std::string>{{"victim", "file:V"}}));
        if (c.setAside) {
            EXPECT_EQ(treeOf(store), before);
        } else {
            EXPECT_EQ(treeOf(store), (std::map<std::string, std::string>{{"a.txt", "file:A1"}}));
        }
    }
}

// Waits for a file the step shim makes when it holds the program.
bool waitForFile(const std::string& path, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Two copies of the game on one storage: while the first is held among its moves, a second that
// starts offline leaves the install alone, and a second that updates too waits for it and then
// installs; the first ends its install, and the next start finds the new version whole.
TEST(UpdateJournal, ASecondProgramLeavesARunningInstallAlone)
{
    RemovedAtEnd dir{folderOf("update-two")};
    const std::string store = dir.path + "/store/";
    const ServedUpdate update(dir.path, kThreeFiles, store, kThreeNames);
    ASSERT_TRUE(update.ready());
    const std::string &updating = update.updating.path, &starting = update.starting.path;
    const std::string newFiles = "files: a.txt=A2 sub/b.txt=B2 new/c.txt=C2";
    const std::string held = dir.path + "/held";

    const struct
    {
        const char* what;
        bool updates;     // the second program updates too, else it starts with its server away
        const char* says; // the second program's line while the first installs
    } cases[] = {
        {"a second start offline", false, "runs; its folder is left to it"},
        {"a second update", true, "this update waits for it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(store);
        ASSERT_TRUE(writeFile(store + "a.txt", "A1"));
        ASSERT_TRUE(writeFile(store + "sub/b.txt", "B1"));
        ProgramRun first({updating, "--headless", "--frames", "100000"},
                         preloading(TALP_STEP_KILL_SHIM, {"DISPLAY=", "TALP_STEP_DIR=" + store, "TALP_STEP_PAUSE=3",
                                                          "TALP_STEP_PAUSED=" + held}));
        ASSERT_TRUE(first.started());
        ASSERT_TRUE(waitForFile(held, std::chrono::seconds(60))) << first.output();
        ASSERT_TRUE(std::filesystem::exists(store + ".unpack/journal"));

        ProgramRun second({c.updates ? updating : starting, "--headless", "--frames", "100000"}, {"DISPLAY="});
        ASSERT_TRUE(second.started());
        EXPECT_TRUE(second.waitForLine(c.says, std::chrono::seconds(30))) << second.output();
        if (!c.updates) {
            EXPECT_TRUE(second.waitForLine("update failed: 1", std::chrono::seconds(60))) << second.output();
            EXPECT_EQ(second.waitForExit(std::chrono::seconds(60)), 0) << second.output();
        }
        EXPECT_TRUE(std::filesystem::exists(store + ".unpack/journal")) << second.output();

        std::filesystem::remove(held);
        EXPECT_TRUE(first.waitForLine("updated", std::chrono::seconds(60))) << first.output();
        // A second update starts its own moves once the first lets the storage go, so the first
        // may read its files in the middle of them: the second's line and the next start's tell.
        if (!c.updates) {
            EXPECT_TRUE(first.waitForLine(newFiles, std::chrono::seconds(60))) << first.output();
        }
        EXPECT_EQ(first.waitForExit(std::chrono::seconds(60)), 0) << first.output();
        if (c.updates) {
            EXPECT_TRUE(second.waitForLine("updated", std::chrono::seconds(60))) << second.output();
            EXPECT_TRUE(second.waitForLine(newFiles, std::chrono::seconds(60))) << second.output();
            EXPECT_EQ(second.waitForExit(std::chrono::seconds(60)), 0) << second.output();
        }

        ProgramRun next({starting, "--headless", "--frames", "100000"}, {"DISPLAY="});
        ASSERT_TRUE(next.started());
        EXPECT_TRUE(next.waitForLine(newFiles, std::chrono::seconds(60))) << next.output();
        EXPECT_EQ(next.waitForExit(std::chrono::seconds(60)), 0) << next.output();
        EXPECT_FALSE(std::filesystem::exists(store + ".unpack")) << next.output();
    }
}

// The order an install reaches the disk in, as the step shim records it: the journal's bytes are
// synced before it is put in place, and it and its folder before the first move; every folder a
// move touched is synced after the last move and before the journal's removal, which is the point
// the new version stands from.
TEST(UpdateJournal, TheJournalIsOnTheDiskBeforeTheFirstMove)
{
    RemovedAtEnd dir{folderOf("update-order")};
    std::filesystem::create_directories(dir.path);
    // The shim reads the paths a sync was made on back from the kernel, links resolved.
    const std::string store = std::filesystem::canonical(dir.path).string() + "/store/";
    const ServedUpdate update(dir.path, kThreeFiles, store, kThreeNames);
    ASSERT_TRUE(update.ready());
    const std::string& updating = update.updating.path;
    ASSERT_TRUE(writeFile(store + "a.txt", "A1"));
    ASSERT_TRUE(writeFile(store + "sub/b.txt", "B1"));
    const std::string steps = dir.path + "/steps";
    ProgramRun program(
        {updating, "--headless", "--frames", "100000"},
        preloading(TALP_STEP_KILL_SHIM, {"DISPLAY=", "TALP_STEP_DIR=" + store, "TALP_STEP_LOG=" + steps}));
    ASSERT_TRUE(program.started());
    EXPECT_TRUE(program.waitForLine("files: a.txt=A2 sub/b.txt=B2 new/c.txt=C2", std::chrono::seconds(60)))
        << program.output();
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(60)), 0) << program.output();

    std::vector<std::string> lines;
    std::ifstream in(steps);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::string all;
    for (const auto& line : lines)
        all += line + "\n";
    const std::string work = store + ".unpack";
    // The first line that is `line`, from `from` on; lines.size() when none.
    auto find = [&](const std::string& line, size_t from = 0) {
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i] == line) return i;
        return lines.size();
    };
    const size_t journalSynced = find("fsync " + work + "/journal.part");
    const size_t journalPlaced = find("rename " + work + "/journal.part " + work + "/journal");
    const size_t journalEnded = find("remove " + work + "/journal");
    size_t firstMove = lines.size(), lastMove = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("rename ", 0) != 0 || i == journalPlaced) continue;
        if (firstMove == lines.size()) firstMove = i;
        lastMove = i;
    }
    ASSERT_LT(journalEnded, lines.size()) << all;
    ASSERT_LT(firstMove, lines.size()) << all;
    EXPECT_LT(journalSynced, journalPlaced) << all;
    EXPECT_LT(journalPlaced, firstMove) << all;
    EXPECT_LT(find("fsync " + work, journalPlaced), firstMove) << all;
    EXPECT_LT(find("fsync " + store.substr(0, store.size() - 1), journalPlaced), firstMove) << all;
    EXPECT_LT(lastMove, journalEnded) << all;
    for (const std::string& folder :
         {store.substr(0, store.size() - 1), store + "sub", store + "new", work + "/replaced"})
        EXPECT_LT(find("fsync " + folder, lastMove), journalEnded) << folder << "\n" << all;
}

// The manifest updater's game: ROOT holds app/project.manifest; the update's end is told as
// "update done" or "update incomplete: <message>", then the storage's files (kFinish before it).
const char* const kManifestUpdateScript = R"(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local ex = tp.AssetsManagerEx:create(ROOT .. 'app/project.manifest', STORE)
ex:retain()
local l = tp.EventListenerAssetsManagerEx:create(ex, function(e)
  local code = e:getEventCode()
  if code == 8 then finish('update done')
  elseif code == 9 then finish('update incomplete: ' .. e:getMessage())
  elseif code == 0 or code == 1 or code == 2 or code == 4 then finish('update failed: ' .. code) end
end)
tp.Director:getInstance():getEventDispatcher():addEventListenerWithFixedPriority(l, 1)
ex:update()
)";

// Another copy of the game holds the storage (its lock on the folder, taken here by the test):
// the manifest updater's commit is refused and its staged update kept, so the next start puts it
// in place; there, every move reaches the disk before the manifest's rename makes them stand.
TEST(UpdateManifest, ACommitWaitsForAnotherCopyAndItsMovesReachTheDiskFirst)
{
    RemovedAtEnd dir{folderOf("update-manifest")};
    std::filesystem::create_directories(dir.path + "/store");
    std::filesystem::create_directories(dir.path + "/server");
    const std::string root = std::filesystem::canonical(dir.path).string() + "/";
    const std::string store = root + "store/";
    PythonPeer peer(std::string(TALP_SOURCE_DIR) + "/tests/extensions/update_peer.py", {"--root", root + "server"});
    const int port = std::atoi(peer.firstLine.c_str());
    ASSERT_GT(port, 0);
    const std::string at = "http://127.0.0.1:" + std::to_string(port);
    const std::string urls = "\"packageUrl\":\"" + at + "/files\",\"remoteManifestUrl\":\"" + at +
                             "/project.manifest\",\"remoteVersionUrl\":\"" + at + "/version.manifest\"";
    ASSERT_TRUE(writeFile(root + "app/project.manifest", "{\"version\":\"1\"," + urls + ",\"assets\":{}}"));
    ASSERT_TRUE(writeFile(root + "server/version.manifest", "{\"version\":\"2\"}"));
    // The bytes' MD5s: "A2" and "B2".
    ASSERT_TRUE(writeFile(root + "server/project.manifest",
                          "{\"version\":\"2\"," + urls +
                              ",\"assets\":{\"a.txt\":{\"md5\":\"c6bdf6f65f3845da9085e9ae5790b494\",\"size\":2},"
                              "\"sub/b.txt\":{\"md5\":\"" +
                              "bbd97b00c539801e32317ab550867ec4" + "\",\"size\":2}}}"));
    ASSERT_TRUE(writeFile(root + "server/files/a.txt", "A2") && writeFile(root + "server/files/sub/b.txt", "B2"));
    const std::string bundle = writeBundle("update_manifest_" + std::to_string(getpid()),
                                           "ROOT = '" + root + "'\nSTORE = '" + store +
                                               "'\nNAMES = {'a.txt', 'sub/b.txt'}\n" + kFinish + kManifestUpdateScript);
    ASSERT_FALSE(bundle.empty());
    RemovedAtEnd removedBundle{bundle};

    {
        const int other = open(store.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
        ProgramRun program({bundle, "--headless", "--frames", "100000"}, {"DISPLAY="});
        ASSERT_TRUE(program.started());
        EXPECT_TRUE(
            program.waitForLine("update incomplete: Another update of the storage runs", std::chrono::seconds(60)))
            << program.output();
        EXPECT_TRUE(program.waitForLine("files: a.txt=- sub/b.txt=-", std::chrono::seconds(60))) << program.output();
        EXPECT_EQ(program.waitForExit(std::chrono::seconds(60)), 0) << program.output();
        close(other);
    }
    EXPECT_TRUE(std::filesystem::exists(store + ".staging/a.txt"));

    const std::string steps = root + "steps";
    ProgramRun program(
        {bundle, "--headless", "--frames", "100000"},
        preloading(TALP_STEP_KILL_SHIM, {"DISPLAY=", "TALP_STEP_DIR=" + store, "TALP_STEP_LOG=" + steps}));
    ASSERT_TRUE(program.started());
    EXPECT_TRUE(program.waitForLine("update done", std::chrono::seconds(60))) << program.output();
    EXPECT_TRUE(program.waitForLine("files: a.txt=A2 sub/b.txt=B2", std::chrono::seconds(60))) << program.output();
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(60)), 0) << program.output();

    std::vector<std::string> lines;
    std::ifstream in(steps);
    std::string all;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
        all += line + "\n";
    }
    auto find = [&](const std::string& line, size_t from = 0) {
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i] == line) return i;
        return lines.size();
    };
    const size_t movedA = find("rename " + store + ".staging/a.txt " + store + "a.txt");
    const size_t movedB = find("rename " + store + ".staging/sub/b.txt " + store + "sub/b.txt");
    const size_t stands = find("rename " + store + ".staging/project.manifest " + store + "project.manifest");
    ASSERT_LT(stands, lines.size()) << all;
    EXPECT_LT(movedA, stands) << all;
    EXPECT_LT(movedB, stands) << all;
    const size_t lastMove = std::max(movedA, movedB);
    for (const std::string& folder : {store.substr(0, store.size() - 1), store + "sub"})
        EXPECT_LT(find("fsync " + folder, lastMove), stands) << folder << "\n" << all;
}

} // namespace
