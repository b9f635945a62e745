/*
 * Wraps a UITPTextField as a widget for typed input. A touch on the field opens the keyboard and a
 * touch that misses it closes the keyboard. Keyboard activity is recorded as flags in the
 * renderer; update reads them each frame, sends the matching events to the listeners and clears
 * them. Setters that change text or font resize the widget to the renderer and mark it for
 * adapting, which later sets the text area and the position. Text and most settings live in the
 * renderer, while font values, password mark and touch size are kept here.
 */
#include "talp/ui/TextField.h"

#include <new>

#include "talp/foundation/ObjectFactory.h"
#include "talp/foundation/RefHold.h"
#include "talp/foundation/StringUtils.h"
#include "talp/platform/FileUtils.h"
#include "talp/ui/Helper.h"
#include "talp/ui/UITPTextField.h"

namespace talp {
namespace ui {

namespace {
ObjectFactory::TypeInfo s_textFieldType("TextField", &TextField::createInstance);
// These two values tell setFontSize and setFontName which font calls the renderer currently needs.
constexpr int kSystemFont = 0;
constexpr int kTTFFont = 1;
} // namespace

TextField::TextField() = default;

TextField::~TextField() = default;

TextField* TextField::create(const std::string& placeholder, const std::string& fontName, int fontSize)
{
    TextField* field = create();
    if (!field) return nullptr;
    // The name is applied before the size, so setFontSize already knows whether to go through the
    // TTF configuration.
    field->setPlaceHolder(placeholder);
    field->setFontName(fontName);
    field->setFontSize(fontSize);
    return field;
}

Ref* TextField::createInstance()
{
    return TextField::create();
}

bool TextField::init()
{
    if (!Widget::init()) return false;
    // The keyboard is opened from onTouchBegan, so a field that takes no touches could not be
    // selected by a tap.
    setTouchEnabled(true);
    return true;
}

std::string TextField::getDescription() const
{
    return "TextField";
}

void TextField::initRenderer()
{
    // Starting values that hold until the setters replace them. The renderer must exist before any
    // property is set, since nearly all of them are passed on to it.
    _textFieldRenderer = UITPTextField::create("input words here", "Thonburi", 20);
    addProtectedChild(_textFieldRenderer, -1, -1);
}

void TextField::onEnter()
{
    Widget::onEnter();
    // Asks for the per-frame update call; without it the keyboard flags would stay up and no
    // events would be sent.
    scheduleUpdate();
}

// Called after the renderer has changed, never before, since it reads the size the renderer has at
// that moment.
void TextField::resizeToRenderer()
{
    fitContentSizeToTexture(_textFieldRenderer->getContentSize());
}

// ---- properties ----

void TextField::setPlaceHolder(const std::string& value)
{
    _textFieldRenderer->setPlaceHolder(value);
    _textFieldRendererAdaptDirty = true;
    resizeToRenderer();
}

const std::string& TextField::getPlaceHolder() const
{
    return _textFieldRenderer->getPlaceHolder();
}

void TextField::setPlaceHolderColor(const Color3B& color)
{
    _textFieldRenderer->setPlaceHolderColor(color);
}

void TextField::setPlaceHolderColor(const Color4B& color)
{
    _textFieldRenderer->setPlaceHolderColor(color);
}

const Color4B& TextField::getPlaceHolderColor() const
{
    return _textFieldRenderer->getPlaceHolderColor();
}

void TextField::setTextColor(const Color4B& textColor)
{
    _textFieldRenderer->setTextColor(textColor);
}

void TextField::setFontName(const std::string& name)
{
    if (FileUtils::getInstance()->isFileExist(name)) {
        TTFConfig config = _textFieldRenderer->getTTFConfig();
        config.fontFilePath = name;
        // Brings the stored size into the TTF configuration, so a size set while a system font was
        // in use is not lost.
        config.fontSize = _fontSize;
        _textFieldRenderer->setTTFConfig(config);
        _fontType = kTTFFont;
    } else {
        _textFieldRenderer->setSystemFontName(name);
        // Leaving a TrueType font needs an explicit refresh of the renderer. _fontType still names
        // the former kind, so the test comes before the assignment.
        if (_fontType == kTTFFont) _textFieldRenderer->requestSystemFontRefresh();
        _fontType = kSystemFont;
    }
    _fontName = name;
    _textFieldRendererAdaptDirty = true;
    resizeToRenderer();
}

void TextField::setFontSize(int size)
{
    if (_fontType == kTTFFont) {
        // A copy of the configuration is changed and set again, which keeps the font path and the
        // other settings.
        TTFConfig config = _textFieldRenderer->getTTFConfig();
        config.fontSize = size;
        _textFieldRenderer->setTTFConfig(config);
    } else {
        _textFieldRenderer->setSystemFontSize(static_cast<float>(size));
    }
    _fontSize = size;
    _textFieldRendererAdaptDirty = true;
    resizeToRenderer();
}

void TextField::setString(const std::string& text)
{
    std::string t = text;
    if (isMaxLengthEnabled()) {
        // The cut keeps the leading characters, counted as UTF-8 characters and not bytes, so a
        // multi-byte character is not split. With a limit of 5, eight characters set into an empty
        // field give 8 + 0 > 5 and the first five remain. A negative limit is taken as 0 for the
        // cut.
        const int max = getMaxLength();
        const int adding = StringUtils::countUTF8Characters(text);
        const int current = StringUtils::countUTF8Characters(getString());
        if (adding + current > max) t = Helper::getSubStringOfUTF8String(text, 0, max < 0 ? 0 : max);
    }
    if (isPasswordEnabled()) {
        // The real text is stored first, then the shown text is emptied and entered again through
        // insertText, which adds to what is there. The qualified TextFieldTTF call picks the base
        // version, not an override in UITPTextField.
        _textFieldRenderer->setPasswordText(t);
        _textFieldRenderer->TextFieldTTF::setString("");
        _textFieldRenderer->insertText(t.c_str(), t.size());
    } else {
        _textFieldRenderer->TextFieldTTF::setString(t);
    }
    _textFieldRendererAdaptDirty = true;
    resizeToRenderer();
}

const std::string& TextField::getString() const
{
    return _textFieldRenderer->getString();
}

int TextField::getStringLength() const
{
    return _textFieldRenderer->getStringLength();
}

void TextField::setMaxLengthEnabled(bool enable)
{
    // Only flips the switch: text already in the field is not cut here but by the next setString
    // or setMaxLength.
    _textFieldRenderer->setMaxLengthEnabled(enable);
}

bool TextField::isMaxLengthEnabled() const
{
    return _textFieldRenderer->isMaxLengthEnabled();
}

void TextField::setMaxLength(int length)
{
    _textFieldRenderer->setMaxLength(length);
    // Setting the text again applies the new limit at once: eight characters under a limit of 5
    // give 8 + 8 > 5, and the first five stay. The copy is passed because getString refers to a
    // string inside the renderer, which setString rewrites.
    setString(std::string(getString()));
}

int TextField::getMaxLength() const
{
    return _textFieldRenderer->getMaxLength();
}

void TextField::setPasswordEnabled(bool enable)
{
    // The text is not entered again here, so what is already shown changes with the next setString
    // or setPasswordStyleText.
    _textFieldRenderer->setPasswordEnabled(enable);
}

bool TextField::isPasswordEnabled() const
{
    return _textFieldRenderer->isPasswordEnabled();
}

void TextField::setPasswordStyleText(const char* styleText)
{
    // A null pointer is read as an empty string, since building a std::string from null is not
    // allowed.
    const std::string style = styleText ? styleText : "";
    _textFieldRenderer->setPasswordStyleText(style);
    _passwordStyleText = style;
    // Enters the current text again so that it is drawn with the new mark if password mode is on.
    setString(std::string(getString()));
}

void TextField::setTouchSize(const Size& size)
{
    // Only stored; hitTest uses these sides when _useTouchArea is set.
    _touchWidth = size.width;
    _touchHeight = size.height;
}

void TextField::setTextAreaSize(const Size& size)
{
    // The area is the widget's own size here. onSizeChanged marks the renderer, and the next
    // adaptation passes the area on unless the size is ignored.
    setContentSize(size);
}

void TextField::setTextHorizontalAlignment(TextHAlignment alignment)
{
    _textFieldRenderer->setHorizontalAlignment(alignment);
}

void TextField::setTextVerticalAlignment(TextVAlignment alignment)
{
    _textFieldRenderer->setVerticalAlignment(alignment);
}

void TextField::attachWithIME()
{
    _textFieldRenderer->openIME();
}

void TextField::didNotSelectSelf()
{
    _textFieldRenderer->closeIME();
}

// This and the three flag pairs that follow are the mailbox between renderer and update: a raised
// flag means an event is still to be sent. Raising one by hand makes update send that event.
void TextField::setAttachWithIME(bool attach)
{
    _textFieldRenderer->setAttachWithIME(attach);
}
bool TextField::getAttachWithIME() const
{
    return _textFieldRenderer->getAttachWithIME();
}
void TextField::setDetachWithIME(bool detach)
{
    _textFieldRenderer->setDetachWithIME(detach);
}
bool TextField::getDetachWithIME() const
{
    return _textFieldRenderer->getDetachWithIME();
}
void TextField::setInsertText(bool insertText)
{
    _textFieldRenderer->setInsertText(insertText);
}
bool TextField::getInsertText() const
{
    return _textFieldRenderer->getInsertText();
}
void TextField::setDeleteBackward(bool deleteBackward)
{
    _textFieldRenderer->setDeleteBackward(deleteBackward);
}
bool TextField::getDeleteBackward() const
{
    return _textFieldRenderer->getDeleteBackward();
}

// ---- events ----

void TextField::update(float /*dt*/)
{
    // Each event's listener may drop the field; the flags after it are still read and cleared.
    RefHold self(this);
    // The flag is lowered after the listeners have run, so they still see it raised. Should a
    // listener raise the same flag again, that is cleared with it and brings no second event.
    if (getAttachWithIME()) {
        dispatchEvent(EventType::ATTACH_WITH_IME);
        setAttachWithIME(false);
    }
    if (getDetachWithIME()) {
        dispatchEvent(EventType::DETACH_WITH_IME);
        setDetachWithIME(false);
    }
    if (getInsertText()) {
        dispatchEvent(EventType::INSERT_TEXT);
        setInsertText(false);
        // Typed text has changed the renderer without going through setString, so the refit that
        // setString would do happens here. Deleting below needs the same.
        _textFieldRendererAdaptDirty = true;
        resizeToRenderer();
    }
    if (getDeleteBackward()) {
        dispatchEvent(EventType::DELETE_BACKWARD);
        setDeleteBackward(false);
        _textFieldRendererAdaptDirty = true;
        resizeToRenderer();
    }
}

void TextField::dispatchEvent(EventType type)
{
    // The callback may release the last reference to the field, yet fireEditorEvent is still
    // called on it afterwards. The hold keeps it alive until this method ends, also for callers
    // other than update.
    RefHold self(this);
    // A copy: the listener may replace itself.
    if (auto callback = _eventCallback) callback(this, type);
    // Runs after the field's own callback and gets the event as its plain enum number.
    fireEditorEvent(static_cast<int>(type));
}

// ---- touch ----

bool TextField::onTouchBegan(Touch* touch, Event* unusedEvent)
{
    // The base call comes first because _touchHit is read right after it. Its result is returned
    // unchanged, so opening or closing the keyboard does not affect how the touch is passed on.
    const bool pass = Widget::onTouchBegan(touch, unusedEvent);
    if (_touchHit)
        attachWithIME();
    else
        didNotSelectSelf();
    return pass;
}

bool TextField::hitTest(const Vec2& pt)
{
    // Without a separate touch area the usual widget test decides.
    if (!_useTouchArea) return Widget::hitTest(pt);
    const Vec2 p = convertToNodeSpace(pt);
    const Vec2 origin(-_touchWidth * _anchorPoint.x, -_touchHeight * _anchorPoint.y);
    return p.x >= origin.x && p.x <= origin.x + _touchWidth && p.y >= origin.y && p.y <= origin.y + _touchHeight;
}

// ---- renderer fitting ----

Node* TextField::getVirtualRenderer()
{
    return _textFieldRenderer;
}

Size TextField::getVirtualRendererSize() const
{
    return _textFieldRenderer->getContentSize();
}

void TextField::onSizeChanged()
{
    Widget::onSizeChanged();
    _textFieldRendererAdaptDirty = true;
}

void TextField::adaptRenderers()
{
    if (!_textFieldRendererAdaptDirty) return;
    // Fits from the current _contentSize, so the flag is lowered only once the renderer has that
    // size.
    textfieldRendererScaleChangedWithSize();
    _textFieldRendererAdaptDirty = false;
}

void TextField::textfieldRendererScaleChangedWithSize()
{
    // Unlike the other text widgets, the renderer is not scaled: with a fixed size it gets the
    // content size as its text area, fractions dropped, so 99.5 becomes 99. A field that ignores
    // its size leaves the area alone.
    if (!_ignoreSize)
        _textFieldRenderer->setDimensions(static_cast<unsigned int>(_contentSize.width),
                                          static_cast<unsigned int>(_contentSize.height));
    // Half the content size centres the renderer: 200 by 40 puts it at 100, 20.
    _textFieldRenderer->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
}

// ---- cloning ----

Widget* TextField::createCloneInstance()
{
    return TextField::create();
}

void TextField::copySpecialProperties(Widget* widget)
{
    auto* field = dynamic_cast<TextField*>(widget);
    if (!field) return;
    setString(std::string(field->_textFieldRenderer->getString()));
    setPlaceHolder(field->getPlaceHolder());
    // Size before name: setFontName copies _fontSize into a TTF configuration, so a clone with a
    // font file gets the right size in one go.
    setFontSize(field->_fontSize);
    setFontName(field->_fontName);
    setMaxLengthEnabled(field->isMaxLengthEnabled());
    // Goes to the renderer directly, as the next line enters the text again under the limit
    // anyway.
    _textFieldRenderer->setMaxLength(field->getMaxLength());
    setString(std::string(getString()));
    setPasswordEnabled(field->isPasswordEnabled());
    // Stands after the password switch, because its closing setString is what enters the copied
    // text in password mode.
    setPasswordStyleText(field->_passwordStyleText.c_str());
    // Flags still raised in the model are copied too, so the clone sends those events from its own
    // update.
    setAttachWithIME(field->getAttachWithIME());
    setDetachWithIME(field->getDetachWithIME());
    setInsertText(field->getInsertText());
    setDeleteBackward(field->getDeleteBackward());
    // The clone shares the model's listener function; the sender passed to it tells the two fields
    // apart.
    _eventCallback = field->_eventCallback;
    copyEditorEventCallback(field);
}

} // namespace ui
} // namespace talp
