// The particle simulation: emission and duration clocks, particle initialisation and
// its random draws, gravity and radius motion, interpolation, swap-removal, reset,
// stop, auto-removal, position types and blending choices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "ParticleTestSupport.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"

using namespace talp;
using talp::test::particleFixtureDir;
using talp::test::RecordingSystem;

namespace {

// One particle's worth of parameters without any variance.
RecordingSystem* quietSystem(int total)
{
    // No emission rate is set, so nothing appears until a test sets one or calls addParticle
    // itself. Equal start and end values keep colour and size constant, and the life of 10 s
    // outlasts the steps of most cases.
    RecordingSystem* s = RecordingSystem::create(total);
    // Needed because a fresh system has duration 0 and would go inactive at its first emitting
    // step.
    s->setDuration(ParticleSystem::DURATION_INFINITY);
    s->setLife(10.0f);
    s->setStartColor(Color4F(1, 1, 1, 1));
    s->setEndColor(Color4F(1, 1, 1, 1));
    s->setStartSize(4.0f);
    s->setEndSize(4.0f);
    return s;
}

} // namespace

class ParticleSystemTest : public talp::test::ParticleTest
{
};

TEST_F(ParticleSystemTest, InitialisationSetsTheDocumentedDefaults)
{
    ParticleSystem* s = ParticleSystem::createWithTotalParticles(12);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getTotalParticles(), 12);
    EXPECT_EQ(s->getAllocatedParticles(), 12);
    EXPECT_EQ(s->getParticleCount(), 0);
    EXPECT_TRUE(s->isActive());
    EXPECT_EQ(s->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED);
    EXPECT_EQ(s->getPositionType(), ParticleSystem::PositionType::FREE);
    EXPECT_EQ(s->getEmitterMode(), ParticleSystem::Mode::GRAVITY);
    EXPECT_FALSE(s->isAutoRemoveOnFinish());
    EXPECT_EQ(s->getYCoordFlipped(), 1);
    EXPECT_EQ(s->getEmissionRate(), 0.0f);

    // A negative total is refused with null, while 0 gives a valid system that has no slot to emit
    // into.
    EXPECT_EQ(ParticleSystem::createWithTotalParticles(-3), nullptr);
    ParticleSystem* empty = ParticleSystem::createWithTotalParticles(0);
    ASSERT_NE(empty, nullptr);
    empty->setEmissionRate(100);
    empty->update(1.0f);
    EXPECT_EQ(empty->getParticleCount(), 0);
}

TEST_F(ParticleSystemTest, EmissionFollowsTheRateAndKeepsTheRemainder)
{
    RecordingSystem* s = quietSystem(100);
    s->setEmissionRate(10.0f);
    s->update(0.25f);
    EXPECT_EQ(s->getParticleCount(), 2) << "0.25 s exceeds 0.1 twice, 0.05 left";
    int previous = 2;
    // The remainder makes the steps uneven: 0.05 + 0.25 = 0.30 sits right on a multiple of the 0.1
    // interval, so rounding decides between two and three particles.
    for (int step = 0; step < 7; ++step) {
        s->update(0.25f);
        const int emitted = s->getParticleCount() - previous;
        EXPECT_TRUE(emitted == 2 || emitted == 3) << "step " << step << " emitted " << emitted;
        previous = s->getParticleCount();
    }
    // Eight steps make 2.0 s, or 20 intervals; the last one may still be pending through rounding.
    EXPECT_GE(s->getParticleCount(), 19);
    EXPECT_LE(s->getParticleCount(), 20);
    // After eight updates the sizes still match, so the recorded list describes the latest update
    // and does not pile up.
    EXPECT_EQ(static_cast<int>(s->positions.size()), s->getParticleCount());
}

