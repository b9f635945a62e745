// Shared set-up of the rendering tests: one headless GL context for the whole
// program, an orthographic render host of the target's size, and small
// helpers to make textures and quads and to read pixels back.
#pragma once

#include "GLCallCounter.h"

#include "talp/foundation/Types.h"
#include "talp/platform/linux/GLContextEGL.h"
#include "talp/render/RenderHost.h"
#include "talp/render/Renderer.h"

#include <gtest/gtest.h>

#include <memory>

namespace talp {
namespace test {

constexpr int kTargetWidth = 64;
constexpr int kTargetHeight = 64;

inline const Color4B kRed(255, 0, 0, 255);
inline const Color4B kGreen(0, 255, 0, 255);
inline const Color4B kBlue(0, 0, 255, 255);

// Created on first use and kept for the life of the program; null when no
// context can be made (the tests then fail with the logged reason).
GLContextEGL* sharedContext();

// A w × h RGBA texture of one colour, made through the state cache.
GLuint makeTexture(Color4B color, int w = 1, int h = 1);

// The quad covering (x, y) to (x + w, y + h), texture corners 0 to 1.
V3F_C4B_T2F_Quad makeQuad(float x, float y, float w, float h, Color4B color);

// 0xRRGGBBAA at the pixel (x, y) of the drawing target, y upwards.
uint32_t pixelAt(int x, int y);

inline uint32_t rgba(Color4B c)
{
    return (uint32_t(c.r) << 24) | (uint32_t(c.g) << 16) | (uint32_t(c.b) << 8) | c.a;
}

class RenderTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Clears the target to opaque black.
    void clearTarget();

    BasicRenderHost host;
    std::unique_ptr<Renderer> renderer;
    GLContextEGL* context = nullptr;
};

} // namespace test
} // namespace talp
