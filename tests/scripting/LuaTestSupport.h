// Test support: a Lua stack in a fresh state, registered behind a minimal script
// engine so that dying objects retire their userdata as they do in the program.
#pragma once

#include "game/Classes/startup/EngineStartup.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"
#include "tests/support/LuaText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace luatest {

// A fresh, empty folder under the test's binary folder.
inline std::string makeTempDir(const std::string& name)
{
    std::string dir = std::string(TALP_TEST_BINARY_DIR) + "/tmp-" + name + "-" + std::to_string(getpid());
    std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot make " << dir;
    return dir;
}

inline void removeDir(const std::string& dir)
{
    std::string cmd = "rm -rf '" + dir + "'";
    (void)std::system(cmd.c_str());
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    size_t slash = path.rfind('/');
    struct stat st;
    if (slash != std::string::npos && stat(path.substr(0, slash).c_str(), &st) != 0) {
        std::string cmd = "mkdir -p '" + path.substr(0, slash) + "'";
        (void)std::system(cmd.c_str());
    }
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a shell command in a folder; its exit status.
inline int runIn(const std::string& dir, const std::string& cmd)
{
    std::string full = "cd '" + dir + "' && " + cmd;
    int rc = std::system(full.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

inline std::string pythonHelper(const std::string& script)
{
    return std::string("/usr/bin/python3 '") + TALP_SOURCE_DIR + "/tests/scripting/" + script + "'";
}

// Forwards what a dying object needs to the stack; nothing else is used here.
class ForwardingEngine : public talp::ScriptEngineProtocol
{
public:
    explicit ForwardingEngine(talp::LuaStack* stack) : _stack(stack) {}
    int getScriptType() override { return talp::kScriptTypeLua; }
    void removeScriptObjectByObject(talp::Ref* object) override { _stack->removeScriptObjectByObject(object); }
    void removeScriptHandler(int handler) override { _stack->removeScriptHandler(handler); }
    int executeString(const char* codes) override { return _stack->executeString(codes); }
    int executeScriptFile(const char* file) override { return _stack->executeScriptFile(file); }
    int executeGlobalFunction(const char* name) override { return _stack->executeGlobalFunction(name); }
    int dispatchEvent(talp::ScriptEventRecord*) override { return 0; }

private:
    talp::LuaStack* _stack;
};

class LuaStackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stack = talp::LuaStack::create();
        ASSERT_NE(stack, nullptr);
        stack->retain();
        L = stack->getLuaState();
        talp::ScriptEngineManager::getInstance()->setScriptEngine(new ForwardingEngine(stack));
    }

    void TearDown() override
    {
        // To the end: holds that the clear's destructors park wait for no next frame here.
        talp::ReleasePoolStack::getInstance()->getCurrentPool()->drain();
        talp::ScriptEngineManager::getInstance()->removeScriptEngine();
        stack->release();
        drainPool();
    }

    static void drainPool() { talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear(); }

    // Runs code in the state; "" on success, else the error message.
    std::string run(const std::string& code) { return talp::test::runLua(L, code); }

    // The value of an expression as text ("error: ..." when it fails).
    std::string eval(const std::string& expr) { return talp::test::evalLua(L, expr); }

    talp::LuaStack* stack = nullptr;
    lua_State* L = nullptr;
};

} // namespace luatest