TEST_F(ParticleSystemTest, AFullPoolEarnsNoEmissionCredit)
{
    RecordingSystem* s = quietSystem(2);
    s->setEmissionRate(10.0f);
    // Two intervals fill the pool and leave 0.05 s on the emission counter, which the steps below
    // build on.
    s->update(0.25f);
    ASSERT_EQ(s->getParticleCount(), 2);
    s->update(5.0f); // full: the counter must not run
    ASSERT_EQ(s->getParticleCount(), 2);

    s->getParticles()[0].timeToLive = 0.001f;
    // The pool is still full when emission is considered, and the particle dies later in the same
    // step, so this step earns no credit.
    s->update(0.01f);
    EXPECT_EQ(s->getParticleCount(), 1);
    // The counter now stands at 0.05 + 0.01 = 0.06, short of the 0.1 interval. Had it run during
    // the 5 s above, the slot would be refilled here.
    s->update(0.01f);
    EXPECT_EQ(s->getParticleCount(), 1) << "the freed slot is refilled at the normal rate, not in a burst";
    // 0.06 + 0.05 = 0.11 passes the interval, and one particle is emitted.
    s->update(0.05f);
    EXPECT_EQ(s->getParticleCount(), 2);
}

TEST_F(ParticleSystemTest, DurationStopsTheSystemAndPinsElapsed)
{
    // The pool must exceed the 250 particles that ten steps of 25 would emit, so that the duration
    // and not the pool is what limits the count.
    RecordingSystem* s = quietSystem(300);
    s->setDuration(0.1f);
    s->setEmissionRate(1000.0f);
    for (int i = 0; i < 10; ++i)
        s->update(0.025f);
    EXPECT_FALSE(s->isActive());
    // Elapsed is set back to the duration itself, without the overshoot of the last step.
    EXPECT_FLOAT_EQ(s->getElapsed(), 0.1f);
    const int emitted = s->getParticleCount();
    // Four steps reach 0.1 s and a fifth may be the one that crosses it, giving 100 or 125
    // particles; the bounds allow one more or less for rounding.
    EXPECT_GE(emitted, 99);
    EXPECT_LE(emitted, 126) << "the step that crosses the duration still emits";
    // The 10 s life keeps all particles alive here, so a changed count could only come from new
    // emission.
    s->update(0.5f);
    EXPECT_EQ(s->getParticleCount(), emitted);

    // Without a rate the duration clock does not run at all.
    RecordingSystem* idle = quietSystem(10);
    idle->setDuration(0.1f);
    idle->update(1.0f);
    EXPECT_TRUE(idle->isActive());
    EXPECT_EQ(idle->getElapsed(), 0.0f);

    // A fresh system's duration of 0 stops it at its first emitting step.
    ParticleSystem* fresh = ParticleSystem::createWithTotalParticles(10);
    fresh->setLife(1);
    fresh->setEmissionRate(100);
    // Four and a half intervals of 0.01 s, again clear of a rounding boundary.
    fresh->update(0.045f);
    EXPECT_FALSE(fresh->isActive());
    EXPECT_EQ(fresh->getParticleCount(), 4) << "the crossing step still emits";
}

TEST_F(ParticleSystemTest, EndSizeMinusOneDrawsOneRandomValueFewer)
{
    // Gravity mode draws 19 values per particle; an end size of -1 skips one.
    struct Case
    {
        ParticleSystem::Mode mode;
        float endSize;
        float endRadius;
        int draws;
    };
    // The count is part of the behaviour: one draw more or less shifts all later values from the
    // same seed. An end radius of -1 does not skip a draw, unlike an end size of -1.
    const Case cases[] = {
        {ParticleSystem::Mode::GRAVITY, 3.0f, 0.0f, 19},
        {ParticleSystem::Mode::GRAVITY, -1.0f, 0.0f, 18},
        {ParticleSystem::Mode::RADIUS, 3.0f, 5.0f, 19},
        {ParticleSystem::Mode::RADIUS, 3.0f, -1.0f, 19},
    };
    for (const Case& c : cases) {
        RecordingSystem* s = quietSystem(1);
        s->setEmitterMode(c.mode);
        s->setEndSize(c.endSize);
        s->setEndRadius(c.endRadius);
        // The number of draws is measured through the generator itself. After seeding and adding
        // one particle, the next value is remembered; seeding again and discarding the expected
        // number of values must lead to that same value.
        std::srand(7);
        // Adding the particle directly keeps the draws between the two seeds down to those of one
        // particle.
        ASSERT_TRUE(s->addParticle());
        const int next = std::rand();
        std::srand(7);
        for (int i = 0; i < c.draws; ++i)
            std::rand();
        EXPECT_EQ(next, std::rand()) << "draws " << c.draws;
    }
}

