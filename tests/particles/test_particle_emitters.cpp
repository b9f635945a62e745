// The built-in emitters: their parameters, the shared built-in texture and the blend
// results of setting the texture before or after the blend mode.
#include <gtest/gtest.h>

#include <functional>

#include "ParticleTestSupport.h"
#include "talp/effects/ParticleEmitters.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"
#include "tests/support/HeadlessScene.h"

using namespace talp;

// Holds the built-in emitters to fixed tables of values, then checks what a table can't show: how
// rates are derived, that one cached texture serves them all, and how an explosion ends. The
// tables run each emitter's factory through a lambda and compare its getters with a row, so a
// deliberate change to a preset has to be made in both tables. The last test renders a single
// particle with its randomness removed and reads pixels back. The expected positions hold only for
// a 960 x 640 view.
class ParticleEmitterTest : public talp::test::ParticleTest
{
};

TEST_F(ParticleEmitterTest, ParametersOfEveryEmitter)
{
    // The expected positions follow from this size: the centre is (480, 320), rain starts at the
    // top edge, 640, and snow 10 units above it. Another size would fail row after row, so the
    // test stops here instead.
    const Size win = Director::getInstance()->getWinSize();
    ASSERT_EQ(win.width, 960);
    ASSERT_EQ(win.height, 640);
    struct Case
    {
        const char* name;
        // Each lambda returns its own emitter class, and std::function converts the pointer to the
        // common base, so one table can hold them all.
        std::function<ParticleSystemQuad*()> make;
        int total;
        float duration;
        Vec2 gravity;
        float speed;
        float angleVar;
        Vec2 position;
        float life;
        float startSize;
        // Particles per second, in most rows total / life: 200 / 4 = 50 for the galaxy. The
        // explosion divides by its duration instead, 700 / 0.1 = 7000, and snow and rain have
        // fixed rates of 10 and 20.
        float rate;
        bool additive;
    };
    const Case cases[] = {
        {"fire", [] { return ParticleFire::create(); }, 250, -1, Vec2(0, 0), 60, 10, Vec2(480, 60), 3, 54, 250 / 3.0f,
         true},
        {"fireworks", [] { return ParticleFireworks::create(); }, 1500, -1, Vec2(0, -90), 180, 20, Vec2(480, 320), 3.5f,
         8, 1500 / 3.5f, false},
        {"sun", [] { return ParticleSun::create(); }, 350, -1, Vec2(0, 0), 20, 360, Vec2(480, 320), 1, 30, 350, true},
        {"galaxy", [] { return ParticleGalaxy::create(); }, 200, -1, Vec2(0, 0), 60, 360, Vec2(480, 320), 4, 37, 50,
         true},
        {"flower", [] { return ParticleFlower::create(); }, 250, -1, Vec2(0, 0), 80, 360, Vec2(480, 320), 4, 30, 62.5f,
         true},
        {"meteor", [] { return ParticleMeteor::create(); }, 150, -1, Vec2(-200, 200), 15, 360, Vec2(480, 320), 2, 60,
         75, true},
        {"spiral", [] { return ParticleSpiral::create(); }, 500, -1, Vec2(0, 0), 150, 0, Vec2(480, 320), 12, 20,
         500 / 12.0f, false},
        {"explosion", [] { return ParticleExplosion::create(); }, 700, 0.1f, Vec2(0, 0), 70, 360, Vec2(480, 320), 5, 15,
         7000, false},
        {"smoke", [] { return ParticleSmoke::create(); }, 200, -1, Vec2(0, 0), 25, 5, Vec2(480, 0), 4, 60, 50, false},
        {"snow", [] { return ParticleSnow::create(); }, 700, -1, Vec2(0, -1), 5, 5, Vec2(480, 650), 45, 10, 10, false},
        {"rain", [] { return ParticleRain::create(); }, 1000, -1, Vec2(10, -10), 130, 5, Vec2(480, 640), 4.5f, 4, 20,
         false},
    };
    for (const Case& c : cases) {
        ParticleSystemQuad* s = c.make();
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(s->getTotalParticles(), c.total) << c.name;
        EXPECT_FLOAT_EQ(s->getDuration(), c.duration) << c.name;
        EXPECT_EQ(s->getGravity(), c.gravity) << c.name;
        EXPECT_FLOAT_EQ(s->getSpeed(), c.speed) << c.name;
        EXPECT_FLOAT_EQ(s->getAngleVar(), c.angleVar) << c.name;
        EXPECT_EQ(s->getPosition(), c.position) << c.name;
        EXPECT_FLOAT_EQ(s->getLife(), c.life) << c.name;
        EXPECT_FLOAT_EQ(s->getStartSize(), c.startSize) << c.name;
        EXPECT_FLOAT_EQ(s->getEndSize(), -1) << c.name;
        EXPECT_FLOAT_EQ(s->getEmissionRate(), c.rate) << c.name;
        EXPECT_EQ(s->isBlendAdditive(), c.additive) << c.name;
        EXPECT_EQ(s->getEmitterMode(), ParticleSystem::Mode::GRAVITY) << c.name;
        EXPECT_EQ(s->getPositionType(), ParticleSystem::PositionType::FREE) << c.name;
        // Rows that are not additive must have this one blend function; any other non-additive
        // blend would pass the check above.
        if (!c.additive) {
            EXPECT_EQ(s->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED) << c.name;
        }
    }
}

