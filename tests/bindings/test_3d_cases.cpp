// What scripts see of the 3D model classes and the bounding-volume values: tables of
// script text and the value (through show) or error it gives, on the headless surface,
// and a 3D sprite animated from Lua over frames of 0.2 s.
#include "../luaengine/LuaEngineTestSupport.h"
#include "FreshDirector.h"
#include "tests/support/HeadlessScene.h"

#include "talp/3d/AABB.h"
#include "talp/3d/Skeleton3D.h"
#include "talp/3d/Sprite3D.h"
#include "talp/actions/ActionInterval.h"
#include "talp/scene/Director.h"

using luaengine_test::LuaEngineTest;
using namespace talp;

namespace {

// The table row stays in an unnamed namespace because the other binding test files define a Case
// of their own. Both pointers refer to string literals, so a row owns nothing and can be copied
// freely.
struct Case
{
    const char* code;     // a chunk; its first result is shown
    const char* expected; // show() of the result, or "error: <text>"
};

// Time in microseconds that the director reads as its frame clock: 200000 is one frame of 0.2 s.
// It sits at file scope because its address is handed to the director, and it keeps its value from
// one test to the next. Only differences between frames matter, so no test should rely on its
// absolute value.
long long g_now = 0;

// Gives each test a Lua state from the base class, a director on the headless surface and a
// running scene that scripts reach as the global scene. GoogleTest builds a new fixture object for
// each test, while g_now and the fixture directory are shared by them.
class Script3DTest : public LuaEngineTest
{
protected:
    // The base set-up comes first because run needs its Lua state. A failed ASSERT here returns at
    // once, and GoogleTest then skips the test body but still calls TearDown.
    void SetUp() override
    {
        LuaEngineTest::SetUp();
        director = bindings_test::freshDirector("bindings_3d", 64, 48, &g_now);
        ASSERT_NE(director, nullptr) << "no headless GL surface";
        // Being a function-local static, the path is computed once per process, so the model
        // fixtures are written by the first test and reused by the later ones.
        static const std::string dir = test::writeFixtures("3d");
        // MODELS ends in a slash, so scripts append paths such as 'bin/v05.c3b' directly. The
        // extra retain keeps the scene alive independently of the director and must be matched by
        // the release in TearDown. The result of run is empty on success and the error text
        // otherwise.
        ASSERT_EQ(run("MODELS = '" + dir +
                      "/'"
                      " scene = tp.Scene:create() scene:retain() tp.Director:getInstance():runWithScene(scene)"),
                  "");
        // One pass of the main loop with the new scene, so that test bodies start with it already
        // taken up by the director.
        frames(1);
    }

    // The scene is released while the Lua state still exists, and the collection frees userdata
    // before the base class takes that state down. Clearing the frame clock detaches the director
    // from g_now, so it does not go on reading this file's variable.
    void TearDown() override
    {
        run("scene:release() scene = nil collectgarbage()");
        Director::setFrameClock(nullptr);
        LuaEngineTest::TearDown();
    }

    // The clock moves before the loop runs, so that each pass sees 0.2 s gone by: frames(3) covers
    // 0.6 s and frames(6) covers 1.2 s.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            g_now += 200000;
            director->mainLoop();
        }
    }

    // The fixed parameter type is what lets tests pass a bare braced list. The shared helper is
    // included before Case exists, so it has to be generic, and a template cannot deduce a vector
    // from such a list.
    void check(const std::vector<Case>& cases) { checkCases(cases); }

    // Fetches the C++ object behind a Lua global. The cast is unchecked, so T must fit what the
    // script stored there. The returned pointer is borrowed: it stays good only as long as the
    // global, a parent or a retain keeps the object alive.
    template <class T> T* global(const char* name)
    {
        lua_getglobal(L, name);
        T* p = static_cast<T*>(sbind_to_object(L, -1, nullptr));
        // Keeps the Lua stack balanced. The userdata is not lost by the pop, since the global
        // variable still refers to it.
        lua_pop(L, 1);
        return p;
    }

    // Filled in by SetUp and used by frames; the fixture does not own it and never deletes it.
    Director* director = nullptr;
};

} // namespace

