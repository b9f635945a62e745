// Joints: they hold, they are set up by the world's next update, and enabling,
// removing and destroying them keeps the world and the space consistent.
#include "PhysicsTestSupport.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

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

// A rotary limit made from the two bodies alone keeps the angle between them as it was when it
// was set up (0 and 0 for bodies that were not turned), whichever way they were turned.
TEST_F(PhysicsJoints, ARotaryLimitOfTwoBodiesKeepsTheirSetUpAngle)
{
    world->setGravity(Vec2::ZERO);
    const float turns[] = {30, -30, 0};
    std::vector<std::pair<Node*, Node*>> pairs;
    std::vector<PhysicsJointRotaryLimit*> limits;
    float x = 0;
    for (float turn : turns) {
        Node* a = place(PhysicsBody::createBox(Size(20, 20)), Vec2(x, 0));
        Node* b = place(PhysicsBody::createBox(Size(20, 20)), Vec2(x, 100));
        a->setRotation(turn);
        pairs.emplace_back(a, b);
        x += 100;
    }
    steps(1);
    for (const auto& pair : pairs) {
        limits.push_back(
            PhysicsJointRotaryLimit::construct(pair.first->getPhysicsBody(), pair.second->getPhysicsBody()));
        world->addJoint(limits.back());
    }
    steps(60);
    for (size_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE(turns[i]);
        EXPECT_NEAR(pairs[i].first->getRotation(), turns[i], 0.5);
        EXPECT_NEAR(pairs[i].second->getRotation(), 0, 0.5);
    }
    EXPECT_EQ(limits[2]->getMin(), 0.0f);
    EXPECT_EQ(limits[2]->getMax(), 0.0f);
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

// A joint taken out of its world without being deleted stays tied to its bodies, so a body
// that goes first deletes it; one added again is set up again and goes with its body too.
TEST_F(PhysicsJoints, AJointKeptForLaterGoesWithItsBody)
{
    hang();
    auto* kept = PhysicsJointPin::construct(anchor, ball, Vec2(0, 200));
    auto* readded = PhysicsJointGear::construct(anchor, ball, 0, 1);
    world->addJoint(kept);
    world->addJoint(readded);
    steps(1);
    kept->removeFormWorld();
    readded->removeFormWorld();
    EXPECT_EQ(ball->getJoints().size(), 2u);
    EXPECT_EQ(constraintsInSpace(), 0u);
    world->addJoint(readded);
    steps(1);
    EXPECT_EQ(constraintsInSpace(), 1u);
    EXPECT_EQ(world->getJoints().size(), 1u);

    // The ball goes: both joints with it, the world and the anchor keep no pointer to either.
    ballNode->removeComponent(ball);
    ballNode->removeFromParent();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    EXPECT_TRUE(world->getJoints().empty());
    EXPECT_TRUE(anchor->getJoints().empty());
    EXPECT_EQ(constraintsInSpace(), 0u);
    steps(2);
}

// A joint is in one world at a time: another world's addJoint takes it from the first.
TEST_F(PhysicsJoints, AJointAddedToAnotherWorldLeavesTheFirst)
{
    hang();
    Scene* other = createSceneWithPhysics();
    other->retain();
    PhysicsWorld* otherWorld = other->getPhysicsWorld();
    auto* joint = PhysicsJointDistance::construct(anchor, ball, Vec2::ZERO, Vec2::ZERO);
    world->addJoint(joint);
    steps(1);
    otherWorld->addJoint(joint);
    EXPECT_TRUE(world->getJoints().empty());
    EXPECT_EQ(constraintsInSpace(), 0u);
    otherWorld->update(1.0f / 60, false);
    EXPECT_EQ(otherWorld->getJoints().size(), 1u);
    EXPECT_EQ(joint->getWorld(), otherWorld);
    // The other world goes with its scene and deletes what it owns; this one lists nothing of it.
    other->release();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    EXPECT_TRUE(ball->getJoints().empty());
    EXPECT_TRUE(anchor->getJoints().empty());
    steps(2);
}

// A contact handler removes joints and then lets the world's scene go: the world goes at the
// end of that step with the removals still queued, and takes each joint out once.
TEST_F(PhysicsJoints, AWorldGoneWithJointsRemovedInItsLastStep)
{
    hang();
    auto* destroyed = PhysicsJointPin::construct(anchor, ball, Vec2(0, 200));
    auto* kept = PhysicsJointGear::construct(anchor, ball, 0, 1);
    world->addJoint(destroyed);
    world->addJoint(kept);
    steps(1);
    auto* floor = PhysicsBody::createEdgeSegment(Vec2(-300, 150), Vec2(300, 150));
    place(floor, Vec2::ZERO);
    floor->setContactTestBitmask(1);
    ball->setContactTestBitmask(1);
    // Held here: the kept joint outlives the world with them, and goes with the first of them.
    ball->retain();
    anchor->retain();
    int begins = 0;
    auto* listener = EventListenerPhysicsContact::create();
    listener->beginHandler = [&](PhysicsContact&) {
        if (begins++ == 0) {
            world->removeJoint(destroyed, true);
            world->removeJoint(kept, false);
            scene->release();
            scene = nullptr;
        }
        return true;
    };
    listen(listener);
    // The pool held the scene as well: it goes with the step that the handler ended in.
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    for (int i = 0; i < 300 && scene; ++i)
        world->update(1.0f / 60, false);
    EXPECT_EQ(scene, nullptr);
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ball->getJoints(), std::vector<PhysicsJoint*>{kept});
    EXPECT_EQ(anchor->getJoints(), std::vector<PhysicsJoint*>{kept});
    EXPECT_EQ(kept->getWorld(), nullptr);
    ball->release();
    EXPECT_TRUE(anchor->getJoints().empty());
    anchor->release();
}

