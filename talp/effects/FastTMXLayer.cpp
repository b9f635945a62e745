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

namespace {
// Indices are 16-bit: quads past this one can't be addressed.
constexpr int kMaxQuads = 16384;
} // namespace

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
    TP_SAFE_RELEASE(_vData);
    TP_SAFE_RELEASE(_vertexBuffer);
    TP_SAFE_RELEASE(_indexBuffer);
    for (auto& entry : _primitives)
        TP_SAFE_RELEASE(entry.second);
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

void TMXLayer::rebuildQuads()
{
    const int W = static_cast<int>(_layerSize.width), H = static_cast<int>(_layerSize.height);
    const size_t cells = static_cast<size_t>(std::max(0, W) * std::max(0, H));
    const float tw = _tileSet->_tileSize.width / _contentScaleFactor;
    const float th = _tileSet->_tileSize.height / _contentScaleFactor;
    const float texW = _tileSet->_imageSize.width, texH = _tileSet->_imageSize.height;

    _totalQuads.assign(cells, V3F_C4B_T2F_Quad());
    _indices.assign(6 * cells, 0);
    _tileToQuadIndex.assign(cells, -1);
    _indicesVertexZOffsets.clear();

    int q = 0;
    for (int y = 0; y < H && _tiles; ++y) {
        for (int x = 0; x < W; ++x) {
            const int cell = x + y * W;
            const uint32_t gid = _tiles[cell];
            if (gid == 0) continue;
            _tileToQuadIndex[cell] = q;
            const Vec2 tile(static_cast<float>(x), static_cast<float>(y));
            const Vec2 p = getPositionAt(tile);
            const float z = static_cast<float>(vertexZForTile(tile));
            ++_indicesVertexZOffsets[static_cast<int>(z)];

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

            V3F_C4B_T2F_Quad& quad = _totalQuads[static_cast<size_t>(q)];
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
            ++q;
        }
    }
    if (q > kMaxQuads)
        log("FastTMXLayer: layer '%s' has %d tiles; only the first %d can be drawn", _layerName.c_str(), q, kMaxQuads);

    int start = 0;
    for (auto& entry : _indicesVertexZOffsets) {
        const int count = entry.second;
        entry.second = start;
        start += count;
    }
    updateVertexBuffer();
    _quadsDirty = false;
}

