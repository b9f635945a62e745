// The keyboard side of the Linux surface view. It owns the hidden text input
// view, opens and closes the keyboard for the GL view, turns keyboard
// notifications (frames in view points, origin top left) into design units for
// the input method, and keeps the view frame that edit boxes slide. There is no
// on-screen keyboard here: opening and closing post the notifications of a
// keyboard of height zero at the bottom edge, and typing comes from the
// window or from a test driver through deliverText / deliverBackspace.
#pragma once

#include <optional>
#include <string>

#include "talp/foundation/Rect.h"
#include "talp/platform/linux/TextInputView.h"

namespace talp {

class GLView;

class SoftKeyboard
{
public:
    enum class NotificationKind
    {
        WillShow,
        DidShow,
        WillHide,
        DidHide,
    };

    // What the platform reports: frames before and after the keyboard's animation.
    struct Notification
    {
        NotificationKind kind = NotificationKind::WillShow;
        Rect beginFrame;
        Rect endFrame;
        float duration = 0;
    };

    // The view is not retained; it owns this object. Its frame now is the original frame.
    explicit SoftKeyboard(GLView* view);

    TextInputView* getTextInputView() { return &_textInputView; }

    void showKeyboard();
    void hideKeyboard();
    bool isKeyboardShown() const { return _isKeyboardShown; }

    // Typing reaches the input view only while it has the keyboard; false when it does not.
    bool deliverText(const std::string& text);
    bool deliverBackspace();
    // A key typed in the window (an X keysym and the Latin-1 text the window gives
    // without an input method): backspace deletes, return inserts a line feed,
    // other keys their text; keys without text are ignored.
    bool deliverKey(unsigned long keysym, const std::string& latin1Text);

    // The platform's notification centre calls this for the four keyboard notifications.
    void onKeyboardNotification(const Notification& notification);

    // Slides the view up by distance design units (down to the original frame for 0 or less).
    void doAnimationWhenKeyboardMoveWithDuration(float duration, float distance);
    // Posts the stored will-show notification again, when there is one.
    void doAnimationWhenAnotherEditBeClicked();
    void setKeyboardShowNotification(const Notification& notification) { _keyboardShowNotification = notification; }
    void clearKeyboardShowNotification() { _keyboardShowNotification.reset(); }
    const Notification* getKeyboardShowNotification() const
    {
        return _keyboardShowNotification ? &*_keyboardShowNotification : nullptr;
    }

    // In view points.
    const Rect& getFrame() const { return _frame; }
    const Rect& getOriginalRect() const { return _originalRect; }

private:
    void postVirtualKeyboard(NotificationKind first, NotificationKind second);

    GLView* _view;
    Rect _frame;
    Rect _originalRect;
    TextInputView _textInputView;
    std::optional<Notification> _keyboardShowNotification;
    bool _isKeyboardShown = false;
};

} // namespace talp
