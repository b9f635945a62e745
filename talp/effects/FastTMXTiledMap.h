// Scene-graph node showing a TMX map through buffer-drawn layers (experimental::FastTMXLayer);
// otherwise the same map node as TMXTiledMap.
#pragma once

#include <string>

#include "talp/effects/TMXMapInfo.h"
#include "talp/scene/Node.h"

namespace talp {
namespace experimental {

class FastTMXLayer;

// Instances come from the two factories, as the constructor is protected. The map's values are
// held here beside the layers, which are ordinary children of the node.
class FastTMXTiledMap : public Node
{
public:
    static FastTMXTiledMap* create(const std::string& tmxFile);
    static FastTMXTiledMap* createWithXML(const std::string& tmxString, const std::string& resourcePath);

    FastTMXLayer* getLayer(const std::string& layerName) const;
    TMXObjectGroup* getObjectGroup(const std::string& groupName) const;
    Value getProperty(const std::string& propertyName) const;
    Value getPropertiesForGID(int gid) const;

    const Size& getMapSize() const { return _mapSize; }
    // Like the other setters here, this replaces the stored value and nothing else: layers already
    // built are not made again.
    void setMapSize(const Size& mapSize) { _mapSize = mapSize; }
    const Size& getTileSize() const { return _tileSize; }
    void setTileSize(const Size& tileSize) { _tileSize = tileSize; }
    int getMapOrientation() const { return _mapOrientation; }
    void setMapOrientation(int orientation) { _mapOrientation = orientation; }
    // Hands out the member itself, so a caller's changes to the list are changes to the map's own
    // groups. getProperties does the same.
    Vector<TMXObjectGroup*>& getObjectGroups() { return _objectGroups; }
    void setObjectGroups(const Vector<TMXObjectGroup*>& groups) { _objectGroups = groups; }
    ValueMap& getProperties() { return _properties; }
    void setProperties(const ValueMap& properties) { _properties = properties; }

    std::string getDescription() const override;

protected:
    FastTMXTiledMap() = default;
    ~FastTMXTiledMap() override = default;
    bool initWithMapInfo(TMXMapInfo* mapInfo);
    void buildFromMapInfo(TMXMapInfo* mapInfo);

    Size _mapSize;
    Size _tileSize;
    // Orthogonal until buildFromMapInfo overwrites it with the orientation from the map info.
    int _mapOrientation = TMXOrientationOrtho;
    Vector<TMXObjectGroup*> _objectGroups;
    ValueMap _properties;
    // Properties of single tiles, keyed by the integer GID that getPropertiesForGID looks up.
    ValueMapIntKey _tileProperties;
};

} // namespace experimental
} // namespace talp