void TMXLayer::updateVertexBuffer()
{
    GL::bindVAO(0);
    if (_totalQuads.empty()) return;
    if (!_vData) {
        _vertexBuffer = VertexBuffer::create(sizeof(V3F_C4B_T2F), 4 * static_cast<int>(_totalQuads.size()));
        _vData = VertexData::create();
        if (!_vertexBuffer || !_vData) {
            log("FastTMXLayer: couldn't create the vertex buffer of layer '%s'", _layerName.c_str());
            _vertexBuffer = nullptr;
            _vData = nullptr;
            return;
        }
        _vertexBuffer->retain();
        _vData->retain();
        auto addStream = [this](int semantic, int type, int size, int offset, bool normalize) {
            StreamAttribute attribute;
            attribute.normalize = normalize;
            attribute.semantic = semantic;
            attribute.type = type;
            attribute.size = size;
            attribute.offset = offset;
            _vData->setStream(_vertexBuffer, attribute);
        };
        addStream(GLProgram::VERTEX_ATTRIB_POSITION, GL_FLOAT, 3, offsetof(V3F_C4B_T2F, vertices), false);
        addStream(GLProgram::VERTEX_ATTRIB_COLOR, GL_UNSIGNED_BYTE, 4, offsetof(V3F_C4B_T2F, colors), true);
        addStream(GLProgram::VERTEX_ATTRIB_TEX_COORD, GL_FLOAT, 2, offsetof(V3F_C4B_T2F, texCoords), false);
    }
    _vertexBuffer->updateVertices(_totalQuads.data(), 4 * static_cast<int>(_totalQuads.size()), 0);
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

    _indicesVertexZNumber.clear();
    for (const auto& entry : _indicesVertexZOffsets)
        _indicesVertexZNumber[entry.first] = entry.second;

    const int W = static_cast<int>(_layerSize.width), H = static_cast<int>(_layerSize.height);
    // A zero tile size leaves the view rectangle infinite or NaN here.
    const int rowStart = std::max(0, toIntegerClamped<int>(rect.origin.y - oy));
    const int rowEnd = toIntegerClamped<int>(std::min(_layerSize.height, rect.origin.y + rect.size.height + oy));
    const int colStart = std::max(0, toIntegerClamped<int>(rect.origin.x - ox));
    const int colEnd = toIntegerClamped<int>(std::min(_layerSize.width, rect.origin.x + rect.size.width + ox));
    for (int y = rowStart; y < rowEnd && y < H; ++y) {
        for (int x = colStart; x < colEnd && x < W; ++x) {
            const int cell = x + y * W;
            if (!_tiles || _tiles[cell] == 0) continue;
            const int q = _tileToQuadIndex[static_cast<size_t>(cell)];
            if (q < 0 || q >= kMaxQuads) continue;
            auto slot = _indicesVertexZNumber.find(vertexZForTile(Vec2(static_cast<float>(x), static_cast<float>(y))));
            if (slot == _indicesVertexZNumber.end()) continue;
            const int s = slot->second++;
            uint16_t* out = &_indices[static_cast<size_t>(6 * s)];
            const uint16_t base = static_cast<uint16_t>(4 * q);
            out[0] = base;
            out[1] = static_cast<uint16_t>(base + 1);
            out[2] = static_cast<uint16_t>(base + 2);
            out[3] = static_cast<uint16_t>(base + 3);
            out[4] = static_cast<uint16_t>(base + 2);
            out[5] = static_cast<uint16_t>(base + 1);
        }
    }

    for (const auto& entry : _indicesVertexZOffsets) {
        auto it = _indicesVertexZNumber.find(entry.first);
        if (it == _indicesVertexZNumber.end()) continue;
        it->second -= entry.second;
        if (it->second == 0) _indicesVertexZNumber.erase(it);
    }
}

void TMXLayer::updateIndexBuffer()
{
    if (_indices.empty()) return;
    if (!_indexBuffer) {
        _indexBuffer =
            IndexBuffer::create(IndexBuffer::IndexType::INDEX_TYPE_SHORT_16, static_cast<int>(_indices.size()));
        if (!_indexBuffer) return;
        _indexBuffer->retain();
    }
    _indexBuffer->updateIndices(_indices.data(), static_cast<int>(_indices.size()), 0);
}

void TMXLayer::updatePrimitives()
{
    if (!_vData || !_indexBuffer) return;
    for (auto& entry : _primitives) {
        // A group with nothing on screen draws nothing: its old range may now hold other tiles.
        if (_indicesVertexZNumber.find(entry.first) == _indicesVertexZNumber.end()) entry.second->setCount(0);
    }
    for (const auto& entry : _indicesVertexZNumber) {
        auto offset = _indicesVertexZOffsets.find(entry.first);
        if (offset == _indicesVertexZOffsets.end()) continue;
        Primitive*& primitive = _primitives[entry.first];
        if (!primitive) {
            primitive = Primitive::create(_vData, _indexBuffer, GL_TRIANGLES);
            if (!primitive) {
                _primitives.erase(entry.first);
                continue;
            }
            primitive->retain();
        }
        primitive->setStart(6 * offset->second);
        primitive->setCount(6 * entry.second);
    }
}

void TMXLayer::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (_quadsDirty) rebuildQuads();
    if (flags != 0 || _dirty) {
        const Size& win = Director::getInstance()->getWinSize();
        const Rect screen = applyTransformToRect(Rect(0, 0, win.width, win.height), transform.getInversed());
        cullTiles(screen);
        updateIndexBuffer();
        updatePrimitives();
        _dirty = false;
    }
    while (_renderCommands.size() < _primitives.size())
        _renderCommands.push_back(std::make_unique<PrimitiveCommand>());

    size_t index = 0;
    for (const auto& entry : _primitives) {
        if (entry.second->getCount() <= 0) continue;
        PrimitiveCommand* command = _renderCommands[index++].get();
        command->init(static_cast<float>(entry.first), _texture->getName(), getGLProgramState(),
                      BlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}, entry.second, transform);
        renderer->addCommand(command);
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
