/*
 * Forwards page operations to a WebViewImpl that the widget creates in its constructor and deletes
 * in its destructor. The four navigation callbacks stay in the widget, and the implementation
 * reads them when an event arrives, so a new callback takes effect from the next event. Drawing
 * and stage changes pass through the base class first and then reach the native page.
 */
#include "talp/ui/WebView.h"

#include <new>

#include "talp/ui/WebViewImpl.h"

namespace talp {
namespace experimental {
namespace ui {

// The implementation gets this pointer before init() has run, so its constructor may store it but
// must not use the widget yet.
WebView::WebView() : _impl(new WebViewImpl(this)) {}

WebView::~WebView()
{
    delete _impl;
    _impl = nullptr;
}

void WebView::setJavascriptInterfaceScheme(const std::string& scheme)
{
    _impl->setJavascriptInterfaceScheme(scheme);
}

void WebView::loadHTMLString(const std::string& string, const std::string& baseURL)
{
    _impl->loadHTMLString(string, baseURL);
}

void WebView::loadURL(const std::string& url)
{
    _impl->loadURL(url);
}

void WebView::loadFile(const std::string& fileName)
{
    _impl->loadFile(fileName);
}

void WebView::stopLoading()
{
    _impl->stopLoading();
}

void WebView::reload()
{
    _impl->reload();
}

bool WebView::canGoBack()
{
    return _impl->canGoBack();
}

bool WebView::canGoForward()
{
    return _impl->canGoForward();
}

void WebView::goBack()
{
    _impl->goBack();
}

void WebView::goForward()
{
    _impl->goForward();
}

void WebView::evaluateJS(const std::string& js)
{
    _impl->evaluateJS(js);
}

void WebView::setScalesPageToFit(bool scalesPageToFit)
{
    _impl->setScalesPageToFit(scalesPageToFit);
}

void WebView::setBounces(bool bounce)
{
    _impl->setBounces(bounce);
}

void WebView::setOnShouldStartLoading(const ccWebViewShouldStartCallback& callback)
{
    _onShouldStartLoading = callback;
}

void WebView::setOnDidFinishLoading(const ccWebViewCallback& callback)
{
    _onDidFinishLoading = callback;
}

void WebView::setOnDidFailLoading(const ccWebViewCallback& callback)
{
    _onDidFailLoading = callback;
}

void WebView::setOnJSCallback(const ccWebViewCallback& callback)
{
    _onJSCallback = callback;
}

void WebView::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Widget::draw(renderer, transform, flags);
    _impl->draw(renderer, transform, flags);
}

void WebView::setVisible(bool visible)
{
    // The widget's flag is set in either case. Showing it off stage leaves the page alone, and
    // onEnter() reads the flag later.
    Node::setVisible(visible);
    // A hidden widget not yet on stage keeps its page hidden until it enters.
    if (!visible || isRunning()) _impl->setVisible(visible);
}

void WebView::onEnter()
{
    Widget::onEnter();
    if (isVisible()) _impl->setVisible(true);
}

void WebView::onExit()
{
    Widget::onExit();
    // Hides the page but leaves the widget's own flag unchanged, so onEnter() can bring the page
    // back.
    _impl->setVisible(false);
}

talp::ui::Widget* WebView::createCloneInstance()
{
    return WebView::create();
}

void WebView::copySpecialProperties(talp::ui::Widget* model)
{
    auto* webView = dynamic_cast<WebView*>(model);
    if (!webView) return;
    // The callbacks are all that is copied here; the loaded page and the interface scheme are not.
    _onShouldStartLoading = webView->_onShouldStartLoading;
    _onDidFinishLoading = webView->_onDidFinishLoading;
    _onDidFailLoading = webView->_onDidFailLoading;
    _onJSCallback = webView->_onJSCallback;
}

} // namespace ui
} // namespace experimental
} // namespace talp