// ---------------------------------------------------------------- what the library cannot solve

// Every kind from two bodies, with the numbers of each kind given as one value.
struct JointKind
{
    const char* name;
    std::function<PhysicsJoint*(PhysicsBody*, PhysicsBody*, float)> make;
};

const std::vector<JointKind>& jointKinds()
{
    static const std::vector<JointKind> kinds = {
        {"fixed",
         [](PhysicsBody* a, PhysicsBody* b, float v) { return PhysicsJointFixed::construct(a, b, Vec2(v, 0)); }},
        {"pin", [](PhysicsBody* a, PhysicsBody* b, float v) { return PhysicsJointPin::construct(a, b, Vec2(v, 0)); }},
        {"pin2", [](PhysicsBody* a, PhysicsBody* b,
                    float v) { return PhysicsJointPin::construct(a, b, Vec2::ZERO, Vec2(0, v)); }},
        {"limit", [](PhysicsBody* a, PhysicsBody* b,
                     float v) { return PhysicsJointLimit::construct(a, b, Vec2(v, 0), Vec2::ZERO); }},
        {"limit6", [](PhysicsBody* a, PhysicsBody* b,
                      float v) { return PhysicsJointLimit::construct(a, b, Vec2::ZERO, Vec2::ZERO, 0, v); }},
        {"distance", [](PhysicsBody* a, PhysicsBody* b,
                        float v) { return PhysicsJointDistance::construct(a, b, Vec2::ZERO, Vec2(v, 1)); }},
        {"spring", [](PhysicsBody* a, PhysicsBody* b,
                      float v) { return PhysicsJointSpring::construct(a, b, Vec2::ZERO, Vec2::ZERO, v, 1); }},
        {"spring damping", [](PhysicsBody* a, PhysicsBody* b,
                              float v) { return PhysicsJointSpring::construct(a, b, Vec2::ZERO, Vec2::ZERO, 10, v); }},
        {"groove", [](PhysicsBody* a, PhysicsBody* b,
                      float v) { return PhysicsJointGroove::construct(a, b, Vec2(-10, 0), Vec2(v, 0), Vec2::ZERO); }},
        {"rotary spring",
         [](PhysicsBody* a, PhysicsBody* b, float v) { return PhysicsJointRotarySpring::construct(a, b, v, 1); }},
        {"rotary limit",
         [](PhysicsBody* a, PhysicsBody* b, float v) { return PhysicsJointRotaryLimit::construct(a, b, -v, v); }},
        {"ratchet", [](PhysicsBody* a, PhysicsBody* b, float v) { return PhysicsJointRatchet::construct(a, b, 0, v); }},
        {"gear", [](PhysicsBody* a, PhysicsBody* b, float v) { return PhysicsJointGear::construct(a, b, 0, v); }},
        {"motor", [](PhysicsBody* a, PhysicsBody* b, float v) { return PhysicsJointMotor::construct(a, b, v); }},
    };
    return kinds;
}

