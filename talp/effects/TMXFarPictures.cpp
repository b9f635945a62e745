#include "talp/effects/TMXFarPictures.h"

#include <algorithm>
#include <cmath>

#include "talp/effects/TMXMapHelpers.h"
#include "talp/effects/TMXTilesetInfo.h"
#include "talp/foundation/AffineTransform.h"
#include "talp/foundation/Macros.h"
#include "talp/platform/Configuration.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/IndexBuffer.h"
#include "talp/render/Primitive.h"
#include "talp/render/Texture2D.h"
#include "talp/render/VertexBuffer.h"
#include "talp/render/VertexData.h"

namespace talp {
namespace tmx {

FarPictures::~FarPictures()
{
    releaseAll();
}

int FarPictures::largestSide()
{
    const int most = Configuration::getInstance()->getMaxTextureSize();
    // Before the GPU is asked, what every GL this runs on gives.
    return most > 0 ? most : 2048;
}

void FarPictures::releaseAll()
{
    for (size_t c = 0; c < _chunks.size(); ++c)
        dropChunk(c);
    _chunks.clear();
    _farChunks.clear();
    _farShown.clear();
    for (Page& page : _pages)
        TP_SAFE_RELEASE(page.texture);
    _pages.clear();
    _bytes = 0;
    _farGroups.clear();
    for (Primitive* primitive : _farPrimitives)
        TP_SAFE_RELEASE(primitive);
    _farPrimitives.clear();
    for (Primitive* primitive : _blockPrimitives)
        TP_SAFE_RELEASE(primitive);
    _blockPrimitives.clear();
    _blockGroups.clear();
    _blocksHeld.clear();
    _blocksShown.clear();
    _blockQuads.clear();
    _freeBlockQuads.clear();
    _blockCapacity = 0;
    TP_SAFE_RELEASE_NULL(_blockVertices);
    TP_SAFE_RELEASE_NULL(_blockData);
    TP_SAFE_RELEASE_NULL(_blockIndices);
    TP_SAFE_RELEASE_NULL(_farVertices);
    TP_SAFE_RELEASE_NULL(_farData);
    TP_SAFE_RELEASE_NULL(_farIndices);
}

void FarPictures::layout(size_t chunks, int blocksAcross, int blocksDown)
{
    // The far quads lie where the chunks do; the pages are empty now.
    releaseAll();
    _chunks.resize(chunks);
    _blocksAcross = blocksAcross;
    _blocksDown = blocksDown;
}

void FarPictures::setCells(const uint32_t* gids, long long stride, uint32_t firstGid, const Mat4& cellToNode,
                           const TileFootprint& where, const Vec2& tileMiddle)
{
    _gids = gids;
    _stride = stride;
    _firstGid = firstGid;
    _cellToNode = cellToNode;
    _zOrigin = where.zOrigin;
    _zPerColumn = where.zPerColumn;
    _zPerRow = where.zPerRow;
    _tileMiddle = tileMiddle;
}

V3F_C4B_T2F_Quad FarPictures::cellsQuad(int x0, int y0, int x1, int y1, float u0, float v0, float u1, float v1,
                                        int& z) const
{
    // The cells, moved from their footprint on the grid to the middle of the tiles drawn for
    // them (a tile lies up and right of its cell's position), at the depth of the tiles there.
    auto at = [this](double cx, double cy) {
        return applyTransformToPoint(Vec2(static_cast<float>(cx), static_cast<float>(cy)), _cellToNode);
    };
    const Vec2 shift = _tileMiddle - (at(1, 1) - at(0, 0)) * 0.5f;
    auto depth = [this](double cx, double cy) { return _zOrigin + cx * _zPerColumn + cy * _zPerRow; };
    auto vertex = [&](int cx, int cy) {
        const Vec2 p = at(cx, cy) + shift;
        return Vec3(p.x, p.y, static_cast<float>(depth(cx - 0.5, cy - 0.5)));
    };
    V3F_C4B_T2F_Quad quad;
    quad.tl.vertices = vertex(x0, y0);
    quad.tl.texCoords = Tex2F(u0, v0);
    quad.tr.vertices = vertex(x1, y0);
    quad.tr.texCoords = Tex2F(u1, v0);
    quad.bl.vertices = vertex(x0, y1);
    quad.bl.texCoords = Tex2F(u0, v1);
    quad.br.vertices = vertex(x1, y1);
    quad.br.texCoords = Tex2F(u1, v1);
    const Color4B white(255, 255, 255, 255);
    quad.bl.colors = quad.br.colors = quad.tl.colors = quad.tr.colors = white;
    // Drawn with the farthest back of its tiles' depths, which grow evenly along rows and columns.
    z = static_cast<int>(std::lround(
        std::min(std::min(depth(x0, y0), depth(x1 - 1, y0)), std::min(depth(x0, y1 - 1), depth(x1 - 1, y1 - 1)))));
    return quad;
}

bool FarPictures::prepare()
{
    if (_state != State::Ready) return false;
    if (_farVertices) return true;
    // Four vertices a chunk, addressed by 16-bit indices.
    if (_chunks.size() * 4 > 65536) return false;
    const int chunks = static_cast<int>(_chunks.size());
    _farVertices = VertexBuffer::create(sizeof(V3F_C4B_T2F), 4 * chunks);
    _farData = VertexData::create();
    _farIndices = IndexBuffer::create(IndexBuffer::IndexType::INDEX_TYPE_SHORT_16, 6 * chunks);
    TP_SAFE_RETAIN(_farVertices);
    TP_SAFE_RETAIN(_farData);
    TP_SAFE_RETAIN(_farIndices);
    if (!_farVertices || !_farData || !_farIndices) {
        TP_SAFE_RELEASE_NULL(_farVertices);
        TP_SAFE_RELEASE_NULL(_farData);
        TP_SAFE_RELEASE_NULL(_farIndices);
        return false;
    }
    addQuadStreams(_farData, _farVertices);
    // The indices are those of the quads on screen, written at each culling.
    return true;
}

Size FarPictures::pictureSize(size_t chunk) const
{
    if (chunk >= _chunks.size() || _chunks[chunk].shiftX < 0) return Size::ZERO;
    return Size(static_cast<float>(_chunks[chunk].width), static_cast<float>(_chunks[chunk].height));
}

size_t FarPictures::textureCount() const
{
    size_t textures = 0;
    for (const Page& page : _pages)
        textures += page.texture != nullptr;
    // A texture a group of chunks shares counts once.
    std::vector<const Texture2D*> own;
    for (size_t c : _farChunks)
        if (_chunks[c].texture) own.push_back(_chunks[c].texture);
    std::sort(own.begin(), own.end());
    return textures + static_cast<size_t>(std::unique(own.begin(), own.end()) - own.begin());
}

void FarPictures::beginCulling(const std::function<bool(size_t)>& drop)
{
    for (size_t c : _farShown)
        _chunks[c].drawnFar = false;
    _farShown.clear();
    // Block pictures not drawn again by the end of this culling go.
    ++_cullCount;
    _blocksShown.clear();
    for (size_t i = 0; i < _farChunks.size();) {
        const size_t c = _farChunks[i];
        if (!drop(c)) {
            ++i;
            continue;
        }
        dropChunk(c);
        _farChunks[i] = _farChunks.back();
        _farChunks.pop_back();
    }
}

bool FarPictures::readTileMeans(const TMXTilesetInfo& tileSet, const std::vector<Texture2D*>& textures,
                                const TileSource& source, float cellPixels, int finestSplit)
{
    std::vector<std::vector<TilePicture>> bySlot(textures.size());
    auto add = [&](long long id) {
        if (id < 0 || id + tileSet._firstGid > static_cast<long long>(kTMXFlippedMask)) return;
        size_t slot = 0;
        Rect rect;
        if (!source(static_cast<uint32_t>(id + tileSet._firstGid), slot, rect) || slot >= bySlot.size()) return;
        TilePicture tile;
        tile.id = static_cast<uint32_t>(id);
        tile.rect = rect;
        tile.areaOverCell = cellPixels > 0 ? rect.size.width * rect.size.height / cellPixels : 1.0f;
        bySlot[slot].push_back(tile);
    };
    if (!tileSet.hasSeparateImages()) {
        // The tiles of the sheet, as getRectForGID lays them out.
        const Size& image = tileSet._imageSize;
        const float spacing = static_cast<float>(tileSet._spacing);
        const float margin = static_cast<float>(tileSet._margin);
        auto fit = [&](float side, float tile) {
            const double n = std::floor((side - 2 * margin + spacing) / (tile + spacing));
            return n >= 1 && n < (1 << 16) ? static_cast<long long>(n) : 1;
        };
        const long long count = fit(image.width, tileSet._tileSize.width) * fit(image.height, tileSet._tileSize.height);
        for (long long id = 0; id < std::min<long long>(count, 1 << 20); ++id)
            add(id);
    } else {
        for (const auto& entry : tileSet._tileImages)
            add(entry.first);
    }
    // Parts are a pixel of the image or more; finer than quarters only for a set of up to
    // 262,144 parts (4,096 tiles of 8 x 8), which are read a sum of 40 bytes each.
    const Size tile = tileSet._tileSize;
    _parts.finest = 1;
    const size_t tiles = bySlot.empty() ? 0 : bySlot[0].size();
    for (int k = 2; k <= finestSplit && k <= std::min(tile.width, tile.height); k *= 2) {
        if (k > 2 && tiles * k * k > (size_t{1} << 18)) break;
        _parts.finest = k;
    }
    bool ok = true;
    for (size_t slot = 0; slot < bySlot.size() && ok; ++slot)
        if (textures[slot] && !bySlot[slot].empty())
            ok = tmx::readTileMeans(textures[slot], bySlot[slot], _means, _parts.finest > 1 ? &_parts : nullptr);
    return ok;
}

FarLevel FarPictures::levelFor(const CellsOnScreen& seen, int columns, int rows, double farPixels, int mostSplit,
                               double mostPixels, bool block)
{
    FarLevel level;
    level.inView = seen.inView;
    if (!seen.measured) return level;
    const double extent = seen.extent;
    // Seen straight on, a texel covers about as much everywhere, so one level does; in
    // perspective the far side's texels shrink, and smaller levels keep them from aliasing.
    // (A near chunk seen so has parts whose tiles are smaller than the rest.)
    level.mipmapped = seen.wMost > seen.wLeast * 1.05;
    const double shrink = seen.wMost / seen.wLeast;
    // Turned or in perspective, the rasterizer reads a picture's texels across its rows, at a
    // cost that follows how dense they are: there a texel (or a part of a tile) spans a pixel
    // or more along the tile's shorter side on screen, no denser than the pixels it covers,
    // where straight on it spans half a pixel or more along the longer.
    const bool skewed = seen.skewed;
    const double least = seen.least;
    // Give or take rounding: a tile of exactly the far size is far.
    const bool far =
        skewed ? least < 2 * kSkewedTexelPixels * 0.9999 || extent <= farPixels * 1.0001 : extent <= farPixels * 1.0001;
    if (!far) {
        // Up to k times as large, each of a tile's k x k parts gets a texel, k the least
        // power of two that makes them no larger than the far size (skewed, the most that
        // keeps them a pixel or more). Their texels stay at least half a pixel across the
        // block (as a texel of the far level's does) while its tiles shrink there by no more
        // than by half: so the picture needs no smaller levels.
        int k = 2;
        if (skewed) {
            while (2 * k <= mostSplit && least >= 2 * k * kSkewedTexelPixels * 0.9999)
                k *= 2;
            // Only tiles that straight on would draw as pictures too.
            level.small = k <= mostSplit && least < 2 * k * kSkewedTexelPixels * 0.9999 &&
                          extent <= mostSplit * farPixels * 1.0001 && extent <= mostPixels;
        } else {
            while (k <= mostSplit && extent > k * farPixels * 1.0001)
                k *= 2;
            level.small = k <= mostSplit && extent <= mostPixels;
        }
        if (block && level.small && (skewed ? least : extent) / shrink >= 0.5 * k) {
            level.far = true;
            level.split = k;
            level.mipmapped = false;
        }
        return level;
    }
    level.far = true;
    // A texel for as many cells as fit in a pixel (give or take rounding), along each side
    // of the chunk; a tile of more than a pixel gets a texel of its own. Skewed, a texel for
    // the fewest cells that span a pixel.
    auto shiftFor = [skewed](double perCell, int cells) {
        int shift = 0;
        if (skewed) {
            while ((1 << shift) < cells && perCell * (1 << shift) < kSkewedTexelPixels * 0.9999)
                ++shift;
            return shift;
        }
        while ((1 << shift) < cells && perCell * (2 << shift) <= 1.0001)
            ++shift;
        return shift;
    };
    level.shiftX = shiftFor(seen.alongColumns, columns);
    level.shiftY = shiftFor(seen.alongRows, rows);
    // A picture twice as fine may stay while its texels cover 0.4 of a pixel (skewed, 0.8).
    const double finer = skewed ? 0.8 * kSkewedTexelPixels : 0.4;
    level.finerX = level.shiftX > 0 && seen.alongColumns * (1 << (level.shiftX - 1)) >= finer;
    level.finerY = level.shiftY > 0 && seen.alongRows * (1 << (level.shiftY - 1)) >= finer;
    const int most = largestSide();
    while (((columns + (1 << level.shiftX) - 1) >> level.shiftX) > most)
        ++level.shiftX;
    while (((rows + (1 << level.shiftY) - 1) >> level.shiftY) > most)
        ++level.shiftY;
    // A block's picture, in a shared texture, has no smaller levels: it draws so while its
    // texels stay at least half a pixel across it, as one of parts of tiles does.
    if (block && level.mipmapped && seen.alongColumns * (1 << level.shiftX) >= 0.5 * shrink &&
        seen.alongRows * (1 << level.shiftY) >= 0.5 * shrink)
        level.mipmapped = false;
    // A chunk whose texels stay at least 0.6 of a pixel across it needs no smaller levels: one
    // level puts an edge there within a fifth of its contrast of where it lies, and its picture
    // then shares a texture, where a texture of its own costs the driver a draw of its own.
    if (!block && level.mipmapped && seen.alongColumns * (1 << level.shiftX) >= 0.6 * shrink &&
        seen.alongRows * (1 << level.shiftY) >= 0.6 * shrink) {
        level.mipmapped = false;
        // A picture twice as fine stays only while its texels cover most of half a pixel
        // across the chunk too.
        level.finerX = level.finerX && seen.alongColumns * (1 << (level.shiftX - 1)) >= finer * shrink;
        level.finerY = level.finerY && seen.alongRows * (1 << (level.shiftY - 1)) >= finer * shrink;
    }
    if (!level.mipmapped) return level;
    // A texture's smaller levels are chosen by how many texels a pixel spans along its
    // longer way, which in perspective is across the rows: the first levels of a chunk whose
    // every pixel spans two texels or more are never sampled, and its picture starts at the
    // first one that is, the same texels as that level had.
    const int sideX = columns, sideY = rows;
    auto wholePowerOfTwo = [](int cells, int shift) {
        const int texels = cells >> shift;
        return texels > 0 && (texels & (texels - 1)) == 0 && texels << shift == cells;
    };
    if (!wholePowerOfTwo(sideX, level.shiftX) || !wholePowerOfTwo(sideY, level.shiftY)) return level;
    const double leastSpan = seen.leastTexelSpan(1 << level.shiftX, 1 << level.shiftY);
    // A tenth of a level spare, for the GL's rounding of its derivatives.
    int skip = 0;
    while (leastSpan >= (2 << skip) * 1.072 && (sideX >> (level.shiftX + skip + 1)) >= 1 &&
           (sideY >> (level.shiftY + skip + 1)) >= 1)
        ++skip;
    if (skip == 0) return level;
    level.shiftX += skip;
    level.shiftY += skip;
    // A picture a level finer still holds every level sampled.
    level.finerX = level.finerY = true;
    return level;
}

void FarPictures::pageShape(int expected, int slotWidth, int slotHeight, int most, int& columns, int& rows)
{
    // A page as large as the view needs at once (the driver clears a texture's whole storage):
    // its rows as few as the widest texture allows, its columns just enough for them, as a
    // last row of the whole width left mostly empty was up to half the page.
    const int wanted = std::max(1, expected);
    const int widest = std::max(1, std::min(wanted, most / std::max(1, slotWidth)));
    rows = std::max(1, std::min((wanted + widest - 1) / widest, most / std::max(1, slotHeight)));
    columns = std::max(1, std::min(widest, (wanted + rows - 1) / rows));
}

bool FarPictures::takeSlot(int width, int height, int expected, int& page, int& slot, bool nearest)
{
    const int slotWidth = width + 2, slotHeight = height + 2;
    const int most = largestSide();
    if (slotWidth > most || slotHeight > most) return false;
    for (size_t p = 0; p < _pages.size(); ++p) {
        Page& candidate = _pages[p];
        if (candidate.slotWidth != slotWidth || candidate.slotHeight != slotHeight || candidate.nearest != nearest ||
            candidate.freeSlots.empty())
            continue;
        page = static_cast<int>(p);
        slot = candidate.freeSlots.back();
        candidate.freeSlots.pop_back();
        ++candidate.used;
        return true;
    }
    int columns = 1, rows = 1;
    pageShape(expected, slotWidth, slotHeight, most, columns, rows);
    Page fresh;
    fresh.slotWidth = slotWidth;
    fresh.slotHeight = slotHeight;
    fresh.columns = columns;
    fresh.rows = rows;
    fresh.texture = new Texture2D();
    MipLevel storage;
    storage.address = nullptr;
    storage.len = 0;
    if (!fresh.texture->initWithMipLevels(&storage, 1, PixelFormat::RGBA8888, columns * slotWidth, rows * slotHeight)) {
        TP_SAFE_RELEASE(fresh.texture);
        return false;
    }
    // Texels no larger than pixels, blended as the means they are; the borders keep each
    // picture's filtering to its own texels.
    const GLuint filter = nearest ? GL_NEAREST : GL_LINEAR;
    fresh.texture->setTexParameters({filter, filter, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE});
    fresh.nearest = nearest;
    fresh.bytes = static_cast<size_t>(columns) * slotWidth * rows * slotHeight * 4;
    _bytes += fresh.bytes;
    for (int i = columns * rows - 1; i > 0; --i)
        fresh.freeSlots.push_back(i);
    fresh.used = 1;
    // The place of a page left empty is taken again.
    size_t p = 0;
    while (p < _pages.size() && _pages[p].texture)
        ++p;
    if (p == _pages.size()) _pages.emplace_back();
    _pages[p] = std::move(fresh);
    page = static_cast<int>(p);
    slot = 0;
    return true;
}

void FarPictures::putInSlot(const FarPicture& picture, int page, int slot, float& u0, float& v0, float& uScale,
                            float& vScale)
{
    const Page& shared = _pages[static_cast<size_t>(page)];
    const int sx = (slot % shared.columns) * shared.slotWidth;
    const int sy = (slot / shared.columns) * shared.slotHeight;
    // A picture made with its border goes as it is.
    if (picture.border == 0) borderedPicture(picture, _bordered);
    const uint32_t* texels = picture.border == 0 ? _bordered.data() : picture.levels[0].data();
    GL::bindTexture2D(shared.texture->getName());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, sx, sy, shared.slotWidth, shared.slotHeight, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    const float pw = static_cast<float>(shared.columns * shared.slotWidth);
    const float ph = static_cast<float>(shared.rows * shared.slotHeight);
    u0 = (sx + 1) / pw;
    v0 = (sy + 1) / ph;
    uScale = 1 / pw;
    vScale = 1 / ph;
}

void FarPictures::freeSlot(int page, int slot)
{
    if (page < 0 || static_cast<size_t>(page) >= _pages.size()) return;
    Page& p = _pages[static_cast<size_t>(page)];
    p.freeSlots.push_back(slot);
    if (--p.used > 0) return;
    // An empty page goes: a view zoomed on holds pictures of another size.
    _bytes -= std::min(_bytes, p.bytes);
    TP_SAFE_RELEASE_NULL(p.texture);
    p = Page();
}

bool FarPictures::chunkFits(size_t index, const FarLevel& level) const
{
    const ChunkPicture& chunk = _chunks[index];
    return chunk.shiftX >= 0 && !chunk.stale && (chunk.mipmapped || !level.mipmapped) &&
           (chunk.shiftX == level.shiftX || (level.finerX && chunk.shiftX == level.shiftX - 1)) &&
           (chunk.shiftY == level.shiftY || (level.finerY && chunk.shiftY == level.shiftY - 1));
}

bool FarPictures::wantsChunkSlot(size_t index, int width, int height) const
{
    const ChunkPicture& chunk = _chunks[index];
    return !(chunk.page >= 0 && chunk.width == width && chunk.height == height);
}

bool FarPictures::wantsBlockSlot(size_t chunk, int block, int width, int height) const
{
    const std::vector<BlockPicture>& blocks = _chunks[chunk].blocks;
    if (blocks.empty()) return true;
    const BlockPicture& held = blocks[static_cast<size_t>(block)];
    return held.quad < 0 || held.width != width || held.height != height;
}

bool FarPictures::showChunk(size_t index, int x0, int y0, int x1, int y1, const FarLevel& level)
{
    if (!chunkFits(index, level) && !buildChunk(index, x0, y0, x1, y1, level)) return false;
    _chunks[index].drawnFar = true;
    _farShown.push_back(index);
    return true;
}

bool FarPictures::buildChunk(size_t index, int x0, int y0, int x1, int y1, const FarLevel& level)
{
    ChunkPicture& chunk = _chunks[index];
    // A texture its group shares is theirs still: the chunk takes one of its own.
    if (chunk.texture && chunk.texture->getReferenceCount() > 1) {
        dropHeldChunk(index);
    }
    const int shiftX = level.shiftX, shiftY = level.shiftY;
    FarPicture& picture = _picture;
    makeFarPicture(_gids + y0 * _stride + x0, _stride, x1 - x0, y1 - y0, shiftX, shiftY, _means, _firstGid, picture,
                   level.mipmapped, !level.mipmapped);
    // A picture in a slot of its size stays there; one of another size (or level) moves.
    const bool samePlace = chunk.shiftX >= 0 && chunk.width == picture.width && chunk.height == picture.height &&
                           chunk.mipmapped == level.mipmapped;
    if (!samePlace && chunk.shiftX >= 0) {
        dropHeldChunk(index);
    }
    bool made = false;
    float u0 = 0, v0 = 0, uScale = 0, vScale = 0; // texture coordinates of the picture's texels
    if (!level.mipmapped &&
        (samePlace ? chunk.page >= 0
                   : takeSlot(picture.width, picture.height, level.expected, chunk.page, chunk.slot))) {
        putInSlot(picture, chunk.page, chunk.slot, u0, v0, uScale, vScale);
        made = true;
    } else if (!samePlace || chunk.texture) {
        chunk.page = chunk.slot = -1;
        // A texture of its own has no border.
        withoutBorder(picture);
        if (!chunk.texture) chunk.texture = new Texture2D();
        size_t bytes = 0;
        if (fillMipmapped(chunk.texture, picture, bytes)) {
            _bytes = _bytes - std::min(_bytes, chunk.bytes) + bytes;
            chunk.bytes = bytes;
            uScale = 1.0f / static_cast<float>(picture.width);
            vScale = 1.0f / static_cast<float>(picture.height);
            made = true;
        }
    }
    if (!made) {
        if (samePlace) {
            dropHeldChunk(index);
        } else {
            TP_SAFE_RELEASE_NULL(chunk.texture);
            chunk.page = chunk.slot = -1;
        }
        return false;
    }
    if (!samePlace) _farChunks.push_back(index);
    holdPicture(index, x0, y0, x1, y1, picture.width, picture.height, level, u0, v0, uScale, vScale);
    return true;
}

bool FarPictures::fillMipmapped(Texture2D* texture, FarPicture& picture, size_t& bytes)
{
    std::vector<MipLevel> levels(std::min<size_t>(picture.levels.size(), 16));
    bytes = 0;
    for (size_t i = 0; i < levels.size(); ++i) {
        levels[i].address = reinterpret_cast<unsigned char*>(picture.levels[i].data());
        levels[i].len = static_cast<int32_t>(picture.levels[i].size() * 4);
        bytes += picture.levels[i].size() * 4;
    }
    if (!texture->initWithMipLevels(levels.data(), static_cast<int>(levels.size()), PixelFormat::RGBA8888,
                                    picture.width, picture.height))
        return false;
    // Texels no larger than pixels, blended as the means they are.
    texture->setTexParameters({static_cast<GLuint>(levels.size() > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR), GL_LINEAR,
                               GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE});
    return true;
}

void FarPictures::holdPicture(size_t index, int x0, int y0, int x1, int y1, int width, int height,
                              const FarLevel& level, float u0, float v0, float uScale, float vScale)
{
    ChunkPicture& chunk = _chunks[index];
    chunk.width = width;
    chunk.height = height;
    chunk.mipmapped = level.mipmapped;
    chunk.shiftX = level.shiftX;
    chunk.shiftY = level.shiftY;
    chunk.stale = false;
    // The last texel along a side may stand for fewer cells than the others.
    const float u1 = u0 + static_cast<float>(x1 - x0) / static_cast<float>(1 << level.shiftX) * uScale;
    const float v1 = v0 + static_cast<float>(y1 - y0) / static_cast<float>(1 << level.shiftY) * vScale;
    const V3F_C4B_T2F_Quad quad = cellsQuad(x0, y0, x1, y1, u0, v0, u1, v1, chunk.z);
    _farVertices->updateVertices(&quad, 4, 4 * static_cast<int>(index));
}

bool FarPictures::buildGroup(const size_t* group, int across, int down, int x0, int y0, int chunkWidth, int chunkHeight,
                             const FarLevel& level)
{
    if (!level.mipmapped || across < 1 || down < 1 || across * down < 2 || across > 2 || down > 2) return false;
    FarPicture& picture = _picture;
    makeFarPicture(_gids + y0 * _stride + x0, _stride, across * chunkWidth, down * chunkHeight, level.shiftX,
                   level.shiftY, _means, _firstGid, picture, true, false);
    // Whole texels a chunk, so that each chunk's are its own part, and smaller levels.
    if (picture.levels.size() < 2 || (chunkWidth >> level.shiftX) << level.shiftX != chunkWidth ||
        (chunkHeight >> level.shiftY) << level.shiftY != chunkHeight || picture.width > largestSide() ||
        picture.height > largestSide())
        return false;
    Texture2D* texture = new Texture2D();
    size_t bytes = 0;
    if (!fillMipmapped(texture, picture, bytes)) {
        texture->release();
        return false;
    }
    const float uScale = 1.0f / static_cast<float>(picture.width);
    const float vScale = 1.0f / static_cast<float>(picture.height);
    const int count = across * down;
    for (int i = 0; i < count; ++i) {
        const size_t index = group[i];
        ChunkPicture& chunk = _chunks[index];
        if (chunk.shiftX >= 0) {
            dropHeldChunk(index);
        }
        texture->retain();
        chunk.texture = texture;
        chunk.page = chunk.slot = -1;
        // Each counts its share of the bytes; the texture goes with the last of them.
        chunk.bytes = bytes / count + (i == 0 ? bytes % count : 0);
        _bytes += chunk.bytes;
        _farChunks.push_back(index);
        const int dx = i % across, dy = i / across;
        const int cx0 = x0 + dx * chunkWidth, cy0 = y0 + dy * chunkHeight;
        holdPicture(index, cx0, cy0, cx0 + chunkWidth, cy0 + chunkHeight, picture.width / across, picture.height / down,
                    level, static_cast<float>(dx) / across, static_cast<float>(dy) / down, uScale, vScale);
    }
    texture->release();
    return true;
}

void FarPictures::dropHeldChunk(size_t index)
{
    dropChunk(index);
    _farChunks.erase(std::find(_farChunks.begin(), _farChunks.end(), index));
}

void FarPictures::dropChunk(size_t index)
{
    ChunkPicture& chunk = _chunks[index];
    TP_SAFE_RELEASE_NULL(chunk.texture);
    if (chunk.page >= 0) freeSlot(chunk.page, chunk.slot);
    chunk.page = chunk.slot = -1;
    _bytes -= std::min(_bytes, chunk.bytes);
    chunk.bytes = 0;
    chunk.shiftX = chunk.shiftY = -1;
    chunk.width = chunk.height = 0;
    chunk.mipmapped = false;
    chunk.drawnFar = false;
}

int FarPictures::takeBlockQuad()
{
    if (!_freeBlockQuads.empty()) {
        const int quad = _freeBlockQuads.back();
        _freeBlockQuads.pop_back();
        return quad;
    }
    // Addressed by 16-bit indices.
    constexpr size_t most = 16384;
    if (_blockQuads.size() >= most) return -1;
    if (_blockQuads.size() == _blockCapacity) {
        // Made anew twice as large, and all sent again with the draws of this culling.
        const size_t capacity = std::min(most, std::max<size_t>(256, 2 * _blockCapacity));
        for (Primitive* primitive : _blockPrimitives)
            TP_SAFE_RELEASE(primitive);
        _blockPrimitives.clear();
        TP_SAFE_RELEASE_NULL(_blockVertices);
        TP_SAFE_RELEASE_NULL(_blockData);
        TP_SAFE_RELEASE_NULL(_blockIndices);
        _blockCapacity = 0;
        GL::bindVAO(0);
        _blockVertices = VertexBuffer::create(sizeof(V3F_C4B_T2F), static_cast<int>(4 * capacity));
        _blockData = VertexData::create();
        _blockIndices =
            IndexBuffer::create(IndexBuffer::IndexType::INDEX_TYPE_SHORT_16, static_cast<int>(6 * capacity));
        TP_SAFE_RETAIN(_blockVertices);
        TP_SAFE_RETAIN(_blockData);
        TP_SAFE_RETAIN(_blockIndices);
        if (!_blockVertices || !_blockData || !_blockIndices) {
            TP_SAFE_RELEASE_NULL(_blockVertices);
            TP_SAFE_RELEASE_NULL(_blockData);
            TP_SAFE_RELEASE_NULL(_blockIndices);
            return -1;
        }
        addQuadStreams(_blockData, _blockVertices);
        _blockCapacity = capacity;
        _blockVerticesStale = true;
    }
    _blockQuads.emplace_back();
    return static_cast<int>(_blockQuads.size() - 1);
}

bool FarPictures::showBlock(size_t index, int block, int x0, int y0, int x1, int y1, const FarLevel& level)
{
    ChunkPicture& chunk = _chunks[index];
    if (chunk.blocks.empty()) chunk.blocks.resize(static_cast<size_t>(_blocksAcross) * _blocksDown);
    BlockPicture& b = chunk.blocks[static_cast<size_t>(block)];
    const bool fits = b.quad >= 0 && !b.stale && b.split == level.split &&
                      (b.shiftX == level.shiftX || (level.finerX && b.shiftX == level.shiftX - 1)) &&
                      (b.shiftY == level.shiftY || (level.finerY && b.shiftY == level.shiftY - 1));
    if (!fits) {
        FarPicture& picture = _picture;
        const std::vector<uint32_t>* parts = level.split > 0 ? _parts.of(level.split) : nullptr;
        if (level.split > 0 && !parts) return false;
        if (parts)
            makeSplitPicture(_gids + y0 * _stride + x0, _stride, x1 - x0, y1 - y0, level.split, *parts, _firstGid,
                             picture, true);
        else
            makeFarPicture(_gids + y0 * _stride + x0, _stride, x1 - x0, y1 - y0, level.shiftX, level.shiftY, _means,
                           _firstGid, picture, false, true);
        const bool held = b.quad >= 0;
        if (held && (b.width != picture.width || b.height != picture.height)) {
            freeSlot(b.page, b.slot);
            b.page = b.slot = -1;
        }
        // Parts of a quarter of a tile or finer are sampled as tiles are, the nearest texel:
        // the picture then shows what the tiles would, at its texels' cost. Quarters blend,
        // as the means do, over tiles of up to two texels.
        const bool nearest = level.split > 2;
        if (held && b.nearest != nearest) {
            freeSlot(b.page, b.slot);
            b.page = b.slot = -1;
        }
        if (b.page < 0 && !takeSlot(picture.width, picture.height, level.expected, b.page, b.slot, nearest)) {
            b.page = b.slot = -1;
            if (held) dropBlock(b);
            return false;
        }
        if (!held) {
            b.quad = takeBlockQuad();
            if (b.quad < 0) {
                freeSlot(b.page, b.slot);
                b.page = b.slot = -1;
                return false;
            }
            _blocksHeld.emplace_back(index, block);
        }
        float u0 = 0, v0 = 0, uScale = 0, vScale = 0;
        putInSlot(picture, b.page, b.slot, u0, v0, uScale, vScale);
        const float texelsX = level.split > 0 ? static_cast<float>(level.split * (x1 - x0))
                                              : (x1 - x0) / static_cast<float>(1 << level.shiftX);
        const float texelsY = level.split > 0 ? static_cast<float>(level.split * (y1 - y0))
                                              : (y1 - y0) / static_cast<float>(1 << level.shiftY);
        const float u1 = u0 + texelsX * uScale;
        const float v1 = v0 + texelsY * vScale;
        _blockQuads[static_cast<size_t>(b.quad)] = cellsQuad(x0, y0, x1, y1, u0, v0, u1, v1, b.z);
        if (!_blockVerticesStale)
            _blockVertices->updateVertices(&_blockQuads[static_cast<size_t>(b.quad)], 4, 4 * b.quad);
        b.width = picture.width;
        b.height = picture.height;
        b.shiftX = level.shiftX;
        b.shiftY = level.shiftY;
        b.split = level.split;
        b.nearest = nearest;
        b.stale = false;
    }
    b.shownAt = _cullCount;
    _blocksShown.emplace_back(index, block);
    return true;
}

void FarPictures::dropBlock(BlockPicture& picture)
{
    if (picture.page >= 0) freeSlot(picture.page, picture.slot);
    if (picture.quad >= 0) _freeBlockQuads.push_back(picture.quad);
    picture = BlockPicture();
}

void FarPictures::dropBlocks(size_t index)
{
    ChunkPicture& chunk = _chunks[index];
    // Their entries in _blocksHeld go at the next culling's count.
    for (BlockPicture& picture : chunk.blocks)
        dropBlock(picture);
    std::vector<BlockPicture>().swap(chunk.blocks);
}

void FarPictures::markEdited(size_t index, int block)
{
    ChunkPicture& chunk = _chunks[index];
    chunk.stale = true;
    // The chunks sharing its texture blend its cells into theirs in the smaller levels.
    if (chunk.texture && chunk.texture->getReferenceCount() > 1)
        for (size_t c : _farChunks)
            if (_chunks[c].texture == chunk.texture) _chunks[c].stale = true;
    if (!chunk.blocks.empty()) chunk.blocks[static_cast<size_t>(block)].stale = true;
}

const FarPictures::BlockPicture* FarPictures::shownBlock(size_t index, int block) const
{
    if (index >= _chunks.size() || _chunks[index].blocks.empty()) return nullptr;
    const BlockPicture& b = _chunks[index].blocks[static_cast<size_t>(block)];
    return b.quad >= 0 && b.shownAt == _cullCount ? &b : nullptr;
}

int FarPictures::blockSplit(size_t chunk, int block) const
{
    const BlockPicture* b = shownBlock(chunk, block);
    return b ? b->split : 0;
}

void FarPictures::finishCulling()
{
    // The block pictures not drawn this time go (those of chunks dropped went with them).
    for (const auto& held : _blocksHeld) {
        std::vector<BlockPicture>& pictures = _chunks[held.first].blocks;
        if (static_cast<size_t>(held.second) < pictures.size())
            pictures[static_cast<size_t>(held.second)].listed = false;
    }
    size_t kept = 0;
    for (const auto& held : _blocksHeld) {
        std::vector<BlockPicture>& pictures = _chunks[held.first].blocks;
        if (static_cast<size_t>(held.second) >= pictures.size()) continue;
        BlockPicture& picture = pictures[static_cast<size_t>(held.second)];
        if (picture.quad < 0 || picture.listed) continue;
        if (picture.shownAt != _cullCount) {
            dropBlock(picture);
            continue;
        }
        picture.listed = true;
        _blocksHeld[kept++] = held;
    }
    _blocksHeld.resize(kept);
    updateDraws();
}

namespace {

// Sorts the pictures shown by depth, then texture, and makes a draw for each run of one depth
// and texture: the runs' quads one after another in `indices`, a primitive over each run.
template <class Shown, class Group, class DepthOf, class TextureOf, class QuadOf>
void groupDraws(std::vector<Shown>& shown, DepthOf depthOf, TextureOf textureOf, QuadOf quadOf,
                std::vector<uint16_t>& indices, VertexData* data, IndexBuffer* indexBuffer,
                std::vector<Primitive*>& primitives, std::vector<Group>& groups)
{
    std::stable_sort(shown.begin(), shown.end(), [&](const Shown& a, const Shown& b) {
        if (depthOf(a) != depthOf(b)) return depthOf(a) < depthOf(b);
        return textureOf(a) < textureOf(b);
    });
    indices.resize(6 * shown.size());
    size_t slot = 0;
    while (slot < shown.size()) {
        const int z = depthOf(shown[slot]);
        const GLuint texture = textureOf(shown[slot]);
        const size_t start = slot;
        for (; slot < shown.size() && depthOf(shown[slot]) == z && textureOf(shown[slot]) == texture; ++slot)
            quadIndices(&indices[6 * slot], static_cast<int>(quadOf(shown[slot])));
        if (groups.size() == primitives.size()) {
            Primitive* primitive = Primitive::create(data, indexBuffer, GL_TRIANGLES);
            if (!primitive) break;
            primitive->retain();
            primitives.push_back(primitive);
        }
        Primitive* primitive = primitives[groups.size()];
        primitive->setStart(static_cast<int>(6 * start));
        primitive->setCount(static_cast<int>(6 * (slot - start)));
        groups.push_back(Group{z, texture, primitive});
    }
    indexBuffer->updateIndices(indices.data(), static_cast<int>(indices.size()), 0);
}

} // namespace

void FarPictures::updateDraws()
{
    _farGroups.clear();
    _blockGroups.clear();
    if (_blockVertices && _blockVerticesStale && !_blockQuads.empty()) {
        _blockVertices->updateVertices(_blockQuads.data(), static_cast<int>(4 * _blockQuads.size()), 0);
        _blockVerticesStale = false;
    }
    // Only the blocks still holding the pictures they were shown with.
    _blocksShown.erase(
        std::remove_if(_blocksShown.begin(), _blocksShown.end(),
                       [this](const std::pair<size_t, int>& shown) { return !shownBlock(shown.first, shown.second); }),
        _blocksShown.end());
    if (!_blocksShown.empty() && _blockIndices && _blockData) {
        auto pictureOf = [this](const std::pair<size_t, int>& shown) -> const BlockPicture& {
            return _chunks[shown.first].blocks[static_cast<size_t>(shown.second)];
        };
        groupDraws(
            _blocksShown, [&](const std::pair<size_t, int>& shown) { return pictureOf(shown).z; },
            [&](const std::pair<size_t, int>& shown) {
                return _pages[static_cast<size_t>(pictureOf(shown).page)].texture->getName();
            },
            [&](const std::pair<size_t, int>& shown) { return pictureOf(shown).quad; }, _blockQuadIndices, _blockData,
            _blockIndices, _blockPrimitives, _blockGroups);
    }
    if (_farShown.empty() || !_farIndices || !_farData) return;
    groupDraws(
        _farShown, [this](size_t c) { return _chunks[c].z; },
        [this](size_t c) {
            const ChunkPicture& chunk = _chunks[c];
            return chunk.texture ? chunk.texture->getName()
                                 : _pages[static_cast<size_t>(chunk.page)].texture->getName();
        },
        [](size_t c) { return c; }, _farQuadIndices, _farData, _farIndices, _farPrimitives, _farGroups);
}

} // namespace tmx
} // namespace talp
