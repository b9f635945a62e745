// The web view's platform side: forwards the widget's operations to its native
// wrapper, answers the wrapper's questions from the widget's callbacks and moves
// the native page to where the widget is drawn.
#pragma once

#include <cstdint>
#include <string>

namespace talp {

class Mat4;
class Renderer;

namespace experimental {
namespace ui {

class UIWebViewWrapper;
class WebView;

class WebViewImpl
{
public:
    explicit WebViewImpl(WebView* webView);
    virtual ~WebViewImpl();

    virtual void draw(Renderer* renderer, const Mat4& transform, uint32_t flags);
    virtual void setVisible(bool visible);

    void setJavascriptInterfaceScheme(const std::string& scheme);
    void loadData(const std::string& data, const std::string& MIMEType, const std::string& encoding,
                  const std::string& baseURL);
    void loadHTMLString(const std::string& string, const std::string& baseURL);
    void loadURL(const std::string& url);
    void loadFile(const std::string& fileName);
    void stopLoading();
    void reload();
    bool canGoBack();
    bool canGoForward();
    void goBack();
    void goForward();
    void evaluateJS(const std::string& js);
    void setBounces(bool bounces);
    void setScalesPageToFit(bool scalesPageToFit);

    UIWebViewWrapper* getWrapper() const { return _uiWebViewWrapper; }

private:
    UIWebViewWrapper* _uiWebViewWrapper;
    WebView* _webView;
};

} // namespace ui
} // namespace experimental
} // namespace talp
