/*
 * Draws a push button from a title, colour, label and background per state, and turns touches into
 * control events. The state tables hold the material; needsLayout picks the entries for _state,
 * with NORMAL as the fallback, makes them the current label and background, and sizes the button
 * around them. The per-state setters lay out again when their state is the one shown. A press or
 * release goes through setHighlighted, which changes _state and may zoom the button, before its
 * event is sent, so handlers see the new look. The layout stays idle until
 * initWithLabelAndBackgroundSprite sets _parentInited.
 */
#include "talp/extensions/ControlButton.h"

#include "talp/actions/ActionInterval.h"
#include "talp/extensions/ControlUtils.h"
#include "talp/foundation/Log.h"
#include "talp/scene/SpriteFrame.h"
#include "talp/text/Label.h"
#include "talp/ui/Scale9Sprite.h"

#include <new>

namespace talp {
namespace extension {

namespace {

const std::string EMPTY;

template <class T> T* finish(T* button, bool ok)
{
    (void)ok;
    if (button) button->autorelease();
    return button;
}

Label* systemLabel(const std::string& text, const std::string& font, float size)
{
    return Label::createWithSystemFont(text, font, size, Size(0, 0), TextHAlignment::LEFT, TextVAlignment::TOP);
}

} // namespace

ControlButton::ControlButton()
{
    _titleDispatchTable.max_load_factor(1.0f);
    _titleColorDispatchTable.max_load_factor(1.0f);
}

ControlButton::~ControlButton()
{
    if (_titleLabel) _titleLabel->release();
    if (_backgroundSprite) _backgroundSprite->release();
}

ControlButton* ControlButton::create(Node* label, ui::Scale9Sprite* backgroundSprite)
{
    auto* ret = new (std::nothrow) ControlButton();
    return finish(ret, ret && ret->initWithLabelAndBackgroundSprite(label, backgroundSprite));
}

ControlButton* ControlButton::create(const std::string& title, const std::string& fontName, float fontSize)
{
    auto* ret = new (std::nothrow) ControlButton();
    return finish(ret, ret && ret->initWithTitleAndFontNameAndFontSize(title, fontName, fontSize));
}

ControlButton* ControlButton::create(ui::Scale9Sprite* sprite)
{
    auto* ret = new (std::nothrow) ControlButton();
    return finish(ret, ret && ret->initWithBackgroundSprite(sprite));
}

bool ControlButton::init()
{
    return initWithLabelAndBackgroundSprite(systemLabel("", "Helvetica", 12), ui::Scale9Sprite::create());
}

bool ControlButton::initWithBackgroundSprite(ui::Scale9Sprite* sprite)
{
    return initWithLabelAndBackgroundSprite(systemLabel("", "Arial", 30), sprite);
}

bool ControlButton::initWithTitleAndFontNameAndFontSize(const std::string& title, const std::string& fontName,
                                                        float fontSize)
{
    return initWithLabelAndBackgroundSprite(systemLabel(title, fontName, fontSize), ui::Scale9Sprite::create());
}

bool ControlButton::initWithLabelAndBackgroundSprite(Node* label, ui::Scale9Sprite* backgroundSprite)
{
    // The label is needed as two things, a Node to place and a LabelProtocol to take text, so a
    // plain node is refused. The check comes before Control::init, so a refusal leaves no touch
    // listener behind.
    auto* protocol = dynamic_cast<LabelProtocol*>(label);
    if (!label || !protocol || !backgroundSprite) {
        return refuse("ControlButton: a button needs a label and a background");
    }
    if (!Control::init()) return false;
    _isPushed = false;
    // From here on needsLayout works; the calls it got from the setters inside Control::init
    // returned at once.
    _parentInited = true;
    setAdjustBackgroundImage(true);
    setPreferredSize(Size::ZERO);
    _zoomOnTouchDown = true;
    _scaleRatio = 1.1f;
    ignoreAnchorPointForPosition(false);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    // This hold is brief: the layout run by setTitleForState finds the tables still empty and sets
    // both current pointers to null until the ForState calls below fill them. The caller's
    // reference, or the autorelease pool, must keep label and background alive until then.
    setTitleLabel(label);
    setBackgroundSprite(backgroundSprite);
    setColor(Color3B::WHITE);
    setOpacity(255);
    setOpacityModifyRGB(true);
    setTitleForState(protocol->getString(), State::NORMAL);
    setTitleColorForState(label->getColor(), State::NORMAL);
    setTitleLabelForState(label, State::NORMAL);
    setBackgroundSpriteForState(backgroundSprite, State::NORMAL);
    setLabelAnchorPoint(Vec2(0.5f, 0.5f));
    needsLayout();
    return true;
}

void ControlButton::setMargins(int marginH, int marginV)
{
    _marginV = marginV;
    _marginH = marginH;
    needsLayout();
}

void ControlButton::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    needsLayout();
}

void ControlButton::setSelected(bool selected)
{
    Control::setSelected(selected);
    needsLayout();
}

void ControlButton::setHighlighted(bool highlighted)
{
    // The state has to change before the base call, whose needsLayout picks the look by _state.
    _state = highlighted ? State::HIGHLIGHTED : State::NORMAL;
    Control::setHighlighted(highlighted);
    // A zoom still running from the last change would go on setting the scale against the new one.
    if (Action* action = getActionByTag(ZOOM_ACTION_TAG)) stopAction(action);
    needsLayout();
    if (_zoomOnTouchDown) {
        // The target is absolute: 1.1 with the ratio set in init, otherwise back to 1, so a scale
        // the caller put on the button is lost while zooming is on.
        const float scale = (isHighlighted() && isEnabled() && !isSelected()) ? _scaleRatio : 1.0f;
        Action* zoom = ScaleTo::create(0.05f, scale);
        zoom->setTag(ZOOM_ACTION_TAG);
        runAction(zoom);
    }
}

void ControlButton::setTitleLabel(Node* label)
{
    // Retain comes before release because needsLayout often passes the node already held; the
    // other order could destroy it.
    if (label) label->retain();
    if (_titleLabel) _titleLabel->release();
    _titleLabel = label;
}

void ControlButton::setBackgroundSprite(ui::Scale9Sprite* sprite)
{
    if (sprite) sprite->retain();
    if (_backgroundSprite) _backgroundSprite->release();
    _backgroundSprite = sprite;
}

void ControlButton::setPreferredSize(const Size& size)
{
    // Only zero in both directions means fitting the title. Size(100, 0) switches to a fixed size,
    // and needsLayout then replaces a preferred height of 0 with the title's.
    if (size.width == 0 && size.height == 0) {
        _doesAdjustBackgroundImage = true;
    } else {
        _doesAdjustBackgroundImage = false;
        for (auto& entry : _backgroundSpriteDispatchTable)
            entry.second->setPreferredSize(size);
    }
    _preferredSize = size;
    needsLayout();
}

void ControlButton::setAdjustBackgroundImage(bool adjust)
{
    _doesAdjustBackgroundImage = adjust;
    needsLayout();
}

void ControlButton::setLabelAnchorPoint(const Vec2& point)
{
    _labelAnchorPoint = point;
    if (_titleLabel) _titleLabel->setAnchorPoint(point);
}

std::string ControlButton::getTitleForState(State state)
{
    auto it = _titleDispatchTable.find(int(state));
    if (it != _titleDispatchTable.end()) return it->second;
    it = _titleDispatchTable.find(int(State::NORMAL));
    return it != _titleDispatchTable.end() ? it->second : EMPTY;
}

void ControlButton::setTitleForState(const std::string& title, State state)
{
    // An empty title removes the entry, so the state falls back to the NORMAL title.
    _titleDispatchTable.erase(int(state));
    if (!title.empty()) _titleDispatchTable[int(state)] = title;
    if (getState() == state) needsLayout();
}

Color3B ControlButton::getTitleColorForState(State state) const
{
    auto it = _titleColorDispatchTable.find(int(state));
    if (it != _titleColorDispatchTable.end()) return it->second;
    it = _titleColorDispatchTable.find(int(State::NORMAL));
    return it != _titleColorDispatchTable.end() ? it->second : Color3B::WHITE;
}

void ControlButton::setTitleColorForState(const Color3B& color, State state)
{
    _titleColorDispatchTable[int(state)] = color;
    if (getState() == state) needsLayout();
}

Node* ControlButton::getTitleLabelForState(State state)
{
    // The lookup gives null for a state without an entry, and the NORMAL label then stands in, so
    // one node may serve several states.
    if (Node* label = _titleLabelDispatchTable.at(int(state))) return label;
    return _titleLabelDispatchTable.at(int(State::NORMAL));
}

void ControlButton::setTitleLabelForState(Node* label, State state)
{
    if (Node* previous = _titleLabelDispatchTable.at(int(state))) {
        removeChild(previous, true);
        _titleLabelDispatchTable.erase(int(state));
    }
    if (label) {
        _titleLabelDispatchTable.insert(int(state), label);
        // The label joins as a hidden child, and needsLayout shows it when its state is current.
        // Order 1 keeps titles above the backgrounds, which are added at the default order.
        label->setVisible(false);
        label->setAnchorPoint(Vec2(0.5f, 0.5f));
        addChild(label, 1);
    }
    if (getState() == state) needsLayout();
}

void ControlButton::setTitleTTFForState(const std::string& fontName, State state)
{
    // The new label starts at size 12 whatever the old one had, so setTitleTTFSizeForState belongs
    // after this call.
    setTitleLabelForState(systemLabel(getTitleForState(state), fontName, 12), state);
}

const std::string& ControlButton::getTitleTTFForState(State state)
{
    auto* label = dynamic_cast<Label*>(getTitleLabelForState(state));
    return label ? label->getSystemFontName() : EMPTY;
}

void ControlButton::setTitleTTFSizeForState(float size, State state)
{
    // With no label for this state the fallback is resized, which changes NORMAL too. The button's
    // own size follows at the next layout.
    if (auto* label = dynamic_cast<Label*>(getTitleLabelForState(state))) label->setSystemFontSize(size);
}

float ControlButton::getTitleTTFSizeForState(State state)
{
    auto* label = dynamic_cast<Label*>(getTitleLabelForState(state));
    return label ? label->getSystemFontSize() : 0.0f;
}

void ControlButton::setTitleBMFontForState(const std::string& fntFile, State state)
{
    setTitleLabelForState(Label::createWithBMFont(fntFile, getTitleForState(state), TextHAlignment::LEFT, 0), state);
}

const std::string& ControlButton::getTitleBMFontForState(State state)
{
    auto* label = dynamic_cast<Label*>(getTitleLabelForState(state));
    return label ? label->getBMFontFilePath() : EMPTY;
}

ui::Scale9Sprite* ControlButton::getBackgroundSpriteForState(State state)
{
    if (ui::Scale9Sprite* sprite = _backgroundSpriteDispatchTable.at(int(state))) return sprite;
    return _backgroundSpriteDispatchTable.at(int(State::NORMAL));
}

void ControlButton::setBackgroundSpriteForState(ui::Scale9Sprite* sprite, State state)
{
    const Size oldPreferredSize = _preferredSize;
    if (ui::Scale9Sprite* previous = _backgroundSpriteDispatchTable.at(int(state))) {
        removeChild(previous, true);
        _backgroundSpriteDispatchTable.erase(int(state));
    }
    if (sprite) {
        _backgroundSpriteDispatchTable.insert(int(state), sprite);
        sprite->setVisible(false);
        sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
        addChild(sprite);
        // setPreferredSize reaches just the sprites stored at that time, so one added later gets
        // the fixed size here.
        if (oldPreferredSize.width != 0 || oldPreferredSize.height != 0) {
            // A size one larger first, so the sprite lays itself out anew even at the same size.
            sprite->setPreferredSize(Size(oldPreferredSize.width + 1, oldPreferredSize.height + 1));
            sprite->setPreferredSize(oldPreferredSize);
        }
    }
    if (getState() == state) needsLayout();
}

void ControlButton::setBackgroundSpriteFrameForState(SpriteFrame* spriteFrame, State state)
{
    if (!spriteFrame) return;
    setBackgroundSpriteForState(ui::Scale9Sprite::createWithSpriteFrame(spriteFrame), state);
}

void ControlButton::needsLayout()
{
    if (!_parentInited) return;
    // The outgoing pair is hidden while it is still current; after the switch below nothing here
    // would point to it and it would stay on screen.
    if (_titleLabel) _titleLabel->setVisible(false);
    if (_backgroundSprite) _backgroundSprite->setVisible(false);
    setLabelAnchorPoint(_labelAnchorPoint);

    _currentTitle = getTitleForState(_state);
    _currentTitleColor = getTitleColorForState(_state);
    setTitleLabel(getTitleLabelForState(_state));

    const Vec2 centre(getContentSize().width / 2, getContentSize().height / 2);
    if (auto* protocol = dynamic_cast<LabelProtocol*>(_titleLabel)) {
        // A label shared by several states carries the last one's text, so text and colour are set
        // anew each time. An empty title leaves the label's own text.
        if (!_currentTitle.empty()) protocol->setString(_currentTitle);
    }
    if (_titleLabel) {
        _titleLabel->setColor(_currentTitleColor);
        _titleLabel->setPosition(centre);
    }
    setBackgroundSprite(getBackgroundSpriteForState(_state));
    if (_backgroundSprite) _backgroundSprite->setPosition(centre);

    const Size titleSize = _titleLabel ? _titleLabel->getBoundingBox().size : Size::ZERO;
    if (_backgroundSprite) {
        if (_doesAdjustBackgroundImage) {
            // A title of 80 by 20 with margins 10 and 5 gives 100 by 30.
            _backgroundSprite->setContentSize(
                Size(titleSize.width + _marginH * 2.0f, titleSize.height + _marginV * 2.0f));
        } else {
            Size preferred = _backgroundSprite->getPreferredSize();
            if (preferred.width <= 0) preferred.width = titleSize.width;
            if (preferred.height <= 0) preferred.height = titleSize.height;
            _backgroundSprite->setContentSize(preferred);
        }
    }
    const Rect titleBox = _titleLabel ? _titleLabel->getBoundingBox() : Rect::ZERO;
    const Rect backgroundBox = _backgroundSprite ? _backgroundSprite->getBoundingBox() : Rect::ZERO;
    // With both centred on one point, a title of 80 by 20 over a background of 60 by 40 gives a
    // button of 80 by 40.
    const Rect all = ControlUtils::RectUnion(titleBox, backgroundBox);
    setContentSize(Size(all.size.width, all.size.height));

    // The old centre came from the previous size; going from 100 by 30 to 80 by 40 moves it from
    // (50, 15) to (40, 20).
    const Vec2 newCentre(getContentSize().width / 2, getContentSize().height / 2);
    if (_titleLabel) {
        _titleLabel->setPosition(newCentre);
        _titleLabel->setVisible(true);
    }
    if (_backgroundSprite) {
        _backgroundSprite->setPosition(newCentre);
        _backgroundSprite->setVisible(true);
    }
}

bool ControlButton::onTouchBegan(Touch* touch, Event*)
{
    // Returning false leaves the touch to other listeners; true claims it and brings the later
    // move, end or cancel here.
    if (!isTouchInside(touch) || !isEnabled() || !isVisible() || !hasVisibleParents()) return false;
    _isPushed = true;
    setHighlighted(true);
    sendActionsForControlEvents(EventType::TOUCH_DOWN);
    return true;
}

void ControlButton::onTouchMoved(Touch* touch, Event*)
{
    // A button disabled or selected in mid-touch loses its highlight and sends no further drag
    // events.
    if (!isEnabled() || !isPushed() || isSelected()) {
        if (isHighlighted()) setHighlighted(false);
        return;
    }
    // The highlight remembers whether the last move was inside. Dragging out, further out, back in
    // and on inside sends DRAG_EXIT, DRAG_OUTSIDE, DRAG_ENTER and DRAG_INSIDE.
    const bool inside = isTouchInside(touch);
    if (inside && !isHighlighted()) {
        setHighlighted(true);
        sendActionsForControlEvents(EventType::DRAG_ENTER);
    } else if (inside && isHighlighted()) {
        sendActionsForControlEvents(EventType::DRAG_INSIDE);
    } else if (!inside && isHighlighted()) {
        setHighlighted(false);
        sendActionsForControlEvents(EventType::DRAG_EXIT);
    } else {
        sendActionsForControlEvents(EventType::DRAG_OUTSIDE);
    }
}

void ControlButton::onTouchEnded(Touch* touch, Event*)
{
    _isPushed = false;
    setHighlighted(false);
    // The hit test runs after setHighlighted has laid out the NORMAL look, so it uses that look's
    // bounds, not the highlighted one's.
    sendActionsForControlEvents(isTouchInside(touch) ? EventType::TOUCH_UP_INSIDE : EventType::TOUCH_UP_OUTSIDE);
}

void ControlButton::onTouchCancelled(Touch*, Event*)
{
    _isPushed = false;
    setHighlighted(false);
    sendActionsForControlEvents(EventType::TOUCH_CANCEL);
}

void ControlButton::setOpacity(uint8_t opacity)
{
    Control::setOpacity(opacity);
    // Hidden states are included, so a later switch of state shows the same opacity.
    for (auto& entry : _backgroundSpriteDispatchTable)
        entry.second->setOpacity(opacity);
    for (auto& entry : _titleLabelDispatchTable)
        entry.second->setOpacity(opacity);
}

void ControlButton::updateDisplayedOpacity(uint8_t parentOpacity)
{
    Control::updateDisplayedOpacity(parentOpacity);
    for (auto& entry : _backgroundSpriteDispatchTable)
        entry.second->updateDisplayedOpacity(parentOpacity);
    for (auto& entry : _titleLabelDispatchTable)
        entry.second->updateDisplayedOpacity(parentOpacity);
}

void ControlButton::setColor(const Color3B& color)
{
    Control::setColor(color);
    for (auto& entry : _backgroundSpriteDispatchTable)
        entry.second->setColor(color);
    // For the current title this lasts until the next layout, which applies the state's title
    // colour again; setTitleColorForState is the lasting way.
    for (auto& entry : _titleLabelDispatchTable)
        entry.second->setColor(color);
}

void ControlButton::updateDisplayedColor(const Color3B& parentColor)
{
    Control::updateDisplayedColor(parentColor);
    for (auto& entry : _backgroundSpriteDispatchTable)
        entry.second->updateDisplayedColor(parentColor);
    for (auto& entry : _titleLabelDispatchTable)
        entry.second->updateDisplayedColor(parentColor);
}

} // namespace extension
} // namespace talp