// Every value each built-in emitter's preset sets, on a 960 x 640 view: the whole table, so
// that a preset that loses, swaps or mistypes one value fails here.
TEST_F(ParticleEmitterTest, EveryPresetSetsExactlyItsValues)
{
    // Rows are filled in by position, so the field order here must match every row below. Most
    // fields are plain floats, and two swapped neighbours would still compile.
    struct Preset
    {
        const char* name;
        std::function<ParticleSystemQuad*()> make;
        int total;
        float duration;
        Vec2 gravity;
        float speed, speedVar;
        float radialAccel, radialAccelVar;
        float tangentialAccel, tangentialAccelVar;
        float angle, angleVar;
        Vec2 position, posVar;
        float life, lifeVar;
        float startSize, startSizeVar;
        float rate;
        // Each variance is the spread around the value before it, given per channel with its own
        // alpha.
        Color4F startColor, startColorVar, endColor, endColorVar;
        BlendFunc blend;
        // True for every row but the sun, although fire, galaxy, flower and meteor share its
        // additive blend.
        bool opacityModifyRGB;
    };
    // Stands only in variance columns, where zero in all channels means every particle gets
    // exactly the base colour.
    const Color4F none(0, 0, 0, 0);
    const Color4F black(0, 0, 0, 1);
    const Color4F grey(0.5f, 0.5f, 0.5f, 1);
    const Vec2 centre(480, 320);
    const BlendFunc add = BlendFunc::ADDITIVE;
    const BlendFunc alpha = BlendFunc::ALPHA_PREMULTIPLIED;
    // Snow and rain spread over the whole width: 480 plus or minus 480 covers 0 to 960. They also
    // have angle -90, where the other rows have 90.
    const Preset presets[] = {
        {"fire",
         [] { return ParticleFire::create(); },
         250,
         -1,
         Vec2(0, 0),
         60,
         20,
         0,
         0,
         0,
         0,
         90,
         10,
         Vec2(480, 60),
         Vec2(40, 20),
         3,
         0.25f,
         54,
         10,
         250 / 3.0f,
         Color4F(0.76f, 0.25f, 0.12f, 1),
         none,
         black,
         none,
         add,
         true},
        {"fireworks",
         [] { return ParticleFireworks::create(); },
         1500,
         -1,
         Vec2(0, -90),
         180,
         50,
         0,
         0,
         0,
         0,
         90,
         20,
         centre,
         Vec2(0, 0),
         3.5f,
         1,
         8,
         2,
         1500 / 3.5f,
         grey,
         Color4F(0.5f, 0.5f, 0.5f, 0.1f),
         Color4F(0.1f, 0.1f, 0.1f, 0.2f),
         Color4F(0.1f, 0.1f, 0.1f, 0.2f),
         alpha,
         true},
        {"sun",
         [] { return ParticleSun::create(); },
         350,
         -1,
         Vec2(0, 0),
         20,
         5,
         0,
         0,
         0,
         0,
         90,
         360,
         centre,
         Vec2(0, 0),
         1,
         0.5f,
         30,
         10,
         350,
         Color4F(0.76f, 0.25f, 0.12f, 1),
         none,
         black,
         none,
         add,
         false},
        {"galaxy",
         [] { return ParticleGalaxy::create(); },
         200,
         -1,
         Vec2(0, 0),
         60,
         10,
         -80,
         0,
         80,
         0,
         90,
         360,
         centre,
         Vec2(0, 0),
         4,
         1,
         37,
         10,
         50,
         Color4F(0.12f, 0.25f, 0.76f, 1),
         none,
         black,
         none,
         add,
         true},
        {"flower",   [] { return ParticleFlower::create(); },
         250,        -1,
         Vec2(0, 0), 80,
         10,         -60,
         0,          15,
         0,          90,
         360,        centre,
         Vec2(0, 0), 4,
         1,          30,
         10,         62.5f,
         grey,       Color4F(0.5f, 0.5f, 0.5f, 0.5f),
         black,      none,
         add,        true},
        {"meteor",
         [] { return ParticleMeteor::create(); },
         150,
         -1,
         Vec2(-200, 200),
         15,
         5,
         0,
         0,
         0,
         0,
         90,
         360,
         centre,
         Vec2(0, 0),
         2,
         1,
         60,
         10,
         75,
         Color4F(0.2f, 0.4f, 0.7f, 1),
         Color4F(0, 0, 0.2f, 0.1f),
         black,
         none,
         add,
         true},
        {"spiral",   [] { return ParticleSpiral::create(); },
         500,        -1,
         Vec2(0, 0), 150,
         0,          -380,
         0,          45,
         0,          90,
         0,          centre,
         Vec2(0, 0), 12,
         0,          20,
         0,          500 / 12.0f,
         grey,       Color4F(0.5f, 0.5f, 0.5f, 0),
         grey,       Color4F(0.5f, 0.5f, 0.5f, 0),
         alpha,      true},
        {"explosion",
         [] { return ParticleExplosion::create(); },
         700,
         0.1f,
         Vec2(0, 0),
         70,
         40,
         0,
         0,
         0,
         0,
         90,
         360,
         centre,
         Vec2(0, 0),
         5,
         2,
         15,
         10,
         700 / 0.1f,
         Color4F(0.7f, 0.1f, 0.2f, 1),
         Color4F(0.5f, 0.5f, 0.5f, 0),
         Color4F(0.5f, 0.5f, 0.5f, 0),
         Color4F(0.5f, 0.5f, 0.5f, 0),
         alpha,
         true},
        {"smoke",
         [] { return ParticleSmoke::create(); },
         200,
         -1,
         Vec2(0, 0),
         25,
         10,
         0,
         0,
         0,
         0,
         90,
         5,
         Vec2(480, 0),
         Vec2(20, 0),
         4,
         1,
         60,
         10,
         50,
         Color4F(0.8f, 0.8f, 0.8f, 1),
         Color4F(0.02f, 0.02f, 0.02f, 0),
         black,
         none,
         alpha,
         true},
        {"snow",
         [] { return ParticleSnow::create(); },
         700,
         -1,
         Vec2(0, -1),
         5,
         1,
         0,
         1,
         0,
         1,
         -90,
         5,
         Vec2(480, 650),
         Vec2(480, 0),
         45,
         15,
         10,
         5,
         10,
         Color4F(1, 1, 1, 1),
         none,
         Color4F(1, 1, 1, 0),
         none,
         alpha,
         true},
        {"rain",
         [] { return ParticleRain::create(); },
         1000,
         -1,
         Vec2(10, -10),
         130,
         30,
         0,
         1,
         0,
         1,
         -90,
         5,
         Vec2(480, 640),
         Vec2(480, 0),
         4.5f,
         0,
         4,
         2,
         20,
         Color4F(0.7f, 0.8f, 1, 1),
         none,
         Color4F(0.7f, 0.8f, 1, 0.5f),
         none,
         alpha,
         true},
    };
    // Fetched once before the loop, so the pointer check in each round also proves that no emitter
    // loads a copy of its own.
    Texture2D* spot = getDefaultParticleTexture();
    ASSERT_NE(spot, nullptr);
    for (const Preset& p : presets) {
        // Adds the emitter's name to every failure in this round, which is why the checks below
        // don't stream it themselves.
        SCOPED_TRACE(p.name);
        ParticleSystemQuad* s = p.make();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->getTotalParticles(), p.total);
        EXPECT_FLOAT_EQ(s->getDuration(), p.duration);
        EXPECT_EQ(s->getEmitterMode(), ParticleSystem::Mode::GRAVITY);
        EXPECT_EQ(s->getGravity(), p.gravity);
        EXPECT_FLOAT_EQ(s->getSpeed(), p.speed);
        EXPECT_FLOAT_EQ(s->getSpeedVar(), p.speedVar);
        EXPECT_FLOAT_EQ(s->getRadialAccel(), p.radialAccel);
        EXPECT_FLOAT_EQ(s->getRadialAccelVar(), p.radialAccelVar);
        EXPECT_FLOAT_EQ(s->getTangentialAccel(), p.tangentialAccel);
        EXPECT_FLOAT_EQ(s->getTangentialAccelVar(), p.tangentialAccelVar);
        EXPECT_FLOAT_EQ(s->getAngle(), p.angle);
        EXPECT_FLOAT_EQ(s->getAngleVar(), p.angleVar);
        EXPECT_EQ(s->getPosition(), p.position);
        EXPECT_EQ(s->getPosVar(), p.posVar);
        EXPECT_FLOAT_EQ(s->getLife(), p.life);
        EXPECT_FLOAT_EQ(s->getLifeVar(), p.lifeVar);
        EXPECT_FLOAT_EQ(s->getStartSize(), p.startSize);
        EXPECT_FLOAT_EQ(s->getStartSizeVar(), p.startSizeVar);
        // The first table test writes this value as -1. Both pass only while the constant keeps
        // that number.
        EXPECT_FLOAT_EQ(s->getEndSize(), ParticleSystem::START_SIZE_EQUAL_TO_END_SIZE);
        EXPECT_FLOAT_EQ(s->getEndSizeVar(), 0);
        // Quotients such as 250 / 3 and 700 / 0.1 are rounded, so the rate is compared with a
        // tolerance of a few float steps, not for exact equality.
        EXPECT_FLOAT_EQ(s->getEmissionRate(), p.rate);
        EXPECT_EQ(s->getStartColor(), p.startColor);
        EXPECT_EQ(s->getStartColorVar(), p.startColorVar);
        EXPECT_EQ(s->getEndColor(), p.endColor);
        EXPECT_EQ(s->getEndColorVar(), p.endColorVar);
        EXPECT_EQ(s->getTexture(), spot);
        EXPECT_EQ(s->getBlendFunc(), p.blend);
        EXPECT_EQ(s->isOpacityModifyRGB(), p.opacityModifyRGB);
        EXPECT_EQ(s->getPositionType(), ParticleSystem::PositionType::FREE);
        EXPECT_FLOAT_EQ(s->getStartSpin(), 0);
        EXPECT_FLOAT_EQ(s->getEndSpin(), 0);
    }
}

