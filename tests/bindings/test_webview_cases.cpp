// tpexp.WebView as scripts see it: the generated functions, the four callback
// setters and their handlers, with pages served on 127.0.0.1 and rendered by the
// web engine on a private X server.
#include "UiBindingTestSupport.h"

#include <chrono>
#include <thread>

#include "../webview/WebViewTestSupport.h"

using namespace ui_binding_test;

// The argument must be a real array, not a pointer, because the row count comes from sizeof. For
// the seven rows of values in the first case the division gives 7.
#define EXPECT_VALUES(cases) expectValues(cases, sizeof(cases) / sizeof(cases[0]))
#define EXPECT_ERRORS(cases) expectErrors(cases, sizeof(cases) / sizeof(cases[0]))

namespace {

// Each case starts with a web view in the Lua global w, already on the scene, whose four handlers
// write to a shared log through note(). A case starts a navigation with run() and then compares
// the whole log from waitLog(), so an extra or misplaced callback fails it just as a missing one
// does.
class WebViewCases : public UiBindingTest
{
protected:
    void SetUp() override
    {
        UiBindingTest::SetUp();
        ASSERT_TRUE(webview_test::installWebEngine()) << "Xvfb did not start";
        ASSERT_FALSE(webview_test::pagesURL().empty()) << "the page server did not start";
        // Replaces the URL opener with one that answers false at once, so that nothing these cases
        // do can hand an address to another program.
        talp::WebPage::setURLOpener([](const std::string&, const std::function<void(bool)>& done) { done(false); });
        // The should-start handler returns true because a handler without a result would cancel
        // the load. BASE and w are globals, so the later chunks of a case can use them.
        ASSERT_EQ(run("BASE = '" + webview_test::pagesURL() +
                      "' w = tpexp.WebView:create() w:setContentSize({width = 60, height = 40}) scene:addChild(w)"
                      " w:setJavascriptInterfaceScheme('app')"
                      " w:setOnShouldStartLoading(function(v, url) note('start', v, url) return true end)"
                      " w:setOnDidFinishLoading(function(v, url) note('finish', v, url) end)"
                      " w:setOnDidFailLoading(function(v, url) note('fail', v, url) end)"
                      " w:setOnJSCallback(function(v, url) note('js', v, url) end)"),
                  "");
    }

