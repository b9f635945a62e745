// Shared set-up of the older-label tests: one headless GL context for the program,
// a scratch folder for fixtures the tests write, and pixel helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace talp {

class Node;
class Texture2D;

namespace test {

constexpr int kViewWidth = 128;
constexpr int kViewHeight = 128;
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A folder of this process for files the tests write.
const std::string& scratchDir();
// Writes RGBA pixels (rows top first) as a PNG; false on failure.
bool writePng(const std::string& path, const unsigned char* rgba, int width, int height);
// Writes <name>.fnt over <name>.png in the scratch folder: letters "A", "B", "C"
// and space, `scale` times a base size of about 10 x 12 pixels. Returns the .fnt path.
std::string writeBitmapFont(const std::string& name, int scale = 1);
// A texture of the director's cache over RGBA pixels (rows top first).
Texture2D* makeTexture(const std::string& key, const unsigned char* rgba, int width, int height,
                       bool premultiplied = true);

// A GL context is current, the director's view is the 128 x 128 surface with a
// 2D projection, and release pools are drained after each test.
class OldLabelsGLTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Clears to transparent black, visits the node, renders and reads back.
    void render(Node* node);
    // 0xRRGGBBAA at GL coordinates (origin bottom left).
    uint32_t pixel(int x, int y);
};

} // namespace test
} // namespace talp
