/*
 * Builds the node a DecorativeDisplay shows and moves the shown node with its bone. The add
 * functions copy the caller's data into a new object of the matching type, store it in the deco
 * and go on to the create function, which reads it back from there, so a create call needs the
 * data set first. No state is kept here: what gets built goes into the deco. Updating instead
 * starts from the bone's current render node, and looks at the deco only for its collider
 * detector.
 */
#include "talp/editor/armature/DisplayFactory.h"

#include "talp/editor/armature/Armature.h"
#include "talp/editor/armature/ArmatureDataManager.h"
#include "talp/editor/armature/Bone.h"
#include "talp/editor/armature/Skin.h"
#include "talp/editor/armature/TransformHelper.h"
#include "talp/effects/ParticleSystemQuad.h"
#include "talp/foundation/AffineTransform.h"

namespace talp {
namespace studio {

// The data must not be null, as its type is read at once. A type outside the three cases leaves
// the deco untouched.
void DisplayFactory::addDisplay(Bone* bone, DecorativeDisplay* deco, DisplayData* data)
{
    switch (data->displayType) {
    case TP_DISPLAY_SPRITE:
        addSpriteDisplay(bone, deco, data);
        break;
    case TP_DISPLAY_ARMATURE:
        addArmatureDisplay(bone, deco, data);
        break;
    case TP_DISPLAY_PARTICLE:
        addParticleDisplay(bone, deco, data);
        break;
    default:
        break;
    }
}

// Works on the data object the deco already holds, without copying it.
void DisplayFactory::createDisplay(Bone* bone, DecorativeDisplay* deco)
{
    DisplayData* data = deco->getDisplayData();
    if (!data) return;
    switch (data->displayType) {
    case TP_DISPLAY_SPRITE:
        createSpriteDisplay(bone, deco);
        break;
    case TP_DISPLAY_ARMATURE:
        createArmatureDisplay(bone, deco);
        break;
    case TP_DISPLAY_PARTICLE:
        createParticleDisplay(bone, deco);
        break;
    default:
        break;
    }
}

void DisplayFactory::addSpriteDisplay(Bone* bone, DecorativeDisplay* deco, DisplayData* data)
{
    SpriteDisplayData* own = SpriteDisplayData::create();
    own->copy(data);
    deco->setDisplayData(own);
    createSpriteDisplay(bone, deco);
}

void DisplayFactory::createSpriteDisplay(Bone* bone, DecorativeDisplay* deco)
{
    auto* data = static_cast<SpriteDisplayData*>(deco->getDisplayData());
    std::string texture = DisplayData::changeDisplayToTexture(data->displayName);
    // The frame name is the texture name plus an extension: texture "arm" asks for frame
    // "arm.png".
    Skin* skin = texture.empty() ? Skin::create() : Skin::createWithSpriteFrameName(texture + ".png");
    // Set before the null check, so a failed load clears the deco's former display.
    deco->setDisplay(skin);
    if (!skin) return;
    skin->setBone(bone);
    // Sets the anchor ahead of setSkinData, which captures the skin's transform once; a later
    // anchor change would not reach that copy.
    initSpriteDisplay(bone, deco, data->displayName, skin);
    Armature* armature = bone->getArmature();
    if (armature) {
        ArmatureData* armatureData = armature->getArmatureData();
        // From 0.3 on the offset comes from the display's own skinData; below that, or with no
        // armature data, the bone's data is used. Without an armature neither is applied.
        if (armatureData && armatureData->version >= 0.3f)
            skin->setSkinData(data->skinData);
        else
            skin->setSkinData(*bone->getBoneData());
    }
}

void DisplayFactory::initSpriteDisplay(Bone* bone, DecorativeDisplay* deco, const std::string& displayName, Skin* skin)
{
    std::string texture = DisplayData::changeDisplayToTexture(displayName);
    TextureData* textureData = ArmatureDataManager::getInstance()->getTextureData(texture);
    // An unknown texture leaves the anchor and the detector as they were.
    if (!textureData) return;
    skin->setAnchorPoint(Vec2(textureData->pivotX, textureData->pivotY));
    if (!textureData->contours.empty()) {
        ColliderDetector* detector = ColliderDetector::create(bone);
        detector->addContourDataList(textureData->contours);
        deco->setColliderDetector(detector);
    }
}

void DisplayFactory::addArmatureDisplay(Bone* bone, DecorativeDisplay* deco, DisplayData* data)
{
    ArmatureDisplayData* own = ArmatureDisplayData::create();
    own->copy(data);
    deco->setDisplayData(own);
    createArmatureDisplay(bone, deco);
}

void DisplayFactory::createArmatureDisplay(Bone* bone, DecorativeDisplay* deco)
{
    // Null when the name is unknown or would nest an armature inside itself.
    deco->setDisplay(Armature::create(deco->getDisplayData()->displayName, bone));
}

void DisplayFactory::addParticleDisplay(Bone* bone, DecorativeDisplay* deco, DisplayData* data)
{
    ParticleDisplayData* own = ParticleDisplayData::create();
    own->copy(data);
    deco->setDisplayData(own);
    createParticleDisplay(bone, deco);
}

void DisplayFactory::createParticleDisplay(Bone* bone, DecorativeDisplay* deco)
{
    ParticleSystemQuad* system = ParticleSystemQuad::create(deco->getDisplayData()->displayName);
    // Unlike the sprite path, a failure returns before setDisplay, so the deco keeps the node it
    // had.
    if (!system) return;
    system->removeFromParent();
    system->cleanup();
    // Only the parent is set, with no addChild call; updateParticleDisplay moves and steps the
    // system.
    if (bone->getArmature()) system->setParent(bone->getArmature());
    deco->setDisplay(system);
}

// Splits the bone's matrix into position and scale, and does not pass on the skew values.
void DisplayFactory::updateParticleDisplay(Bone* bone, Node* display, float dt)
{
    BaseData values;
    TransformHelper::fromMat4(bone->getNodeToArmatureTransform(), values);
    display->setPosition(values.x, values.y);
    display->setScaleX(values.scaleX);
    display->setScaleY(values.scaleY);
    display->update(dt);
}

void DisplayFactory::updateDisplay(Bone* bone, float dt, bool dirty)
{
    Node* display = bone->getDisplayRenderNode();
    if (!display) return;
    switch (bone->getDisplayRenderNodeType()) {
    case TP_DISPLAY_SPRITE:
        if (dirty) static_cast<Skin*>(display)->updateArmatureTransform();
        break;
    case TP_DISPLAY_PARTICLE:
        updateParticleDisplay(bone, display, dt);
        break;
    case TP_DISPLAY_ARMATURE: {
        auto* armature = static_cast<Armature*>(display);
        armature->sortAllChildren();
        armature->update(dt);
        break;
    }
    default: {
        Mat4 transform = bone->getNodeToArmatureTransform();
        display->setAdditionalTransform(&transform);
        break;
    }
    }

    // Runs after the switch so that a skin's matrix is already the refreshed one.
    DecorativeDisplay* current = bone->getDisplayManager()->getCurrentDecorativeDisplay();
    if (dirty && current && current->getColliderDetector()) {
        Mat4 t = display->getNodeToParentTransform();
        // The detector's origin is the anchor point, so the translation in m[12] and m[13] is
        // replaced. Without rotation or scale, a translation of (100, 50) and an anchor of (10, 5)
        // give (110, 55).
        Vec2 anchor = applyTransformToPoint(display->getAnchorPointInPoints(), t);
        t.m[12] = anchor.x;
        t.m[13] = anchor.y;
        Armature* armature = bone->getArmature();
        current->getColliderDetector()->updateTransform(
            armature ? concatTransforms(armature->getNodeToParentTransform(), t) : t);
    }
}

} // namespace studio
} // namespace talp
