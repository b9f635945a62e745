// The web view over WebKitGTK: pages served on 127.0.0.1 load in an offscreen
// page on a private X server, and the navigation callbacks, the link policy and
// the JavaScript bridge are seen as scripts would see them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WebViewTestSupport.h"
#include "talp/platform/FileUtilsLinux.h"
#include "talp/ui/UIWebViewWrapper.h"
#include "talp/ui/WebView.h"
#include "talp/ui/WebViewImpl.h"
#include "tests/support/TouchSceneTest.h"

using namespace talp;
using namespace talp::experimental::ui;
using namespace webview_test;

namespace {

class WebViewTest : public test::TouchSceneTest
{
protected:
    WebViewTest() : TouchSceneTest("webview", 200, 200) {}

    void SetUp() override
    {
        TouchSceneTest::SetUp();
        ASSERT_TRUE(installWebEngine()) << "Xvfb did not start";
        ASSERT_FALSE(pagesURL().empty()) << "the page server did not start";
        // Links for other applications are recorded, never opened.
        WebPage::setURLOpener([this](const std::string& url, const std::function<void(bool)>& done) {
            opened.push_back(url);
            done(false);
        });
    }

    // A web view on the scene whose four callbacks write to the event list.
    WebView* makeView(bool allow = true)
    {
        WebView* view = WebView::create();
        view->setContentSize(Size(100, 80));
        view->setOnShouldStartLoading([this, allow](WebView*, const std::string& url) {
            events.push_back("start " + url);
            return allow || url.find("index") != std::string::npos;
        });
        view->setOnDidFinishLoading([this](WebView*, const std::string& url) { events.push_back("finish " + url); });
        view->setOnDidFailLoading([this](WebView*, const std::string& url) { events.push_back("fail " + url); });
        view->setOnJSCallback([this](WebView*, const std::string& url) { events.push_back("js " + url); });
        scene->addChild(view);
        return view;
    }

    bool waitForEvents(size_t count)
    {
        return runFramesUntil([&] { return events.size() >= count; });
    }

    std::string page(const char* name) const { return pagesURL() + name; }

    std::vector<std::string> events;
    std::vector<std::string> opened;
};

TEST_F(WebViewTest, LoadsPagesWithTheCallbacksInOrder)
{
    WebView* view = makeView();
    EXPECT_FALSE(view->canGoBack());
    view->loadURL(page("index.html"));
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events, (std::vector<std::string>{"start " + page("index.html"), "finish " + page("index.html")}));

    // A link followed in the page asks first, then finishes.
    view->evaluateJS("document.getElementById('next').click()");
    ASSERT_TRUE(waitForEvents(4));
    EXPECT_EQ(events[2], "start " + page("second.html"));
    EXPECT_EQ(events[3], "finish " + page("second.html"));
    EXPECT_TRUE(view->canGoBack());
    EXPECT_FALSE(view->canGoForward());

    view->goBack();
    ASSERT_TRUE(runFramesUntil([&] { return !events.empty() && events.back() == "finish " + page("index.html"); }));
    EXPECT_TRUE(view->canGoForward());
    const size_t before = events.size();
    view->reload();
    ASSERT_TRUE(waitForEvents(before + 2));
    EXPECT_EQ(events[before], "start " + page("index.html"));
    EXPECT_EQ(events[before + 1], "finish " + page("index.html"));
}

