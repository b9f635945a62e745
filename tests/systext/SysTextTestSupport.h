// Shared pieces of the system-font text tests: device bitmaps with ink finders,
// font definitions, and one headless GL context with texture read-back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "talp/foundation/Data.h"
#include "talp/foundation/Types.h"
#include "talp/platform/Device.h"

namespace talp {

class Texture2D;

namespace test {

constexpr const char* kDejaVuSansFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDejaVuSerifFile = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

FontDefinition fontDef(const std::string& name, int size, const Size& dimensions = Size(0, 0),
                       const Color3B& fill = Color3B::WHITE);

// One device bitmap; width and height keep the -1 they start with when the device leaves them.
struct TextBitmap
{
    Data data;
    int width = -1;
    int height = -1;
    bool premultiplied = false;

    bool empty() const { return data.isNull(); }
    const unsigned char* at(int x, int y) const { return data.getBytes() + (size_t(y) * width + x) * 4; }
    unsigned char alpha(int x, int y) const { return at(x, y)[3]; }
    // Rows and columns holding a pixel that is not transparent; -1 when there is no ink.
    int firstInkRow() const;
    int lastInkRow() const;
    int firstInkColumn() const;
    int lastInkColumn() const;
    size_t inkCount() const;
    std::vector<unsigned char> bytes() const;
};

TextBitmap deviceText(const char* text, const FontDefinition& definition,
                      Device::TextAlign align = Device::TextAlign::TOP);

// True once a headless GL context is current (made on first use, driver facts gathered).
bool useGLContext();

// The texture's level 0 as R, G, B, A bytes, first row first, read through a framebuffer.
std::vector<unsigned char> readTexture(Texture2D* texture);

} // namespace test
} // namespace talp
