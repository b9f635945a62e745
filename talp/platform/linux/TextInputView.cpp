/*
 * Tracks whether the view has keyboard focus and holds text being composed; commits and backspaces
 * go to the input method's dispatcher, and the methods themselves do not check focus.
 */
#include "talp/platform/linux/TextInputView.h"

#include "talp/platform/IMEDispatcher.h"

namespace talp {

bool TextInputView::becomeFirstResponder()
{
    if (!canBecomeFirstResponder()) return false;
    _firstResponder = true;
    return true;
}

bool TextInputView::resignFirstResponder()
{
    _firstResponder = false;
    return true;
}

void TextInputView::insertText(const std::string& text)
{
    _markedText.reset();
    IMEDispatcher::getInstance()->dispatchInsertText(text.data(), text.size());
}

void TextInputView::deleteBackward()
{
    _markedText.reset();
    IMEDispatcher::getInstance()->dispatchDeleteBackward();
}

void TextInputView::setMarkedText(const std::string& text)
{
    if (_markedText && *_markedText == text) return;
    _markedText = text;
}

void TextInputView::unmarkText()
{
    if (!_markedText) return;
    // Taken out first: a receiver may compose again while it handles the commit.
    const std::string committed = std::move(*_markedText);
    // Moving the string out leaves the optional engaged, so this reset is what makes hasMarkedText
    // false before the dispatch.
    _markedText.reset();
    IMEDispatcher::getInstance()->dispatchInsertText(committed.data(), committed.size());
}

} // namespace talp
