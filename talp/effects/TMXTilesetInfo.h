// One tile set of a TMX map: an image cut into equal tiles, or a collection of tiles
// with images (or rectangles of images) of their own, numbered from a first GID.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "talp/foundation/Geometry.h"
#include "talp/foundation/Ref.h"

namespace talp {

// Flip flags carried in the top bits of a layer's GIDs; the low 29 bits are the tile number.
enum TMXTileFlags : uint32_t
{
    kTMXTileHorizontalFlag = 0x80000000,
    kTMXTileVerticalFlag = 0x40000000,
    kTMXTileDiagonalFlag = 0x20000000,
    kTMXFlipedAll = 0xE0000000,
    kTMXFlippedMask = 0x1FFFFFFF,
};

// A tile of a tile set of separate images: its own image, or a rectangle of it.
struct TMXTileImage
{
    std::string imagePath; // resolved path
    Rect rect;             // in pixels; zero size for the whole image
};

class TMXTilesetInfo : public Ref
{
public:
    TMXTilesetInfo() = default;
    ~TMXTilesetInfo() override = default;

    // The tile's rectangle in the image, in pixels, y measured downward from the top; for
    // a tile of a collection its own rectangle, and a zero one for an id it lacks.
    Rect getRectForGID(uint32_t gid) const;

    std::string _name;
    int _firstGid = 0;
    Size _tileSize;
    int _spacing = 0;
    int _margin = 0;
    std::string _imagePath; // resolved path of the image
    Size _imageSize;        // filled in by the layer that loads the image
    // By tile id, for tile sets whose tiles have images of their own.
    std::map<int, TMXTileImage> _tileImages;

    // Whether the tiles come from images of their own instead of one grid image.
    bool hasSeparateImages() const { return _imagePath.empty() && !_tileImages.empty(); }
    // Whether such tiles are all rectangles of one image, which a single texture draws.
    bool isCollectionOfOneImage() const;
    // The one image every tile draws from: the grid image, or that of a collection of
    // rectangles of one image; empty otherwise.
    std::string singleImagePath() const;
    // Gives tiles that show a whole image that image's size in pixels.
    void fillWholeImageRects(const std::string& imagePath, const Size& sizeInPixels);
};

} // namespace talp
