// The process-wide input method: typed text and backspaces go to the one attached
// delegate, soft-keyboard notifications to every listed delegate. Main thread only.
#pragma once

#include <cstddef>
#include <list>

#include "talp/platform/IMEDelegate.h"

namespace talp {

class IMEDispatcher
{
public:
    // Made on first use and kept to process exit, so delegates destroyed late still find it.
    static IMEDispatcher* getInstance();

    // For the delegate's constructor and destructor.
    void addDelegate(IMEDelegate* delegate);
    void removeDelegate(IMEDelegate* delegate);

    bool attachDelegateWithIME(IMEDelegate* delegate);
    bool detachDelegateWithIME(IMEDelegate* delegate);

    void dispatchInsertText(const char* text, size_t length);
    void dispatchDeleteBackward();

    void dispatchKeyboardWillShow(KeyboardNotificationInfo& info);
    void dispatchKeyboardDidShow(KeyboardNotificationInfo& info);
    void dispatchKeyboardWillHide(KeyboardNotificationInfo& info);
    void dispatchKeyboardDidHide(KeyboardNotificationInfo& info);

    IMEDelegate* getAttachedDelegate() const { return _attached; }
    bool isListed(const IMEDelegate* delegate) const;

private:
    IMEDispatcher() = default;
    ~IMEDispatcher() = default;
    IMEDispatcher(const IMEDispatcher&) = delete;
    IMEDispatcher& operator=(const IMEDispatcher&) = delete;

    using Notify = void (IMEDelegate::*)(KeyboardNotificationInfo&);
    void notifyAll(Notify notify, KeyboardNotificationInfo& info);

    // Newest first.
    std::list<IMEDelegate*> _delegates;
    IMEDelegate* _attached = nullptr;
};

} // namespace talp
