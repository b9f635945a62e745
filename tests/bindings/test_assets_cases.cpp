// The updaters from Lua against a loopback peer: the zip-package manager's events
// reach the Lua delegate's handlers and the creator's functions, and the manifest
// manager's events reach a listener made from Lua.
#include "ExtensionSceneSupport.h"

#include "../extensions/UpdateSupport.h"

#include "talp/extensions/AssetsManager.h"
#include "talp/extensions/AssetsManagerEx.h"
#include "talp/foundation/Log.h"
#include "talp/platform/FileUtils.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using bindings_test::ExtensionSceneTest;
using namespace talp;
using namespace talp::extension;

namespace {

// Drives package and manifest updates from Lua and compares the events that come back with fixed
// text. Each test writes the files on offer into server, which a loopback peer serves, then has a
// script create a manager with a storage folder under ROOT. Updates progress while frames are
// pumped, so a test starts one, waits on a Lua condition and then reads the result. The Lua global
// log, filled by note, collects the package manager's events, while the manifest test fills its
// own table codes.
class ScriptUpdateTest : public ExtensionSceneTest
{
protected:
    void SetUp() override
    {
        ExtensionSceneTest::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder carries the test's name, so tests do not share files, and it is emptied first
        // in case an earlier run left something behind.
        root = test::testDir(std::string("lua-update-") + info->name());
        fu = FileUtils::getInstance();
        fu->removeDirectory(root);
        server = root + "server/";
        fu->createDirectory(server);
        // Kept so that TearDown can put the search paths back, whatever an update does to them.
        savedPaths = fu->getSearchPaths();
        // The served directory has to exist by now, since the peer gets it as its root.
        peer = std::make_unique<test::UpdatePeer>(std::vector<std::string>{"--root", server});
        ASSERT_GT(peer->port, 0);
        ASSERT_EQ(run("log = {} function note(text) log[#log + 1] = text end"
                      " SERVER = '" +
                      peer->url("/") + "' ROOT = '" + root + "'"),
                  "");
    }

    // The peer goes first, so nothing is still serving from the directory when it is removed at
    // the end. That removal uses fu after the base teardown, so the FileUtils singleton has to
    // outlive it.
    void TearDown() override
    {
        peer.reset();
        fu->setSearchPaths(savedPaths);
        ExtensionSceneTest::TearDown();
        fu->removeDirectory(root);
    }

    // Builds a one-entry archive through a Python one-liner. The three arguments stand in single
    // quotes in the shell command, so none of them may contain a single quote. An existing archive
    // at the path is replaced, and a non-zero exit status gives false.
    bool zip(const std::string& path, const std::string& entry, const std::string& content)
    {
        const std::string cmd = "/usr/bin/python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], 'w');"
                                " z.writestr(sys.argv[2], sys.argv[3]); z.close()\" '" +
                                path + "' '" + entry + "' '" + content + "'";
        return std::system(cmd.c_str()) == 0;
    }

    // Pumps until the Lua expression reads exactly "true". A number or a table does not end the
    // wait, so conditions are written as comparisons such as "#log > 0".
    bool waitFor(const std::string& condition, int ms = 10000)
    {
        return test::pumpUntil([&] { return text(condition) == "true"; }, ms);
    }

    // The server directory lies inside root, so removing root clears both.
    std::string root, server;
    FileUtils* fu = nullptr;
    std::vector<std::string> savedPaths;
    std::unique_ptr<test::UpdatePeer> peer;
};

} // namespace