// Every row loads its own model, so a change made in one row, such as a blend function or a light
// mask, cannot leak into the next.
TEST_F(Script3DTest, ModelClasses)
{
    // Trailing nils in a returned table do not show, which is how lookups that fail are checked:
    // five mesh values are returned and three are expected, so index 5 and the name 'nothere' gave
    // nil. The six skeleton lookups leave three in the same way. Some functions report an argument
    // of the wrong type as a wrong count, hence messages such as "1, was expecting 1". Table
    // entries are evaluated left to right, so isVisible is read before setVisible(false) in the
    // mesh row.
    check({
        {"return tp.Sprite3D:create(MODELS .. 'bin/v05.c3b')", "<tp.Sprite3D>"},
        {"return tp.Sprite3D:create(MODELS .. 'bin/missing.c3b')", "nil"},
        {"return tp.Sprite3D:create()", "error: tp.Sprite3D:create has wrong number of arguments: 0, was expecting 1"},
        {"local s = tp.Sprite3D:create(MODELS .. 'bin/v05.c3b') return {s:getMeshCount(), s:getMesh(), "
         "s:getMeshByIndex(0), s:getMeshByIndex(5), s:getMeshByName('nothere')}",
         "{1, <tp.Mesh>, <tp.Mesh>}"},
        {"local s = tp.Sprite3D:create(MODELS .. 'bin/v05.c3b') return s:setLightMask(6):getLightMask()", "6"},
        {"local s = tp.Sprite3D:create(MODELS .. 'bin/v05.c3b') return s:getBlendFunc()", "{dst=771, src=770}"},
        {"local s = tp.Sprite3D:create(MODELS .. 'bin/v05.c3b') s:setBlendFunc(770, 1) return s:getBlendFunc()",
         "{dst=1, src=770}"},
        {"local s = tp.Sprite3D:create(MODELS .. 'bin/v05.c3b') return s:setBlendFunc('x', 1)", "nil"},
        {"tp.Sprite3D:create(MODELS .. 'bin/v05.c3b'):setBlendFunc(1)",
         "error: tp.Sprite3D:setBlendFunc has wrong number of arguments: 1, was expecting 2"},
        {"tp.Sprite3D:create(MODELS .. 'bin/v05.c3b'):setTexture({})",
         "error: tp.Sprite3D:setTexture has wrong number of arguments: 1, was expecting 1"},
        {"tp.Sprite3D:create(MODELS .. 'bin/v05.c3b'):setLightMask('x')",
         "error: invalid arguments in function 'lua_talp_3d_Sprite3D_setLightMask'"},
        // Bones are objects of their own class; out-of-range indices give nil.
        {"local k = tp.Sprite3D:create(MODELS .. 'bin/v05.c3b'):getSkeleton() return {k:getBoneCount(), "
         "k:getBoneByName('b1'), k:getRootBone(0), k:getBoneByName('none'), k:getRootBone(9), k:getBoneByIndex(99)}",
         "{3, <tp.Bone3D>, <tp.Bone3D>}"},
        {"local k = tp.Sprite3D:create(MODELS .. 'bin/v05.c3b'):getSkeleton() return "
         "{k:getBoneIndex(k:getBoneByIndex(1)), k:getBoneIndex(k:getBoneByIndex(2))}",
         "{1, 2}"},
        {"local s = tp.Sprite3D:create(MODELS .. 'bin/v05.c3b') local a = s:getAttachNode('b1')"
         " return {a, s:getAttachNode('b1') == a, a:getParent() == s}",
         "{<tp.AttachNode>, true, true}"},
        {"local k = tp.Sprite3D:create(MODELS .. 'bin/v05.c3b'):getSkeleton()"
         " return tp.AttachNode:create(k:getBoneByName('b0'))",
         "<tp.AttachNode>"},
        {"tp.AttachNode:create('b0')", "error: invalid arguments in function 'lua_talp_3d_AttachNode_create'"},
        {"local m = tp.Sprite3D:create(MODELS .. 'bin/v05.c3b'):getMesh()"
         " m:setBlendFunc({src = 1, dst = 0}) return {m:getBlendFunc(), m:isVisible(), "
         "m:setVisible(false):isVisible()}",
         "{{dst=0, src=1}, true, false}"},
        {"return tp.Animation3D:create(MODELS .. 'bin/v05.c3b', 'move'):getDuration()", "2"},
        {"return tp.Animation3D:create(MODELS .. 'bin/v05.c3b', 'nothere')", "nil"},
        {"tp.Animation3D:create()", "error: tp.Animation3D:create has wrong number of arguments: 0, was expecting 1"},
        {"local a = tp.Animation3D:create(MODELS .. 'bin/v05.c3b', 'move') local x = tp.Animate3D:create(a)"
         " x:setSpeed(2) x:setWeight(0.5) return {x:getSpeed(), x:getWeight()}",
         "{2, 0.5}"},
        {"tp.Animate3D:create('a')", "error: tp.Animate3D:create has wrong number of arguments: 1, was expecting 1"},
        {"tp.Animate3D:createWithFrames(1, 2, 3)",
         "error: invalid arguments in function 'lua_talp_3d_Animate3D_createWithFrames'"},
        {"return type(tp.Animate3D:getTransitionTime())", "\"number\""},
        {"return tp.BillBoard:create():getMode()", "0"},
        // A lone number is a file name first.
        {"return tp.BillBoard:create(1)", "nil"},
        {"tp.BillBoard:create(1, 2, 3, 4)",
         "error: tp.BillBoard:create has wrong number of arguments: 4, was expecting 2"},
        {"return tp.BillBoard:create():setMode(1):getMode()", "1"},
        {"tp.BillBoard:createWithTexture(1)",
         "error: invalid arguments in function 'lua_talp_3d_BillBoard_createWithTexture'"},
    });
}