TEST_F(ParticleEmitterTest, ColoursAndAccelerationsOfSomeEmitters)
{
    ParticleGalaxy* galaxy = ParticleGalaxy::create();
    EXPECT_FLOAT_EQ(galaxy->getRadialAccel(), -80);
    EXPECT_FLOAT_EQ(galaxy->getTangentialAccel(), 80);
    EXPECT_EQ(galaxy->getStartColor(), Color4F(0.12f, 0.25f, 0.76f, 1));
    ParticleSnow* snow = ParticleSnow::create();
    EXPECT_EQ(snow->getPosVar(), Vec2(480, 0));
    EXPECT_FLOAT_EQ(snow->getRadialAccelVar(), 1);
    // Same white as the start colour but with alpha 0, so flakes fade out instead of changing
    // colour.
    EXPECT_EQ(snow->getEndColor(), Color4F(1, 1, 1, 0));
    ParticleExplosion* explosion = ParticleExplosion::create();
    EXPECT_EQ(explosion->getEndColorVar(), Color4F(0.5f, 0.5f, 0.5f, 0));
    ParticleFire* fire = ParticleFire::create();
    EXPECT_EQ(fire->getPosVar(), Vec2(40, 20));
    // Gives fire particles a life between 2.75 and 3.25 s.
    EXPECT_FLOAT_EQ(fire->getLifeVar(), 0.25f);
}