    // Frames in real time until the log has n entries; then the log, emptied. The default
    // bound is generous, for a loaded machine; short bounds are for what should not come.
    std::string waitLog(int n, double seconds = 60.0)
    {
        // The steady clock keeps the limit right even if the system time is changed meanwhile.
        // Fractions of a second survive the conversion: 0.3 becomes 300 ms.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
        // The loop ends at n entries or more, so the result can hold more than n. On a timeout it
        // returns what there is, and the caller's comparison then shows which entry did not come.
        while (std::stoi(text("#log")) < n && std::chrono::steady_clock::now() < end) {
            frames(1);
            // Page server and web engine work in real time, beside the frames. The short sleep
            // leaves them the processor instead of spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return takeLog();
    }

    std::string url(const char* page) { return webview_test::pagesURL() + page; }
};

TEST_F(WebViewCases, FunctionsAndErrors)
{
    // The select('#') row counts results: 0 means that a callback setter returns nothing at all,
    // not even nil. It therefore cannot be chained, unlike stopLoading, setBounces and the others
    // in the row above it.
    const Case values[] = {
        {"tpexp.WebView:create()", "<tpexp.WebView>"},
        {"tpexp.WebView:create():canGoBack()", "false"},
        {"tpexp.WebView:create():canGoForward()", "false"},
        {"(function() local v = tpexp.WebView:create() return v:loadHTMLString('<p>x</p>') == v end)()", "true"},
        {"(function() local v = tpexp.WebView:create() return v:stopLoading():reload():goBack():goForward()"
         ":setBounces(false):setScalesPageToFit(true) == v end)()",
         "true"},
        {"select('#', w:setOnDidFinishLoading(function() end))", "0"},
        {"tpexp.WebView:create():setTag(3):getTag()", "3"},
    };
    EXPECT_VALUES(values);
    // A self that is nil or of another class gives the 'cobj' error, which differs from the errors
    // for a wrong count or kind of argument. The function names in the messages differ too: the
    // callback setters lack the "webview_" part that loadURL and canGoBack carry.
    const Case errors[] = {
        {"w:setOnDidFinishLoading()",
         "tpexp.WebView:setOnDidFinishLoading has wrong number of arguments: 0, was expecting 1"},
        {"w:setOnShouldStartLoading(print, print)",
         "tpexp.WebView:setOnShouldStartLoading has wrong number of arguments: 2, was expecting 1"},
        {"tpexp.WebView.setOnJSCallback(nil, print)",
         "invalid 'cobj' in function 'lua_talp_experimental_WebView_setOnJSCallback'"},
        {"tpexp.WebView.setOnDidFailLoading(tpui.Button:create(), print)",
         "invalid 'cobj' in function 'lua_talp_experimental_WebView_setOnDidFailLoading'"},
        {"w:loadHTMLString()", "tpexp.WebView:loadHTMLString has wrong number of arguments: 0, was expecting 1"},
        {"w:loadURL({})", "invalid arguments in function 'lua_talp_experimental_webview_WebView_loadURL'"},
        {"tpexp.WebView:create(1)", "tpexp.WebView:create has wrong number of arguments: 1, was expecting 0"},
        {"tpexp.WebView.canGoBack(tpui.Widget:create())",
         "invalid 'cobj' in function 'lua_talp_experimental_webview_WebView_canGoBack'"},
    };
    EXPECT_ERRORS(errors);
}

TEST_F(WebViewCases, PagesReachTheScriptHandlersInOrder)
{
    ASSERT_EQ(run("w:loadURL(BASE .. 'index.html')"), "");
    EXPECT_EQ(waitLog(2), "start tpexp.WebView " + url("index.html") + " | finish tpexp.WebView " + url("index.html"));
    // JavaScript runs in the page and answers through the bridge scheme.
    ASSERT_EQ(run("w:evaluateJS(\"location.href = 'app://sum?' + (2 + 3)\")"), "");
    // The sum is worked out inside the page, so the 5 proves that the script ran there. The log
    // holds no "start" entry: an address with the app scheme goes straight to the JS callback,
    // without asking the should-start handler.
    EXPECT_EQ(waitLog(1), "js tpexp.WebView app://sum?5");
    ASSERT_EQ(run("w:evaluateJS(\"document.getElementById('next').click()\")"), "");
    // A navigation begun by the page itself, here by a click on a link, passes through the same
    // handlers as loadURL.
    EXPECT_EQ(waitLog(2),
              "start tpexp.WebView " + url("second.html") + " | finish tpexp.WebView " + url("second.html"));
    EXPECT_EQ(eval("w:canGoBack()"), "true");

    // Nothing listens on this port, so the load is allowed and then fails. The log must show
    // "fail" in place of "finish", not both.
    const std::string missing = "http://127.0.0.1:" + std::to_string(webview_test::closedPort()) + "/x";
    ASSERT_EQ(run("w:loadURL('" + missing + "')"), "");
    EXPECT_EQ(waitLog(2), "start tpexp.WebView " + missing + " | fail tpexp.WebView " + missing);
}

TEST_F(WebViewCases, TheShouldStartAnswerDecides)
{
    struct Answer
    {
        const char* handler;
        // Whether the navigation goes on after this answer, and so whether a finish entry follows
        // the start entry.
        bool loads;
    };
    // Lua's own idea of truth does not apply here: 'yes' is true in Lua but still cancels. An
    // error raised in the handler cancels as well.
    const Answer answers[] = {
        {"function(v, url) note('start') end", false},          // no result cancels
        {"function(v, url) note('start') return 0 end", false}, // so does 0
        {"function(v, url) note('start') error('boom') end", false},
        {"function(v, url) note('start') return 'yes' end", false},
        {"function(v, url) note('start') return 1 end", true},
        {"function(v, url) note('start') return true end", true},
    };
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.handler);
        ASSERT_EQ(run(std::string("w:setOnShouldStartLoading(") + a.handler + ") w:loadURL(BASE .. 'second.html')"),
                  "");
        // An allowed load gives two entries, start and finish, while a refused one gives only
        // start.
        std::string log = waitLog(a.loads ? 2 : 1);
        // The wait above returns at the first entry, too early to prove that nothing follows. This
        // one listens 0.3 s longer and appends what comes, so a late finish breaks the comparison.
        if (!a.loads) log += waitLog(1, 0.3);
        EXPECT_EQ(log, a.loads ? "start | finish tpexp.WebView " + url("second.html") : "start");
        // The next load starts afresh.
        ASSERT_EQ(run("w:stopLoading()"), "");
        // Throws away whatever stopping the load may still report, so that it cannot count towards
        // the next answer.
        waitLog(1, 0.1);
    }
    // A value that is no function cancels every navigation without calling anything.
    ASSERT_EQ(run("w:setOnShouldStartLoading(5) w:loadURL(BASE .. 'index.html')"), "");
    // Silence is the expected result, so this wait lasts its full 0.5 s whenever the case passes.
    EXPECT_EQ(waitLog(1, 0.5), "");
}

// The table has weak keys, so its entry vanishes once nothing else refers to the function. The
// local f is set to nil for the same reason: it would keep the old handler alive by itself. An
// empty table after collecting proves that the view let go of it.
TEST_F(WebViewCases, ANewHandlerReplacesAndReleasesTheOld)
{
    // The replaced function is released at once, not kept until the view goes.
    EXPECT_EQ(eval("(function() local weak = setmetatable({}, {__mode = 'k'})"
                   " local f = function() note('old') end weak[f] = true w:setOnDidFinishLoading(f) f = nil"
                   " w:setOnDidFinishLoading(function(v, url) note('new') end)"
                   " collectgarbage() collectgarbage() return next(weak) == nil end)()"),
              "true");
    // This should-start handler notes nothing, which leaves the finish handler as the only source
    // of log entries.
    ASSERT_EQ(run("w:setOnShouldStartLoading(function() return true end) w:loadURL(BASE .. 'index.html')"), "");
    EXPECT_EQ(waitLog(1), "new");
    // The handler may take its view off the scene.
    ASSERT_EQ(run("w:setOnDidFinishLoading(function(v) note('gone') v:removeFromParent() end) w:reload()"), "");
    EXPECT_EQ(waitLog(1), "gone");
    // The view was removed from inside its own callback, so a few frames pass before the check.
    // The page must be gone even though the script global w still names the view.
    frames(3);
    EXPECT_EQ(talp::WebKitPages::pageCount(), 0);
}

} // namespace
