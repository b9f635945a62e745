// The application object of the Linux shell: the game's delegate with the shell's
// own GL view and bundle folder. When the bundle has no src/main.lua, the script
// start-up fails, or the scripts set no scene, it shows the built-in scene (with the
// failure's text).
#pragma once

#include <string>

#include "game/Classes/startup/AppDelegate.h"

namespace talp {

class ShellApplication : public AppDelegate
{
public:
    ShellApplication(std::string bundleDir, int width, int height);

    bool applicationDidFinishLaunching() override;

    bool isLaunched() const { return _launched; }
    // True when the bundle's main.lua was required without error and no script error has
    // gone unhandled since (one with no traceback global to see it).
    bool scriptsRan() const;
    // True when a script raised an error that no __G__TRACKBACK__ saw, main.lua's among them.
    bool hadScriptError() const;
    // Shows the first such error over the running scene when the scripts started, with the
    // times it was raised, until the script clears the band; called every frame of a window.
    void showScriptError();

private:
    bool createView();
    // Why the bundle's scripts cannot be read, or empty.
    std::string unreadableScripts() const;

    std::string _bundleDir;
    int _width;
    int _height;
    bool _launched = false;
    bool _scriptsRan = false;
    bool _mainScriptFailed = false;
    // The times of the error the band shows (0: none shown), and the frame it was made in.
    unsigned _shownTimes = 0;
    unsigned _shownAtFrame = 0;
};

} // namespace talp