TEST_F(ParticleEmitterTest, RatesFollowTheTotalExceptForSnowAndRain)
{
    // The smoke's life of 4 s gives 100 / 4 = 25, which lets the pool just fill as the first
    // particles die.
    EXPECT_FLOAT_EQ(ParticleSmoke::createWithTotalParticles(100)->getEmissionRate(), 25);
    // Dividing by the life of 45 s would give about 2.2 here, and for rain 100 / 4.5, about 22;
    // the fixed 10 and 20 show that the total plays no part.
    EXPECT_FLOAT_EQ(ParticleSnow::createWithTotalParticles(100)->getEmissionRate(), 10);
    EXPECT_FLOAT_EQ(ParticleRain::createWithTotalParticles(100)->getEmissionRate(), 20);
    // 50 / 0.1 s of duration. By its life of 5 s the rate would be 10, and only one particle would
    // appear before the emitter stops.
    EXPECT_FLOAT_EQ(ParticleExplosion::createWithTotalParticles(50)->getEmissionRate(), 500);
    EXPECT_EQ(ParticleFire::createWithTotalParticles(-1), nullptr);
}

TEST_F(ParticleEmitterTest, AllEmittersShareTheBuiltInTexture)
{
    ParticleFire* fire = ParticleFire::create();
    ParticleSmoke* smoke = ParticleSmoke::create();
    // The emitters are created first so that the texture is in the cache by now. The key is
    // spelled out here and has to match the one the emitters use.
    Texture2D* texture = Director::getInstance()->getTextureCache()->getTextureForKey("/__firePngData");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(fire->getTexture(), texture);
    EXPECT_EQ(smoke->getTexture(), texture);
    EXPECT_EQ(getDefaultParticleTexture(), texture);
    EXPECT_EQ(texture->getPixelsWide(), 32);
    EXPECT_EQ(texture->getPixelsHigh(), 32);
    EXPECT_TRUE(texture->hasPremultipliedAlpha());
}

