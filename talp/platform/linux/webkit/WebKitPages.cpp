#include "talp/platform/linux/webkit/WebKitPages.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "talp/foundation/Log.h"
#include "talp/platform/FrameHost.h"
#include "talp/platform/WebPage.h"
#include "talp/platform/linux/view/GLViewImpl.h"

// After the engine's headers: Xlib's macros would clash with their names.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define TALP_LEAK_CHECKS 1
#endif
#endif

namespace talp {

namespace {

std::string& configuredDisplay()
{
    static std::string name;
    return name;
}

int g_pageCount = 0;
int g_gtkState = 0; // 0 not tried, 1 running, -1 failed
char g_pumpTarget;

bool ensureGtk()
{
    if (g_gtkState) return g_gtkState > 0;
    g_gtkState = -1;
    std::string name = configuredDisplay();
    if (name.empty()) {
        const char* env = std::getenv("DISPLAY");
        if (env) name = env;
    }
    if (name.empty()) {
        talp::log("WebView: no X display for the web engine; web pages cannot be shown");
        return false;
    }
    // Pages are embedded as X11 child windows, so GTK must talk to the same server.
    gdk_set_allowed_backends("x11");
    GdkDisplay* display = gdk_display_open(name.c_str());
    if (!display) {
        talp::log("WebView: the web engine cannot open the display %s", name.c_str());
        return false;
    }
    gdk_display_manager_set_default_display(gdk_display_manager_get(), display);
    // The engine's web processes find the display through their environment.
    setenv("DISPLAY", name.c_str(), 1);
    if (!gtk_init_check(nullptr, nullptr)) {
        talp::log("WebView: GTK could not start on %s", name.c_str());
        return false;
    }
    g_gtkState = 1;
    return true;
}

// GTK and the engine's messages are handled between frames, on the main thread.
// Asked again for every page: the director (and its scheduler) may have been renewed.
void schedulePump()
{
    FrameHost* host = FrameHost::get();
    if (!host) return;
    host->schedulePerFrame([](float) { WebKitPages::pump(); }, &g_pumpTarget, 0);
}

unsigned long glViewWindow()
{
    FrameHost* host = FrameHost::get();
    auto* view = dynamic_cast<GLViewImpl*>(host ? host->getOpenGLView() : nullptr);
    SurfaceView* surface = view ? view->getSurfaceView() : nullptr;
    return surface ? surface->getNativeWindow() : 0;
}

class WebKitPage : public WebPage
{
public:
    explicit WebKitPage(Delegate* delegate) : _delegate(delegate)
    {
        {
#if TALP_LEAK_CHECKS
            // Making a view, the engine makes blocks that only point at one another and that it
            // keeps for the life of the process; no frame of their stacks bears a name a leak
            // suppression could match. None of our code runs here.
            __lsan::ScopedDisabler engineBlocks;
#endif
            _view = WEBKIT_WEB_VIEW(webkit_web_view_new());
        }
        const unsigned long parent = glViewWindow();
        _offscreen = parent == 0;
        _window = _offscreen ? gtk_offscreen_window_new() : gtk_window_new(GTK_WINDOW_POPUP);
        gtk_window_set_default_size(GTK_WINDOW(_window), 1, 1);
        gtk_container_add(GTK_CONTAINER(_window), GTK_WIDGET(_view));
        g_signal_connect(_view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
        g_signal_connect(_view, "load-changed", G_CALLBACK(onLoadChanged), this);
        g_signal_connect(_view, "load-failed", G_CALLBACK(onLoadFailed), this);
        g_signal_connect(_view, "script-dialog", G_CALLBACK(onScriptDialog), this);
        gtk_widget_realize(_window);
        if (!_offscreen) {
            GdkWindow* window = gtk_widget_get_window(_window);
            XReparentWindow(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), parent, 0, 0);
        }
        gtk_widget_show_all(_window);
        ++g_pageCount;
    }

    ~WebKitPage() override
    {
        g_signal_handlers_disconnect_by_data(_view, this);
        gtk_widget_destroy(_window);
        --g_pageCount;
    }

    void loadURL(const std::string& url) override { webkit_web_view_load_uri(_view, url.c_str()); }

    void loadHTML(const std::string& html, const std::string& baseURL) override
    {
        webkit_web_view_load_html(_view, html.c_str(), baseURL.empty() ? nullptr : baseURL.c_str());
    }

    void loadData(const std::string& data, const std::string& mimeType, const std::string& encoding,
                  const std::string& baseURL) override
    {
        GBytes* bytes = g_bytes_new(data.data(), data.size());
        webkit_web_view_load_bytes(_view, bytes, mimeType.empty() ? nullptr : mimeType.c_str(),
                                   encoding.empty() ? nullptr : encoding.c_str(),
                                   baseURL.empty() ? nullptr : baseURL.c_str());
        g_bytes_unref(bytes);
    }

