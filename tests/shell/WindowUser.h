// A user of the program's window on a test's own Xvfb: finding the window, keys and the
// mouse through XTest, the close button, and the window's pixels as the server has them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace shell_test {

// The program's top-level window on the display, 0 when there is none.
inline Window findWindow(Display* dpy, const char* title)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(dpy, children[i], &name) && name) {
            if (std::string(name) == title) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

// A user at the keyboard and the mouse of one window, through XTest.
class FakeUser
{
public:
    FakeUser(Display* dpy, Window window) : _dpy(dpy), _window(window) {}

    void key(KeySym sym, bool press)
    {
        XTestFakeKeyEvent(_dpy, XKeysymToKeycode(_dpy, sym), press, CurrentTime);
        XSync(_dpy, False);
    }
    // Press and release go in one request batch, so the server has no time to repeat.
    void tap(KeySym sym) { tapKeyCode(XKeysymToKeycode(_dpy, sym)); }
    // Window pixels.
    void moveTo(int x, int y)
    {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(_dpy, _window, DefaultRootWindow(_dpy), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(_dpy, DefaultScreen(_dpy), rootX, rootY, CurrentTime);
        XSync(_dpy, False);
    }
    // X buttons: 1 left, 2 middle, 3 right, 4 and 5 the wheel up and down, 6 and 7 left and right.
    void button(unsigned button, bool press)
    {
        XTestFakeButtonEvent(_dpy, button, press, CurrentTime);
        XSync(_dpy, False);
    }
    void click(unsigned button)
    {
        this->button(button, true);
        this->button(button, false);
    }
    // A spare key code (one without symbols) now typing sym, the way input tools type a
    // symbol the keyboard lacks; 0 when there is none.
    unsigned remapSpareKey(KeySym sym)
    {
        int minCode = 0, maxCode = 0;
        XDisplayKeycodes(_dpy, &minCode, &maxCode);
        int perCode = 0;
        KeySym* map = XGetKeyboardMapping(_dpy, KeyCode(minCode), maxCode - minCode + 1, &perCode);
        if (!map) return 0;
        int spare = 0;
        for (int code = maxCode; code >= minCode && !spare; --code) {
            bool empty = true;
            for (int i = 0; i < perCode; ++i)
                empty = empty && map[(code - minCode) * perCode + i] == NoSymbol;
            if (empty) spare = code;
        }
        XFree(map);
        if (spare) setSymbol(unsigned(spare), sym);
        return unsigned(spare);
    }
    void setSymbol(unsigned keyCode, KeySym sym)
    {
        KeySym syms[] = {sym, sym};
        XChangeKeyboardMapping(_dpy, int(keyCode), 2, syms, 1);
        XSync(_dpy, False);
    }
    void tapKeyCode(unsigned keyCode)
    {
        XTestFakeKeyEvent(_dpy, keyCode, True, CurrentTime);
        XTestFakeKeyEvent(_dpy, keyCode, False, CurrentTime);
        XSync(_dpy, False);
    }

    // What the window manager sends for the close button.
    void closeWindow()
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = _window;
        event.xclient.message_type = XInternAtom(_dpy, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(_dpy, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(_dpy, _window, False, NoEventMask, &event);
        XSync(_dpy, False);
    }
    // The window's pixels as 0xRRGGBB, row by row from the top; empty when unreadable.
    std::vector<uint32_t> pixels(int* width, int* height)
    {
        XWindowAttributes attrs;
        std::vector<uint32_t> out;
        if (!XGetWindowAttributes(_dpy, _window, &attrs)) return out;
        XImage* image =
            XGetImage(_dpy, _window, 0, 0, unsigned(attrs.width), unsigned(attrs.height), AllPlanes, ZPixmap);
        if (!image) return out;
        for (int y = 0; y < attrs.height; ++y) {
            for (int x = 0; x < attrs.width; ++x)
                out.push_back(uint32_t(XGetPixel(image, x, y)) & 0xFFFFFFu);
        }
        XDestroyImage(image);
        *width = attrs.width;
        *height = attrs.height;
        return out;
    }

private:
    Display* _dpy;
    Window _window;
};

} // namespace shell_test
