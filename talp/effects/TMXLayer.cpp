#include "talp/effects/TMXLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "talp/foundation/Log.h"
#include "talp/foundation/Macros.h"
#include "talp/foundation/StringUtils.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureAtlas.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"

namespace talp {

namespace {
// The atlas addresses quads with 16-bit indices.
constexpr ssize_t kMaxAtlasQuads = 16384;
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

TMXLayer::~TMXLayer()
{
    TP_SAFE_RELEASE(_tileSet);
    TP_SAFE_RELEASE(_reusedTile);
    std::free(_tiles);
}

bool TMXLayer::initWithTilesetInfo(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    if (!layerInfo || !mapInfo) return false;
    Texture2D* texture = nullptr;
    if (tilesetInfo) texture = Director::getInstance()->getTextureCache()->addImage(tilesetInfo->_imagePath);
    if (!texture) {
        log("TMXLayer: layer '%s' has no tile-set image ('%s')", layerInfo->_name.c_str(),
            tilesetInfo ? tilesetInfo->_imagePath.c_str() : "");
        return false;
    }
    const Size& size = layerInfo->_layerSize;
    ssize_t capacity = static_cast<ssize_t>(size.width * size.height * 0.35f + 1);
    capacity = std::min(std::max<ssize_t>(capacity, 1), kMaxAtlasQuads);
    if (!SpriteBatchNode::initWithTexture(texture, capacity)) return false;

    _layerName = layerInfo->_name;
    _layerSize = size;
    _tiles = layerInfo->_tiles;
    _opacity = layerInfo->_opacity;
    _properties = layerInfo->getProperties();
    _contentScaleFactor = Director::getInstance()->getContentScaleFactor();
    setTileSet(tilesetInfo);
    _mapTileSize = mapInfo->getTileSize();
    _layerOrientation = mapInfo->getOrientation();

    const Vec2 offset = layerOffsetFor(layerInfo->_offset);
    setPosition(offset.x / _contentScaleFactor, offset.y / _contentScaleFactor);
    _atlasIndexArray.reserve(static_cast<size_t>(std::max(0.0f, size.width * size.height)));
    setContentSize(Size(_layerSize.width * _mapTileSize.width, _layerSize.height * _mapTileSize.height) /
                   _contentScaleFactor);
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

void TMXLayer::releaseMap()
{
    std::free(_tiles);
    _tiles = nullptr;
    _atlasIndexArray.clear();
    _atlasIndexArray.shrink_to_fit();
    _released = true;
}

std::string TMXLayer::getDescription() const
{
    return StringUtils::format("<TMXLayer | tag = %d, size = %d,%d>", _tag, static_cast<int>(_mapTileSize.width),
                               static_cast<int>(_mapTileSize.height));
}

Value TMXLayer::getProperty(const std::string& propertyName) const
{
    auto it = _properties.find(propertyName);
    return it != _properties.end() ? it->second : Value();
}

// ---- geometry

Vec2 TMXLayer::layerOffsetFor(const Vec2& offset) const
{
    const float tw = _mapTileSize.width, th = _mapTileSize.height;
    switch (_layerOrientation) {
    case TMXOrientationOrtho:
        return Vec2(offset.x * tw, -(offset.y * th));
    case TMXOrientationIso:
        return Vec2(tw * 0.5f * (offset.x - offset.y), th * 0.5f * (-offset.x - offset.y));
    case TMXOrientationStaggered: {
        const float d = (static_cast<int>(std::fabs(offset.y)) % 2 == 1) ? tw * 0.5f : 0.0f;
        return Vec2(offset.x * tw + d, -(offset.y * th) * 0.5f);
    }
    default:
        return Vec2::ZERO;
    }
}

Vec2 TMXLayer::getPositionAt(const Vec2& pos) const
{
    const float tw = _mapTileSize.width, th = _mapTileSize.height;
    const float W = _layerSize.width, H = _layerSize.height;
    Vec2 p;
    switch (_layerOrientation) {
    case TMXOrientationOrtho:
        p = Vec2(pos.x * tw, (H - pos.y - 1) * th);
        break;
    case TMXOrientationHex: {
        const int column = static_cast<int>(pos.x);
        const float d = (column >= 0 && column % 2 == 1) ? -th * 0.5f : 0.0f;
        p = Vec2(pos.x * tw * 3 * 0.25f, (H - pos.y - 1) * th + d);
        break;
    }
    case TMXOrientationIso:
        p = Vec2(tw * 0.5f * (W + pos.x - pos.y - 1), th * 0.5f * (2 * H - pos.x - pos.y - 2));
        break;
    case TMXOrientationStaggered: {
        const int row = static_cast<int>(pos.y);
        const float d = (row >= 0 && row % 2 == 1) ? tw * 0.5f : 0.0f;
        p = Vec2(pos.x * tw + d, (H - pos.y - 1) * th * 0.5f);
        break;
    }
    default:
        break;
    }
    return Vec2(p.x / _contentScaleFactor, p.y / _contentScaleFactor);
}

void TMXLayer::applyVertexZProperty()
{
    auto it = _properties.find("tp_vertexz");
    if (it == _properties.end()) return;
    if (it->second.asString() == "automatic") {
        _useAutomaticVertexZ = true;
        auto alpha = _properties.find("tp_alpha_func");
        const float alphaValue = alpha != _properties.end() ? alpha->second.asFloat() : 0.0f;
        setGLProgramState(
            GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST));
        if (GLProgram* program = getGLProgram()) {
            program->use();
            program->setUniformLocationWith1f(
                program->getUniformLocationForName(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE), alphaValue);
        }
    } else {
        _vertexZvalue = it->second.asInt();
    }
}

int TMXLayer::vertexZForTile(const Vec2& pos) const
{
    if (!_useAutomaticVertexZ) return _vertexZvalue;
    const float W = _layerSize.width, H = _layerSize.height;
    switch (_layerOrientation) {
    case TMXOrientationOrtho:
    case TMXOrientationStaggered:
        return static_cast<int>(-(H - pos.y));
    case TMXOrientationIso:
        return static_cast<int>(-(static_cast<int>(W + H) - (pos.x + pos.y)));
    default:
        return 0;
    }
}

Rect TMXLayer::tileRect(uint32_t gid, float scale) const
{
    Rect rect = _tileSet->getRectForGID(gid);
    return Rect(rect.origin.x / scale, rect.origin.y / scale, rect.size.width / scale, rect.size.height / scale);
}

// ---- set-up

void TMXLayer::setupTiles()
{
    Texture2D* texture = getTexture();
    _tileSet->_imageSize = texture->getContentSizeInPixels();
    // Neighbouring tiles of the sheet must not bleed into each other.
    texture->setAliasTexParameters();
    applyVertexZProperty();
    if (!_tiles) return;
    const int W = static_cast<int>(_layerSize.width), H = static_cast<int>(_layerSize.height);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const uint32_t gid = _tiles[x + y * W];
            if (gid != 0) appendTile(gid, Vec2(static_cast<float>(x), static_cast<float>(y)));
        }
    }
}

