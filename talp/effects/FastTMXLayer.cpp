#include "talp/effects/FastTMXLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "talp/effects/TMXMapHelpers.h"
#include "talp/foundation/AffineTransform.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/Macros.h"
#include "talp/foundation/NumberCast.h"
#include "talp/foundation/StringUtils.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramCache.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/IndexBuffer.h"
#include "talp/render/Primitive.h"
#include "talp/render/PrimitiveCommand.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/render/VertexBuffer.h"
#include "talp/render/VertexData.h"
#include "talp/scene/Director.h"
#include "talp/scene/Sprite.h"

namespace talp {
namespace experimental {

constexpr int TMXLayer::kChunkCells;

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

TMXLayer::TMXLayer() {}

TMXLayer::~TMXLayer()
{
    TP_SAFE_RELEASE(_tileSet);
    TP_SAFE_RELEASE(_texture);
    for (Chunk& chunk : _chunks)
        releaseBuffers(chunk);
    std::free(_tiles);
}

bool TMXLayer::initWithTilesetInfo(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    if (!layerInfo || !mapInfo) return false;
    if (!tmx::usableLayerSize(layerInfo->_layerSize, "FastTMXLayer", layerInfo->_name)) return false;
    _texture = tmx::loadTilesetTexture(tilesetInfo, layerInfo, "FastTMXLayer");
    if (!_texture) return false;
    _texture->retain();
    _contentScaleFactor = Director::getInstance()->getContentScaleFactor();
    _layerName = layerInfo->_name;
    _layerSize = layerInfo->_layerSize;
    _tiles = layerInfo->_tiles;
    _properties = layerInfo->getProperties();
    _quadsDirty = true;
    setOpacity(layerInfo->_opacity);
    setTileSet(tilesetInfo);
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
    _tileSet->_imageSize = _texture->getContentSizeInPixels();
    // Neighbouring tiles of the sheet must not bleed into each other.
    _texture->setAliasTexParameters();
    applyVertexZProperty();
}

void TMXLayer::setupTileSprite(Sprite* sprite, const Vec2& pos, uint32_t gid)
{
    tmx::setupTileSprite(sprite, getPositionAt(pos), static_cast<float>(vertexZForTile(pos)), getOpacity(), gid);
}

// ---- geometry buffers

namespace {
const std::vector<V3F_C4B_T2F_Quad> kNoQuads;
const std::vector<uint16_t> kNoIndices;
const std::map<int, Primitive*> kNoPrimitives;
} // namespace

const std::vector<V3F_C4B_T2F_Quad>& TMXLayer::getQuads(size_t chunk) const
{
    return chunk < _chunks.size() ? _chunks[chunk].quads : kNoQuads;
}

const std::vector<uint16_t>& TMXLayer::getIndices(size_t chunk) const
{
    return chunk < _chunks.size() ? _chunks[chunk].indices : kNoIndices;
}

const std::map<int, Primitive*>& TMXLayer::getPrimitives(size_t chunk) const
{
    return chunk < _chunks.size() ? _chunks[chunk].primitives : kNoPrimitives;
}

void TMXLayer::releaseBuffers(Chunk& chunk)
{
    for (auto& entry : chunk.primitives)
        TP_SAFE_RELEASE(entry.second);
    chunk.primitives.clear();
    TP_SAFE_RELEASE_NULL(chunk.vertexData);
    TP_SAFE_RELEASE_NULL(chunk.vertexBuffer);
    TP_SAFE_RELEASE_NULL(chunk.indexBuffer);
}

void TMXLayer::rebuildQuads()
{
    const int W = static_cast<int>(_layerSize.width), H = static_cast<int>(_layerSize.height);
    const long long cells = static_cast<long long>(std::max(0, W)) * std::max(0, H);
    if (cells != _builtCells) {
        for (Chunk& chunk : _chunks)
            releaseBuffers(chunk);
        _chunks.clear();
        _shownChunks.clear();
        _chunks.resize(static_cast<size_t>((cells + kChunkCells - 1) / kChunkCells));
        _tileToQuadIndex.assign(static_cast<size_t>(cells), -1);
        _builtCells = cells;
    }
    for (size_t c = 0; c < _chunks.size(); ++c) {
        if (_chunks[c].quadsDirty) rebuildChunk(c);
    }
    _quadsDirty = false;
    _dirty = true;
}

void TMXLayer::rebuildChunk(size_t index)
{
    Chunk& chunk = _chunks[index];
    chunk.quadsDirty = false;
    const int W = static_cast<int>(_layerSize.width);
    const float tw = _tileSet->_tileSize.width / _contentScaleFactor;
    const float th = _tileSet->_tileSize.height / _contentScaleFactor;
    const float texW = _tileSet->_imageSize.width, texH = _tileSet->_imageSize.height;
    const long long first = static_cast<long long>(index) * kChunkCells;
    const long long end = std::min(_builtCells, first + kChunkCells);

    chunk.quads.clear();
    chunk.quadZ.clear();
    chunk.quads.reserve(static_cast<size_t>(end - first));
    chunk.quadZ.reserve(static_cast<size_t>(end - first));
    for (long long cell = first; cell < end; ++cell) {
        const uint32_t gid = _tiles ? _tiles[cell] : 0;
        if (gid == 0) {
            _tileToQuadIndex[static_cast<size_t>(cell)] = -1;
            continue;
        }
        _tileToQuadIndex[static_cast<size_t>(cell)] = static_cast<int>(chunk.quads.size());
        const Vec2 tile(static_cast<float>(cell % W), static_cast<float>(cell / W));
        const Vec2 p = getPositionAt(tile);
        const int vertexZ = vertexZForTile(tile);
        const float z = static_cast<float>(vertexZ);

        float x0 = p.x, y0 = p.y, x1, y1;
        const bool diagonal = gid & kTMXTileDiagonalFlag;
        if (diagonal) {
            x1 = p.x + th;
            y1 = p.y + tw;
        } else {
            x1 = p.x + tw;
            y1 = p.y + th;
        }
        if (gid & kTMXTileVerticalFlag) std::swap(y0, y1);
        if (gid & kTMXTileHorizontalFlag) std::swap(x0, x1);

        V3F_C4B_T2F_Quad quad;
        if (diagonal) {
            quad.bl.vertices = Vec3(x0, y1, z);
            quad.br.vertices = Vec3(x0, y0, z);
            quad.tl.vertices = Vec3(x1, y1, z);
            quad.tr.vertices = Vec3(x1, y0, z);
        } else {
            quad.bl.vertices = Vec3(x0, y1, z);
            quad.br.vertices = Vec3(x1, y1, z);
            quad.tl.vertices = Vec3(x0, y0, z);
            quad.tr.vertices = Vec3(x1, y0, z);
        }
        const Rect r = _tileSet->getRectForGID(gid);
        const float u0 = texW > 0 ? r.origin.x / texW : 0.0f;
        const float v0 = texH > 0 ? r.origin.y / texH : 0.0f;
        const float u1 = texW > 0 ? u0 + r.size.width / texW : 0.0f;
        const float v1 = texH > 0 ? v0 + r.size.height / texH : 0.0f;
        quad.bl.texCoords = Tex2F(u0, v0);
        quad.br.texCoords = Tex2F(u1, v0);
        quad.tl.texCoords = Tex2F(u0, v1);
        quad.tr.texCoords = Tex2F(u1, v1);
        const Color4B white(255, 255, 255, 255);
        quad.bl.colors = quad.br.colors = quad.tl.colors = quad.tr.colors = white;
        chunk.quads.push_back(quad);
        chunk.quadZ.push_back(vertexZ);
    }
    chunk.indices.assign(6 * chunk.quads.size(), 0);
    if (!uploadChunk(chunk)) {
        // Drawn without buffers it would show nothing: one line for the layer.
        if (!_bufferFailureLogged)
            log("FastTMXLayer: couldn't create the buffers of layer '%s'; some of its tiles are not drawn",
                _layerName.c_str());
        _bufferFailureLogged = true;
        chunk.quads.clear();
        chunk.quadZ.clear();
        chunk.indices.clear();
        for (long long cell = first; cell < end; ++cell)
            _tileToQuadIndex[static_cast<size_t>(cell)] = -1;
    }
}

bool TMXLayer::uploadChunk(Chunk& chunk)
{
    GL::bindVAO(0);
    const int vertices = 4 * static_cast<int>(chunk.quads.size());
    // Buffers of another size are made anew, with the primitives over them.
    if (chunk.vertexBuffer && chunk.vertexBuffer->getVertexCount() != vertices) releaseBuffers(chunk);
    if (vertices == 0) return true;
    if (!chunk.vertexBuffer) {
        chunk.vertexBuffer = VertexBuffer::create(sizeof(V3F_C4B_T2F), vertices);
        chunk.vertexData = VertexData::create();
        chunk.indexBuffer =
            IndexBuffer::create(IndexBuffer::IndexType::INDEX_TYPE_SHORT_16, static_cast<int>(chunk.indices.size()));
        TP_SAFE_RETAIN(chunk.vertexBuffer);
        TP_SAFE_RETAIN(chunk.vertexData);
        TP_SAFE_RETAIN(chunk.indexBuffer);
        if (!chunk.vertexBuffer || !chunk.vertexData || !chunk.indexBuffer) {
            releaseBuffers(chunk);
            return false;
        }
        auto addStream = [&chunk](int semantic, int type, int size, int offset, bool normalize) {
            StreamAttribute attribute;
            attribute.normalize = normalize;
            attribute.semantic = semantic;
            attribute.type = type;
            attribute.size = size;
            attribute.offset = offset;
            chunk.vertexData->setStream(chunk.vertexBuffer, attribute);
        };
        addStream(GLProgram::VERTEX_ATTRIB_POSITION, GL_FLOAT, 3, offsetof(V3F_C4B_T2F, vertices), false);
        addStream(GLProgram::VERTEX_ATTRIB_COLOR, GL_UNSIGNED_BYTE, 4, offsetof(V3F_C4B_T2F, colors), true);
        addStream(GLProgram::VERTEX_ATTRIB_TEX_COORD, GL_FLOAT, 2, offsetof(V3F_C4B_T2F, texCoords), false);
    }
    chunk.vertexBuffer->updateVertices(chunk.quads.data(), vertices, 0);
    return true;
}

void TMXLayer::cullTiles(const Rect& visibleRect)
{
    const float mw = _mapTileSize.width / _contentScaleFactor;
    const float mh = _mapTileSize.height / _contentScaleFactor;
    const float tw = _tileSet->_tileSize.width / _contentScaleFactor;
    const float th = _tileSet->_tileSize.height / _contentScaleFactor;
    const float m = std::max(tw, th);
    const Mat4 nodeToTile = _tileToNodeTransform.getInversed();

    Rect rect = applyTransformToRect(visibleRect, nodeToTile);
    rect.origin.y += 1;
    rect.size.width = std::ceil(rect.origin.x + rect.size.width) - std::floor(rect.origin.x);
    rect.size.height = std::ceil(rect.origin.y + rect.size.height) - std::floor(rect.origin.y);
    rect.origin.x = std::floor(rect.origin.x);
    rect.origin.y = std::floor(rect.origin.y);

    // Tiles taller or wider than the grid reach into the view from cells outside it.
    int ox = 0, oy = 0;
    if (_layerOrientation == TMXOrientationOrtho) {
        ox = std::max(0, toIntegerClamped<int>(std::ceil(m / mw) - 1));
        oy = std::max(0, toIntegerClamped<int>(std::ceil(m / mh) - 1));
    } else if (_layerOrientation == TMXOrientationIso) {
        const Rect extra = applyTransformToRect(Rect(0, 0, std::max(0.0f, m - mw), std::max(0.0f, m - mh)), nodeToTile);
        ox = toIntegerClamped<int>(std::ceil(extra.origin.x + extra.size.width) - std::floor(extra.origin.x));
        oy = toIntegerClamped<int>(std::ceil(extra.origin.y + extra.size.height) - std::floor(extra.origin.y));
    }

    // What was on screen draws nothing unless it is on screen again.
    for (size_t c : _shownChunks) {
        Chunk& chunk = _chunks[c];
        chunk.shown = false;
        chunk.visible.clear();
        for (auto& entry : chunk.primitives)
            entry.second->setCount(0);
    }
    _shownChunks.clear();

    const int W = static_cast<int>(_layerSize.width), H = static_cast<int>(_layerSize.height);
    // A zero tile size leaves the view rectangle infinite or NaN here.
    const int rowStart = std::max(0, toIntegerClamped<int>(rect.origin.y - oy));
    const int rowEnd = toIntegerClamped<int>(std::min(_layerSize.height, rect.origin.y + rect.size.height + oy));
    const int colStart = std::max(0, toIntegerClamped<int>(rect.origin.x - ox));
    const int colEnd = toIntegerClamped<int>(std::min(_layerSize.width, rect.origin.x + rect.size.width + ox));
    for (int y = rowStart; y < rowEnd && y < H && _tiles; ++y) {
        for (int x = colStart; x < colEnd && x < W; ++x) {
            const long long cell = static_cast<long long>(y) * W + x;
            if (cell >= _builtCells || _tiles[cell] == 0) continue;
            const int q = _tileToQuadIndex[static_cast<size_t>(cell)];
            if (q < 0) continue;
            const size_t c = static_cast<size_t>(cell / kChunkCells);
            Chunk& chunk = _chunks[c];
            if (!chunk.shown) {
                chunk.shown = true;
                chunk.visible.clear();
                _shownChunks.push_back(c);
            }
            chunk.visible.emplace_back(chunk.quadZ[static_cast<size_t>(q)], q);
        }
    }
    // Cells were walked in ascending order, so the chunks are listed in it too.
    for (size_t c : _shownChunks)
        updateChunkIndices(_chunks[c]);
}

void TMXLayer::updateChunkIndices(Chunk& chunk)
{
    if (!chunk.indexBuffer || !chunk.vertexData) return;
    // Grouped by vertex z, each group in cell order; one z throughout is the usual case.
    auto byZ = [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first < b.first; };
    if (!std::is_sorted(chunk.visible.begin(), chunk.visible.end(), byZ))
        std::stable_sort(chunk.visible.begin(), chunk.visible.end(), byZ);
    for (auto& entry : chunk.primitives)
        entry.second->setCount(0);
    size_t slot = 0;
    while (slot < chunk.visible.size()) {
        const int z = chunk.visible[slot].first;
        const size_t groupStart = slot;
        for (; slot < chunk.visible.size() && chunk.visible[slot].first == z; ++slot) {
            uint16_t* out = &chunk.indices[6 * slot];
            const uint16_t base = static_cast<uint16_t>(4 * chunk.visible[slot].second);
            out[0] = base;
            out[1] = static_cast<uint16_t>(base + 1);
            out[2] = static_cast<uint16_t>(base + 2);
            out[3] = static_cast<uint16_t>(base + 3);
            out[4] = static_cast<uint16_t>(base + 2);
            out[5] = static_cast<uint16_t>(base + 1);
        }
        Primitive*& primitive = chunk.primitives[z];
        if (!primitive) {
            primitive = Primitive::create(chunk.vertexData, chunk.indexBuffer, GL_TRIANGLES);
            if (!primitive) {
                chunk.primitives.erase(z);
                continue;
            }
            primitive->retain();
        }
        primitive->setStart(static_cast<int>(6 * groupStart));
        primitive->setCount(static_cast<int>(6 * (slot - groupStart)));
    }
    // Only the part on screen goes to the GPU.
    if (!chunk.visible.empty())
        chunk.indexBuffer->updateIndices(chunk.indices.data(), static_cast<int>(6 * chunk.visible.size()), 0);
}

void TMXLayer::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // A layer made empty (by a script) has nothing to draw with.
    if (!_tileSet || !_texture) return;
    const long long cells = static_cast<long long>(std::max(0, static_cast<int>(_layerSize.width))) *
                            std::max(0, static_cast<int>(_layerSize.height));
    if (_quadsDirty || cells != _builtCells) rebuildQuads();
    if (flags != 0 || _dirty) {
        const Size& win = Director::getInstance()->getWinSize();
        const Rect screen = applyTransformToRect(Rect(0, 0, win.width, win.height), transform.getInversed());
        cullTiles(screen);
        _dirty = false;
    }

    size_t index = 0;
    for (size_t c : _shownChunks) {
        for (const auto& entry : _chunks[c].primitives) {
            if (entry.second->getCount() <= 0) continue;
            if (index == _renderCommands.size()) _renderCommands.push_back(std::make_unique<PrimitiveCommand>());
            PrimitiveCommand* command = _renderCommands[index++].get();
            command->init(static_cast<float>(entry.first), _texture->getName(), getGLProgramState(),
                          BlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}, entry.second, transform);
            renderer->addCommand(command);
        }
    }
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
    const size_t chunk = static_cast<size_t>(cell / kChunkCells);
    if (chunk < _chunks.size()) _chunks[chunk].quadsDirty = true;
    _quadsDirty = true;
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

    const Rect rect = tmx::scaledTileRect(_tileSet, gid, _contentScaleFactor);
    Sprite* sprite = Sprite::createWithTexture(_texture, rect, false);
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
        const Rect rect = tmx::scaledTileRect(_tileSet, gid, _contentScaleFactor);
        sprite->setTextureRect(rect, false, rect.size);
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
