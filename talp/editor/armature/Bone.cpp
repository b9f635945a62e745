/*
 * Turns a bone's current tween values into a transform in armature space and passes it on to its
 * display and child bones. update copies the tween data into _worldInfo, adds the base pose and
 * node settings, applies the parent and writes _armatureTransform. Parents run before children,
 * which read the parent's results and dirty flag. init builds the tween, display manager and data
 * that other methods use without checking, so it must come first.
 */
#include "talp/editor/armature/Bone.h"

#include "talp/editor/armature/Armature.h"
#include "talp/editor/armature/ColliderDetector.h"
#include "talp/editor/armature/DisplayFactory.h"
#include "talp/editor/armature/TransformHelper.h"
#include "talp/editor/armature/Tween.h"
#include "talp/foundation/AffineTransform.h"
#include "talp/foundation/StringUtils.h"

namespace talp {
namespace studio {

Bone* Bone::create()
{
    return create("");
}

Bone* Bone::create(const std::string& name)
{
    auto* bone = new (std::nothrow) Bone();
    if (bone && bone->init(name)) {
        bone->autorelease();
        return bone;
    }
    delete bone;
    return nullptr;
}

Bone::~Bone()
{
    delete _tweenData;
    if (_tween) _tween->release();
    if (_displayManager) _displayManager->release();
    delete _worldInfo;
    if (_boneData) _boneData->release();
    if (_childArmature) _childArmature->release();
}

bool Bone::init()
{
    return init("");
}

// Can run again: each helper left from an earlier init is freed before its replacement is made.
bool Bone::init(const std::string& name)
{
    Node::init();
    setName(name);
    delete _tweenData;
    _tweenData = new FrameData();
    if (_tween) _tween->release();
    _tween = new Tween();
    _tween->init(this);
    if (_displayManager) _displayManager->release();
    _displayManager = new DisplayManager();
    _displayManager->init(this);
    delete _worldInfo;
    _worldInfo = new BaseData();
    if (_boneData) _boneData->release();
    _boneData = new BoneData();
    _boneData->init();
    return true;
}

std::string Bone::getDescription() const
{
    return StringUtils::format("<Bone | Name = %s>", _name.c_str());
}

void Bone::setBoneData(BoneData* data)
{
    if (!data) return; // a bone always keeps some data
    if (data != _boneData) {
        data->retain();
        if (_boneData) _boneData->release();
        _boneData = data;
    }
    // Runs even when the same data is set again, so changes made to it reach the name, z order and
    // display list.
    setName(_boneData->name);
    _localZOrder = _boneData->zOrder;
    _displayManager->initDisplayList(_boneData);
}

void Bone::setArmature(Armature* armature)
{
    _armature = armature;
    if (armature) {
        _tween->setAnimation(armature->getAnimation());
        // Without armature data the version is 0, below 0.3, so frame values are then taken as
        // they stand.
        _dataVersion = armature->getArmatureData() ? armature->getArmatureData()->version : 0.0f;
        _armatureParentBone = armature->getParentBone();
    } else {
        _armatureParentBone = nullptr;
    }
}

void Bone::setChildArmature(Armature* armature)
{
    if (armature == _childArmature) return;
    if (!armature && _childArmature) _childArmature->setParentBone(nullptr);
    if (armature) armature->retain();
    if (_childArmature) _childArmature->release();
    _childArmature = armature;
}

void Bone::addChildBone(Bone* child)
{
    if (_childBones.empty()) _childBones.reserve(4);
    if (_childBones.contains(child)) return;
    _childBones.pushBack(child);
    child->setParentBone(this);
}

void Bone::removeChildBone(Bone* child, bool recursion)
{
    if (!_childBones.contains(child)) return;
    if (recursion) {
        // Iterates over a copy because each removal changes the child's own list.
        Vector<Bone*> grandchildren = child->_childBones;
        for (Bone* grandchild : grandchildren)
            child->removeChildBone(grandchild, true);
    }
    // The child is detached first and erased last, since the erase may drop the final reference to
    // it.
    child->setParentBone(nullptr);
    child->getDisplayManager()->setCurrentDecorativeDisplay(nullptr);
    _childBones.eraseObject(child);
}

void Bone::removeFromParent(bool recursion)
{
    if (_parentBone) _parentBone->removeChildBone(this, recursion);
}

void Bone::setBlendFunc(const BlendFunc& blend)
{
    if (blend.src != _blendFunc.src || blend.dst != _blendFunc.dst) {
        _blendFunc = blend;
        _blendDirty = true;
    }
}

ColliderDetector* Bone::getColliderDetector() const
{
    DecorativeDisplay* current = _displayManager->getCurrentDecorativeDisplay();
    return current ? current->getColliderDetector() : nullptr;
}

void Bone::updateZOrder()
{
    int z = _tweenData->zOrder;
    // From 0.3 on the frame's z is an offset: frame 2 and bone 5 give 7, while older data gives 2.
    if (_dataVersion >= 0.3f) z += _boneData->zOrder;
    setLocalZOrder(z);
}

void Bone::setLocalZOrder(int z)
{
    if (z != _localZOrder) Node::setLocalZOrder(z);
}

Mat4 Bone::getNodeToWorldTransform() const
{
    // Bone space into armature space first, then the armature into the world.
    return concatTransforms(_armature->getNodeToWorldTransform(), _armatureTransform);
}

void Bone::updateDisplayedColor(const Color3B& parentColor)
{
    _realColor = Color3B(255, 255, 255);
    Node::updateDisplayedColor(parentColor);
}

void Bone::updateDisplayedOpacity(uint8_t parentOpacity)
{
    _realOpacity = 255;
    Node::updateDisplayedOpacity(parentOpacity);
}

void Bone::updateColor()
{
    Node* display = _displayManager->getDisplayRenderNode();
    if (!display) return;
    // Multiplies two channels of 0 to 255 and scales back: 128 and 128 give 64.
    display->setColor(Color3B(uint8_t(_tweenData->r * _displayedColor.r / 255),
                              uint8_t(_tweenData->g * _displayedColor.g / 255),
                              uint8_t(_tweenData->b * _displayedColor.b / 255)));
    display->setOpacity(uint8_t(_tweenData->a * _displayedOpacity / 255));
}

void Bone::applyParentTransform(Bone* parent)
{
    const Mat4& p = parent->_armatureTransform;
    const BaseData* w = parent->_worldInfo;
    // Saved first, as the y formula needs the old x. With the parent at (10, 0) turned by 90
    // degrees, m[0] = 0, m[1] = 1, m[4] = -1 and m[5] = 0, so a child at (5, 0) lands at (10, 5).
    float x = _worldInfo->x, y = _worldInfo->y;
    _worldInfo->x = x * p.m[0] + y * p.m[4] + w->x;
    _worldInfo->y = x * p.m[1] + y * p.m[5] + w->y;
    _worldInfo->scaleX *= w->scaleX;
    _worldInfo->scaleY *= w->scaleY;
    _worldInfo->skewX += w->skewX;
    _worldInfo->skewY += w->skewY;
}

void Bone::update(float dt)
{
    // A moved parent moves the child. The parent's flag is still set here, because it updates its
    // children before clearing it.
    if (_parentBone && _parentBone->isTransformDirty()) _transformDirty = true;
    if (_armatureParentBone && !_transformDirty) _transformDirty = _armatureParentBone->isTransformDirty();

    if (_transformDirty) {
        _worldInfo->copy(_tweenData);
        if (_dataVersion >= 0.3f) {
            TransformHelper::addTransformData(*_worldInfo, *_boneData);
            // Two neutral scales of 1 would sum to 2, so 1 is taken off.
            _worldInfo->scaleX -= 1;
            _worldInfo->scaleY -= 1;
        }
        _worldInfo->x += _position.x;
        _worldInfo->y += _position.y;
        _worldInfo->scaleX *= _scaleX;
        _worldInfo->scaleY *= _scaleY;
        // The factor is π/180, so a rotation of 90 degrees adds about 1.5708 to skewX and takes
        // the same from skewY; opposite skews express a rotation.
        _worldInfo->skewX = _worldInfo->skewX + _skewX + _rotationZ_X * 0.017453292f;
        _worldInfo->skewY = _worldInfo->skewY + _skewY - _rotationZ_Y * 0.017453292f;

        // The bone's own parent wins. The armature's parent bone is applied just at a root bone,
        // since children inherit it through their parent.
        if (_parentBone)
            applyParentTransform(_parentBone);
        else if (_armatureParentBone)
            applyParentTransform(_armatureParentBone);

        TransformHelper::toMat4(*_worldInfo, _armatureTransform);
        if (_armatureParentBone)
            _armatureTransform = concatTransforms(_armatureTransform, _armature->getNodeToParentTransform());
    }

    // The display must also follow when the armature has moved and the bone itself has not.
    bool dirty = _transformDirty || (_armature && _armature->getArmatureTransformDirty());
    DisplayFactory::updateDisplay(this, dt, dirty);

    for (Bone* child : _childBones)
        child->update(dt);
    _transformDirty = false;
}

} // namespace studio
} // namespace talp
