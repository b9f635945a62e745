// The fast layer's cells read and edited one by one: GIDs and flags, a tile taken out as a
// sprite of its own, and the chunk and far pictures an edit makes again.
#include "talp/effects/FastTMXLayer.h"

#include "talp/effects/TMXMapHelpers.h"
#include "talp/effects/TMXTilesetInfo.h"
#include "talp/foundation/Log.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Sprite.h"

namespace talp {
namespace experimental {

// The tile array is tested before the position, so after a true result the caller may turn the
// position into a cell index and read _tiles with it.
bool FastTMXLayer::validCoordinate(const Vec2& pos, const char* operation) const
{
    if (!_tiles) {
        return refuse("FastTMXLayer: %s on layer '%s', which has no tiles", operation, _layerName.c_str());
    }
    return tmx::insideLayer(pos, _layerSize, "FastTMXLayer", operation, _layerName);
}

// Edits in this file write _tiles through here, so the array and the pictures built from it stay
// in step. Writing the value a cell already has returns early and costs no rebuild.
void FastTMXLayer::setCellValue(int cell, uint32_t value)
{
    if (_tiles[cell] == value) return;
    _tiles[cell] = value;
    // Only the cell's chunk is built again.
    const int W = static_cast<int>(_layerSize.width);
    size_t chunk = 0;
    int block = 0;
    // The width test comes first because the arguments divide by W. With a width of 10, cell 23
    // becomes column 3, row 2.
    if (W > 0 && blockOfTile(Vec2(static_cast<float>(cell % W), static_cast<float>(cell / W)), chunk, block)) {
        _geometry.markEdited(chunk);
        _far.markEdited(chunk, block);
    }
    _dirty = true;
}

uint32_t FastTMXLayer::getTileGIDAt(const Vec2& pos, uint32_t* flags) const
{
    if (!validCoordinate(pos, "getTileGIDAt")) return 0;
    const int cell = tmx::cellIndex(pos, _layerSize);
    uint32_t value = _tiles[cell];
    // An empty cell may belong to a tile that getTileAt took out, so the sprite's entry is asked
    // before 0 is returned.
    if (value == 0) {
        auto it = _spriteContainer.find(cell);
        if (it != _spriteContainer.end()) value = it->second.gid;
    }
    // One stored value carries both the flip bits and the GID, and the two masks part them. A
    // refused position returns earlier and leaves *flags unwritten.
    if (flags) *flags = value & kTMXFlipedAll;
    return value & kTMXFlippedMask;
}

// The first call moves the tile out of the array into a child sprite; later calls find the entry
// and return the same sprite. Null means a refused position, an empty cell, or a tile whose source
// or sprite could not be had.
Sprite* FastTMXLayer::getTileAt(const Vec2& pos)
{
    const uint32_t gid = getTileGIDAt(pos);
    if (gid == 0) return nullptr;
    const int cell = tmx::cellIndex(pos, _layerSize);
    auto it = _spriteContainer.find(cell);
    if (it != _spriteContainer.end()) return it->second.sprite;

    size_t slot = 0;
    Rect source;
    if (!tileSource(gid, slot, source)) return nullptr;
    // The source rectangle is divided by the content scale: at a factor of 2, a 64-pixel tile
    // gives a 32-point rectangle.
    const Rect rect(source.origin.x / _contentScaleFactor, source.origin.y / _contentScaleFactor,
                    source.size.width / _contentScaleFactor, source.size.height / _contentScaleFactor);
    Sprite* sprite = Sprite::createWithTexture(_textures[slot], rect, false);
    if (!sprite) return nullptr;
    sprite->setAnchorPoint(Vec2::ZERO);
    sprite->setPosition(getPositionAt(pos));
    sprite->setPositionZ(static_cast<float>(vertexZForTile(pos)));
    sprite->setOpacity(getOpacity());
    sprite->setTag(cell);
    // The cell number serves as z-order, which keeps sprites in row order, and as tag, by which
    // removeChild finds the entry again.
    addChild(sprite, cell, cell);
    _spriteContainer[cell] = SpriteTile{sprite, gid};
    // Emptying the cell stops the layer from drawing the tile beneath its sprite.
    setCellValue(cell, 0);
    return sprite;
}

// Handles a tile in either place: for one held by a sprite the cell is already 0, so setCellValue
// does nothing and the sprite is removed instead.
void FastTMXLayer::removeTileAt(const Vec2& pos)
{
    if (getTileGIDAt(pos) == 0) return;
    const int cell = tmx::cellIndex(pos, _layerSize);
    setCellValue(cell, 0);
    auto it = _spriteContainer.find(cell);
    // Removal through removeChild also erases the entry.
    if (it != _spriteContainer.end()) it->second.sprite->removeFromParentAndCleanup(true);
}

void FastTMXLayer::setTileGID(uint32_t gid, const Vec2& pos, uint32_t flags)
{
    uint32_t currentFlags = 0;
    if (!validCoordinate(pos, "setTileGID")) return;
    const uint32_t current = getTileGIDAt(pos, &currentFlags);
    if (current == gid && currentFlags == flags) return;
    if (gid == 0) {
        removeTileAt(pos);
        return;
    }
    const uint32_t value = gid | flags;
    const int cell = tmx::cellIndex(pos, _layerSize);
    auto it = _spriteContainer.find(cell);
    // A tile that lives as a sprite is changed on the sprite and in its entry. Its cell stays 0,
    // or the tile would be drawn twice.
    if (current != 0 && it != _spriteContainer.end()) {
        Sprite* sprite = it->second.sprite;
        size_t slot = 0;
        Rect source;
        if (tileSource(gid, slot, source)) {
            const Rect rect(source.origin.x / _contentScaleFactor, source.origin.y / _contentScaleFactor,
                            source.size.width / _contentScaleFactor, source.size.height / _contentScaleFactor);
            if (sprite->getTexture() != _textures[slot]) sprite->setTexture(_textures[slot]);
            sprite->setTextureRect(rect, false, rect.size);
        }
        reorderChild(sprite, cell);
        if (flags) setupTileSprite(sprite, pos, value);
        it->second.gid = value;
        return;
    }
    setCellValue(cell, value);
}

// Another child may carry a tag equal to some cell number, so the entry is erased only if it holds
// this very child. The tag is read before Node::removeChild, which may drop the last reference.
void FastTMXLayer::removeChild(Node* child, bool cleanup)
{
    if (!child) return;
    auto it = _spriteContainer.find(child->getTag());
    if (it != _spriteContainer.end() && it->second.sprite == child) _spriteContainer.erase(it);
    Node::removeChild(child, cleanup);
}

} // namespace experimental
} // namespace talp
