// With a windowed GL view the page is a child window of the view's X11 window,
// placed where the widget is drawn and unmapped while the widget is hidden.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "WebViewTestSupport.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/scene/Scene.h"
#include "talp/ui/WebView.h"
#include "tests/support/RerunCase.h"

#include <X11/Xlib.h>

using namespace talp;
using namespace talp::experimental::ui;
using namespace webview_test;

namespace {

struct ChildWindow
{
    int x = -1, y = -1;
    unsigned width = 0, height = 0;
    bool mapped = false;
};

// The children of the view's window, as the X server has them.
std::vector<ChildWindow> childrenOf(Display* dpy, unsigned long parent)
{
    std::vector<ChildWindow> out;
    ::Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, parent, &root, &up, &children, &count)) return out;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, children[i], &a)) continue;
        ChildWindow c;
        c.x = a.x;
        c.y = a.y;
        c.width = unsigned(a.width);
        c.height = unsigned(a.height);
        c.mapped = a.map_state != IsUnmapped;
        out.push_back(c);
    }
    if (children) XFree(children);
    return out;
}

// Leaves the program without a GL view and with headless views next, as the case found it:
// a windowed view left behind would put the later cases' pages in a window, where an alert
// waits for the user. DISPLAY stays: the web engine's processes, started later, need it.
struct WindowedViewEnder
{
    ~WindowedViewEnder()
    {
        if (Director* director = Director::getInstanceIfExists()) {
            director->end();
            director->mainLoop();
        }
        GLViewImpl::setSurfaceMode(SurfaceView::Mode::Headless);
    }
};

TEST(WebViewWindow, ThePageIsAChildWindowOfTheGLView)
{
    Director* director = Director::getInstance();
    if (director->getOpenGLView()) {
        // An earlier case of this process made the GL view, which a program makes once: the
        // case runs again alone in a new process of its own.
        ASSERT_EQ(std::getenv("TALP_WEBVIEW_WINDOW_ALONE"), nullptr) << "a new process had a GL view already";
        std::string output;
        EXPECT_TRUE(talp_test::rerunCurrentCase("TALP_WEBVIEW_WINDOW_ALONE=1",
                                                std::string(testing::TempDir()) + "webview-window-alone.log", &output))
            << output;
        return;
    }
    WindowedViewEnder ender;
    ASSERT_TRUE(installWebEngine()) << "Xvfb did not start";
    ASSERT_FALSE(pagesURL().empty());
    setenv("DISPLAY", webDisplay().c_str(), 1);
    GLViewImpl::setSurfaceMode(SurfaceView::Mode::Window);
    GLViewImpl* view = GLViewImpl::createWithRect("webview-window", Rect(0, 0, 200, 200));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->getSurfaceView()->isWindow());
    director->setOpenGLView(view);
    director->setProjection(Director::Projection::_2D);
    director->pushScene(Scene::create());
    director->switchToNextScene();
    Scene* scene = director->getRunningScene();

    WebView* web = WebView::create();
    web->setContentSize(Size(100, 50));
    web->setAnchorPoint(Vec2::ZERO);
    web->setPosition(Vec2(20, 30));
    std::vector<std::string> events;
    web->setOnDidFinishLoading([&](WebView*, const std::string& url) { events.push_back(url); });
    scene->addChild(web);
    web->loadURL(pagesURL() + "index.html");
    ASSERT_TRUE(runFramesUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events[0], pagesURL() + "index.html");

    Display* dpy = XOpenDisplay(webDisplay().c_str());
    ASSERT_NE(dpy, nullptr);
    const unsigned long glWindow = view->getSurfaceView()->getNativeWindow();
    std::vector<ChildWindow> children;
    runFramesUntil([&] {
        children = childrenOf(dpy, glWindow);
        return children.size() == 1 && children[0].mapped && children[0].width == 100;
    });
    ASSERT_EQ(children.size(), 1u);
    // y counts from the top of the 200-pixel view.
    EXPECT_EQ(children[0].x, 20);
    EXPECT_EQ(children[0].y, 120);
    EXPECT_EQ(children[0].width, 100u);
    EXPECT_EQ(children[0].height, 50u);
    EXPECT_TRUE(children[0].mapped);

    web->setVisible(false);
    runFramesUntil([&] {
        children = childrenOf(dpy, glWindow);
        return children.size() == 1 && !children[0].mapped;
    });
    ASSERT_EQ(children.size(), 1u);
    EXPECT_FALSE(children[0].mapped);

    web->removeFromParent();
    runFramesUntil([&] { return childrenOf(dpy, glWindow).empty(); });
    EXPECT_TRUE(childrenOf(dpy, glWindow).empty());
    XCloseDisplay(dpy);
}

} // namespace
