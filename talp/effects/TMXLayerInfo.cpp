/*
 * Releases a layer's tile array only while the ownership flag is set.
 */
#include "talp/effects/TMXLayerInfo.h"

#include <cstdlib>

namespace talp {

TMXLayerInfo::~TMXLayerInfo()
{
    if (_ownsTiles) std::free(_tiles);
}

void TMXLayerInfo::adoptTiles(uint32_t* tiles)
{
    // Re-adopting the array already held must not free it.
    if (_ownsTiles && _tiles != tiles) std::free(_tiles);
    _tiles = tiles;
    _ownsTiles = true;
}

} // namespace talp
