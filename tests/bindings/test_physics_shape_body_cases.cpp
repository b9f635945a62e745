// What scripts see of the physics shapes and bodies: creators and their defaults,
// setters that chain, the typed results, bitmasks, overload order and error texts.
#include "PhysicsScriptTest.h"

using namespace physics_script_test;

// Feeds script snippets to the physics bindings and compares the shown result, or the text of the
// raised error, with an expected string. The first two tests work on shapes and bodies that are
// not placed in the world, so they need no frames. The last one places a body, lets frames pass so
// that the world takes over its position, and then asks for coordinates and ownership. Scripts
// share global variables such as the held body across calls, while locals end with their row.
TEST_F(PhysicsScriptTest, ShapeCases)
{
    // Tables are shown with their named keys in alphabetical order, and trailing nils vanish: the
    // getPoint row yields true, nil, nil and reads "{true}". The box's half sizes are 10 and 5, so
    // (1, 1) is inside and (30, 1) is outside. The circle area is pi * 2 * 2 = 12.5664, and the
    // moment for mass 1 and the single radius 2 is 1 * 2 * 2 / 2 = 2. Bitmasks wrap instead of
    // clamping, so 2^32 + 5 becomes 5. Rows comparing with == avoid the rounding that shows
    // 4294967295 as "4.29497e+09".
    check({
        // Circle defaults: the shape material is all zero, the offset the origin.
        {"local s = tp.PhysicsShapeCircle:create(10) return {s:getRadius(), s:getMaterial(), s:getOffset(), "
         "s:getType()}",
         "{10, {density=0, friction=0, restitution=0}, {x=0, y=0}, 1}"},
        {"return tp.PhysicsShapeCircle:create(10, {density = 1}):getMaterial()",
         "{density=1, friction=0, restitution=0}"},
        {"return tp.PhysicsShapeCircle:create(10, {density = 1}, {x = 3}):getOffset()", "{x=3, y=0}"},
        {"return sbind.type(tp.PhysicsShapeCircle:create(10))", "\"tp.PhysicsShapeCircle\""},
        {"return tp.PhysicsShapeCircle:create()",
         "error: tp.PhysicsShapeCircle:create has wrong number of arguments: 0, was expecting 1"},
        {"return tp.PhysicsShapeCircle:create(10, 5)",
         "error: invalid arguments in function 'lua_talp_physics_PhysicsShapeCircle_create'"},
        {"return string.format('%.4f', tp.PhysicsShapeCircle:calculateArea(2))", "\"12.5664\""},
        {"return tp.PhysicsShapeCircle:calculateMoment(1, 2)", "2"},
        // Setters return the shape, so they chain.
        {"local s = tp.PhysicsShapeBox:create({width = 20, height = 10})"
         " return {s:setFriction(0.25):setRestitution(0.5):getFriction(), s:getRestitution()}",
         "{0.25, 0.5}"},
        {"local s = tp.PhysicsShapeBox:create({width = 20, height = 10}) return {s:getSize(), s:getType(), "
         "s:getPointsCount()}",
         "{{height=10, width=20}, 2, 4}"},
        {"local s = tp.PhysicsShapeBox:create({width = 20, height = 10}) return {s:containsPoint({x = 1, y = 1}),"
         " s:containsPoint({x = 30, y = 1})}",
         "{true, false}"},
        {"local s = tp.PhysicsShapeBox:create({width = 20, height = 10}) s:setMaterial({density = 2, friction = 1})"
         " return s:getMaterial()",
         "{density=2, friction=1, restitution=0}"},
        {"return tp.PhysicsShapeBox:create({width = 20, height = 10}):setMaterial(5)",
         "error: invalid arguments in function 'lua_talp_physics_PhysicsShape_setMaterial'"},
        {"return tp.PhysicsShapeBox:create({width = 20, height = 10}):setGroup()",
         "error: tp.PhysicsShape:setGroup has wrong number of arguments: 0, was expecting 1"},
        // getPoint: an index outside the vertices gives nil.
        {"local s = tp.PhysicsShapeBox:create({width = 20, height = 10}) return {s:getPoint(3) ~= nil, s:getPoint(4), "
         "s:getPoint(-1)}",
         "{true}"},
        {"local s = tp.PhysicsShapeEdgeSegment:create({x = 1, y = 2}, {x = 5, y = 6})"
         " return {s:getPointA(), s:getPointB(), s:getType(), s:getMaterial().friction}",
         "{{x=1, y=2}, {x=5, y=6}, 4, 0}"},
        {"local s = tp.PhysicsShapeEdgeBox:create({width = 20, height = 10}) return {s:getType(), s:getPointsCount(),"
         " sbind.type(s)}",
         "{5, 4, \"tp.PhysicsShapeEdgeBox\"}"},
        {"return tp.PhysicsShapeBox:create({width = 20, height = 10}):getBody()", "nil"},
        // Bitmasks take all 32 bits: -1 and 0xFFFFFFFF both set every bit.
        {"local s = tp.PhysicsShapeCircle:create(1) s:setCategoryBitmask(-1) return s:getCategoryBitmask()",
         "4.29497e+09"},
        {"local s = tp.PhysicsShapeCircle:create(1) s:setCollisionBitmask(0xFFFFFFFF) return s:getCollisionBitmask() "
         "== 0xFFFFFFFF",
         "true"},
        {"local s = tp.PhysicsShapeCircle:create(1) s:setContactTestBitmask(0x80000001) return "
         "s:getContactTestBitmask() == 0x80000001",
         "true"},
        {"local s = tp.PhysicsShapeCircle:create(1) s:setContactTestBitmask(2^32 + 5) return s:getContactTestBitmask()",
         "5"},
        {"local s = tp.PhysicsShapeCircle:create(1) s:setTag(7) s:setGroup(-2) return {s:getTag(), s:getGroup()}",
         "{7, -2}"},
        // Self is checked: another class or a dot call raises instead of reading a wrong object.
        {"return tp.PhysicsShape.getMass(tp.Node:create())",
         "error: invalid 'cobj' in function 'lua_talp_physics_PhysicsShape_getMass'"},
        {"return tp.PhysicsShapeCircle.getRadius(tp.PhysicsShapeBox:create({width = 1, height = 1}))",
         "error: invalid 'cobj' in function 'lua_talp_physics_PhysicsShapeCircle_getRadius'"},
    });
}

