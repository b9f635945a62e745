// A tile layer seen from so far that a tile covers a few pixels or less: each tile stands for
// the mean colour of its picture (or of its parts, where it covers a few pixels), and a block
// of cells for the mean of its tiles', so that a region of the map draws as one small texture
// whose texels are about as large as the pixels they fall on. Internal to the tile-map classes.
#pragma once

#include <cstdint>
#include <vector>

#include "talp/foundation/Geometry.h"

namespace talp {

class Texture2D;

namespace tmx {

// One tile of a tile set: its number past the set's first GID, its rectangle in the image
// (pixels, y downward from the top), and its area over its cell's, so that a tile twice its
// cell (a tall tree, an isometric diamond in its box) still fills the cell it stands for.
struct TilePicture
{
    uint32_t id = 0;
    Rect rect;
    float areaOverCell = 1;
};

// The means of the parts of each tile's picture, split k x k for k of 2, 4, 8 and 16 up to
// `finest` (a power of two, at most 16): parts[s] holds (2 << s)^2 colours an id, from
// (2 << s)^2 * id on, row by row from the image's top left. Tiles of a few pixels show their
// parts apart, which a texel a tile can't.
struct TileParts
{
    int finest = 2;
    std::vector<uint32_t> parts[4];
    // The table of the split k, or null when it wasn't made.
    const std::vector<uint32_t>* of(int k) const;
};

// The colour of each tile as it draws over its cell, premultiplied (red in the low byte),
// into means[id] (grown to fit; 0, nothing, for ids no picture names): the texture read
// back through a framebuffer, a band of rows at a time. False (means untouched past what
// was filled) when the GL can't read the texture back. With `parts`, also the means of each
// tile's parts as TileParts holds them.
bool readTileMeans(Texture2D* texture, const std::vector<TilePicture>& tiles, std::vector<uint32_t>& means,
                   TileParts* parts = nullptr);

// The mean-colour picture of columns x rows cells (GIDs, row 0 the top row, rows `stride`
// apart): a texel per block of 2^shiftX x 2^shiftY cells, each the mean of its cells' tile
// means (means[(gid & 0x1FFFFFFF) - firstGid], empty cells and unknown tiles counting as
// nothing). levels[0] is the picture; when smallerLevels is asked and both of its sides are
// powers of two, each further level halves them down to 1 x 1, as a texture's mipmaps.
// Made again into the same record, a picture reuses its storage: a far view makes dozens.
struct FarPicture
{
    int width = 0;
    int height = 0;
    // 1 when levels[0] holds the picture with the border borderedPicture gives it.
    int border = 0;
    std::vector<std::vector<uint32_t>> levels;
    std::vector<uint32_t> sums;          // per texel and channel, while making
    std::vector<uint64_t> packedSums;    // per texel, the channels side by side
    std::vector<uint64_t> columnSums;    // per column of a texel row, as packedSums
    std::vector<uint64_t> spreadMeans;   // each tile's mean as packedSums hold it, at 1 + its number
    std::vector<uint32_t> numberedMeans; // each tile's mean at 1 + its number
};

// `bordered`: a picture of a texel a cell without smaller levels comes with the border
// borderedPicture would give it (border 1), made in place; any other has none.
void makeFarPicture(const uint32_t* tiles, long long stride, int columns, int rows, int shiftX, int shiftY,
                    const std::vector<uint32_t>& means, uint32_t firstGid, FarPicture& out, bool smallerLevels = true,
                    bool bordered = false);

// The picture of columns x rows cells at k x k texels a cell, each the mean of the part of
// the cell's tile that draws there (`parts` the table of the split k, as TileParts holds it),
// the tile's horizontal, vertical and diagonal flips applied as its quad applies them. Row 0
// is the top row, and the top texels of a cell are the top of the tile as it draws. One level;
// `bordered`, it has the border borderedPicture would give it (border 1), made in place.
void makeSplitPicture(const uint32_t* tiles, long long stride, int columns, int rows, int k,
                      const std::vector<uint32_t>& parts, uint32_t firstGid, FarPicture& out, bool bordered = false);

// The picture's first level with a border of one texel around it, each border texel a copy of
// the picture's nearest one (what clamping to the edge samples), into `out` ((width + 2) x
// (height + 2), row by row): a picture among others in one texture filters at its edges as
// one of its own would.
void borderedPicture(const FarPicture& picture, std::vector<uint32_t>& out);
// A picture made with its border without it again, in place.
void withoutBorder(FarPicture& picture);

} // namespace tmx
} // namespace talp
