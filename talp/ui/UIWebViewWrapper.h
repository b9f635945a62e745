// The native side of the web view: it owns the platform's web page, made on first
// use and placed over the GL view, and decides which links load inside it, which
// are bridge calls to the game and which go to other applications.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "talp/foundation/MainThreadQueue.h"
#include "talp/foundation/Ref.h"
#include "talp/platform/WebPage.h"

namespace talp {
namespace experimental {
namespace ui {

class UIWebViewWrapper : public Ref, public WebPage::Delegate
{
public:
    static UIWebViewWrapper* webViewWrapper();

    std::function<bool(std::string url)> shouldStartLoading;
    std::function<void(std::string url)> didFinishLoading;
    std::function<void(std::string url)> didFailLoading;
    std::function<void(std::string url)> onJsCallback;

    void setJavascriptInterfaceScheme(const std::string& scheme);
    const std::string& getJavascriptInterfaceScheme() const { return _jsScheme; }

    void loadData(const std::string& data, const std::string& MIMEType, const std::string& encodingName,
                  const std::string& baseURL);
    void loadHTMLString(const std::string& string, const std::string& baseURL);
    void loadUrl(const std::string& urlString);
    void loadFile(const std::string& filePath);
    void stopLoading();
    void reload();
    void goBack();
    void goForward();
    bool canGoBack() const;
    bool canGoForward() const;
    void evaluateJS(const std::string& js);
    void setBounces(bool bounces);
    // Kept for scripts; the page keeps its own scale.
    void setScalesPageToFit(bool) {}
    void setVisible(bool visible);
    void setFrameWithX(float x, float y, float width, float height);

    // Null until an operation has needed it.
    WebPage* getWebPage() const { return _page.get(); }
    bool isHidden() const { return _hidden; }
    // The frame last given to the page, and how often it changed.
    void getFrame(int* x, int* y, int* width, int* height) const;
    int getFrameChanges() const { return _frameChanges; }

    // The file URL a base URL text stands for (bundle folder when empty, absolute
    // when it begins with "/", else inside the bundle folder).
    static std::string baseFileURL(const std::string& baseURL);
    static std::string fileURL(const std::string& path);
    // The scheme of a URL text, "" when it has none.
    static std::string schemeOf(const std::string& url);

    // WebPage::Delegate: the navigation policy and the load results.
    bool shouldNavigate(const std::string& url) override;
    void didFinishNavigation(const std::string& url) override;
    void didFailProvisionalNavigation(const std::string& failingUrl) override;

protected:
    UIWebViewWrapper();
    ~UIWebViewWrapper() override;

private:
    bool setupWebView();
    bool onMainThread() const { return std::this_thread::get_id() == _mainThread; }
    void runOnMainThread(std::function<void()> work);
    void openExternal(const std::string& url);

    std::unique_ptr<WebPage> _page;
    std::string _jsScheme;
    bool _jsSchemeSet = false;
    bool _hidden = false;
    int _x = 0, _y = 0, _width = 0, _height = 0;
    int _frameChanges = 0;
    std::thread::id _mainThread;
    // Taken where the wrapper is made: the page's callbacks come from other threads.
    std::shared_ptr<MainThreadQueue> _mainThreadQueue;
};

} // namespace ui
} // namespace experimental
} // namespace talp
