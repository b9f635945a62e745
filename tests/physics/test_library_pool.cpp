// Library bodies and shapes made in blocks of their own kind: they behave as the
// library's own, sit side by side, and go back whatever the order they are freed in.
#include <chipmunk/chipmunk.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "PhysicsTestSupport.h"
#include "talp/effects/physics/PhysicsLibraryPool.h"

namespace talp {
namespace test {
namespace {

TEST(PhysicsLibraryPool, ObjectsBehaveAsTheLibrarysOwn)
{
    cpBody* body = physics::newLibraryBody(2, 50);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(cpBodyGetMass(body), 2);
    EXPECT_EQ(cpBodyGetMoment(body), 50);
    EXPECT_EQ(cpBodyGetSpace(body), nullptr);

    // Eight points: more than the library keeps inside the shape itself.
    std::vector<cpVect> octagon;
    for (int i = 0; i < 8; ++i)
        octagon.push_back(cpvforangle(i * M_PI / 4) * 10);
    cpShape* shapes[] = {
        physics::newCircleShape(body, 5, cpv(1, 2)),
        physics::newSegmentShape(body, cpv(0, 0), cpv(10, 0), 1),
        physics::newPolyShape(body, 8, octagon.data(), cpTransformIdentity, 0),
    };
    for (cpShape* s : shapes) {
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(cpShapeGetBody(s), body);
    }
    EXPECT_EQ(cpCircleShapeGetRadius(shapes[0]), 5);
    EXPECT_EQ(cpSegmentShapeGetB(shapes[1]).x, 10);
    EXPECT_EQ(cpPolyShapeGetCount(shapes[2]), 8);
    EXPECT_NEAR(cpShapeGetArea(shapes[2]), cpAreaForPoly(8, octagon.data(), 0), 1e-9);

    cpSpace* space = cpSpaceNew();
    cpSpaceAddBody(space, body);
    for (cpShape* s : shapes)
        cpSpaceAddShape(space, s);
    cpSpaceStep(space, 1.0 / 60);
    for (cpShape* s : shapes)
        cpSpaceRemoveShape(space, s);
    cpSpaceRemoveBody(space, body);
    cpSpaceFree(space);

    // Freed out of the order they were made in.
    physics::freeLibraryShape(shapes[1]);
    physics::freeLibraryShape(shapes[2]);
    physics::freeLibraryBody(body);
    physics::freeLibraryShape(shapes[0]);
    physics::freeLibraryShape(nullptr);
    physics::freeLibraryBody(nullptr);
}

TEST(PhysicsLibraryPool, BodiesMadeInARowSitSideBySide)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer build takes every block from the heap (test_allocators runs this)";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address sanitizer build takes every block from the heap (test_allocators runs this)";
#endif
#endif
    // Blocks freed by earlier tests in this process are handed out first, in whatever order
    // they came back; once they are used up, new blocks follow one another. An earlier run
    // of this case freed all it made: each run makes 3000 more.
    static size_t madeLastRun = 0;
    const size_t count = madeLastRun + 3000;
    madeLastRun = count;
    std::vector<cpBody*> bodies;
    for (size_t i = 0; i < count; ++i)
        bodies.push_back(physics::newLibraryBody(1, 1));
    std::map<intptr_t, int> strides;
    for (size_t i = bodies.size() - 1000; i < bodies.size(); ++i)
        ++strides[reinterpret_cast<intptr_t>(bodies[i]) - reinterpret_cast<intptr_t>(bodies[i - 1])];
    const auto common = std::max_element(strides.begin(), strides.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_GT(common->first, 0);
    EXPECT_LT(common->first, 1024);
    // Only a new chunk breaks the run.
    EXPECT_GE(common->second, 950);

    // Every other one freed and made again: the gaps are filled before new memory is taken.
    for (size_t i = 0; i < bodies.size(); i += 2)
        physics::freeLibraryBody(bodies[i]);
    for (size_t i = 0; i < bodies.size(); i += 2)
        bodies[i] = physics::newLibraryBody(1, 1);
    EXPECT_EQ(std::set<cpBody*>(bodies.begin(), bodies.end()).size(), bodies.size());
    for (cpBody* b : bodies)
        physics::freeLibraryBody(b);
}

class PhysicsLibraryObjects : public PhysicsFixture
{
};

// Bodies of every kind come and go while others stay, also from inside a step.
TEST_F(PhysicsLibraryObjects, BodiesOfEveryKindComeAndGo)
{
    const Vec2 chain[] = {Vec2(-100, 50), Vec2(-100, 0), Vec2(100, 0), Vec2(100, 50)};
    const Vec2 triangle[] = {Vec2(0, 0), Vec2(10, 0), Vec2(5, 8)};
    // Held here, so a node taken out by the listener is still there to be taken out again.
    Vector<Node*> nodes;
    nodes.pushBack(place(PhysicsBody::createEdgeChain(chain, 4), Vec2::ZERO));
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 30; ++i) {
            PhysicsBody* body = i % 3 == 0   ? PhysicsBody::createCircle(3)
                                : i % 3 == 1 ? PhysicsBody::createBox(Size(6, 6))
                                             : PhysicsBody::createPolygon(triangle, 3);
            nodes.pushBack(place(body, Vec2(-80 + i * 5.0f, 20 + round * 10.0f)));
        }
        steps(10);
        // A listener takes one body out while the space steps.
        auto* listener = EventListenerPhysicsContact::create();
        bool removed = false;
        listener->beginHandler = [&](PhysicsContact& contact) {
            if (!removed) {
                contact.getShapeA()->getBody()->getNode()->removeFromParent();
                removed = true;
            }
            return true;
        };
        for (Node* n : nodes)
            if (n->getPhysicsBody()) n->getPhysicsBody()->setContactTestBitmask(1);
        listen(listener);
        steps(20);
        dispatcher()->removeEventListener(listener);
        listeners.clear();
        // Every other one leaves.
        for (ssize_t i = 1; i < nodes.size(); i += 2)
            nodes.at(i)->removeFromParent();
        steps(5);
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        nodes = scene->getChildren();
    }
    EXPECT_FALSE(world->getAllBodies().empty());
    for (PhysicsBody* body : world->getAllBodies())
        EXPECT_TRUE(inSpace(world, body));
}

} // namespace
} // namespace test
} // namespace talp
