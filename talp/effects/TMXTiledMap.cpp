/*
 * Turns a parsed TMX map into a node whose children are its tile layers. Both create functions
 * pass a map info to initWithMapInfo, which takes over its sizes, groups and properties and then
 * builds the layers under one shared quad budget. The lookups at the end search those members and
 * the node's children.
 */
#include "talp/effects/TMXTiledMap.h"

#include <algorithm>

#include "talp/effects/TMXLayer.h"
#include "talp/effects/TMXMapHelpers.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/StringUtils.h"

namespace talp {

TMXTiledMap* TMXTiledMap::create(const std::string& tmxFile)
{
    auto* map = new TMXTiledMap();
    map->setContentSize(Size::ZERO);
    // Only a map that was built is autoreleased; a failed one is deleted directly, so it must not
    // be in the pool by then.
    if (map->initWithMapInfo(TMXMapInfo::create(tmxFile))) {
        map->autorelease();
        return map;
    }
    logError("TMXTiledMap: couldn't load the map '%s'", tmxFile.c_str());
    delete map;
    return nullptr;
}

TMXTiledMap* TMXTiledMap::createWithXML(const std::string& tmxString, const std::string& resourcePath)
{
    auto* map = new TMXTiledMap();
    map->setContentSize(Size::ZERO);
    if (map->initWithMapInfo(TMXMapInfo::createWithXML(tmxString, resourcePath))) {
        map->autorelease();
        return map;
    }
    logError("TMXTiledMap: couldn't load the map from TMX text");
    delete map;
    return nullptr;
}

bool TMXTiledMap::initWithMapInfo(TMXMapInfo* mapInfo)
{
    // Null info is the only failure reported: a layer that can't be made doesn't fail the map.
    if (!mapInfo) return false;
    buildFromMapInfo(mapInfo);
    return true;
}

TMXTilesetInfo* TMXTiledMap::findTilesetForLayer(TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    if (!layerInfo->_tiles) return nullptr;
    const int W = static_cast<int>(layerInfo->_layerSize.width);
    const int H = static_cast<int>(layerInfo->_layerSize.height);
    auto& tilesets = mapInfo->getTilesets();
    // Walking from the last set, the first with a GID in its reach wins. With first GIDs 1 and
    // 101, a layer holding 5 and 120 gets the second set, one holding only 5 the first. This
    // relies on sets being listed by rising first GID.
    for (auto it = tilesets.rbegin(); it != tilesets.rend(); ++it) {
        TMXTilesetInfo* tileset = *it;
        if (!tileset) continue;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                // Without the mask a flipped tile, such as 0x80000005 for tile 5, would compare as
                // huge and match the last set.
                const uint32_t gid = layerInfo->_tiles[x + y * W] & kTMXFlippedMask;
                if (gid != 0 && gid >= static_cast<uint32_t>(tileset->_firstGid)) return tileset;
            }
        }
    }
    // Reached when each cell is empty or below every first GID.
    return nullptr;
}

void TMXTiledMap::buildFromMapInfo(TMXMapInfo* mapInfo)
{
    _mapSize = mapInfo->getMapSize();
    _tileSize = mapInfo->getTileSize();
    _mapOrientation = mapInfo->getOrientation();
    _objectGroups = mapInfo->getObjectGroups();
    _properties = mapInfo->getProperties();
    _tileProperties = mapInfo->getTileProperties();

    // One budget for the whole map: its layers' quads together, the tiles before any
    // layer's spare room.
    const size_t budgetQuads = TMXLayer::getQuadMemoryBudget() / TMXLayer::kBytesPerQuad;
    size_t tiles = 0;
    for (TMXLayerInfo* layerInfo : mapInfo->getLayers()) {
        if (!layerInfo->_visible || !layerInfo->_tiles) continue;
        tiles += TMXLayer::countTiles(layerInfo, findTilesetForLayer(layerInfo, mapInfo));
    }
    TMXLayer::MapBudget budget;
    budget.quadsLeft = budgetQuads;
    // The min keeps the unsigned subtraction from wrapping: 1000 quads against 1200 tiles leave 0
    // spare, against 700 leave 300.
    budget.spareLeft = budgetQuads - std::min(budgetQuads, tiles);
    tmx::addMapLayers<TMXLayer>(this, mapInfo, "TMXTiledMap",
                                [mapInfo, &budget](TMXTilesetInfo* tileset, TMXLayerInfo* layerInfo) {
                                    // The budget is a local passed by address, so a layer may use
                                    // it only during create.
                                    return TMXLayer::create(tileset, layerInfo, mapInfo, &budget);
                                });
}

TMXLayer* TMXTiledMap::getLayer(const std::string& layerName) const
{
    return tmx::findLayer<TMXLayer>(_children, layerName);
}

TMXObjectGroup* TMXTiledMap::getObjectGroup(const std::string& groupName) const
{
    return tmx::findObjectGroup(_objectGroups, groupName);
}

Value TMXTiledMap::getProperty(const std::string& propertyName) const
{
    return tmx::findProperty(_properties, propertyName);
}

Value TMXTiledMap::getPropertiesForGID(int gid) const
{
    return tmx::findProperty(_tileProperties, gid);
}

std::string TMXTiledMap::getDescription() const
{
    return StringUtils::format("<TMXTiledMap | Tag = %d, Layers = %d", _tag, static_cast<int>(_children.size()));
}

} // namespace talp