TEST_F(ScriptUpdateTest, PackageEventsReachTheLuaDelegate)
{
    test::writeFile(server + "version", "7\n");
    ASSERT_TRUE(zip(server + "pkg.zip", "a.txt", "from the package"));
    fu->createDirectory(root + "storage/");
    // Kinds 0, 1 and 2 are progress, success and error. The retain keeps the manager alive over
    // the pumped frames and is paired with the release at the end; deleteVersion makes the check
    // below start with no recorded version.
    ASSERT_EQ(run("m = tp.AssetsManager:new(SERVER .. 'pkg.zip', SERVER .. 'version', ROOT .. 'storage/') m:retain()"
                  " m:setDelegate(function(p) last = p end, 0)"
                  " m:setDelegate(function() note('success') end, 1)"
                  " m:setDelegate(function(code) note('error ' .. code) end, 2)"
                  " m:deleteVersion()"),
              "");
    auto* manager = global<AssetsManager>("m");
    ASSERT_NE(manager, nullptr);
    // Three kinds, one Lua delegate.
    AssetsManagerDelegateProtocol* delegate = manager->getDelegate();
    ASSERT_NE(delegate, nullptr);
    // The delegate is also a Ref, and the manager holds it as its user object, which ties its
    // lifetime to the manager's.
    EXPECT_EQ(dynamic_cast<Ref*>(delegate), manager->getUserObject());
    EXPECT_EQ(eval("m:getStoragePath()"), "\"" + root + "storage/\"");
    ASSERT_EQ(eval("m:checkUpdate()"), "true");
    ASSERT_EQ(run("m:update()"), "");
    // The update is still running when m:update() returns. Matching the whole log afterwards also
    // shows that no error was noted before the success.
    ASSERT_TRUE(waitFor("#log > 0"));
    EXPECT_EQ(text("table.concat(log, ' | ')"), "success");
    EXPECT_EQ(eval("last"), "100");
    EXPECT_EQ(test::readFile(root + "storage/a.txt"), "from the package");
    // The version is kept as served, newline included; the quoted form writes that newline as a
    // backslash followed by a line break.
    EXPECT_EQ(eval("m:getVersion()"), "\"7\\\n\"");

    // The same version again: error 2, through the handler of kind 2.
    ASSERT_EQ(run("log = {}"), "");
    // The recorded version now equals the served one, so the answer is false, and the matching
    // error event is waited for separately. The 2 in "error 2" is the error code passed to the
    // handler, not the handler's kind.
    EXPECT_EQ(eval("m:checkUpdate()"), "false");
    ASSERT_TRUE(waitFor("#log > 0", 10000));
    EXPECT_EQ(text("table.concat(log, ' | ')"), "error 2");

    // The delegate takes its handlers with it: none is left under its address.
    ASSERT_EQ(run("m:deleteVersion() m:release() m = nil collectgarbage()"), "");
    // The handlers go away with the delegate, so pending releases have to run before the lookup.
    // From here on delegate serves as a lookup key and must not be dereferenced.
    drainPool();
    auto* mgr = ScriptHandlerMgr::getInstance();
    for (int kind : {31, 32, 33})
        EXPECT_EQ(mgr->findObjectHandler(delegate, ScriptHandlerMgr::HandlerType(kind)), 0);
}

namespace {

// Guards g_lines, since a line may be logged from a thread other than the test's.
std::mutex g_linesMutex;
std::vector<std::string> g_lines;

// Has the plain function form that setLogForwarder takes, hence the file-level storage. The text
// is copied, so the pointer need not outlive the call.
void keepLine(const char* text)
{
    std::lock_guard<std::mutex> lock(g_linesMutex);
    g_lines.emplace_back(text);
}

} // namespace

// The package cannot be written where the storage folder should be: the error stays 0, and
// the log names the folder.
TEST_F(ScriptUpdateTest, AStorageFolderThatDoesNotExistIsNamedInTheLog)
{
    test::writeFile(server + "version", "8\n");
    ASSERT_TRUE(zip(server + "pkg.zip", "a.txt", "from the package"));
    // Emptied before the forwarder is installed, while nothing else writes to the list.
    g_lines.clear();
    talp::setLogForwarder(keepLine);
    // The folder nowhere/ is deliberately not created. With just an error handler set, an
    // unexpected success would note nothing and show up as a timeout.
    ASSERT_EQ(run("m = tp.AssetsManager:new(SERVER .. 'pkg.zip', SERVER .. 'version', ROOT .. 'nowhere/') m:retain()"
                  " m:setDelegate(function(code) note('error ' .. code) end, 2) m:deleteVersion() m:update()"),
              "");
    // The outcome is stored and asserted later, because a failing ASSERT returns at once and would
    // leave keepLine installed for the following tests.
    const bool told = waitFor("#log > 0");
    talp::setLogForwarder(nullptr);
    ASSERT_TRUE(told);
    EXPECT_EQ(text("table.concat(log, ' | ')"), "error 0");
    std::string all;
    {
        std::lock_guard<std::mutex> lock(g_linesMutex);
        for (const std::string& line : g_lines)
            all += line + "\n";
    }
    EXPECT_NE(all.find("AssetsManager: the package cannot be written to the storage folder \"" + root + "nowhere/\""),
              std::string::npos)
        << all;
    ASSERT_EQ(run("m:deleteVersion() m:release() m = nil"), "");
}