TEST_F(ParticleSystemTest, VariancesAreReproducibleUnderOneSeedAndStayInRange)
{
    auto emitOne = [](unsigned seed) {
        RecordingSystem* s = quietSystem(1);
        s->setLifeVar(2.0f);
        s->setPosVar(Vec2(30, 40));
        s->setStartColorVar(Color4F(0.5f, 0.5f, 0.5f, 0.5f));
        // With a variance of 0.5, red can reach 1.3, green -0.3 and alpha 1.4, so the range checks
        // below depend on clamping.
        s->setStartColor(Color4F(0.8f, 0.2f, 0.5f, 0.9f));
        std::srand(seed);
        s->addParticle();
        // The deduced return type is a plain Particle, so the caller gets a copy and not a
        // reference into the pool.
        return s->getParticles()[0];
    };
    const Particle a = emitOne(42);
    const Particle b = emitOne(42);
    EXPECT_EQ(a.pos, b.pos);
    EXPECT_EQ(a.timeToLive, b.timeToLive);
    // Life is 10 ± 2; the positions further down are bounded by the position variance around an
    // emitter at the origin.
    EXPECT_GE(a.timeToLive, 8.0f);
    EXPECT_LE(a.timeToLive, 12.0f);
    EXPECT_LE(std::fabs(a.pos.x), 30.0f);
    EXPECT_LE(std::fabs(a.pos.y), 40.0f);
    for (float channel : {a.color.r, a.color.g, a.color.b, a.color.a}) {
        EXPECT_GE(channel, 0.0f) << "start colours are clamped";
        EXPECT_LE(channel, 1.0f);
    }
}

TEST_F(ParticleSystemTest, GravityModeAppliesRadialTangentialAndGravity)
{
    RecordingSystem* s = quietSystem(2);
    s->setSourcePosition(Vec2(10, 0));
    // Without a starting speed, the whole velocity after the step comes from the three
    // accelerations.
    s->setSpeed(0);
    s->setGravity(Vec2(0, -10));
    s->setRadialAccel(5);
    s->setTangentialAccel(2);
    ASSERT_TRUE(s->addParticle());
    // The source position is taken when a particle is added, so the first one keeps (10, 0) and
    // the second starts at the origin.
    s->setSourcePosition(Vec2::ZERO);
    ASSERT_TRUE(s->addParticle());
    s->update(0.5f);

    // radial (1, 0) x 5, tangential (0, 1) x 2, gravity (0, -10): dir (2.5, -4).
    const Particle& p = s->getParticles()[0];
    EXPECT_FLOAT_EQ(p.dir.x, 2.5f);
    EXPECT_FLOAT_EQ(p.dir.y, -4.0f);
    // The velocity is updated before the position: 10 + 2.5 × 0.5 = 11.25. Moving with the old
    // velocity of zero would leave the particle at 10.
    EXPECT_FLOAT_EQ(p.pos.x, 11.25f);
    EXPECT_FLOAT_EQ(p.pos.y, -2.0f);
    // At the emitter's origin only gravity pulls.
    const Particle& q = s->getParticles()[1];
    // A particle at the origin has no outward direction, so the radial and tangential parts must
    // come out as zero and not as NaN from dividing by a zero length.
    EXPECT_FLOAT_EQ(q.dir.x, 0.0f);
    EXPECT_FLOAT_EQ(q.dir.y, -5.0f);

    RecordingSystem* flipped = quietSystem(1);
    flipped->setSourcePosition(Vec2(10, 0));
    flipped->setGravity(Vec2(0, -10));
    flipped->setRadialAccel(5);
    flipped->setTangentialAccel(2);
    flipped->setYCoordFlipped(-1);
    flipped->addParticle();
    flipped->update(0.5f);
    // The flip is applied to the movement: -4 × 0.5 × -1 = 2, where the unflipped particle ended
    // at -2.
    EXPECT_FLOAT_EQ(flipped->getParticles()[0].pos.y, 2.0f);
}

TEST_F(ParticleSystemTest, RotationIsDirectionFacesTheTravel)
{
    RecordingSystem* s = quietSystem(2);
    s->setRotationIsDir(true);
    s->setAngle(90);
    s->setSpeed(10);
    s->addParticle();
    s->setSpeed(0);
    s->addParticle();
    // Angles are measured counter-clockwise but node rotation is clockwise, so travelling straight
    // up at 90 degrees gives -90. The second particle has no speed and therefore no direction,
    // which leaves its rotation at 0.
    EXPECT_NEAR(s->getParticles()[0].rotation, -90.0f, 1e-4);
    EXPECT_FLOAT_EQ(s->getParticles()[1].rotation, 0.0f);
}

