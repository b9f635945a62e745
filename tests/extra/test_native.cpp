/*
 * Drives the alert, activity indicator, text input, device and URL calls of Native and checks the
 * outcome on the NativePlatform singleton behind them. The script cases store a Lua function as a
 * handler, wrap it with luaAlertListener, play a tap through alertViewClickedButtonAtIndex and
 * then read what the function appended to the global Lua table clicks. The fixture makes the
 * engine current before a case and tears the platform down before the engine is removed, so no
 * alert or listener crosses into the next case. Plain C++ listeners take the same route without
 * Lua.
 */
#include "tests/extra/ExtraTestSupport.h"

#include "talp/extra/Native.h"
#include "talp/extra/NativePlatform.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/platform/FileUtils.h"
#include "talp/scripting/lua-bindings/extra/LuaExtraListeners.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/sbindfix.h"

#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <fstream>
#include <memory>
#include <vector>

using talp::extra::Native;
using talp::extra::NativePlatform;
using namespace extra_test;

namespace {

class NativeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = talp::LuaEngine::getInstance();
        ASSERT_NE(engine, nullptr);
        talp::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        // A new table for each case keeps taps recorded earlier in the same Lua state out of this
        // case's result.
        ASSERT_EQ(luaL_dostring(L, "clicks = {}"), 0);
    }
    void TearDown() override
    {
        // Destroying the platform releases the listener of an alert still pending, so it comes
        // before the removal of the script engine that holds the function.
        NativePlatform::destroyInstance();
        // The URL case installs an opener that captures a local vector by reference; a later call
        // through it would write to a dead object.
        Native::setURLOpener(nullptr);
        talp::ScriptEngineManager::getInstance()->removeScriptEngine();
    }

    // A script listener stored as a handler, as the bindings store it.
    int listener(const char* body)
    {
        // Running this chunk, not just compiling it, leaves the function value itself on top of
        // the stack, where the next step picks it up.
        std::string code = std::string("return function(e) ") + body + " end";
        EXPECT_EQ(luaL_dostring(L, code.c_str()), 0);
        int handler = sbindfix_store_function(L, lua_gettop(L));
        lua_settop(L, 0);
        return handler;
    }
    bool handlerAlive(int handler)
    {
        // The push succeeds only while the handler still refers to a stored function. It leaves
        // that function on the stack, so the stack is cleared afterwards.
        bool alive = engine->getLuaStack()->pushFunctionByHandler(handler);
        lua_settop(L, 0);
        return alive;
    }
    std::string clicks()
    {
        // Taps come back joined, such as "clicked3,clicked1". No taps give an empty string, which
        // stays distinct from the "?" used when the result has no text form. The text is copied
        // before the stack is cleared, because Lua may free it after that.
        luaL_dostring(L, "return table.concat(clicks, ',')");
        std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_settop(L, 0);
        return s;
    }

    talp::LuaEngine* engine = nullptr;
    lua_State* L = nullptr;
};

// The action and the index are joined without a separator: "clicked3" is the action "clicked" with
// buttonIndex 3.
const char* kRecord = "clicks[#clicks + 1] = e.action .. e.buttonIndex";

TEST_F(NativeTest, ButtonsAreReportedOneBasedAndTheListenerIsReleased)
{
    Native::createAlert("Title", "Message", "Cancel");
    // The cancel button already holds index 0, so the first added button gets 1. A null title
    // still adds a button, named "Button".
    EXPECT_EQ(Native::addAlertButton("One"), 1);
    EXPECT_EQ(Native::addAlertButton(nullptr), 2);
    NativePlatform* p = NativePlatform::sharedInstance();
    EXPECT_EQ(p->getAlertButtons(), (std::vector<std::string>{"Cancel", "One", "Button"}));
    EXPECT_FALSE(p->alertViewClickedButtonAtIndex(0)) << "an alert not yet shown takes no taps";

    int handler = listener(kRecord);
    ASSERT_NE(handler, 0);
    Native::showAlert(luaAlertListener(handler));
    EXPECT_TRUE(p->isAlertShown());
    // Three buttons make 0 to 2 the valid range. Index 3 is refused and leaves the alert up, which
    // is why the next tap can still succeed.
    EXPECT_FALSE(p->alertViewClickedButtonAtIndex(3));
    EXPECT_TRUE(p->alertViewClickedButtonAtIndex(2));
    // The platform counts buttons from 0 and the script from 1, so the tap on index 2 arrives as
    // 3.
    EXPECT_EQ(clicks(), "clicked3");
    EXPECT_FALSE(p->hasAlert());
    EXPECT_FALSE(handlerAlive(handler));
    EXPECT_FALSE(p->alertViewClickedButtonAtIndex(2)) << "one tap, one call";
    EXPECT_EQ(clicks(), "clicked3");

    // Each of the three buttons of a fresh alert reports its own index.
    for (int i = 0; i < 3; ++i) {
        // createAlert is ignored while an alert exists, so each round relies on the tap that ended
        // the round before having removed its alert.
        Native::createAlert("T", "M", "Cancel");
        Native::addAlertButton("A");
        Native::addAlertButton("B");
        Native::showAlert(luaAlertListener(listener(kRecord)));
        EXPECT_TRUE(p->alertViewClickedButtonAtIndex(i));
    }
    EXPECT_EQ(clicks(), "clicked3,clicked1,clicked2,clicked3");
}

