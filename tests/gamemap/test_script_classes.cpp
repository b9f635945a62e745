// The script classes zqMap, zqKsSprite and zqInputListener: their results, their
// error texts and the listener's events reaching its script function.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <lua.hpp>

#include "GameMapTestSupport.h"
#include "game/Classes/lua/ScriptReadyFlag.h"
#include "game/Classes/lua/lua_zqInputListener.h"
#include "game/Classes/zqInputListener.h"
#include "game/Classes/zqKsSprite.h"
#include "game/Classes/zqMap.h"
#include "talp/platform/IMEDispatcher.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Director.h"
#include "talp/scripting/lua-bindings/manual/LuaBindingSupport.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"

using namespace talp;
using gamemaptest::near;
using gamemaptest::solidTexture;

namespace {

// Fixture for cases that drive the classes through Lua chunks. run() returns the error text of a
// chunk, or an empty string when it succeeds. Globals outlive a case because the Lua state does,
// so a case that makes a listener must store it under one of the names TearDown() deletes.
class Scripts : public gamemaptest::ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // The native listener tests install deliveries of their own: the script one goes back.
        installZqInputListenerScriptDelivery();
        IMEDispatcher* d = IMEDispatcher::getInstance();
        // A delegate left attached by an earlier test would receive this case's keyboard events
        // and make the checks for a null attached delegate fail.
        if (IMEDelegate* attached = d->getAttachedDelegate()) d->detachDelegateWithIME(attached);
        keyboard()->hideKeyboard();
    }
    void TearDown() override
    {
        // One case lowers this flag. Raising it here restores it even when that case stops early
        // at a failed assertion.
        scriptReadyFlag() = true;
        // Script-made listeners have no collector and the Lua state lasts the process: they
        // would stay listed with the keyboard, and hear it, in every later case.
        for (const char* name : {"L", "L2", "L3"}) {
            // The pointer is read before the global is cleared, since afterwards the name no
            // longer leads to the object.
            zqInputListener* listener = native<zqInputListener>(name);
            run(std::string(name) + " = nil");
            delete listener;
        }
        ScriptTest::TearDown();
    }
    // Pushes the object under the given Lua type name and lets lua_setglobal() pop it, so the
    // stack ends as it began. The name decides which functions a script finds on the object and
    // which argument checks it passes.
    void setRef(const char* name, Ref* object, const char* type)
    {
        pushRefObject(state(), type, object);
        lua_setglobal(state(), name);
    }
    // The static_cast takes the caller's word for T, so T must be the class the global really
    // holds. The pointer is borrowed and is good only while the native object lives.
    template <class T> T* native(const char* name)
    {
        lua_getglobal(state(), name);
        T* p = static_cast<T*>(sbind_to_object(state(), -1, nullptr));
        lua_pop(state(), 1);
        return p;
    }
    SoftKeyboard* keyboard()
    {
        // The cast holds only while the director's view is the Linux GLViewImpl, the class that
        // offers the soft keyboard used to play the user's typing.
        return static_cast<GLViewImpl*>(Director::getInstance()->getOpenGLView())->getSoftKeyboard();
    }
    // The error of the chunk contains the text.
    ::testing::AssertionResult fails(const std::string& code, const std::string& text)
    {
        // A chunk that runs without error yields an empty string, which does not contain the
        // expected text, so an error that fails to appear is reported as a failure too.
        std::string err = run(code);
        if (err.find(text) != std::string::npos) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "error of `" << code << "` was \"" << err << "\"";
    }
};

