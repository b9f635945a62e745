// Shared set-up of the director tests: a fake frame clock, a headless GL view
// handed to a fresh director, frame stepping, and scenes that log their
// lifecycle calls.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "talp/platform/Application.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scene.h"

namespace talp {
namespace test {

// Microseconds of the fake clock the director measures frames on.
class FakeClock
{
public:
    static void install();
    static void uninstall();
    static void advance(long microseconds);
    static long now();
};

// The program's one application: the application is a process-wide singleton, so
// every case shares this one instead of making its own. Kept for the whole program:
// destroying it tears down the release pools.
class TestApplication : public Application
{
public:
    bool applicationDidFinishLaunching() override
    {
        ++launches;
        return launchSucceeds;
    }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}

    bool launchSucceeds = false;
    int launches = 0;
};
TestApplication& testApplication();

// One frame of 1/60 s, in whole microseconds.
constexpr long kFrameMicros = 16667;

// Lifecycle calls of LoggingScene, as "name:call".
std::vector<std::string>& sceneLog();

class LoggingScene : public Scene
{
public:
    static LoggingScene* create(const std::string& name);

    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExit() override;
    void onExitTransitionDidStart() override;
    void cleanup() override;

private:
    std::string _name;
};

// A fresh director with a headless 960 × 640 GL view on the fake clock; the
// director is purged after each test.
class DirectorTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Advances the clock by one frame and runs one main loop pass.
    void step(int frames = 1);
    // Purges the director now (end, then the next main loop).
    void purge();

    Director* director = nullptr;
    GLViewImpl* view = nullptr;
};

} // namespace test
} // namespace talp
