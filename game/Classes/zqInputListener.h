// Gives the scripts the keyboard: a text-input receiver that opens the keyboard when
// it attaches, closes it when it detaches, and forwards typed text, backspaces and
// keyboard notifications to one script function (through the installed delivery).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "talp/platform/IMEDelegate.h"

// One forwarded event; the fields that an event kind does not use stay empty or 0.
struct zqInputEvent
{
    enum class Type
    {
        KeyboardWillShow,
        KeyboardWillHide,
        InsertText,
        DeleteBackward,
    };

    Type type = Type::InsertText;
    // The event name scripts see in the field "type".
    const char* typeName() const;

    std::string text;
    int len = 0;
    float duration = 0;
    // The keyboard's end frame, truncated toward zero.
    int ex = 0, ey = 0, ew = 0, eh = 0;
};

class zqInputListener : public talp::IMEDelegate
{
public:
    static constexpr int NO_HANDLER = -2;

    using DeliveryFunc = std::function<void(int handlerId, const zqInputEvent&)>;

    zqInputListener();
    ~zqInputListener() override;

    void setContentText(const char* text);
    void setListener(int handlerId) { _handlerId = handlerId; }
    int getListener() const { return _handlerId; }

    bool attachWithIME() override;
    bool detachWithIME() override;

    // The script face installs the one delivery; without one events are dropped.
    static void setDelivery(DeliveryFunc delivery);

    // Public so that the dispatcher side can be driven directly.
    bool canAttachWithIME() override { return true; }
    bool canDetachWithIME() override { return true; }
    void insertText(const char* text, size_t length) override;
    void deleteBackward() override;
    std::string getContentText() override { return *_contentText; }
    void keyboardWillShow(talp::KeyboardNotificationInfo& info) override;
    void keyboardWillHide(talp::KeyboardNotificationInfo& info) override;

private:
    void send(const zqInputEvent& event);

    int _handlerId = NO_HANDLER;
    std::unique_ptr<std::string> _contentText;
};
