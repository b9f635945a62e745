#include "talp/effects/TMXTilesetInfo.h"

namespace talp {

Rect TMXTilesetInfo::getRectForGID(uint32_t gid) const
{
    const float stepX = _tileSize.width + static_cast<float>(_spacing);
    const float stepY = _tileSize.height + static_cast<float>(_spacing);
    int columns = 0;
    if (stepX != 0) columns = static_cast<int>((_imageSize.width - 2.0f * _margin + _spacing) / stepX);
    const uint32_t index = (gid & kTMXFlippedMask) - static_cast<uint32_t>(_firstGid);
    uint32_t column = index, row = 0;
    // A tile set whose image is not loaded yet has no columns: every tile sits in row 0.
    if (columns > 0) {
        column = index % static_cast<uint32_t>(columns);
        row = index / static_cast<uint32_t>(columns);
    }
    return Rect(column * stepX + _margin, row * stepY + _margin, _tileSize.width, _tileSize.height);
}

} // namespace talp
