/*
 * Finds where a tile's pixels lie in its image: computed for a grid, looked up by tile id for a
 * collection. Both need image sizes first, since _imageSize gives the grid its columns and
 * fillWholeImageRects completes the collection rectangles that have no size.
 */
#include "talp/effects/TMXTilesetInfo.h"

namespace talp {

bool TMXTilesetInfo::isCollectionOfOneImage() const
{
    if (!hasSeparateImages()) return false;
    const std::string& first = _tileImages.begin()->second.imagePath;
    for (const auto& entry : _tileImages) {
        if (entry.second.imagePath != first) return false;
    }
    return true;
}

std::string TMXTilesetInfo::singleImagePath() const
{
    if (!_imagePath.empty()) return _imagePath;
    return isCollectionOfOneImage() ? _tileImages.begin()->second.imagePath : std::string();
}

void TMXTilesetInfo::fillWholeImageRects(const std::string& imagePath, const Size& sizeInPixels)
{
    for (auto& entry : _tileImages) {
        TMXTileImage& tile = entry.second;
        if (tile.imagePath == imagePath && (tile.rect.size.width <= 0 || tile.rect.size.height <= 0))
            tile.rect = Rect(tile.rect.origin.x, tile.rect.origin.y, sizeInPixels.width, sizeInPixels.height);
    }
}

Rect TMXTilesetInfo::getRectForGID(uint32_t gid) const
{
    if (hasSeparateImages()) {
        const long long id = static_cast<long long>(gid & kTMXFlippedMask) - _firstGid;
        // The signed 64-bit id turns a GID below the first into a negative number instead of a
        // wrapped one, so it gets the zero rectangle.
        auto it = id >= 0 && id <= 0x7FFFFFFF ? _tileImages.find(static_cast<int>(id)) : _tileImages.end();
        return it != _tileImages.end() ? it->second.rect : Rect();
    }
    const float stepX = _tileSize.width + static_cast<float>(_spacing);
    const float stepY = _tileSize.height + static_cast<float>(_spacing);
    int columns = 0;
    // The last column has no spacing after it, so one is added back: 101 pixels with 16-pixel
    // tiles, spacing 1 and no margin give 102 / 17 = 6 columns, not 5.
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
