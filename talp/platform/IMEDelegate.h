// The receiving side of the input method: anything that can take typed text and
// hear about the soft keyboard. Constructing one lists it with the IMEDispatcher,
// destroying it takes it off the list.
#pragma once

#include <cstddef>
#include <string>

#include "talp/foundation/Rect.h"

namespace talp {

// The keyboard's frames in design units, origin bottom left.
struct KeyboardNotificationInfo
{
    Rect begin;
    Rect end;
    float duration = 0;
};

class IMEDelegate
{
public:
    virtual ~IMEDelegate();

    virtual bool attachWithIME();
    virtual bool detachWithIME();

protected:
    friend class IMEDispatcher;

    IMEDelegate();

    // Both refuse in the base, so only a class that answers them can take the keyboard.
    virtual bool canAttachWithIME() { return false; }
    virtual void didAttachWithIME() {}
    virtual bool canDetachWithIME() { return false; }
    virtual void didDetachWithIME() {}

    // UTF-8 bytes; receivers go by the length, the text need not end in a zero byte.
    virtual void insertText(const char* /*text*/, size_t /*length*/) {}
    virtual void deleteBackward() {}
    virtual std::string getContentText() { return std::string(); }

    virtual void keyboardWillShow(KeyboardNotificationInfo& /*info*/) {}
    virtual void keyboardDidShow(KeyboardNotificationInfo& /*info*/) {}
    virtual void keyboardWillHide(KeyboardNotificationInfo& /*info*/) {}
    virtual void keyboardDidHide(KeyboardNotificationInfo& /*info*/) {}

private:
    IMEDelegate(const IMEDelegate&) = delete;
    IMEDelegate& operator=(const IMEDelegate&) = delete;
};

} // namespace talp
