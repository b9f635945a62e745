/*
 * Puts the WebKitGTK module behind the engine's WebPage interface. install() registers a page
 * factory and a URL opener; the factory looks up the module, starts GTK, has the frame host call
 * pump() and then builds a page whose callbacks go on to its delegate. The display name, the
 * started flag and the page count are shared by the whole process and have no lock, so calls
 * belong on the main thread.
 */
#include "talp/platform/linux/webkit/WebKitPages.h"

#include <cstdlib>
#include <memory>

#include "talp/foundation/Log.h"
#include "talp/platform/FrameHost.h"
#include "talp/platform/WebPage.h"
#include "talp/platform/linux/ModuleLoader.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/platform/linux/webkit/WebKitModule.h"

namespace talp {

namespace {

// Built on first use, so it can be set at any time. Empty means that DISPLAY decides.
std::string& configuredDisplay()
{
    static std::string name;
    return name;
}

int g_pageCount = 0;
bool g_started = false;
// Its address alone matters: it is the same target for schedulePerFrame on every request.
char g_pumpTarget;

// WebKitGTK and GTK load with the module, on the first page or URL to open.
const TalpWebKitModule* module()
{
    // The lookup runs once and a failure is kept too: the error is logged once and later calls get
    // null at once.
    static const TalpWebKitModule* table = [] {
        const TalpWebKitModule* found = ModuleLoader::table<TalpWebKitModule>(
            TALP_WEBKIT_MODULE, TALP_WEBKIT_MODULE_ENTRY, TALP_WEBKIT_MODULE_VERSION);
        if (!found) talp::logError("WebView: no web engine; web pages cannot be shown");
        return found;
    }();
    return table;
}

// The name counts until the first start; after that the module answers its first result, whatever
// display is set.
const TalpWebKitModule* startedModule()
{
    const TalpWebKitModule* m = module();
    if (!m) return nullptr;
    // A copy, so the fallback to DISPLAY leaves the configured name empty.
    std::string name = configuredDisplay();
    if (name.empty()) {
        const char* env = std::getenv("DISPLAY");
        if (env) name = env;
    }
    if (!m->start(name.c_str(), ModuleLoader::logLine)) return nullptr;
    g_started = true;
    return m;
}

// GTK and the engine's messages are handled between frames, on the main thread.
// Asked again for every page: the director (and its scheduler) may have been renewed.
void schedulePump()
{
    FrameHost* host = FrameHost::get();
    if (!host) return;
    host->schedulePerFrame([](float) { WebKitPages::pump(); }, &g_pumpTarget, 0);
}

// Without a host, a GLViewImpl or a surface the answer is 0, as for a headless view, and the
// module then makes the page offscreen.
unsigned long glViewWindow()
{
    FrameHost* host = FrameHost::get();
    auto* view = dynamic_cast<GLViewImpl*>(host ? host->getOpenGLView() : nullptr);
    SurfaceView* surface = view ? view->getSurfaceView() : nullptr;
    return surface ? surface->getNativeWindow() : 0;
}

// The pointer belongs to the text and lasts as long as it does, unchanged.
const char* orNull(const std::string& text)
{
    return text.empty() ? nullptr : text.c_str();
}

// The methods use _page unchecked, so valid() must be asked before a page is handed out. The
// delegate is not owned and must outlive the callbacks.
class WebKitPage : public WebPage
{
public:
    WebKitPage(const TalpWebKitModule* module, Delegate* delegate) : _module(module), _delegate(delegate)
    {
        // The module copies this struct, so a local will do. It keeps `this` as context, so the
        // object must stay at its address until destroyPage.
        TalpWebKitPageEvents events;
        events.context = this;
        events.shouldNavigate = [](void* self, const char* url) -> int {
            return static_cast<WebKitPage*>(self)->_delegate->shouldNavigate(url);
        };
        events.didFinishNavigation = [](void* self, const char* url) {
            static_cast<WebKitPage*>(self)->_delegate->didFinishNavigation(url);
        };
        events.didFailProvisionalNavigation = [](void* self, const char* url) {
            static_cast<WebKitPage*>(self)->_delegate->didFailProvisionalNavigation(url);
        };
        _page = _module->createPage(glViewWindow(), &events);
        if (_page) ++g_pageCount;
    }

    ~WebKitPage() override
    {
        // A page the module could not make was not counted either.
        if (!_page) return;
        _module->destroyPage(_page);
        --g_pageCount;
    }

    bool valid() const { return _page != nullptr; }

    void loadURL(const std::string& url) override { _module->loadURL(_page, url.c_str()); }

    void loadHTML(const std::string& html, const std::string& baseURL) override
    {
        _module->loadHTML(_page, html.c_str(), orNull(baseURL));
    }

    void loadData(const std::string& data, const std::string& mimeType, const std::string& encoding,
                  const std::string& baseURL) override
    {
        _module->loadData(_page, data.data(), data.size(), orNull(mimeType), orNull(encoding), orNull(baseURL));
    }

    void stopLoading() override { _module->stopLoading(_page); }
    void reload() override { _module->reload(_page); }
    void goBack() override { _module->goBack(_page); }
    void goForward() override { _module->goForward(_page); }
    bool canGoBack() const override { return _module->canGoBack(_page); }
    bool canGoForward() const override { return _module->canGoForward(_page); }

    std::string currentURL() const override
    {
        // Copied at once, as the next call into the module may end the pointer's life.
        const char* uri = _module->currentURL(_page);
        return uri ? uri : "";
    }

    void evaluateJavaScript(const std::string& script, const ScriptResult& done) override
    {
        if (!done) {
            _module->evaluateJavaScript(_page, script.c_str(), script.size(), nullptr, nullptr);
            return;
        }
        _module->evaluateJavaScript(
            _page, script.c_str(), script.size(),
            [](void* context, int ok, const char* text) {
                // Takes over the heap copy made below and frees it after the call. It touches no
                // page, since the result may come after the page is gone.
                std::unique_ptr<ScriptResult> result(static_cast<ScriptResult*>(context));
                (*result)(ok != 0, text ? text : "");
            },
            new ScriptResult(done));
    }

    void setFrame(int x, int y, int width, int height) override { _module->setFrame(_page, x, y, width, height); }
    void setVisible(bool visible) override { _module->setVisible(_page, visible); }

    // The page scrolls as GTK pages do; there is no overscroll to turn off.
    void setBounces(bool) override {}

private:
    const TalpWebKitModule* _module;
    Delegate* _delegate;
    TalpWebKitPage* _page = nullptr;
};

} // namespace

void WebKitPages::install()
{
    WebPage::setFactory([](WebPage::Delegate* delegate) -> std::unique_ptr<WebPage> {
        const TalpWebKitModule* m = startedModule();
        if (!m) return nullptr;
        schedulePump();
        auto page = std::make_unique<WebKitPage>(m, delegate);
        if (!page->valid()) return nullptr;
        return page;
    });
    WebPage::setURLOpener([](const std::string& url, const std::function<void(bool)>& done) {
        // Uses module(), not startedModule(): opening a URL needs no running GTK and no display.
        const TalpWebKitModule* m = module();
        const bool opened = m && m->openURL(url.c_str());
        if (done) done(opened);
    });
}

void WebKitPages::setDisplayName(const std::string& name)
{
    configuredDisplay() = name;
}

void WebKitPages::pump()
{
    // Checked first, so that pumping does not load the module.
    if (!g_started) return;
    module()->pump();
}

int WebKitPages::pageCount()
{
    return g_pageCount;
}

} // namespace talp
