// Shared by the voice tests: a scratch folder, tool runs, WAV sample access and a
// Lua fixture with the platform class bridge and a bounded main-thread pump.
#pragma once

#include "../luaengine/LuaEngineTestSupport.h"

#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"
#include "talp/scripting/lua_extensions/PlatformClassRegistry.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace voice_test {

inline std::string scratch(const std::string& name)
{
    std::string dir = std::string(TALP_TEST_BINARY_DIR) + "/voice-scratch-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    return dir + "/" + name;
}

inline bool runTool(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline std::vector<int16_t> samplesOf(const std::vector<uint8_t>& raw, size_t offset = 0)
{
    std::vector<int16_t> s;
    for (size_t i = offset; i + 1 < raw.size(); i += 2)
        s.push_back(int16_t(raw[i] | raw[i + 1] << 8));
    return s;
}

class VoiceScriptTest : public luaengine_test::LuaEngineTest
{
protected:
    void SetUp() override
    {
        LuaEngineTest::SetUp();
        registerPlatformClassBridge(L);
    }
};

} // namespace voice_test
