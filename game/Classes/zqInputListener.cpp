/*
 * Turns input method and keyboard callbacks into zqInputEvent values and passes them, with the
 * listener's handler id, to one delivery function shared by all listeners. setDelivery has to run
 * before events are expected; until then send drops them. Attaching and detaching also open and
 * close the on-screen keyboard.
 */
#include "game/Classes/zqInputListener.h"

#include "talp/foundation/Log.h"

#include <cstring>

#include "talp/platform/GLView.h"
#include "talp/scene/Director.h"

using namespace talp;

namespace {

// A static inside the function is built on first use, so it is ready even when called during
// static initialisation.
zqInputListener::DeliveryFunc& delivery()
{
    static zqInputListener::DeliveryFunc func;
    return func;
}

void setKeyboardState(bool open)
{
    // Without a view there is no keyboard to switch, and the request is dropped.
    if (GLView* view = Director::getInstance()->getOpenGLView()) view->setIMEKeyboardState(open);
}

} // namespace

const char* zqInputEvent::typeName() const
{
    switch (type) {
    case Type::KeyboardWillShow:
        return "keyboardWillShow";
    case Type::KeyboardWillHide:
        return "keyboardWillHide";
    case Type::InsertText:
        return "insertText";
    case Type::DeleteBackward:
        return "deleteBackward";
    }
    return "";
}

zqInputListener::zqInputListener() : _contentText(new std::string()) {}

zqInputListener::~zqInputListener()
{
    _contentText.reset();
    _handlerId = NO_HANDLER;
}

void zqInputListener::setDelivery(DeliveryFunc func)
{
    delivery() = std::move(func);
}

void zqInputListener::setContentText(const char* text)
{
    *_contentText = text ? text : "";
}

bool zqInputListener::attachWithIME()
{
    bool attached = IMEDelegate::attachWithIME();
    // The keyboard follows only when the base class agreed to attach; detaching works the same
    // way.
    if (attached) setKeyboardState(true);
    return attached;
}

bool zqInputListener::detachWithIME()
{
    bool detached = IMEDelegate::detachWithIME();
    if (detached) setKeyboardState(false);
    return detached;
}

void zqInputListener::insertText(const char* text, size_t length)
{
    zqInputEvent e;
    e.type = zqInputEvent::Type::InsertText;
    // The text ends at its first zero byte, and never beyond the length given with it.
    if (text) e.text.assign(text, strnlen(text, length));
    // Keeps the length as given, even when the text is shorter: "ab", a zero byte and "c" with
    // length 4 give the text "ab" and len 4.
    e.len = int(length);
    send(e);
}

void zqInputListener::deleteBackward()
{
    zqInputEvent e;
    e.type = zqInputEvent::Type::DeleteBackward;
    send(e);
}

void zqInputListener::keyboardWillShow(KeyboardNotificationInfo& info)
{
    zqInputEvent e;
    e.type = zqInputEvent::Type::KeyboardWillShow;
    e.duration = info.duration;
    // The casts drop fractions, so 10.9 becomes 10.
    e.ex = int(info.end.origin.x);
    e.ey = int(info.end.origin.y);
    e.ew = int(info.end.size.width);
    e.eh = int(info.end.size.height);
    send(e);
}

void zqInputListener::keyboardWillHide(KeyboardNotificationInfo& info)
{
    zqInputEvent e;
    e.type = zqInputEvent::Type::KeyboardWillHide;
    // Only the duration is filled in; the end rectangle stays at the event's defaults.
    e.duration = info.duration;
    send(e);
}

void zqInputListener::send(const zqInputEvent& event)
{
    if (delivery()) {
        delivery()(_handlerId, event);
        return;
    }
    // Shared by all listeners, so the message is logged once per run and not for each lost key.
    static bool reported = false;
    if (!reported) {
        reported = true;
        talp::log("zqInputListener: no event delivery is installed (the engine start-up did not run): input "
                  "events are dropped");
    }
}
