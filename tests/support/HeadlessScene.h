// What the drawing tests share: the director on a headless surface, one node
// rendered into it, pixels read back, and fixture folders written by scripts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace talp {
class Node;
namespace test {

// Gives the director a headless view of width x height (made once per program,
// named for the program) and a 2D projection. False when no GL surface can be made.
bool attachHeadlessView(const char* name, int width, int height);

// Clears to transparent black, visits the node with the director's model-view
// matrix, renders and waits for GL.
void renderNode(Node* node);

struct Pixel
{
    uint8_t r, g, b, a;
    // 0xRRGGBBAA.
    uint32_t rgba() const { return (uint32_t(r) << 24) | (uint32_t(g) << 16) | (uint32_t(b) << 8) | a; }
};

// At GL coordinates (origin bottom left).
Pixel readPixel(int x, int y);
// Pixels in [x0, x1) x [y0, y1) for which the test holds.
int countPixels(int x0, int y0, int x1, int y1, const std::function<bool(const Pixel&)>& test);

// Runs tests/<folder>/make_fixtures.py once into a folder of this process (test
// programs run in parallel) and answers that folder.
std::string writeFixtures(const std::string& folder);

} // namespace test
} // namespace talp
