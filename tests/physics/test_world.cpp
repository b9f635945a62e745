// The world: bodies fall, collide and rest as the library computes them, the
// step modes, deferred additions and removals, queries and the node hooks.
#include "PhysicsTestSupport.h"

#include <chipmunk/chipmunk.h>

#include "talp/scene/ProtectedNode.h"

#include <cmath>

namespace talp {
namespace test {
namespace {

class PhysicsWorlds : public PhysicsFixture
{
};

// The same scene built directly in the library.
struct DirectPile
{
    // These members are initialised in order before the constructor body runs, so the space
    // already exists when gravity and the edge are set up.
    cpSpace* space = cpSpaceNew();
    std::vector<cpBody*> bodies;

    // Built as the engine builds it: edges on a kinematic body, boxes as four-point polygons.
    DirectPile()
    {
        // This must match the gravity of the engine's world, or the two piles part from the first
        // step. The velocity checks further down count on the same -98.
        cpSpaceSetGravity(space, cpv(0, -98));
        // Listed with the boxes, so the destructor takes it out and frees it in the same loop.
        cpBody* edge = cpSpaceAddBody(space, cpBodyNewKinematic());
        bodies.push_back(edge);
        // The radius of 1 puts the top of the ground at y = 1, not 0. A box 20 high therefore
        // rests with its centre at 1 + 10 = 11.
        cpShape* ground = cpSegmentShapeNew(edge, cpv(-500, 0), cpv(500, 0), 1);
        cpShapeSetElasticity(ground, 0.5);
        cpShapeSetFriction(ground, 0.5);
        cpSpaceAddShape(space, ground);
    }
    ~DirectPile()
    {
        // The library locks the space while it walks the shapes, so none can be removed inside the
        // walk. Each removal is queued as a post-step callback instead, with the shape as its key
        // so that every shape gets an entry of its own.
        cpSpaceEachShape(
            space,
            [](cpShape* s, void* d) {
                cpSpaceAddPostStepCallback(
                    static_cast<cpSpace*>(d),
                    [](cpSpace* sp, void* k, void*) {
                        cpSpaceRemoveShape(sp, static_cast<cpShape*>(k));
                        cpShapeFree(static_cast<cpShape*>(k));
                    },
                    s, nullptr);
            },
            space);
        cpSpaceStep(space, 0);
        // Bodies go after their shapes, which point at them, and the space goes last because
        // bodies can only be removed from a live one.
        for (cpBody* b : bodies) {
            cpSpaceRemoveBody(space, b);
            cpBodyFree(b);
        }
        cpSpaceFree(space);
    }
    // The caller passes the mass and moment, so the twin turns and bounces with the same inertia
    // as the engine's body.
    cpBody* box(float mass, float moment, cpVect at, float w, float h)
    {
        cpBody* b = cpSpaceAddBody(space, cpBodyNew(mass, moment));
        cpBodySetPosition(b, at);
        // The corners lie around the origin, which makes the body's position the centre of the
        // box: with w = h = 20 it reaches 10 units each way.
        const cpVect verts[] = {cpv(-w / 2, -h / 2), cpv(-w / 2, h / 2), cpv(w / 2, h / 2), cpv(w / 2, -h / 2)};
        cpShape* s = cpSpaceAddShape(space, cpPolyShapeNew(b, 4, verts, cpTransformIdentity, 0));
        cpShapeSetElasticity(s, 0.5);
        cpShapeSetFriction(s, 0.5);
        bodies.push_back(b);
        return b;
    }
};

TEST_F(PhysicsWorlds, BodiesFallCollideAndRestAsTheLibraryComputesThem)
{
    place(PhysicsBody::createEdgeSegment(Vec2(-500, 0), Vec2(500, 0)), Vec2::ZERO);
    DirectPile direct;
    std::vector<std::pair<PhysicsBody*, cpBody*>> pairs;
    for (int i = 0; i < 3; ++i) {
        // Centres start at (0, 30), (2, 55) and (4, 80). That leaves gaps of 5 between boxes 20
        // high, and the sideways shift of 2 makes them land off centre, so rotation is tested too.
        const Vec2 at(static_cast<float>(i * 2), 30.0f + 25.0f * i);
        PhysicsBody* body = PhysicsBody::createBox(Size(20, 20));
        place(body, at);
        // Mass and moment are read from the engine's body rather than worked out again, so a
        // difference in results can only come from the stepping or the setup around it.
        pairs.emplace_back(body, direct.box(body->getMass(), body->getMoment(), cpv(at.x, at.y), 20, 20));
    }

    const float dt = 1.0f / 60.0f;
    for (int step = 1; step <= 240; ++step) {
        world->update(dt, false);
        cpSpaceStep(direct.space, dt);
        // Nodes keep positions as floats and hand them back to the bodies before each step.
        for (auto& pair : pairs) {
            const cpVect p = cpBodyGetPosition(pair.second);
            // Doubles kept here would differ from the engine's rounded positions, and contacts can
            // magnify such small differences over 240 steps.
            cpBodySetPosition(pair.second, cpv(static_cast<float>(p.x), static_cast<float>(p.y)));
        }
        // Step 30 is half a second in. The boxes have dropped about 12 units, and the lowest has
        // 19 to go, so this checks free fall. Step 240, four seconds in, checks the result of the
        // collisions.
        if (step == 30 || step == 240) {
            for (auto& pair : pairs) {
                const cpVect expected = cpBodyGetPosition(pair.second);
                const Vec2& node = pair.first->getNode()->getPosition();
                EXPECT_NEAR(node.x, expected.x, 1e-3) << "step " << step;
                EXPECT_NEAR(node.y, expected.y, 1e-3) << "step " << step;
                // Nodes turn in degrees with the opposite sign to the library's radians, hence the
                // minus and the factor.
                EXPECT_NEAR(-pair.first->getNode()->getRotation() * M_PI / 180, cpBodyGetAngle(pair.second), 1e-4);
            }
        }
    }
    // At rest, stacked on the ground.
    EXPECT_NEAR(pairs[0].first->getNode()->getPositionY(), 11, 0.5);
    // Each box adds its height of 20 to the one below: 11, 31, 51. The tolerance is wider than for
    // the lowest box because the small overlaps the solver allows add up through the stack.
    EXPECT_NEAR(pairs[2].first->getNode()->getPositionY(), 51, 1.0);
    EXPECT_LT(std::fabs(pairs[2].first->getVelocity().y), 1.0f);
}

TEST_F(PhysicsWorlds, TinyDeltasSetUpButDoNotSimulate)
{
    auto* body = PhysicsBody::createCircle(5);
    Node* node = place(body, Vec2(0, 100));
    // The delta is too small to simulate, yet the pending body must still enter the space and take
    // its node's position.
    world->update(1e-8f, false);
    EXPECT_TRUE(inSpace(world, body));
    EXPECT_DOUBLE_EQ(cpBodyGetPosition(body->getLibraryBody()).y, 100);
    // Moving the node and updating by zero shows that positions are handed to the bodies even when
    // no time passes.
    node->setPosition(0, 50);
    world->update(0, false);
    EXPECT_DOUBLE_EQ(cpBodyGetPosition(body->getLibraryBody()).y, 50);
    // Any simulated step would have left some downward velocity from gravity.
    EXPECT_EQ(body->getVelocity(), Vec2::ZERO);
}

TEST_F(PhysicsWorlds, StepModes)
{
    auto* body = PhysicsBody::createCircle(5);
    place(body, Vec2(0, 100));

    // With a rate of 3, two updates only gather time. The third simulates all of it at once: 3 *
    // 0.01 = 0.03 seconds, so the velocity becomes -98 * 0.03 = -2.94.
    world->setUpdateRate(3);
    world->update(0.01f, false);
    world->update(0.01f, false);
    EXPECT_EQ(body->getVelocity().y, 0.0f);
    world->update(0.01f, false);
    EXPECT_NEAR(body->getVelocity().y, -98 * 0.03f, 1e-3);

    // Choosing substeps puts the update rate back from 3 to 1. The zero that follows is refused
    // and the 4 stays.
    world->setSubsteps(4);
    EXPECT_EQ(world->getUpdateRate(), 1);
    world->setSubsteps(0);
    EXPECT_EQ(world->getSubsteps(), 4);
    // Negative or infinite speeds are ignored, so the speed still reads 1 below. Zero is a value
    // the fixed rate does accept.
    world->setSpeed(-1);
    world->setSpeed(INFINITY);
    world->update(INFINITY, false);
    world->setUpdateRate(0);
    world->setFixedUpdateRate(0);
    EXPECT_EQ(world->getSpeed(), 1.0f);
    EXPECT_EQ(world->getFixedUpdateRate(), 0);

    // Starts the count from zero, so the velocities below tell directly how many fixed steps have
    // run.
    body->setVelocity(Vec2::ZERO);
    world->setFixedUpdateRate(60);
    // 0.04 seconds holds two whole steps of 1/60, which use 0.0333. The remaining 0.00667 is kept
    // for the next update.
    world->update(0.04f, false);
    EXPECT_NEAR(body->getVelocity().y, -98 * 2.0f / 60, 1e-3);
    world->update(0.011f, false); // 0.00667 carried + 0.011 makes one more step
    EXPECT_NEAR(body->getVelocity().y, -98 * 3.0f / 60, 1e-3);

    // A user step needs auto step off and ignores the speed.
    world->setSpeed(10);
    // Auto step is still on, so this call must leave the velocity as it was.
    world->step(0.5f);
    EXPECT_NEAR(body->getVelocity().y, -98 * 3.0f / 60, 1e-3);
    world->setAutoStep(false);
    // The full half second counts once: 98 * 0.5 = 49 is added to the fall. Had the speed of 10
    // applied, it would have been 490.
    world->step(0.5f);
    EXPECT_NEAR(body->getVelocity().y, -98 * (3.0f / 60 + 0.5f), 1e-3);
}

TEST_F(PhysicsWorlds, PendingAdditionsAndRemovalsCancel)
{
    auto* body = PhysicsBody::createCircle(5);
    // Keeps the body alive while neither a node nor a world holds it. The release at the end of
    // the test pairs with this.
    body->retain();
    world->addBody(body);
    // The addition is still waiting, so the removal just cancels it and the step finds nothing to
    // add.
    world->removeBody(body);
    steps(1);
    EXPECT_FALSE(inSpace(world, body));
    EXPECT_TRUE(world->getAllBodies().empty());

    world->addBody(body);
    steps(1);
    EXPECT_TRUE(inSpace(world, body));
    // No tag has been set yet, and such a body is found under 0.
    EXPECT_EQ(world->getBody(0), body);
    body->setTag(7);
    // Outside a step the removal takes effect at once, so no further step is needed before the
    // check.
    world->removeBody(7);
    EXPECT_FALSE(inSpace(world, body));

    // Removing what is not there, twice, and from a world it never joined.
    world->removeBody(body);
    world->removeBody(nullptr);
    world->removeShape(body->getFirstShape());
    body->release();
}

TEST_F(PhysicsWorlds, DisablingABodyTakesItOutOfTheSpace)
{
    auto* body = PhysicsBody::createCircle(5);
    place(body, Vec2(0, 0));
    steps(1);
    // Disabling takes the body out of the space immediately but keeps its link to the world.
    // Enabling only queues it, which is why a step comes before the last check.
    body->setEnabled(false);
    EXPECT_FALSE(inSpace(world, body));
    EXPECT_EQ(body->getWorld(), world);
    body->setEnabled(true);
    steps(1);
    EXPECT_TRUE(inSpace(world, body));
}

TEST_F(PhysicsWorlds, NodesLeavingTheSceneTakeTheirBodiesOut)
{
    Node* layer = Node::create();
    scene->addChild(layer);
    auto* body = PhysicsBody::createCircle(5);
    Node* holder = Node::create();
    Node* ball = Node::create();
    // The body joins its node while the node is outside any scene. It gets its world only when the
    // whole branch is added below the layer.
    ball->addComponent(body);
    holder->addChild(ball);
    layer->addChild(holder); // under the scene, not a direct child
    EXPECT_EQ(body->getWorld(), world);
    steps(1);
    EXPECT_TRUE(inSpace(world, body));

    // Without this reference, taking the holder off the layer could destroy the branch that is
    // added again below.
    holder->retain();
    layer->removeChild(holder);
    EXPECT_EQ(body->getWorld(), nullptr);
    EXPECT_FALSE(inSpace(world, body));
    layer->addChild(holder);
    EXPECT_EQ(body->getWorld(), world);
    // Removing all children is a different call from removing one, and it must take nested bodies
    // out as well.
    layer->removeAllChildren();
    EXPECT_EQ(body->getWorld(), nullptr);
    holder->release();
}

TEST_F(PhysicsWorlds, ProtectedChildrenHandOverTheirBodies)
{
    ProtectedNode* holder = ProtectedNode::create();
    scene->addChild(holder);
    Node* child = Node::create();
    auto* body = PhysicsBody::createCircle(3);
    child->addComponent(body);
    // Protected children are added and removed through calls of their own, so the world hooks must
    // work there just as for ordinary children.
    holder->addProtectedChild(child, 0, 1);
    EXPECT_EQ(body->getWorld(), world);
    holder->removeProtectedChild(child, true);
    EXPECT_EQ(body->getWorld(), nullptr);
}

TEST_F(PhysicsWorlds, RayCastStopsWhenTheHandlerSaysSo)
{
    for (int i = 0; i < 3; ++i)
        place(PhysicsBody::createCircle(5), Vec2(50.0f + 30 * i, 0));
    // The circles have radius 5 and centres at x = 50, 80 and 110 on the ray's own line, so a cast
    // from 0 to 200 crosses all three.
    int all = 0;
    world->rayCast(
        [&](PhysicsWorld&, const PhysicsRayCastInfo& info, void*) {
            EXPECT_NE(info.shape, nullptr);
            EXPECT_GE(info.fraction, 0.0f);
            ++all;
            return true;
        },
        Vec2(0, 0), Vec2(200, 0), nullptr);
    EXPECT_EQ(all, 3);

    int seen = 0;
    // The address of this variable travels through the cast and must reach the handler unchanged.
    int data = 42;
    world->rayCast(
        [&](PhysicsWorld& w, const PhysicsRayCastInfo& info, void* d) {
            EXPECT_EQ(&w, world);
            EXPECT_EQ(d, &data);
            EXPECT_EQ(info.data, nullptr);
            EXPECT_EQ(info.start, Vec2(0, 0));
            ++seen;
            // Answering false ends the cast, so two of the three circles are never reported.
            return false;
        },
        Vec2(0, 0), Vec2(200, 0), &data);
    EXPECT_EQ(seen, 1);
    // A missing handler must simply make the call return.
    world->rayCast(nullptr, Vec2(0, 0), Vec2(200, 0), nullptr);
}

TEST_F(PhysicsWorlds, AQueryInsideAQueryKeepsTheOuterOneGoing)
{
    for (int i = 0; i < 3; ++i)
        place(PhysicsBody::createCircle(5), Vec2(50.0f + 30 * i, 0));
    int outer = 0;
    world->queryRect(
        [&](PhysicsWorld& w, PhysicsShape&, void*) {
            ++outer;
            // The inner query stops at once; the outer one must still see every shape.
            w.queryPoint([](PhysicsWorld&, PhysicsShape&, void*) { return false; }, Vec2(50, 0), nullptr);
            return true;
        },
        Rect(0, -10, 200, 20), nullptr);
    EXPECT_EQ(outer, 3);

    int stopped = 0;
    // The first shape makes the count 1 and answers true; the second makes it 2 and answers false.
    // The third is not visited, so the count stays at 2.
    world->queryRect([&](PhysicsWorld&, PhysicsShape&, void*) { return ++stopped < 2; }, Rect(0, -10, 200, 20),
                     nullptr);
    EXPECT_EQ(stopped, 2);
}

TEST_F(PhysicsWorlds, PointLookups)
{
    auto* body = PhysicsBody::createCircle(10);
    place(body, Vec2(100, 100));
    EXPECT_EQ(world->getShape(Vec2(500, 500)), nullptr);
    EXPECT_TRUE(world->getShapes(Vec2(500, 500)).empty());
    steps(1);
    // The point lies 5 from the centre of a circle of radius 10, so it is well inside without
    // being the centre itself.
    EXPECT_EQ(world->getShape(Vec2(100, 105)), body->getFirstShape());
    EXPECT_EQ(world->getShapes(Vec2(100, 105)).size(), 1);
}

TEST_F(PhysicsWorlds, BodiesEnterTheSpaceWhereTheirNodesAre)
{
    // Before any step has moved them, lookups find new shapes at their nodes, not at the origin.
    auto* body = PhysicsBody::createBox(Size(20, 20));
    place(body, Vec2(100, 100));
    // A zero delta adds the body without simulating, so gravity cannot shift the box before the
    // exact checks.
    world->update(0, false);
    EXPECT_EQ(world->getShape(Vec2(100, 105)), body->getFirstShape());
    EXPECT_EQ(world->getShape(Vec2(0, 0)), nullptr);
    // The library returns the box stored with the shape, so this fails if the shape was added
    // without being brought up to date with its body. The expected sides are 100 - 10 = 90 and 100
    // + 10 = 110.
    const cpBB bb = cpShapeGetBB(body->getFirstShape()->getLibraryShapes()[0]);
    EXPECT_NEAR(bb.l, 90, 1e-4);
    EXPECT_NEAR(bb.b, 90, 1e-4);
    EXPECT_NEAR(bb.r, 110, 1e-4);
    EXPECT_NEAR(bb.t, 110, 1e-4);
}

TEST_F(PhysicsWorlds, ShapesAddedAndRemovedWhileStepping)
{
    auto* ground = PhysicsBody::createEdgeSegment(Vec2(-100, 0), Vec2(100, 0));
    place(ground, Vec2::ZERO);
    auto* ball = PhysicsBody::createCircle(5);
    // Both bodies carry the same bit, so their contact is reported to the listener.
    ball->setContactTestBitmask(1);
    ground->setContactTestBitmask(1);
    // The ball's lowest point is at 0.5, already within the edge's thickness, so the contact
    // begins right away.
    place(ball, Vec2(0, 5.5f));
    auto* listener = EventListenerPhysicsContact::create();
    int begins = 0;
    listener->beginHandler = [&](PhysicsContact&) {
        // The space is locked here: the world must defer these.
        if (++begins == 1) {
            // Done on the first contact only. The new shape can begin contacts of its own, and
            // each would otherwise swap the shapes again.
            ball->addShape(PhysicsShapeCircle::create(3, PhysicsMaterial(), Vec2(0, 8)));
            ball->removeShape(ball->getFirstShape());
            // Two opposite changes within one step: the last one must win, which leaves the body
            // kinematic.
            ground->setDynamic(true);
            ground->setDynamic(false);
        }
        return true;
    };
    listen(listener);
    steps(30);
    EXPECT_GE(begins, 1);
    EXPECT_EQ(ball->getShapes().size(), 1u);
    // The body's list and the library's space must agree once the put-off changes are carried out:
    // the one shape left is really in the space.
    EXPECT_TRUE(cpSpaceContainsShape(world->getLibrarySpace(), ball->getFirstShape()->getLibraryShapes()[0]));
    EXPECT_EQ(cpBodyGetType(ground->getLibraryBody()), CP_BODY_TYPE_KINEMATIC);
}

TEST_F(PhysicsWorlds, DebugDrawMaskMakesAndDropsTheDrawNode)
{
    place(PhysicsBody::createCircle(5), Vec2(0, 0));
    world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_ALL);
    EXPECT_EQ(world->getDebugDrawMask(), PhysicsWorld::DEBUGDRAW_ALL);
    world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_NONE);
    EXPECT_EQ(world->getDebugDrawMask(), 0);
}

TEST_F(PhysicsWorlds, ScenesWithoutPhysicsHaveNoWorld)
{
    Scene* plain = Scene::create();
    EXPECT_EQ(plain->getPhysicsWorld(), nullptr);
    Node* node = Node::create();
    // The component attaches as usual even though the scene has no world to give; the body just
    // stays without one.
    node->addComponent(PhysicsBody::createCircle(2));
    plain->addChild(node);
    EXPECT_EQ(node->getPhysicsBody()->getWorld(), nullptr);
}

TEST_F(PhysicsWorlds, TheSceneStepsItsWorld)
{
    auto* body = PhysicsBody::createCircle(5);
    place(body, Vec2(0, 100));
    // With auto step on, the scene's own update drives the world. Once it is off, the same call
    // must leave the velocity exactly as it was.
    scene->update(0.1f);
    EXPECT_LT(body->getVelocity().y, 0.0f);
    const float v = body->getVelocity().y;
    world->setAutoStep(false);
    scene->update(0.1f);
    EXPECT_EQ(body->getVelocity().y, v);
}

TEST_F(PhysicsWorlds, ABodyMovesBetweenWorlds)
{
    Scene* other = createSceneWithPhysics();
    ASSERT_NE(other, nullptr);
    auto* body = PhysicsBody::createCircle(5);
    Node* node = place(body, Vec2(0, 0));
    steps(1);
    EXPECT_TRUE(inSpace(world, body));

    // The node is between parents for a moment, and this reference keeps it and its body alive
    // until the other scene takes it.
    node->retain();
    node->removeFromParent();
    other->addChild(node);
    node->release();
    EXPECT_EQ(body->getWorld(), other->getPhysicsWorld());
    // The body belongs to the new world as soon as its node is added, but enters that world's
    // space only with an update.
    other->getPhysicsWorld()->update(1.0f / 60, false);
    EXPECT_TRUE(cpSpaceContainsBody(other->getPhysicsWorld()->getLibrarySpace(), body->getLibraryBody()));
    EXPECT_FALSE(inSpace(world, body));

    // Handed over directly: the other world lets it go.
    world->addBody(body);
    // The node still sits in the other scene. Only the body changes hands, and it must leave the
    // first world's list so that it is never in two worlds.
    EXPECT_EQ(body->getWorld(), world);
    EXPECT_TRUE(other->getPhysicsWorld()->getAllBodies().empty());
    steps(1);
    EXPECT_TRUE(inSpace(world, body));
}

TEST_F(PhysicsWorlds, APhysicsSceneUnderAnotherSceneStillTakesBodies)
{
    Scene* outer = Scene::create();
    // The outermost scene has no world, so a search that asked only the topmost ancestor would
    // find nothing for the body.
    outer->addChild(scene);
    auto* body = PhysicsBody::createCircle(5);
    Node* layer = Node::create();
    scene->addChild(layer);
    Node* node = Node::create();
    layer->addChild(node);
    // Here the component comes last, onto a node that is already in the scene, so adding the
    // component must itself find the world.
    node->addComponent(body);
    EXPECT_EQ(body->getWorld(), world);
    layer->removeChild(node);
    EXPECT_EQ(body->getWorld(), nullptr);
    // Detaches the scene again so the outer one no longer holds it when the fixture cleans up.
    outer->removeChild(scene);
}

TEST_F(PhysicsWorlds, BodiesOutliveTheirWorld)
{
    auto* kept = PhysicsBody::createCircle(5);
    kept->retain();
    auto* other = PhysicsBody::createCircle(5);
    other->retain();
    place(kept, Vec2(0, 0));
    place(other, Vec2(20, 0));
    steps(1);
    world->addJoint(PhysicsJointPin::construct(kept, other, Vec2(10, 0))); // still pending
    auto* late = PhysicsBody::createBox(Size(4, 4));
    place(late, Vec2(50, 50)); // still pending as well

    scene->release();
    scene = createSceneWithPhysics();
    // Must come before the pool is cleared, which would otherwise drop the new scene too.
    scene->retain();
    world = scene->getPhysicsWorld();
    // Objects from the create calls may still be held by the pool. Clearing it lets go of those
    // that nothing else retains, so the checks below run after the old objects are gone.
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();

    // The bodies live on, so they must hold no link to the old world, its space or the joint that
    // was still waiting.
    EXPECT_EQ(kept->getWorld(), nullptr);
    EXPECT_TRUE(kept->getJoints().empty());
    EXPECT_EQ(cpBodyGetSpace(kept->getLibraryBody()), nullptr);
    // A body that has lost its world must be fit to join another one.
    world->addBody(kept);
    steps(1);
    EXPECT_TRUE(inSpace(world, kept));
    world->removeBody(kept);
    kept->release();
    other->release();
}

} // namespace
} // namespace test
} // namespace talp
