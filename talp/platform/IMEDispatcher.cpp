/*
 * Routes typed text and keyboard notices to the delegates in its list. Attaching needs a listed
 * delegate and the consent of both sides; the one attached then gets text and backspaces, while
 * notices go to the whole list. Removing the attached delegate clears the attachment, so _attached
 * points to a listed delegate or is null.
 */
#include "talp/platform/IMEDispatcher.h"

#include <algorithm>
#include <new>
#include <vector>

namespace talp {

IMEDispatcher* IMEDispatcher::getInstance()
{
    // Never destroyed: delegates living in static storage unregister after exit began.
    static IMEDispatcher* instance = new IMEDispatcher();
    return instance;
}

bool IMEDispatcher::isListed(const IMEDelegate* delegate) const
{
    return delegate && std::find(_delegates.begin(), _delegates.end(), delegate) != _delegates.end();
}

void IMEDispatcher::addDelegate(IMEDelegate* delegate)
{
    if (!delegate || isListed(delegate)) return;
    _delegates.push_front(delegate);
}

void IMEDispatcher::removeDelegate(IMEDelegate* delegate)
{
    if (!delegate) return;
    auto it = std::find(_delegates.begin(), _delegates.end(), delegate);
    if (it == _delegates.end()) return;
    // Runs from the delegate's destructor, when its derived part is already gone, so the
    // attachment ends without a didDetachWithIME call.
    if (_attached == delegate) _attached = nullptr;
    _delegates.erase(it);
}

bool IMEDispatcher::attachDelegateWithIME(IMEDelegate* delegate)
{
    if (!isListed(delegate)) return false;
    // Both answers are taken before anything changes, so a refusal leaves the old receiver
    // attached. Asking again for the attached delegate goes through the full round of detach and
    // attach.
    if (IMEDelegate* current = _attached) {
        // The current receiver is asked first: one that will not let go keeps the keyboard.
        if (!current->canDetachWithIME()) return false;
        if (!delegate->canAttachWithIME()) return false;
        _attached = nullptr;
        current->didDetachWithIME();
    } else if (!delegate->canAttachWithIME()) {
        return false;
    }
    _attached = delegate;
    delegate->didAttachWithIME();
    return true;
}

bool IMEDispatcher::detachDelegateWithIME(IMEDelegate* delegate)
{
    if (!delegate || delegate != _attached) return false;
    if (!delegate->canDetachWithIME()) return false;
    // Cleared before the callback, which then already finds no attached delegate.
    _attached = nullptr;
    delegate->didDetachWithIME();
    return true;
}

void IMEDispatcher::dispatchInsertText(const char* text, size_t length)
{
    if (!text || length == 0) return;
    if (_attached) _attached->insertText(text, length);
}

void IMEDispatcher::dispatchDeleteBackward()
{
    if (_attached) _attached->deleteBackward();
}

void IMEDispatcher::notifyAll(Notify notify, KeyboardNotificationInfo& info)
{
    // A receiver may destroy itself or others when told; those are skipped, never touched.
    const std::vector<IMEDelegate*> order(_delegates.begin(), _delegates.end());
    // The copied list also keeps the walk valid when a callback adds or removes delegates; one
    // added meanwhile is not told.
    for (IMEDelegate* delegate : order) {
        if (isListed(delegate)) (delegate->*notify)(info);
    }
}

void IMEDispatcher::dispatchKeyboardWillShow(KeyboardNotificationInfo& info)
{
    notifyAll(&IMEDelegate::keyboardWillShow, info);
}

void IMEDispatcher::dispatchKeyboardDidShow(KeyboardNotificationInfo& info)
{
    notifyAll(&IMEDelegate::keyboardDidShow, info);
}

void IMEDispatcher::dispatchKeyboardWillHide(KeyboardNotificationInfo& info)
{
    notifyAll(&IMEDelegate::keyboardWillHide, info);
}

void IMEDispatcher::dispatchKeyboardDidHide(KeyboardNotificationInfo& info)
{
    notifyAll(&IMEDelegate::keyboardDidHide, info);
}

} // namespace talp
