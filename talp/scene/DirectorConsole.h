// The debug console's commands that drive the director and read its scene: director, fps,
// projection, resolution, scenegraph and texture. The director adds them to its console,
// which then also receives the log lines.
#pragma once

namespace talp {

class Console;

void addDirectorConsoleCommands(Console* console);
// Stops the log lines reaching the console; returns once no logging thread is handing it one.
void removeDirectorConsole(Console* console);

} // namespace talp