// Numbers that are not finite, and the degenerate ones (a groove whose ends meet, a ratchet
// or gear ratio of 0), are refused by construct: an error line, no joint, and the bodies tied
// to nothing; the world then steps as before.
TEST_F(PhysicsJoints, EveryKindRefusesNumbersTheLibraryCannotTake)
{
    hang();
    steps(1);
    const float bad[] = {NAN, INFINITY, -INFINITY};
    for (const JointKind& kind : jointKinds()) {
        for (float v : bad) {
            SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(v));
            ErrorLines errors;
            EXPECT_EQ(kind.make(anchor, ball, v), nullptr);
            EXPECT_NE(errors.text().find("::construct: every number must be finite"), std::string::npos)
                << errors.text();
        }
    }
    const struct
    {
        const char* kind;
        float value;
        const char* why;
    } degenerate[] = {
        {"groove", -10, "the groove's two ends must differ"},
        {"ratchet", 0, "the ratchet must not be 0"},
        {"gear", 0, "the ratio must not be 0"},
    };
    for (const auto& d : degenerate) {
        SCOPED_TRACE(d.kind);
        for (const JointKind& kind : jointKinds()) {
            if (std::string(kind.name) != d.kind) continue;
            ErrorLines errors;
            EXPECT_EQ(kind.make(anchor, ball, d.value), nullptr);
            EXPECT_NE(errors.text().find(d.why), std::string::npos) << errors.text();
        }
    }
    EXPECT_TRUE(anchor->getJoints().empty());
    EXPECT_TRUE(ball->getJoints().empty());
    steps(30);
    EXPECT_FALSE(std::isnan(ballNode->getPositionY()));
}

