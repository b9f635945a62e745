/*
 * Keeps a bone's list of candidate displays and puts one of them on show. Both addDisplay forms
 * fill a slot and, if that slot is the shown one, select it again. Changes by index or name also
 * end in setCurrentDecorativeDisplay, which swaps the render node, its type and the active
 * collider detector together. The list and the shown index must stay in step, so removal adjusts
 * the index. The render node carries a retain of its own, so it stays valid while its slot is
 * given another node.
 */
#include "talp/editor/armature/DisplayManager.h"

#include "talp/editor/armature/Armature.h"
#include "talp/editor/armature/Bone.h"
#include "talp/editor/armature/DisplayFactory.h"
#include "talp/editor/armature/Skin.h"
#include "talp/editor/armature/TransformHelper.h"
#include "talp/effects/ParticleSystemQuad.h"

namespace talp {
namespace studio {

DisplayManager* DisplayManager::create(Bone* bone)
{
    auto* manager = new (std::nothrow) DisplayManager();
    if (manager && manager->init(bone)) {
        manager->autorelease();
        return manager;
    }
    delete manager;
    return nullptr;
}

// The render node is released separately because its retain is in addition to the one held through
// the list.
DisplayManager::~DisplayManager()
{
    _decoDisplayList.clear();
    if (_displayRenderNode) {
        _displayRenderNode->removeFromParentAndCleanup(true);
        _displayRenderNode->release();
        _displayRenderNode = nullptr;
    }
}

bool DisplayManager::init(Bone* bone)
{
    // Stored first, since building the list hands _bone to the factory.
    _bone = bone;
    initDisplayList(bone->getBoneData());
    return true;
}

void DisplayManager::initDisplayList(BoneData* boneData)
{
    _decoDisplayList.clear();
    if (!boneData) return;
    for (DisplayData* data : boneData->displays) {
        DecorativeDisplay* deco = DecorativeDisplay::create();
        // The deco shares the bone data's own object, uncopied. It is set before createDisplay,
        // which reads it from the deco.
        deco->setDisplayData(data);
        DisplayFactory::createDisplay(_bone, deco);
        _decoDisplayList.pushBack(deco);
    }
}

// An index outside the list, negative or too large, appends: with two entries, index 7 yields a
// new slot at place 2.
DecorativeDisplay* DisplayManager::slotFor(int index)
{
    if (index >= 0 && index < _decoDisplayList.size()) return _decoDisplayList.at(index);
    DecorativeDisplay* deco = DecorativeDisplay::create();
    _decoDisplayList.pushBack(deco);
    return deco;
}

// The index is reset to -1 because changeDisplayWithIndex returns early for the index already
// shown. The force flag ends up false.
void DisplayManager::refreshIfCurrent(int index)
{
    if (index != _displayIndex) return;
    _displayIndex = -1;
    changeDisplayWithIndex(index, false);
}

void DisplayManager::addDisplay(DisplayData* displayData, int index)
{
    DecorativeDisplay* deco = slotFor(index);
    DisplayFactory::addDisplay(_bone, deco, displayData);
    // Gets the index as passed, so an appended slot does not come on show by itself.
    refreshIfCurrent(index);
}

// Chooses the data type from the node's class; a node that is no skin, particle system or armature
// gets plain DisplayData.
void DisplayManager::addDisplay(Node* display, int index)
{
    DecorativeDisplay* deco = slotFor(index);
    DisplayData* data = nullptr;
    if (auto* skin = dynamic_cast<Skin*>(display)) {
        // The bone comes first because setSkinData ends by composing with it, a step that is
        // skipped while the skin has no bone.
        skin->setBone(_bone);
        SpriteDisplayData* spriteData = SpriteDisplayData::create();
        DisplayFactory::initSpriteDisplay(_bone, deco, skin->getDisplayName(), skin);
        // The skin keeps the offset of the display it replaces, or of the nearest earlier one.
        SpriteDisplayData* source = dynamic_cast<SpriteDisplayData*>(deco->getDisplayData());
        if (!source) {
            // For an appended slot, size - 2 is the entry just before it: a new fourth entry
            // starts the search at place 2. Entries without sprite data are passed over.
            for (ssize_t i = _decoDisplayList.size() - 2; i >= 0 && !source; --i)
                source = dynamic_cast<SpriteDisplayData*>(_decoDisplayList.at(i)->getDisplayData());
        }
        if (source) {
            skin->setSkinData(source->skinData);
            spriteData->skinData.copy(&source->skinData);
        } else {
            skin->setSkinData(BaseData());
        }
        data = spriteData;
    } else if (dynamic_cast<ParticleSystemQuad*>(display)) {
        data = ParticleDisplayData::create();
        display->removeFromParent();
        display->cleanup();
        if (_bone->getArmature()) display->setParent(_bone->getArmature());
    } else if (auto* armature = dynamic_cast<Armature*>(display)) {
        data = ArmatureDisplayData::create();
        data->displayName = armature->getName();
        armature->setParentBone(_bone);
    } else {
        data = DisplayData::create();
    }
    deco->setDisplay(display);
    // The slot's data is replaced only now, as the offset search above still reads the old data.
    deco->setDisplayData(data);
    refreshIfCurrent(index);
}

// An index outside the list is ignored. With entry 3 on show, removing entry 1 makes the shown
// index 2 and leaves the node alone.
void DisplayManager::removeDisplay(int index)
{
    if (index < 0 || index >= _decoDisplayList.size()) return;
    if (index == _displayIndex) {
        // Done before the erase, as _currentDecoDisplay is a plain pointer to the entry being
        // erased.
        setCurrentDecorativeDisplay(nullptr);
        _displayIndex = -1;
    } else if (index < _displayIndex) {
        // The shown display moves down one place.
        --_displayIndex;
    }
    _decoDisplayList.erase(index);
}

DecorativeDisplay* DisplayManager::getDecorativeDisplayByIndex(int index) const
{
    if (index < 0 || index >= _decoDisplayList.size()) return nullptr;
    return _decoDisplayList.at(index);
}

void DisplayManager::changeDisplayWithIndex(int index, bool force)
{
    // Indexes come from files and scripts: one past the list changes nothing.
    if (index >= _decoDisplayList.size()) return;
    _forceChangeDisplay = force;
    // The force flag is already stored here, so asking for the shown index again still updates it.
    if (index == _displayIndex) return;
    _displayIndex = index;
    if (index < 0) {
        if (_displayRenderNode) {
            _displayRenderNode->removeFromParentAndCleanup(true);
            setCurrentDecorativeDisplay(nullptr);
        }
        _displayIndex = -1;
        return;
    }
    setCurrentDecorativeDisplay(_decoDisplayList.at(index));
}

// The first entry with the name wins. An unknown name changes nothing, the force flag included.
void DisplayManager::changeDisplayWithName(const std::string& name, bool force)
{
    for (ssize_t i = 0; i < _decoDisplayList.size(); ++i) {
        DisplayData* data = _decoDisplayList.at(i)->getDisplayData();
        if (data && data->displayName == name) {
            changeDisplayWithIndex(int(i), force);
            return;
        }
    }
}

void DisplayManager::setCurrentDecorativeDisplay(DecorativeDisplay* decoDisplay)
{
    // The old detector goes off before the new one goes on, so selecting the same display again
    // leaves its detector active.
    if (_currentDecoDisplay && _currentDecoDisplay->getColliderDetector())
        _currentDecoDisplay->getColliderDetector()->setActive(false);
    _currentDecoDisplay = decoDisplay;
    if (_currentDecoDisplay && _currentDecoDisplay->getColliderDetector())
        _currentDecoDisplay->getColliderDetector()->setActive(true);

    Node* node = decoDisplay ? decoDisplay->getDisplay() : nullptr;
    if (_displayRenderNode) {
        // Cleared before the new node is linked; done later, it would wipe the child armature set
        // below.
        if (dynamic_cast<Armature*>(_displayRenderNode)) _bone->setChildArmature(nullptr);
        _displayRenderNode->removeFromParentAndCleanup(true);
        _displayRenderNode->release();
    }
    _displayRenderNode = node;
    if (node) {
        if (auto* armature = dynamic_cast<Armature*>(node)) {
            _bone->setChildArmature(armature);
            armature->setParentBone(_bone);
        } else if (auto* particles = dynamic_cast<ParticleSystemQuad*>(node)) {
            particles->resetSystem();
        }
        node->setColor(_bone->getDisplayedColor());
        node->setOpacity(_bone->getDisplayedOpacity());
        // Balanced by the release on the next swap or in the destructor.
        node->retain();
        node->setVisible(_visible);
        _displayType = decoDisplay->getDisplayData() ? decoDisplay->getDisplayData()->displayType : TP_DISPLAY_NONE;
    } else {
        _displayType = TP_DISPLAY_NONE;
    }
}

// With no node on show the call is ignored and _visible keeps its value.
void DisplayManager::setVisible(bool visible)
{
    if (!_displayRenderNode) return;
    _visible = visible;
    _displayRenderNode->setVisible(visible);
}

Size DisplayManager::getContentSize() const
{
    return _displayRenderNode ? _displayRenderNode->getContentSize() : Size(0, 0);
}

Rect DisplayManager::getBoundingBox() const
{
    return _displayRenderNode ? _displayRenderNode->getBoundingBox() : Rect(0, 0, 0, 0);
}

Vec2 DisplayManager::getAnchorPoint() const
{
    return _displayRenderNode ? _displayRenderNode->getAnchorPoint() : Vec2(0, 0);
}

Vec2 DisplayManager::getAnchorPointInPoints() const
{
    return _displayRenderNode ? _displayRenderNode->getAnchorPointInPoints() : Vec2(0, 0);
}

// Only a visible sprite display can be hit; other types report false whatever the point.
bool DisplayManager::containPoint(const Vec2& point)
{
    if (!_visible || _displayIndex < 0 || !_currentDecoDisplay || !_currentDecoDisplay->getDisplay()) return false;
    DisplayData* data = _currentDecoDisplay->getDisplayData();
    if (!data || data->displayType != TP_DISPLAY_SPRITE) return false;
    Node* display = _currentDecoDisplay->getDisplay();
    // The sprite child of tag 0 when there is one, else the skin itself.
    auto* sprite = dynamic_cast<Sprite*>(display->getChildByTag(0));
    if (!sprite) sprite = dynamic_cast<Sprite*>(display);
    return spriteContainsPoint(sprite, point);
}

} // namespace studio
} // namespace talp
