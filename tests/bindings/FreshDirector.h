// The director the script cases drive: a fresh one on a headless view, whatever earlier
// cases of the process left running, with its frame clock reading a test's own time.
#pragma once

#include "talp/scene/Director.h"
#include "tests/support/HeadlessScene.h"

namespace bindings_test {

// now is the clock in microseconds; it starts at 1000 s and the case moves it.
inline talp::Director* freshDirector(const char* viewName, int width, int height, long long* now)
{
    if (talp::Director* old = talp::Director::getInstanceIfExists()) {
        old->end();
        old->mainLoop();
    }
    *now = 1000000000;
    talp::Director::setFrameClock([now](long& seconds, long& microseconds) {
        seconds = long(*now / 1000000);
        microseconds = long(*now % 1000000);
        return true;
    });
    talp::Director* director = talp::Director::getInstance();
    if (!talp::test::attachHeadlessView(viewName, width, height)) return nullptr;
    director->startAnimation();
    return director;
}

} // namespace bindings_test
