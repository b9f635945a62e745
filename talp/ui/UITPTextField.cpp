/*
 * Filters text on its way into an input-method field and keeps a masked display in step with it.
 * insertText() cuts the input to the room left before the base class stores it, and both editing
 * methods then rebuild the mask from the stored text. The object is its own delegate, so its hooks
 * record input as flags that stay set until someone clears them through the setters.
 */
#include "talp/ui/UITPTextField.h"

#include <algorithm>
#include <new>

#include "talp/foundation/StringUtils.h"
#include "talp/ui/Helper.h"

namespace talp {
namespace ui {

// Returns an autoreleased field, or null when allocation or setup fails. Until autorelease()
// nothing else owns the object, so the failure path deletes it directly.
UITPTextField* UITPTextField::create(const std::string& placeholder, const std::string& fontName, float fontSize)
{
    auto* field = new (std::nothrow) UITPTextField();
    if (!field) return nullptr;
    if (!field->initWithPlaceHolder("", fontName, fontSize)) {
        delete field;
        return nullptr;
    }
    field->autorelease();
    if (!placeholder.empty()) field->setPlaceHolder(placeholder);
    // The field answers its own hooks; also before it first enters a scene.
    field->setDelegate(field);
    return field;
}

// Runs on each entry, so a delegate assigned while the field was out of the scene is replaced by
// the field itself.
void UITPTextField::onEnter()
{
    TextFieldTTF::onEnter();
    setDelegate(this);
}

void UITPTextField::insertText(const char* text, size_t length)
{
    if (!text) return;
    std::string inserted(text, length);
    // A lone newline skips the limit, so the return key still works in a full field.
    if (inserted != "\n" && _maxLengthEnabled) {
        const int current = StringUtils::countUTF8Characters(getString());
        if (current >= _maxLength) {
            if (_passwordEnabled) setPasswordText(getString());
            return;
        }
        // With a limit of 5, "abc" held and "defg" arriving, 3 + 4 exceeds 5, so only the first 5
        // - 3 = 2 characters, "de", go on.
        const int adding = StringUtils::countUTF8Characters(inserted);
        if (current + adding > _maxLength)
            inserted = Helper::getSubStringOfUTF8String(inserted, 0, _maxLength - current);
    }
    TextFieldTTF::insertText(inserted.c_str(), inserted.size());
    if (_passwordEnabled && getCharCount() > 0) setPasswordText(getString());
}

void UITPTextField::deleteBackward()
{
    TextFieldTTF::deleteBackward();
    // With no characters left the mask is skipped, since an empty one would blank what the base
    // class shows for an empty field.
    if (_passwordEnabled && getCharCount() > 0) setPasswordText(getString());
}

bool UITPTextField::onFieldAttach(TextFieldTTF* /*sender*/)
{
    _attachWithIME = true;
    return false;
}

bool UITPTextField::onFieldDetach(TextFieldTTF* /*sender*/)
{
    _detachWithIME = true;
    return false;
}

bool UITPTextField::onFieldInsertText(TextFieldTTF* /*sender*/, const char* text, size_t length)
{
    // The return key ends the entry: it detaches and inserts nothing.
    if (length == 1 && text[0] == '\n') return false;
    _insertText = true;
    return _maxLengthEnabled && getCharCount() >= _maxLength;
}

bool UITPTextField::onFieldDeleteBackward(TextFieldTTF* /*sender*/, const char* /*deleted*/, size_t /*length*/)
{
    _deleteBackward = true;
    return false;
}

void UITPTextField::setPasswordStyleText(const std::string& styleText)
{
    // The size is in bytes, so a single accented letter in UTF-8 is refused too. A refused text
    // leaves the old mask in place.
    if (styleText.size() > 1) return;
    if (styleText.empty()) return;
    const auto c = static_cast<unsigned char>(styleText[0]);
    if (c < 33 || c > 126) return;
    _passwordStyleText = styleText;
}

void UITPTextField::setPasswordText(const std::string& text)
{
    int count = StringUtils::countUTF8Characters(text);
    if (_maxLengthEnabled) count = std::min(count, _maxLength);
    std::string mask;
    for (int i = 0; i < count; ++i)
        mask += _passwordStyleText;
    // Only the shown text changes; the typed text stays as it is.
    Label::setString(mask);
}

} // namespace ui
} // namespace talp
