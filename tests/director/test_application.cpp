// The application object, the display-link caller without a view, and the
// device services.
#include <gtest/gtest.h>

#include <cstdlib>

#include "DirectorTestSupport.h"
#include "talp/platform/Application.h"
#include "talp/platform/Device.h"
#include "talp/platform/linux/view/DirectorCaller.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventListenerAcceleration.h"

namespace talp {
namespace test {
namespace {

TestApplication& app()
{
    return testApplication();
}

TEST(Application, IsTheSingleton)
{
    // Made first: the order in which a call's arguments are evaluated is unspecified.
    TestApplication& made = app();
    EXPECT_EQ(Application::getInstance(), &made);
}

// run() returns 0 whether or not the launch succeeds, so the outcome has to be read from the
// display-link caller.
TEST(Application, RunStartsTheMainLoopOnlyAfterASuccessfulLaunch)
{
    // A caller left by an earlier case could still be running its loop, which would hide what the
    // failed launch does.
    DirectorCaller::destroy();
    app().launchSucceeds = false;
    const int launchesBefore = app().launches; // the application lasts the process
    EXPECT_EQ(app().run(), 0);
    EXPECT_EQ(app().launches, launchesBefore + 1);
    // exists() is asked first because sharedDirectorCaller() makes a caller when there is none.
    EXPECT_FALSE(DirectorCaller::exists() && DirectorCaller::sharedDirectorCaller()->isMainLoopRunning());

    app().launchSucceeds = true;
    EXPECT_EQ(app().run(), 0);
    ASSERT_TRUE(DirectorCaller::exists());
    EXPECT_TRUE(DirectorCaller::sharedDirectorCaller()->isMainLoopRunning());
    DirectorCaller::destroy();
}

// The interval is counted in refreshes of 1/60 s and is at least one: 0.25 s gives 15, while 1/120
// s and 0 both give 1.
TEST(Application, AnimationIntervalsBecomeRefreshCounts)
{
    const struct
    {
        double seconds;
        int refreshes;
    } cases[] = {{1.0 / 60, 1}, {1.0 / 30, 2}, {0.25, 15}, {1.0, 60}, {1.0 / 120, 1}, {0.0, 1}};
    for (const auto& c : cases) {
        app().setAnimationInterval(c.seconds);
        EXPECT_EQ(DirectorCaller::sharedDirectorCaller()->getInterval(), c.refreshes) << c.seconds;
        EXPECT_TRUE(DirectorCaller::sharedDirectorCaller()->isMainLoopRunning());
    }
    // Setting an interval leaves the main loop running, as checked above, so the caller is taken
    // down before the next case.
    DirectorCaller::destroy();
}

// Needs a director without a view. Refreshes still come in, but the frame count stays at 0.
TEST(Application, WithoutAGLViewRefreshesRunNoFrame)
{
    Director* director = Director::getInstance();
    ASSERT_EQ(director->getOpenGLView(), nullptr);
    DirectorCaller* caller = DirectorCaller::sharedDirectorCaller();
    caller->startMainLoop();
    int refreshes = 0;
    // The condition is asked before each refresh: it holds for 1, 2 and 3 and fails on the fourth
    // call, hence the 4 below.
    DirectorCaller::runRefreshes([&]() { return ++refreshes <= 3; });
    EXPECT_EQ(refreshes, 4);
    EXPECT_EQ(director->getTotalFrames(), 0u);
    DirectorCaller::destroy();
    // Stopped: the loop ends at once.
    EXPECT_EQ(DirectorCaller::runRefreshes([]() { return true; }), 0);
    // end() takes effect in the next main loop pass. getInstanceIfExists is used for the check
    // because getInstance would make a new director.
    director->end();
    director->mainLoop();
    EXPECT_EQ(Director::getInstanceIfExists(), nullptr);
}

// The code is the part before '_', '.' or '@', in lower case, so "PT_br" gives "pt". "C" counts as
// "en", and a three-letter language gives an empty code. A code without a kind of its own, such as
// "sv", falls back to ENGLISH, and so does the empty one.
TEST(Application, LanguageCodesAndKinds)
{
    const struct
    {
        const char* locale;
        const char* code;
        LanguageKind kind;
    } cases[] = {
        {"zh_CN.UTF-8", "zh", LanguageKind::CHINESE}, {"nb_NO.UTF-8", "nb", LanguageKind::NORWEGIAN},
        {"sv_SE", "sv", LanguageKind::ENGLISH},       {"de", "de", LanguageKind::GERMAN},
        {"PT_br", "pt", LanguageKind::PORTUGUESE},    {"C", "en", LanguageKind::ENGLISH},
        {"C.UTF-8", "en", LanguageKind::ENGLISH},     {"ast_ES", "", LanguageKind::ENGLISH},
        {"pl_PL@euro", "pl", LanguageKind::POLISH},   {"ar_EG", "ar", LanguageKind::ARABIC},
    };
    for (const auto& c : cases) {
        const std::string code = Application::languageCodeOfLocale(c.locale);
        EXPECT_EQ(code, c.code) << c.locale;
        EXPECT_EQ(Application::languageKindOfCode(code), c.kind) << c.locale;
    }

    // LANGUAGE may hold a list divided by colons; the first entry decides, so "ja_JP:en" gives
    // "ja".
    setenv("LANGUAGE", "ja_JP:en", 1);
    EXPECT_STREQ(app().getCurrentLanguageCode(), "ja");
    EXPECT_EQ(app().getCurrentLanguage(), LanguageKind::JAPANESE);
    // A word longer than two letters is not cut down to "hu": the code is empty and the kind falls
    // back to ENGLISH.
    setenv("LANGUAGE", "hungarian", 1);
    EXPECT_STREQ(app().getCurrentLanguageCode(), "");
    EXPECT_EQ(app().getCurrentLanguage(), LanguageKind::ENGLISH);
    unsetenv("LANGUAGE");
}

// A colon alone does not make a URL: ":nothing" has an empty scheme, and "--help:x" begins like a
// command-line option where a scheme must begin with a letter.
TEST(Application, OpenURLRefusesWhatIsNotAURL)
{
    EXPECT_FALSE(app().openURL(""));
    EXPECT_FALSE(app().openURL("no scheme here"));
    EXPECT_FALSE(app().openURL("--help:x"));
    EXPECT_FALSE(app().openURL(":nothing"));
    EXPECT_STREQ(engineVersionText(), "Fernwick 3.6.5 Release");
    EXPECT_EQ(app().getTargetPlatform(), PlatformKind::OS_IPHONE);
}

// The second argument picks a base density and the first multiplies it: 132 × 2, 163 × 3, 163 × 1
// and 160 × 2.
TEST(Device, DensityByIdiomAndScale)
{
    EXPECT_EQ(Device::dpiFor(2.0f, 1), 264);
    EXPECT_EQ(Device::dpiFor(3.0f, 0), 489);
    EXPECT_EQ(Device::dpiFor(1.0f, -1), 163);
    EXPECT_EQ(Device::dpiFor(2.0f, 4), 320);

    // This has to be the first getDPI call of the process: the value is kept from then on, and a
    // case that asked earlier would fix another one.
    setenv("TALP_DPI", "200", 1);
    EXPECT_EQ(Device::getDPI(), 200);
    setenv("TALP_DPI", "300", 1);
    // Computed once per process.
    EXPECT_EQ(Device::getDPI(), 200);
    unsetenv("TALP_DPI");
}

// The sample (0.1, 0.2) is turned by quarter turns: LandscapeRight gives (-y, x), LandscapeLeft
// (y, -x), and PortraitUpsideDown negates both. z and the timestamp pass through unchanged.
TEST(Device, AccelerometerSamplesTurnWithTheOrientation)
{
    std::vector<Acceleration> seen;
    auto* listener = EventListenerAcceleration::create([&](Acceleration* acc, Event*) { seen.push_back(*acc); });
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    // Without a GL view nobody has switched the dispatcher on yet.
    dispatcher->setEnabled(true);
    dispatcher->addEventListenerWithFixedPriority(listener, 1);

    // While the accelerometer is off, a sample is dropped, not kept for later: the list is still
    // empty after the injection.
    Device::setAccelerometerEnabled(false);
    Device::injectAccelerometerSample(0.1, 0.2, 0.3, 1.0);
    EXPECT_TRUE(seen.empty());

    Device::setAccelerometerEnabled(true);
    Device::setAccelerometerInterval(0.05f);
    EXPECT_FLOAT_EQ(Device::getAccelerometerInterval(), 0.05f);
    const struct
    {
        Device::InterfaceOrientation orientation;
        double x, y;
    } cases[] = {
        {Device::InterfaceOrientation::LandscapeRight, -0.2, 0.1},
        {Device::InterfaceOrientation::LandscapeLeft, 0.2, -0.1},
        {Device::InterfaceOrientation::Portrait, 0.1, 0.2},
        {Device::InterfaceOrientation::PortraitUpsideDown, -0.1, -0.2},
    };
    for (const auto& c : cases) {
        // Emptied for each orientation, so the size check proves exactly one event per sample.
        seen.clear();
        Device::setInterfaceOrientation(c.orientation);
        Device::injectAccelerometerSample(0.1, 0.2, 0.3, 7.5);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_DOUBLE_EQ(seen[0].x, c.x);
        EXPECT_DOUBLE_EQ(seen[0].y, c.y);
        EXPECT_DOUBLE_EQ(seen[0].z, 0.3);
        EXPECT_DOUBLE_EQ(seen[0].timestamp, 7.5);
    }
    Device::setAccelerometerEnabled(false);
    // The listener holds a reference to the local vector, so it must leave the dispatcher before
    // this function returns.
    Director::getInstance()->getEventDispatcher()->removeEventListener(listener);

    Device::setKeepScreenOn(true);
    EXPECT_TRUE(Device::isKeepScreenOn());
    Device::setKeepScreenOn(false);
}

} // namespace
} // namespace test
} // namespace talp
