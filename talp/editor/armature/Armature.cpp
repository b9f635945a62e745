/*
 * Builds a skeleton from named data, animates it and draws its displays. Initialisation looks up
 * the armature and animation data, creates the bones with parents before children, and poses them
 * on the first frame of the first movement. Each update runs the player first and then the top
 * bones, so the bones work from fresh tween values. Bones live in two structures at once: all are
 * direct children of this node, which is what drawing and bounds walk, while the parent links and
 * the top-bone list carry the skeleton's hierarchy.
 */
#include "talp/editor/armature/Armature.h"

#include "talp/editor/armature/ArmatureDataManager.h"
#include "talp/editor/armature/ColliderDetector.h"
#include "talp/editor/armature/Skin.h"
#include "talp/foundation/AffineTransform.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/RefHold.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/foundation/StringUtils.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Director.h"
#include "talp/scene/DrawingPrimitives.h"

namespace talp {
namespace studio {

namespace {
// Shared by the create functions: init picks which overload runs on the new object. A failed init
// deletes the object and yields null, so callers get either a usable autoreleased armature or
// nothing.
template <class Init> Armature* make(Init init)
{
    auto* armature = new (std::nothrow) Armature();
    if (armature && init(armature)) {
        armature->autorelease();
        return armature;
    }
    delete armature;
    return nullptr;
}
// Also serves draw as the mark for "no blend chosen": a bone or armature holding this value defers
// to the next rule.
const BlendFunc kDefaultBlend = BlendFunc::ALPHA_PREMULTIPLIED;
} // namespace

Armature* Armature::create(const std::string& name)
{
    return make([&](Armature* a) { return a->init(name); });
}

Armature* Armature::create(const std::string& name, Bone* parentBone)
{
    return make([&](Armature* a) { return a->init(name, parentBone); });
}

Armature::~Armature()
{
    _boneDic.clear();
    _topBones.clear();
    // The player is created with new in init and owned here, so it is deleted directly, while the
    // shared data is just released.
    delete _animation;
    if (_armatureData) _armatureData->release();
}

std::string Armature::getDescription() const
{
    return StringUtils::format("<Armature | Name = %s>", _name.c_str());
}

bool Armature::init()
{
    return init("");
}

bool Armature::init(const std::string& name, Bone* parentBone)
{
    // Display data comes from files: a chain of nested armatures that names
    // one of its own ancestors would nest without end.
    int depth = 0;
    // Walks outwards from the parent bone to its armature, then to that armature's own parent
    // bone. The innermost enclosing armature is checked at depth 0, so 16 enclosing armatures pass
    // with depths 0 to 15, and a seventeenth is refused at depth 16.
    for (Bone* bone = parentBone; bone; ++depth) {
        Armature* outer = bone->getArmature();
        if (!outer) break;
        // Unnamed armatures are exempt, since an empty name loads no data and so cannot repeat an
        // ancestor's.
        if (!name.empty() && outer->getName() == name) {
            logError("Armature: \"%s\" names itself as a nested display; refused", name.c_str());
            return false;
        }
        if (depth >= kMaxNesting) {
            logError("Armature: \"%s\" nests deeper than %d armatures; refused", name.c_str(), kMaxNesting);
            return false;
        }
        bone = outer->getParentBone();
    }
    // Set before the bones are built, so that a nested armature created during that work can
    // follow this link in its own ancestor walk.
    _parentBone = parentBone;
    return init(name);
}

bool Armature::init(const std::string& name)
{
    if (!Node::init()) return false;
    auto* manager = ArmatureDataManager::getInstance();
    // Both lookups are tested before anything is torn down, so an unknown name leaves existing
    // bones and player in place.
    if (!name.empty() && (!manager->getArmatureData(name) || !manager->getAnimationData(name))) {
        return refuse("Armature: no armature or animation data named \"%s\"", name.c_str());
    }
    removeAllChildren();
    delete _animation;
    _animation = new ArmatureAnimation();
    _animation->init(this);
    _boneDic.clear();
    _topBones.clear();
    _blendFunc = kDefaultBlend;
    setName(name);

    if (!name.empty()) {
        AnimationData* animationData = manager->getAnimationData(name);
        _animation->setAnimationData(animationData);
        setArmatureData(manager->getArmatureData(name));
        // The first movement supplies the starting pose. Without one, the bones are still created
        // but keep the hidden display set by createBone.
        MovementData* first = animationData->movementNames.empty()
                                  ? nullptr
                                  : animationData->getMovement(animationData->movementNames.front());
        for (auto& entry : _armatureData->bones) {
            // The bone may already exist, created earlier as another bone's parent; createBone
            // then returns that one, and it still gets its pose here.
            Bone* bone = createBone(entry.first);
            if (!bone || !first) continue;
            MovementBoneData* track = first->getMovementBoneData(bone->getName());
            if (!track || track->frames.empty()) continue;
            FrameData* frame = track->getFrameData(0);
            bone->getTweenData()->copy(frame);
            bone->changeDisplayWithIndex(frame->displayIndex, false);
        }
        // The bones must be updated before the offset is measured, because the offset comes from
        // the bounds of their displays.
        update(0);
        updateOffsetPoint();
    } else {
        setName("new_armature");
        ArmatureData* armatureData = ArmatureData::create();
        armatureData->init();
        armatureData->name = "new_armature";
        setArmatureData(armatureData);
        AnimationData* animationData = AnimationData::create();
        animationData->name = "new_armature";
        // Both halves are registered, because init with a name requires armature data and
        // animation data under the same key.
        manager->addArmatureData("new_armature", armatureData);
        manager->addAnimationData("new_armature", animationData);
        _animation->setAnimationData(animationData);
    }
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    setCascadeOpacityEnabled(true);
    setCascadeColorEnabled(true);
    return true;
}

void Armature::setArmatureData(ArmatureData* data)
{
    // Retained: removing the file's data must not free it under a live armature.
    if (data == _armatureData) return;
    // Taking the new reference before dropping the old keeps the data alive if the old data held
    // the last reference to it.
    if (data) data->retain();
    if (_armatureData) _armatureData->release();
    _armatureData = data;
}

void Armature::setAnimation(ArmatureAnimation* animation)
{
    // Without this check, setting the current player again would delete the object about to be
    // kept.
    if (animation == _animation) return;
    delete _animation;
    _animation = animation;
    // The tweens report frame events to the player; none may keep the old one.
    for (auto& entry : _boneDic)
        entry.second->getTween()->setAnimation(animation);
}

Bone* Armature::createBone(const std::string& boneName)
{
    if (Bone* existing = getBone(boneName)) return existing;
    BoneData* data = _armatureData->getBoneData(boneName);
    if (!data) return nullptr;
    Bone* bone = nullptr;
    if (!data->parentName.empty()) {
        // The parent is created first, recursively, so that addBone finds it by name. If the
        // parent has no data, nothing is created for it and this bone ends up among the top bones.
        createBone(data->parentName);
        bone = Bone::create(boneName);
        addBone(bone, data->parentName);
    } else {
        bone = Bone::create(boneName);
        addBone(bone, "");
    }
    bone->setBoneData(data);
    // Index -1 leaves the bone without a display until a frame selects one; play uses the same
    // index for bones that a movement leaves out.
    bone->getDisplayManager()->changeDisplayWithIndex(-1, false);
    return bone;
}

void Armature::addBone(Bone* bone, const std::string& parentName)
{
    // An empty or unknown parent name gives null here, and the bone becomes a top bone.
    Bone* parent = parentName.empty() ? nullptr : _boneDic.at(parentName);
    if (parent)
        parent->addChildBone(bone);
    else
        _topBones.pushBack(bone);
    bone->setArmature(this);
    _boneDic.insert(bone->getName(), bone);
    // The bone joins the armature node itself even when it has a parent bone, because draw,
    // getBoundingBox and getBoneAtPoint look through the node's direct children.
    addChild(bone);
}

void Armature::removeBone(Bone* bone, bool recursion)
{
    // The containers below may drop the last references one after another, yet the bone's name is
    // still needed for the erase and the pointer for removeChild.
    RefHold heldBone(bone);
    bone->setArmature(nullptr);
    bone->removeFromParent(recursion);
    _topBones.eraseObject(bone);
    _boneDic.erase(bone->getName());
    removeChild(bone, true);
}

Bone* Armature::getBone(const std::string& name) const
{
    return _boneDic.at(name);
}

void Armature::changeBoneParent(Bone* bone, const std::string& parentName)
{
    if (Bone* parent = bone->getParentBone()) {
        // Removal from the old parent could free the bone before it is attached again; the extra
        // reference lasts until the autorelease pool drains.
        bone->retain();
        parent->removeChildBone(bone, false);
        bone->autorelease();
        bone->setParentBone(nullptr);
    }
    if (parentName.empty()) return;
    if (Bone* parent = _boneDic.at(parentName)) {
        parent->addChildBone(bone);
        _topBones.eraseObject(bone);
    } else if (!_topBones.contains(bone)) {
        // Reached when no bone has the given parent name. The contains test keeps the bone from
        // being listed, and so updated, twice.
        _topBones.pushBack(bone);
    }
}

void Armature::setParentBone(Bone* parentBone)
{
    // Stored before the loop, so that bones asking for the parent bone inside setArmature see the
    // new one.
    _parentBone = parentBone;
    for (auto& entry : _boneDic)
        entry.second->setArmature(this);
}

Bone* Armature::getBoneAtPoint(float x, float y) const
{
    // Runs from the last child to the first. Later children are drawn over earlier ones, so the
    // topmost bone under the point wins.
    for (ssize_t i = _children.size() - 1; i >= 0; --i) {
        auto* bone = dynamic_cast<Bone*>(_children.at(i));
        if (bone && bone->getDisplayManager()->containPoint(x, y)) return bone;
    }
    return nullptr;
}

void Armature::updateOffsetPoint()
{
    Rect rect = getBoundingBox();
    setContentSize(rect.size);
    // Distance from the lower corner of the bounds to the origin. Bounds at (-50, -20) sized 100
    // by 200 give an offset of (50, 20) and an anchor of (0.5, 0.1), which keeps the pivot on the
    // skeleton's origin: 100 * 0.5 - 50 = 0 and 200 * 0.1 - 20 = 0.
    _offsetPoint = Vec2(-rect.origin.x, -rect.origin.y);
    // An armature with no visible extent keeps its anchor, as the division needs both sides to be
    // non-zero.
    if (rect.size.width != 0 && rect.size.height != 0)
        setAnchorPoint(Vec2(_offsetPoint.x / rect.size.width, _offsetPoint.y / rect.size.height));
}

void Armature::setAnchorPoint(const Vec2& point)
{
    if (point.equals(_anchorPoint)) return;
    _anchorPoint = point;
    // Measured from the skeleton's origin, while the plain value below is measured from the corner
    // of the content box. With width 100, offset 50 and anchor 1, they are 50 and 100.
    _anchorPointInPoints =
        Vec2(_contentSize.width * point.x - _offsetPoint.x, _contentSize.height * point.y - _offsetPoint.y);
    _plainAnchorPointInPoints = Vec2(_contentSize.width * point.x, _contentSize.height * point.y);
    _transformDirty = _inverseDirty = true;
}

const Mat4& Armature::getNodeToParentTransform() const
{
    // Noted before the base call, which may clear _transformDirty while rebuilding the matrix. The
    // note lasts until the end of update, so the bones can still see that the armature moved.
    if (_transformDirty) _armatureTransformDirty = true;
    return Node::getNodeToParentTransform();
}

Rect Armature::getBoundingBox() const
{
    // Tells the first real box from the initial zero one. Boxes (10, 10, 20, 20) and (40, 10, 20,
    // 20) join to (10, 10, 50, 20); a union begun from the zero box would wrongly stretch to the
    // origin.
    bool first = true;
    Rect box(0, 0, 0, 0);
    for (Node* child : _children) {
        auto* bone = dynamic_cast<Bone*>(child);
        if (!bone) continue;
        Rect r = bone->getDisplayManager()->getBoundingBox();
        // An all-zero box means nothing to measure, and joining it would also pull the origin into
        // the bounds.
        if (r.equals(Rect(0, 0, 0, 0))) continue;
        if (first) {
            box = r;
            first = false;
        } else {
            box = box.unionWithRect(r);
        }
    }
    // The union is in the armature's own space; callers get it in the parent's space.
    return applyTransformToRect(box, getNodeToParentTransform());
}

void Armature::update(float dt)
{
    _animation->update(dt);
    for (Bone* bone : _topBones)
        bone->update(dt);
    // Cleared after the bones have run, since clearing it sooner would hide a moved armature from
    // them.
    _armatureTransformDirty = false;
}

void Armature::onEnter()
{
    // When the script handles the event, both the base onEnter and the update scheduling are
    // skipped.
    if (_scriptType == 2 && ScriptEngineManager::sendNodeEventUnlessFromScript(this, 0)) return;
    Node::onEnter();
    scheduleUpdate();
}

void Armature::onExit()
{
    Node::onExit();
    unscheduleUpdate();
}

void Armature::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible || !isVisitableByVisitingCamera()) return;
    uint32_t flags = processParentFlags(parentTransform, parentFlags);
    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_MODELVIEW, _modelViewTransform);
    // draw follows the order of _children, so they must be sorted by then. It also shows the
    // children itself, which is why Node::visit is not called.
    sortAllChildren();
    draw(renderer, _modelViewTransform, flags);
    director->popMatrix(MATRIX_STACK_MODELVIEW);
}

