/*
 * Connects a WebView to its native wrapper in both directions. Calls from the widget are passed on
 * to the wrapper, while the wrapper's four events come back through lambdas that look up the
 * widget's current callback and run it. The wrapper is reference counted: the constructor retains
 * it and the destructor releases it. The widget is held as a plain pointer, because it owns this
 * object.
 */
#include "talp/ui/WebViewImpl.h"

#include "talp/platform/FileUtils.h"
#include "talp/scene/Node.h"
#include "talp/ui/NativeViewFrame.h"
#include "talp/ui/UIWebViewWrapper.h"
#include "talp/ui/WebView.h"

namespace talp {
namespace experimental {
namespace ui {

namespace {

// Runs one of the widget's callbacks with the widget kept alive for the call: a
// script may remove the widget from its scene from inside the callback.
template <class Callback, class... Args> auto callWidget(WebView* webView, const Callback& stored, Args&&... args)
{
    // The local copy keeps the function alive if the callback installs another one in the widget
    // while it runs.
    Callback callback = stored;
    webView->retain();
    // The release sits in a destructor so that it runs after the return expression, whether the
    // callback returns bool or void, and also when it throws.
    struct Release
    {
        WebView* w;
        ~Release() { w->release(); }
    } guard{webView};
    return callback(webView, std::forward<Args>(args)...);
}

} // namespace

WebViewImpl::WebViewImpl(WebView* webView) : _uiWebViewWrapper(UIWebViewWrapper::webViewWrapper()), _webView(webView)
{
    _uiWebViewWrapper->retain();
    // With no callback set, the answer is true and the page loads. The other three events are
    // dropped when their callback is empty.
    _uiWebViewWrapper->shouldStartLoading = [this](std::string url) {
        if (!_webView->getOnShouldStartLoading()) return true;
        return callWidget(_webView, _webView->getOnShouldStartLoading(), url);
    };
    _uiWebViewWrapper->didFinishLoading = [this](std::string url) {
        if (_webView->getOnDidFinishLoading()) callWidget(_webView, _webView->getOnDidFinishLoading(), url);
    };
    _uiWebViewWrapper->didFailLoading = [this](std::string url) {
        if (_webView->getOnDidFailLoading()) callWidget(_webView, _webView->getOnDidFailLoading(), url);
    };
    _uiWebViewWrapper->onJsCallback = [this](std::string url) {
        if (_webView->getOnJSCallback()) callWidget(_webView, _webView->getOnJSCallback(), url);
    };
}

WebViewImpl::~WebViewImpl()
{
    // The wrapper can outlive this object if something else retains it, so the lambdas that
    // captured this are replaced before the reference is given up. The replacement for the first
    // still has to return a value, and it allows loading.
    _uiWebViewWrapper->shouldStartLoading = [](std::string) { return true; };
    _uiWebViewWrapper->didFinishLoading = [](std::string) {};
    _uiWebViewWrapper->didFailLoading = [](std::string) {};
    _uiWebViewWrapper->onJsCallback = [](std::string) {};
    _uiWebViewWrapper->release();
}

void WebViewImpl::setJavascriptInterfaceScheme(const std::string& scheme)
{
    _uiWebViewWrapper->setJavascriptInterfaceScheme(scheme);
}

void WebViewImpl::loadData(const std::string& data, const std::string& MIMEType, const std::string& encoding,
                           const std::string& baseURL)
{
    _uiWebViewWrapper->loadData(data, MIMEType, encoding, baseURL);
}

void WebViewImpl::loadHTMLString(const std::string& string, const std::string& baseURL)
{
    _uiWebViewWrapper->loadHTMLString(string, baseURL);
}

void WebViewImpl::loadURL(const std::string& url)
{
    _uiWebViewWrapper->loadUrl(url);
}

void WebViewImpl::loadFile(const std::string& fileName)
{
    _uiWebViewWrapper->loadFile(FileUtils::getInstance()->fullPathForFilename(fileName));
}

void WebViewImpl::stopLoading()
{
    _uiWebViewWrapper->stopLoading();
}

void WebViewImpl::reload()
{
    _uiWebViewWrapper->reload();
}

bool WebViewImpl::canGoBack()
{
    return _uiWebViewWrapper->canGoBack();
}

bool WebViewImpl::canGoForward()
{
    return _uiWebViewWrapper->canGoForward();
}

void WebViewImpl::goBack()
{
    _uiWebViewWrapper->goBack();
}

void WebViewImpl::goForward()
{
    _uiWebViewWrapper->goForward();
}

void WebViewImpl::evaluateJS(const std::string& js)
{
    _uiWebViewWrapper->evaluateJS(js);
}

void WebViewImpl::setBounces(bool bounces)
{
    _uiWebViewWrapper->setBounces(bounces);
}

void WebViewImpl::setScalesPageToFit(bool scalesPageToFit)
{
    _uiWebViewWrapper->setScalesPageToFit(scalesPageToFit);
}

void WebViewImpl::draw(Renderer*, const Mat4&, uint32_t flags)
{
    // The native view is moved just in frames where the transform changed; otherwise its last
    // frame still applies.
    if (!(flags & Node::FLAGS_TRANSFORM_DIRTY)) return;
    // The frame is worked out from the widget itself, so the renderer and matrix arguments go
    // unused. When no frame can be computed, the page stays where it was.
    talp::ui::NativeViewFrame frame;
    if (talp::ui::nativeViewFrameOf(_webView, &frame))
        _uiWebViewWrapper->setFrameWithX(float(frame.x), float(frame.y), float(frame.width), float(frame.height));
}

void WebViewImpl::setVisible(bool visible)
{
    _uiWebViewWrapper->setVisible(visible);
}

} // namespace ui
} // namespace experimental
} // namespace talp