TEST_F(ParticleSystemTest, RadiusModeSpiralsBetweenTheRadii)
{
    RecordingSystem* s = quietSystem(2);
    s->setEmitterMode(ParticleSystem::Mode::RADIUS);
    s->setLife(2.0f);
    s->setStartRadius(10);
    s->setEndRadius(20);
    s->setRotatePerSecond(90);
    s->addParticle();
    s->update(1.0f);
    const Particle& p = s->getParticles()[0];
    // The radius grows by (20 - 10) / 2 = 5 per second. The angle is kept in radians although the
    // rotation speed is given in degrees.
    EXPECT_FLOAT_EQ(p.radius, 15.0f);
    EXPECT_NEAR(p.angle, M_PI / 2, 1e-5);
    EXPECT_NEAR(p.pos.x, 0.0f, 1e-4);
    // The offset from the centre is negated: a quarter turn at radius 15 puts the particle at y =
    // -15, not 15.
    EXPECT_NEAR(p.pos.y, -15.0f, 1e-4);

    RecordingSystem* fixed = quietSystem(1);
    fixed->setEmitterMode(ParticleSystem::Mode::RADIUS);
    fixed->setStartRadius(10);
    // Here -1 means that the radius stays at its start value, so no shrinking towards -1 takes
    // place.
    fixed->setEndRadius(-1);
    fixed->setRotatePerSecond(90);
    fixed->setYCoordFlipped(-1);
    fixed->addParticle();
    fixed->update(1.0f);
    EXPECT_FLOAT_EQ(fixed->getParticles()[0].radius, 10.0f);
    EXPECT_NEAR(fixed->getParticles()[0].pos.y, 10.0f, 1e-4) << "a flipped spiral is mirrored";
}

TEST_F(ParticleSystemTest, ColourSizeAndSpinInterpolateOverTheLife)
{
    RecordingSystem* s = quietSystem(3);
    s->setLife(2.0f);
    s->setStartColor(Color4F(1, 0, 0, 1));
    s->setEndColor(Color4F(0, 0, 1, 0));
    s->setStartSize(10);
    s->setEndSize(30);
    s->setStartSpin(0);
    s->setEndSpin(90);
    // Rates of change are fixed when a particle is added. That is why changing the end size
    // between the calls gives three differently behaving particles in one system.
    s->addParticle();
    s->setEndSize(-1);
    s->addParticle();
    s->setEndSize(-6);
    s->addParticle();
    // This is exactly half the life, so each value should be midway: size 10 + (30 - 10) / 2 × 1 =
    // 20, and spin 45 of 90 degrees.
    s->update(1.0f);

    const Particle* p = s->getParticles();
    EXPECT_FLOAT_EQ(p[0].color.r, 0.5f);
    EXPECT_FLOAT_EQ(p[0].color.b, 0.5f);
    EXPECT_FLOAT_EQ(p[0].color.a, 0.5f);
    EXPECT_FLOAT_EQ(p[0].size, 20.0f);
    EXPECT_FLOAT_EQ(p[0].rotation, 45.0f);
    EXPECT_FLOAT_EQ(p[1].size, 10.0f) << "end size -1 keeps the start size";
    // The end size -6 becomes 0, so the rate is (0 - 10) / 2 = -5 per second. Without the clamp
    // the size would be 2.
    EXPECT_FLOAT_EQ(p[2].size, 5.0f) << "other negative end sizes clamp to 0 and shrink";
}

