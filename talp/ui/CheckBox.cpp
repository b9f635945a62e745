/*
 * Stacks five sprites and shows a different subset of them for each press state. Loading an image
 * stores its name and type and marks it dirty; adaptRenderers later scales and centres the dirty
 * ones against the content size. Of the five images, only the background is passed on for sizing
 * the widget. A finished tap arrives in releaseUpEvent, which flips the selection and then reports
 * it to the listener and the editor callback. The sprites must exist before a load or a state
 * change, so Widget::init has to succeed first.
 */
#include "talp/ui/CheckBox.h"

#include <new>

#include "talp/foundation/ObjectFactory.h"
#include "talp/foundation/RefHold.h"
#include "talp/scene/Sprite.h"
#include "talp/ui/WidgetTextures.h"

namespace talp {
namespace ui {

namespace {
// Constructed during static initialization, which pairs the name "CheckBox" with createInstance
// before the factory is asked for it.
ObjectFactory::TypeInfo s_checkBoxType("CheckBox", &CheckBox::createInstance);
}

CheckBox::CheckBox()
{
    // Toggling happens only in releaseUpEvent, so the box has to take touches from the start.
    setTouchEnabled(true);
}

CheckBox::~CheckBox() = default;

CheckBox* CheckBox::create(const std::string& backGround, const std::string& backGroundSelected,
                           const std::string& cross, const std::string& backGroundDisabled,
                           const std::string& frontCrossDisabled, int texType)
{
    auto* box = new (std::nothrow) CheckBox();
    // The nothrow new yields null when memory runs out, so box is tested before init. On either
    // failure the delete below is harmless for null and the caller gets null.
    if (box && box->init(backGround, backGroundSelected, cross, backGroundDisabled, frontCrossDisabled, texType)) {
        box->autorelease();
        return box;
    }
    delete box;
    return nullptr;
}

Ref* CheckBox::createInstance()
{
    return CheckBox::create();
}

bool CheckBox::init()
{
    if (!Widget::init()) return false;
    // _isSelected starts true, matching a new cross sprite that has not been hidden. Clearing both
    // here makes the flag and the sprite agree on unchecked; setSelected relies on that, since it
    // returns early when the flag already matches.
    if (_isSelected) {
        _isSelected = false;
        _frontCrossRenderer->setVisible(false);
    }
    return true;
}

bool CheckBox::init(const std::string& backGround, const std::string& backGroundSelected, const std::string& cross,
                    const std::string& backGroundDisabled, const std::string& frontCrossDisabled, int texType)
{
    if (!Widget::init()) return false;
    if (_isSelected) {
        _isSelected = false;
        _frontCrossRenderer->setVisible(false);
    }
    // Loaded last because loadImage writes into the sprites, which are in place only once
    // Widget::init has returned true.
    loadTextures(backGround, backGroundSelected, cross, backGroundDisabled, frontCrossDisabled, texType);
    return true;
}

std::string CheckBox::getDescription() const
{
    return "CheckBox";
}

void CheckBox::initRenderer()
{
    _backGroundBoxRenderer = Sprite::create();
    _backGroundSelectedBoxRenderer = Sprite::create();
    _frontCrossRenderer = Sprite::create();
    _backGroundBoxDisabledRenderer = Sprite::create();
    _frontCrossDisabledRenderer = Sprite::create();
    // The list puts each cross after the backgrounds it is shown over; keep that order when adding
    // a sprite.
    for (Sprite* s : {_backGroundBoxRenderer, _backGroundSelectedBoxRenderer, _frontCrossRenderer,
                      _backGroundBoxDisabledRenderer, _frontCrossDisabledRenderer})
        addProtectedChild(s, -1, -1);
}

void CheckBox::loadTextures(const std::string& backGround, const std::string& backGroundSelected,
                            const std::string& cross, const std::string& backGroundDisabled,
                            const std::string& frontCrossDisabled, int texType)
{
    loadTextureBackGround(backGround, texType);
    loadTextureBackGroundSelected(backGroundSelected, texType);
    loadTextureFrontCross(cross, texType);
    loadTextureBackGroundDisabled(backGroundDisabled, texType);
    loadTextureFrontCrossDisabled(frontCrossDisabled, texType);
}

// An empty name is ignored, so it cannot clear an image that is already there. Name and type are
// compared together: "a.png" with type 0 and then type 1 loads twice, while a repeat with type 1
// returns false and leaves the dirty flag alone.
bool CheckBox::loadImage(Sprite* renderer, std::string& storedName, int32_t& storedType, const std::string& name,
                         int texType, bool& adaptDirty)
{
    if (name.empty() || (storedName == name && storedType == texType)) return false;
    storedName = name;
    storedType = texType;
    loadWidgetTexture(renderer, name, texType);
    reapplyColorAndOpacity();
    adaptDirty = true;
    return true;
}

void CheckBox::loadTextureBackGround(const std::string& backGround, int texType)
{
    if (loadImage(_backGroundBoxRenderer, _backGroundFileName, _backGroundTexType, backGround, texType,
                  _backGroundBoxRendererAdaptDirty))
        fitContentSizeToTexture(_backGroundBoxRenderer->getContentSize());
}

void CheckBox::loadTextureBackGroundSelected(const std::string& backGroundSelected, int texType)
{
    loadImage(_backGroundSelectedBoxRenderer, _backGroundSelectedFileName, _backGroundSelectedTexType,
              backGroundSelected, texType, _backGroundSelectedBoxRendererAdaptDirty);
}

void CheckBox::loadTextureFrontCross(const std::string& cross, int texType)
{
    loadImage(_frontCrossRenderer, _frontCrossFileName, _frontCrossTexType, cross, texType,
              _frontCrossRendererAdaptDirty);
}

void CheckBox::loadTextureBackGroundDisabled(const std::string& backGroundDisabled, int texType)
{
    loadImage(_backGroundBoxDisabledRenderer, _backGroundDisabledFileName, _backGroundDisabledTexType,
              backGroundDisabled, texType, _backGroundBoxDisabledRendererAdaptDirty);
}

void CheckBox::loadTextureFrontCrossDisabled(const std::string& frontCrossDisabled, int texType)
{
    loadImage(_frontCrossDisabledRenderer, _frontCrossDisabledFileName, _frontCrossDisabledTexType, frontCrossDisabled,
              texType, _frontCrossDisabledRendererAdaptDirty);
}

// Changes the state without sending an event; only a tap reports. Setting the current value again
// does nothing.
void CheckBox::setSelected(bool selected)
{
    if (selected == _isSelected) return;
    _isSelected = selected;
    _frontCrossRenderer->setVisible(_isSelected);
}

void CheckBox::releaseUpEvent()
{
    // Kept alive through both reports: a listener may drop the last reference.
    RefHold self(this);
    // The base goes first and _isSelected is read after it, so a change made by a listener during
    // this call is what gets flipped. The flip then precedes the report: an unchecked box becomes
    // true, shows its cross and sends SELECTED, and the listener already sees isSelected() as
    // true.
    Widget::releaseUpEvent();
    if (_isSelected) {
        setSelected(false);
        sendEvent(EventType::UNSELECTED);
    } else {
        setSelected(true);
        sendEvent(EventType::SELECTED);
    }
}

void CheckBox::sendEvent(EventType type)
{
    // The callback may release the box, and fireEditorEvent still uses it afterwards, so this
    // method holds its own reference whoever calls it.
    RefHold self(this);
    // A copy: the listener may replace itself.
    if (auto callback = _checkBoxEventCallback) callback(this, type);
    // The editor callback gets the plain number of the event, 0 for selected and 1 for unselected.
    fireEditorEvent(static_cast<int>(type));
}

void CheckBox::onPressStateChangedToNormal()
{
    _backGroundBoxRenderer->setVisible(true);
    _backGroundSelectedBoxRenderer->setVisible(false);
    _backGroundBoxDisabledRenderer->setVisible(false);
    _frontCrossDisabledRenderer->setVisible(false);
    // Brings the cross back after the disabled state hid it. An unchecked box needs nothing here,
    // as setSelected(false) has already hidden it.
    if (_isSelected) _frontCrossRenderer->setVisible(true);
}

// Swaps the background only; the normal cross keeps its visibility, because the selection does not
// change until the release.
void CheckBox::onPressStateChangedToPressed()
{
    _backGroundBoxRenderer->setVisible(false);
    _backGroundSelectedBoxRenderer->setVisible(true);
    _backGroundBoxDisabledRenderer->setVisible(false);
    _frontCrossDisabledRenderer->setVisible(false);
}

void CheckBox::onPressStateChangedToDisabled()
{
    _backGroundBoxRenderer->setVisible(false);
    _backGroundSelectedBoxRenderer->setVisible(false);
    _backGroundBoxDisabledRenderer->setVisible(true);
    // The normal cross is hidden whatever the selection, and the disabled one stands in for it
    // when the box is checked.
    _frontCrossRenderer->setVisible(false);
    if (_isSelected) _frontCrossDisabledRenderer->setVisible(true);
}

Node* CheckBox::getVirtualRenderer()
{
    return _backGroundBoxRenderer;
}

Size CheckBox::getVirtualRendererSize() const
{
    return _backGroundBoxRenderer->getContentSize();
}

// A new size makes each earlier fit stale, so all five flags are set, including those of hidden
// sprites, which may be shown later without another size change.
void CheckBox::onSizeChanged()
{
    Widget::onSizeChanged();
    _backGroundBoxRendererAdaptDirty = true;
    _backGroundSelectedBoxRendererAdaptDirty = true;
    _frontCrossRendererAdaptDirty = true;
    _backGroundBoxDisabledRendererAdaptDirty = true;
    _frontCrossDisabledRendererAdaptDirty = true;
}

// Width and height are scaled separately, so the image fills the widget and may lose its
// proportions. A 30x40 image in a 60x40 widget gets scales 2 and 1 and is centred at (30, 20).
void CheckBox::fitRenderer(Sprite* renderer)
{
    if (_ignoreSize) {
        renderer->setScale(1.0f);
    } else {
        const Size t = renderer->getContentSize();
        // A sprite without an image may have no size; this avoids dividing by zero and leaves its
        // position as it was.
        if (t.width <= 0.0f || t.height <= 0.0f) {
            renderer->setScale(1.0f);
            return;
        }
        renderer->setScaleX(_contentSize.width / t.width);
        renderer->setScaleY(_contentSize.height / t.height);
    }
    renderer->setPosition(_contentSize.width / 2, _contentSize.height / 2);
}

void CheckBox::adaptRenderers()
{
    struct Entry
    {
        Sprite* renderer;
        // Points at the member flag, so clearing it through the entry clears the member itself.
        bool* dirty;
    } entries[] = {
        {_backGroundBoxRenderer, &_backGroundBoxRendererAdaptDirty},
        {_backGroundSelectedBoxRenderer, &_backGroundSelectedBoxRendererAdaptDirty},
        {_frontCrossRenderer, &_frontCrossRendererAdaptDirty},
        {_backGroundBoxDisabledRenderer, &_backGroundBoxDisabledRendererAdaptDirty},
        {_frontCrossDisabledRenderer, &_frontCrossDisabledRendererAdaptDirty},
    };
    for (Entry& e : entries) {
        if (!*e.dirty) continue;
        fitRenderer(e.renderer);
        *e.dirty = false;
    }
}

Widget* CheckBox::createCloneInstance()
{
    // Starts as an empty, unchecked box; images, selection and callbacks come from
    // copySpecialProperties.
    return CheckBox::create();
}

void CheckBox::copySpecialProperties(Widget* widget)
{
    auto* box = dynamic_cast<CheckBox*>(widget);
    // A model of another type, or null, leaves this box unchanged.
    if (!box) return;
    // Goes through the loaders so that sprites, stored names and dirty flags stay in step. An
    // image the model lacks has an empty name and is skipped, so this box keeps its own.
    loadTextureBackGround(box->_backGroundFileName, box->_backGroundTexType);
    loadTextureBackGroundSelected(box->_backGroundSelectedFileName, box->_backGroundSelectedTexType);
    loadTextureFrontCross(box->_frontCrossFileName, box->_frontCrossTexType);
    loadTextureBackGroundDisabled(box->_backGroundDisabledFileName, box->_backGroundDisabledTexType);
    loadTextureFrontCrossDisabled(box->_frontCrossDisabledFileName, box->_frontCrossDisabledTexType);
    setSelected(box->_isSelected);
    // Both boxes now report to the same function; its Ref argument tells which one was tapped.
    _checkBoxEventCallback = box->_checkBoxEventCallback;
    copyEditorEventCallback(box);
}

} // namespace ui
} // namespace talp