// Bodies are made by their own creators here, which also build the first shape, so the material
// defaults differ from those of a shape created directly: density is 0.1 rather than 0. An empty
// body has no first shape and gives nil.
TEST_F(PhysicsScriptTest, BodyCases)
{
    // The arguments of create are mass, then moment, so (5, 7) reads back as {5, 7}. A string
    // passes the count check for one argument but matches no overload, and the call ends in the
    // wrong-count error, so that text does not always mean the count was at fault. In the removal
    // row, tag 1 takes away the first circle and leaves one shape, then passing the second circle
    // itself leaves none. Setters return the body, which the == b rows rely on, while addShape
    // hands back its argument. Two nils in a table show as "{}".
    check({
        // Body creators default to density 0.1, restitution 0.5 and friction 0.5.
        {"local m = tp.PhysicsBody:createCircle(10):getFirstShape():getMaterial()"
         " return string.format('%.2f %.2f %.2f', m.density, m.restitution, m.friction)",
         "\"0.10 0.50 0.50\""},
        {"return sbind.type(tp.PhysicsBody:createCircle(10):getFirstShape())", "\"tp.PhysicsShapeCircle\""},
        {"return sbind.type(tp.PhysicsBody:createBox({width = 4, height = 2}))", "\"tp.PhysicsBody\""},
        {"return tp.PhysicsBody:createEdgeSegment({x = 0, y = 0}, {x = 10, y = 0}):getFirstShape():getPointB()",
         "{x=10, y=0}"},
        {"return tp.PhysicsBody:createEdgeBox({width = 4, height = 2}):getFirstShape():getType()", "5"},
        {"return tp.PhysicsBody:createCircle()",
         "error: tp.PhysicsBody:createCircle has wrong number of arguments: 0, was expecting 1"},
        // create: by count, numbers only.
        {"return tp.PhysicsBody:create(5):getMass()", "5"},
        {"local b = tp.PhysicsBody:create(5, 7) return {b:getMass(), b:getMoment()}", "{5, 7}"},
        {"return sbind.type(tp.PhysicsBody:create())", "\"tp.PhysicsBody\""},
        {"return tp.PhysicsBody:create('x')",
         "error: tp.PhysicsBody:create has wrong number of arguments: 1, was expecting 2"},
        {"return tp.PhysicsBody:create(1, 2, 3)",
         "error: tp.PhysicsBody:create has wrong number of arguments: 3, was expecting 2"},
        // addShape returns the shape, not the body.
        {"local b = tp.PhysicsBody:create() return sbind.type(b:addShape(tp.PhysicsShapeBox:create({width = 2, height "
         "= 2})))",
         "\"tp.PhysicsShapeBox\""},
        // removeShape tries a tag first, then a shape.
        {"local b = tp.PhysicsBody:create() local s1 = tp.PhysicsShapeCircle:create(1) s1:setTag(1)"
         " local s2 = tp.PhysicsShapeCircle:create(2) s2:setTag(2) b:addShape(s1) b:addShape(s2)"
         " b:removeShape(1) local left = #b:getShapes() b:removeShape(s2, false) return {left, #b:getShapes()}",
         "{1, 0}"},
        {"local b = tp.PhysicsBody:create() local s = tp.PhysicsShapeCircle:create(1) s:setTag(4) b:addShape(s)"
         " return {b:getShape(4) == s, b:getShape(5)}",
         "{true}"},
        {"return tp.PhysicsBody:create():removeShape('x')",
         "error: tp.PhysicsBody:removeShape has wrong number of arguments: 1, was expecting 1"},
        {"return tp.PhysicsBody:create():removeAllShapes(1, 2)",
         "error: tp.PhysicsBody:removeAllShapes has wrong number of arguments: 2, was expecting 0"},
        {"return tp.PhysicsBody:create():getFirstShape()", "nil"},
        {"local b = tp.PhysicsBody:create() return b:setTag(3):setMass(2):setGravityEnable(false) == b", "true"},
        {"local b = tp.PhysicsBody:create() b:setGravityEnable(false) b:setRotationEnable(false) b:setDynamic(false)"
         " return {b:isGravityEnabled(), b:isRotationEnabled(), b:isDynamic()}",
         "{false, false, false}"},
        {"local b = tp.PhysicsBody:create() b:setLinearDamping(0.5) b:setAngularDamping(0.25)"
         " return {b:getLinearDamping(), b:getAngularDamping()}",
         "{0.5, 0.25}"},
        {"local b = tp.PhysicsBody:create() b:setPositionOffset({x = 2, y = 3}) return b:getPositionOffset()",
         "{x=2, y=3}"},
        {"return tp.PhysicsBody:create():getVelocityLimit() == PHYSICS_INFINITY", "true"},
        {"return tp.PhysicsBody:create():applyForce()",
         "error: tp.PhysicsBody:applyForce has wrong number of arguments: 0, was expecting 1"},
        {"local b = tp.PhysicsBody:create() return b:applyImpulse({x = 1}):applyForce({y = 1}, {x = 1}) == b", "true"},
        {"local b = tp.PhysicsBody:createCircle(5) b:setCategoryBitmask(-1) return b:getCategoryBitmask() == "
         "0xFFFFFFFF",
         "true"},
        // Not yet in a scene with a world.
        {"local b = tp.PhysicsBody:create() return {b:getWorld(), b:getNode()}", "{}"},
        {"return tp.PhysicsBody.getMass(tp.PhysicsShapeCircle:create(1))",
         "error: invalid 'cobj' in function 'lua_talp_physics_PhysicsBody_getMass'"},
    });
}

