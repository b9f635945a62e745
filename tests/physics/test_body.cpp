// Body bookkeeping: mass and moment sums, switches, limits and damping, offsets,
// and the requests the library would abort on.
#include "PhysicsTestSupport.h"

#include <chipmunk/chipmunk_structs.h>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace talp {
namespace test {
namespace {

class PhysicsBodies : public PhysicsFixture
{
};

TEST_F(PhysicsBodies, ShapeMassesReplaceThePlaceholders)
{
    auto* body = PhysicsBody::create();
    EXPECT_EQ(body->getMass(), 1.0f);
    EXPECT_EQ(body->getMoment(), 200.0f);
    auto* circle = PhysicsShapeCircle::create(10, PhysicsMaterial(2, 0, 0));
    body->addShape(circle);
    EXPECT_FLOAT_EQ(body->getMass(), circle->getMass());
    EXPECT_FLOAT_EQ(body->getMoment(), circle->getMoment());
    EXPECT_DOUBLE_EQ(cpBodyGetMass(body->getLibraryBody()), circle->getMass());
}

TEST_F(PhysicsBodies, RemovingShapesSubtractsAndFallsBackToPlaceholders)
{
    auto* body = PhysicsBody::create();
    auto* two = PhysicsShapeCircle::create(1);
    auto* three = PhysicsShapeCircle::create(1);
    two->setMass(2);
    three->setMass(3);
    body->addShape(two);
    body->addShape(three);
    EXPECT_FLOAT_EQ(body->getMass(), 5);
    body->removeShape(two);
    EXPECT_FLOAT_EQ(body->getMass(), 3);
    EXPECT_EQ(two->getBody(), nullptr);
    body->removeShape(three);
    EXPECT_FLOAT_EQ(body->getMass(), 1.0f);
    body->addShape(three);
    EXPECT_FLOAT_EQ(body->getMass(), 3); // the placeholder is dropped again

    auto* based = PhysicsBody::create(5.0f);
    auto* more = PhysicsShapeCircle::create(1);
    more->setMass(2);
    based->addShape(more);
    EXPECT_FLOAT_EQ(based->getMass(), 7);
}

TEST_F(PhysicsBodies, AShapeMovesFromOneBodyToAnother)
{
    auto* first = PhysicsBody::create();
    auto* second = PhysicsBody::create();
    auto* circle = PhysicsShapeCircle::create(1);
    circle->setMass(4);
    first->addShape(circle); // only the first body holds it now
    second->addShape(circle);
    EXPECT_EQ(circle->getBody(), second);
    EXPECT_TRUE(first->getShapes().empty());
    EXPECT_FLOAT_EQ(first->getMass(), 1.0f);
    EXPECT_FLOAT_EQ(second->getMass(), 4.0f);
    EXPECT_EQ(cpShapeGetBody(circle->getLibraryShapes()[0]), second->getLibraryBody());
}

TEST_F(PhysicsBodies, SetMassAndMomentRefuseWhatCannotBeSimulated)
{
    auto* body = PhysicsBody::createCircle(10);
    const float mass = body->getMass();
    const float moment = body->getMoment();
    body->setMass(0);
    body->setMass(-1);
    body->setMass(NAN);
    EXPECT_EQ(body->getMass(), mass);
    body->setMoment(-5);
    body->setMoment(0);
    body->setMoment(NAN);
    EXPECT_EQ(body->getMoment(), moment);
    EXPECT_DOUBLE_EQ(cpBodyGetMoment(body->getLibraryBody()), moment);

    body->setMass(PHYSICS_INFINITY);
    EXPECT_EQ(body->getMass(), PHYSICS_INFINITY);

    // create with values the library would abort on keeps the placeholders.
    auto* odd = PhysicsBody::create(-1.0f, -10.0f);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->getMass(), 1.0f);
    EXPECT_EQ(odd->getMoment(), 200.0f);
    place(odd, Vec2(0, 0));
    steps(1);
}

TEST_F(PhysicsBodies, EdgeBodiesAreKinematicAndInfinite)
{
    auto* edge = PhysicsBody::createEdgeBox(Size(100, 100));
    ASSERT_NE(edge, nullptr);
    EXPECT_FALSE(edge->isDynamic());
    EXPECT_EQ(cpBodyGetType(edge->getLibraryBody()), CP_BODY_TYPE_KINEMATIC);
    EXPECT_EQ(edge->getMass(), PHYSICS_INFINITY);
    EXPECT_EQ(edge->getMoment(), PHYSICS_INFINITY);
    edge->applyForce(Vec2(10, 0));
    EXPECT_EQ(cpBodyGetForce(edge->getLibraryBody()).x, 0.0);

    // Rotation switches leave a kinematic body's infinite moment alone.
    edge->setRotationEnable(false);
    edge->setRotationEnable(true);
    EXPECT_EQ(cpBodyGetMoment(edge->getLibraryBody()), INFINITY);
}

TEST_F(PhysicsBodies, RotationSwitchAndDynamicSwitch)
{
    auto* body = PhysicsBody::createBox(Size(10, 10));
    const float moment = body->getMoment();
    body->setRotationEnable(false);
    EXPECT_EQ(cpBodyGetMoment(body->getLibraryBody()), PHYSICS_INFINITY);
    body->setRotationEnable(true);
    EXPECT_FLOAT_EQ(cpBodyGetMoment(body->getLibraryBody()), moment);

    body->setDynamic(false);
    EXPECT_EQ(cpBodyGetType(body->getLibraryBody()), CP_BODY_TYPE_KINEMATIC);
    body->setDynamic(true);
    EXPECT_EQ(cpBodyGetType(body->getLibraryBody()), CP_BODY_TYPE_DYNAMIC);
    EXPECT_FLOAT_EQ(cpBodyGetMass(body->getLibraryBody()), body->getMass());
}

TEST_F(PhysicsBodies, VelocityLimitAndDampingShapeTheMotion)
{
    world->setGravity(Vec2::ZERO);
    auto* limited = PhysicsBody::createCircle(5);
    limited->setVelocityLimit(100);
    place(limited, Vec2(0, 0));
    limited->setVelocity(Vec2(300, 400));
    steps(1);
    EXPECT_NEAR(limited->getVelocity().x, 60, 1e-3);
    EXPECT_NEAR(limited->getVelocity().y, 80, 1e-3);

    auto* damped = PhysicsBody::createCircle(5);
    damped->setLinearDamping(0.5f);
    place(damped, Vec2(100, 0));
    damped->setVelocity(Vec2(60, 0));
    steps(1);
    EXPECT_NEAR(damped->getVelocity().x, 60 * (1 - 0.5f / 60), 1e-3);

    // The node's own per-frame update does not damp a second time.
    damped->getNode()->update(1.0f / 60);
    EXPECT_NEAR(damped->getVelocity().x, 60 * (1 - 0.5f / 60), 1e-3);

    auto* stopped = PhysicsBody::createCircle(5);
    stopped->setLinearDamping(120);
    place(stopped, Vec2(200, 0));
    stopped->setVelocity(Vec2(60, 0));
    steps(1);
    EXPECT_EQ(stopped->getVelocity().x, 0.0f);

    auto* floating = PhysicsBody::createCircle(5);
    floating->setGravityEnable(false);
    world->setGravity(Vec2(0, -100));
    place(floating, Vec2(300, 0));
    steps(10);
    EXPECT_EQ(floating->getVelocity().y, 0.0f);
}

// The world skips the damping pass while no body damps; every way a body starts or stops
// damping must count, or a damped body among them would keep its speed.
TEST_F(PhysicsBodies, DampingFollowsEveryChangeOfItsSettings)
{
    world->setGravity(Vec2::ZERO);
    const float dt = 1.0f / 60.0f;
    auto* body = PhysicsBody::createCircle(5);
    place(body, Vec2(0, 0));
    body->setVelocity(Vec2(60, 0));
    body->setAngularVelocity(6);

    body->setLinearDamping(0.5f);
    body->setLinearDamping(0.5f); // set twice, still one damping body
    steps(1);
    EXPECT_NEAR(body->getVelocity().x, 60 * (1 - 0.5f * dt), 1e-3);
    EXPECT_NEAR(body->getAngularVelocity(), 6, 1e-5);

    body->setLinearDamping(0);
    body->setAngularDamping(3);
    const float before = body->getVelocity().x;
    steps(1);
    EXPECT_EQ(body->getVelocity().x, before);
    EXPECT_NEAR(body->getAngularVelocity(), 6 * (1 - 3 * dt), 1e-4);

    // A damping body that goes away takes only its own share.
    {
        auto* gone = PhysicsBody::createCircle(5);
        gone->setLinearDamping(1);
        Node* node = place(gone, Vec2(100, 0));
        node->removeFromParent();
    }
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    const float spin = body->getAngularVelocity();
    steps(1);
    EXPECT_NEAR(body->getAngularVelocity(), spin * (1 - 3 * dt), 1e-4);

    body->setAngularDamping(0);
    body->setAngularVelocity(2);
    steps(1);
    EXPECT_EQ(body->getAngularVelocity(), 2.0f);
}

// Bodies with gravity and no limits take a shorter way through the velocity step; it must
// land on the same velocities, to the bit, as the general one (a limit never reached).
TEST_F(PhysicsBodies, TheShortVelocityStepMatchesTheGeneralOne)
{
    struct Case
    {
        const char* name;
        Vec2 force;
        float torque;
        Vec2 impulse;
    };
    const Case cases[] = {
        {"falling", Vec2::ZERO, 0, Vec2::ZERO},
        {"thrown", Vec2::ZERO, 0, Vec2(300, 500)},
        {"pushed every step", Vec2(40, 900), 0, Vec2::ZERO},
        {"spun every step", Vec2::ZERO, 250, Vec2::ZERO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        world->setGravity(Vec2(3, -98));
        auto* plain = PhysicsBody::createBox(Size(10, 10));
        auto* general = PhysicsBody::createBox(Size(10, 10));
        general->setVelocityLimit(1e30f);
        place(plain, Vec2(0, 0));
        place(general, Vec2(1000, 0));
        plain->applyImpulse(c.impulse);
        general->applyImpulse(c.impulse);
        for (int i = 0; i < 30; ++i) {
            if (c.force != Vec2::ZERO) {
                plain->applyForce(c.force);
                general->applyForce(c.force);
            }
            if (c.torque) {
                plain->applyTorque(c.torque);
                general->applyTorque(c.torque);
            }
            steps(1);
            ASSERT_EQ(plain->getVelocity(), general->getVelocity()) << "step " << i;
            ASSERT_EQ(plain->getAngularVelocity(), general->getAngularVelocity()) << "step " << i;
        }
    }

    // Switching gravity or a limit off and on again gives the plain motion back.
    TearDown();
    SetUp();
    auto* fresh = PhysicsBody::createCircle(5);
    auto* switched = PhysicsBody::createCircle(5);
    switched->setGravityEnable(false);
    switched->setVelocityLimit(10);
    switched->setAngularVelocityLimit(1);
    place(fresh, Vec2(0, 0));
    place(switched, Vec2(100, 0));
    steps(5);
    EXPECT_EQ(switched->getVelocity().y, 0.0f);
    switched->setGravityEnable(true);
    switched->setVelocityLimit(PHYSICS_INFINITY);
    switched->setAngularVelocityLimit(PHYSICS_INFINITY);
    fresh->setVelocity(Vec2::ZERO);
    steps(60);
    EXPECT_EQ(switched->getVelocity(), fresh->getVelocity());
    EXPECT_LT(switched->getVelocity().y, -50.0f);
}

TEST_F(PhysicsBodies, MasksDefaultWithoutShapes)
{
    auto* body = PhysicsBody::create();
    EXPECT_EQ(static_cast<uint32_t>(body->getCategoryBitmask()), 0xFFFFFFFFu);
    EXPECT_EQ(static_cast<uint32_t>(body->getCollisionBitmask()), 0xFFFFFFFFu);
    EXPECT_EQ(body->getContactTestBitmask(), 0);
    EXPECT_EQ(body->getGroup(), 0);
    auto* shaped = PhysicsBody::createCircle(3);
    shaped->setContactTestBitmask(0x4);
    EXPECT_EQ(shaped->getFirstShape()->getContactTestBitmask(), 0x4);
}

TEST_F(PhysicsBodies, OffsetsRespectTheirThresholds)
{
    auto* body = PhysicsBody::create();
    body->setPosition(10, 20);
    body->setPositionOffset(Vec2(1e-8f, 0));
    EXPECT_EQ(body->getPositionOffset(), Vec2::ZERO);
    body->setPositionOffset(Vec2(5, 0));
    EXPECT_EQ(body->getPosition(), Vec2(10, 20));
    EXPECT_DOUBLE_EQ(cpBodyGetPosition(body->getLibraryBody()).x, 15);

    body->setRotationOffset(0.4f);
    EXPECT_EQ(body->getRotationOffset(), 0.0f);
    body->setRotation(90);
    EXPECT_NEAR(cpBodyGetAngle(body->getLibraryBody()), -M_PI / 2, 1e-9);
    EXPECT_FLOAT_EQ(body->getRotation(), 90);
}

// The engine writes a body's position itself, without the library's wake-up; it must land on
// what the library's setter writes, to the bit, and still wake a body where bodies can sleep.
TEST_F(PhysicsBodies, PlacingABodyWritesWhatTheLibrarySetterWrites)
{
    struct Case
    {
        const char* name;
        float rotation;
        cpVect cog;
        bool dynamic;
    };
    const Case cases[] = {
        {"upright", 0, cpvzero, true},
        {"turned", 37.5f, cpvzero, true},
        {"turned off its centre", -123.25f, cpv(1.5, -2.25), true},
        {"kinematic", 61, cpv(0.5, 0.75), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* body = PhysicsBody::createBox(Size(10, 10));
        if (!c.dynamic) body->setDynamic(false);
        place(body, Vec2(3, 4));
        body->setRotation(c.rotation);
        body->setAngularVelocity(2);
        cpBody* b = body->getLibraryBody();
        cpBodySetCenterOfGravity(b, c.cog);
        steps(3);

        cpBody* twin = c.dynamic ? cpBodyNew(cpBodyGetMass(b), cpBodyGetMoment(b)) : cpBodyNewKinematic();
        cpBodySetCenterOfGravity(twin, c.cog);
        cpBodySetAngle(twin, cpBodyGetAngle(b));
        cpBodySetPosition(twin, cpBodyGetPosition(b));
        body->setPosition(12.345f, -6.5f);
        cpBodySetPosition(twin, cpv(12.345f, -6.5f));
        EXPECT_EQ(std::memcmp(&b->transform, &twin->transform, sizeof(cpTransform)), 0);
        EXPECT_EQ(std::memcmp(&b->p, &twin->p, sizeof(cpVect)), 0);
        cpBodyFree(twin);
    }

    cpSpaceSetSleepTimeThreshold(world->getLibrarySpace(), 1.0);
    auto* sleeper = PhysicsBody::createCircle(5);
    place(sleeper, Vec2(0, 100));
    steps(1);
    sleeper->setResting(true);
    ASSERT_TRUE(sleeper->isResting());
    sleeper->setPosition(0, 90);
    EXPECT_FALSE(sleeper->isResting());
    EXPECT_DOUBLE_EQ(cpBodyGetPosition(sleeper->getLibraryBody()).y, 90);
}

TEST_F(PhysicsBodies, RestingWithoutSleepingIsRefused)
{
    auto* body = PhysicsBody::createCircle(5);
    body->setResting(true); // not in a space
    place(body, Vec2(0, 0));
    steps(1);
    body->setResting(true); // the world never enables sleeping
    EXPECT_FALSE(body->isResting());
    body->setResting(false);

    // With sleeping allowed it works as asked.
    cpSpaceSetSleepTimeThreshold(world->getLibrarySpace(), 1.0);
    body->setResting(true);
    EXPECT_TRUE(body->isResting());
    body->setResting(false);
    EXPECT_FALSE(body->isResting());
}

TEST_F(PhysicsBodies, ValuesThatAreNotNumbersNeverReachTheLibrary)
{
    auto* body = PhysicsBody::createCircle(5);
    Node* node = place(body, Vec2(10, 10));
    body->setPosition(NAN, 0);
    body->setVelocity(Vec2(INFINITY, 0));
    body->setAngularVelocity(NAN);
    body->applyImpulse(Vec2(NAN, 0));
    body->applyForce(Vec2(0, NAN));
    body->applyTorque(INFINITY);
    body->setRotation(NAN);
    node->setPosition(NAN, 5); // pushed into the body before the step
    steps(1);
    EXPECT_FALSE(std::isnan(body->getVelocity().x));
    EXPECT_FALSE(std::isnan(cpBodyGetPosition(body->getLibraryBody()).x));
}

// The offsets are added to every position and angle the library gets: one that is not finite
// is refused, also when it comes from the node a body is attached to.
TEST_F(PhysicsBodies, OffsetsThatAreNotNumbersAreRefused)
{
    ErrorLines errors;
    auto* body = PhysicsBody::createBox(Size(10, 10));
    Node* node = Node::create();
    node->setRotation(INFINITY);
    node->addComponent(body);
    scene->addChild(node);
    EXPECT_NE(errors.text().find("PhysicsBody::setRotationOffset: the rotation must be finite"), std::string::npos)
        << errors.text();
    body->setRotationOffset(NAN);
    body->setRotationOffset(-INFINITY);
    body->setPositionOffset(Vec2(INFINITY, 0));
    EXPECT_NE(errors.text().find("PhysicsBody::setPositionOffset: the offset must be finite"), std::string::npos);
    EXPECT_EQ(body->getRotationOffset(), 0.0f);
    EXPECT_EQ(body->getPositionOffset(), Vec2::ZERO);
    body->setPositionOffset(Vec2(FLT_MAX, 0));
    body->setPosition(FLT_MAX, 0); // the sum is not finite
    steps(5);
    node->setRotation(30);
    steps(5);
    EXPECT_TRUE(std::isfinite(cpBodyGetAngle(body->getLibraryBody())));
    EXPECT_TRUE(std::isfinite(cpBodyGetPosition(body->getLibraryBody()).x));
}

TEST_F(PhysicsBodies, AnchorOffsetKeepsAStillNodeInPlace)
{
    auto* body = PhysicsBody::createBox(Size(100, 50));
    body->setDynamic(false);
    Node* node = Node::create();
    node->setContentSize(Size(100, 50));
    node->setAnchorPoint(Vec2::ZERO);
    node->setPosition(10, 10);
    node->addComponent(body);
    scene->addChild(node);
    steps(1);
    EXPECT_DOUBLE_EQ(cpBodyGetPosition(body->getLibraryBody()).x, 60);
    EXPECT_DOUBLE_EQ(cpBodyGetPosition(body->getLibraryBody()).y, 35);
    EXPECT_EQ(node->getPosition(), Vec2(10, 10));
}

TEST_F(PhysicsBodies, TheNodeTieFollowsTheComponent)
{
    auto* body = PhysicsBody::createCircle(5);
    Node* node = place(body, Vec2(0, 0));
    EXPECT_EQ(node->getPhysicsBody(), body);
    EXPECT_EQ(body->getWorld(), world);
    steps(1);
    EXPECT_TRUE(inSpace(world, body));

    body->retain();
    node->removeComponent(body);
    EXPECT_EQ(node->getPhysicsBody(), nullptr);
    EXPECT_EQ(body->getWorld(), nullptr);
    EXPECT_FALSE(inSpace(world, body));
    body->release();
}

// The node holds its body once, as the link the scene walks: whatever replaces or removes the
// body, the body the node shows and the one its scene hands to the world are the same.
TEST_F(PhysicsBodies, AReplacedBodyLeavesTheNodeAndTheWorld)
{
    auto* first = PhysicsBody::createCircle(5);
    first->retain();
    Node* node = place(first, Vec2(0, 0));
    steps(1);

    auto* second = PhysicsBody::createCircle(5);
    node->removeComponent(first);
    node->addComponent(second);
    EXPECT_EQ(node->getPhysicsBody(), second);
    EXPECT_EQ(node->getPhysicsBodyLink(), second);
    EXPECT_EQ(first->getWorld(), nullptr);
    EXPECT_EQ(second->getWorld(), world);
    steps(1);
    EXPECT_FALSE(inSpace(world, first));
    EXPECT_TRUE(inSpace(world, second));

    // Out of the scene and back: the node keeps its body and the scene finds it again.
    node->retain();
    node->removeFromParent();
    EXPECT_EQ(node->getPhysicsBody(), second);
    EXPECT_EQ(second->getWorld(), nullptr);
    scene->addChild(node);
    node->release();
    EXPECT_EQ(second->getWorld(), world);
    ASSERT_EQ(world->getAllBodies().size(), 1u);
    EXPECT_EQ(world->getAllBodies().at(0), second);

    node->removeComponent(second);
    EXPECT_EQ(node->getPhysicsBody(), nullptr);
    EXPECT_EQ(node->getPhysicsBodyLink(), nullptr);
    EXPECT_TRUE(world->getAllBodies().empty());
    first->release();
}

// A body handed from node to node leaves the node it was on, whoever takes it: the scene walk
// then meets it once, on its newest node, and every earlier node is left without a body.
TEST_F(PhysicsBodies, ABodyMovedThroughThreeNodesLeavesEachOneBehind)
{
    auto* x = PhysicsBody::createCircle(5);
    auto* y = PhysicsBody::createCircle(5);
    Node* b = place(x, Vec2(0, 0));
    Node* a = place(PhysicsBody::createCircle(5), Vec2(50, 0));
    Node* c = Node::create();
    c->setPosition(100, 0);
    scene->addChild(c);
    steps(1);

    // As the script binding does it: the taker's own body goes first.
    a->removeComponent(a->getPhysicsBody());
    EXPECT_TRUE(a->addComponent(x));
    EXPECT_EQ(b->getPhysicsBody(), nullptr);
    EXPECT_EQ(b->getComponent(PhysicsBody::COMPONENT_NAME), nullptr);
    EXPECT_EQ(a->getPhysicsBody(), x);
    EXPECT_TRUE(c->addComponent(x));
    EXPECT_EQ(a->getPhysicsBody(), nullptr);
    EXPECT_EQ(a->getComponent(PhysicsBody::COMPONENT_NAME), nullptr);
    EXPECT_EQ(c->getPhysicsBody(), x);
    EXPECT_EQ(x->getNode(), c);
    EXPECT_EQ(x->getWorld(), world);
    EXPECT_TRUE(a->addComponent(y));
    EXPECT_EQ(c->getPhysicsBody(), x); // taking y from nowhere leaves x where it is
    steps(2);
    EXPECT_TRUE(inSpace(world, x));
    EXPECT_TRUE(inSpace(world, y));
    EXPECT_EQ(world->getAllBodies().size(), 2u);
    EXPECT_NEAR(cpBodyGetPosition(x->getLibraryBody()).x, 100, 1e-3);

    // A node that has a body of its own refuses a second one and the body stays where it was.
    EXPECT_FALSE(a->addComponent(x));
    EXPECT_EQ(c->getPhysicsBody(), x);
    EXPECT_EQ(a->getPhysicsBody(), y);

    // Its last node is freed: the body keeps no pointer to it and goes to the next node as new.
    x->retain();
    c->removeFromParent();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(x->getNode(), nullptr);
    EXPECT_TRUE(b->addComponent(x));
    x->release();
    steps(1);
    EXPECT_EQ(b->getPhysicsBody(), x);
    EXPECT_TRUE(inSpace(world, x));
}

} // namespace
} // namespace test
} // namespace talp