// Compares the ways to cut one 2 s clip: whole, from a start time with a length, and by frame
// numbers.
TEST_F(Script3DTest, AnimationDurations)
{
    // The results are stored in globals, not locals, because the checks below look them up by name
    // and need them alive after the chunk has ended.
    ASSERT_EQ(run("a = tp.Animation3D:create(MODELS .. 'bin/v05.c3b', 'move')"
                  " whole = tp.Animate3D:create(a) part = tp.Animate3D:create(a, 0.5, 1)"
                  " frames30 = tp.Animate3D:createWithFrames(a, 0, 15) frames15 = tp.Animate3D:createWithFrames(a, 0, "
                  "15, 15)"),
              "");
    EXPECT_FLOAT_EQ(global<ActionInterval>("whole")->getDuration(), 2.0f);
    // The last argument of create is a length and not an end time: starting at 0.5 with 1 gives 1
    // s, where an end at 1 would have given 0.5 s.
    EXPECT_FLOAT_EQ(global<ActionInterval>("part")->getDuration(), 1.0f);
    // Three arguments use 30 frames a second.
    EXPECT_FLOAT_EQ(global<ActionInterval>("frames30")->getDuration(), 0.5f);
    // The fourth argument replaces the default rate: 15 frames at 15 a second last 1 s, against 15
    // / 30 = 0.5 s above.
    EXPECT_FLOAT_EQ(global<ActionInterval>("frames15")->getDuration(), 1.0f);
}

// Drives the whole path from script to skeleton: Lua starts the action, the main loop steps it,
// and the bone's world matrix is read back in C++.
TEST_F(Script3DTest, ASpriteRunsAnAnimationFromLua)
{
    ASSERT_EQ(run("s = tp.Sprite3D:create(MODELS .. 'bin/v05.c3b') scene:addChild(s)"
                  " anim = tp.Animation3D:create(MODELS .. 'bin/v05.c3b', 'move')"
                  " act = tp.Animate3D:create(anim) s:runAction(act)"),
              "");
    // The raw pointer stays valid through the test because the scene holds the sprite as a child
    // and the global s refers to it as well.
    auto* sprite = global<Sprite3D>("s");
    ASSERT_NE(sprite, nullptr);
    Bone3D* b0 = sprite->getSkeleton()->getBoneByName("b0");
    ASSERT_NE(b0, nullptr);
    EXPECT_EQ(eval("s:getNumberOfRunningActions()"), "1");
    // b0 moves from x 0 to x 2 over the two seconds.
    frames(3);
    // Recomputes the world matrices from the pose the action has just set, so that the value read
    // next belongs to the current frame.
    sprite->getSkeleton()->updateBoneMatrix();
    // Element 12 of the column-major matrix is the x translation.
    float early = b0->getWorldMat().m[12];
    frames(3);
    sprite->getSkeleton()->updateBoneMatrix();
    float later = b0->getWorldMat().m[12];
    // The bounds are loose on purpose of timing: at about one unit a second, three frames give
    // 0.6, or 0.4 if the first step counts no time. Either way the next three add about 0.6, well
    // over the 0.2 asked for, and the end value of 2 is not passed.
    EXPECT_GT(early, 0.1f);
    EXPECT_GT(later, early + 0.2f);
    EXPECT_LT(later, 2.01f);
    // Twelve frames in total make 2.4 s, beyond the 2 s clip even if the first one counted no
    // time, so the action must have finished and been removed.
    frames(6);
    EXPECT_EQ(eval("s:getNumberOfRunningActions()"), "0");
}

