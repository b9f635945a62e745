/*
 * Forwards a text box's settings and lifecycle to an implementation object made by an installed
 * factory function, and keeps a nine-slice background fitted to the widget. The factory must be
 * installed before a box is first initialised, because the implementation is requested at that
 * point and not again. Without one the box still shows its background, but its text reads as
 * empty. Position, size, anchor and visibility go to the widget first and then to the
 * implementation. While the box is on stage a timer drives the implementation's position updates,
 * and keyboard notifications shift the view by a distance remembered for the way back.
 */
#include "talp/ui/EditBox.h"

#include <new>

#include "talp/foundation/AffineTransform.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scene/Scheduler.h"
#include "talp/ui/EditBoxImpl.h"
#include "talp/ui/Scale9Sprite.h"

namespace talp {
namespace ui {

namespace {
// Room left between the keyboard's top and the box.
constexpr float kKeyboardMargin = 4.0f;
// Interval handed to schedule in onEnter; it sets how often the implementation's updatePosition is
// called while the box is on stage.
constexpr float kPositionUpdateInterval = 0.1f;

// Shared by all boxes and read when a box is first initialised, so a later change does not reach
// boxes that already exist.
EditBoxImplFactory g_editBoxImplFactory = nullptr;
} // namespace

// A null factory uninstalls the current one; boxes initialised after that get no implementation.
void setEditBoxImplFactory(EditBoxImplFactory factory)
{
    g_editBoxImplFactory = factory;
}

EditBoxImpl* createEditBoxImpl(EditBox* editBox)
{
    if (g_editBoxImplFactory) return g_editBoxImplFactory(editBox);
    static bool logged = false;
    if (!logged) talp::logError("EditBox: no platform edit box is installed; boxes cannot be edited");
    logged = true;
    return nullptr;
}

EditBox::EditBox() = default;

// The box owns its implementation, which holds a raw pointer back to the box. Deleting it in the
// destructor body means that the box's members still exist while the implementation shuts down.
EditBox::~EditBox()
{
    delete _editBoxImpl;
    _editBoxImpl = nullptr;
    unregisterScriptEditBoxHandler();
}

EditBox* EditBox::create(const Size& size, const std::string& normalSprite, TextureResType texType)
{
    // PLIST makes the name a sprite frame name; other values of texType treat it as an image file.
    Scale9Sprite* sprite =
        texType == PLIST ? Scale9Sprite::createWithSpriteFrameName(normalSprite) : Scale9Sprite::create(normalSprite);
    return create(size, sprite);
}

bool EditBox::initWithSizeAndBackgroundSprite(const Size& size, const std::string& normalSprite, TextureResType texType)
{
    Scale9Sprite* sprite =
        texType == PLIST ? Scale9Sprite::createWithSpriteFrameName(normalSprite) : Scale9Sprite::create(normalSprite);
    return initWithSizeAndBackgroundSprite(size, sprite);
}

// The returned box is autoreleased, so a caller that keeps it must retain it or add it to a
// parent. Returns null when allocation or initialisation fails.
EditBox* EditBox::create(const Size& size, Scale9Sprite* normalSprite)
{
    auto* box = new (std::nothrow) EditBox();
    if (box && box->initWithSizeAndBackgroundSprite(size, normalSprite)) {
        box->autorelease();
        return box;
    }
    delete box;
    return nullptr;
}

EditBox* EditBox::create(const Size& size, Scale9Sprite* normalSprite, Scale9Sprite* /*pressedSprite*/,
                         Scale9Sprite* /*disabledSprite*/)
{
    return create(size, normalSprite);
}

bool EditBox::initWithSizeAndBackgroundSprite(const Size& size, Scale9Sprite* normalSprite)
{
    // Scripts make a box and then initialise it: a second call only changes the
    // size and the background.
    if (_backgroundSprite) {
        Scale9Sprite* next = normalSprite ? normalSprite : Scale9Sprite::create();
        // Passing the sprite that is already in use skips the swap, so it is not taken out of the
        // tree and added again. A null sprite here replaces the old background with an empty one.
        if (next != _backgroundSprite) {
            removeProtectedChild(_backgroundSprite);
            _backgroundSprite = next;
            addProtectedChild(next);
        }
        _backgroundSprite->setPosition(Vec2(size.width / 2.0f, size.height / 2.0f));
        _backgroundSprite->setContentSize(size);
        setContentSize(size);
        // Records that the background already fits, so adaptRenderers has nothing to do until the
        // content size changes again.
        _fittedSize = size;
        return true;
    }
    if (!Widget::init()) return false;
    // Made before setContentSize and setPosition below, because those overrides forward their
    // values to the implementation.
    _editBoxImpl = createEditBoxImpl(this);
    if (_editBoxImpl) {
        _editBoxImpl->initWithSize(size);
        _editBoxImpl->setInputMode(static_cast<int>(InputMode::ANY));
    }
    // A missing image still gives a box that edits; it only has no background.
    _backgroundSprite = normalSprite ? normalSprite : Scale9Sprite::create();
    setContentSize(size);
    setPosition(Vec2(0, 0));
    _backgroundSprite->setPosition(Vec2(size.width / 2.0f, size.height / 2.0f));
    _backgroundSprite->setContentSize(size);
    addProtectedChild(_backgroundSprite);
    _fittedSize = size;
    setTouchEnabled(true);
    // The listener captures this without retaining it; the widget itself holds the listener.
    // Registering it here, after the early return for repeated calls, keeps it from being added
    // twice.
    addTouchEventListener([this](Ref* sender, TouchEventType type) { touchDownAction(sender, type); });
    return true;
}

// ---- properties ----

void EditBox::setText(const char* text)
{
    // The widget keeps no copy of the text: without an implementation it is dropped. A null text
    // leaves the current one alone.
    if (!text || !_editBoxImpl) return;
    _editBoxImpl->setText(text);
}

// Gives an empty string instead of null, both without an implementation and when the
// implementation returns null.
const char* EditBox::getText() const
{
    const char* text = _editBoxImpl ? _editBoxImpl->getText() : nullptr;
    return text ? text : "";
}

// A null name clears the stored one but leaves the implementation's font as it was; the size is
// stored in both cases.
void EditBox::setFont(const char* fontName, int fontSize)
{
    _fontName = fontName ? fontName : "";
    _fontSize = fontSize;
    if (fontName && _editBoxImpl) _editBoxImpl->setFont(fontName, fontSize);
}

// Name and size may arrive in either order, and nothing is forwarded until both are known. With
// the size still -1 the name is only stored; a following setFontSize(20) then sends the name and
// 20 together.
void EditBox::setFontName(const char* fontName)
{
    _fontName = fontName ? fontName : "";
    if (_editBoxImpl && _fontSize != -1) _editBoxImpl->setFont(_fontName.c_str(), _fontSize);
}

void EditBox::setFontSize(int fontSize)
{
    _fontSize = fontSize;
    // An empty name means that no font has been chosen yet, so the size waits for setFontName.
    if (_editBoxImpl && !_fontName.empty()) _editBoxImpl->setFont(_fontName.c_str(), _fontSize);
}

void EditBox::setFontColor(const Color3B& color)
{
    if (_editBoxImpl) _editBoxImpl->setFontColor(color);
}

void EditBox::setPlaceholderFont(const char* fontName, int fontSize)
{
    _placeholderFontName = fontName ? fontName : "";
    _placeholderFontSize = fontSize;
    if (fontName && _editBoxImpl) _editBoxImpl->setPlaceholderFont(fontName, fontSize);
}

void EditBox::setPlaceholderFontName(const char* fontName)
{
    _placeholderFontName = fontName ? fontName : "";
    // Same waiting rule as for the text font, with its own stored name and size: -1 holds the call
    // back.
    if (_editBoxImpl && _placeholderFontSize != -1)
        _editBoxImpl->setPlaceholderFont(_placeholderFontName.c_str(), _placeholderFontSize);
}

void EditBox::setPlaceholderFontSize(int fontSize)
{
    _placeholderFontSize = fontSize;
    if (_editBoxImpl && !_placeholderFontName.empty())
        _editBoxImpl->setPlaceholderFont(_placeholderFontName.c_str(), _placeholderFontSize);
}

void EditBox::setPlaceholderFontColor(const Color3B& color)
{
    if (_editBoxImpl) _editBoxImpl->setPlaceholderFontColor(color);
}

void EditBox::setPlaceHolder(const char* text)
{
    if (!text) return;
    // Kept on the widget as well, so getPlaceHolder works without an implementation.
    _placeHolder = text;
    if (_editBoxImpl) _editBoxImpl->setPlaceHolder(text);
}

void EditBox::setInputMode(int inputMode)
{
    if (_editBoxImpl) _editBoxImpl->setInputMode(inputMode);
}

void EditBox::setInputFlag(int inputFlag)
{
    if (_editBoxImpl) _editBoxImpl->setInputFlag(inputFlag);
}

void EditBox::setReturnType(int returnType)
{
    if (_editBoxImpl) _editBoxImpl->setReturnType(returnType);
}

void EditBox::setMaxLength(int maxLength)
{
    _maxLength = maxLength;
    if (_editBoxImpl) _editBoxImpl->setMaxLength(maxLength);
}

void EditBox::touchDownAction(Ref* /*sender*/, TouchEventType controlEvent)
{
    // Opens the keyboard when the touch has ended on the box, not when the finger goes down; other
    // touch events are ignored.
    if (controlEvent == TouchEventType::ENDED && _editBoxImpl) _editBoxImpl->openKeyboard();
}

// The box holds one script handler at a time. The previous one is removed from the script engine
// first, otherwise its id would be lost while still registered.
void EditBox::registerScriptEditBoxHandler(int handler)
{
    unregisterScriptEditBoxHandler();
    _editBoxHandler = handler;
}

void EditBox::unregisterScriptEditBoxHandler()
{
    // 0 stands for no handler, so a repeated call, such as the one from the destructor, does
    // nothing.
    if (_editBoxHandler == 0) return;
    // The engine may not exist; the id is forgotten in that case too.
    if (ScriptEngineProtocol* engine = ScriptEngineManager::peekScriptEngine())
        engine->removeScriptHandler(_editBoxHandler);
    _editBoxHandler = 0;
}

// ---- node overrides ----

void EditBox::setPosition(const Vec2& pos)
{
    Widget::setPosition(pos);
    if (_editBoxImpl) _editBoxImpl->setPosition(pos);
}

void EditBox::setAnchorPoint(const Vec2& anchorPoint)
{
    Widget::setAnchorPoint(anchorPoint);
    if (_editBoxImpl) _editBoxImpl->setAnchorPoint(anchorPoint);
}

void EditBox::setContentSize(const Size& size)
{
    Widget::setContentSize(size);
    if (_editBoxImpl) _editBoxImpl->setContentSize(size);
}

void EditBox::setVisible(bool visible)
{
    Widget::setVisible(visible);
    if (_editBoxImpl) _editBoxImpl->setVisible(visible);
}

void EditBox::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    Widget::visit(renderer, parentTransform, parentFlags);
    // Runs after the widget's own visit whatever that did, so the implementation is also called
    // when the box is hidden.
    if (_editBoxImpl) _editBoxImpl->visit();
}

void EditBox::onEnter()
{
    Widget::onEnter();
    if (_editBoxImpl) _editBoxImpl->onEnter();
    schedule(TP_SCHEDULE_SELECTOR(EditBox::updatePosition), kPositionUpdateInterval);
}

void EditBox::onExit()
{
    Widget::onExit();
    unschedule(TP_SCHEDULE_SELECTOR(EditBox::updatePosition));
    // Leaving the stage ends the editing, so the keyboard does not stay open for a box that is no
    // longer shown.
    if (_editBoxImpl) _editBoxImpl->closeKeyboard();
}

void EditBox::updatePosition(float dt)
{
    if (_editBoxImpl) _editBoxImpl->updatePosition(dt);
}

void EditBox::adaptRenderers()
{
    // Compares with the size last fitted, so an unchanged box costs one comparison. After a change
    // from 200 by 40 to 300 by 40 the background is resized and centred at (150, 20).
    if (_contentSize.equals(_fittedSize)) return;
    _fittedSize = _contentSize;
    if (_backgroundSprite) {
        _backgroundSprite->setContentSize(_contentSize);
        _backgroundSprite->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
    }
}

// ---- keyboard avoidance ----

void EditBox::keyboardWillShow(KeyboardNotificationInfo& info)
{
    Rect rect(0, 0, _contentSize.width, _contentSize.height);
    // The keyboard's rectangle is compared in world coordinates, so the box's own rectangle is
    // converted first.
    rect = applyAffineTransformToRect(rect, getNodeToWorldAffineTransform());
    // Lowers the rectangle by the margin without changing its height, so a keyboard that ends just
    // below the box still counts as covering it.
    rect.origin.y -= kKeyboardMargin;
    if (!rect.intersectsRect(info.end)) return;
    // Distance from the lowered bottom edge to the keyboard's top. With the box's bottom at 100
    // and the keyboard's top at 300 this is 300 - 96 = 204, which puts the box's bottom at 304,
    // the margin above the keyboard.
    _adjustHeight = info.end.getMaxY() - rect.getMinY();
    if (_editBoxImpl) _editBoxImpl->doAnimationWhenKeyboardMove(info.duration, _adjustHeight);
}

void EditBox::keyboardDidShow(KeyboardNotificationInfo& /*info*/) {}

void EditBox::keyboardWillHide(KeyboardNotificationInfo& info)
{
    // Moves by the stored distance with the sign reversed, 204 up and then -204, which undoes the
    // shift made on show.
    if (_editBoxImpl) _editBoxImpl->doAnimationWhenKeyboardMove(info.duration, -_adjustHeight);
}

void EditBox::keyboardDidHide(KeyboardNotificationInfo& /*info*/) {}

} // namespace ui
} // namespace talp
