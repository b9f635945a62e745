// The application object of the Linux shell: the game's delegate with the shell's
// own GL view and bundle folder. When the bundle has no src/main.lua, the script
// start-up fails, or the scripts set no scene, it shows the built-in scene.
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
    // True when the bundle's main.lua was required without error.
    bool scriptsRan() const { return _scriptsRan; }

private:
    bool createView();

    std::string _bundleDir;
    int _width;
    int _height;
    bool _launched = false;
    bool _scriptsRan = false;
};

} // namespace talp
