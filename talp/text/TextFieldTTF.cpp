/*
 * Edits a label's text from input-method events. Typed text is kept in _inputText, and what the
 * label draws is derived from it in setString: the text itself, bullets, or the placeholder when
 * it is empty. Insertions and deletions first ask the delegate, where an answer of true stops the
 * step, and then go through setString so that text, colour and character count stay in step. Calls
 * qualified with Label:: set what is drawn without touching the typed text, which keeps the
 * placeholder out of getString.
 */
#include "talp/text/TextFieldTTF.h"

#include <new>

#include "talp/platform/GLView.h"
#include "talp/scene/Director.h"

namespace talp {

namespace {

constexpr char kLineFeed = '\n';
// U+2022 BULLET in UTF-8.
constexpr const char* kBullet = "\xe2\x80\xa2";

bool isContinuationByte(char c)
{
    // The cast matters where char is signed: byte 0x80 would otherwise compare as a negative
    // number.
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 && byte <= 0xBF;
}

int32_t countCharacters(const char* text, size_t length)
{
    int32_t count = 0;
    for (size_t i = 0; i < length; ++i) {
        // Counts the bytes that start a character, so "a" followed by the three-byte bullet has 4
        // bytes and counts 2.
        if (!isContinuationByte(text[i])) ++count;
    }
    return count;
}

} // namespace

TextFieldTTF* TextFieldTTF::create(const std::string& placeholder, const std::string& fontName, float fontSize)
{
    auto* field = new (std::nothrow) TextFieldTTF();
    if (!field) return nullptr;
    if (!field->initWithPlaceHolder(placeholder, fontName, fontSize)) {
        delete field;
        return nullptr;
    }
    field->autorelease();
    return field;
}

bool TextFieldTTF::initWithPlaceHolder(const std::string& placeholder, const std::string& fontName, float fontSize)
{
    _placeHolder = placeholder;
    setSystemFontName(fontName);
    setSystemFontSize(fontSize);
    Label::setTextColor(_colorSpaceHolder);
    Label::setString(_placeHolder);
    return true;
}

bool TextFieldTTF::attachWithIME()
{
    if (!IMEDelegate::attachWithIME()) return false;
    // The keyboard is touched only after the base class has accepted the attach, and a missing
    // view does not make the attach fail.
    if (GLView* view = Director::getInstance()->getOpenGLView()) view->setIMEKeyboardState(true);
    return true;
}

bool TextFieldTTF::detachWithIME()
{
    if (!IMEDelegate::detachWithIME()) return false;
    if (GLView* view = Director::getInstance()->getOpenGLView()) view->setIMEKeyboardState(false);
    return true;
}

bool TextFieldTTF::canAttachWithIME()
{
    // The delegate answers true to refuse, while this method returns true to permit, hence the
    // negation.
    return _delegate ? !_delegate->onFieldAttach(this) : true;
}

bool TextFieldTTF::canDetachWithIME()
{
    return _delegate ? !_delegate->onFieldDetach(this) : true;
}

void TextFieldTTF::insertText(const char* text, size_t length)
{
    if (!text) return;
    std::string inserted(text, length);
    // A line feed ends the entry: what follows it is dropped.
    const size_t lineFeed = inserted.find(kLineFeed);
    if (lineFeed != std::string::npos) inserted.resize(lineFeed);

    if (!inserted.empty()) {
        // A refusal here also leaves the method before a line feed is handled.
        if (_delegate && _delegate->onFieldInsertText(this, inserted.c_str(), inserted.size())) return;
        _charCount += countCharacters(inserted.data(), inserted.size());
        setString(_inputText + inserted);
    }

    // For "ab\ncd", "ab" has been inserted by now and "cd" dropped; the delegate is then asked
    // about the line feed alone, and may keep the field attached.
    if (lineFeed == std::string::npos) return;
    if (_delegate && _delegate->onFieldInsertText(this, "\n", 1)) return;
    detachWithIME();
}

void TextFieldTTF::deleteBackward()
{
    const size_t length = _inputText.size();
    if (length == 0) return;

    // The whole last character goes, however many bytes it has.
    size_t deleteLength = 1;
    // Steps back from the end until the counted bytes begin with a lead byte: for "a" plus a
    // bullet it stops at 3, leaving "a". The length bound ends the walk on text made of
    // continuation bytes alone.
    while (deleteLength < length && isContinuationByte(_inputText[length - deleteLength]))
        ++deleteLength;

    if (_delegate &&
        _delegate->onFieldDeleteBackward(this, _inputText.data() + (length - deleteLength), deleteLength)) {
        return;
    }

    if (deleteLength >= length) {
        _inputText.clear();
        _charCount = 0;
        showPlaceHolder();
        return;
    }
    setString(_inputText.substr(0, length - deleteLength));
}

void TextFieldTTF::showPlaceHolder()
{
    Label::setTextColor(_colorSpaceHolder);
    Label::setString(_placeHolder);
}

void TextFieldTTF::setString(const std::string& text)
{
    std::string displayText;
    if (!text.empty()) {
        _inputText = text;
        if (_secureTextEntry) {
            // One bullet per byte, as the field has always shown it.
            displayText.reserve(_inputText.size() * 3);
            for (size_t i = 0; i < _inputText.size(); ++i)
                displayText += kBullet;
        } else {
            displayText = _inputText;
        }
    } else {
        _inputText.clear();
    }

    if (_inputText.empty()) {
        showPlaceHolder();
    } else {
        Label::setTextColor(_colorText);
        Label::setString(displayText);
    }
    // Counted from the typed text, so bullets and placeholder do not enter the result.
    _charCount = countCharacters(_inputText.data(), _inputText.size());
}

void TextFieldTTF::setTextColor(const Color4B& color)
{
    _colorText = color;
    if (!_inputText.empty()) Label::setTextColor(_colorText);
}

void TextFieldTTF::setPlaceHolderColor(const Color3B& color)
{
    setPlaceHolderColor(Color4B(color.r, color.g, color.b, 255));
}

void TextFieldTTF::setPlaceHolderColor(const Color4B& color)
{
    _colorSpaceHolder = color;
    if (_inputText.empty()) Label::setTextColor(_colorSpaceHolder);
}

void TextFieldTTF::setPlaceHolder(const std::string& text)
{
    _placeHolder = text;
    if (_inputText.empty()) showPlaceHolder();
}

void TextFieldTTF::setSecureTextEntry(bool value)
{
    if (_secureTextEntry == value) return;
    _secureTextEntry = value;
    // Same text again, to rebuild what is drawn under the new mode.
    setString(_inputText);
}

void TextFieldTTF::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (_delegate && _delegate->onFieldVisit(this, renderer, parentTransform, parentFlags)) return;
    Label::visit(renderer, parentTransform, parentFlags);
}

} // namespace talp
