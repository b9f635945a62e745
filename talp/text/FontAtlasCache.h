// Shares one glyph atlas among every label asking for the same font and settings.
#pragma once

#include <string>
#include <unordered_map>

#include "talp/foundation/Vec2.h"
#include "talp/text/TTFConfig.h"

namespace talp {

class FontAtlas;
class Texture2D;

class FontAtlasCache
{
public:
    // Each call hands out one reference to the atlas; give it back with releaseAtlas.
    static FontAtlas* getTrueTypeAtlas(const TTFConfig& config);
    static FontAtlas* getBitmapFontAtlas(const std::string& fontFileName, const Vec2& imageOffset = Vec2::ZERO);
    static FontAtlas* getCharMapAtlas(const std::string& plistFile);
    static FontAtlas* getCharMapAtlas(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    static FontAtlas* getCharMapAtlas(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);

    static bool releaseAtlas(FontAtlas* atlas);
    static void purgeCachedData();

    static std::string generateFontName(const std::string& fontFileName, int size, GlyphSet theGlyphs,
                                        bool useDistanceField);
    static size_t cachedAtlasCount();
};

} // namespace talp
