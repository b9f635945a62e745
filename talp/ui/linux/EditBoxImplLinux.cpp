/*
 * Runs a text input box by drawing its text and placeholder with two child labels while the input
 * method delivers the typing. openKeyboard attaches to the input method, insertText and
 * deleteBackward then edit _fieldText, redraw it and send "changed" to the script, and detaching
 * sends "ended" and "return". The raw text stays in _fieldText, and both the label and getText
 * derive from it. _editState follows the attachment, while _fieldShown keeps the resting redraw
 * out of the way during editing. initWithSize has to run before the setters that touch the labels,
 * since it creates them.
 */
#include "talp/ui/linux/EditBoxImplLinux.h"

#include "talp/foundation/AffineTransform.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/foundation/StringUtils.h"
#include "talp/platform/linux/SoftKeyboard.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/scene/Director.h"
#include "talp/text/Label.h"
#include "talp/ui/EditBox.h"

namespace talp {
namespace ui {

namespace {

constexpr const char* kDefaultFont = "DejaVu Sans";
// U+25CF BLACK CIRCLE, shown once per byte of a password.
constexpr const char* kPasswordMark = "\xe2\x97\x8f";
// U+FFFC OBJECT REPLACEMENT CHARACTER, which input methods may leave in the text.
constexpr const char* kObjectReplacement = "\xef\xbf\xbc";
constexpr float kLabelInset = 5.0f;

// Length limits count UTF-16 units, so a character of four UTF-8 bytes counts as 2. Text that
// cannot be converted falls back to its byte count.
size_t utf16Length(const std::string& utf8)
{
    std::u16string out;
    if (!StringUtils::utf8ToUtf16(utf8, out)) return utf8.size();
    return out.size();
}

bool isContinuationByte(char c)
{
    // UTF-8 continuation bytes have the form 10xxxxxx, so the top two bits alone identify them.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

EditBoxImplLinux::EditBoxImplLinux(EditBox* editBox) : EditBoxImpl(editBox) {}

EditBoxImplLinux::~EditBoxImplLinux()
{
    if (_editState) {
        // No events from a dying box: just let the keyboard go.
        _editState = false;
        IMEDelegate::detachWithIME();
    }
}

// Null when there is no view or it is of another type, so callers check the result before use.
SoftKeyboard* EditBoxImplLinux::softKeyboard()
{
    auto* view = dynamic_cast<GLViewImpl*>(Director::getInstance()->getOpenGLView());
    return view ? view->getSoftKeyboard() : nullptr;
}

bool EditBoxImplLinux::initWithSize(const Size& size)
{
    _label = Label::create();
    _label->setAnchorPoint(Vec2(0, 0.5f));
    _label->setColor(Color3B(255, 255, 255));
    _label->setVisible(false);
    _editBox->addChild(_label, 9999);

    _labelPlaceHolder = Label::create();
    _labelPlaceHolder->setAnchorPoint(Vec2(0, 0.5f));
    _labelPlaceHolder->setColor(Color3B(166, 166, 166));
    _editBox->addChild(_labelPlaceHolder, 9999);

    // Two thirds of the box height, cut to a whole number: a height of 40 gives 26.
    const int fontSize = static_cast<int>(size.height * 2.0f / 3.0f);
    setFont(kDefaultFont, fontSize);
    setPlaceholderFont(kDefaultFont, fontSize);
    setContentSize(size);
    return true;
}

void EditBoxImplLinux::setFont(const char* fontName, int fontSize)
{
    const std::string name = fontName && *fontName ? fontName : kDefaultFont;
    _fontName = name;
    _label->setSystemFontName(name);
    _label->setSystemFontSize(static_cast<float>(fontSize));
}

void EditBoxImplLinux::setFontColor(const Color3B& color)
{
    _label->setColor(color);
}

void EditBoxImplLinux::setPlaceholderFont(const char* fontName, int fontSize)
{
    _labelPlaceHolder->setSystemFontName(fontName && *fontName ? fontName : kDefaultFont);
    _labelPlaceHolder->setSystemFontSize(static_cast<float>(fontSize));
}

void EditBoxImplLinux::setPlaceholderFontColor(const Color3B& color)
{
    _labelPlaceHolder->setColor(color);
}

void EditBoxImplLinux::setInputMode(int inputMode)
{
    switch (inputMode) {
    case 1:
        _keyboardType = 7;
        break; // e-mail address
    case 2:
    case 5:
        _keyboardType = 8;
        break; // decimal pad
    case 3:
        _keyboardType = 5;
        break; // phone pad
    case 4:
        _keyboardType = 3;
        break; // URL
    default:
        _keyboardType = 0;
        break;
    }
}

// Each case sets a field of its own, so successive calls combine: flag 0 followed by flag 1 leaves
// both masking on and autocorrection off.
void EditBoxImplLinux::setInputFlag(int inputFlag)
{
    switch (inputFlag) {
    case 0:
        _secureTextEntry = true;
        break;
    case 1:
        _autocorrection = false;
        break;
    case 2:
        _autocapitalization = 1;
        break;
    case 3:
        _autocapitalization = 2;
        break;
    case 4:
        _autocapitalization = 3;
        break;
    default:
        break;
    }
}

// Counted in UTF-16 units; a negative value means no limit. Text already in the box is not
// shortened here.
void EditBoxImplLinux::setMaxLength(int maxLength)
{
    _maxTextLength = maxLength;
}

void EditBoxImplLinux::setReturnType(int returnType)
{
    switch (returnType) {
    case 1:
        _returnKeyType = 9;
        break;
    case 2:
        _returnKeyType = 7;
        break;
    case 3:
        _returnKeyType = 6;
        break;
    case 4:
        _returnKeyType = 1;
        break;
    default:
        _returnKeyType = 0;
        break;
    }
}

void EditBoxImplLinux::setText(const char* text)
{
    // Copied before anything is redrawn, because the caller may pass the pointer from getText,
    // whose buffer the redraw rewrites.
    const std::string t = text ? text : "";
    if (t != _fieldText) {
        _fieldText = t;
        if (_fieldShown) showEditingText();
    }
    refreshRestingLabels();
}

// Returns the text without replacement characters, which stay in _fieldText. The pointer refers to
// _textOut, so it holds only until the next getText call, and showRestingText makes one too when
// it draws unmasked text.
const char* EditBoxImplLinux::getText()
{
    _textOut = _fieldText;
    for (size_t at = _textOut.find(kObjectReplacement); at != std::string::npos; at = _textOut.find(kObjectReplacement))
        _textOut.erase(at, 3);
    return _textOut.c_str();
}

void EditBoxImplLinux::setPlaceHolder(const char* text)
{
    _placeholder = text ? text : "";
    _labelPlaceHolder->setString(_placeholder);
}

void EditBoxImplLinux::doAnimationWhenKeyboardMove(float duration, float distance)
{
    // A box that is not being edited passes on only negative distances.
    if (!_editState && distance >= 0) return;
    if (SoftKeyboard* keyboard = softKeyboard()) keyboard->doAnimationWhenKeyboardMoveWithDuration(duration, distance);
}

void EditBoxImplLinux::openKeyboard()
{
    // Set before attaching, so that a setText from the "began" handler already redraws as editing
    // text.
    _fieldShown = true;
    showEditingText();
    IMEDelegate::attachWithIME();
}

void EditBoxImplLinux::closeKeyboard()
{
    IMEDelegate::detachWithIME();
}

void EditBoxImplLinux::didAttachWithIME()
{
    _editState = true;
    SoftKeyboard* keyboard = softKeyboard();
    // Read before the script runs and before the view is asked for the keyboard; afterwards it
    // could no longer tell whether the keyboard was already up.
    const bool alreadyShown = keyboard && keyboard->isKeyboardShown();
    sendScriptEvent("began");
    if (GLView* view = Director::getInstance()->getOpenGLView()) view->setIMEKeyboardState(true);
    // The keyboard is up for another box already: replay its notification so this box gets one.
    if (alreadyShown && keyboard) keyboard->doAnimationWhenAnotherEditBeClicked();
}

void EditBoxImplLinux::didDetachWithIME()
{
    _editState = false;
    // Does nothing after openKeyboard, as _fieldShown is still set; finishEditing then restores
    // the resting look once the script has been told.
    refreshRestingLabels();
    // A handler may release the box: the script calls run on it, and the engine holds it (with
    // this editor) to the frame's end.
    EditBox* box = _editBox;
    sendScriptEvent("ended");
    sendScriptEvent("return");
    // A handler may have given the box another implementation, in which case this one leaves the
    // labels alone.
    if (box->getImpl() == this) finishEditing();
    if (GLView* view = Director::getInstance()->getOpenGLView()) view->setIMEKeyboardState(false);
}

bool EditBoxImplLinux::shouldChangeCharacters(size_t rangeLength16, size_t replacementLength16) const
{
    if (_maxTextLength < 0) return true;
    // Signed arithmetic keeps a removal from wrapping around. With a limit of 5, 4 units present
    // and 2 typed, the result is 6 and the change is refused.
    const long long after = static_cast<long long>(utf16Length(_fieldText)) - static_cast<long long>(rangeLength16) +
                            static_cast<long long>(replacementLength16);
    return after <= _maxTextLength;
}

// Appends at the end of the text, up to the first line feed: "ab\ncd" adds "ab", drops "cd" and
// ends the editing. An insertion that would pass the limit is refused whole, not cut to fit.
// "changed" goes out before the detach, so the script sees it ahead of "ended".
void EditBoxImplLinux::insertText(const char* text, size_t length)
{
    if (!text || !_editState) return;
    std::string inserted(text, length);
    const size_t lineFeed = inserted.find('\n');
    if (lineFeed != std::string::npos) inserted.resize(lineFeed);
    if (!inserted.empty() && shouldChangeCharacters(0, utf16Length(inserted))) {
        _fieldText += inserted;
        textChanged();
    }
    // Return ends the editing.
    if (lineFeed != std::string::npos) IMEDelegate::detachWithIME();
}

void EditBoxImplLinux::deleteBackward()
{
    if (!_editState || _fieldText.empty()) return;
    // Steps back over continuation bytes to the lead byte, so a whole code point goes at once. For
    // "aé", bytes 61 C3 A9, n starts at 1 on A9, moves to 2 on C3 and stops, leaving "a". The size
    // check ends the loop at the start of malformed text.
    size_t n = 1;
    while (n < _fieldText.size() && isContinuationByte(_fieldText[_fieldText.size() - n]))
        ++n;
    const std::string last = _fieldText.substr(_fieldText.size() - n);
    if (!shouldChangeCharacters(utf16Length(last), 0)) return;
    _fieldText.resize(_fieldText.size() - n);
    textChanged();
}

void EditBoxImplLinux::textChanged()
{
    showEditingText();
    sendScriptEvent("changed");
}

void EditBoxImplLinux::sendScriptEvent(const char* name)
{
    const int handler = _editBox->getScriptEditBoxHandler();
    if (handler == 0) return;
    ScriptEngineProtocol* engine = ScriptEngineManager::peekScriptEngine();
    if (!engine) return;
    // The event data lives on the stack, so it is valid only while sendEvent runs.
    CommonScriptArgs data(_editBox, handler, name, _editBox);
    ScriptEventRecord record(kCommonEvent, &data);
    engine->sendEvent(&record);
}

void EditBoxImplLinux::showEditingText()
{
    // The engine draws the text being edited with the same label as the resting text.
    if (_fieldText.empty()) {
        _label->setVisible(false);
        _labelPlaceHolder->setVisible(true);
    } else {
        showRestingText(_fieldText);
        _label->setVisible(true);
        _labelPlaceHolder->setVisible(false);
    }
}

// The argument serves only the masked branch; unmasked text comes from getText, which reads
// _fieldText and strips replacement characters.
void EditBoxImplLinux::showRestingText(const std::string& text)
{
    if (_secureTextEntry) {
        std::string marks;
        for (size_t i = 0; i < text.size(); ++i)
            marks += kPasswordMark;
        _label->setString(marks);
    } else {
        _label->setString(getText());
    }
    // Leaves kLabelInset free on both sides: a box 200 wide allows 190. Wider text gets that width
    // and keeps its current height. The test for a positive limit keeps a negative width from
    // being cast to unsigned.
    const float limit = _contentSize.width - 10.0f;
    if (_label->getContentSize().width > limit && limit > 0)
        _label->setDimensions(static_cast<unsigned int>(limit),
                              static_cast<unsigned int>(_label->getContentSize().height));
}

void EditBoxImplLinux::refreshRestingLabels()
{
    if (_fieldShown) return;
    showRestingText(_fieldText);
    const bool empty = _fieldText.empty();
    _labelPlaceHolder->setVisible(empty);
    _label->setVisible(!empty);
}

void EditBoxImplLinux::finishEditing()
{
    _fieldShown = false;
    if (_fieldText.empty()) {
        _labelPlaceHolder->setVisible(true);
        _label->setVisible(false);
    } else {
        _label->setVisible(true);
        _labelPlaceHolder->setVisible(false);
        showRestingText(_fieldText);
    }
}

// Converts the box's top left corner from world space to view coordinates measured from the top.
// The steps are world transform, view scale and viewport offset, then division by the content
// scale and the vertical flip. With a frame height of 600, q.y of 450 and s of 2, y becomes (600 -
// 450) / 2 = 75. Without a view, _fieldOrigin keeps its last value.
void EditBoxImplLinux::placeField()
{
    Rect rect(0, 0, _editBox->getContentSize().width, _editBox->getContentSize().height);
    rect = applyAffineTransformToRect(rect, _editBox->getNodeToWorldAffineTransform());
    const Vec2 p(rect.origin.x, rect.origin.y + rect.size.height);
    GLView* view = Director::getInstance()->getOpenGLView();
    if (!view) return;
    const Rect& viewport = view->getViewPortRect();
    const Vec2 q(p.x * view->getScaleX() + viewport.origin.x, p.y * view->getScaleY() + viewport.origin.y);
    float s = view->getContentScaleFactor();
    // Written as a negation so that NaN is replaced as well as zero and negative scales, all of
    // which would spoil the division below.
    if (!(s > 0)) s = 1.0f;
    const float height = view->getFrameSize().height;
    _fieldOrigin = Vec2(q.x / s, (height - q.y) / s);
}

void EditBoxImplLinux::setPosition(const Vec2& pos)
{
    _position = pos;
    placeField();
}

// Nothing to do: the labels are children of the box and are hidden along with it, and their own
// visibility depends on the text.
void EditBoxImplLinux::setVisible(bool /*visible*/) {}

void EditBoxImplLinux::setContentSize(const Size& size)
{
    // showRestingText takes its width limit from this, so a new size affects the text width at the
    // next redraw.
    _contentSize = size;
    _label->setPosition(Vec2(kLabelInset, size.height / 2.0f));
    _labelPlaceHolder->setPosition(Vec2(kLabelInset, size.height / 2.0f));
}

void EditBoxImplLinux::setAnchorPoint(const Vec2& anchorPoint)
{
    _anchorPoint = anchorPoint;
    setPosition(_position);
}

// Recomputed here because a moving parent changes the box's world transform without any call to
// setPosition.
void EditBoxImplLinux::updatePosition(float /*dt*/)
{
    placeField();
}

void EditBoxImplLinux::visit() {}

void EditBoxImplLinux::onEnter()
{
    placeField();
    showRestingText(_fieldText);
}

} // namespace ui
} // namespace talp
