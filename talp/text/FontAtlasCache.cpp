/*
 * Keeps one shared atlas per text key. A getter builds the key from the font and its settings, and
 * lookup either returns the stored atlas with one more reference or runs the getter's lambda to
 * make the font and its atlas. The table stores bare pointers, so an atlas lives by its users'
 * references, and releaseAtlas removes the entry along with the last of them.
 */
#include "talp/text/FontAtlasCache.h"

#include <cstdio>

#include "talp/render/Texture2D.h"
#include "talp/scene/Director.h"
#include "talp/text/ContentScale.h"
#include "talp/text/FontAtlas.h"
#include "talp/text/FontCharMap.h"
#include "talp/text/FontFNT.h"
#include "talp/text/FontFreeType.h"
#include "talp/text/TextDirectorHost.h"

namespace talp {

namespace {

// Holds no reference of its own: the first asker owns the creation reference.
std::unordered_map<std::string, FontAtlas*>& atlasMap()
{
    static std::unordered_map<std::string, FontAtlas*> map;
    return map;
}

// The font is made on a miss alone. A failure stores nothing, so the next request tries again. A
// new atlas is passed on with its creation reference, so first and later callers alike owe one
// releaseAtlas.
template <typename Make> FontAtlas* lookup(const std::string& key, Make make)
{
    auto& map = atlasMap();
    auto it = map.find(key);
    if (it != map.end()) {
        it->second->retain();
        return it->second;
    }
    Font* font = make();
    if (!font) return nullptr;
    FontAtlas* atlas = font->createAtlas();
    if (!atlas) return nullptr;
    reportMissingTextDirectorHost("FontAtlasCache");
    map[key] = atlas;
    return atlas;
}

} // namespace

// Size 24 with DYNAMIC turns "a.ttf" into "a.ttf_DYNAMIC_24"; as a distance field at size 25 it is
// "a.ttf_DYNAMIC_df25".
std::string FontAtlasCache::generateFontName(const std::string& fontFileName, int size, GlyphSet theGlyphs,
                                             bool useDistanceField)
{
    std::string name = fontFileName;
    switch (theGlyphs) {
    case GlyphSet::DYNAMIC:
        name += "_DYNAMIC_";
        break;
    case GlyphSet::NEHE:
        name += "_NEHE_";
        break;
    case GlyphSet::ASCII:
        name += "_ASCII_";
        break;
    case GlyphSet::CUSTOM:
        name += "_CUSTOM_";
        break;
    default:
        break;
    }
    if (useDistanceField) name += "df";
    return name + std::to_string(size);
}

// With a distance field config.fontSize drops out of the key, so labels of different sizes share
// an atlas. At content scale 2 the size is 50 / 2 = 25, which createFontObject doubles again to 50
// pixels. A positive outline turns the distance field off.
FontAtlas* FontAtlasCache::getTrueTypeAtlas(const TTFConfig& config)
{
    bool useDistanceField = config.distanceFieldEnabled && config.outlineSize <= 0;
    // Distance-field glyphs are always rasterised at 50 pixels.
    int fontSize = useDistanceField ? int(50 / textContentScale()) : config.fontSize;
    std::string key = generateFontName(config.fontFilePath, fontSize, GlyphSet::DYNAMIC, useDistanceField) +
                      "_outline_" + std::to_string(config.outlineSize);
    return lookup(key, [&]() -> Font* {
        return FontFreeType::create(config.fontFilePath, fontSize, config.glyphs, config.customGlyphs, useDistanceField,
                                    config.outlineSize);
    });
}

FontAtlas* FontAtlasCache::getBitmapFontAtlas(const std::string& fontFileName, const Vec2& imageOffset)
{
    std::string key = generateFontName(fontFileName, 0, GlyphSet::CUSTOM, false);
    return lookup(key, [&]() -> Font* { return FontFNT::create(fontFileName, imageOffset); });
}

FontAtlas* FontAtlasCache::getCharMapAtlas(const std::string& plistFile)
{
    std::string key = generateFontName(plistFile, 0, GlyphSet::CUSTOM, false);
    return lookup(key, [&]() -> Font* { return FontCharMap::create(plistFile); });
}

FontAtlas* FontAtlasCache::getCharMapAtlas(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    if (!texture) return nullptr;
    char name[256];
    // The same texture cut into other cells gives other letters, so the cut is part of the key:
    // texture 7 with 16 x 16 cells from character 32 yields "name:7_16_16_32".
    std::snprintf(name, sizeof name, "name:%u_%d_%d_%d", texture->getName(), itemWidth, itemHeight, startCharMap);
    std::string key = generateFontName(name, 0, GlyphSet::CUSTOM, false);
    return lookup(key, [&]() -> Font* { return FontCharMap::create(texture, itemWidth, itemHeight, startCharMap); });
}

FontAtlas* FontAtlasCache::getCharMapAtlas(const std::string& charMapFile, int itemWidth, int itemHeight,
                                           int startCharMap)
{
    char name[250];
    std::snprintf(name, sizeof name, "name:%s_%d_%d_%d", charMapFile.c_str(), itemWidth, itemHeight, startCharMap);
    std::string key = generateFontName(name, 0, GlyphSet::CUSTOM, false);
    return lookup(key,
                  [&]() -> Font* { return FontCharMap::create(charMapFile, itemWidth, itemHeight, startCharMap); });
}

// Searches by pointer, so callers need not remember the key. Null or an atlas that is not in the
// table returns false and is left untouched.
bool FontAtlasCache::releaseAtlas(FontAtlas* atlas)
{
    if (!atlas) return false;
    auto& map = atlasMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it->second == atlas) {
            // At count 1 the release below destroys the atlas, so its entry has to go first or the
            // table would keep a dangling pointer.
            if (atlas->getReferenceCount() == 1) map.erase(it);
            atlas->release();
            return true;
        }
    }
    return false;
}

void FontAtlasCache::purgeCachedData()
{
    for (auto& p : atlasMap())
        p.second->purgePages();
}

size_t FontAtlasCache::cachedAtlasCount()
{
    return atlasMap().size();
}

} // namespace talp
