// WebKitGTK as the web engine of web views. GTK runs on the main thread and is
// pumped from the frame loop, so page callbacks arrive between frames.
#pragma once

#include <string>

namespace talp {

class WebKitPages
{
public:
    // Makes WebKitGTK the engine behind WebPage::create and the system URL opener.
    static void install();
    // The X display GTK opens; by default $DISPLAY. Headless runs give a private
    // server here (the GL view stays headless, pages render offscreen on it).
    static void setDisplayName(const std::string& name);
    // Runs the GTK work that is ready, without waiting; the frame loop calls it.
    static void pump();
    // How many pages are alive.
    static int pageCount();
};

} // namespace talp
