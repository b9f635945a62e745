// The platform side of the native dialogs: one activity indicator and at most one alert
// with its listener. Linux has no window toolkit here, so the alert is kept as
// state and logged, and a driver (the shell or a test) presses its buttons.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace talp {
namespace extra {

class NativePlatform
{
public:
    // Told the index of the pressed button. Dropping it releases what it holds (a script
    // listener's handler), so a replaced or removed listener lets go at once.
    using AlertListener = std::function<void(int buttonIndex)>;

    static NativePlatform* sharedInstance();
    // Hides the indicator, drops the alert and its listener, forgets the instance.
    static void destroyInstance();

    void showActivityIndicator(int style);
    void hideActivityIndicator();
    bool isActivityIndicatorShown() const { return _indicatorShown; }
    int getActivityIndicatorStyle() const { return _indicatorStyle; }

    // Nothing when an alert exists already. An empty cancel title means no cancel button.
    void createAlertView(const std::string& title, const std::string& message, const std::string& cancelButtonTitle);
    // The index the new button gets (the cancel button is 0); 0 when there is no alert.
    int addAlertButton(const std::string& title);
    void showAlertViewWithListener(AlertListener listener);
    // Dismisses the alert as its button 0 without calling the listener.
    void cancelAlertView();
    void removeAlertView();
    void removeAlertViewListener();

    // The press of a button of the shown alert: the listener is told the index and then
    // dropped. False when no alert is shown or the
    // index names no button.
    bool alertViewClickedButtonAtIndex(int index);

    bool hasAlert() const { return _alert.exists; }
    bool isAlertShown() const { return _alert.exists && _alert.shown; }
    const std::string& getAlertTitle() const { return _alert.title; }
    const std::string& getAlertMessage() const { return _alert.message; }
    // Button titles by index, the cancel button first when there is one.
    const std::vector<std::string>& getAlertButtons() const { return _alert.buttons; }

private:
    NativePlatform() = default;
    ~NativePlatform();

    struct Alert
    {
        bool exists = false;
        bool shown = false;
        std::string title;
        std::string message;
        std::vector<std::string> buttons;
    };

    bool _indicatorShown = false;
    int _indicatorStyle = 0;
    Alert _alert;
    AlertListener _listener;
};

} // namespace extra
} // namespace talp
