// 2,000 boxes falling into a walled pit: milliseconds per step of a scene with
// physics against the same pile built directly in the physics library.
#include <benchmark/benchmark.h>

#include <chipmunk/chipmunk.h>

#include <cstdio>
#include <unistd.h>
#include <vector>

#include "talp/effects/physics/PhysicsBody.h"
#include "talp/effects/physics/PhysicsScene.h"
#include "talp/effects/physics/PhysicsWorld.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Node.h"
#include "talp/scene/Scene.h"

namespace {

// A debug build of the library prints a banner on stdout at its first space, which would
// break --benchmark_format=json: that first space is made here, before any output, with
// stdout sent to stderr.
const bool kBannerOnStderr = [] {
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    if (saved < 0) return false;
    dup2(STDERR_FILENO, STDOUT_FILENO);
    cpSpaceFree(cpSpaceNew());
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return true;
}();

constexpr int kBodies = 2000;
constexpr int kColumns = 40;
constexpr float kBox = 10.0f;
constexpr float kStep = 1.0f / 60.0f;
// Every run simulates the same stretch of the pile's life: falling, then settling.
constexpr int kSteps = 300;

talp::Vec2 startOf(int i)
{
    // Staggered rows so the pile tumbles instead of standing in columns.
    const int row = i / kColumns;
    const int column = i % kColumns;
    return talp::Vec2(-220.0f + column * 11.0f + (row % 2) * 3.0f, 20.0f + row * 11.0f);
}

// Contact points the space holds at the end (each counted from both its bodies): the two
// piles do the same work only if they end with about as many.
int contactPoints(cpSpace* space)
{
    int count = 0;
    cpSpaceEachBody(
        space,
        [](cpBody* body, void* data) {
            cpBodyEachArbiter(
                body, [](cpBody*, cpArbiter* arb, void* d) { *static_cast<int*>(d) += cpArbiterGetCount(arb); }, data);
        },
        &count);
    return count;
}

const talp::Vec2 kPit[] = {talp::Vec2(-250, 1000), talp::Vec2(-250, 0), talp::Vec2(250, 0), talp::Vec2(250, 1000)};

void BM_ScenePile(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        talp::Scene* scene = talp::createSceneWithPhysics();
        scene->retain();
        talp::PhysicsWorld* world = scene->getPhysicsWorld();
        auto* pitNode = talp::Node::create();
        pitNode->addComponent(talp::PhysicsBody::createEdgeChain(kPit, 4));
        scene->addChild(pitNode);
        for (int i = 0; i < kBodies; ++i) {
            auto* node = talp::Node::create();
            node->setPosition(startOf(i));
            node->addComponent(talp::PhysicsBody::createBox(talp::Size(kBox, kBox)));
            scene->addChild(node);
        }
        // A step of no time only brings the bodies in, as the library pile has them before
        // its first step.
        world->update(0.0f, false);
        state.ResumeTiming();

        for (int s = 0; s < kSteps; ++s)
            world->update(kStep, false);

        state.PauseTiming();
        state.counters["contacts"] = contactPoints(world->getLibrarySpace());
        scene->release();
        talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        state.ResumeTiming();
    }
    state.counters["per_step"] = benchmark::Counter(static_cast<double>(kSteps) * state.iterations(),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LibraryPile(benchmark::State& state)
{
    const double mass = 0.1 * kBox * kBox;
    const cpVect verts[] = {cpv(-kBox / 2, -kBox / 2), cpv(-kBox / 2, kBox / 2), cpv(kBox / 2, kBox / 2),
                            cpv(kBox / 2, -kBox / 2)};
    const double moment = cpMomentForPoly(mass, 4, verts, cpvzero, 0);
    for (auto _ : state) {
        state.PauseTiming();
        cpSpace* space = cpSpaceNew();
        cpSpaceSetGravity(space, cpv(0, -98));
        cpBody* edge = cpSpaceAddBody(space, cpBodyNewKinematic());
        std::vector<cpShape*> shapes;
        std::vector<cpBody*> bodies{edge};
        for (int i = 0; i < 3; ++i) {
            cpShape* s = cpSpaceAddShape(
                space, cpSegmentShapeNew(edge, cpv(kPit[i].x, kPit[i].y), cpv(kPit[i + 1].x, kPit[i + 1].y), 1));
            cpShapeSetElasticity(s, 0.5);
            cpShapeSetFriction(s, 0.5);
            shapes.push_back(s);
        }
        for (int i = 0; i < kBodies; ++i) {
            cpBody* b = cpSpaceAddBody(space, cpBodyNew(mass, moment));
            const talp::Vec2 at = startOf(i);
            cpBodySetPosition(b, cpv(at.x, at.y));
            cpShape* s = cpSpaceAddShape(space, cpPolyShapeNew(b, 4, verts, cpTransformIdentity, 0));
            cpShapeSetElasticity(s, 0.5);
            cpShapeSetFriction(s, 0.5);
            bodies.push_back(b);
            shapes.push_back(s);
        }
        state.ResumeTiming();

        for (int s = 0; s < kSteps; ++s)
            cpSpaceStep(space, kStep);

        state.PauseTiming();
        state.counters["contacts"] = contactPoints(space);
        for (cpShape* s : shapes) {
            cpSpaceRemoveShape(space, s);
            cpShapeFree(s);
        }
        for (cpBody* b : bodies) {
            cpSpaceRemoveBody(space, b);
            cpBodyFree(b);
        }
        cpSpaceFree(space);
        state.ResumeTiming();
    }
    state.counters["per_step"] = benchmark::Counter(static_cast<double>(kSteps) * state.iterations(),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_ScenePile)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LibraryPile)->Unit(benchmark::kMillisecond)->Iterations(2);
