/*
 * Turns the pixels of a loaded TGA map into textured quads and keeps both in step when a cell is
 * edited. Loading comes first, because the count of non-empty cells sets the quad capacity that
 * the base class is initialised with. updateAtlasValues then hands out quad indexes and records
 * them by "x,y" key, and setTile uses that key to find the quad it must rewrite. Both paths write
 * quads through updateAtlasValueAt. The map image belongs to this object until releaseMap.
 */
#include "talp/effects/TileMapAtlas.h"

#include <sstream>

#include "talp/effects/TMXMapHelpers.h"
#include "talp/foundation/Log.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/TgaReader.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureAtlas.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"

namespace talp {

static_assert(sizeof(Color3B) == 3, "map cells are read as packed RGB bytes");

TileMapAtlas* TileMapAtlas::create(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight)
{
    auto* atlas = new TileMapAtlas();
    if (atlas->initWithTileFile(tile, mapFile, tileWidth, tileHeight)) {
        atlas->autorelease();
        return atlas;
    }
    // The destructor frees a map that was loaded before a later step failed.
    delete atlas;
    return nullptr;
}

TileMapAtlas::~TileMapAtlas()
{
    releaseMap();
}

bool TileMapAtlas::initWithTileFile(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight)
{
    if (!loadTGAfile(mapFile)) return false;
    // Must run before AtlasNode::initWithTexture, which takes the count as its capacity.
    calculateItemsToRender();
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(tile);
    if (!texture) {
        logError("TileMapAtlas: couldn't load the tile sheet '%s'", tile.c_str());
        return false;
    }
    if (tileWidth <= 0 || tileHeight <= 0) {
        return refuse("TileMapAtlas: item size %d x %d is not positive", tileWidth, tileHeight);
    }
    if (!AtlasNode::initWithTexture(texture, tileWidth, tileHeight, _itemsToRender)) return false;
    updateAtlasValues();
    setContentSize(
        Size(static_cast<float>(_TGAInfo->width * _itemWidth), static_cast<float>(_TGAInfo->height * _itemHeight)));
    return true;
}

bool TileMapAtlas::loadTGAfile(const std::string& file)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(file);
    TgaImage* image = loadTgaFile(fullPath);
    if (!image) {
        logError("TileMapAtlas: couldn't read the map '%s'", file.c_str());
        return false;
    }
    // Cells are read as three bytes each: other depths would be misread or overrun.
    if (image->status != TGA_OK || image->pixelDepth != 24 || !image->imageData) {
        // Logged before the image is freed, since the message reads its status and depth.
        refuse("TileMapAtlas: '%s' is not a 24-bit TGA map (status %d, depth %d)", file.c_str(), image->status,
               image->pixelDepth);
        freeTgaImage(image);
        return false;
    }
    // The old map goes only once the new one is accepted, so a failed load leaves it in place.
    releaseMap();
    _TGAInfo = image;
    return true;
}

void TileMapAtlas::releaseMap()
{
    if (_TGAInfo) freeTgaImage(_TGAInfo);
    // Cleared so that a second call, or the destructor after an explicit release, doesn't free the
    // image twice. The quads already built are left alone.
    _TGAInfo = nullptr;
}

void TileMapAtlas::calculateItemsToRender()
{
    _itemsToRender = 0;
    const auto* cells = reinterpret_cast<const Color3B*>(_TGAInfo->imageData);
    const int count = _TGAInfo->width * _TGAInfo->height;
    for (int i = 0; i < count; ++i) {
        if (cells[i].r != 0) ++_itemsToRender;
    }
}

Color3B* TileMapAtlas::cellAt(const Vec2& position) const
{
    if (!_TGAInfo) {
        return refuse("TileMapAtlas: the map has been released");
    }
    if (position.x < 0 || position.y < 0 || position.x >= _TGAInfo->width || position.y >= _TGAInfo->height) {
        return refuse("TileMapAtlas: (%g, %g) is outside the %d x %d map", position.x, position.y, _TGAInfo->width,
                      _TGAInfo->height);
    }
    auto* cells = reinterpret_cast<Color3B*>(_TGAInfo->imageData);
    // Cells lie row by row: in a map 10 wide, (3, 2) is cell 2 * 10 + 3 = 23.
    return &cells[static_cast<unsigned>(position.y * _TGAInfo->width + position.x)];
}

Color3B TileMapAtlas::getTileAt(const Vec2& position) const
{
    const Color3B* cell = cellAt(position);
    return cell ? *cell : Color3B(0, 0, 0);
}

