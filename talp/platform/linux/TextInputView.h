// The hidden view that takes typing while the soft keyboard is open: committed
// text and backspaces go straight to the input method, text still being
// composed waits until it is committed.
#pragma once

#include <optional>
#include <string>

#include "talp/foundation/Rect.h"

namespace talp {

class TextInputView
{
public:
    explicit TextInputView(const Rect& frame) : _frame(frame) {}

    const Rect& getFrame() const { return _frame; }

    bool canBecomeFirstResponder() const { return true; }
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const { return _firstResponder; }
    // The engine keeps the text, so the view never claims to have any.
    bool hasText() const { return false; }

    // Drops any composed text; the UTF-8 bytes go to the input method.
    void insertText(const std::string& text);
    void deleteBackward();

    // Composed text is held here only; the engine sees it once it is committed.
    void setMarkedText(const std::string& text);
    void unmarkText();
    bool hasMarkedText() const { return _markedText.has_value(); }
    // The composed text, or null.
    const std::string* getMarkedText() const { return _markedText ? &*_markedText : nullptr; }

private:
    Rect _frame;
    bool _firstResponder = false;
    std::optional<std::string> _markedText;
};

} // namespace talp