TEST_F(WebViewTest, LinksFollowThePolicyTable)
{
    struct Case
    {
        const char* scheme; // the bridge scheme, null when unset
        const char* link;   // element id in index.html
        bool allowHttp;
        std::vector<std::string> events; // after the index page loaded
        std::vector<std::string> opened;
    };
    const std::string bridge = "app://ping?from=index";
    const Case cases[] = {
        // The bridge scheme reaches the JavaScript callback and never navigates.
        {"app", "bridge", true, {"js " + bridge}, {}},
        // Without a bridge scheme the same link belongs to another application.
        {nullptr, "bridge", true, {}, {bridge}},
        // Schemes are compared exactly.
        {"APP", "bridge", true, {}, {bridge}},
        {"app", "mail", true, {}, {"mailto:player@example.invalid"}},
        // The should-start answer blocks or lets an http page load.
        {"app", "next", false, {"start " + page("second.html")}, {}},
        {"app", "next", true, {"start " + page("second.html"), "finish " + page("second.html")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scheme ? c.scheme : "(none)") + " " + c.link);
        events.clear();
        opened.clear();
        WebView* view = makeView(c.allowHttp);
        if (c.scheme) view->setJavascriptInterfaceScheme(c.scheme);
        view->loadURL(page("index.html"));
        ASSERT_TRUE(waitForEvents(2));
        events.clear();
        view->evaluateJS(std::string("document.getElementById('") + c.link + "').click()");
        const size_t want = c.events.size();
        runFramesUntil([&] { return events.size() >= want && opened.size() >= c.opened.size(); });
        // Then a little longer, so that a load that should not happen would show.
        runFramesFor(0.3);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(opened, c.opened);
        view->removeFromParent();
    }
}

TEST_F(WebViewTest, TheSchemeRuleAsked)
{
    // The rule itself, for URLs a page cannot easily produce (engines lower-case the scheme).
    UIWebViewWrapper* wrapper = UIWebViewWrapper::webViewWrapper();
    std::vector<std::string> asked, bridged;
    wrapper->shouldStartLoading = [&](std::string url) {
        asked.push_back(url);
        return false;
    };
    wrapper->onJsCallback = [&](std::string url) { bridged.push_back(url); };
    struct Case
    {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"HTTP://127.0.0.1/", false},  {"tel:123", false}, {"https://127.0.0.1/", false},
        {"file:///tmp/a.html", false}, {"", true},         {"app:x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wrapper->shouldNavigate(c.url), c.allowed) << c.url;
    EXPECT_EQ(asked, (std::vector<std::string>{"https://127.0.0.1/", "file:///tmp/a.html"}));
    EXPECT_TRUE(bridged.empty());
    wrapper->setJavascriptInterfaceScheme("app");
    EXPECT_FALSE(wrapper->shouldNavigate("app:x"));
    EXPECT_EQ(bridged, (std::vector<std::string>{"app:x"}));
    // An empty bridge scheme matches nothing.
    wrapper->setJavascriptInterfaceScheme("");
    wrapper->shouldStartLoading = nullptr;
    EXPECT_TRUE(wrapper->shouldNavigate("/relative"));
    runFramesUntil([&] { return opened.size() >= 3; });
    EXPECT_EQ(opened, (std::vector<std::string>{"HTTP://127.0.0.1/", "tel:123", "app:x"}));
}

TEST_F(WebViewTest, AFailedLoadIsReportedOnceWithItsURL)
{
    WebView* view = makeView();
    const std::string url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/missing";
    view->loadURL(url);
    ASSERT_TRUE(waitForEvents(2));
    runFramesFor(0.3);
    EXPECT_EQ(events, (std::vector<std::string>{"start " + url, "fail " + url}));
    // A missing page is an answer of the server, not a failure.
    events.clear();
    view->loadURL(page("nothing-here.html"));
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events.back(), "finish " + page("nothing-here.html"));
}

TEST_F(WebViewTest, JavaScriptRunsInThePageAndAnswersThroughTheBridge)
{
    WebView* view = makeView();
    view->setJavascriptInterfaceScheme("game");
    view->loadURL(page("index.html"));
    ASSERT_TRUE(waitForEvents(2));
    events.clear();
    // An alert does not hold the page: offscreen it is answered at once.
    view->evaluateJS("alert('hello'); location.href = 'game://sum?' + (2 + 3) + '&' + document.title");
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(events, (std::vector<std::string>{"js game://sum?5&index"}));

    // The page below the wrapper also hands results back.
    WebPage* page = view->getImpl()->getWrapper()->getWebPage();
    ASSERT_NE(page, nullptr);
    std::string result;
    page->evaluateJavaScript("6 * 7", [&](bool ok, const std::string& text) { result = ok ? text : "error"; });
    ASSERT_TRUE(runFramesUntil([&] { return !result.empty(); }));
    EXPECT_EQ(result, "42");
    result.clear();
    page->evaluateJavaScript("throw new Error('no')",
                             [&](bool ok, const std::string&) { result = ok ? "ok" : "error"; });
    ASSERT_TRUE(runFramesUntil([&] { return !result.empty(); }));
    EXPECT_EQ(result, "error");
}