void TileMapAtlas::setTile(const Color3B& tile, const Vec2& position)
{
    Color3B* cell = cellAt(position);
    // An empty cell was given no quad, so there is nothing to rewrite.
    if (!cell || cell->r == 0) return;
    *cell = tile;
    // The keys were written from whole numbers; a fractional position finds none.
    std::ostringstream key;
    // A whole float prints without decimals, so (3, 2) gives "3,2", the same text
    // updateAtlasValues builds from integers.
    key << position.x << "," << position.y;
    auto it = _posToAtlasIndex.find(key.str());
    const int index = it != _posToAtlasIndex.end() ? it->second.asInt() : 0;
    updateAtlasValueAt(position, tile, index);
}

void TileMapAtlas::updateAtlasValueAt(const Vec2& pos, const Color3B& value, int index)
{
    if (index < 0 || index >= _textureAtlas->getCapacity()) return;
    const int x = static_cast<int>(pos.x), y = static_cast<int>(pos.y);
    const float scale = Director::getInstance()->getContentScaleFactor();
    Texture2D* texture = _textureAtlas->getTexture();
    const float tw = static_cast<float>(texture->getPixelsWide());
    const float th = static_cast<float>(texture->getPixelsHigh());
    // Texture coordinates are worked out in pixels, while the vertices below use the unscaled item
    // size. At scale 2 a 16-unit item covers 32 pixels of the sheet.
    const float itemWidthInPixels = _itemWidth * scale;
    const float itemHeightInPixels = _itemHeight * scale;
    // Items are numbered along the rows of the sheet: with 8 per row, red 19 is column 3, row 2.
    // The test avoids dividing by zero.
    const int column = _itemsPerRow > 0 ? value.r % _itemsPerRow : 0;
    const int row = _itemsPerRow > 0 ? value.r / _itemsPerRow : 0;

    // A hair inside the item's rectangle: a pixel on its edge samples the item, not the next one of the sheet.
    const float inset = tmx::kTileTexelInset;
    const float left = (column * itemWidthInPixels + inset) / tw;
    const float right = ((column + 1) * itemWidthInPixels - inset) / tw;
    const float top = (row * itemHeightInPixels + inset) / th;
    const float bottom = ((row + 1) * itemHeightInPixels - inset) / th;

    V3F_C4B_T2F_Quad& quad = _textureAtlas->getQuads()[index];
    quad.tl.texCoords = Tex2F(left, top);
    quad.bl.texCoords = Tex2F(left, bottom);
    quad.tr.texCoords = Tex2F(right, top);
    quad.br.texCoords = Tex2F(right, bottom);

    // Map row 0 is at the bottom of the node: with 16 x 16 items, cell (3, 2) spans x 48 to 64 and
    // y 32 to 48.
    quad.tl.vertices = Vec3(static_cast<float>(x * _itemWidth), static_cast<float>(y * _itemHeight + _itemHeight), 0);
    quad.bl.vertices = Vec3(static_cast<float>(x * _itemWidth), static_cast<float>(y * _itemHeight), 0);
    quad.tr.vertices =
        Vec3(static_cast<float>(x * _itemWidth + _itemWidth), static_cast<float>(y * _itemHeight + _itemHeight), 0);
    quad.br.vertices = Vec3(static_cast<float>(x * _itemWidth + _itemWidth), static_cast<float>(y * _itemHeight), 0);

    const Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    quad.tl.colors = quad.bl.colors = quad.tr.colors = quad.br.colors = color;

    _textureAtlas->setDirty(true);
    // The drawn total only grows here; rewriting an existing quad leaves it unchanged.
    if (index + 1 > _textureAtlas->getTotalQuads())
        _textureAtlas->addToTotalQuads(index + 1 - _textureAtlas->getTotalQuads());
}

void TileMapAtlas::updateAtlasValues()
{
    if (!_TGAInfo) return;
    int total = 0;
    const auto* cells = reinterpret_cast<const Color3B*>(_TGAInfo->imageData);
    // Columns are the outer loop, so indexes run up each column in turn: if only (1, 0) and (0, 1)
    // are filled, (0, 1) gets quad 0 and (1, 0) gets quad 1.
    for (int x = 0; x < _TGAInfo->width; ++x) {
        for (int y = 0; y < _TGAInfo->height; ++y) {
            // Stops once every counted cell has its quad, which also keeps the index within the
            // counted number.
            if (total >= _itemsToRender) return;
            const Color3B value = cells[x + y * _TGAInfo->width];
            if (value.r == 0) continue;
            updateAtlasValueAt(Vec2(static_cast<float>(x), static_cast<float>(y)), value, total);
            _posToAtlasIndex[std::to_string(x) + "," + std::to_string(y)] = Value(total);
            ++total;
        }
    }
}

} // namespace talp
