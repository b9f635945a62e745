/*
 * Drives a platform web page that is created lazily, and routes its navigation. Loads, scripts,
 * visibility and frame changes create the page if needed, while history, reload and stop calls act
 * only on an existing one. Visibility and frame changes are moved to the thread that built the
 * wrapper. In the other direction the page asks shouldNavigate() about a link and reports load
 * results, which are passed to the public callbacks if they are set.
 */
#include "talp/ui/UIWebViewWrapper.h"

#include <cctype>
#include <new>

#include "talp/foundation/Log.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/FileUtilsLinux.h"

namespace talp {
namespace experimental {
namespace ui {

UIWebViewWrapper* UIWebViewWrapper::webViewWrapper()
{
    auto* wrapper = new (std::nothrow) UIWebViewWrapper();
    if (wrapper) wrapper->autorelease();
    return wrapper;
}

// The constructing thread becomes the main thread for this object, and its queue is the one used
// later, so create the wrapper on the thread that runs the frame loop.
UIWebViewWrapper::UIWebViewWrapper()
    : _mainThread(std::this_thread::get_id()), _mainThreadQueue(MainThreadQueue::current())
{
}

// The callbacks are emptied before the page is destroyed, so a page that reports something while
// closing cannot reach the owner's functions.
UIWebViewWrapper::~UIWebViewWrapper()
{
    shouldStartLoading = nullptr;
    didFinishLoading = nullptr;
    didFailLoading = nullptr;
    onJsCallback = nullptr;
    _page.reset();
}

// A failed creation leaves _page null, so the next operation tries again. Callers must check the
// result before using _page.
bool UIWebViewWrapper::setupWebView()
{
    if (!_page) _page = WebPage::create(this);
    return _page != nullptr;
}

// On the main thread the work is done before this returns, so it can overtake work posted earlier
// from another thread.
void UIWebViewWrapper::runOnMainThread(std::function<void()> work)
{
    if (onMainThread()) {
        work();
        return;
    }
    // Applied later, in order, by the frame loop; the wrapper stays alive until then.
    retain();
    _mainThreadQueue->post([this, work]() {
        work();
        release();
    });
}

// An empty scheme matches no link, because shouldNavigate() ignores URLs without a scheme when it
// looks for bridge calls.
void UIWebViewWrapper::setJavascriptInterfaceScheme(const std::string& scheme)
{
    _jsScheme = scheme;
    _jsSchemeSet = true;
}

void UIWebViewWrapper::setVisible(bool visible)
{
    runOnMainThread([this, visible]() {
        // Without a page the request is dropped and _hidden keeps its old value, so isHidden()
        // reports only what a page was told.
        if (!setupWebView()) return;
        _hidden = !visible;
        _page->setVisible(visible);
    });
}

void UIWebViewWrapper::setFrameWithX(float x, float y, float width, float height)
{
    runOnMainThread([this, x, y, width, height]() {
        if (!setupWebView()) return;
        // Fractions are cut before comparing, so a move from 10.2 to 10.9 stays at 10 and neither
        // reaches the page nor counts as a change. The stored frame starts as all zeros, so a
        // first frame of zeros is also skipped.
        const int nx = int(x), ny = int(y), nw = int(width), nh = int(height);
        if (nx == _x && ny == _y && nw == _width && nh == _height) return;
        _x = nx;
        _y = ny;
        _width = nw;
        _height = nh;
        ++_frameChanges;
        _page->setFrame(nx, ny, nw, nh);
    });
}

void UIWebViewWrapper::getFrame(int* x, int* y, int* width, int* height) const
{
    *x = _x;
    *y = _y;
    *width = _width;
    *height = _height;
}

void UIWebViewWrapper::setBounces(bool bounces)
{
    if (setupWebView()) _page->setBounces(bounces);
}

// Expects a plain path, not one already escaped: a "%" becomes "%25", and "?" or "#" is taken as
// part of the file name.
std::string UIWebViewWrapper::fileURL(const std::string& path)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string out = "file://";
    // The byte is unsigned so that values above 127 index the hex table correctly. A space is 32,
    // giving 32 >> 4 = 2 and 32 & 15 = 0, hence "%20"; a two-byte UTF-8 letter becomes two such
    // groups.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string UIWebViewWrapper::baseFileURL(const std::string& baseURL)
{
    std::string root;
    if (auto* files = dynamic_cast<FileUtilsLinux*>(FileUtils::getInstance())) root = files->getBundlePath();
    // Trailing slashes are removed so that joining adds exactly one: "/app/" with "web" gives
    // "/app/web". A root of "/" is kept, and the join below then adds no second slash.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    std::string path;
    if (baseURL.empty()) {
        path = root;
    } else if (baseURL[0] == '/') {
        path = baseURL;
    } else {
        path = root + (root.empty() || root.back() == '/' ? "" : "/") + baseURL;
    }
    // A folder's URL ends with a slash, so relative links resolve inside it.
    if (!path.empty() && path.back() != '/' && FileUtils::getInstance()->isDirectoryExist(path)) path += '/';
    return fileURL(path);
}

// Text before the first colon counts only if it starts with a letter and holds letters, digits,
// "+", "-" or ".". So "tel:1" gives "tel", while "/a:b" and "a?b:c" give "". Letter case is kept.
std::string UIWebViewWrapper::schemeOf(const std::string& url)
{
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) return "";
    for (size_t i = 1; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return "";
    }
    return url.substr(0, colon);
}

void UIWebViewWrapper::loadData(const std::string& data, const std::string& MIMEType, const std::string& encodingName,
                                const std::string& baseURL)
{
    if (setupWebView()) _page->loadData(data, MIMEType, encodingName, baseFileURL(baseURL));
}

void UIWebViewWrapper::loadHTMLString(const std::string& string, const std::string& baseURL)
{
    if (setupWebView()) _page->loadHTML(string, baseFileURL(baseURL));
}

void UIWebViewWrapper::loadUrl(const std::string& urlString)
{
    if (setupWebView()) _page->loadURL(urlString);
}

void UIWebViewWrapper::loadFile(const std::string& filePath)
{
    if (setupWebView()) _page->loadURL(fileURL(filePath));
}

// Uses the page only if it exists, since creating one just to stop it would serve nothing.
void UIWebViewWrapper::stopLoading()
{
    if (_page) _page->stopLoading();
}

void UIWebViewWrapper::reload()
{
    if (_page) _page->reload();
}

void UIWebViewWrapper::goBack()
{
    if (_page) _page->goBack();
}

void UIWebViewWrapper::goForward()
{
    if (_page) _page->goForward();
}

bool UIWebViewWrapper::canGoBack() const
{
    return _page && _page->canGoBack();
}

bool UIWebViewWrapper::canGoForward() const
{
    return _page && _page->canGoForward();
}

void UIWebViewWrapper::evaluateJS(const std::string& js)
{
    if (setupWebView()) _page->evaluateJavaScript(js, nullptr);
}

void UIWebViewWrapper::openExternal(const std::string& url)
{
    if (url.empty()) {
        talp::logError("WKWebView: Invalid URL for external app: %s", url.c_str());
        return;
    }
    // Captures a copy of the URL and not the wrapper, so the wrapper may be gone when the queue
    // runs this.
    _mainThreadQueue->post([url]() {
        WebPage::openURL(url, [url](bool opened) {
            if (opened)
                talp::log("WKWebView: Successfully opened external app for URL: %s", url.c_str());
            else
                talp::logError("WKWebView: Failed to open external app for URL: %s, error may be due to missing "
                               "LSApplicationQueriesSchemes in Info.plist",
                               url.c_str());
        });
    });
}

// The order decides the outcome. With "game" as the bridge scheme, "game:buy" goes whole to
// onJsCallback and is refused even if no callback is set; "tel:1" is handed to another
// application; web, file and scheme-less URLs are left to shouldStartLoading, or allowed when it
// is not set.
bool UIWebViewWrapper::shouldNavigate(const std::string& url)
{
    const std::string scheme = schemeOf(url);
    // Bridge calls from the page never navigate.
    if (_jsSchemeSet && !scheme.empty() && scheme == _jsScheme) {
        if (onJsCallback) {
            // Calling a copy keeps the function alive if it replaces or clears onJsCallback while
            // running. The other callbacks are called the same way.
            auto callback = onJsCallback;
            callback(url);
        }
        return false;
    }
    if (!scheme.empty() && scheme != "http" && scheme != "https" && scheme != "file") {
        openExternal(url);
        return false;
    }
    if (shouldStartLoading && !url.empty()) {
        auto callback = shouldStartLoading;
        return callback(url);
    }
    return true;
}

void UIWebViewWrapper::didFinishNavigation(const std::string& url)
{
    if (!didFinishLoading) return;
    auto callback = didFinishLoading;
    callback(url);
}

// A failure without a URL is not reported, whereas didFinishNavigation() passes on even an empty
// one.
void UIWebViewWrapper::didFailProvisionalNavigation(const std::string& failingUrl)
{
    if (!didFailLoading || failingUrl.empty()) return;
    auto callback = didFailLoading;
    callback(failingUrl);
}

} // namespace ui
} // namespace experimental
} // namespace talp