TEST_F(NativeTest, WithoutCancelButtonAddedButtonsStartAtZero)
{
    // A null title and message are kept as empty strings, and a null cancel title adds no button.
    // The first added button therefore gets index 0, which the script hears as 1.
    Native::createAlert(nullptr, nullptr, nullptr);
    NativePlatform* p = NativePlatform::sharedInstance();
    EXPECT_EQ(p->getAlertTitle(), "");
    EXPECT_EQ(p->getAlertMessage(), "");
    EXPECT_EQ(Native::addAlertButton("Only"), 0);
    Native::showAlert(luaAlertListener(listener(kRecord)));
    EXPECT_TRUE(p->alertViewClickedButtonAtIndex(0));
    EXPECT_EQ(clicks(), "clicked1");
}

TEST_F(NativeTest, OneAlertAtATimeAndCancelCallsNoListener)
{
    NativePlatform* p = NativePlatform::sharedInstance();
    // With no alert the answer is 0, the same number the first button of an alert without a cancel
    // button gets, so the return value alone does not tell the two apart.
    EXPECT_EQ(Native::addAlertButton("x"), 0) << "no alert";
    Native::showAlert(luaAlertListener(listener(kRecord))); // nothing to show: the call changes nothing
    EXPECT_FALSE(p->isAlertShown());
    lua_settop(L, 0);

    Native::createAlert("First", "m", "Cancel");
    // The first alert has not been shown yet, but its existence is enough to make this call do
    // nothing.
    Native::createAlert("Second", "m", "Cancel");
    EXPECT_EQ(p->getAlertTitle(), "First");

    int first = listener(kRecord);
    int second = listener(kRecord);
    Native::showAlert(luaAlertListener(first));
    Native::showAlert(luaAlertListener(second));
    EXPECT_FALSE(handlerAlive(first)) << "a replaced listener is released";
    // Cancelling removes the alert and releases the second listener without calling it, so clicks
    // stays empty.
    Native::cancelAlert();
    EXPECT_FALSE(p->hasAlert());
    EXPECT_FALSE(handlerAlive(second));
    EXPECT_EQ(clicks(), "");

    Native::createAlert("Third", "m", nullptr);
    EXPECT_EQ(p->getAlertTitle(), "Third");
    Native::cancelAlert();
    // The second cancel finds no alert and has to be harmless.
    Native::cancelAlert();
}

TEST_F(NativeTest, AListenerMayOpenTheNextAlert)
{
    ASSERT_EQ(luaL_dostring(L, "function reopen() end"), 0);
    NativePlatform* p = NativePlatform::sharedInstance();
    Native::createAlert("First", "m", "OK");
    // The listener records its tap and opens the next alert from native code through a global hook.
    lua_pushcfunction(L, [](lua_State*) -> int {
        Native::createAlert("Next", "m", "OK");
        // A C function called by Lua returns the number of its results, here none.
        return 0;
    });
    lua_setglobal(L, "reopen");
    Native::showAlert(luaAlertListener(listener("clicks[#clicks + 1] = e.buttonIndex; reopen()")));
    // The tapped alert has to be gone before its listener runs. Otherwise the createAlert inside
    // the listener would be ignored, or the new alert would be cleared together with the old one,
    // and the title "Next" would not be found.
    EXPECT_TRUE(p->alertViewClickedButtonAtIndex(0));
    EXPECT_EQ(clicks(), "1");
    ASSERT_TRUE(p->hasAlert());
    EXPECT_EQ(p->getAlertTitle(), "Next");
}