// The body is kept in a global because the setup and the checks are separate script calls. Gravity
// is off so that it stays exactly at (10, 20) however many steps run; otherwise the coordinates
// expected below would drift. The setup is asserted, since the checks would mean nothing without a
// placed body.
TEST_F(PhysicsScriptTest, BodiesInTheWorld)
{
    // The body takes its node's place at the world's next step.
    ASSERT_EQ(run("held = tp.PhysicsBody:createCircle(5) held:setGravityEnable(false) place(held, 10, 20)"), "");
    // Without these frames no world step would have run since placing, and the body would not yet
    // have its node's position.
    frames(2);
    // With no rotation the conversions are plain offsets from (10, 20): the world point (12, 21)
    // becomes local (2, 1), and the local point (1, 1) becomes world (11, 21). This row comes
    // first, before another body is placed on the same spot. The other rows need no frames of
    // their own: a body belongs to its node and world as soon as it is placed, a velocity reads
    // back at once, and removal from the world takes effect immediately.
    check({
        {"return {held:getPosition(), held:world2Local({x = 12, y = 21}), held:local2World({x = 1, y = 1})}",
         "{{x=10, y=20}, {x=2, y=1}, {x=11, y=21}}"},
        {"local b = tp.PhysicsBody:createCircle(5) local n = place(b, 10, 20)"
         " return {b:getNode() == n, sbind.type(b:getWorld()), sbind.type(b:getNode())}",
         "{true, \"tp.PhysicsWorld\", \"tp.Node\"}"},
        {"local b = tp.PhysicsBody:createCircle(5) place(b, 0, 0) b:setVelocity({x = 3, y = 4}) return b:getVelocity()",
         "{x=3, y=4}"},
        {"local b = tp.PhysicsBody:createCircle(5) place(b, 10, 0) b:removeFromWorld() return b:getWorld()", "nil"},
    });
}
