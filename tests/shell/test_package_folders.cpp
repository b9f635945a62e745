// A bundle updates itself with tp.AssetsManager from a loopback peer: every folder the package
// names arrives in the storage, an empty one too, beside its files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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

TEST(PackageFolders, AnUpdateMakesEveryFolderThePackageNames)
{
    const std::string dir = std::string(TALP_TEST_BINARY_DIR) + "/package-folders-" + std::to_string(getpid());
    struct RemovedAtEnd
    {
        std::string path;
        ~RemovedAtEnd()
        {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } removed{dir};
    const std::string served = dir + "/served";
    ASSERT_TRUE(writeFile(served + "/version", "2\n"));
    // Folder entries of their own, as archivers write them: names ending in "/".
    const std::string makeZip = "/usr/bin/python3 -c \"import sys, zipfile\n"
                                "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                "for name in ['empty/', 'a/', 'a/b/', 'a/b/hollow/', 'src/']: z.writestr(name, '')\n"
                                "z.writestr('src/keep.lua', 'kept')\n"
                                "z.close()\" '" +
                                served + "/pkg.zip'";
    ASSERT_EQ(std::system(makeZip.c_str()), 0);
    const std::string store = dir + "/store/";
    std::filesystem::create_directories(store);

    PythonPeer peer(std::string(TALP_SOURCE_DIR) + "/tests/extensions/update_peer.py", {"--root", served});
    const int port = std::atoi(peer.firstLine.c_str());
    ASSERT_GT(port, 0);
    const std::string script =
        "BASE = 'http://127.0.0.1:" + std::to_string(port) + "'\nSTORE = '" + store + "'\n" + kUpdateScript;
    const std::string bundle = writeBundle("package_folders_" + std::to_string(getpid()), script);
    ASSERT_FALSE(bundle.empty());
    RemovedAtEnd removedBundle{bundle};

    ProgramRun program({bundle, "--headless", "--frames", "100000"}, {"DISPLAY="});
    ASSERT_TRUE(program.started());
    EXPECT_TRUE(
        program.waitForLine("updated: empty there, nested there, src there, file kept", std::chrono::seconds(60)))
        << program.output();
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(60)), 0) << program.output();
    EXPECT_TRUE(std::filesystem::is_directory(store + "empty"));
    EXPECT_FALSE(std::filesystem::exists(store + ".unpack"));
}

} // namespace
