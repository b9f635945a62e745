// The WebKitGTK side of web pages: GTK start-up, pages in X11 child windows (or offscreen
// windows when the GL view is headless), their signals and the pump. Nothing here links the
// engine; it reaches the engine only through the callbacks of WebKitModule.h.
#include "talp/platform/linux/ModuleLog.h"
#include "talp/platform/linux/webkit/WebKitModule.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define TALP_LEAK_CHECKS 1
#endif
#endif

namespace {

int g_gtkState = 0; // 0 not tried, 1 running, -1 failed

int start(const char* displayName, void (*log)(int, const char*))
{
    talp::module_log::setSink(log);
    if (g_gtkState) return g_gtkState > 0;
    g_gtkState = -1;
    const std::string name = displayName ? displayName : "";
    if (name.empty()) {
        talp::module_log::error("WebView: no X display for the web engine; web pages cannot be shown");
        return 0;
    }
    // Pages are embedded as X11 child windows, so GTK must talk to the same server.
    gdk_set_allowed_backends("x11");
    GdkDisplay* display = gdk_display_open(name.c_str());
    if (!display) {
        talp::module_log::error("WebView: the web engine cannot open the display %s", name.c_str());
        return 0;
    }
    gdk_display_manager_set_default_display(gdk_display_manager_get(), display);
    // The engine's web processes find the display through their environment.
    setenv("DISPLAY", name.c_str(), 1);
    if (!gtk_init_check(nullptr, nullptr)) {
        talp::module_log::error("WebView: GTK could not start on %s", name.c_str());
        return 0;
    }
    g_gtkState = 1;
    return 1;
}

void pump()
{
    if (g_gtkState <= 0) return;
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

struct ScriptCall
{
    TalpWebKitScriptDone done;
    void* context;
};

} // namespace

struct TalpWebKitPage
{
    TalpWebKitPageEvents events;
    WebKitWebView* view = nullptr;
    GtkWidget* window = nullptr;
    bool offscreen = true;
    bool failed = false;

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data)
    {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        auto* self = static_cast<TalpWebKitPage*>(data);
        // The engine may destroy this page while it answers; the decision outlives it.
        g_object_ref(decision);
        if (self->events.shouldNavigate(self->events.context, uri ? uri : ""))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        g_object_unref(decision);
        return TRUE;
    }

    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
    {
        auto* self = static_cast<TalpWebKitPage*>(data);
        if (event == WEBKIT_LOAD_STARTED) {
            self->failed = false;
            return;
        }
        if (event != WEBKIT_LOAD_FINISHED) return;
        // A failed load also ends with "finished"; it was reported as a failure.
        if (self->failed) {
            self->failed = false;
            return;
        }
        const char* uri = webkit_web_view_get_uri(view);
        self->events.didFinishNavigation(self->events.context, uri ? uri : "");
    }

    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, gpointer data)
    {
        auto* self = static_cast<TalpWebKitPage*>(data);
        self->failed = true;
        // A navigation the policy cancelled is not a failure of the page.
        if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
            return TRUE;
        // Only failures before the page began to load are reported.
        if (event == WEBKIT_LOAD_STARTED && uri) self->events.didFailProvisionalNavigation(self->events.context, uri);
        // No error page: what to show is the game's choice.
        return TRUE;
    }

    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data)
    {
        if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_ALERT)
            talp::module_log::line("WebView: alert: %s", webkit_script_dialog_get_message(dialog));
        // On screen GTK shows the dialog with its button; offscreen nobody could
        // press it, so it is answered at once.
        return static_cast<TalpWebKitPage*>(data)->offscreen ? TRUE : FALSE;
    }

    static void onScriptDone(GObject* source, GAsyncResult* result, gpointer data)
    {
        ScriptCall* call = static_cast<ScriptCall*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
            call->done(call->context, 0, error ? error->message : "");
            g_clear_error(&error);
            delete call;
            return;
        }
        char* text = jsc_value_to_string(value);
        call->done(call->context, 1, text ? text : "");
        g_free(text);
        g_object_unref(value);
        delete call;
    }
};