// Vectors cross into Lua as plain tables with x, y and z, while boxes and rays are userdata with
// fields and methods.
TEST_F(Script3DTest, BoundingVolumes)
{
    // The centre is worked out from the current fields: with _min at 0 and _max set to 4 it is 2.
    // Matrix entries 13 to 15 hold the translation, so 10 there moves _min.x from 0 to 10, and a
    // matrix of two entries leaves the box as it was. getCorners writes the first eight entries of
    // the table, which is why a ninth survives. Boxes 0..2 and 1..3 overlap, 5..6 lies apart, and
    // the ray at y = 3 passes above a box ending at 1. Here too, trailing nils drop out of the
    // expected text.
    check({
        {"local b = tp.AABB:new() return {b:isEmpty(), b:getCenter()}", "{true, {x=0, y=0, z=0}}"},
        {"local b = tp.AABB:new({x = -1, y = -2, z = -3}, {x = 1, y = 2, z = 3})"
         " return {b:isEmpty(), b._min, b._max, b:containPoint({x = 0, y = 0, z = 0}),"
         " b:containPoint({x = 2, y = 0, z = 0})}",
         "{false, {x=-1, y=-2, z=-3}, {x=1, y=2, z=3}, true, false}"},
        {"tp.AABB:new(1)", "error: tp.AABB:AABB has wrong number of arguments: 1, was expecting 0"},
        {"tp.AABB:new(1, 2)", "error: tp.AABB:AABB has wrong number of arguments: 2, was expecting 0"},
        // A field assignment of another kind of value is ignored.
        {"local b = tp.AABB:new({x = 0, y = 0, z = 0}, {x = 1, y = 1, z = 1}) b._min = 5 return b._min",
         "{x=0, y=0, z=0}"},
        {"local b = tp.AABB:new({x = 0, y = 0, z = 0}, {x = 1, y = 1, z = 1}) b._max = {x = 4, y = 4, z = 4}"
         " return b:getCenter()",
         "{x=2, y=2, z=2}"},
        {"local b = tp.AABB:new({x = 0, y = 0, z = 0}, {x = 1, y = 1, z = 1})"
         " b:set({x = 1, y = 1, z = 1}, 'x') return b._max",
         "{x=1, y=1, z=1}"},
        {"local b = tp.AABB:new({x = 0, y = 0, z = 0}, {x = 1, y = 1, z = 1})"
         " b:transform({1,0,0,0, 0,1,0,0, 0,0,1,0, 10,0,0,1}) return b._min",
         "{x=10, y=0, z=0}"},
        {"local b = tp.AABB:new({x = 0, y = 0, z = 0}, {x = 1, y = 1, z = 1}) b:transform({1, 2}) return b._min",
         "{x=0, y=0, z=0}"},
        {"return tp.AABB:new({x = 0, y = 0, z = 0}, {x = 1, y = 1, z = 1}):reset():isEmpty()", "true"},
        {"local b = tp.AABB:new() return b:updateMinMax({}, 1)", "nil"},
        {"tp.AABB:new():containPoint()",
         "error: tp.AABB:containPoint has wrong number of arguments: 0, was expecting 1"},
        {"tp.AABB.reset({})", "error: invalid 'cobj' in function 'lua_talp_3d_AABB_reset'"},
        {"tp.AABB.reset(tp.Ray:new())", "error: invalid 'cobj' in function 'lua_talp_3d_AABB_reset'"},
        // The oriented box of an axis-aligned box.
        {"local o = tp.OBB:new(tp.AABB:new({x = -1, y = -1, z = -1}, {x = 1, y = 1, z = 1}))"
         " return {o._center, o._extents, o:containPoint({x = 0.5, y = 0, z = 0}), o:containPoint({x = 3, y = 0, z = "
         "0})}",
         "{{x=0, y=0, z=0}, {x=1, y=1, z=1}, true, false}"},
        {"tp.OBB:new({}, 8)", "error: tp.OBB:OBB has wrong number of arguments: 2, was expecting 2"},
        {"tp.OBB:new(1, 2, 3)", "error: tp.OBB:OBB has wrong number of arguments: 3, was expecting 2"},
        {"local o = tp.OBB:new(tp.AABB:new({x = 0, y = 0, z = 0}, {x = 2, y = 2, z = 2})) return "
         "#o:getCorners({1,2,3,4,5,6,7,8})",
         "8"},
        {"local o = tp.OBB:new(tp.AABB:new({x = 0, y = 0, z = 0}, {x = 2, y = 2, z = 2}))"
         " local c = o:getCorners({1,2,3,4,5,6,7,8,{x = 9, y = 9, z = 9}}) return {#c, c[9]}",
         "{9, {x=9, y=9, z=9}}"},
        // Fewer entries than corners still gets all eight.
        {"local o = tp.OBB:new(tp.AABB:new({x = 0, y = 0, z = 0}, {x = 2, y = 2, z = 2})) return #o:getCorners({1})",
         "8"},
        {"tp.OBB:new():getCorners({})", "error: Table's len equal 0"},
        {"local a = tp.OBB:new(tp.AABB:new({x = 0, y = 0, z = 0}, {x = 2, y = 2, z = 2}))"
         " local b = tp.OBB:new(tp.AABB:new({x = 1, y = 1, z = 1}, {x = 3, y = 3, z = 3}))"
         " local c = tp.OBB:new(tp.AABB:new({x = 5, y = 5, z = 5}, {x = 6, y = 6, z = 6}))"
         " return {a:intersects(b), a:intersects(c), a:intersects(tp.AABB:new())}",
         "{true, false}"},
        {"local o = tp.OBB:new(tp.AABB:new({x = -1, y = -1, z = -1}, {x = 1, y = 1, z = 1}))"
         " local r = tp.Ray:new({x = -5, y = 0, z = 0}, {x = 1, y = 0, z = 0})"
         " local miss = tp.Ray:new({x = -5, y = 3, z = 0}, {x = 1, y = 0, z = 0})"
         " return {r:intersects(o), miss:intersects(o), r._origin, r:intersects(tp.AABB:new())}",
         "{true, false, {x=-5, y=0, z=0}}"},
        {"tp.Ray:new(1)", "error: tp.Ray:Ray has wrong number of arguments: 1, was expecting 0"},
        {"local r = tp.Ray:new() r:set({x = 1, y = 2, z = 3}, {x = 0, y = 0, z = 1}) return {r._origin, r._direction}",
         "{{x=1, y=2, z=3}, {x=0, y=0, z=1}}"},
    });
}