void Armature::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    for (Node* child : _children) {
        if (!child) continue;
        auto* bone = dynamic_cast<Bone*>(child);
        if (!bone) {
            // Ordinary nodes added to the armature take the normal visit path, in order among the
            // bones.
            child->visit(renderer, transform, flags);
            continue;
        }
        Node* node = bone->getDisplayRenderNode();
        if (!node) continue;
        switch (bone->getDisplayRenderNodeType()) {
        case TP_DISPLAY_ARMATURE:
            // A nested armature is drawn directly with the matrix given here; its own visit, which
            // would push another matrix and sort its children, does not run.
            node->draw(renderer, transform, flags);
            break;
        case TP_DISPLAY_SPRITE: {
            auto* skin = static_cast<Skin*>(node);
            skin->updateTransform();
            BlendFunc blend;
            // The bone's blend wins over the armature's, and either counts just when it differs
            // from the default. With both at the default, the texture decides: premultiplied alpha
            // keeps the default, and other textures, or none, take the fixed pair. Setting the
            // default explicitly on a bone therefore does not force it.
            if (bone->getBlendFunc() != kDefaultBlend)
                blend = bone->getBlendFunc();
            else if (_blendFunc != kDefaultBlend)
                blend = _blendFunc;
            else if (skin->getTexture() && skin->getTexture()->hasPremultipliedAlpha())
                blend = _blendFunc;
            else
                blend = BlendFunc{770, 771};
            skin->setBlendFunc(blend);
            skin->draw(renderer, transform, flags);
            break;
        }
        default:
            node->visit(renderer, transform, flags);
            break;
        }
    }
}

void Armature::drawContour()
{
    for (auto& entry : _boneDic) {
        ColliderDetector* detector = entry.second->getColliderDetector();
        if (!detector) continue;
        for (ColliderBody* body : detector->getColliderBodyList()) {
            std::vector<Vec2> vertices = body->getTransformedVertices();
            // The final argument closes the outline; bodies without vertices are skipped because
            // there is no first point to pass.
            if (!vertices.empty()) DrawPrimitives::drawPoly(vertices.data(), unsigned(vertices.size()), true);
        }
    }
}

} // namespace studio
} // namespace talp