// Checks the return codes of the top render list, then the wording of each argument error. Adding
// NODE twice gives 0 both times, yet one removal empties the list and the second gives -1, so a
// node is held at most once.
TEST_F(Scripts, MapNodeFunctions)
{
    Node* node = Node::create();
    setRef("NODE", node, "tp.Node");
    ASSERT_EQ(run(R"(
        M = zqMap:create()
        assert(M:addTopRenderNode(NODE) == 0)
        assert(M:addTopRenderNode(NODE) == 0)
        assert(M:removeTopRenderNode(NODE) == 0)
        assert(M:removeTopRenderNode(NODE) == -1)
        M:setTopRender(false)
        N = zqMap:new()
    )"),
              "");
    zqMap* map = native<zqMap>("M");
    ASSERT_NE(map, nullptr);
    EXPECT_FALSE(map->isTopRender());
    EXPECT_TRUE(map->getTopRenderNodes().empty());
    EXPECT_NE(native<zqMap>("N"), nullptr);

    // A call with ':' passes the class table as a hidden first argument. The count in the message
    // leaves it out: create(1) reports 1, not 2.
    EXPECT_TRUE(fails("zqMap:create(1)", "zqMap:create() has wrong number of arguments: 1, was expecting 0"));
    EXPECT_TRUE(fails("zqMap:new(1, 2)", "zqMap:zqMap() has wrong number of arguments: 2, was expecting 0"));
    EXPECT_TRUE(fails("M:setTopRender()", "zqMap:setTopRender() has wrong number of arguments: 0, was expecting 1"));
    EXPECT_TRUE(fails("M:setTopRender(1)", "invalid argument in function 'zqMap:setTopRender'"));
    // With '.' the first written argument takes the place of self. NODE is a real object of
    // another class, so this gets the 'self' error, while the plain table further down gets the
    // hint about '.' and ':'.
    EXPECT_TRUE(fails("zqMap.setTopRender(NODE, true)", "invalid 'self' in function 'zqMap:setTopRender'"));
    EXPECT_TRUE(fails("M:addTopRenderNode(5)", "invalid argument in function 'zqMap:addTopRenderNode'"));
    EXPECT_TRUE(fails("M:addTopRenderNode(nil)", "invalid argument in function 'zqMap:addTopRenderNode'"));
    EXPECT_TRUE(fails("M:removeTopRenderNode()",
                      "zqMap:removeTopRenderNode() has wrong number of arguments: 0, was expecting 1"));
    EXPECT_TRUE(
        fails("zqMap.removeTopRenderNode({}, NODE)",
              "zqMap.removeTopRenderNode was called with '.' where ':' is meant (object:removeTopRenderNode(...))"));
    EXPECT_TRUE(fails("M:visit(1, 2)", "zqMap:visit() has wrong number of arguments: 2, was expecting 3"));

    // The unreferenced map made with new goes with the pool; its userdata is retired.
    map->retain();
    // Clearing the pool drops the reference that kept the map N alive. M outlives it through the
    // retain() just before, which the release() at the end balances, so map must not be used after
    // that.
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    EXPECT_TRUE(fails("N:setTopRender(true)", "destroyed"));
    map->release();
}

// Checks visit() called from a script, first with each argument wrong in turn and then by reading
// back the pixels of a real draw.
TEST_F(Scripts, MapNodeVisitFromScript)
{
    zqMap* map = zqMap::create();
    zqKsSprite* tile = zqKsSprite::create(solidTexture(0x00FF00FF, 10, 10), true, false);
    // Made with true as its second argument, the sprite is anchored at its top left corner (0, 1).
    // At (0, 10) a tile of 10 by 10 therefore covers (0, 0) to (10, 10) in the map's own space.
    tile->setPosition(0, 10);
    map->addChild(tile);
    setRef("M", map, "zqMap");
    Director* d = Director::getInstance();
    sbind_push_object(state(), d->getRenderer(), "tp.Renderer");
    lua_setglobal(state(), "R");
    // The sixteen numbers are a matrix in column order, so the last four hold the translation: 20
    // to the right and 30 up.
    ASSERT_EQ(run("T = {1,0,0,0, 0,1,0,0, 0,0,1,0, 20,30,0,1}"), "");
    // Positions in these messages count self as #1, so the renderer is #2, the transform #3 and
    // the flags #4. A transform of two numbers is refused as well as one of the wrong type.
    EXPECT_TRUE(fails("M:visit(M, T, 1)", "invalid argument #2 in function 'zqMap:visit'"));
    EXPECT_TRUE(fails("M:visit(R, {1, 2}, 1)", "invalid argument #3 in function 'zqMap:visit'"));
    EXPECT_TRUE(fails("M:visit(R, T, {})", "invalid argument #4 in function 'zqMap:visit'"));
    EXPECT_TRUE(fails("zqMap.visit(R, R, T, 1)", "invalid 'self' in function 'zqMap:visit'"));

    // The script's transform places the map: the tile lands at (20, 30)-(30, 40).
    glClearColor(0, 0, 0, 0);
    // The target is cleared to alpha 0, so a pixel that still reads alpha 0 later was not drawn
    // on.
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_EQ(run("M:visit(R, T, 1)"), "");
    d->getRenderer()->render();
    // One point inside the tile and two outside: (15, 35) lies left of its edge at x = 20 and (25,
    // 45) above its edge at y = 40. A transform that was ignored or applied twice would leave (25,
    // 35) empty.
    EXPECT_TRUE(near(talp::test::readPixel(25, 35).rgba(), 0x00FF00FF));
    EXPECT_EQ(talp::test::readPixel(15, 35).a, 0);
    EXPECT_EQ(talp::test::readPixel(25, 45).a, 0);
}

