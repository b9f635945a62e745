// The physics world from scripts over frames: bodies fall and collide, a begin handler
// that answers false lets them pass, ray casts stop when their handler says so; and the
// hand-written point-list functions, joints and the node and scene physics methods.
#include "PhysicsScriptTest.h"

using namespace physics_script_test;

// Builds small physics scenes from scripts, lets frames run so that the world steps, then reads
// positions, recorded contacts or query results back. Setup that later calls must see is kept in
// script globals, and locals serve within one call. The simulation tests depend on that order:
// place the bodies, run frames, then evaluate. The last test mostly checks direct calls, covering
// point lists, joints, and the links between nodes, scenes and bodies.
TEST_F(PhysicsScriptTest, BodiesFallAndCollide)
{
    // The ground is 400 by 40 centred on the origin, so its top lies at y = 20. It is not dynamic,
    // so neither gravity nor the ball moves it.
    ASSERT_EQ(run("ground = tp.PhysicsBody:createBox({width = 400, height = 40}) ground:setDynamic(false)"
                  " place(ground, 0, 0) ball = tp.PhysicsBody:createCircle(10) ballNode = place(ball, 0, 100)"),
              "");
    frames(10);
    // An early look that only proves falling has begun; the resting height is checked after many
    // more frames.
    EXPECT_EQ(eval("ball:getPosition().y < 100"), "true");
    frames(150);
    // The ball's radius of 10 on a top at 20 puts its centre at 30. The tolerance of 2 allows for
    // slight overlap and settling in the solver.
    EXPECT_EQ(eval("math.abs(ball:getPosition().y - 30) < 2"), "true");
}

TEST_F(PhysicsScriptTest, BeginHandlerFalseLetsBodiesPass)
{
    // Both bodies set every contact test bit so that their contact reaches the listener. Code 53
    // is registered twice on purpose: the second handler must replace the first, whose 'first'
    // entry would otherwise show up in the list. The begin handler answers false to let the ball
    // through.
    ASSERT_EQ(run("ground = tp.PhysicsBody:createBox({width = 400, height = 40}) ground:setDynamic(false)"
                  " ground:setContactTestBitmask(-1) place(ground, 0, 0)"
                  " ball = tp.PhysicsBody:createCircle(10) ball:setContactTestBitmask(-1) place(ball, 0, 100)"
                  " seen = {} l = tp.EventListenerPhysicsContact:create()"
                  " l:registerScriptHandler(function() seen[#seen + 1] = 'first' return true end, 53)"
                  " l:registerScriptHandler(function(c) seen[#seen + 1] = sbind.type(c) .. ' ' .. c:getEventCode()"
                  " .. ' ' .. tostring(c:getPreContactData()) return false end, 53)"
                  " l:registerScriptHandler(function() seen[#seen + 1] = 'separate' end, 56) listen(l)"),
              "");
    frames(200);
    // The ground's bottom is at -20 and the ball's radius is 10, so below -30 the ball has passed
    // through completely.
    EXPECT_EQ(eval("ball:getPosition().y < -30"), "true");
    // Exactly two entries: begin fires once although the overlap lasts many frames, and separate
    // still arrives after a refused begin.
    EXPECT_EQ(eval("seen"), "{\"tp.PhysicsContact 1 nil\", \"separate\"}");
}

TEST_F(PhysicsScriptTest, RayCastStopsWhenTheHandlerSaysSo)
{
    // Three circles of radius 5 sit at x = 20, 40 and 60 on the line y = 0, without gravity, so a
    // ray from 0 to 100 crosses all of them.
    ASSERT_EQ(run("for i = 1, 3 do local b = tp.PhysicsBody:createCircle(5) b:setGravityEnable(false)"
                  " place(b, i * 20, 0) end"),
              "");
    // Lets the world step, so the bodies stand at their nodes' places before being queried.
    frames(2);
    // Returning true continues, giving 3 hits; returning nothing counts as a stop, giving 1. The
    // start and end in the hit info are those of the whole ray. The fraction is only required to
    // be positive, so the row does not depend on which circle is reported first. The point (20, 0)
    // lies in one circle, and the rectangle from y = -10 to 10 covers all three.
    check({
        {"local n = 0 world:rayCast(function(w, info) n = n + 1 return true end, {x = 0, y = 0}, {x = 100, y = 0})"
         " return n",
         "3"},
        {"local n = 0 world:rayCast(function() n = n + 1 end, {x = 0, y = 0}, {x = 100, y = 0}) return n", "1"},
        {"local got world:rayCast(function(w, info) got = {sbind.type(w), sbind.type(info.shape), info.start, "
         "info.ended,"
         " info.fraction > 0} return false end, {x = 0, y = 0}, {x = 100, y = 0}) return got",
         "{\"tp.PhysicsWorld\", \"tp.PhysicsShapeCircle\", {x=0, y=0}, {x=100, y=0}, true}"},
        {"return world:rayCast(function() end, {x = 0, y = 0})",
         "error: rayCast has wrong number of arguments: 2, was expecting 3"},
        {"local n = 0 world:queryPoint(function(w, s) n = n + 1 return true end, {x = 20, y = 0}) return n", "1"},
        {"local n = 0 world:queryRect(function(w, s) n = n + 1 return true end, {x = 0, y = -10, width = 100, height = "
         "20})"
         " return n",
         "3"},
    });
}

