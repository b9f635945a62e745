#include "talp/effects/FastTMXLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "talp/effects/TMXFarPicture.h"
#include "talp/effects/TMXLayerBudget.h"
#include "talp/effects/TMXMapHelpers.h"
#include "talp/foundation/AffineTransform.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/Macros.h"
#include "talp/foundation/NumberCast.h"
#include "talp/foundation/StringUtils.h"
#include "talp/platform/GLView.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramCache.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/Primitive.h"
#include "talp/render/PrimitiveCommand.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Director.h"
#include "talp/scene/Sprite.h"

namespace talp {
namespace experimental {

size_t TMXLayer::getGeometryBudget()
{
    return tmx::layerMemoryBudget(tmx::LayerMemory::ChunkGeometry);
}

void TMXLayer::setGeometryBudget(size_t bytes)
{
    tmx::setLayerMemoryBudget(tmx::LayerMemory::ChunkGeometry, bytes);
}

TMXLayer* TMXLayer::create(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    auto* layer = new TMXLayer();
    if (layer->initWithTilesetInfo(tilesetInfo, layerInfo, mapInfo)) {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

TMXLayer::TMXLayer()
    : _far([this](int x0, int y0, int x1, int y1, float u0, float v0, float u1, float v1, int& z) {
          return farQuad(x0, y0, x1, y1, u0, v0, u1, v1, z);
      })
{
}

TMXLayer::~TMXLayer()
{
    TP_SAFE_RELEASE(_tileSet);
    for (Texture2D* texture : _textures)
        TP_SAFE_RELEASE(texture);
    std::free(_tiles);
}

bool TMXLayer::initWithTilesetInfo(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    if (!layerInfo || !mapInfo) return false;
    if (!tmx::usableLayerSize(layerInfo->_layerSize, "FastTMXLayer", layerInfo->_name)) return false;
    if (!tilesetInfo) {
        tmx::loadTilesetTexture(nullptr, layerInfo, "FastTMXLayer"); // says why
        return false;
    }
    setTileSet(tilesetInfo);
    if (tilesetInfo->hasSeparateImages() && !tilesetInfo->isCollectionOfOneImage()) {
        loadTileImages(layerInfo);
    } else if (Texture2D* texture = tmx::loadTilesetTexture(tilesetInfo, layerInfo, "FastTMXLayer")) {
        texture->retain();
        _textures.push_back(texture);
        _textureSlots[tilesetInfo->singleImagePath()] = 0;
    }
    if (_textures.empty()) return false;
    _texture = _textures[0];
    _largestTile = tilesetInfo->_tileSize;
    for (const auto& entry : tilesetInfo->_tileImages) {
        _largestTile.width = std::max(_largestTile.width, entry.second.rect.size.width);
        _largestTile.height = std::max(_largestTile.height, entry.second.rect.size.height);
    }
    _contentScaleFactor = Director::getInstance()->getContentScaleFactor();
    _layerName = layerInfo->_name;
    _layerSize = layerInfo->_layerSize;
    _tiles = layerInfo->_tiles;
    _properties = layerInfo->getProperties();
    setOpacity(layerInfo->_opacity);
    _mapTileSize = mapInfo->getTileSize();
    _layerOrientation = mapInfo->getOrientation();

    // Staggered layers are not laid out here, so their offset is not applied either.
    const Vec2 offset = _layerOrientation == TMXOrientationStaggered
                            ? Vec2::ZERO
                            : tmx::layerOffset(_layerOrientation, _mapTileSize, layerInfo->_offset);
    setPosition(offset.x / _contentScaleFactor, offset.y / _contentScaleFactor);
    setContentSize(Size(_layerSize.width * _mapTileSize.width, _layerSize.height * _mapTileSize.height) /
                   _contentScaleFactor);
    updateTileToNode();
    setGLProgram(GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    _useAutomaticVertexZ = false;
    _vertexZvalue = 0;
    return true;
}

void TMXLayer::loadTileImages(TMXLayerInfo* layerInfo)
{
    // Slot 0 is the first image that loads; the layer needs at least one.
    for (const auto& entry : _tileSet->_tileImages) {
        const std::string& path = entry.second.imagePath;
        if (_textureSlots.count(path)) continue;
        Texture2D* texture = tmx::loadTileImage(_tileSet, path, layerInfo, "FastTMXLayer");
        if (!texture) {
            _textureSlots[path] = static_cast<size_t>(-1);
            continue;
        }
        texture->retain();
        _textureSlots[path] = _textures.size();
        _textures.push_back(texture);
    }
    if (_textures.empty())
        log("FastTMXLayer: layer '%s' has no image of its tile set that loads", layerInfo->_name.c_str());
}

bool TMXLayer::tileSource(uint32_t gid, size_t& texture, Rect& rect) const
{
    if (!_tileSet) return false;
    if (!_tileSet->hasSeparateImages()) {
        texture = 0;
        rect = _tileSet->getRectForGID(gid);
        return true;
    }
    const long long id = static_cast<long long>(gid & kTMXFlippedMask) - _tileSet->_firstGid;
    if (id < 0 || id > 0x7FFFFFFF) return false;
    auto it = _tileSet->_tileImages.find(static_cast<int>(id));
    if (it == _tileSet->_tileImages.end()) return false;
    auto slot = _textureSlots.find(it->second.imagePath);
    if (slot == _textureSlots.end() || slot->second >= _textures.size()) return false;
    texture = slot->second;
    rect = it->second.rect;
    return rect.size.width > 0 && rect.size.height > 0;
}

void TMXLayer::setTileSet(TMXTilesetInfo* tileSet)
{
    if (tileSet == _tileSet) return;
    TP_SAFE_RETAIN(tileSet);
    TP_SAFE_RELEASE(_tileSet);
    _tileSet = tileSet;
}

std::string TMXLayer::getDescription() const
{
    return StringUtils::format("<FastTMXLayer | tag = %d, size = %d,%d>", _tag,
                               toIntegerClamped<int>(_mapTileSize.width), toIntegerClamped<int>(_mapTileSize.height));
}

Value TMXLayer::getProperty(const std::string& propertyName) const
{
    return tmx::findProperty(_properties, propertyName);
}

// ---- geometry

void TMXLayer::updateTileToNode()
{
    const float w = _mapTileSize.width / _contentScaleFactor;
    const float h = _mapTileSize.height / _contentScaleFactor;
    const float W = _layerSize.width, H = _layerSize.height;
    const float offY = (H - 1) * h;
    Mat4 m = Mat4::IDENTITY;
    // Column-major: m[0] m[4] m[12] is the x row, m[1] m[5] m[13] the y row.
    auto setRows = [&m](float m11, float m12, float m14, float m21, float m22, float m24) {
        m.m[0] = m11;
        m.m[4] = m12;
        m.m[12] = m14;
        m.m[1] = m21;
        m.m[5] = m22;
        m.m[13] = m24;
    };
    switch (_layerOrientation) {
    case TMXOrientationOrtho:
        setRows(w, 0, 0, 0, -h, offY);
        break;
    case TMXOrientationIso:
        setRows(w / 2, -w / 2, (W - 1) * w / 2, -h / 2, -h / 2, offY);
        break;
    case TMXOrientationHex:
        setRows(h * 0.8660254f, 0, 0, -h / 2, -h, offY);
        break;
    default:
        break;
    }
    _tileToNodeTransform = m;
}

Vec2 TMXLayer::getPositionAt(const Vec2& pos) const
{
    return applyTransformToPoint(pos, _tileToNodeTransform);
}

void TMXLayer::applyVertexZProperty()
{
    const tmx::VertexZSetting setting = tmx::readVertexZ(_properties);
    if (!setting.present) return;
    if (setting.automatic) {
        _useAutomaticVertexZ = true;
        GLProgram* program =
            GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST);
        if (!program) return;
        setGLProgram(program);
        program->use();
        program->setUniformLocationWith1f(program->getUniformLocationForName(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE),
                                          setting.alphaValue);
    } else {
        _vertexZvalue = setting.value;
    }
}

int TMXLayer::vertexZForTile(const Vec2& pos) const
{
    if (!_useAutomaticVertexZ) return _vertexZvalue;
    return tmx::automaticVertexZ(_layerOrientation, _layerSize, pos);
}

void TMXLayer::setupTiles()
{
    // A layer made by a script has neither.
    if (!_tileSet || !_texture) return;
    _tileSet->_imageSize = _texture->getContentSizeInPixels();
    // Neighbouring tiles of the sheet must not bleed into each other.
    for (Texture2D* texture : _textures)
        texture->setAliasTexParameters();
    applyVertexZProperty();
}

void TMXLayer::setupTileSprite(Sprite* sprite, const Vec2& pos, uint32_t gid)
{
    tmx::setupTileSprite(sprite, getPositionAt(pos), static_cast<float>(vertexZForTile(pos)), getOpacity(), gid);
}

// ---- geometry buffers

int TMXLayer::getQuadOfTile(const Vec2& pos) const
{
    const int W = static_cast<int>(_layerSize.width), H = static_cast<int>(_layerSize.height);
    if (!(pos.x >= 0 && pos.y >= 0 && pos.x < W && pos.y < H)) return -1;
    return _geometry.quadOfCell(static_cast<int>(pos.x), static_cast<int>(pos.y));
}

void TMXLayer::layoutChunks()
{
    const int W = static_cast<int>(_layerSize.width), H = static_cast<int>(_layerSize.height);
    _builtSize = _layerSize;
    // Rows are placed from the bottom one up: a new height moves them all.
    updateTileToNode();
    _geometry.layout(W, H);
    _far.layout(_geometry.count(), _geometry.blocksAcross(), _geometry.blocksDown());
}

bool TMXLayer::tileQuad(int x, int y, V3F_C4B_T2F_Quad& quad, int& vertexZ, int& texture) const
{
    const uint32_t gid = _tiles ? _tiles[static_cast<long long>(y) * static_cast<int>(_layerSize.width) + x] : 0;
    if (gid == 0) return false;
    size_t slot = 0;
    Rect r;
    if (!tileSource(gid, slot, r)) return false;
    const bool collection = _tileSet->hasSeparateImages();
    const Size texSize = collection ? _textures[slot]->getContentSizeInPixels() : _tileSet->_imageSize;
    const float texW = texSize.width, texH = texSize.height;
    // A tile of a collection is as large as its own rectangle.
    const float qw = (collection ? r.size.width : _tileSet->_tileSize.width) / _contentScaleFactor;
    const float qh = (collection ? r.size.height : _tileSet->_tileSize.height) / _contentScaleFactor;
    const Vec2 tile(static_cast<float>(x), static_cast<float>(y));
    const Vec2 p = getPositionAt(tile);
    vertexZ = vertexZForTile(tile);
    texture = static_cast<int>(slot);
    const float z = static_cast<float>(vertexZ);

    float qx0 = p.x, qy0 = p.y, qx1, qy1;
    const bool diagonal = gid & kTMXTileDiagonalFlag;
    if (diagonal) {
        qx1 = p.x + qh;
        qy1 = p.y + qw;
    } else {
        qx1 = p.x + qw;
        qy1 = p.y + qh;
    }
    if (gid & kTMXTileVerticalFlag) std::swap(qy0, qy1);
    if (gid & kTMXTileHorizontalFlag) std::swap(qx0, qx1);
    if (diagonal) {
        quad.bl.vertices = Vec3(qx0, qy1, z);
        quad.br.vertices = Vec3(qx0, qy0, z);
        quad.tl.vertices = Vec3(qx1, qy1, z);
        quad.tr.vertices = Vec3(qx1, qy0, z);
    } else {
        quad.bl.vertices = Vec3(qx0, qy1, z);
        quad.br.vertices = Vec3(qx1, qy1, z);
        quad.tl.vertices = Vec3(qx0, qy0, z);
        quad.tr.vertices = Vec3(qx1, qy0, z);
    }
    // A hair inside the tile's rectangle: a pixel on its edge samples the tile, not the next one of the image.
    const float inset = tmx::kTileTexelInset;
    const float u0 = texW > 0 ? (r.origin.x + inset) / texW : 0.0f;
    const float v0 = texH > 0 ? (r.origin.y + inset) / texH : 0.0f;
    const float u1 = texW > 0 ? (r.origin.x + r.size.width - inset) / texW : 0.0f;
    const float v1 = texH > 0 ? (r.origin.y + r.size.height - inset) / texH : 0.0f;
    quad.bl.texCoords = Tex2F(u0, v0);
    quad.br.texCoords = Tex2F(u1, v0);
    quad.tl.texCoords = Tex2F(u0, v1);
    quad.tr.texCoords = Tex2F(u1, v1);
    const Color4B white(255, 255, 255, 255);
    quad.bl.colors = quad.br.colors = quad.tl.colors = quad.tr.colors = white;
    return true;
}

void TMXLayer::buildChunk(size_t index, const std::vector<char>& wanted)
{
    const bool made =
        _geometry.build(index, wanted, [this](int x, int y, V3F_C4B_T2F_Quad& quad, int& z, int& texture) {
            return tileQuad(x, y, quad, z, texture);
        });
    // Drawn without buffers it would show nothing: one line for the layer.
    if (!made && !_bufferFailureLogged) {
        logError("FastTMXLayer: couldn't create the buffers of layer '%s'; some of its tiles are not drawn",
                 _layerName.c_str());
        _bufferFailureLogged = true;
    }
}

// ---- the far level

void TMXLayer::chunkCells(size_t index, int& x0, int& y0, int& x1, int& y1) const
{
    _geometry.cellsOf(index, x0, y0, x1, y1);
}

namespace {
// The pixels of the view the layer draws into: NDC spans them.
Size viewportPixels()
{
    Director* director = Director::getInstance();
    const GLView* view = director->getOpenGLView();
    Size size = view ? view->getViewPortRect().size : Size::ZERO;
    if (!(size.width > 0 && size.height > 0)) size = director->getWinSizeInPixels();
    return size;
}
} // namespace

bool TMXLayer::prepareFarLevel()
{
    if (_far.state() == tmx::FarPictures::State::Unknown) {
        // Layouts whose cells step evenly along columns and rows; staggered layers are not
        // laid out here.
        const bool laidOut = _layerOrientation == TMXOrientationOrtho || _layerOrientation == TMXOrientationIso ||
                             _layerOrientation == TMXOrientationHex;
        bool ok = laidOut && _tileSet && !_textures.empty();
        if (ok) {
            const Vec2 origin = getPositionAt(Vec2::ZERO);
            const Vec2 column = getPositionAt(Vec2(1, 0)) - origin, row = getPositionAt(Vec2(0, 1)) - origin;
            const float cellArea = std::fabs(column.x * row.y - column.y * row.x);
            const float scale2 = _contentScaleFactor * _contentScaleFactor;
            std::vector<std::vector<tmx::TilePicture>> bySlot(_textures.size());
            auto add = [&](long long id) {
                if (id < 0 || id + _tileSet->_firstGid > static_cast<long long>(kTMXFlippedMask)) return;
                size_t slot = 0;
                Rect rect;
                if (!tileSource(static_cast<uint32_t>(id + _tileSet->_firstGid), slot, rect)) return;
                tmx::TilePicture tile;
                tile.id = static_cast<uint32_t>(id);
                tile.rect = rect;
                tile.areaOverCell = cellArea > 0 ? rect.size.width * rect.size.height / scale2 / cellArea : 1.0f;
                bySlot[slot].push_back(tile);
            };
            if (!_tileSet->hasSeparateImages()) {
                // The tiles of the sheet, as getRectForGID lays them out.
                const Size& image = _tileSet->_imageSize;
                const float spacing = static_cast<float>(_tileSet->_spacing);
                const float margin = static_cast<float>(_tileSet->_margin);
                auto fit = [&](float side, float tile) {
                    const double n = std::floor((side - 2 * margin + spacing) / (tile + spacing));
                    return n >= 1 && n < (1 << 16) ? static_cast<long long>(n) : 1;
                };
                const long long count =
                    fit(image.width, _tileSet->_tileSize.width) * fit(image.height, _tileSet->_tileSize.height);
                for (long long id = 0; id < std::min<long long>(count, 1 << 20); ++id)
                    add(id);
            } else {
                for (const auto& entry : _tileSet->_tileImages)
                    add(entry.first);
            }
            // A part of a tile's picture draws over that part of its cell only when the picture
            // is its cell's size and the cells stand upright on the grid. Parts are a pixel of
            // the image or more; finer than quarters only for a set of up to 262,144 parts
            // (4,096 tiles of 8 x 8), which are read a sum of 40 bytes each.
            const Size tile = _tileSet->_tileSize;
            _far.tileParts().finest = 1;
            if (_layerOrientation == TMXOrientationOrtho && !_tileSet->hasSeparateImages() &&
                tile.width == _mapTileSize.width && tile.height == _mapTileSize.height) {
                const size_t tiles = bySlot.empty() ? 0 : bySlot[0].size();
                for (int k = 2; k <= kFinestSplit && k <= std::min(tile.width, tile.height); k *= 2) {
                    if (k > 2 && tiles * k * k > (size_t{1} << 18)) break;
                    _far.tileParts().finest = k;
                }
            }
            for (size_t slot = 0; slot < bySlot.size() && ok; ++slot)
                if (_textures[slot] && !bySlot[slot].empty())
                    ok = tmx::readTileMeans(_textures[slot], bySlot[slot], _far.tileMeans(),
                                            _far.tileParts().finest > 1 ? &_far.tileParts() : nullptr);
            _mostSplit = ok ? _far.tileParts().finest : 0;
        }
        // Four vertices a chunk, addressed by 16-bit indices.
        ok = ok && _geometry.count() * 4 <= 65536;
        if (!ok && laidOut)
            log("FastTMXLayer: the tile-set image of layer '%s' can't be read back; its tiles draw one by one however "
                "far it is seen",
                _layerName.c_str());
        _far.setState(ok ? tmx::FarPictures::State::Ready : tmx::FarPictures::State::Unavailable);
    }
    return _far.prepare();
}

TMXLayer::Level TMXLayer::chunkLevel(size_t index, const tmx::CellRange& cells, const Mat4& toClip,
                                     const Size& viewport) const
{
    int x0, y0, x1, y1;
    chunkCells(index, x0, y0, x1, y1);
    return cellsLevel(x0, y0, x1, y1, cells, toClip, viewport, _partsAllowed ? _mostSplit : 0);
}

TMXLayer::Level TMXLayer::cellsLevel(int x0, int y0, int x1, int y1, const tmx::CellRange& cells, const Mat4& toClip,
                                     const Size& viewport, int mostSplit, bool block) const
{
    Level level;
    // The part in view decides, measured where its tiles are largest.
    const tmx::CellsOnScreen seen =
        tmx::measureCells(toClip, tileFootprint(), std::max(x0, cells.columnStart), std::max(y0, cells.rowStart),
                          std::min(x1, cells.columnEnd), std::min(y1, cells.rowEnd), viewport, 4 * kFarTilePixels);
    level.inView = seen.inView;
    if (!seen.measured) return level;
    const double extent = seen.extent;
    // Seen straight on, a texel covers about as much everywhere, so one level does; in
    // perspective the far side's texels shrink, and smaller levels keep them from aliasing.
    // (A near chunk seen so has parts whose tiles are smaller than the rest.)
    level.mipmapped = seen.wMost > seen.wLeast * 1.05;
    // Give or take rounding: a tile of exactly the far size is far.
    if (!(extent <= kFarTilePixels * 1.0001)) {
        // Up to k times as large, each of a tile's k x k parts gets a texel, k the least
        // power of two that makes them no larger than the far size. Their texels stay at least
        // half a pixel across the block (as a texel of the far level's does) while its tiles
        // shrink there by no more than by half: so the picture needs no smaller levels.
        int k = 2;
        while (k <= mostSplit && extent > k * kFarTilePixels * 1.0001)
            k *= 2;
        level.small = k <= mostSplit;
        const double shrink = seen.wMost / seen.wLeast;
        if (block && level.small && extent / shrink >= 0.5 * k) {
            level.far = true;
            level.split = k;
            level.mipmapped = false;
        }
        return level;
    }
    level.far = true;
    // A texel for as many cells as fit in a pixel (give or take rounding), along each side
    // of the chunk; a tile of more than a pixel gets a texel of its own.
    auto shiftFor = [](double perCell, int cells) {
        int shift = 0;
        while ((1 << shift) < cells && perCell * (2 << shift) <= 1.0001)
            ++shift;
        return shift;
    };
    level.shiftX = shiftFor(seen.alongColumns, x1 - x0);
    level.shiftY = shiftFor(seen.alongRows, y1 - y0);
    level.finerX = level.shiftX > 0 && seen.alongColumns * (1 << (level.shiftX - 1)) >= 0.4;
    level.finerY = level.shiftY > 0 && seen.alongRows * (1 << (level.shiftY - 1)) >= 0.4;
    const int most = tmx::FarPictures::largestSide();
    while (((x1 - x0 + (1 << level.shiftX) - 1) >> level.shiftX) > most)
        ++level.shiftX;
    while (((y1 - y0 + (1 << level.shiftY) - 1) >> level.shiftY) > most)
        ++level.shiftY;
    if (!level.mipmapped) return level;
    // A texture's smaller levels are chosen by how many texels a pixel spans along its
    // longer way, which in perspective is across the rows: the first levels of a chunk whose
    // every pixel spans two texels or more are never sampled, and its picture starts at the
    // first one that is, the same texels as that level had.
    const int sideX = x1 - x0, sideY = y1 - y0;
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

bool TMXLayer::cellsReachView(int x0, int y0, int x1, int y1, const Mat4& toClip) const
{
    return tmx::cellsReachView(toClip, tileFootprint(), x0, y0, x1, y1);
}

V3F_C4B_T2F_Quad TMXLayer::farQuad(int x0, int y0, int x1, int y1, float u0, float v0, float u1, float v1, int& z) const
{
    // The cells, moved from their footprint on the grid to the middle of the tiles drawn for
    // them (a tile lies up and right of its cell's position), at the depth of the tiles there.
    const Vec2 origin = getPositionAt(Vec2::ZERO);
    const Vec2 across = getPositionAt(Vec2(1, 1)) - origin;
    const Vec2 shift =
        Vec2(_tileSet->_tileSize.width, _tileSet->_tileSize.height) / (2 * _contentScaleFactor) - across * 0.5f;
    const int W1 = static_cast<int>(_layerSize.width), H1 = static_cast<int>(_layerSize.height);
    tmx::TileFootprint depth;
    tmx::depthPlane(
        W1, H1, [this](const Vec2& pos) { return vertexZForTile(pos); }, depth);
    auto vertex = [&](int cx, int cy) {
        const Vec2 p = getPositionAt(Vec2(static_cast<float>(cx), static_cast<float>(cy))) + shift;
        const double vz = depth.zOrigin + (cx - 0.5) * depth.zPerColumn + (cy - 0.5) * depth.zPerRow;
        return Vec3(p.x, p.y, static_cast<float>(vz));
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
    // Drawn with the farthest back of its tiles' depths.
    z = std::min(std::min(vertexZForTile(Vec2(static_cast<float>(x0), static_cast<float>(y0))),
                          vertexZForTile(Vec2(static_cast<float>(x1 - 1), static_cast<float>(y0)))),
                 std::min(vertexZForTile(Vec2(static_cast<float>(x0), static_cast<float>(y1 - 1))),
                          vertexZForTile(Vec2(static_cast<float>(x1 - 1), static_cast<float>(y1 - 1)))));
    return quad;
}

tmx::CellRange TMXLayer::cellsInView(const Mat4& toClip) const
{
    return tmx::cellsInView(toClip, tileFootprint());
}

tmx::TileFootprint TMXLayer::tileFootprint() const
{
    tmx::TileFootprint footprint;
    footprint.origin = getPositionAt(Vec2::ZERO);
    footprint.columnStep = getPositionAt(Vec2(1, 0)) - footprint.origin;
    footprint.rowStep = getPositionAt(Vec2(0, 1)) - footprint.origin;
    // Tiles taller or wider than the grid reach into the view from cells outside it.
    footprint.reach = std::max(_largestTile.width, _largestTile.height) / _contentScaleFactor;
    const int W = static_cast<int>(_layerSize.width), H = static_cast<int>(_layerSize.height);
    tmx::depthPlane(
        W, H, [this](const Vec2& pos) { return vertexZForTile(pos); }, footprint);
    footprint.width = W;
    footprint.height = H;
    return footprint;
}

bool TMXLayer::isBlockOfTileDrawnFar(const Vec2& pos) const
{
    size_t chunk = 0;
    int block = 0;
    return blockOfTile(pos, chunk, block) && _far.isBlockDrawnFar(chunk, block);
}

int TMXLayer::getBlockOfTileSplit(const Vec2& pos) const
{
    size_t chunk = 0;
    int block = 0;
    return blockOfTile(pos, chunk, block) ? _far.blockSplit(chunk, block) : 0;
}

bool TMXLayer::blockOfTile(const Vec2& pos, size_t& chunk, int& block) const
{
    const int W = static_cast<int>(_layerSize.width), H = static_cast<int>(_layerSize.height);
    if (!(pos.x >= 0 && pos.y >= 0 && pos.x < W && pos.y < H) || _geometry.count() == 0) return false;
    const int x = static_cast<int>(pos.x), y = static_cast<int>(pos.y);
    chunk = _geometry.chunkOf(x, y);
    block = ((y % _geometry.chunkHeight()) / kBlockCells) * _geometry.blocksAcross() +
            (x % _geometry.chunkWidth()) / kBlockCells;
    return true;
}

bool TMXLayer::showFar(size_t index, const Level& level)
{
    int x0, y0, x1, y1;
    chunkCells(index, x0, y0, x1, y1);
    if (!_far.showChunk(index, x0, y0, x1, y1, level)) return false;
    // Far, its tiles' geometry is not needed.
    if (_geometry.isBuilt(index)) {
        _far.dropBlocks(index);
        _geometry.dropBuilt([index](size_t c) { return c == index; });
    }
    return true;
}

void TMXLayer::cullTiles(const tmx::CellRange& cells, const Mat4& toClip)
{
    // What was on screen draws nothing unless it is on screen again.
    _geometry.clearShown();
    _far.setCells(_tiles, static_cast<long long>(_layerSize.width),
                  static_cast<uint32_t>(std::max(0, _tileSet->_firstGid)));

    const int rowStart = cells.rowStart, rowEnd = cells.rowEnd;
    const int colStart = cells.columnStart, colEnd = cells.columnEnd;

    // The chunks in view get geometry; those more than one chunk away lose theirs.
    int cx0 = 0, cx1 = -1, cy0 = 0, cy1 = -1;
    if (_tiles && _geometry.count() > 0 && rowStart < rowEnd && colStart < colEnd) {
        cx0 = colStart / _geometry.chunkWidth();
        cx1 = (colEnd - 1) / _geometry.chunkWidth();
        cy0 = rowStart / _geometry.chunkHeight();
        cy1 = (rowEnd - 1) / _geometry.chunkHeight();
    }
    _geometry.dropBuilt([&](size_t c) {
        const int cx = static_cast<int>(c % static_cast<size_t>(_geometry.chunkColumns()));
        const int cy = static_cast<int>(c / static_cast<size_t>(_geometry.chunkColumns()));
        const bool near = cx1 >= cx0 && cx >= cx0 - 1 && cx <= cx1 + 1 && cy >= cy0 - 1 && cy <= cy1 + 1;
        if (!near) _far.dropBlocks(c);
        return !near;
    });
    // Far pictures go by the same rule.
    _far.beginCulling([&](size_t c) {
        const int cx = static_cast<int>(c % static_cast<size_t>(_geometry.chunkColumns()));
        const int cy = static_cast<int>(c / static_cast<size_t>(_geometry.chunkColumns()));
        return !(cx1 >= cx0 && cx >= cx0 - 1 && cx <= cx1 + 1 && cy >= cy0 - 1 && cy <= cy1 + 1);
    });
    const bool farLevel = cx1 >= cx0 && prepareFarLevel();
    const Size viewport = viewportPixels();

    // Every chunk in view draws, each through its own buffers, as far as the budget
    // allows: the chunks beside the view give up theirs first.
    const size_t budget = getGeometryBudget();
    const size_t mostChunkBytes = _geometry.mostChunkBytes();
    auto dropChunksOutOfView = [&]() {
        _geometry.dropBuilt([&](size_t c) {
            const int cx = static_cast<int>(c % static_cast<size_t>(_geometry.chunkColumns()));
            const int cy = static_cast<int>(c / static_cast<size_t>(_geometry.chunkColumns()));
            const bool out = !(cx >= cx0 && cx <= cx1 && cy >= cy0 && cy <= cy1);
            if (out) _far.dropBlocks(c);
            return out;
        });
    };
    bool ringDropped = false;
    int inView = 0, left = 0;
    std::vector<char> tiled(_geometry.count(), 0), pictured(_geometry.count(), 0);
    std::vector<char> blockInView;
    // Each chunk's level first, decided by the chunk's own part in view (tilted, its far rows
    // are pictures and its near ones tiles), so that the new pictures of one size share a
    // texture made for as many as there are.
    const int rangeColumns = std::max(0, cx1 - cx0 + 1);
    std::vector<Level> levels(static_cast<size_t>(rangeColumns) * std::max(0, cy1 - cy0 + 1));
    std::map<std::pair<int, int>, int> newPictures;
    const int blocksAcross = (_geometry.chunkWidth() + kBlockCells - 1) / kBlockCells;
    const int blocksDown = (_geometry.chunkHeight() + kBlockCells - 1) / kBlockCells;
    std::vector<Level> blockLevels;
    std::map<size_t, size_t> blockStart; // chunk -> its blocks' first level in blockLevels
    for (int cy = cy0; cy <= cy1; ++cy) {
        for (int cx = cx0; cx <= cx1; ++cx) {
            const size_t c = static_cast<size_t>(cy) * _geometry.chunkColumns() + cx;
            Level& level = levels[static_cast<size_t>(cy - cy0) * rangeColumns + (cx - cx0)];
            int x0, y0, x1, y1;
            chunkCells(c, x0, y0, x1, y1);
            if (!cellsReachView(std::max(x0, colStart), std::max(y0, rowStart), std::min(x1, colEnd),
                                std::min(y1, rowEnd), toClip)) {
                level.inView = false;
                continue;
            }
            level = chunkLevel(c, cells, toClip, viewport);
            if (farLevel && !level.far && level.inView && (level.mipmapped || level.small)) {
                // Near, in perspective or with tiles of a few pixels: its blocks whose tiles
                // are as small as the far level's (or its pictures of parts of tiles) draw as
                // pictures, the rest as tiles.
                const int xs = std::max(colStart, x0), xe = std::min(colEnd, x1);
                const int ys = std::max(rowStart, y0), ye = std::min(rowEnd, y1);
                blockStart[c] = blockLevels.size();
                // Seen straight on, a tile looks as large all over the chunk: one level for
                // all its blocks.
                const int mostSplit = _partsAllowed ? _mostSplit : 0;
                Level even;
                if (!level.mipmapped) even = cellsLevel(x0, y0, x1, y1, cells, toClip, viewport, mostSplit, true);
                for (int j = 0; j < blocksDown; ++j) {
                    for (int i = 0; i < blocksAcross; ++i) {
                        const int bx = x0 + i * kBlockCells, by = y0 + j * kBlockCells;
                        const int bx1 = std::min(x1, bx + kBlockCells), by1 = std::min(y1, by + kBlockCells);
                        Level block;
                        block.inView = bx < bx1 && by < by1 &&
                                       cellsReachView(std::max(xs, bx), std::max(ys, by), std::min(xe, bx1),
                                                      std::min(ye, by1), toClip);
                        if (block.inView)
                            block = level.mipmapped
                                        ? cellsLevel(bx, by, bx1, by1, cells, toClip, viewport, mostSplit, true)
                                        : even;
                        if (block.far && !block.mipmapped) {
                            const int w = tmx::FarPictures::pictureSide(bx1 - bx, block.shiftX, block.split);
                            const int h = tmx::FarPictures::pictureSide(by1 - by, block.shiftY, block.split);
                            if (_far.wantsBlockSlot(c, j * blocksAcross + i, w, h)) ++newPictures[{w, h}];
                        }
                        blockLevels.push_back(block);
                    }
                }
            }
            if (!farLevel || !level.far || level.mipmapped || _far.chunkFits(c, level)) continue;
            const int w = std::max(1, (x1 - x0 + (1 << level.shiftX) - 1) >> level.shiftX);
            const int h = std::max(1, (y1 - y0 + (1 << level.shiftY) - 1) >> level.shiftY);
            if (_far.wantsChunkSlot(c, w, h)) ++newPictures[{w, h}];
        }
    }
    for (int cy = cy0; cy <= cy1; ++cy) {
        for (int cx = cx0; cx <= cx1; ++cx) {
            const size_t c = static_cast<size_t>(cy) * _geometry.chunkColumns() + cx;
            ++inView;
            Level& level = levels[static_cast<size_t>(cy - cy0) * rangeColumns + (cx - cx0)];
            if (!level.inView) continue;
            if (level.far && !level.mipmapped) {
                int x0, y0, x1, y1;
                chunkCells(c, x0, y0, x1, y1);
                const int w = std::max(1, (x1 - x0 + (1 << level.shiftX) - 1) >> level.shiftX);
                const int h = std::max(1, (y1 - y0 + (1 << level.shiftY) - 1) >> level.shiftY);
                auto wanted = newPictures.find({w, h});
                // What is left to make, this one included, once the pages' free slots are used.
                if (wanted != newPictures.end()) level.expected = std::max(1, wanted->second--);
            }
            if (farLevel && level.far && showFar(c, level)) continue;
            const int x0 = cx * _geometry.chunkWidth(), y0 = cy * _geometry.chunkHeight();
            const int ys = std::max(rowStart, y0), ye = std::min(rowEnd, y0 + _geometry.chunkHeight());
            const int xs = std::max(colStart, x0), xe = std::min(colEnd, x0 + _geometry.chunkWidth());
            if (xs >= xe || ys >= ye) continue;
            // Blocks of cells beside the view or behind the eye are neither made nor drawn, as
            // a tilted view has much of a chunk in range there; the tiles stay in cell order,
            // so that tiles larger than their cells cover each other as they do in the map.
            blockInView.assign(static_cast<size_t>(blocksAcross) * blocksDown, 0);
            const auto levelsOfBlocks = blockStart.find(c);
            for (int j = (ys - y0) / kBlockCells; j <= (ye - 1 - y0) / kBlockCells; ++j) {
                for (int i = (xs - x0) / kBlockCells; i <= (xe - 1 - x0) / kBlockCells; ++i) {
                    const int b = j * blocksAcross + i;
                    if (levelsOfBlocks == blockStart.end()) {
                        const int bx = std::max(xs, x0 + i * kBlockCells), by = std::max(ys, y0 + j * kBlockCells);
                        const int bx1 = std::min(xe, x0 + (i + 1) * kBlockCells);
                        const int by1 = std::min(ye, y0 + (j + 1) * kBlockCells);
                        blockInView[static_cast<size_t>(b)] = cellsReachView(bx, by, bx1, by1, toClip);
                        continue;
                    }
                    Level& block = blockLevels[levelsOfBlocks->second + static_cast<size_t>(b)];
                    if (!block.inView) continue;
                    if (block.far && !block.mipmapped) {
                        const int bx = x0 + i * kBlockCells, by = y0 + j * kBlockCells;
                        const int bx1 = std::min(x0 + _geometry.chunkWidth(), bx + kBlockCells);
                        const int by1 = std::min(y0 + _geometry.chunkHeight(), by + kBlockCells);
                        int cx0b, cy0b, cx1b, cy1b;
                        chunkCells(c, cx0b, cy0b, cx1b, cy1b);
                        const int ex = std::min(bx1, cx1b), ey = std::min(by1, cy1b);
                        const int w = tmx::FarPictures::pictureSide(ex - bx, block.shiftX, block.split);
                        const int h = tmx::FarPictures::pictureSide(ey - by, block.shiftY, block.split);
                        auto wanted = newPictures.find({w, h});
                        if (wanted != newPictures.end()) block.expected = std::max(1, wanted->second--);
                        if (_far.showBlock(c, b, bx, by, ex, ey, block)) continue;
                    }
                    blockInView[static_cast<size_t>(b)] = 1;
                }
            }
            // A chunk whose blocks in view all drew as pictures draws no tiles: the quads it
            // made when nearer go with it, unless a chunk beside it keeps them.
            if (levelsOfBlocks != blockStart.end() &&
                std::find(blockInView.begin(), blockInView.end(), 1) == blockInView.end()) {
                pictured[c] = 1;
                continue;
            }
            // Only a chunk that draws tiles weighs against the budget.
            if (!_geometry.isBuilt(c) && _geometry.reserved() + mostChunkBytes > budget) {
                if (!ringDropped) dropChunksOutOfView();
                ringDropped = true;
                if (_geometry.reserved() + mostChunkBytes > budget) {
                    ++left;
                    continue;
                }
            }
            buildChunk(c, blockInView);
            tiled[c] = 1;
            _geometry.show(c, xs, ys, xe, ye, blockInView);
        }
    }
    // Geometry stays with the chunks drawn as tiles and those beside them (so that a view
    // moving over a chunk's edge does not make it again), however many chunks the range of
    // cells of a tilted or turned view spans: memory follows what is drawn.
    std::vector<char> keep(_geometry.count(), 0);
    for (size_t c = 0; c < tiled.size(); ++c) {
        if (!tiled[c]) continue;
        const int cx = static_cast<int>(c % static_cast<size_t>(_geometry.chunkColumns()));
        const int cy = static_cast<int>(c / static_cast<size_t>(_geometry.chunkColumns()));
        for (int ny = std::max(0, cy - 1); ny <= std::min(_geometry.chunkRows() - 1, cy + 1); ++ny)
            for (int nx = std::max(0, cx - 1); nx <= std::min(_geometry.chunkColumns() - 1, cx + 1); ++nx)
                keep[static_cast<size_t>(ny) * _geometry.chunkColumns() + nx] = 1;
    }
    _geometry.dropBuilt([&](size_t c) {
        // Its block pictures drawn this time stay.
        if (!keep[c] && !pictured[c]) _far.dropBlocks(c);
        return !keep[c];
    });
    if (left > 0 && !_budgetLogged) {
        log("FastTMXLayer: the view of layer '%s' covers %d chunks of tiles, whose geometry would pass the budget of "
            "%zu "
            "MiB; %d of them are drawn",
            _layerName.c_str(), inView, budget >> 20, inView - left);
        _budgetLogged = true;
    }
    _geometry.updateIndices(_textures.size());
    _far.finishCulling();
}

void TMXLayer::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // A layer made empty (by a script) has nothing to draw with.
    if (!_tileSet || !_texture) return;
    // A layer given another shape (by a script) is cut into chunks again.
    if (!(_layerSize.width == _builtSize.width && _layerSize.height == _builtSize.height)) {
        layoutChunks();
        _dirty = true;
    }
    // Culled through the projection too: a camera that moves, or a second camera's pass,
    // changes what is in view without touching the layer's transform.
    const Mat4 toClip = Director::getInstance()->getMatrix(MATRIX_STACK_PROJECTION) * transform;
    if (flags != 0 || _dirty || std::memcmp(toClip.m, _culledClip.m, sizeof toClip.m) != 0) {
        cullTiles(cellsInView(toClip), toClip);
        _culledClip = toClip;
        _dirty = false;
    }

    size_t index = 0;
    const auto add = [&](int z, GLuint texture, const BlendFunc& blend, Primitive* primitive) {
        if (index == _renderCommands.size()) _renderCommands.push_back(std::make_unique<PrimitiveCommand>());
        PrimitiveCommand* command = _renderCommands[index++].get();
        command->init(static_cast<float>(z), texture, getGLProgramState(), blend, primitive, transform);
        renderer->addCommand(command);
    };
    for (size_t c : _geometry.shownChunks())
        for (size_t t = 0; t < _textures.size(); ++t)
            for (const auto& entry : _geometry.primitives(c, t))
                if (entry.second->getCount() > 0)
                    add(entry.first, _textures[t]->getName(), BlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                        entry.second);
    // The pictures hold premultiplied means.
    for (const tmx::FarPictures::Draw& group : _far.blockDraws())
        add(group.z, group.texture, BlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA}, group.primitive);
    for (const tmx::FarPictures::Draw& group : _far.chunkDraws())
        add(group.z, group.texture, BlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA}, group.primitive);
}

// ---- tile access

bool TMXLayer::validCoordinate(const Vec2& pos, const char* operation) const
{
    if (!_tiles) {
        log("FastTMXLayer: %s on layer '%s', which has no tiles", operation, _layerName.c_str());
        return false;
    }
    return tmx::insideLayer(pos, _layerSize, "FastTMXLayer", operation, _layerName);
}

void TMXLayer::setCellValue(int cell, uint32_t value)
{
    if (_tiles[cell] == value) return;
    _tiles[cell] = value;
    // Only the cell's chunk is built again.
    const int W = static_cast<int>(_layerSize.width);
    size_t chunk = 0;
    int block = 0;
    if (W > 0 && blockOfTile(Vec2(static_cast<float>(cell % W), static_cast<float>(cell / W)), chunk, block)) {
        _geometry.markEdited(chunk);
        _far.markEdited(chunk, block);
    }
    _dirty = true;
}

uint32_t TMXLayer::getTileGIDAt(const Vec2& pos, uint32_t* flags) const
{
    if (!validCoordinate(pos, "getTileGIDAt")) return 0;
    const int cell = tmx::cellIndex(pos, _layerSize);
    uint32_t value = _tiles[cell];
    if (value == 0) {
        auto it = _spriteContainer.find(cell);
        if (it != _spriteContainer.end()) value = it->second.gid;
    }
    if (flags) *flags = value & kTMXFlipedAll;
    return value & kTMXFlippedMask;
}

Sprite* TMXLayer::getTileAt(const Vec2& pos)
{
    const uint32_t gid = getTileGIDAt(pos);
    if (gid == 0) return nullptr;
    const int cell = tmx::cellIndex(pos, _layerSize);
    auto it = _spriteContainer.find(cell);
    if (it != _spriteContainer.end()) return it->second.sprite;

    size_t slot = 0;
    Rect source;
    if (!tileSource(gid, slot, source)) return nullptr;
    const Rect rect(source.origin.x / _contentScaleFactor, source.origin.y / _contentScaleFactor,
                    source.size.width / _contentScaleFactor, source.size.height / _contentScaleFactor);
    Sprite* sprite = Sprite::createWithTexture(_textures[slot], rect, false);
    if (!sprite) return nullptr;
    sprite->setAnchorPoint(Vec2::ZERO);
    sprite->setPosition(getPositionAt(pos));
    sprite->setPositionZ(static_cast<float>(vertexZForTile(pos)));
    sprite->setOpacity(getOpacity());
    sprite->setTag(cell);
    addChild(sprite, cell, cell);
    _spriteContainer[cell] = SpriteTile{sprite, gid};
    setCellValue(cell, 0);
    return sprite;
}

void TMXLayer::removeTileAt(const Vec2& pos)
{
    if (getTileGIDAt(pos) == 0) return;
    const int cell = tmx::cellIndex(pos, _layerSize);
    setCellValue(cell, 0);
    auto it = _spriteContainer.find(cell);
    // Removal through removeChild also erases the entry.
    if (it != _spriteContainer.end()) it->second.sprite->removeFromParentAndCleanup(true);
}

void TMXLayer::setTileGID(uint32_t gid, const Vec2& pos, uint32_t flags)
{
    uint32_t currentFlags = 0;
    if (!validCoordinate(pos, "setTileGID")) return;
    const uint32_t current = getTileGIDAt(pos, &currentFlags);
    if (current == gid && currentFlags == flags) return;
    if (gid == 0) {
        removeTileAt(pos);
        return;
    }
    const uint32_t value = gid | flags;
    const int cell = tmx::cellIndex(pos, _layerSize);
    auto it = _spriteContainer.find(cell);
    if (current != 0 && it != _spriteContainer.end()) {
        Sprite* sprite = it->second.sprite;
        size_t slot = 0;
        Rect source;
        if (tileSource(gid, slot, source)) {
            const Rect rect(source.origin.x / _contentScaleFactor, source.origin.y / _contentScaleFactor,
                            source.size.width / _contentScaleFactor, source.size.height / _contentScaleFactor);
            if (sprite->getTexture() != _textures[slot]) sprite->setTexture(_textures[slot]);
            sprite->setTextureRect(rect, false, rect.size);
        }
        reorderChild(sprite, cell);
        if (flags) setupTileSprite(sprite, pos, value);
        it->second.gid = value;
        return;
    }
    setCellValue(cell, value);
}

void TMXLayer::removeChild(Node* child, bool cleanup)
{
    if (!child) return;
    auto it = _spriteContainer.find(child->getTag());
    if (it != _spriteContainer.end() && it->second.sprite == child) _spriteContainer.erase(it);
    Node::removeChild(child, cleanup);
}

} // namespace experimental
} // namespace talp