TEST_F(ParticleSystemTest, ADeadParticleIsReplacedByTheLastOneInTheSameStep)
{
    RecordingSystem* s = quietSystem(3);
    for (int i = 0; i < 3; ++i)
        s->addParticle();
    Particle* p = s->getParticles();
    // The x positions 0, 100 and 200 identify the particles after a move between slots, and the
    // upward velocity of 10 shows whether one was updated.
    for (int i = 0; i < 3; ++i) {
        p[i].pos = Vec2(100.0f * i, 0);
        p[i].dir = Vec2(0, 10);
    }
    p[1].timeToLive = 0.05f;
    // Slot 1 dies and receives the particle from slot 2. The same slot has to be visited again,
    // otherwise the moved particle would miss this step.
    s->update(0.1f);
    ASSERT_EQ(s->getParticleCount(), 2);
    EXPECT_FLOAT_EQ(p[1].pos.x, 200.0f) << "the last particle moved into the freed slot";
    EXPECT_FLOAT_EQ(p[1].pos.y, 1.0f) << "and was updated in the same step";
    // 10 - 0.1 = 9.9 shows that the moved particle aged once, not twice.
    EXPECT_FLOAT_EQ(p[1].timeToLive, 9.9f);
    EXPECT_EQ(s->positions.size(), 2u);

    p[1].timeToLive = 0.05f; // now the last live slot: nothing is copied
    s->update(0.1f);
    ASSERT_EQ(s->getParticleCount(), 1);
    EXPECT_FLOAT_EQ(p[0].pos.x, 0.0f);
}

TEST_F(ParticleSystemTest, ResetKillsEveryLiveParticleAtTheNextUpdate)
{
    RecordingSystem* s = quietSystem(10);
    s->setEmissionRate(100);
    s->update(0.05f);
    const int live = s->getParticleCount();
    ASSERT_GT(live, 0);
    s->stopSystem();
    EXPECT_FALSE(s->isActive());
    s->resetSystem();
    EXPECT_TRUE(s->isActive());
    EXPECT_EQ(s->getElapsed(), 0.0f);
    // Resetting only marks the particles as dead. Code that reads the count between a reset and
    // the next update still sees the old number.
    EXPECT_EQ(s->getParticleCount(), live) << "the count itself is unchanged";
    EXPECT_EQ(s->getParticleIndex(), live);
    s->setEmissionRate(0);
    // A step of no time cannot age a particle, so the removal must come from the reset. The rate
    // of 0 keeps the freed slots empty.
    s->update(0.0f);
    EXPECT_EQ(s->getParticleCount(), 0);
}

TEST_F(ParticleSystemTest, StoppedSystemsKeepMovingTheirParticles)
{
    RecordingSystem* s = quietSystem(10);
    s->setSpeed(10);
    s->setAngle(0);
    s->setDuration(5);
    s->setEmissionRate(100);
    s->update(0.05f);
    const int live = s->getParticleCount();
    s->stopSystem();
    // Only 0.05 s have passed, but stopping moves elapsed to the full duration of 5.
    EXPECT_FLOAT_EQ(s->getElapsed(), 5.0f);
    const float x = s->getParticles()[0].pos.x;
    // At 100 per second this step could fill the pool of 10, so the unchanged count proves that
    // emission has ended. The particles travel 10 × 0.5 = 5 further along x.
    s->update(0.5f);
    EXPECT_EQ(s->getParticleCount(), live);
    EXPECT_GT(s->getParticles()[0].pos.x, x);
}

TEST_F(ParticleSystemTest, AutoRemoveHappensWhenTheLastParticleDies)
{
    Node* parent = Node::create();
    RecordingSystem* s = quietSystem(1);
    // Auto-removal detaches the system from its parent, so this extra reference keeps it valid for
    // the checks afterwards. It is given back below.
    s->retain();
    parent->addChild(s);
    s->setAutoRemoveOnFinish(true);
    s->setLife(0.5f);
    s->addParticle();
    // The duration is infinite, so the system has to be stopped by hand before it can count as
    // finished.
    s->stopSystem();
    s->update(0.3f);
    EXPECT_EQ(s->getParent(), parent) << "inactive is not finished while a particle lives";
    // The life of 0.5 s has 0.2 s left after the first step and runs out in this one.
    s->update(0.3f);
    EXPECT_EQ(s->getParent(), nullptr);
    EXPECT_EQ(parent->getChildrenCount(), 0);
    s->release();

    // This system has no auto-removal set, so losing its only particle must leave it attached.
    RecordingSystem* stays = quietSystem(1);
    parent->addChild(stays);
    stays->setLife(0.1f);
    stays->addParticle();
    stays->update(0.3f);
    EXPECT_EQ(stays->getParent(), parent);
}

