#include "talp/effects/TMXMapHelpers.h"

#include <cmath>

#include "talp/foundation/NumberCast.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"
#include "talp/scene/Sprite.h"

namespace talp {
namespace tmx {

namespace {
// As many cells as the map reader gives a tile array.
constexpr long long kMaxLayerCells = 1 << 26;
} // namespace

Value findProperty(const ValueMap& properties, const std::string& name)
{
    auto it = properties.find(name);
    return it != properties.end() ? it->second : Value();
}

Value findProperty(const ValueMapIntKey& properties, int gid)
{
    auto it = properties.find(gid);
    return it != properties.end() ? it->second : Value();
}

TMXObjectGroup* findObjectGroup(const Vector<TMXObjectGroup*>& groups, const std::string& name)
{
    for (TMXObjectGroup* group : groups) {
        if (group && group->getGroupName() == name) return group;
    }
    return nullptr;
}

bool usableLayerSize(const Size& layerSize, const char* owner, const std::string& layerName)
{
    int width = 0, height = 0;
    const bool whole = toIntegerChecked(layerSize.width, width) && toIntegerChecked(layerSize.height, height) &&
                       width >= 0 && height >= 0 && width == layerSize.width && height == layerSize.height;
    if (!whole || static_cast<long long>(width) * height > kMaxLayerCells) {
        log("%s: layer '%s' has a size of %g x %g tiles, not a whole number of tiles it can hold; skipped", owner,
            layerName.c_str(), layerSize.width, layerSize.height);
        return false;
    }
    return true;
}

bool insideLayer(const Vec2& pos, const Size& layerSize, const char* owner, const char* operation,
                 const std::string& layerName)
{
    // Written so that a NaN coordinate is outside too.
    if (!(pos.x >= 0 && pos.y >= 0 && pos.x < layerSize.width && pos.y < layerSize.height)) {
        log("%s: %s at (%g, %g) is outside layer '%s'", owner, operation, pos.x, pos.y, layerName.c_str());
        return false;
    }
    return true;
}

Texture2D* loadTilesetTexture(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, const char* owner)
{
    const std::string path = tilesetInfo ? tilesetInfo->singleImagePath() : std::string();
    Texture2D* texture = nullptr;
    if (!path.empty()) texture = Director::getInstance()->getTextureCache()->addImage(path);
    if (!texture) {
        log("%s: layer '%s' has no tile-set image ('%s')", owner, layerInfo->_name.c_str(), path.c_str());
        return nullptr;
    }
    if (tilesetInfo->hasSeparateImages()) tilesetInfo->fillWholeImageRects(path, texture->getContentSizeInPixels());
    return texture;
}

Texture2D* loadTileImage(TMXTilesetInfo* tilesetInfo, const std::string& imagePath, TMXLayerInfo* layerInfo,
                         const char* owner)
{
    Texture2D* texture = imagePath.empty() ? nullptr : Director::getInstance()->getTextureCache()->addImage(imagePath);
    if (!texture) {
        log("%s: layer '%s' has no image '%s' of the tile set '%s'; its tiles are not drawn", owner,
            layerInfo->_name.c_str(), imagePath.c_str(), tilesetInfo->_name.c_str());
        return nullptr;
    }
    tilesetInfo->fillWholeImageRects(imagePath, texture->getContentSizeInPixels());
    return texture;
}

Vec2 layerOffset(int orientation, const Size& tileSize, const Vec2& offset)
{
    const float tw = tileSize.width, th = tileSize.height;
    switch (orientation) {
    case TMXOrientationOrtho:
        return Vec2(offset.x * tw, -(offset.y * th));
    case TMXOrientationIso:
        return Vec2(tw * 0.5f * (offset.x - offset.y), th * 0.5f * (-offset.x - offset.y));
    case TMXOrientationStaggered: {
        const float d = (toIntegerClamped<long long>(std::fabs(offset.y)) % 2 == 1) ? tw * 0.5f : 0.0f;
        return Vec2(offset.x * tw + d, -(offset.y * th) * 0.5f);
    }
    default:
        return Vec2::ZERO;
    }
}

int automaticVertexZ(int orientation, const Size& layerSize, const Vec2& pos)
{
    const float W = layerSize.width, H = layerSize.height;
    switch (orientation) {
    case TMXOrientationOrtho:
        return toIntegerClamped<int>(-(H - pos.y));
    case TMXOrientationIso:
        return toIntegerClamped<int>(-((W + H) - (pos.x + pos.y)));
    default:
        return 0;
    }
}

Rect scaledTileRect(const TMXTilesetInfo* tileset, uint32_t gid, float scale)
{
    const Rect rect = tileset->getRectForGID(gid);
    return Rect(rect.origin.x / scale, rect.origin.y / scale, rect.size.width / scale, rect.size.height / scale);
}

VertexZSetting readVertexZ(const ValueMap& properties)
{
    VertexZSetting setting;
    auto it = properties.find("tp_vertexz");
    if (it == properties.end()) return setting;
    setting.present = true;
    if (it->second.asString() == "automatic") {
        setting.automatic = true;
        auto alpha = properties.find("tp_alpha_func");
        if (alpha != properties.end()) setting.alphaValue = alpha->second.asFloat();
    } else {
        setting.value = it->second.asInt();
    }
    return setting;
}

void setupTileSprite(Sprite* sprite, const Vec2& position, float z, uint8_t opacity, uint32_t gid)
{
    sprite->setPosition(position);
    sprite->setPositionZ(z);
    sprite->setAnchorPoint(Vec2::ZERO);
    sprite->setOpacity(opacity);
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

} // namespace tmx
} // namespace talp