TEST_F(WebViewTest, HTMLStringsAndFilesResolveAgainstTheBundle)
{
    auto* files = dynamic_cast<FileUtilsLinux*>(FileUtils::getInstance());
    ASSERT_NE(files, nullptr);
    const std::string saved = files->getBundlePath();
    const std::string pages = TALP_SOURCE_DIR "/tests/webview";
    files->setBundlePath(pages);
    EXPECT_EQ(UIWebViewWrapper::baseFileURL(""), "file://" + pages + "/");
    EXPECT_EQ(UIWebViewWrapper::baseFileURL("pages"), "file://" + pages + "/pages/");
    EXPECT_EQ(UIWebViewWrapper::baseFileURL("/tmp/a b"), "file:///tmp/a%20b");

    WebView* view = makeView();
    view->setJavascriptInterfaceScheme("app");
    // A relative link in the string resolves inside the base folder.
    view->loadHTMLString("<a id='n' href='second.html'>n</a>", "pages");
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events[1], "finish file://" + pages + "/pages/");
    view->evaluateJS("document.getElementById('n').click()");
    ASSERT_TRUE(waitForEvents(4));
    EXPECT_EQ(events[3], "finish file://" + pages + "/pages/second.html");

    events.clear();
    view->loadFile("pages/index.html");
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events, (std::vector<std::string>{"start file://" + pages + "/pages/index.html",
                                                "finish file://" + pages + "/pages/index.html"}));
    files->setBundlePath(saved);
}

TEST_F(WebViewTest, ThePageFollowsTheWidgetsVisibilityAndPlace)
{
    WebView* view = WebView::create();
    view->setContentSize(Size(100, 50));
    view->setAnchorPoint(Vec2::ZERO);
    view->setPosition(Vec2(20, 30));
    view->setVisible(false);
    scene->addChild(view);
    UIWebViewWrapper* wrapper = view->getImpl()->getWrapper();
    EXPECT_TRUE(wrapper->isHidden());
    runFramesFor(0.05);
    EXPECT_TRUE(wrapper->isHidden());
    view->setVisible(true);
    EXPECT_FALSE(wrapper->isHidden());
    director->mainLoop();

    // y is measured from the top of the 200-point screen.
    int x, y, w, h;
    wrapper->getFrame(&x, &y, &w, &h);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{20, 120, 100, 50}));
    const int changes = wrapper->getFrameChanges();
    EXPECT_GE(changes, 1);
    runFramesFor(0.05);
    EXPECT_EQ(wrapper->getFrameChanges(), changes);
    view->setPosition(Vec2(40, 30));
    director->mainLoop();
    wrapper->getFrame(&x, &y, &w, &h);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(wrapper->getFrameChanges(), changes + 1);

    view->retain();
    view->removeFromParent();
    EXPECT_TRUE(wrapper->isHidden());
    view->release();
}

TEST_F(WebViewTest, ClonesShareTheCallbacksAndACallbackMayRemoveItsView)
{
    WebView* view = makeView();
    auto* clone = dynamic_cast<WebView*>(view->clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->getImpl(), view->getImpl());
    ASSERT_TRUE(bool(clone->getOnDidFinishLoading()));
    scene->addChild(clone);

    // The finish callback takes its view off the scene, which destroys it mid-call.
    view->removeFromParent();
    clone->setOnDidFinishLoading([this](WebView* sender, const std::string& url) {
        events.push_back("finish " + url);
        sender->removeFromParent();
    });
    clone->loadURL(page("index.html"));
    ASSERT_TRUE(waitForEvents(2));
    runFramesUntil([] { return WebKitPages::pageCount() == 0; });
    // Then a little longer, so that an event after the view went would show.
    runFramesFor(0.2);
    EXPECT_EQ(events.back(), "finish " + page("index.html"));
    EXPECT_EQ(WebKitPages::pageCount(), 0);
}

} // namespace
