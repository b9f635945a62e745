// Device services for scripts: the activity indicator, the system alert with a
// listener, URL opening, the device identifier and name, and vibration.
#pragma once

#include "talp/extra/NativePlatform.h"

#include <functional>
#include <string>

namespace talp {
namespace extra {

class Native
{
public:
    static void showActivityIndicator();
    static void hideActivityIndicator();

    // Null title or message become ""; a null cancel title means no cancel button.
    static void createAlert(const char* title, const char* message, const char* cancelButtonTitle);
    // The new button's index; a null title becomes "Button".
    static int addAlertButton(const char* buttonTitle);
    static void showAlert(NativePlatform::AlertListener listener);
    static void cancelAlert();

    // Ignored for null, malformed or unopenable URLs.
    static void openURL(const char* url);
    // There is no input dialog on this platform.
    static std::string getInputText(const char* title, const char* message, const char* defaultValue);
    // A 40-digit hexadecimal identifier made once and kept in the writable folder.
    static std::string getOpenUDID();
    static std::string getDeviceName();
    static void vibrate();

    // What opens a URL the checks accepted; true when it was opened. Null restores the
    // default, which hands it to xdg-open when one is installed.
    using URLOpener = std::function<bool(const std::string&)>;
    static void setURLOpener(URLOpener opener);
    // The scheme is letters, digits, '+', '-', '.' starting with a letter, then ':' and
    // more text; no control characters or blanks.
    static bool isValidURL(const std::string& url);
};

} // namespace extra
} // namespace talp
