/*
 * Draws a sprite that follows a bone. The offset from the bone is captured in _skinTransform by
 * setSkinData, and updateArmatureTransform multiplies the bone's matrix by it and writes the
 * result over the node's _transform. The quad's corners are computed from that matrix, and the
 * world transforms put the armature's matrix in front of it. The bone must be set first, or the
 * composition is skipped.
 */
#include "talp/editor/armature/Skin.h"

#include "talp/editor/armature/Armature.h"
#include "talp/editor/armature/Bone.h"
#include "talp/foundation/AffineTransform.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureAtlas.h"
#include "talp/scene/Director.h"
#include "talp/scene/SpriteFrameCache.h"

namespace talp {
namespace studio {

namespace {
// A skin whose init fails is deleted and null is returned, so callers must check.
template <class Init> Skin* makeSkin(Init init)
{
    auto* skin = new (std::nothrow) Skin();
    if (skin && init(skin)) {
        skin->autorelease();
        return skin;
    }
    delete skin;
    return nullptr;
}
} // namespace

Skin* Skin::create(const std::string& fileName)
{
    return makeSkin([&](Skin* s) { return s->initWithFile(fileName); });
}

Skin* Skin::createWithSpriteFrameName(const std::string& name)
{
    return makeSkin([&](Skin* s) { return s->initWithSpriteFrameName(name); });
}

bool Skin::initWithSpriteFrameName(const std::string& name)
{
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
    // A missing frame makes the init fail.
    bool ok = frame ? initWithSpriteFrame(frame) : false;
    _displayName = name;
    return ok;
}

bool Skin::initWithFile(const std::string& fileName)
{
    bool ok = Sprite::initWithFile(fileName);
    _displayName = fileName;
    return ok;
}

void Skin::setSkinData(const BaseData& data)
{
    _skinData.copy(&data);
    setScaleX(_skinData.scaleX);
    setScaleY(_skinData.scaleY);
    // Skews are stored in radians and set in degrees, with the sign of Y turned: 0.5 becomes about
    // 28.65 for X and -28.65 for Y.
    setRotationSkewX(_skinData.skewX * 57.29578f);
    setRotationSkewY(_skinData.skewY * -57.29578f);
    setPosition(_skinData.x, _skinData.y);
    _skinTransform = getNodeToParentTransform();
    updateArmatureTransform();
}

void Skin::setBone(Bone* bone)
{
    _bone = bone;
    // A null bone leaves _armature as it was, and the world transforms then fall back on it.
    if (bone && bone->getArmature()) _armature = bone->getArmature();
}

void Skin::updateArmatureTransform()
{
    if (!_bone) return;
    getNodeToParentTransform(); // settle the node's own values first
    _transform = concatTransforms(_bone->getNodeToArmatureTransform(), _skinTransform);
    _inverseDirty = true;
}

void Skin::updateTransform()
{
    const Mat4& t = getNodeToParentTransform();
    if (_visible) {
        const float* m = t.m;
        const float x1 = _offsetPosition.x, y1 = _offsetPosition.y;
        // The corners span the offset and the rect's size: offset (2, 3) and size 10 by 20 run
        // from (2, 3) to (12, 23) before mapping.
        const float x2 = x1 + _rect.size.width, y2 = y1 + _rect.size.height;
        auto map = [&](float u, float v) {
            return Vec3(u * m[0] + v * m[4] + m[12], u * m[1] + v * m[5] + m[13], _positionZ);
        };
        _quad.bl.vertices = map(x1, y1);
        _quad.br.vertices = map(x2, y1);
        _quad.tl.vertices = map(x1, y2);
        _quad.tr.vertices = map(x2, y2);
    } else {
        // A hidden skin collapses to a single point, so its atlas slot covers no area.
        _quad.bl.vertices = _quad.br.vertices = _quad.tl.vertices = _quad.tr.vertices = Vec3(0, 0, 0);
    }
    // A batched skin owns one slot of the atlas: its own index, never the next free one.
    if (_textureAtlas && _atlasIndex != INDEX_NOT_INITIALIZED) _textureAtlas->updateQuad(&_quad, _atlasIndex);
}

void Skin::draw(Renderer* renderer, const Mat4&, uint32_t)
{
    const Mat4& modelView = Director::getInstance()->getMatrix(MATRIX_STACK_MODELVIEW);
    // The command gets the address of _quad, and the renderer that of the command; both are
    // members, so they outlast this call.
    _skinQuadCommand.init(_globalZOrder, _texture ? _texture->getName() : 0, getGLProgramState(), _blendFunc, &_quad, 1,
                          modelView);
    renderer->addCommand(&_skinQuadCommand);
}

Mat4 Skin::getNodeToWorldTransform() const
{
    Armature* armature = _bone ? _bone->getArmature() : _armature;
    if (!armature) return getNodeToParentTransform();
    return concatTransforms(armature->getNodeToWorldTransform(), getNodeToParentTransform());
}

// Like getNodeToWorldTransform, but with the origin moved to the anchor point.
Mat4 Skin::getNodeToWorldTransformAR() const
{
    Mat4 own = getNodeToParentTransform();
    Vec2 anchor = applyTransformToPoint(_anchorPointInPoints, own);
    own.m[12] = anchor.x;
    own.m[13] = anchor.y;
    Armature* armature = _bone ? _bone->getArmature() : _armature;
    return armature ? concatTransforms(armature->getNodeToWorldTransform(), own) : own;
}

} // namespace studio
} // namespace talp