TEST_F(ScriptUpdateTest, TheCreatorsFunctionsAreCalled)
{
    // Here the functions come in the order error, progress, success, unlike the kind numbers of
    // setDelegate. The server has no file called missing, so fetching the version fails, which is
    // reported as error 1.
    ASSERT_EQ(run("c = tp.AssetsManager:create(SERVER .. 'pkg.zip', SERVER .. 'missing', ROOT .. 'other/',"
                  " function(code) note('error ' .. code) end, function(p) end, function() note('success') end)"
                  " c:retain()"),
              "");
    EXPECT_EQ(eval("c:checkUpdate()"), "false");
    ASSERT_TRUE(waitFor("#log > 0", 10000));
    EXPECT_EQ(text("table.concat(log, ' | ')"), "error 1");
    // Values that are not functions make callbacks that do nothing.
    ASSERT_EQ(run("log = {} d = tp.AssetsManager:create(SERVER .. 'pkg.zip', SERVER .. 'missing', ROOT .. 'third/',"
                  " 1, nil, 'x') d:retain() d:checkUpdate()"),
              "");
    // An event that should not come cannot be waited for, so frames run for a fixed 300 ms before
    // the log is found empty.
    test::pumpFor(300);
    EXPECT_EQ(text("#log"), "0");
    ASSERT_EQ(run("c:release() d:release()"), "");

    // A wrong argument count and a wrong argument type give different messages: new({}) has an
    // accepted count but fails on the type, while four arguments fail on the count.
    check({
        {"tp.AssetsManager:create('a', 'b', 'c', print, print)",
         "error: tp.AssetsManager:create has wrong number of arguments: 5, was expecting 6"},
        {"tp.AssetsManager:new('a', 'b', 'c', 'd')",
         "error: tp.AssetsManager:AssetsManager has wrong number of arguments: 4, was expecting 0"},
        {"tp.AssetsManager:new({})",
         "error: invalid arguments in function 'lua_talp_assetsmanager_AssetsManager_constructor'"},
        {"local m = tp.AssetsManager:new() m:setPackageUrl('p') m:setConnectionTimeout(9)"
         " return {m:getPackageUrl(), m:getVersionFileUrl(), m:getConnectionTimeout()}",
         "{\"p\", \"\", 9}"},
        {"tp.AssetsManager:new():setDelegate(print)",
         "error: tp.AssetsManager:setDelegate has wrong number of arguments: 1, was expecting 2"},
        {"tp.EventListenerAssetsManagerEx:create(1)",
         "error: create has wrong number of arguments: 1, was expecting 2"},
        {"tp.EventListenerAssetsManagerEx:create(tp.Node:create(), print)",
         "error: invalid arguments in function 'lua_talp_Extension_EventListenerAssetsManagerEx_create'"},
    });
}