// The same numbers set on a joint in the world are refused and leave its constraint as it was.
TEST_F(PhysicsJoints, SettersRefuseNumbersTheLibraryCannotTake)
{
    hang();
    auto* limit = PhysicsJointLimit::construct(anchor, ball, Vec2::ZERO, Vec2::ZERO, 0, 60);
    auto* distance = PhysicsJointDistance::construct(anchor, ball, Vec2::ZERO, Vec2::ZERO);
    auto* spring = PhysicsJointSpring::construct(anchor, ball, Vec2::ZERO, Vec2::ZERO, 10, 1);
    auto* groove = PhysicsJointGroove::construct(anchor, ball, Vec2(-10, 0), Vec2(10, 0), Vec2::ZERO);
    auto* rotarySpring = PhysicsJointRotarySpring::construct(anchor, ball, 10, 1);
    auto* rotaryLimit = PhysicsJointRotaryLimit::construct(anchor, ball, -1, 1);
    auto* ratchet = PhysicsJointRatchet::construct(anchor, ball, 0, 0.5f);
    auto* gear = PhysicsJointGear::construct(anchor, ball, 0, 2);
    auto* motor = PhysicsJointMotor::construct(anchor, ball, 1);
    for (PhysicsJoint* j : std::initializer_list<PhysicsJoint*>{limit, distance, spring, groove, rotarySpring,
                                                                rotaryLimit, ratchet, gear, motor})
        world->addJoint(j);
    steps(1);
    ASSERT_EQ(world->getJoints().size(), 9u);
    const std::vector<std::pair<const char*, std::function<void(float)>>> setters = {
        {"PhysicsJointLimit::setMin", [&](float v) { limit->setMin(v); }},
        {"PhysicsJointLimit::setMax", [&](float v) { limit->setMax(v); }},
        {"PhysicsJointLimit::setAnchr1", [&](float v) { limit->setAnchr1(Vec2(v, 0)); }},
        {"PhysicsJointLimit::setAnchr2", [&](float v) { limit->setAnchr2(Vec2(0, v)); }},
        {"PhysicsJointDistance::setDistance", [&](float v) { distance->setDistance(v); }},
        {"PhysicsJointSpring::setAnchr1", [&](float v) { spring->setAnchr1(Vec2(v, 0)); }},
        {"PhysicsJointSpring::setAnchr2", [&](float v) { spring->setAnchr2(Vec2(v, 0)); }},
        {"PhysicsJointSpring::setRestLength", [&](float v) { spring->setRestLength(v); }},
        {"PhysicsJointSpring::setStiffness", [&](float v) { spring->setStiffness(v); }},
        {"PhysicsJointSpring::setDamping", [&](float v) { spring->setDamping(v); }},
        {"PhysicsJointGroove::setGrooveA", [&](float v) { groove->setGrooveA(Vec2(v, 0)); }},
        {"PhysicsJointGroove::setGrooveB", [&](float v) { groove->setGrooveB(Vec2(v, 0)); }},
        {"PhysicsJointGroove::setAnchr2", [&](float v) { groove->setAnchr2(Vec2(v, 0)); }},
        {"PhysicsJointRotarySpring::setRestAngle", [&](float v) { rotarySpring->setRestAngle(v); }},
        {"PhysicsJointRotarySpring::setStiffness", [&](float v) { rotarySpring->setStiffness(v); }},
        {"PhysicsJointRotarySpring::setDamping", [&](float v) { rotarySpring->setDamping(v); }},
        {"PhysicsJointRotaryLimit::setMin", [&](float v) { rotaryLimit->setMin(v); }},
        {"PhysicsJointRotaryLimit::setMax", [&](float v) { rotaryLimit->setMax(v); }},
        {"PhysicsJointRatchet::setAngle", [&](float v) { ratchet->setAngle(v); }},
        {"PhysicsJointRatchet::setPhase", [&](float v) { ratchet->setPhase(v); }},
        {"PhysicsJointRatchet::setRatchet", [&](float v) { ratchet->setRatchet(v); }},
        {"PhysicsJointGear::setPhase", [&](float v) { gear->setPhase(v); }},
        {"PhysicsJointGear::setRatio", [&](float v) { gear->setRatio(v); }},
        {"PhysicsJointMotor::setRate", [&](float v) { motor->setRate(v); }},
    };
    for (const auto& setter : setters) {
        for (float v : {NAN, INFINITY}) {
            SCOPED_TRACE(setter.first);
            ErrorLines errors;
            setter.second(v);
            EXPECT_NE(errors.text().find(std::string(setter.first) + ": every number must be finite"),
                      std::string::npos)
                << errors.text();
        }
    }
    EXPECT_EQ(limit->getMax(), 60.0f);
    EXPECT_EQ(groove->getGrooveB(), Vec2(10, 0));
    {
        ErrorLines errors;
        groove->setGrooveA(Vec2(10, 0));
        ratchet->setRatchet(0);
        gear->setRatio(0);
        EXPECT_NE(errors.text().find("PhysicsJointGroove::setGrooveA: the groove's two ends must differ"),
                  std::string::npos);
        EXPECT_NE(errors.text().find("PhysicsJointRatchet::setRatchet: the ratchet must not be 0"), std::string::npos);
        EXPECT_NE(errors.text().find("PhysicsJointGear::setRatio: the ratio must not be 0"), std::string::npos);
    }
    EXPECT_EQ(groove->getGrooveA(), Vec2(-10, 0));
    EXPECT_FLOAT_EQ(ratchet->getRatchet(), 0.5f);
    EXPECT_FLOAT_EQ(gear->getRatio(), 2.0f);
    steps(60);
    EXPECT_FALSE(std::isnan(ballNode->getPositionY()));
    EXPECT_FALSE(std::isnan(ballNode->getRotation()));
}

