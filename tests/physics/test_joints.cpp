// Joints: they hold, they are set up by the world's next update, and enabling,
// removing and destroying them keeps the world and the space consistent.
#include "PhysicsTestSupport.h"

#include <cmath>

namespace talp {
namespace test {
namespace {

class PhysicsJoints : public PhysicsFixture
{
protected:
    // An anchor that does not move and a ball hanging from it.
    void hang()
    {
        anchor = PhysicsBody::createBox(Size(10, 10));
        anchor->setDynamic(false);
        ball = PhysicsBody::createCircle(5);
        place(anchor, Vec2(0, 200));
        ballNode = place(ball, Vec2(50, 200));
    }
    size_t constraintsInSpace() const
    {
        size_t n = 0;
        cpSpaceEachConstraint(
            world->getLibrarySpace(), [](cpConstraint*, void* d) { ++*static_cast<size_t*>(d); }, &n);
        return n;
    }

    PhysicsBody* anchor = nullptr;
    PhysicsBody* ball = nullptr;
    Node* ballNode = nullptr;
};

TEST_F(PhysicsJoints, ADistanceJointHolds)
{
    hang();
    auto* joint = PhysicsJointDistance::construct(anchor, ball, Vec2::ZERO, Vec2::ZERO);
    ASSERT_NE(joint, nullptr);
    EXPECT_FALSE(joint->isEnabled());
    EXPECT_TRUE(joint->isCollisionEnabled());
    world->addJoint(joint);
    EXPECT_FALSE(joint->isEnabled());
    steps(180);
    EXPECT_NEAR(ballNode->getPosition().distance(Vec2(0, 200)), 50, 0.5);
    EXPECT_LT(ballNode->getPositionY(), 200.0f); // it swung down
    EXPECT_NEAR(joint->getDistance(), 50, 1e-3);
}

TEST_F(PhysicsJoints, ConstructionParameters)
{
    hang();
    auto* limit = PhysicsJointLimit::construct(anchor, ball, Vec2::ZERO, Vec2::ZERO);
    steps(1); // bodies placed from their nodes
    auto* placedLimit = PhysicsJointLimit::construct(anchor, ball, Vec2(0, 0), Vec2(0, 30));
    auto* rotary = PhysicsJointRotaryLimit::construct(anchor, ball);
    auto* spring = PhysicsJointSpring::construct(anchor, ball, Vec2(0, 0), Vec2(0, 0), 10, 1);
    for (PhysicsJoint* j : std::initializer_list<PhysicsJoint*>{limit, placedLimit, rotary, spring})
        world->addJoint(j);
    spring->setMaxForce(100);
    EXPECT_EQ(spring->getRestLength(), 0.0f); // no constraint before the world sets it up
    steps(1);
    EXPECT_NEAR(placedLimit->getMax(), std::sqrt(50.0f * 50 + 30 * 30), 0.01);
    EXPECT_EQ(placedLimit->getMin(), 0.0f);
    EXPECT_EQ(rotary->getMin(), 0.0f);
    EXPECT_EQ(rotary->getMax(), 0.0f);
    EXPECT_NEAR(spring->getRestLength(), 50, 0.1);
    EXPECT_EQ(cpConstraintGetMaxForce(spring->getLibraryConstraints()[0]), 100.0);
    spring->setMaxForce(-1);
    EXPECT_EQ(spring->getMaxForce(), 100.0f);
    EXPECT_EQ(PhysicsJointPin::construct(ball, ball, Vec2::ZERO), nullptr);
    EXPECT_EQ(PhysicsJointPin::construct(nullptr, ball, Vec2::ZERO), nullptr);
}

TEST_F(PhysicsJoints, AccessorsReachTheLibraryConstraint)
{
    hang();
    auto* groove = PhysicsJointGroove::construct(anchor, ball, Vec2(-10, 0), Vec2(10, 0), Vec2::ZERO);
    auto* ratchet = PhysicsJointRatchet::construct(anchor, ball, 0.1f, 0.5f);
    auto* gear = PhysicsJointGear::construct(anchor, ball, 0.2f, 2.0f);
    auto* motor = PhysicsJointMotor::construct(anchor, ball, 3.0f);
    auto* distance = PhysicsJointDistance::construct(anchor, ball, Vec2::ZERO, Vec2::ZERO);
    for (PhysicsJoint* j : std::initializer_list<PhysicsJoint*>{groove, ratchet, gear, motor, distance}) {
        world->addJoint(j);
    }
    EXPECT_EQ(motor->getRate(), 0.0f); // nothing to read before the set-up
    motor->setRate(9);
    steps(1);
    EXPECT_EQ(groove->getGrooveB(), Vec2(10, 0));
    groove->setAnchr2(Vec2(1, 2));
    EXPECT_EQ(groove->getAnchr2(), Vec2(1, 2));
    EXPECT_FLOAT_EQ(ratchet->getPhase(), 0.1f);
    EXPECT_FLOAT_EQ(ratchet->getRatchet(), 0.5f);
    EXPECT_FLOAT_EQ(gear->getRatio(), 2.0f);
    gear->setPhase(1.5f);
    EXPECT_FLOAT_EQ(gear->getPhase(), 1.5f);
    EXPECT_FLOAT_EQ(motor->getRate(), 3.0f);
    distance->setDistance(20);
    EXPECT_FLOAT_EQ(distance->getDistance(), 20);
    EXPECT_EQ(world->getJoints().size(), 5u);
}

// The library's spring measures body A's angle less body B's, counter-clockwise in radians.
TEST_F(PhysicsJoints, RotarySpringRestAngleIsTheLibrarysAngle)
{
    hang();
    ballNode->setRotation(30); // clockwise degrees on the node
    steps(1);
    auto* spring = PhysicsJointRotarySpring::construct(anchor, ball, 100, 1);
    world->addJoint(spring);
    steps(1);
    EXPECT_NEAR(spring->getRestAngle(),
                cpBodyGetAngle(anchor->getLibraryBody()) - cpBodyGetAngle(ball->getLibraryBody()), 1e-3);
    EXPECT_NEAR(spring->getRestAngle(), 30 * M_PI / 180, 1e-3);
}

// A rotary spring holds the angle its bodies had when it was set up, turned either way, and
// whichever body is the turned one: left alone, nothing moves.
TEST_F(PhysicsJoints, RotarySpringHoldsTheSetUpAnglesOfBothSigns)
{
    world->setGravity(Vec2::ZERO);
    const struct
    {
        float rotationA, rotationB;
    } cases[] = {{30, 0}, {-30, 0}, {0, 30}, {0, -30}, {45, -20}};
    float x = 0;
    std::vector<std::pair<Node*, Node*>> pairs;
    for (const auto& c : cases) {
        Node* a = place(PhysicsBody::createBox(Size(20, 20)), Vec2(x, 0));
        Node* b = place(PhysicsBody::createBox(Size(20, 20)), Vec2(x, 100));
        a->setRotation(c.rotationA);
        b->setRotation(c.rotationB);
        pairs.emplace_back(a, b);
        x += 100;
    }
    steps(1);
    for (const auto& pair : pairs)
        world->addJoint(
            PhysicsJointRotarySpring::construct(pair.first->getPhysicsBody(), pair.second->getPhysicsBody(), 1000, 10));
    steps(120);
    for (size_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(pairs[i].first->getRotation(), cases[i].rotationA, 0.5);
        EXPECT_NEAR(pairs[i].second->getRotation(), cases[i].rotationB, 0.5);
    }
}

TEST_F(PhysicsJoints, FixedJointMovesTheNodesAndStopsTheirCollision)
{
    hang();
    auto* fixed = PhysicsJointFixed::construct(anchor, ball, Vec2(100, 50));
    world->addJoint(fixed);
    steps(1);
    EXPECT_FALSE(fixed->isCollisionEnabled());
    EXPECT_EQ(anchor->getNode()->getPosition(), Vec2(100, 50));
    EXPECT_EQ(fixed->getLibraryConstraints().size(), 2u);
    steps(60);
    // Held together where they were joined.
    EXPECT_LT(ball->getPosition().distance(Vec2(100, 50)), 0.5f);
}

TEST_F(PhysicsJoints, AJointEnabledAgainIsBackInTheSpace)
{
    hang();
    auto* joint = PhysicsJointPin::construct(anchor, ball, Vec2(0, 200));
    world->addJoint(joint);
    joint->setEnable(true);
    steps(1);
    EXPECT_EQ(constraintsInSpace(), 1u);
    joint->setEnable(false);
    EXPECT_EQ(constraintsInSpace(), 0u);
    EXPECT_EQ(joint->getWorld(), nullptr);
    world->addJoint(joint);
    joint->setEnable(true);
    steps(1);
    EXPECT_EQ(constraintsInSpace(), 1u);
    EXPECT_EQ(world->getJoints().size(), 1u);
    joint->removeFormWorld();
    joint->removeFormWorld();
    EXPECT_EQ(constraintsInSpace(), 0u);
    world->addJoint(joint);
    steps(1);
    world->removeJoint(joint, true);
    EXPECT_TRUE(world->getJoints().empty());
    EXPECT_TRUE(ball->getJoints().empty());
}

TEST_F(PhysicsJoints, RemovingABodyDeletesItsJoints)
{
    hang();
    world->addJoint(PhysicsJointPin::construct(anchor, ball, Vec2(0, 200)));
    world->addJoint(PhysicsJointGear::construct(anchor, ball, 0, 1));
    steps(1);
    EXPECT_EQ(world->getJoints().size(), 2u);
    world->removeBody(ball);
    EXPECT_TRUE(world->getJoints().empty());
    EXPECT_TRUE(anchor->getJoints().empty());
    EXPECT_EQ(constraintsInSpace(), 0u);
}

TEST_F(PhysicsJoints, BodiesDestroyedAfterRemoveAllBodiesLeaveNoDanglingJoints)
{
    hang();
    world->addJoint(PhysicsJointMotor::construct(anchor, ball, 1));
    steps(1);
    world->removeAllBodies();
    EXPECT_TRUE(world->getJoints().empty());
    EXPECT_EQ(constraintsInSpace(), 0u);
    ballNode->removeFromParent();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    steps(2);
}

TEST_F(PhysicsJoints, ABodyDestroyedWithAQueuedJoint)
{
    hang();
    auto* joint = PhysicsJointDistance::construct(anchor, ball, Vec2::ZERO, Vec2::ZERO);
    world->addJoint(joint);
    // Never set up: the body's end takes the joint out of the world's queue.
    ballNode->removeComponent(ball);
    ballNode->removeFromParent();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    steps(2);
    EXPECT_TRUE(world->getJoints().empty());
    EXPECT_TRUE(anchor->getJoints().empty());
}

TEST_F(PhysicsJoints, JointsDisabledInsideAContactStayConsistent)
{
    hang();
    auto* joint = PhysicsJointPin::construct(anchor, ball, Vec2(0, 200));
    world->addJoint(joint);
    steps(1);
    auto* floor = PhysicsBody::createEdgeSegment(Vec2(-300, 150), Vec2(300, 150));
    place(floor, Vec2::ZERO);
    floor->setContactTestBitmask(1);
    ball->setContactTestBitmask(1);
    auto* listener = EventListenerPhysicsContact::create();
    listener->beginHandler = [&](PhysicsContact&) {
        joint->setEnable(true);
        joint->setEnable(false); // queued while the space is locked
        world->removeJoint(joint, true);
        return true;
    };
    listen(listener);
    steps(120);
    EXPECT_TRUE(world->getJoints().empty());
    EXPECT_EQ(constraintsInSpace(), 0u);
}

} // namespace
} // namespace test
} // namespace talp