TEST_F(ScriptUpdateTest, ManifestEventsReachAListenerMadeFromLua)
{
    const std::string app = root + "app/";
    // Both manifests share these addresses. An asset's name is appended to packageUrl, so a.txt is
    // fetched from files/a.txt on the server.
    const std::string urls = ",\"packageUrl\":\"" + peer->url("/files") + "\",\"remoteManifestUrl\":\"" +
                             peer->url("/project.manifest") + "\",\"remoteVersionUrl\":\"" +
                             peer->url("/version.manifest") + "\"";
    // The scratch file has the same single byte as the served a.txt, so its MD5 and the size 1
    // describe the download correctly.
    test::writeFile(root + "scratch", "a");
    const std::string md5 = AssetsManagerEx::fileMD5(root + "scratch");
    // The local manifest is version 1 with no assets, so moving to version 2 means fetching a.txt.
    test::writeFile(app + "project.manifest", "{\"version\":\"1\"" + urls + ",\"assets\":{}}");
    test::writeFile(server + "project.manifest",
                    "{\"version\":\"2\"" + urls + ",\"assets\":{\"a.txt\":{\"md5\":\"" + md5 + "\",\"size\":1}}}");
    test::writeFile(server + "version.manifest", "{\"version\":\"2\"}");
    test::writeFile(server + "files/a.txt", "a");

    // The codes go into the array part of the table, while foreign and done are named keys and do
    // not change #codes. Code 8 marks the finished update.
    ASSERT_EQ(
        run("codes = {}"
            " ex = tp.AssetsManagerEx:create(ROOT .. 'app/project.manifest', ROOT .. 'exstorage/') ex:retain()"
            " l = tp.EventListenerAssetsManagerEx:create(ex, function(e)"
            "   codes[#codes + 1] = e:getEventCode() if e:getAssetsManagerEx() ~= ex then codes.foreign = true end"
            "   if e:getEventCode() == 8 then codes.done = true end"
            " end)"
            " tp.Director:getInstance():getEventDispatcher():addEventListenerWithFixedPriority(l, 1)"),
        "");
    // These run before the check, when nothing is being downloaded. The expected counts differ by
    // binding: getDownloadSize leaves the object out, while getDownloadingFilenames counts it, so
    // one extra argument reads as 2 instead of 1.
    check({
        {"return {ex:getLocalManifest():getVersion(), ex:getLocalManifest():isLoaded(), ex:getRemoteManifest() ~= nil}",
         "{\"1\", true, true}"},
        {"return {ex:getDownloadingFilenames(), ex:getDownloadSize()}", "{{}, 0}"},
        {"ex:getDownloadSize(1)",
         "error: tp.AssetsManagerEx:getDownloadingSize has wrong number of arguments: 1, was expecting 0"},
        {"ex:getDownloadingFilenames(1)",
         "error: tp.AssetsManagerEx:getDownloadingFilenames has wrong number of arguments: 2, was expecting 1"},
        {"return ex:getLocalManifest():getAssetSize('nothere')", "0"},
        {"ex:getLocalManifest():getAssetSize()",
         "error: tp.Manifest:getAssetSize has wrong number of arguments: 1, was expecting 2"},
        {"tp.Manifest.getAssetSize({}, 'a')", "error: Invalid 'tp.Manifest' instance"},
        {"tp.AssetsManagerEx:create('a')",
         "error: tp.AssetsManagerEx:create has wrong number of arguments: 1, was expecting 2"},
    });
    ASSERT_EQ(run("ex:checkUpdate()"), "");
    // Progress events (5) may come first under load; the check ends on another code.
    ASSERT_TRUE(waitFor("#codes > 0 and codes[#codes] ~= 5"));
    EXPECT_EQ(text("codes[#codes]"), "3"); // an update is available
    // The listener looks codes up as a global, so it writes to the fresh table from now on, and
    // foreign below covers the events of the update itself.
    ASSERT_EQ(run("codes = {} ex:update()"), "");
    ASSERT_TRUE(waitFor("codes.done == true")) << text("table.concat(codes, ' ')");
    EXPECT_EQ(text("tostring(codes.foreign)"), "nil");
    // The downloaded manifest has become the local one: version 2, with a.txt at size 1.
    EXPECT_EQ(eval("{ex:getLocalManifest():getVersion(), ex:getLocalManifest():getAssetSize('a.txt')}"), "{\"2\", 1}");
    // The listener is taken out before the manager is released, so the dispatcher does not carry
    // it into later tests.
    ASSERT_EQ(run("tp.Director:getInstance():getEventDispatcher():removeEventListener(l) ex:release()"), "");
}