// Two bodies of infinite mass (static or edge bodies) cannot be solved by the library, which
// aborts on them. Such a joint is refused when it is added, left out when it is set up after
// its bodies became static, and taken out of the space while a body made static leaves no
// dynamic one (back in when one is dynamic again).
TEST_F(PhysicsJoints, AJointBetweenTwoStaticBodiesIsNeverSolved)
{
    auto* edge = PhysicsBody::createEdgeBox(Size(40, 40));
    auto* wall = PhysicsBody::createBox(Size(20, 20));
    wall->setDynamic(false);
    auto* box = PhysicsBody::createBox(Size(20, 20));
    place(edge, Vec2(0, 0));
    place(wall, Vec2(100, 0));
    place(box, Vec2(200, 0));
    steps(1);
    for (const JointKind& kind : jointKinds()) {
        SCOPED_TRACE(kind.name);
        PhysicsJoint* joint = kind.make(edge, wall, 20);
        ASSERT_NE(joint, nullptr);
        ErrorLines errors;
        world->addJoint(joint);
        EXPECT_NE(errors.text().find("PhysicsWorld::addJoint: a joint between two static bodies cannot be solved"),
                  std::string::npos)
            << errors.text();
        EXPECT_EQ(joint->getWorld(), nullptr);
        steps(2);
        EXPECT_EQ(constraintsInSpace(), 0u);
    }
    // In no world, they stay tied to their bodies, which delete them when they go.
    EXPECT_EQ(edge->getJoints().size(), jointKinds().size());

    // Queued while the box moved, set up once it no longer does: left out, listed.
    for (const JointKind& kind : jointKinds()) {
        SCOPED_TRACE(kind.name);
        PhysicsJoint* joint = kind.make(wall, box, 20);
        ASSERT_NE(joint, nullptr);
        world->addJoint(joint);
        box->setDynamic(false);
        ErrorLines errors;
        steps(2);
        EXPECT_NE(errors.text().find("a joint between two static bodies cannot be solved"), std::string::npos);
        EXPECT_EQ(constraintsInSpace(), 0u);
        EXPECT_EQ(joint->getWorld(), world);
        box->setDynamic(true);
        EXPECT_EQ(constraintsInSpace(), joint->getLibraryConstraints().size());
        steps(2);
        world->removeJoint(joint, true);
    }

    // Set up between a moving and a still body; then the moving one is made static, in a
    // step's contact handler as well as between steps.
    for (const JointKind& kind : jointKinds()) {
        SCOPED_TRACE(kind.name);
        PhysicsJoint* joint = kind.make(wall, box, 20);
        world->addJoint(joint);
        steps(1);
        ASSERT_EQ(constraintsInSpace(), joint->getLibraryConstraints().size());
        ErrorLines errors;
        box->setDynamic(false);
        EXPECT_NE(errors.text().find("PhysicsBody::setDynamic: both bodies of a joint are static now"),
                  std::string::npos)
            << errors.text();
        EXPECT_EQ(constraintsInSpace(), 0u);
        steps(5);
        box->setDynamic(true);
        EXPECT_EQ(constraintsInSpace(), joint->getLibraryConstraints().size());
        steps(5);
        world->removeJoint(joint, true);
    }
    auto* pin = PhysicsJointPin::construct(wall, box, Vec2(150, 0));
    world->addJoint(pin);
    // A ball that meets a floor far from them: its contact handler makes the box static.
    auto* floor = PhysicsBody::createEdgeSegment(Vec2(-300, -200), Vec2(300, -200));
    auto* ball = PhysicsBody::createCircle(5);
    place(floor, Vec2::ZERO);
    place(ball, Vec2(-200, -150));
    floor->setContactTestBitmask(1);
    ball->setContactTestBitmask(1);
    int contacts = 0;
    auto* listener = EventListenerPhysicsContact::create();
    listener->beginHandler = [&](PhysicsContact&) {
        ++contacts;
        box->setDynamic(false); // waits for the step to end
        return true;
    };
    listen(listener);
    steps(120);
    EXPECT_GT(contacts, 0);
    EXPECT_FALSE(box->isDynamic());
    EXPECT_EQ(constraintsInSpace(), 0u);
    EXPECT_EQ(world->getJoints().size(), 1u);
}

} // namespace
} // namespace test
} // namespace talp