TEST_F(ParticleSystemTest, PositionTypesDecideHowParticlesFollowTheEmitter)
{
    struct Case
    {
        ParticleSystem::PositionType type;
        Vec2 afterEmitterMove;
        Vec2 afterParentMove;
    };
    const Case cases[] = {
        {ParticleSystem::PositionType::FREE, Vec2(-20, 0), Vec2(-70, 0)},
        {ParticleSystem::PositionType::RELATIVE, Vec2(-20, 0), Vec2(-20, 0)},
        {ParticleSystem::PositionType::GROUPED, Vec2(0, 0), Vec2(0, 0)},
    };
    // The recorded positions are relative to the emitter. FREE keeps the world position 110: the
    // emitter moves to 130, giving -20, and then to 180 with its parent, giving -70. RELATIVE
    // compares only inside the parent, 10 against 30, and ignores the parent's move. GROUPED
    // particles travel with the emitter.
    for (const Case& c : cases) {
        Node* parent = Node::create();
        parent->setPosition(100, 0);
        RecordingSystem* s = quietSystem(1);
        parent->addChild(s);
        s->setPosition(10, 0);
        s->setPositionType(c.type);
        // The start position is taken here, so the emitter must already have its parent, position
        // and type. The particle has no speed, so differences below come only from the moved
        // nodes.
        s->addParticle();
        s->setPosition(30, 0);
        s->update(0.01f);
        ASSERT_EQ(s->positions.size(), 1u);
        EXPECT_NEAR(s->positions[0].x, c.afterEmitterMove.x, 1e-3) << int(c.type);
        parent->setPosition(150, 0);
        s->update(0.01f);
        ASSERT_EQ(s->positions.size(), 1u);
        EXPECT_NEAR(s->positions[0].x, c.afterParentMove.x, 1e-3) << int(c.type);
    }
}

TEST_F(ParticleSystemTest, BlendingFollowsTheTexture)
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    Texture2D* premultiplied = cache->addImage(particleFixtureDir() + "/spot.png");
    Texture2D* straight = cache->addImage(particleFixtureDir() + "/rgb.png");
    ASSERT_NE(premultiplied, nullptr);
    ASSERT_NE(straight, nullptr);
    // These two checks guard the fixtures: the rest of the case is meaningless unless one image is
    // premultiplied and the other is not.
    ASSERT_TRUE(premultiplied->hasPremultipliedAlpha());
    ASSERT_FALSE(straight->hasPremultipliedAlpha());

    ParticleSystem* a = ParticleSystem::createWithTotalParticles(1);
    a->setTexture(premultiplied);
    EXPECT_TRUE(a->isOpacityModifyRGB());
    EXPECT_EQ(a->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED);
    a->setBlendAdditive(true);
    EXPECT_TRUE(a->isBlendAdditive());
    EXPECT_TRUE(a->isOpacityModifyRGB()) << "additive blending keeps the premultiplied colours";
    // Leaving additive mode chooses the pair from the texture again; it does not simply restore
    // what was set before.
    a->setBlendAdditive(false);
    EXPECT_EQ(a->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED);

    ParticleSystem* b = ParticleSystem::createWithTotalParticles(1);
    b->setTexture(straight);
    EXPECT_FALSE(b->isOpacityModifyRGB());
    // The initial pair is ALPHA_PREMULTIPLIED, so setting a texture with straight alpha has to
    // replace it.
    EXPECT_EQ(b->getBlendFunc(), BlendFunc::ALPHA_NON_PREMULTIPLIED);
    b->setBlendAdditive(false);
    EXPECT_EQ(b->getBlendFunc(), BlendFunc::ALPHA_NON_PREMULTIPLIED);
    b->setBlendFunc(BlendFunc::ADDITIVE);
    EXPECT_EQ(b->getBlendFunc(), BlendFunc::ADDITIVE) << "a non-default pair is kept";

    ParticleSystem* bare = ParticleSystem::createWithTotalParticles(1);
    bare->setBlendFunc(BlendFunc::ALPHA_NON_PREMULTIPLIED);
    EXPECT_EQ(bare->getBlendFunc(), BlendFunc::ALPHA_NON_PREMULTIPLIED);
    EXPECT_FALSE(bare->isOpacityModifyRGB()) << "without a texture nothing else changes";
}
