// Installs the Linux parts of the widgets into the factories that talp/ui declares: the edit
// box drawn by the engine and the video player over the GStreamer module. The engine
// start-up runs it first; calling it again changes nothing.
#pragma once

namespace talp {
namespace ui {

void installLinuxWidgets();

} // namespace ui
} // namespace talp
