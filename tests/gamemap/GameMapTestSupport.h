// Shared by the map node, map sprite and input listener tests: the headless view,
// solid-colour textures, and the engine's Lua state with the few engine classes
// that the game classes name as bases and argument types.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "talp/foundation/ReleasePool.h"
#include "talp/render/Texture2D.h"
#include "tests/support/HeadlessScene.h"

struct lua_State;

namespace gamemaptest {

constexpr int kViewWidth = 160;
constexpr int kViewHeight = 120;

// A w x h texture of one colour (0xRRGGBBAA), autoreleased.
talp::Texture2D* solidTexture(uint32_t rgba, int w = 8, int h = 8);

// Channels within tolerance of the expected 0xRRGGBBAA.
::testing::AssertionResult near(uint32_t actual, uint32_t expected, int tolerance = 3);

class GLTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
};

// The engine's Lua engine, current and ready, with the game classes registered.
class ScriptTest : public GLTest
{
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    lua_State* state();
    // The error text, or "" when the chunk ran.
    std::string run(const std::string& code);
    std::string global(const char* name);
};

} // namespace gamemaptest
