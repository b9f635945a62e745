#include "talp/effects/FastTMXTiledMap.h"

#include <algorithm>

#include "talp/effects/FastTMXLayer.h"
#include "talp/effects/TMXTiledMap.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/StringUtils.h"

namespace talp {
namespace experimental {

TMXTiledMap* TMXTiledMap::create(const std::string& tmxFile)
{
    auto* map = new TMXTiledMap();
    map->setContentSize(Size::ZERO);
    if (map->initWithMapInfo(TMXMapInfo::create(tmxFile))) {
        map->autorelease();
        return map;
    }
    log("FastTMXTiledMap: couldn't load the map '%s'", tmxFile.c_str());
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
    log("FastTMXTiledMap: couldn't load the map from TMX text");
    delete map;
    return nullptr;
}

bool TMXTiledMap::initWithMapInfo(TMXMapInfo* mapInfo)
{
    if (!mapInfo) return false;
    buildFromMapInfo(mapInfo);
    return true;
}

void TMXTiledMap::buildFromMapInfo(TMXMapInfo* mapInfo)
{
    _mapSize = mapInfo->getMapSize();
    _tileSize = mapInfo->getTileSize();
    _mapOrientation = mapInfo->getOrientation();
    _objectGroups = mapInfo->getObjectGroups();
    _properties = mapInfo->getProperties();
    _tileProperties = mapInfo->getTileProperties();

    int index = 0;
    for (TMXLayerInfo* layerInfo : mapInfo->getLayers()) {
        if (!layerInfo->_visible) continue;
        if (!layerInfo->_tiles) {
            log("FastTMXTiledMap: layer '%s' has no tile data; skipped", layerInfo->_name.c_str());
            continue;
        }
        TMXTilesetInfo* tileset = talp::TMXTiledMap::findTilesetForLayer(layerInfo, mapInfo);
        if (!tileset) {
            log("FastTMXTiledMap: layer '%s' uses no tile set; skipped", layerInfo->_name.c_str());
            continue;
        }
        TMXLayer* layer = TMXLayer::create(tileset, layerInfo, mapInfo);
        if (!layer) continue;
        layerInfo->_ownsTiles = false;
        layer->setupTiles();
        addChild(layer, index, index);
        ++index;
        const Size& size = layer->getContentSize();
        setContentSize(Size(std::max(_contentSize.width, size.width), std::max(_contentSize.height, size.height)));
    }
}

TMXLayer* TMXTiledMap::getLayer(const std::string& layerName) const
{
    for (Node* child : _children) {
        auto* layer = dynamic_cast<TMXLayer*>(child);
        if (layer && layer->getLayerName() == layerName) return layer;
    }
    return nullptr;
}

TMXObjectGroup* TMXTiledMap::getObjectGroup(const std::string& groupName) const
{
    for (TMXObjectGroup* group : _objectGroups) {
        if (group && group->getGroupName() == groupName) return group;
    }
    return nullptr;
}

Value TMXTiledMap::getProperty(const std::string& propertyName) const
{
    auto it = _properties.find(propertyName);
    return it != _properties.end() ? it->second : Value();
}

Value TMXTiledMap::getPropertiesForGID(int gid) const
{
    auto it = _tileProperties.find(gid);
    return it != _tileProperties.end() ? it->second : Value();
}

std::string TMXTiledMap::getDescription() const
{
    return StringUtils::format("<FastTMXTiledMap | Tag = %d, Layers = %d", _tag, static_cast<int>(_children.size()));
}

} // namespace experimental
} // namespace talp
