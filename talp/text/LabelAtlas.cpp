/*
 * Turns a byte string into textured quads cut from a grid image. The initWithString overloads
 * funnel into one: a property list yields an image path, the path yields a texture, and the
 * texture overload sets up the atlas, stores the first character and calls setString. setString
 * makes room in the atlas, lets updateAtlasValues write corners, texture coordinates and colour
 * for each byte, then sets how many quads are drawn. updateColor later rewrites only the colours
 * of those quads. hasUsableCells guards each of these steps, because a label from the create()
 * without arguments has no atlas.
 */
#include "talp/text/LabelAtlas.h"

#include <algorithm>
#include <new>

#include "talp/foundation/Log.h"
#include "talp/foundation/StringUtils.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureAtlas.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"
#include "talp/text/FontCharMap.h"

namespace talp {

LabelAtlas* LabelAtlas::create()
{
    auto* label = new (std::nothrow) LabelAtlas();
    if (label) label->autorelease();
    return label;
}

LabelAtlas* LabelAtlas::create(const std::string& string, const std::string& charMapFile, int itemWidth, int itemHeight,
                               int startCharMap)
{
    auto* label = new (std::nothrow) LabelAtlas();
    // autorelease is reached only after a successful init, so a failed label is still owned here
    // and must be deleted directly. Deleting null after a failed allocation does nothing.
    if (label && label->initWithString(string, charMapFile, itemWidth, itemHeight, startCharMap)) {
        label->autorelease();
        return label;
    }
    delete label;
    return nullptr;
}

LabelAtlas* LabelAtlas::create(const std::string& string, const std::string& fntFile)
{
    auto* label = new (std::nothrow) LabelAtlas();
    if (label && label->initWithString(string, fntFile)) {
        label->autorelease();
        return label;
    }
    delete label;
    return nullptr;
}

bool LabelAtlas::initWithString(const std::string& string, const std::string& charMapFile, int itemWidth,
                                int itemHeight, int startCharMap)
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    Texture2D* texture = cache ? cache->addImage(charMapFile) : nullptr;
    if (!texture) {
        logError("LabelAtlas: cannot load the character map '%s'", charMapFile.c_str());
        return false;
    }
    return initWithString(string, texture, itemWidth, itemHeight, startCharMap);
}

bool LabelAtlas::initWithString(const std::string& string, const std::string& fntFile)
{
    const FontCharMap::FileConfig config = FontCharMap::readFileConfig(fntFile);
    return initWithString(string, config.texturePath, config.itemWidth, config.itemHeight, config.firstChar);
}

bool LabelAtlas::initWithString(const std::string& string, Texture2D* texture, int itemWidth, int itemHeight,
                                int startCharMap)
{
    if (!texture) {
        return refuse("LabelAtlas: no texture for '%s'", string.c_str());
    }
    // The length of the text is the initial atlas capacity, so the setString below normally finds
    // enough room.
    if (!initWithTexture(texture, itemWidth, itemHeight, static_cast<int>(string.size()))) return false;
    // Must be set before setString, which numbers the cells relative to this character.
    _mapStartChar = static_cast<unsigned char>(startCharMap);
    setString(string);
    return true;
}

bool LabelAtlas::hasUsableCells() const
{
    if (!_textureAtlas || !_textureAtlas->getTexture()) return false;
    const Texture2D* texture = _textureAtlas->getTexture();
    return _itemWidth > 0 && _itemHeight > 0 && _itemsPerRow > 0 && texture->getPixelsWide() > 0 &&
           texture->getPixelsHigh() > 0;
}

void LabelAtlas::setString(const std::string& label)
{
    // The text is stored before any check, so getString returns it even when the label ends up
    // drawing nothing.
    _string = label;
    const ssize_t len = static_cast<ssize_t>(label.size());
    // Without addressable cells every letter would divide by zero: the label stays empty.
    if (!hasUsableCells()) {
        _quadsToDraw = 0;
        setContentSize(Size::ZERO);
        return;
    }
    // Room is made before the quads are written, because updateAtlasValues gives up silently when
    // the text exceeds the capacity. If the atlas cannot grow, the draw count and size go to zero,
    // so no quads of the previous text remain visible.
    if (len > _textureAtlas->getTotalQuads() && !_textureAtlas->resizeCapacity(len)) {
        logError("LabelAtlas: cannot hold the %ld letters of '%s'", static_cast<long>(len), label.c_str());
        _quadsToDraw = 0;
        setContentSize(Size::ZERO);
        return;
    }
    updateAtlasValues();
    // The size is in the units of the cell size, not in pixels: 4 letters of 16 by 20 cells make a
    // label of 64 by 20.
    setContentSize(Size(static_cast<float>(len * _itemWidth), static_cast<float>(_itemHeight)));
    _quadsToDraw = len;
}