// Covers the lifetime of values held by scripts, first for boxes and rays they make themselves and
// then for a box obtained from a sprite.
TEST_F(Script3DTest, ValuesAreCollectedAndTheSpritesBoxIsACopy)
{
    // Boxes made by scripts are freed with their userdata.
    ASSERT_EQ(run("for i = 1, 200 do local b = tp.AABB:new() local o = tp.OBB:new() local r = tp.Ray:new() end"
                  " collectgarbage() collectgarbage()"),
              "");
    // The sprite is never added to the scene, so script references and the autorelease pool are
    // what keep it alive. That matters for the release further down.
    ASSERT_EQ(run("s = tp.Sprite3D:create(MODELS .. 'bin/v05.c3b') box = s:getAABB()"), "");
    auto* sprite = global<Sprite3D>("s");
    ASSERT_NE(sprite, nullptr);
    const AABB& own = sprite->getAABB();
    // The casts make whole numbers print without decimals, as show does; std::to_string on a float
    // would append six digits. This relies on the fixture's minimum x and y being whole and its z
    // being 0.
    EXPECT_EQ(eval("box._min"),
              "{x=" + std::to_string(int(own._min.x)) + ", y=" + std::to_string(int(own._min.y)) + ", z=0}");
    // Changing the copy leaves the sprite's box alone, and the copy outlives the sprite.
    ASSERT_EQ(run("box._min = {x = -50, y = -50, z = -50}"), "");
    EXPECT_FLOAT_EQ(sprite->getAABB()._min.x, own._min.x);
    // Compares with the very value the script wrote, which would reveal a shared box even if own
    // refers to the sprite's storage.
    EXPECT_NE(sprite->getAABB()._min.x, -50.0f);
    // Drops the script's reference, and drainPool then lets go of the pool's. From here on sprite
    // and own must not be used; only the script's box may be.
    ASSERT_EQ(run("s = nil collectgarbage()"), "");
    drainPool();
    EXPECT_EQ(eval("box._min"), "{x=-50, y=-50, z=-50}");
    // Called through run, the message comes without the "error: " prefix that the case tables
    // carry.
    EXPECT_EQ(run("tp.Sprite3D:create(MODELS .. 'bin/v05.c3b'):getAABB(1)"),
              "tp.Sprite3D:getAABB has wrong number of arguments: 1, was expecting 0");
}
