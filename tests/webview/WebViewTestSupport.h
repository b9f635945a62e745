// What the web view tests share: a private X server for the web engine (the GL
// view stays headless), a page server on 127.0.0.1, and frames run through the
// director until a condition holds.
#pragma once

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "talp/platform/WebPage.h"
#include "talp/platform/linux/webkit/WebKitPages.h"
#include "talp/scene/Director.h"
#include "tests/support/PythonPeer.h"
#include "tests/support/XvfbServer.h"

namespace webview_test {

// One X server per test program, started on first use.
inline const std::string& webDisplay()
{
    static XvfbServer server;
    return server.display;
}

// Points the web engine (installed by the start-up) at the private display; false when no
// display could start.
inline bool installWebEngine()
{
    if (webDisplay().empty()) return false;
    talp::WebKitPages::setDisplayName(webDisplay());
    return true;
}

// The test pages of tests/webview/pages, served on 127.0.0.1.
inline const std::string& pagesURL()
{
    static PythonPeer peer(TALP_SOURCE_DIR "/tests/webview/page_server.py", {TALP_SOURCE_DIR "/tests/webview/pages"});
    static const std::string url = [] {
        std::string port = peer.firstLine.substr(0, peer.firstLine.find('\n'));
        return port.empty() ? std::string() : "http://127.0.0.1:" + port + "/";
    }();
    return url;
}

// A port on 127.0.0.1 that nothing listens on.
inline int closedPort()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// Frames of real time until done() holds, at most the given seconds. The bound is generous:
// on a loaded machine the web engine's processes start and render slowly.
template <class F> bool runFramesUntil(F done, double seconds = 60.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (!done() && std::chrono::steady_clock::now() < end) {
        talp::Director::getInstance()->mainLoop();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// Frames for a fixed time, to see that nothing more arrives.
inline void runFramesFor(double seconds)
{
    runFramesUntil([] { return false; }, seconds);
}

} // namespace webview_test