void LabelAtlas::updateAtlasValues()
{
    if (_itemsPerRow == 0 || !hasUsableCells()) return;
    const ssize_t len = static_cast<ssize_t>(_string.size());
    // The quad buffer holds only as many entries as the capacity, so a longer text would write
    // past its end.
    if (len > _textureAtlas->getCapacity()) return;

    Texture2D* texture = _textureAtlas->getTexture();
    const float textureWide = static_cast<float>(texture->getPixelsWide());
    const float textureHigh = static_cast<float>(texture->getPixelsHigh());
    // Cell sizes are multiplied by the content scale to match a texture measured in pixels: at a
    // factor of 2, a cell 16 wide covers 32 pixels. The vertices below keep the unscaled size.
    const float scale = _ignoreContentScaleFactor ? 1.0f : Director::getInstance()->getContentScaleFactor();
    const float itemWidthInPixels = _itemWidth * scale;
    const float itemHeightInPixels = _itemHeight * scale;
    const float itemWidth = static_cast<float>(_itemWidth);
    const float itemHeight = static_cast<float>(_itemHeight);
    const Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);

    V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads();
    for (ssize_t i = 0; i < len; ++i) {
        // Bytes below the first character wrap around, as the cells are numbered in 8 bits.
        const unsigned char a = static_cast<unsigned char>(static_cast<unsigned char>(_string[i]) - _mapStartChar);
        // Cells are numbered row by row from the top left. With first character '0' (48), 5 items
        // per row and the letter '7' (55), a is 7, which gives column 2 and row 1. If cells are 16
        // pixels wide in an 80 pixel texture, left is 32 / 80 = 0.4 and right is 0.6.
        const int column = a % _itemsPerRow;
        const int row = a / _itemsPerRow;
        const float left = column * itemWidthInPixels / textureWide;
        const float right = left + itemWidthInPixels / textureWide;
        const float top = row * itemHeightInPixels / textureHigh;
        const float bottom = top + itemHeightInPixels / textureHigh;

        V3F_C4B_T2F_Quad& quad = quads[i];
        quad.tl.texCoords = Tex2F(left, top);
        quad.tr.texCoords = Tex2F(right, top);
        quad.bl.texCoords = Tex2F(left, bottom);
        quad.br.texCoords = Tex2F(right, bottom);

        // Letters stand side by side from the node's local origin: with a width of 16, the letter
        // at index 2 spans x from 32 to 48.
        const float x0 = i * itemWidth;
        const float x1 = (i + 1) * itemWidth;
        quad.bl.vertices = Vec3(x0, 0, 0);
        quad.br.vertices = Vec3(x1, 0, 0);
        quad.tl.vertices = Vec3(x0, itemHeight, 0);
        quad.tr.vertices = Vec3(x1, itemHeight, 0);

        quad.tl.colors = color;
        quad.tr.colors = color;
        quad.bl.colors = color;
        quad.br.colors = color;
    }
    if (len > 0) {
        _textureAtlas->setDirty(true);
        const ssize_t total = _textureAtlas->getTotalQuads();
        // The atlas total is only ever raised here. After a text of 5 letters, one of 3 leaves the
        // total at 5, and _quadsToDraw, set by setString, limits what is drawn to 3.
        if (len > total) _textureAtlas->addToTotalQuads(len - total);
    }
}

void LabelAtlas::updateColor()
{
    if (!_textureAtlas) return;
    Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    // With this flag the colour is premultiplied by the opacity: at opacity 128 a red of 200
    // becomes 100, the fraction being cut off.
    if (_isOpacityModifyRGB) {
        const float factor = _displayedOpacity / 255.0f;
        color.r = static_cast<uint8_t>(color.r * factor);
        color.g = static_cast<uint8_t>(color.g * factor);
        color.b = static_cast<uint8_t>(color.b * factor);
    }
    // Bounded by both the text and the capacity, as setString may have stored a text that the
    // atlas could not take. Without usable cells the count is zero and the loop is skipped.
    const ssize_t count =
        hasUsableCells() ? std::min(static_cast<ssize_t>(_string.size()), _textureAtlas->getCapacity()) : 0;
    V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads();
    for (ssize_t i = 0; i < count; ++i) {
        quads[i].bl.colors = color;
        quads[i].br.colors = color;
        quads[i].tl.colors = color;
        quads[i].tr.colors = color;
        _textureAtlas->updateQuad(&quads[i], i);
    }
}

void LabelAtlas::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // A label made without a character map has nothing to draw with.
    if (!_textureAtlas) return;
    AtlasNode::draw(renderer, transform, flags);
}

std::string LabelAtlas::getDescription() const
{
    return StringUtils::format("<LabelAtlas | Tag = %d, Label = '%s'>", _tag, _string.c_str());
}

} // namespace talp