TEST_F(NativeTest, DestroyingThePlatformReleasesEverything)
{
    Native::showActivityIndicator();
    Native::showActivityIndicator();
    NativePlatform* p = NativePlatform::sharedInstance();
    EXPECT_TRUE(p->isActivityIndicatorShown());
    EXPECT_EQ(p->getActivityIndicatorStyle(), 0);
    // One hide undoes two shows: the indicator is a plain on or off state and does not count
    // calls.
    Native::hideActivityIndicator();
    EXPECT_FALSE(p->isActivityIndicatorShown());

    Native::showActivityIndicator();
    Native::createAlert("T", "M", "C");
    int handler = listener(kRecord);
    Native::showAlert(luaAlertListener(handler));
    NativePlatform::destroyInstance();
    EXPECT_FALSE(handlerAlive(handler));
    // The pointer p is dangling after destroyInstance, so these checks fetch the instance again
    // and expect it to start with no indicator and no alert.
    EXPECT_FALSE(NativePlatform::sharedInstance()->isActivityIndicatorShown());
    EXPECT_FALSE(NativePlatform::sharedInstance()->hasAlert());
}

// Native code needs no script engine: a plain function hears the 0-based index, and a
// listener the alert drops (replaced, cancelled or called) is destroyed at once.
TEST_F(NativeTest, PlainListenersHearTheIndexAndAreDroppedAfterwards)
{
    NativePlatform* p = NativePlatform::sharedInstance();
    std::vector<int> heard;
    // The closure below becomes the sole owner of this object, so the weak pointer expires exactly
    // when the listener is destroyed.
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;

    Native::createAlert("T", "M", "Cancel");
    Native::addAlertButton("A");
    Native::showAlert([&heard, held = std::move(alive)](int index) { heard.push_back(index); });
    EXPECT_FALSE(watch.expired()) << "the alert keeps its listener";
    // The added 100 shows which listener ran: a tap on index 1 gives 101 here, while the replaced
    // listener would have recorded 1.
    Native::showAlert([&heard](int index) { heard.push_back(100 + index); });
    EXPECT_TRUE(watch.expired()) << "a replaced listener is dropped";
    EXPECT_TRUE(p->alertViewClickedButtonAtIndex(1));
    EXPECT_EQ(heard, std::vector<int>{101});

    auto second = std::make_shared<int>(0);
    std::weak_ptr<int> watchSecond = second;
    Native::createAlert("T", "M", "Cancel");
    Native::showAlert([held = std::move(second)](int) {});
    Native::cancelAlert();
    EXPECT_TRUE(watchSecond.expired()) << "a cancelled alert drops its listener";
}

TEST_F(NativeTest, DeviceServices)
{
    // The result is an empty string even though a default text is passed.
    EXPECT_EQ(Native::getInputText("t", "m", "default"), "");
    EXPECT_EQ(Native::getInputText(nullptr, nullptr, nullptr), "");
    EXPECT_FALSE(Native::getDeviceName().empty());
    Native::vibrate();

    // The identifier is kept for the process once read or made: every run of this case in
    // one process stores it in the same folder.
    static const std::string dir = scratchDir("udid");
    talp::FileUtils::getInstance()->setWritablePath((dir + "/").c_str());
    std::string id = Native::getOpenUDID();
    // The identifier is 40 lowercase hexadecimal digits. The assertion stops the case before the
    // file is compared with a malformed value.
    ASSERT_EQ(id.size(), 40u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(Native::getOpenUDID(), id);
    std::ifstream stored(dir + "/.device_identifier");
    std::string line;
    ASSERT_TRUE(std::getline(stored, line));
    EXPECT_EQ(line, id);
}

TEST_F(NativeTest, OnlyWellFormedURLsAreOpened)
{
    std::vector<std::string> opened;
    // The opener stands in for the system, so the vector holds just the URLs that passed the
    // checks made before it is called.
    Native::setURLOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    Native::openURL(nullptr);
    // The refused entries cover a missing or empty scheme, a scheme starting with a digit or a
    // hyphen, nothing after the colon, and a space or newline anywhere in the text.
    for (const char* url : {"https://example.org/a?b=c", "mailto:someone@example.org", "", "no-scheme", "1http://x",
                            ":x", "http:", "http://a b", "ht tp://x", "http://x\n--flag", "-x:y"})
        Native::openURL(url);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/a?b=c", "mailto:someone@example.org"}));
}

} // namespace