void TMXLayer::setupTileSprite(Sprite* sprite, const Vec2& pos, uint32_t gid)
{
    const Vec2 position = getPositionAt(pos);
    sprite->setPosition(position);
    sprite->setPositionZ(static_cast<float>(vertexZForTile(pos)));
    sprite->setAnchorPoint(Vec2::ZERO);
    sprite->setOpacity(_opacity);
    sprite->setFlippedX(false);
    sprite->setFlippedY(false);
    sprite->setRotation(0.0f);

    if (gid & kTMXTileDiagonalFlag) {
        // The diagonal flip swaps the axes: a quarter turn about the middle, mirrored as needed.
        sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
        const Size& size = sprite->getContentSize();
        sprite->setPosition(position.x + size.height * 0.5f, position.y + size.width * 0.5f);
        const uint32_t flags = gid & (kTMXTileHorizontalFlag | kTMXTileVerticalFlag);
        if (flags == kTMXTileHorizontalFlag) {
            sprite->setRotation(90.0f);
        } else if (flags == kTMXTileVerticalFlag) {
            sprite->setRotation(270.0f);
        } else if (flags == (kTMXTileHorizontalFlag | kTMXTileVerticalFlag)) {
            sprite->setRotation(90.0f);
            sprite->setFlippedX(true);
        } else {
            sprite->setRotation(270.0f);
            sprite->setFlippedX(true);
        }
    } else {
        if (gid & kTMXTileHorizontalFlag) sprite->setFlippedX(true);
        if (gid & kTMXTileVerticalFlag) sprite->setFlippedY(true);
    }
}