// Checks the sprite functions through their effect on the native objects, then their error texts,
// which follow two styles: some name the argument's position and expected type, others only the
// bound C function.
TEST_F(Scripts, MapSpriteFunctions)
{
    // The two textures differ in size so that the texture rectangle shows which setter touched it.
    // A uses setTextureAutoSetRect() and goes from width 6 to 9; B uses setTextureOnly() and keeps
    // 6 although its texture is now BIG.
    setRef("TEX", solidTexture(0xFFFFFFFF, 6, 4), "tp.Texture2D");
    setRef("BIG", solidTexture(0xFFFFFFFF, 9, 9), "tp.Texture2D");
    ASSERT_EQ(run(R"(
        A = zqKsSprite:create(TEX, true, false)
        B = zqKsSprite:create(TEX, false, true)
        A:setCenterOffset(1.9, -1.9)
        INSIDE = A:getIsInsideBounds()
        assert(type(INSIDE) == "number" and INSIDE == 1)
        B:setTextureOnly(BIG)
        A:setTextureAutoSetRect(BIG)
        S = zqKsSprite:new()
        M = zqMap:create()
        assert(M:addTopRenderNode(A) == 0)
    )"),
              "");
    zqKsSprite* a = native<zqKsSprite>("A");
    zqKsSprite* b = native<zqKsSprite>("B");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // A was made with (true, false) and B with (false, true), so the anchor and the blend factor
    // are checked for both values of the flags.
    EXPECT_EQ(a->getAnchorPoint(), Vec2(0, 1));
    EXPECT_EQ(a->getBlendFunc().dst, 0x303u);
    EXPECT_EQ(b->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_EQ(b->getBlendFunc().dst, 0x304u);
    // Offsets lose their fraction toward zero: 1.9 becomes 1 and -1.9 becomes -1, where rounding
    // down would have given -2.
    EXPECT_EQ(a->getCenterOffsetX(), 1);
    EXPECT_EQ(a->getCenterOffsetY(), -1);
    EXPECT_FLOAT_EQ(a->getTextureRect().size.width, 9);
    EXPECT_FLOAT_EQ(b->getTextureRect().size.width, 6);
    EXPECT_EQ(b->getTexture(), native<Texture2D>("BIG"));
    EXPECT_NE(native<zqKsSprite>("S"), nullptr);
    // An object made with new must carry the class's own type name, not that of a base class.
    lua_getglobal(state(), "S");
    EXPECT_STREQ(sbind_type_name_at(state(), -1), "zqKsSprite");
    lua_pop(state(), 2);

    // The class table counts as argument #1 here, so TEX is #2 and the flags are #3 and #4. The
    // flags must be real booleans: neither 1 nor nil is converted, although Lua itself would treat
    // both as conditions.
    EXPECT_TRUE(fails("zqKsSprite:create(TEX, 1, false)", "Invalid argument #3, expected 'boolean'"));
    EXPECT_TRUE(fails("zqKsSprite:create(TEX, true, nil)", "Invalid argument #4, expected 'boolean'"));
    EXPECT_TRUE(fails("zqKsSprite:create(nil, true, false)", "Invalid argument #2, expected 'tp.Texture2D'"));
    EXPECT_TRUE(fails("zqKsSprite:create(A, true, false)", "Invalid argument #2, expected 'tp.Texture2D'"));
    // Unlike the positions above, this count leaves the class table out: two written arguments are
    // reported as 2.
    EXPECT_TRUE(
        fails("zqKsSprite:create(TEX, true)", "zqKsSprite:create has wrong number of arguments: 2, was expecting 3"));
    EXPECT_TRUE(fails("zqKsSprite:new(1)", "zqKsSprite:zqKsSprite has wrong number of arguments: 1, was expecting 0"));
    EXPECT_TRUE(
        fails("A:setCenterOffset(1)", "zqKsSprite:setCenterOffset has wrong number of arguments: 1, was expecting 2"));
    EXPECT_TRUE(
        fails("A:setCenterOffset('x', 2)", "invalid arguments in function 'lua_kest_zqKsSprite_setCenterOffset'"));
    EXPECT_TRUE(fails("A:setTextureOnly({})", "invalid arguments in function 'lua_kest_zqKsSprite_setTextureOnly'"));
    EXPECT_TRUE(fails("A:setTextureAutoSetRect()",
                      "zqKsSprite:setTextureAutoSetRect has wrong number of arguments: 0, was expecting 1"));
    EXPECT_TRUE(fails("A:getIsInsideBounds(1)",
                      "zqKsSprite:getIsInsideBounds has wrong number of arguments: 1, was expecting 0"));
    // No self: the wrong-count text with the count actually given.
    EXPECT_TRUE(fails("zqKsSprite.getIsInsideBounds(nil)",
                      "zqKsSprite:getIsInsideBounds has wrong number of arguments: 0, was expecting 0"));
    // The nil stands in the place of self and only TEX is counted, so the message reads 1 against
    // an expected 1 even though the call fails.
    EXPECT_TRUE(fails("zqKsSprite.setTextureOnly(nil, TEX)",
                      "zqKsSprite:setTextureOnly has wrong number of arguments: 1, was expecting 1"));
}

// Follows one typing session from attach to detach. The events are collected in a Lua table and
// checked afterwards, because an assert inside the listener function would not surface as the
// error of a chunk run here.
TEST_F(Scripts, InputListenerEventsReachTheScriptFunction)
{
    ASSERT_EQ(run(R"(
        EVENTS = {}
        L = zqInputListener:create()
        L:setListener(function(e) EVENTS[#EVENTS + 1] = e end)
        L:setContentText("typed so far")
        L:attachWithIME()
    )"),
              "");
    EXPECT_TRUE(keyboard()->isKeyboardShown());
    // Together with the attach before and the detach after, these three deliveries make five
    // events: show, insert, delete, insert, hide. The Lua checks below rely on those positions.
    keyboard()->deliverText("a");
    keyboard()->deliverBackspace();
    keyboard()->deliverText("\n");
    ASSERT_EQ(run("L:detachWithIME()"), "");
    EXPECT_FALSE(keyboard()->isKeyboardShown());
    // Each kind of event carries its own fields. Show has a duration and a rectangle whose width
    // is a whole number, inserts have text and its length, delete has no text, and hide has a
    // duration but no rectangle. A newline arrives as ordinary inserted text.
    ASSERT_EQ(run(R"(
        local kinds = {}
        for i, e in ipairs(EVENTS) do kinds[i] = e.type end
        KINDS = table.concat(kinds, ",")
        local show = EVENTS[1]
        assert(type(show.duration) == "number" and type(show.ex) == "number" and type(show.ey) == "number")
        assert(type(show.ew) == "number" and type(show.eh) == "number" and show.ew == math.floor(show.ew))
        local a = EVENTS[2]
        assert(a.text == "a" and a.len == 1)
        local nl = EVENTS[4]
        assert(nl.text == "\n" and nl.len == 1)
        assert(EVENTS[3].text == nil)
        assert(type(EVENTS[5].duration) == "number" and EVENTS[5].ex == nil)
    )"),
              "");
    EXPECT_EQ(global("KINDS"), "keyboardWillShow,insertText,deleteBackward,insertText,keyboardWillHide");
    IMEDelegate* attached = IMEDispatcher::getInstance()->getAttachedDelegate();
    EXPECT_EQ(attached, nullptr);
}

TEST_F(Scripts, InputListenerWaitsForScriptsAndSwapsFunctions)
{
    ASSERT_EQ(run(R"(
        FIRST, SECOND = 0, 0
        L2 = zqInputListener:create()
        L2:setListener(function(e) FIRST = FIRST + 1 end)
        L2:attachWithIME()
    )"),
              "");
    // Attaching has already sent the keyboardWillShow event to the function, so the count is set
    // back before the part under test.
    ASSERT_EQ(run("FIRST = 0"), "");
    scriptReadyFlag() = false;
    // An event that comes while the flag is down is dropped, not queued. Once the flag is up again
    // FIRST is still 0, and the next key brings it to 1, not 2.
    keyboard()->deliverText("lost");
    scriptReadyFlag() = true;
    EXPECT_EQ(global("FIRST"), "0");
    keyboard()->deliverText("x");
    EXPECT_EQ(global("FIRST"), "1");
    // Setting a second function replaces the first one: "y" raises SECOND to 1 and leaves FIRST at
    // 1.
    ASSERT_EQ(run("L2:setListener(function(e) SECOND = SECOND + 1 end)"), "");
    keyboard()->deliverText("y");
    EXPECT_EQ(global("FIRST"), "1");
    EXPECT_EQ(global("SECOND"), "1");
    ASSERT_EQ(run("L2:detachWithIME(); L2:release()"), "");
    // Still listed after release: notifications keep reaching its function.
    KeyboardNotificationInfo info;
    IMEDispatcher::getInstance()->dispatchKeyboardWillHide(info);
    // SECOND counts three events: the "y", the hide sent by the detach, and the hide dispatched
    // here after the release.
    EXPECT_EQ(global("SECOND"), "3");
}

// Checks the listener's error texts. A failed call must also leave the dispatcher without an
// attached delegate, which the last line verifies.
TEST_F(Scripts, InputListenerErrors)
{
    ASSERT_EQ(run("L3 = zqInputListener:create()"), "");
    EXPECT_TRUE(
        fails("zqInputListener:create(1)", "zqInputListener:create has wrong number of arguments: 1, was expecting 0"));
    EXPECT_TRUE(fails("L3:setListener({})", "Expected a function as the second argument"));
    // With a nil self the call returns quietly, even though the second argument is a table that
    // the line above shows to be refused on a real listener.
    EXPECT_EQ(run("zqInputListener.setListener(nil, {})"), "");
    EXPECT_TRUE(fails("L3:setContentText('a', 'b')",
                      "zqInputListener:setContentText has wrong number of arguments: 2, was expecting 1"));
    EXPECT_TRUE(fails("zqInputListener.setContentText(nil, 'a')", "Invalid zqInputListener instance"));
    EXPECT_TRUE(
        fails("L3:setContentText({})", "invalid arguments in function 'lua_kest_zqInputListener_setContentText'"));
    // attachWithIME and detachWithIME count self, so one extra argument reads as 2 against 1.
    // setContentText above leaves self out and reaches the same numbers with two written
    // arguments.
    EXPECT_TRUE(fails("L3:attachWithIME(1)",
                      "zqInputListener:attachWithIME has wrong number of arguments: 2, was expecting 1"));
    EXPECT_TRUE(fails("L3:detachWithIME(1)",
                      "zqInputListener:detachWithIME has wrong number of arguments: 2, was expecting 1"));
    EXPECT_TRUE(fails("zqInputListener.attachWithIME(5)", "Invalid zqInputListener instance"));
    EXPECT_EQ(IMEDispatcher::getInstance()->getAttachedDelegate(), nullptr);
}

} // namespace
