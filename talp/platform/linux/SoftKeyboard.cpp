/*
 * Ties keyboard focus, typed text and keyboard frames to the input method. Showing or hiding first
 * changes the text view's focus, then sends a will and a did notification through
 * onKeyboardNotification, which converts the frames and dispatches them. Typed keys become UTF-8
 * and pass through deliverText, which refuses them without focus. Sliding changes only the origin
 * of _frame, so the height used to flip keyboard frames stays the same.
 */
#include "talp/platform/linux/SoftKeyboard.h"

#include <algorithm>

#include "talp/platform/GLView.h"
#include "talp/platform/IMEDispatcher.h"

#include <X11/keysym.h>

namespace talp {

namespace {

Rect frameOf(GLView* view)
{
    if (!view) return Rect::ZERO;
    float scale = view->getContentScaleFactor();
    // Written as a negation so that NaN falls back to 1 along with zero and negatives. At scale 2,
    // 1920 by 1080 pixels give a frame of 960 by 540 points.
    if (!(scale > 0)) scale = 1.0f;
    const Size& pixels = view->getFrameSize();
    return Rect(0, 0, pixels.width / scale, pixels.height / scale);
}

} // namespace

// Members are initialised in declaration order, so _frame must stay declared before the two that
// are built from it.
SoftKeyboard::SoftKeyboard(GLView* view)
    : _view(view), _frame(frameOf(view)), _originalRect(_frame), _textInputView(_frame)
{
}

void SoftKeyboard::showKeyboard()
{
    if (_textInputView.isFirstResponder()) return;
    if (!_textInputView.becomeFirstResponder()) return;
    postVirtualKeyboard(NotificationKind::WillShow, NotificationKind::DidShow);
}

void SoftKeyboard::hideKeyboard()
{
    if (!_textInputView.isFirstResponder()) return;
    // Focus is given up before the notifications go out, so text delivered by a receiver during
    // them is refused.
    _textInputView.resignFirstResponder();
    postVirtualKeyboard(NotificationKind::WillHide, NotificationKind::DidHide);
}

void SoftKeyboard::postVirtualKeyboard(NotificationKind first, NotificationKind second)
{
    // No keyboard takes room on this screen: it sits at the bottom edge, zero high.
    Notification note;
    note.beginFrame = note.endFrame = Rect(0, _frame.size.height, _frame.size.width, 0);
    note.kind = first;
    onKeyboardNotification(note);
    note.kind = second;
    onKeyboardNotification(note);
}

bool SoftKeyboard::deliverText(const std::string& text)
{
    if (!_textInputView.isFirstResponder()) return false;
    _textInputView.insertText(text);
    return true;
}

bool SoftKeyboard::deliverBackspace()
{
    if (!_textInputView.isFirstResponder()) return false;
    _textInputView.deleteBackward();
    return true;
}

bool SoftKeyboard::deliverKey(unsigned long keysym, const std::string& latin1Text)
{
    if (keysym == XK_BackSpace) return deliverBackspace();
    // Caught before the loop, which would drop a carriage return as a control character.
    if (keysym == XK_Return || keysym == XK_KP_Enter) return deliverText("\n");
    std::string utf8;
    for (unsigned char c : latin1Text) {
        if (c < 0x20 || c == 0x7f) continue; // control keys carry no text
        if (c < 0x80) {
            utf8 += char(c);
        } else {
            // Latin-1 codes equal the Unicode code points, so two bytes are enough: 0xE9 becomes
            // 0xC3 0xA9.
            utf8 += char(0xC0 | (c >> 6));
            utf8 += char(0x80 | (c & 0x3F));
        }
    }
    return !utf8.empty() && deliverText(utf8);
}

void SoftKeyboard::onKeyboardNotification(const Notification& notification)
{
    Rect begin = notification.beginFrame;
    Rect end = notification.endFrame;
    const float height = _frame.size.height;

    // The view is always upright here: flip to an origin at the bottom left.
    begin.origin.y = height - begin.origin.y - begin.size.height;
    // In a frame 540 high, a keyboard 200 high at y 340 comes to 540 - 340 - 200 = 0, the bottom
    // edge.
    end.origin.y = height - end.origin.y - end.size.height;

    float contentScale = _view ? _view->getContentScaleFactor() : 1.0f;
    if (!(contentScale > 0)) contentScale = 1.0f;
    for (Rect* r : {&begin, &end}) {
        r->origin.x *= contentScale;
        r->origin.y *= contentScale;
        r->size.width *= contentScale;
        r->size.height *= contentScale;
    }

    // A viewport hanging below the screen (Cover) moves the keyboard into viewport pixels.
    const float offsetY = _view ? _view->getViewPortRect().origin.y : 0.0f;
    if (offsetY < 0.0f) {
        begin.origin.y += offsetY;
        begin.size.height -= offsetY;
        end.size.height -= offsetY;
    }

    const float scaleX = _view && _view->getScaleX() > 0 ? _view->getScaleX() : 1.0f;
    const float scaleY = _view && _view->getScaleY() > 0 ? _view->getScaleY() : 1.0f;
    for (Rect* r : {&begin, &end}) {
        r->origin.x /= scaleX;
        r->origin.y /= scaleY;
        r->size.width /= scaleX;
        r->size.height /= scaleY;
    }

    KeyboardNotificationInfo info;
    info.begin = begin;
    info.end = end;
    info.duration = notification.duration;
    IMEDispatcher* dispatcher = IMEDispatcher::getInstance();
    switch (notification.kind) {
    case NotificationKind::WillShow:
        dispatcher->dispatchKeyboardWillShow(info);
        break;
    case NotificationKind::DidShow:
        // Set before the dispatch, so a receiver that asks isKeyboardShown gets the new state.
        _isKeyboardShown = true;
        dispatcher->dispatchKeyboardDidShow(info);
        break;
    case NotificationKind::WillHide:
        dispatcher->dispatchKeyboardWillHide(info);
        break;
    case NotificationKind::DidHide:
        _isKeyboardShown = false;
        dispatcher->dispatchKeyboardDidHide(info);
        break;
    }
}

void SoftKeyboard::doAnimationWhenKeyboardMoveWithDuration(float /*duration*/, float distance)
{
    // The window cannot slide here, so the new frame is taken at once.
    float contentScale = _view ? _view->getContentScaleFactor() : 1.0f;
    if (!(contentScale > 0)) contentScale = 1.0f;
    const float scaleY = _view ? _view->getScaleY() : 1.0f;
    // A distance of 100 at scaleY 1.5 and content scale 2 gives 75 points.
    const float d = std::max(distance, 0.0f) * scaleY / contentScale;
    // Measured from the original origin, so repeated calls do not add up.
    _frame = Rect(_originalRect.origin.x, _originalRect.origin.y - d, _frame.size.width, _frame.size.height);
}

void SoftKeyboard::doAnimationWhenAnotherEditBeClicked()
{
    if (!_keyboardShowNotification) return;
    // Copied, since a receiver may replace or clear the stored notification while this one is
    // being dispatched.
    const Notification again = *_keyboardShowNotification;
    onKeyboardNotification(again);
}

} // namespace talp
