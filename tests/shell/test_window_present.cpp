// A frame drawn in a window reaches the X server: after the swap the server holds the
// frame's colour for the window, frame after frame, for each surface configuration the
// engine asks for.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "talp/platform/linux/view/SurfaceView.h"
#include "tests/support/XvfbServer.h"

// X11 last: its macros clash with engine names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace talp;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

struct Rgb
{
    unsigned r, g, b;
};

// The colour the server shows at one point of the window, read on a connection of its own.
bool serverPixel(Display* probe, unsigned long window, int x, int y, Rgb& out)
{
    XImage* image = XGetImage(probe, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    auto channel = [pixel](unsigned long mask) {
        if (!mask) return 0u;
        unsigned shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        const unsigned long bits = mask >> shift;
        return static_cast<unsigned>(((pixel & mask) >> shift) * 255 / bits);
    };
    out = {channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
    XDestroyImage(image);
    return true;
}

// Waits until the server shows the colour in the middle of the window; false if it never does.
bool showsColour(Display* probe, const SurfaceView& view, Rgb colour, Rgb& shown)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (!serverPixel(probe, view.getNativeWindow(), kWidth / 2, kHeight / 2, shown)) return false;
        if (shown.r == colour.r && shown.g == colour.g && shown.b == colour.b) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void drawFrame(SurfaceView& view, Rgb colour)
{
    glClearColor(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    view.swapBuffers();
}

} // namespace

// Each window is made current before its frame, again and again; making the one already
// current so again keeps it, and switching lands every frame in its own window.
TEST(WindowPresent, WindowsMadeCurrentInTurnEachShowTheirOwnFrames)
{
    XvfbServer xvfb;
    ASSERT_FALSE(xvfb.display.empty()) << "Xvfb did not start";
    setenv("DISPLAY", xvfb.display.c_str(), 1);
    Display* probe = XOpenDisplay(xvfb.display.c_str());
    ASSERT_NE(probe, nullptr);
    std::unique_ptr<SurfaceView> first =
        SurfaceView::create(kWidth, kHeight, SurfaceView::Mode::Window, GL_RGBA8_OES, GL_DEPTH24_STENCIL8_OES, "one");
    std::unique_ptr<SurfaceView> second =
        SurfaceView::create(kWidth, kHeight, SurfaceView::Mode::Window, GL_RGBA8_OES, GL_DEPTH24_STENCIL8_OES, "two");
    ASSERT_TRUE(first && first->isWindow() && second && second->isWindow());
    // Side by side: a window under another one has no pixels of its own to show.
    XMoveWindow(probe, second->getNativeWindow(), kWidth * 2, 0);
    XSync(probe, False);
    const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255};
    const struct
    {
        SurfaceView* view;
        Rgb colour;
    } frames[] = {
        {first.get(), red}, {first.get(), green}, {second.get(), blue}, {first.get(), white}, {second.get(), red}};
    for (const auto& f : frames) {
        ASSERT_TRUE(f.view->makeCurrent());
        drawFrame(*f.view, f.colour);
    }
    Rgb shown{};
    EXPECT_TRUE(showsColour(probe, *first, white, shown))
        << "the first window shows " << shown.r << "," << shown.g << "," << shown.b;
    EXPECT_TRUE(showsColour(probe, *second, red, shown))
        << "the second window shows " << shown.r << "," << shown.g << "," << shown.b;
    second.reset();
    first.reset();
    XCloseDisplay(probe);
}

TEST(WindowPresent, EachSwappedFrameIsWhatTheServerShows)
{
    XvfbServer xvfb;
    ASSERT_FALSE(xvfb.display.empty()) << "Xvfb did not start";
    setenv("DISPLAY", xvfb.display.c_str(), 1);
    Display* probe = XOpenDisplay(xvfb.display.c_str());
    ASSERT_NE(probe, nullptr);

    const struct
    {
        const char* name;
        unsigned color;
        unsigned depth;
    } cases[] = {
        {"RGBA 8888 with packed depth-stencil (the game's)", GL_RGBA8_OES, GL_DEPTH24_STENCIL8_OES},
        {"RGB 565 with 16-bit depth (the default)", GL_RGB565, GL_DEPTH_COMPONENT16},
    };
    const Rgb frames[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SurfaceView> view =
            SurfaceView::create(kWidth, kHeight, SurfaceView::Mode::Window, c.color, c.depth, "present");
        ASSERT_TRUE(view && view->isWindow());
        ASSERT_TRUE(view->makeCurrent());
        for (const Rgb& colour : frames) {
            glClearColor(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            view->swapBuffers();
            // The server may take the frame's pixels a little after the swap returns.
            Rgb shown{};
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            bool same = false;
            while (!same && std::chrono::steady_clock::now() < end) {
                ASSERT_TRUE(serverPixel(probe, view->getNativeWindow(), kWidth / 2, kHeight / 2, shown));
                same = shown.r == colour.r && shown.g == colour.g && shown.b == colour.b;
                if (!same) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            EXPECT_TRUE(same) << "drew " << colour.r << "," << colour.g << "," << colour.b << "; the server shows "
                              << shown.r << "," << shown.g << "," << shown.b;
        }
    }
    XCloseDisplay(probe);
}
