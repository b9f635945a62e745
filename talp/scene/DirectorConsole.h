// The debug console's commands that drive the director and read its scene: director, fps,
// projection, resolution, scenegraph and texture. The director adds them to its console,
// which then also receives the log lines.
#pragma once

namespace talp {

class Console;

void addDirectorConsoleCommands(Console* console);

} // namespace talp
