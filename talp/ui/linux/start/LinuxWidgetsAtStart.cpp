// Compiled into every program that links talp_ui_linux (its INTERFACE_SOURCES), so that the
// program, each test and each benchmark has the Linux widget parts before main runs.
#include "talp/ui/linux/LinuxWidgets.h"

namespace {

const bool g_linuxWidgetsInstalled = (talp::ui::installLinuxWidgets(), true);

} // namespace