Sprite* TMXLayer::reusableTileFor(const Rect& rect)
{
    if (!_reusedTile) {
        _reusedTile = Sprite::createWithTexture(getTexture(), rect, false);
        _reusedTile->setBatchNode(this);
        _reusedTile->retain();
    } else {
        // Detached while its rectangle changes, so the quad it last wrote stays as it is.
        _reusedTile->setBatchNode(nullptr);
        _reusedTile->setTextureRect(rect, false, rect.size);
        _reusedTile->setBatchNode(this);
    }
    return _reusedTile;
}

void TMXLayer::appendTile(uint32_t gid, const Vec2& pos)
{
    const uint32_t number = gid & kTMXFlippedMask;
    if (number == 0 || number < static_cast<uint32_t>(_tileSet->_firstGid)) return;
    const int z = static_cast<int>(pos.x + pos.y * _layerSize.width);
    Sprite* tile = reusableTileFor(tileRect(gid, _contentScaleFactor));
    setupTileSprite(tile, pos, gid);
    const ssize_t before = _textureAtlas->getTotalQuads();
    insertQuadFromSprite(tile, static_cast<ssize_t>(_atlasIndexArray.size()));
    if (_textureAtlas->getTotalQuads() == before) {
        log("TMXLayer: layer '%s' has no atlas room for tile %d", _layerName.c_str(), z);
        return;
    }
    _atlasIndexArray.push_back(z);
}

ssize_t TMXLayer::atlasIndexForExistingTile(int tileIndex) const
{
    auto it = std::lower_bound(_atlasIndexArray.begin(), _atlasIndexArray.end(), tileIndex);
    if (it == _atlasIndexArray.end() || *it != tileIndex) return -1;
    return it - _atlasIndexArray.begin();
}

ssize_t TMXLayer::atlasIndexForNewTile(int tileIndex) const
{
    return std::upper_bound(_atlasIndexArray.begin(), _atlasIndexArray.end(), tileIndex) - _atlasIndexArray.begin();
}

void TMXLayer::insertTile(uint32_t gid, const Vec2& pos)
{
    const uint32_t number = gid & kTMXFlippedMask;
    if (number == 0 || number < static_cast<uint32_t>(_tileSet->_firstGid)) return;
    const int z = static_cast<int>(pos.x + pos.y * _layerSize.width);
    Sprite* tile = reusableTileFor(tileRect(gid, _contentScaleFactor));
    setupTileSprite(tile, pos, gid);
    const ssize_t index = atlasIndexForNewTile(z);
    const ssize_t before = _textureAtlas->getTotalQuads();
    insertQuadFromSprite(tile, index);
    if (_textureAtlas->getTotalQuads() == before) {
        log("TMXLayer: layer '%s' has no atlas room for tile %d", _layerName.c_str(), z);
        return;
    }
    _atlasIndexArray.insert(_atlasIndexArray.begin() + index, z);
    for (Node* child : _children) {
        auto* sprite = static_cast<Sprite*>(child);
        if (sprite->getAtlasIndex() >= index) sprite->setAtlasIndex(sprite->getAtlasIndex() + 1);
    }
    _tiles[z] = gid;
}

void TMXLayer::replaceTile(uint32_t gid, const Vec2& pos)
{
    const int z = static_cast<int>(pos.x + pos.y * _layerSize.width);
    const ssize_t index = atlasIndexForExistingTile(z);
    if (index < 0) return;
    Sprite* tile = reusableTileFor(tileRect(gid, _contentScaleFactor));
    setupTileSprite(tile, pos, gid);
    tile->setAtlasIndex(index);
    tile->setDirty(true);
    tile->updateTransform();
    _tiles[z] = gid;
}

// ---- tile access

bool TMXLayer::validCoordinate(const Vec2& pos, const char* operation) const
{
    if (_released || !_tiles) {
        log("TMXLayer: %s on layer '%s' after its tiles were released", operation, _layerName.c_str());
        return false;
    }
    if (pos.x < 0 || pos.y < 0 || pos.x >= _layerSize.width || pos.y >= _layerSize.height) {
        log("TMXLayer: %s at (%g, %g) is outside layer '%s'", operation, pos.x, pos.y, _layerName.c_str());
        return false;
    }
    return true;
}

