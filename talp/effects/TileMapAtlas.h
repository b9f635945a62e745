// The image-driven tile map: each pixel of a 24-bit TGA map is one cell whose red byte
// names the item of a tile sheet it shows (0 is empty); one atlas quad per non-empty cell.
#pragma once

#include <string>

#include "talp/foundation/Value.h"
#include "talp/scene/AtlasNode.h"

namespace talp {

struct TgaImage;

class TileMapAtlas : public AtlasNode
{
public:
    // Null (logged) when the map or the tile sheet can't be loaded.
    static TileMapAtlas* create(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight);
    bool initWithTileFile(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight);

    // The cell's red, green and blue bytes; black (logged) outside the map or after releaseMap.
    Color3B getTileAt(const Vec2& position) const;
    // Changes a non-empty cell and rewrites its quad; empty cells can't receive a tile.
    void setTile(const Color3B& tile, const Vec2& position);
    void releaseMap();

    TgaImage* getTGAInfo() const { return _TGAInfo; }
    int getNonEmptyCellCount() const { return _itemsToRender; }

    void updateAtlasValues() override;

    // Empty until initialised (scripts make these with new).
    TileMapAtlas() = default;

protected:
    ~TileMapAtlas() override;

    bool loadTGAfile(const std::string& file);
    void calculateItemsToRender();
    // Null outside the map or without one.
    Color3B* cellAt(const Vec2& position) const;
    void updateAtlasValueAt(const Vec2& pos, const Color3B& value, int index);

    TgaImage* _TGAInfo = nullptr;
    int _itemsToRender = 0;
    ValueMap _posToAtlasIndex;
};

} // namespace talp
