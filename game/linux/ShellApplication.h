// The application object of the Linux shell until the game's own delegate
// exists: asks for the GL surface the game wants, makes the GL view and shows
// the built-in scene in place of the script start-up.
#pragma once

#include <string>

#include "talp/platform/Application.h"

namespace talp {

class ShellApplication : public Application
{
public:
    ShellApplication(std::string bundleDir, int width, int height);

    void initGLContextAttrs() override;
    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;

    bool isLaunched() const { return _launched; }

private:
    std::string _bundleDir;
    int _width;
    int _height;
    bool _launched = false;
};

} // namespace talp
