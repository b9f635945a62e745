/*
 * Loads a TMX map from a file or from text and builds a node whose children include the map's
 * layers. Both factories take the same path: a TMXMapInfo is made, initWithMapInfo refuses a null
 * one, and buildFromMapInfo takes over the map's values before it adds the layers. The lookups
 * then read what that step stored, layers from the node's children and the rest from the members,
 * leaving the search to the tmx helpers.
 */
#include "talp/effects/FastTMXTiledMap.h"

#include "talp/effects/FastTMXLayer.h"
#include "talp/effects/TMXMapHelpers.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/StringUtils.h"

namespace talp {
namespace experimental {

FastTMXTiledMap* FastTMXTiledMap::create(const std::string& tmxFile)
{
    auto* map = new FastTMXTiledMap();
    map->setContentSize(Size::ZERO);
    if (map->initWithMapInfo(TMXMapInfo::create(tmxFile))) {
        map->autorelease();
        return map;
    }
    logError("FastTMXTiledMap: couldn't load the map '%s'", tmxFile.c_str());
    // The map has not been autoreleased at this point, so it is deleted directly.
    delete map;
    return nullptr;
}

FastTMXTiledMap* FastTMXTiledMap::createWithXML(const std::string& tmxString, const std::string& resourcePath)
{
    auto* map = new FastTMXTiledMap();
    map->setContentSize(Size::ZERO);
    if (map->initWithMapInfo(TMXMapInfo::createWithXML(tmxString, resourcePath))) {
        map->autorelease();
        return map;
    }
    logError("FastTMXTiledMap: couldn't load the map from TMX text");
    delete map;
    return nullptr;
}

// A null map info is the one failure reported here; create and createWithXML turn it into a logged
// null result.
bool FastTMXTiledMap::initWithMapInfo(TMXMapInfo* mapInfo)
{
    if (!mapInfo) return false;
    buildFromMapInfo(mapInfo);
    return true;
}

void FastTMXTiledMap::buildFromMapInfo(TMXMapInfo* mapInfo)
{
    _mapSize = mapInfo->getMapSize();
    _tileSize = mapInfo->getTileSize();
    _mapOrientation = mapInfo->getOrientation();
    _objectGroups = mapInfo->getObjectGroups();
    _properties = mapInfo->getProperties();
    _tileProperties = mapInfo->getTileProperties();

    // Runs last, when the map's sizes, orientation and properties are already in place on the node
    // handed over.
    tmx::addMapLayers<FastTMXLayer>(this, mapInfo, "FastTMXTiledMap");
}

FastTMXLayer* FastTMXTiledMap::getLayer(const std::string& layerName) const
{
    return tmx::findLayer<FastTMXLayer>(_children, layerName);
}

TMXObjectGroup* FastTMXTiledMap::getObjectGroup(const std::string& groupName) const
{
    return tmx::findObjectGroup(_objectGroups, groupName);
}

Value FastTMXTiledMap::getProperty(const std::string& propertyName) const
{
    return tmx::findProperty(_properties, propertyName);
}

Value FastTMXTiledMap::getPropertiesForGID(int gid) const
{
    return tmx::findProperty(_tileProperties, gid);
}

std::string FastTMXTiledMap::getDescription() const
{
    return StringUtils::format("<FastTMXTiledMap | Tag = %d, Layers = %d", _tag, static_cast<int>(_children.size()));
}

} // namespace experimental
} // namespace talp
