// One tile layer of a TMX map as read from the file: its size, flags, properties and
// the GID array, which the tile-map node takes over when it builds the layer.
#pragma once

#include <cstdint>
#include <string>

#include "talp/foundation/Geometry.h"
#include "talp/foundation/Ref.h"
#include "talp/foundation/Value.h"

namespace talp {

class TMXLayerInfo : public Ref
{
public:
    TMXLayerInfo() = default;
    ~TMXLayerInfo() override;

    ValueMap& getProperties() { return _properties; }
    void setProperties(const ValueMap& properties) { _properties = properties; }

    // Replaces the tile array (system allocator), freeing an owned previous one.
    void adoptTiles(uint32_t* tiles);

    ValueMap _properties;
    std::string _name;
    Size _layerSize;
    uint32_t* _tiles = nullptr; // width x height GIDs, row 0 the top row
    bool _visible = true;
    uint8_t _opacity = 255;
    bool _ownsTiles = true;
    Vec2 _offset; // in tiles
};

} // namespace talp
