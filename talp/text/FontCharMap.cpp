/*
 * Turns a grid image into a font by giving consecutive characters to its cells, left to right and
 * then row by row. The create overloads for a property list or an image path load the texture and
 * end in the overload that takes one. createAtlas then describes each whole cell as a letter and
 * adds the texture as page 0, so nothing is rasterised later.
 */
#include "talp/text/FontCharMap.h"

#include "talp/foundation/Value.h"
#include "talp/platform/FileUtils.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"
#include "talp/text/ContentScale.h"
#include "talp/text/FontAtlas.h"

namespace talp {

namespace {

Texture2D* loadImage(const std::string& path)
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    return cache ? cache->addImage(path) : nullptr;
}

} // namespace

FontCharMap::FileConfig FontCharMap::readFileConfig(const std::string& plistFile)
{
    std::string fullPath = FileUtils::getInstance()->fullPathForFilename(plistFile);
    size_t slash = fullPath.rfind('/');
    std::string folder = (slash == std::string::npos ? fullPath : fullPath.substr(0, slash)) + "/";
    ValueMap dict = FileUtils::getInstance()->getValueMapFromFile(fullPath);
    auto str = [&](const char* key) {
        auto it = dict.find(key);
        return it == dict.end() ? std::string() : it->second.asString();
    };
    auto num = [&](const char* key) {
        auto it = dict.find(key);
        return it == dict.end() ? 0 : it->second.asInt();
    };
    float scale = textContentScale();
    FileConfig config;
    config.texturePath = folder + str("textureFilename");
    // A 32 pixel cell at content scale 2 becomes 16 points; a fraction is cut off.
    config.itemWidth = int(num("itemWidth") / scale);
    config.itemHeight = int(num("itemHeight") / scale);
    config.firstChar = num("firstChar");
    return config;
}

FontCharMap* FontCharMap::create(const std::string& plistFile)
{
    FileConfig config = readFileConfig(plistFile);
    Texture2D* texture = loadImage(config.texturePath);
    if (!texture) return nullptr;
    return create(texture, config.itemWidth, config.itemHeight, config.firstChar);
}

FontCharMap* FontCharMap::create(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap)
{
    Texture2D* texture = loadImage(charMapFile);
    if (!texture) return nullptr;
    return create(texture, itemWidth, itemHeight, startCharMap);
}

FontCharMap* FontCharMap::create(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    if (!texture) return nullptr;
    FontCharMap* font = new FontCharMap(texture, itemWidth, itemHeight, startCharMap);
    // The pool drops the creation reference later; an atlas made before then keeps the font alive
    // with a reference of its own.
    font->autorelease();
    return font;
}

FontCharMap::FontCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
    : _texture(texture), _mapStartChar(startCharMap), _itemWidth(itemWidth), _itemHeight(itemHeight)
{
}

// There is no kerning here, so the array is all zeros, one per unit, and the caller frees it with
// delete[]. Empty text gives null and a count of 0.
int* FontCharMap::getHorizontalKernings(const std::u16string& text, int& outNumLetters) const
{
    outNumLetters = int(text.size());
    if (outNumLetters == 0) return nullptr;
    return new int[outNumLetters]();
}

FontAtlas* FontCharMap::createAtlas()
{
    FontAtlas* atlas = new FontAtlas(*this);
    // A zero cell size would divide by zero and describe nothing.
    if (_itemWidth <= 0 || _itemHeight <= 0) {
        // Releasing the unfinished atlas also gives back the reference its constructor took on
        // this font.
        atlas->release();
        return nullptr;
    }
    // Cells cut off at the right or bottom edge are left out. A 128 x 48 image with 16 x 16 cells
    // has 8 columns and 3 rows; counting from character 32, row 1, column 2 holds 32 + 8 + 2 = 42
    // at u 32, v 16.
    int columns = int(_texture->getPixelsWide() / _itemWidth);
    int rows = int(_texture->getPixelsHigh() / _itemHeight);
    atlas->setCommonLineHeight(float(_itemHeight));
    float scale = textContentScale();
    int charId = _mapStartChar;
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < columns; ++col) {
            LetterDefinition def;
            def.character = (unsigned short)charId;
            def.page = 0;
            def.valid = true;
            def.width = float(_itemWidth);
            def.height = float(_itemHeight);
            def.xAdvance = int(_itemWidth * scale);
            def.u = float(_itemWidth * col);
            def.v = float(_itemHeight * row);
            atlas->addLetter(def);
            ++charId;
        }
    }
    atlas->addTexture(_texture, 0);
    return atlas;
}

} // namespace talp
