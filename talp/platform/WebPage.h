// A native web page that the web view widget drives: a platform web engine loads,
// navigates and runs scripts; navigation questions and load results come back to
// a delegate on the main thread. Platforms install a factory; without one no page
// can be made and the widget stays empty.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace talp {

class WebPage
{
public:
    class Delegate
    {
    public:
        virtual ~Delegate() = default;
        // Asked before each navigation of the page or one of its frames; false cancels it.
        virtual bool shouldNavigate(const std::string& url) = 0;
        // The page finished loading; url is its current address ("" when it has none).
        virtual void didFinishNavigation(const std::string& url) = 0;
        // A navigation failed before its content arrived.
        virtual void didFailProvisionalNavigation(const std::string& failingUrl) = 0;
    };

    using Factory = std::function<std::unique_ptr<WebPage>(Delegate* delegate)>;
    // Opens a URL in another application; done receives whether that worked.
    using URLOpener = std::function<void(const std::string& url, const std::function<void(bool)>& done)>;
    using ScriptResult = std::function<void(bool ok, const std::string& result)>;

    static void setFactory(Factory factory);
    static bool hasFactory();
    // Null when no platform engine is installed or it cannot start.
    static std::unique_ptr<WebPage> create(Delegate* delegate);

    static void setURLOpener(URLOpener opener);
    static void openURL(const std::string& url, const std::function<void(bool)>& done);

    virtual ~WebPage() = default;

    virtual void loadURL(const std::string& url) = 0;
    virtual void loadHTML(const std::string& html, const std::string& baseURL) = 0;
    virtual void loadData(const std::string& data, const std::string& mimeType, const std::string& encoding,
                          const std::string& baseURL) = 0;
    virtual void stopLoading() = 0;
    virtual void reload() = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual std::string currentURL() const = 0;
    // Runs script text in the page; done (may be empty) gets the result as text.
    virtual void evaluateJavaScript(const std::string& script, const ScriptResult& done) = 0;
    // Points, y measured downwards from the top of the screen.
    virtual void setFrame(int x, int y, int width, int height) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void setBounces(bool bounces) = 0;
};

} // namespace talp
