// How a TrueType font is asked for: file, size, glyph set, distance field, outline.
#pragma once

#include <string>

#include "talp/text/Font.h"

namespace talp {

struct TTFConfig
{
    std::string fontFilePath;
    int fontSize = 12;
    GlyphSet glyphs = GlyphSet::DYNAMIC;
    const char* customGlyphs = nullptr;
    bool distanceFieldEnabled = false;
    int outlineSize = 0;

    TTFConfig(const std::string& filePath = "", int size = 12, GlyphSet glyphSet = GlyphSet::DYNAMIC,
              const char* customGlyphCollection = nullptr, bool useDistanceField = false, int outline = 0)
        : fontFilePath(filePath), fontSize(size), glyphs(glyphSet), customGlyphs(customGlyphCollection),
          distanceFieldEnabled(useDistanceField), outlineSize(outline)
    {
    }
};

} // namespace talp