TEST_F(PhysicsScriptTest, WorldJointsAndHandWrittenCases)
{
    // The rows share one world, so the speed is set back to 1 after testing that -1 is ignored and
    // 0 is accepted. Counting results with select tells a call that returns nothing (0) from one
    // that returns nil (1). The square's centre is (1, 1), so recentring turns its first corner
    // into (-1, -1), while the caller's own list keeps (0, 0). In the pin joint row the joint is
    // looked up in the body's list before it is removed, then added again before its constraints
    // are created.
    check({
        {"return {world:getGravity(), tp.PhysicsWorld.DEBUGDRAW_ALL, PHYSICS_INFINITY == 3.4028234663852886e38}",
         "{{x=0, y=-98}, 7, true}"},
        {"world:setSpeed(-1) local a = world:getSpeed() world:setSpeed(0) local b = world:getSpeed() world:setSpeed(1)"
         " return {a, b}",
         "{1, 0}"},
        {"world:setUpdateRate(0) return world:getUpdateRate()", "1"},
        {"return world:step(0.1) == world", "true"},
        {"return world:getScene() == scene", "true"},
        {"return tp.Scene:create():getPhysicsWorld()", "nil"},
        {"return tp.EventListenerPhysicsContact:create(1)",
         "error: tp.EventListenerPhysicsContact:create has wrong number of arguments: 1, was expecting 0"},
        {"local b = tp.PhysicsBody:create() b:setTag(9) place(b, 0, 0) world:removeBody(9) return b:getWorld()", "nil"},
        // Point lists: fewer points than a polygon needs give nil; a non-list gives nothing.
        {"return tp.PhysicsBody:createPolygon({})", "nil"},
        {"return select('#', tp.PhysicsBody:createPolygon(5))", "0"},
        {"return select('#', tp.PhysicsBody:createPolygon({{x = 0, y = 0}, {x = 1, y = 0}, 'x'}))", "0"},
        {"return tp.PhysicsBody:createPolygon({{x = 0, y = 0}, {x = 10, y = 0}, {x = 0, y = "
         "10}}):getFirstShape():getPointsCount()",
         "3"},
        {"local p = {{x = 0, y = 0}, {x = 2, y = 0}, {x = 2, y = 2}, {x = 0, y = 2}}"
         " local r = tp.PhysicsShape:recenterPoints(p) return {r[1], p[1]}",
         "{{x=-1, y=-1}, {x=0, y=0}}"},
        {"return tp.PhysicsShape:getPolyonCenter({{x = 0, y = 0}, {x = 2, y = 0}, {x = 2, y = 2}, {x = 0, y = 2}})",
         "{x=1, y=1}"},
        {"return tp.PhysicsShape:getPolyonCenter()",
         "error: getPolygonCenter has wrong number of arguments: 0, was expecting 1"},
        {"return select('#', tp.PhysicsShapePolygon:calculateMoment('x', {{x = 0, y = 0}}))", "0"},
        {"return tp.PhysicsShapePolygon:calculateArea({{x = 0, y = 0}, {x = 2, y = 0}, {x = 2, y = 2}, {x = 0, y = "
         "2}})",
         "4"},
        {"return #tp.PhysicsShapeBox:create({width = 2, height = 2}):getPoints()", "4"},
        {"return #tp.PhysicsShapeEdgeChain:create({{x = 0, y = 0}, {x = 2, y = 0}, {x = 2, y = 2}}):getPoints()", "3"},
        // Joints: plain values, the same userdata from the body's list.
        {"local a, b = tp.PhysicsBody:createCircle(5), tp.PhysicsBody:createCircle(5) place(a, 0, 0) place(b, 20, 0)"
         " local j = tp.PhysicsJointPin:construct(a, b, {x = 10, y = 0})"
         " local same = a:getJoints()[1] == j local r = j:removeFormWorld() == j world:addJoint(j)"
         " return {sbind.type(j), same, r, j:createConstraints()}",
         "{\"tp.PhysicsJointPin\", true, true, true}"},
        {"local a, b = tp.PhysicsBody:create(), tp.PhysicsBody:create()"
         " return tp.PhysicsJointLimit:construct(a, b, {x = 0}, {x = 1}, 2)",
         "error: tp.PhysicsJointLimit:construct has wrong number of arguments: 5, was expecting 4"},
        {"local a, b = tp.PhysicsBody:create(), tp.PhysicsBody:create() return "
         "sbind.type(tp.PhysicsJointRotaryLimit:construct(a, b))",
         "\"tp.PhysicsJointRotaryLimit\""},
        // Node and scene physics methods.
        {"local n = tp.Node:create() return {n:getPhysicsBody(), n:removeFromPhysicsWorld() == n}", "{nil, true}"},
        {"local n, b = tp.Node:create(), tp.PhysicsBody:create() return {n:setPhysicsBody(b) == n, n:getPhysicsBody() "
         "== b}",
         "{true, true}"},
        {"return select('#', tp.Node:create():setPhysicsBody(5))", "0"},
        // A second body replaces the first in the world too; the scene stays a tp.Scene.
        {"local n, a, b = tp.Node:create(), tp.PhysicsBody:create(), tp.PhysicsBody:create() scene:addChild(n)"
         " n:setPhysicsBody(a) n:setPhysicsBody(b)"
         " return {n:getPhysicsBody() == b, a:getWorld() == nil, b:getWorld() == world, sbind.type(n:getParent())}",
         "{true, true, true, \"tp.Scene\"}"},
        {"return sbind.type(tp.Scene:createWithPhysics():getPhysicsWorld())", "\"tp.PhysicsWorld\""},
    });
}
