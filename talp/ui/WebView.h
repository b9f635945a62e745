// A widget that shows a web page over the game's GL view through the platform's
// web engine and reports the page's navigations to four callbacks.
#pragma once

#include <functional>
#include <string>

#include "talp/foundation/Macros.h"
#include "talp/ui/Widget.h"

namespace talp {
namespace experimental {
namespace ui {

class WebViewImpl;

class WebView : public talp::ui::Widget
{
public:
    typedef std::function<bool(WebView* sender, const std::string& url)> ccWebViewShouldStartCallback;
    typedef std::function<void(WebView* sender, const std::string& url)> ccWebViewCallback;

    TP_CREATE_FUNC(WebView);

    // Links in this scheme go to the JavaScript callback instead of loading.
    void setJavascriptInterfaceScheme(const std::string& scheme);
    // baseURL: the bundle folder when empty, a path when it begins with "/", else
    // a folder inside the bundle.
    void loadHTMLString(const std::string& string, const std::string& baseURL = "");
    void loadURL(const std::string& url);
    // The name is resolved through the search paths first.
    void loadFile(const std::string& fileName);
    void stopLoading();
    void reload();
    bool canGoBack();
    bool canGoForward();
    void goBack();
    void goForward();
    // The result is discarded; pages answer through the JavaScript interface scheme.
    void evaluateJS(const std::string& js);
    void setScalesPageToFit(bool scalesPageToFit);
    void setBounces(bool bounce);

    void setOnShouldStartLoading(const ccWebViewShouldStartCallback& callback);
    void setOnDidFinishLoading(const ccWebViewCallback& callback);
    void setOnDidFailLoading(const ccWebViewCallback& callback);
    void setOnJSCallback(const ccWebViewCallback& callback);
    const ccWebViewShouldStartCallback& getOnShouldStartLoading() const { return _onShouldStartLoading; }
    const ccWebViewCallback& getOnDidFinishLoading() const { return _onDidFinishLoading; }
    const ccWebViewCallback& getOnDidFailLoading() const { return _onDidFailLoading; }
    const ccWebViewCallback& getOnJSCallback() const { return _onJSCallback; }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Widget::draw;
    void setVisible(bool visible) override;
    void onEnter() override;
    void onExit() override;

    WebViewImpl* getImpl() const { return _impl; }

protected:
    WebView();
    ~WebView() override;

    talp::ui::Widget* createCloneInstance() override;
    void copySpecialProperties(talp::ui::Widget* model) override;

    ccWebViewShouldStartCallback _onShouldStartLoading;
    ccWebViewCallback _onDidFinishLoading;
    ccWebViewCallback _onDidFailLoading;
    ccWebViewCallback _onJSCallback;

private:
    WebViewImpl* _impl;

    TP_DISALLOW_COPY_AND_ASSIGN(WebView);
};

} // namespace ui
} // namespace experimental
} // namespace talp
