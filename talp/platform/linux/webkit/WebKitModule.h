// The table of plain functions through which the engine drives the WebKitGTK module
// (module/, opened on the first web page). Only C types cross it: the module links GTK and
// WebKit but no engine library, so engine objects never reach it. Every call is made on the
// main thread; callbacks arrive from inside pump() or from a call into the module.
#pragma once

#include <cstddef>

extern "C" {

#define TALP_WEBKIT_MODULE "talp_webkit"
#define TALP_WEBKIT_MODULE_ENTRY "talp_webkit_module"
#define TALP_WEBKIT_MODULE_VERSION 2

typedef struct TalpWebKitPage TalpWebKitPage;

// What a page reports; `context` is the engine's, handed back unchanged.
typedef struct TalpWebKitPageEvents
{
    void* context;
    // Nonzero lets the navigation go on.
    int (*shouldNavigate)(void* context, const char* url);
    void (*didFinishNavigation)(void* context, const char* url);
    void (*didFailProvisionalNavigation)(void* context, const char* url);
} TalpWebKitPageEvents;

// The result of a script run in a page, as text; called once.
typedef void (*TalpWebKitScriptDone)(void* context, int ok, const char* text);

typedef struct TalpWebKitModule
{
    int version;
    // Starts GTK on the named X display (once; later calls answer the first result).
    // `log` receives each message line the module writes. Nonzero when GTK runs.
    int (*start)(const char* display, void (*log)(int level, const char* line));
    // Runs the GTK work that is ready, without waiting.
    void (*pump)(void);
    // A page in a child window of `parentWindow`, or offscreen when it is 0.
    TalpWebKitPage* (*createPage)(unsigned long parentWindow, const TalpWebKitPageEvents* events);
    void (*destroyPage)(TalpWebKitPage* page);
    void (*loadURL)(TalpWebKitPage* page, const char* url);
    // baseURL may be null.
    void (*loadHTML)(TalpWebKitPage* page, const char* html, const char* baseURL);
    // mimeType, encoding and baseURL may be null.
    void (*loadData)(TalpWebKitPage* page, const char* data, size_t size, const char* mimeType, const char* encoding,
                     const char* baseURL);
    void (*stopLoading)(TalpWebKitPage* page);
    void (*reload)(TalpWebKitPage* page);
    void (*goBack)(TalpWebKitPage* page);
    void (*goForward)(TalpWebKitPage* page);
    int (*canGoBack)(TalpWebKitPage* page);
    int (*canGoForward)(TalpWebKitPage* page);
    // The page's address, valid until the next call into the module; null when it has none.
    const char* (*currentURL)(TalpWebKitPage* page);
    // done may be null; otherwise it is called once, possibly after the page is gone.
    void (*evaluateJavaScript)(TalpWebKitPage* page, const char* script, size_t size, TalpWebKitScriptDone done,
                               void* context);
    void (*setFrame)(TalpWebKitPage* page, int x, int y, int width, int height);
    void (*setVisible)(TalpWebKitPage* page, int visible);
    // Opens a URL in the desktop's default application; nonzero when that worked.
    int (*openURL)(const char* url);
} TalpWebKitModule;

// The one function the module exports, named TALP_WEBKIT_MODULE_ENTRY.
typedef const TalpWebKitModule* (*TalpWebKitModuleEntry)(void);

} // extern "C"
