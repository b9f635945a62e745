// A bundle updates itself with tp.AssetsManager from a loopback peer: every folder the package
// names arrives in the storage, an empty one too, beside its files; a package that turns a
// file of the storage into a folder is refused and leaves the storage as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "ProgramRun.h"
#include "tests/support/PythonPeer.h"

using namespace shell_test;

namespace {

const char* const kUpdateScript = R"(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local fu = tp.FileUtils:getInstance()
local m = tp.AssetsManager:new(BASE .. '/pkg.zip', BASE .. '/version', STORE)
m:retain()
m:deleteVersion()
local function finish(line)
  release_print(line)
  tp.Director:getInstance():endToLua()
end
m:setDelegate(function(code) finish('update failed: ' .. code) end, 2)
m:setDelegate(function()
  local function folder(name) return fu:isDirectoryExist(STORE .. name) and 'there' or 'missing' end
  local f = io.open(STORE .. 'src/keep.lua')
  local text = f and f:read('*a') or 'missing'
  if f then f:close() end
  finish(string.format('updated: empty %s, nested %s, src %s, file %s', folder('empty/'), folder('a/b/hollow/'),
    folder('src/'), text))
end, 1)
m:update()
)";

// Serves version "2" and pkg.zip (written by the Python lines given, with z the open archive)
// and runs the update script on the storage; the program's output.
std::string runUpdate(const std::string& dir, const std::string& zipLines, const std::string& store,
                      const std::string& expectedLine)
{
    const std::string served = dir + "/served";
    EXPECT_TRUE(writeFile(served + "/version", "2\n"));
    const std::string makeZip = "/usr/bin/python3 -c \"import sys, zipfile\n"
                                "z = zipfile.ZipFile(sys.argv[1], 'w')\n" +
                                zipLines + "z.close()\" '" + served + "/pkg.zip'";
    EXPECT_EQ(std::system(makeZip.c_str()), 0);
    PythonPeer peer(std::string(TALP_SOURCE_DIR) + "/tests/extensions/update_peer.py", {"--root", served});
    const int port = std::atoi(peer.firstLine.c_str());
    EXPECT_GT(port, 0);
    const std::string script =
        "BASE = 'http://127.0.0.1:" + std::to_string(port) + "'\nSTORE = '" + store + "'\n" + kUpdateScript;
    const std::string bundle = writeBundle("package_folders_" + std::to_string(getpid()), script);
    EXPECT_FALSE(bundle.empty());
    RemovedAtEnd removedBundle{bundle};

    ProgramRun program({bundle, "--headless", "--frames", "100000"}, {"DISPLAY="});
    EXPECT_TRUE(program.started());
    EXPECT_TRUE(program.waitForLine(expectedLine, std::chrono::seconds(60))) << program.output();
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(60)), 0) << program.output();
    return program.output();
}

// Every entry under root: "folder" or the file's bytes.
std::map<std::string, std::string> treeOf(const std::string& root)
{
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::ostringstream bytes;
        if (!it->is_directory()) bytes << std::ifstream(it->path(), std::ios::binary).rdbuf();
        tree[it->path().string().substr(root.size())] = it->is_directory() ? "folder" : "file:" + bytes.str();
    }
    return tree;
}

TEST(PackageFolders, AnUpdateMakesEveryFolderThePackageNames)
{
    RemovedAtEnd dir{folderOf("package-folders")};
    const std::string store = dir.path + "/store/";
    std::filesystem::create_directories(store);
    // Folder entries of their own, as archivers write them: names ending in "/".
    runUpdate(dir.path,
              "for name in ['empty/', 'a/', 'a/b/', 'a/b/hollow/', 'src/']: z.writestr(name, '')\n"
              "z.writestr('src/keep.lua', 'kept')\n",
              store, "updated: empty there, nested there, src there, file kept");
    EXPECT_TRUE(std::filesystem::is_directory(store + "empty"));
    EXPECT_FALSE(std::filesystem::exists(store + ".unpack"));
}

TEST(PackageFolders, APackageTurningAFileIntoAFolderLeavesTheStorageAsItWas)
{
    RemovedAtEnd dir{folderOf("package-file-to-folder")};
    const std::string store = dir.path + "/store/";
    // The storage of an earlier update; the new package replaces and adds files beside the
    // one that cannot be.
    ASSERT_TRUE(writeFile(store + "src/keep.lua", "version 1"));
    ASSERT_TRUE(writeFile(store + "res/hero", "a file"));
    ASSERT_TRUE(writeFile(store + "res/zz.txt", "zz 1"));
    std::filesystem::create_directories(store + "empty");
    const auto before = treeOf(store);
    runUpdate(dir.path,
              "z.writestr('src/keep.lua', 'version 2')\n"
              "z.writestr('res/zz.txt', 'zz 2')\n"
              "z.writestr('aa/new.txt', 'new')\n"
              "z.writestr('res/hero/idle.png', 'png')\n"
              "z.writestr('res/more/', '')\n",
              store, "update failed: 3");
    EXPECT_EQ(treeOf(store), before);
}

} // namespace
