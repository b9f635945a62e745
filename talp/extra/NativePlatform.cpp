/*
 * Holds the indicator and alert state in one lazily made object and writes each visible change to
 * the log. An alert moves from created to shown, and a press, a cancel or a removal clears it
 * together with its listener. Only a press calls the listener.
 */
#include "talp/extra/NativePlatform.h"

#include "talp/foundation/Log.h"

#include <utility>

namespace talp {
namespace extra {

namespace {
NativePlatform* s_shared = nullptr;
}

NativePlatform* NativePlatform::sharedInstance()
{
    // A call after destroyInstance makes a fresh object, so pointers kept from before must not be
    // used.
    if (!s_shared) s_shared = new NativePlatform();
    return s_shared;
}

void NativePlatform::destroyInstance()
{
    delete s_shared;
    s_shared = nullptr;
}

NativePlatform::~NativePlatform()
{
    hideActivityIndicator();
    removeAlertView();
    removeAlertViewListener();
}

void NativePlatform::showActivityIndicator(int style)
{
    // A second show keeps the first style until the indicator is hidden.
    if (_indicatorShown) return;
    _indicatorShown = true;
    _indicatorStyle = style;
    log("[native] activity indicator shown (style %d)", style);
}

void NativePlatform::hideActivityIndicator()
{
    if (!_indicatorShown) return;
    _indicatorShown = false;
    log("[native] activity indicator hidden");
}

void NativePlatform::createAlertView(const std::string& title, const std::string& message,
                                     const std::string& cancelButtonTitle)
{
    if (_alert.exists) return;
    // Starting from a blank Alert clears the buttons and the shown flag.
    _alert = Alert();
    _alert.exists = true;
    _alert.title = title;
    _alert.message = message;
    // Pushed before any other button, so it takes index 0; without it the first added button gets
    // 0.
    if (!cancelButtonTitle.empty()) _alert.buttons.push_back(cancelButtonTitle);
}

int NativePlatform::addAlertButton(const std::string& title)
{
    // This 0 looks the same as the index of a first button; hasAlert tells them apart.
    if (!_alert.exists) return 0;
    _alert.buttons.push_back(title);
    return int(_alert.buttons.size()) - 1;
}

void NativePlatform::showAlertViewWithListener(AlertListener listener)
{
    // Without an alert the passed listener is dropped uncalled.
    if (!_alert.exists) return;
    // The first listener of a second show is dropped here, and with it what it holds.
    _listener = std::move(listener);
    _alert.shown = true;
    std::string buttons;
    for (size_t i = 0; i < _alert.buttons.size(); ++i) {
        if (i) buttons += " | ";
        buttons += _alert.buttons[i];
    }
    log("[native] alert \"%s\": %s [%s]", _alert.title.c_str(), _alert.message.c_str(), buttons.c_str());
}

void NativePlatform::cancelAlertView()
{
    if (!_alert.exists) return;
    log("[native] alert \"%s\" cancelled", _alert.title.c_str());
    removeAlertView();
}

void NativePlatform::removeAlertView()
{
    _alert = Alert();
    removeAlertViewListener();
}

void NativePlatform::removeAlertViewListener()
{
    // Moved out first: what the listener releases may call back into this object.
    AlertListener listener = std::move(_listener);
    _listener = nullptr;
}

bool NativePlatform::alertViewClickedButtonAtIndex(int index)
{
    // With two buttons, 0 and 1 are accepted; 2 and -1 are refused and the alert stays up.
    if (!isAlertShown() || index < 0 || index >= int(_alert.buttons.size())) return false;
    // The alert and listener are taken first, so a listener that opens the next alert keeps it.
    AlertListener listener = std::move(_listener);
    _listener = nullptr;
    _alert = Alert();
    if (listener) listener(index);
    return true;
}

} // namespace extra
} // namespace talp