namespace {

TalpWebKitPage* createPage(unsigned long parent, const TalpWebKitPageEvents* events)
{
    if (g_gtkState <= 0 || !events) return nullptr;
    auto* page = new TalpWebKitPage();
    page->events = *events;
    {
#if TALP_LEAK_CHECKS
        // Making a view, the engine makes blocks that only point at one another and that it
        // keeps for the life of the process; no frame of their stacks bears a name a leak
        // suppression could match. None of our code runs here.
        __lsan::ScopedDisabler engineBlocks;
#endif
        page->view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    }
    page->offscreen = parent == 0;
    page->window = page->offscreen ? gtk_offscreen_window_new() : gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_default_size(GTK_WINDOW(page->window), 1, 1);
    gtk_container_add(GTK_CONTAINER(page->window), GTK_WIDGET(page->view));
    g_signal_connect(page->view, "decide-policy", G_CALLBACK(TalpWebKitPage::onDecidePolicy), page);
    g_signal_connect(page->view, "load-changed", G_CALLBACK(TalpWebKitPage::onLoadChanged), page);
    g_signal_connect(page->view, "load-failed", G_CALLBACK(TalpWebKitPage::onLoadFailed), page);
    g_signal_connect(page->view, "script-dialog", G_CALLBACK(TalpWebKitPage::onScriptDialog), page);
    gtk_widget_realize(page->window);
    if (!page->offscreen) {
        GdkWindow* window = gtk_widget_get_window(page->window);
        XReparentWindow(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), parent, 0, 0);
    }
    gtk_widget_show_all(page->window);
    return page;
}

void destroyPage(TalpWebKitPage* page)
{
    if (!page) return;
    g_signal_handlers_disconnect_by_data(page->view, page);
    gtk_widget_destroy(page->window);
    delete page;
}

void loadURL(TalpWebKitPage* page, const char* url)
{
    webkit_web_view_load_uri(page->view, url);
}

void loadHTML(TalpWebKitPage* page, const char* html, const char* baseURL)
{
    webkit_web_view_load_html(page->view, html, baseURL);
}

void loadData(TalpWebKitPage* page, const char* data, size_t size, const char* mimeType, const char* encoding,
              const char* baseURL)
{
    GBytes* bytes = g_bytes_new(data, size);
    webkit_web_view_load_bytes(page->view, bytes, mimeType, encoding, baseURL);
    g_bytes_unref(bytes);
}

void stopLoading(TalpWebKitPage* page)
{
    webkit_web_view_stop_loading(page->view);
}

void reload(TalpWebKitPage* page)
{
    webkit_web_view_reload(page->view);
}

void goBack(TalpWebKitPage* page)
{
    webkit_web_view_go_back(page->view);
}

void goForward(TalpWebKitPage* page)
{
    webkit_web_view_go_forward(page->view);
}

int canGoBack(TalpWebKitPage* page)
{
    return webkit_web_view_can_go_back(page->view);
}

int canGoForward(TalpWebKitPage* page)
{
    return webkit_web_view_can_go_forward(page->view);
}

const char* currentURL(TalpWebKitPage* page)
{
    return webkit_web_view_get_uri(page->view);
}

void evaluateJavaScript(TalpWebKitPage* page, const char* script, size_t size, TalpWebKitScriptDone done, void* context)
{
    if (!done) {
        webkit_web_view_evaluate_javascript(page->view, script, gssize(size), nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
        return;
    }
    webkit_web_view_evaluate_javascript(page->view, script, gssize(size), nullptr, nullptr, nullptr,
                                        TalpWebKitPage::onScriptDone, new ScriptCall{done, context});
}

void setFrame(TalpWebKitPage* page, int x, int y, int width, int height)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    gtk_window_resize(GTK_WINDOW(page->window), width, height);
    if (!page->offscreen) {
        GdkWindow* window = gtk_widget_get_window(page->window);
        XMoveResizeWindow(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), x, y, unsigned(width), unsigned(height));
    }
}

void setVisible(TalpWebKitPage* page, int visible)
{
    if (visible)
        gtk_widget_show_all(page->window);
    else
        gtk_widget_hide(page->window);
}

int openURL(const char* url)
{
    GError* error = nullptr;
    const bool opened = g_app_info_launch_default_for_uri(url, nullptr, &error);
    g_clear_error(&error);
    return opened;
}

const TalpWebKitModule kModule = {
    TALP_WEBKIT_MODULE_VERSION,
    start,
    pump,
    createPage,
    destroyPage,
    loadURL,
    loadHTML,
    loadData,
    stopLoading,
    reload,
    goBack,
    goForward,
    canGoBack,
    canGoForward,
    currentURL,
    evaluateJavaScript,
    setFrame,
    setVisible,
    openURL,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const TalpWebKitModule* talp_webkit_module(void)
{
    return &kModule;
}
