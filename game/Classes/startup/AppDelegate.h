// The program's application object: fixes the GL context attributes, starts the script
// engine with every module and global the game's scripts need, runs 'main', and pauses
// and resumes the game around background periods.
#pragma once

#include "talp/platform/Application.h"

#include <functional>
#include <string>

struct lua_State;

class AppDelegate : public talp::Application
{
public:
    AppDelegate();
    ~AppDelegate() override;

    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    void initGLContextAttrs() override;

    // The update folder: writable path + "upts/", as the writable path is now.
    static std::string updateFolder();
    // The script archive to load: the update folder's copy when present and signed under this
    // build's update key, else the bundle's.
    static std::string chooseScriptArchive();
    // The same under the public key given as 64 hex digits.
    static std::string chooseScriptArchive(const std::string& publicKeyHex);
    // The same, with the update archive's bytes as they were checked (empty for the bundle's),
    // so what runs is what was verified even if the file changes after the check.
    static std::string chooseScriptArchive(const std::string& publicKeyHex, std::string* verified);
    // Steps 9 to 17 of the start-up on a Lua state that has the script modules (every stack made
    // after EngineStartup::start has them); true when 'main' was required.
    static bool runScripts(lua_State* L);
    // Why the last runScripts did not require 'main' (the error's text); empty after success.
    static const std::string& mainScriptError();

    // Makes a GL view when the director has none (the shell sets it).
    static std::function<void()> createDefaultView;
};