uint32_t TMXLayer::getTileGIDAt(const Vec2& pos, uint32_t* flags) const
{
    if (!validCoordinate(pos, "getTileGIDAt")) return 0;
    const uint32_t value = _tiles[static_cast<int>(pos.x + pos.y * _layerSize.width)];
    if (flags) *flags = value & kTMXFlipedAll;
    return value & kTMXFlippedMask;
}

Sprite* TMXLayer::getTileAt(const Vec2& pos)
{
    if (!validCoordinate(pos, "getTileAt")) return nullptr;
    const int z = static_cast<int>(pos.x + pos.y * _layerSize.width);
    const uint32_t gid = _tiles[z];
    if ((gid & kTMXFlippedMask) == 0) return nullptr;
    if (auto* existing = static_cast<Sprite*>(getChildByTag(z))) return existing;
    const ssize_t index = atlasIndexForExistingTile(z);
    if (index < 0) return nullptr;

    Sprite* tile = Sprite::createWithTexture(getTexture(), tileRect(gid, _contentScaleFactor), false);
    tile->setBatchNode(this);
    setupTileSprite(tile, pos, gid);
    addSpriteWithoutQuad(tile, static_cast<int>(index), z);
    tile->setDirty(true);
    return tile;
}

void TMXLayer::setTileGID(uint32_t gid, const Vec2& pos, uint32_t flags)
{
    if (!validCoordinate(pos, "setTileGID")) return;
    uint32_t currentFlags = 0;
    const uint32_t current = getTileGIDAt(pos, &currentFlags);
    if (current == gid && currentFlags == flags) return;
    if (gid == 0) {
        removeTileAt(pos);
        return;
    }
    const uint32_t value = gid | flags;
    const int z = static_cast<int>(pos.x + pos.y * _layerSize.width);
    if (current == 0) {
        insertTile(value, pos);
        return;
    }
    if (auto* sprite = static_cast<Sprite*>(getChildByTag(z))) {
        const Rect rect = tileRect(gid, _contentScaleFactor);
        sprite->setTextureRect(rect, false, rect.size);
        if (flags) setupTileSprite(sprite, pos, value);
        _tiles[z] = value;
    } else {
        replaceTile(value, pos);
    }
}

void TMXLayer::removeTileAt(const Vec2& pos)
{
    if (!validCoordinate(pos, "removeTileAt")) return;
    const int z = static_cast<int>(pos.x + pos.y * _layerSize.width);
    if ((_tiles[z] & kTMXFlippedMask) == 0) return;
    const ssize_t index = atlasIndexForExistingTile(z);
    _tiles[z] = 0;
    if (index < 0) return;
    _atlasIndexArray.erase(_atlasIndexArray.begin() + index);
    if (auto* sprite = static_cast<Sprite*>(getChildByTag(z))) {
        SpriteBatchNode::removeChild(sprite, true);
        return;
    }
    _textureAtlas->removeQuadAtIndex(index);
    for (Node* child : _children) {
        auto* sprite = static_cast<Sprite*>(child);
        if (sprite->getAtlasIndex() >= index) sprite->setAtlasIndex(sprite->getAtlasIndex() - 1);
    }
}

// ---- children

void TMXLayer::addChild(Node* /*child*/, int /*zOrder*/, int /*tag*/)
{
    log("TMXLayer: addChild is not supported; use setTileGID or getTileAt");
}

void TMXLayer::removeChild(Node* child, bool cleanup)
{
    auto* sprite = dynamic_cast<Sprite*>(child);
    if (!sprite || sprite->getParent() != this) return;
    const ssize_t index = sprite->getAtlasIndex();
    if (!_released && _tiles && index >= 0 && index < static_cast<ssize_t>(_atlasIndexArray.size())) {
        _tiles[_atlasIndexArray[static_cast<size_t>(index)]] = 0;
        _atlasIndexArray.erase(_atlasIndexArray.begin() + index);
    }
    SpriteBatchNode::removeChild(sprite, cleanup);
}

} // namespace talp