// The flag depends on the order of two calls. Setting the texture while the blend is not yet
// additive turns it on, and switching to additive afterwards leaves it on, as for fire and meteor.
// The sun does it the other way round and ends with the same blend but the flag off, so swapping
// the calls in a preset changes its look.
TEST_F(ParticleEmitterTest, TextureBeforeOrAfterTheBlendModeDecidesPremultiplication)
{
    EXPECT_TRUE(ParticleFire::create()->isOpacityModifyRGB());
    EXPECT_TRUE(ParticleMeteor::create()->isOpacityModifyRGB());
    EXPECT_FALSE(ParticleSun::create()->isOpacityModifyRGB()) << "additive was set before the texture";
    EXPECT_TRUE(ParticleSun::create()->isBlendAdditive());
}

TEST_F(ParticleEmitterTest, AnExplosionEmitsWithinItsDurationAndStops)
{
    ParticleExplosion* explosion = ParticleExplosion::create();
    int steps = 0;
    // The limit of 20 steps ends the loop if the emitter never stops. Six steps of 1/60 s make 0.1
    // s, and the bound of 7 below allows one more for rounding in the summed time.
    while (explosion->isActive() && steps < 20) {
        explosion->update(1.0f / 60);
        ++steps;
    }
    EXPECT_FALSE(explosion->isActive());
    EXPECT_LE(steps, 7) << "0.1 s at 60 steps a second";
    const int emitted = explosion->getParticleCount();
    // Each step emits about 116.7 particles, so six come to 700. The lower bound leaves room for a
    // fraction not yet emitted; the upper one is the size of the pool.
    EXPECT_GE(emitted, 690) << "about its total at 7000 a second";
    EXPECT_LE(emitted, 700);
    // The emitter has stopped, so nothing is added, and the shortest possible life of 5 - 2 = 3 s
    // is far off, so nothing is lost.
    explosion->update(1.0f / 60);
    EXPECT_EQ(explosion->getParticleCount(), emitted) << "particles live 3 to 7 s";
}

TEST_F(ParticleEmitterTest, TheBuiltInSpotIsOpaqueInTheMiddleAndClearAtTheEdge)
{
    ParticleSun* sun = ParticleSun::createWithTotalParticles(1);
    // Replaces the sun's additive blend, so that the pixels read back show the coverage of the
    // spot itself, alpha included.
    sun->setBlendFunc(BlendFunc::ALPHA_PREMULTIPLIED);
    // The sun's preset leaves this flag off, so it has to be set by hand to go with the
    // premultiplied blend.
    sun->setOpacityModifyRGB(true);
    sun->setStartColor(Color4F(1, 1, 1, 1));
    // From here on the random parts and the speed are zeroed: one white particle, 64 wide and not
    // turned, stays at the sun's position, and the pixels are the same in every run.
    sun->setStartColorVar(Color4F(0, 0, 0, 0));
    sun->setEndColor(Color4F(1, 1, 1, 1));
    sun->setStartSize(64);
    sun->setStartSizeVar(0);
    sun->setLife(5);
    sun->setLifeVar(0);
    sun->setSpeed(0);
    sun->setSpeedVar(0);
    sun->setStartSpinVar(0);
    // At this rate 0.02 s is worth two particles, but the total of 1 caps it, so the count does
    // not hang on rounding.
    sun->setEmissionRate(100);
    sun->update(0.02f);
    ASSERT_EQ(sun->getParticleCount(), 1);
    talp::test::renderNode(sun);
    const talp::test::Pixel centre = talp::test::readPixel(480, 320);
    // Not a full 255, to leave room for texture filtering and for a spot that is not quite solid
    // at its centre.
    EXPECT_GT(centre.a, 230);
    EXPECT_GT(centre.r, 230);
    // The 64 unit quad spans 448 to 512 across and 288 to 352 up, so (449, 289) lies just inside
    // its corner. It tests the texture's clear edge, not the space around the quad.
    EXPECT_EQ(talp::test::readPixel(480 - 31, 320 - 31).a, 0) << "corners of the spot are clear";
}