    void stopLoading() override { webkit_web_view_stop_loading(_view); }
    void reload() override { webkit_web_view_reload(_view); }
    void goBack() override { webkit_web_view_go_back(_view); }
    void goForward() override { webkit_web_view_go_forward(_view); }
    bool canGoBack() const override { return webkit_web_view_can_go_back(_view); }
    bool canGoForward() const override { return webkit_web_view_can_go_forward(_view); }

    std::string currentURL() const override
    {
        const char* uri = webkit_web_view_get_uri(_view);
        return uri ? uri : "";
    }

    void evaluateJavaScript(const std::string& script, const ScriptResult& done) override
    {
        if (!done) {
            webkit_web_view_evaluate_javascript(_view, script.c_str(), gssize(script.size()), nullptr, nullptr,
                                                nullptr, nullptr, nullptr);
            return;
        }
        webkit_web_view_evaluate_javascript(_view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                            onScriptDone, new ScriptResult(done));
    }

    void setFrame(int x, int y, int width, int height) override
    {
        width = std::max(width, 1);
        height = std::max(height, 1);
        gtk_window_resize(GTK_WINDOW(_window), width, height);
        if (!_offscreen) {
            GdkWindow* window = gtk_widget_get_window(_window);
            XMoveResizeWindow(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), x, y, unsigned(width),
                              unsigned(height));
        }
    }

    void setVisible(bool visible) override
    {
        if (visible)
            gtk_widget_show_all(_window);
        else
            gtk_widget_hide(_window);
    }

    // The page scrolls as GTK pages do; there is no overscroll to turn off.
    void setBounces(bool) override {}

private:
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data)
    {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string url = uri ? uri : "";
        // The delegate may destroy this page; the decision outlives it.
        g_object_ref(decision);
        if (static_cast<WebKitPage*>(data)->_delegate->shouldNavigate(url))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        g_object_unref(decision);
        return TRUE;
    }

    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
    {
        auto* self = static_cast<WebKitPage*>(data);
        if (event == WEBKIT_LOAD_STARTED) {
            self->_failed = false;
            return;
        }
        if (event != WEBKIT_LOAD_FINISHED) return;
        // A failed load also ends with "finished"; it was reported as a failure.
        if (self->_failed) {
            self->_failed = false;
            return;
        }
        const char* uri = webkit_web_view_get_uri(view);
        self->_delegate->didFinishNavigation(uri ? uri : "");
    }

    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, gpointer data)
    {
        auto* self = static_cast<WebKitPage*>(data);
        self->_failed = true;
        // A navigation the policy cancelled is not a failure of the page.
        if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
            return TRUE;
        // Only failures before the page began to load are reported.
        if (event == WEBKIT_LOAD_STARTED && uri) self->_delegate->didFailProvisionalNavigation(uri);
        // No error page: what to show is the game's choice.
        return TRUE;
    }

    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data)
    {
        if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_ALERT)
            talp::log("WebView: alert: %s", webkit_script_dialog_get_message(dialog));
        // On screen GTK shows the dialog with its button; offscreen nobody could
        // press it, so it is answered at once.
        return static_cast<WebKitPage*>(data)->_offscreen ? TRUE : FALSE;
    }

    static void onScriptDone(GObject* source, GAsyncResult* result, gpointer data)
    {
        std::unique_ptr<ScriptResult> done(static_cast<ScriptResult*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
            (*done)(false, error ? error->message : "");
            g_clear_error(&error);
            return;
        }
        char* text = jsc_value_to_string(value);
        (*done)(true, text ? text : "");
        g_free(text);
        g_object_unref(value);
    }

    Delegate* _delegate;
    WebKitWebView* _view = nullptr;
    GtkWidget* _window = nullptr;
    bool _offscreen = true;
    bool _failed = false;
};

} // namespace

void WebKitPages::install()
{
    WebPage::setFactory([](WebPage::Delegate* delegate) -> std::unique_ptr<WebPage> {
        if (!ensureGtk()) return nullptr;
        schedulePump();
        return std::make_unique<WebKitPage>(delegate);
    });
    WebPage::setURLOpener([](const std::string& url, const std::function<void(bool)>& done) {
        GError* error = nullptr;
        const bool opened = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
        g_clear_error(&error);
        if (done) done(opened);
    });
}

void WebKitPages::setDisplayName(const std::string& name)
{
    configuredDisplay() = name;
}

void WebKitPages::pump()
{
    if (g_gtkState <= 0) return;
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

int WebKitPages::pageCount()
{
    return g_pageCount;
}

} // namespace talp
