// Loading systems from particle property lists: the keys, the texture found by name
// relative to the list's folder, embedded gzip/zlib images, and the broken cases.
#include <gtest/gtest.h>

#include <algorithm>

#include "ParticleTestSupport.h"
#include "talp/effects/ParticleSystemQuad.h"
#include "talp/platform/FileUtils.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"
#include "tests/support/MemoryBound.h"

using namespace talp;
using talp::test::particleFixtureDir;

namespace {

// Loads particle systems from property list files and from maps built or altered in memory, then
// compares their getters with the expected values. Most tests go through
// ParticleSystemQuad::create, and some repeat the call on the base class, which must accept and
// refuse the same lists. A list that can't be used yields a null pointer, not a half-filled
// system. Textures are checked by pointer through the shared cache, so the same image must come
// back as the same object however its path was written.
Texture2D* textureAt(const std::string& relative)
{
    return Director::getInstance()->getTextureCache()->addImage(particleFixtureDir() + "/" + relative);
}

std::string fixture(const std::string& relative)
{
    return particleFixtureDir() + "/" + relative;
}

} // namespace

class ParticlePlistTest : public talp::test::ParticleTest
{
};

TEST_F(ParticlePlistTest, EveryParameterIsRead)
{
    // Both lists must give the same system, so every check below runs for each.
    for (const char* name : {"full.plist", "strings.plist"}) {
        ParticleSystemQuad* s = ParticleSystemQuad::create(fixture(name));
        ASSERT_NE(s, nullptr) << name;
        EXPECT_EQ(s->getTotalParticles(), 40) << name;
        EXPECT_FLOAT_EQ(s->getAngle(), 90);
        EXPECT_FLOAT_EQ(s->getAngleVar(), 10);
        EXPECT_FLOAT_EQ(s->getDuration(), -1);
        EXPECT_EQ(s->getBlendFunc(), BlendFunc::ADDITIVE) << name;
        EXPECT_EQ(s->getStartColor(), Color4F(1, 0.5f, 0.25f, 1));
        EXPECT_FLOAT_EQ(s->getStartSize(), 16);
        EXPECT_FLOAT_EQ(s->getEndSize(), -1);
        EXPECT_EQ(s->getPosition(), Vec2(120, 80)) << "the source position moves the node";
        EXPECT_EQ(s->getSourcePosition(), Vec2::ZERO);
        EXPECT_EQ(s->getPosVar(), Vec2(7, 3));
        EXPECT_EQ(s->getGravity(), Vec2(1.5f, -9.5f));
        EXPECT_FLOAT_EQ(s->getSpeed(), 60);
        EXPECT_FLOAT_EQ(s->getRadialAccel(), 2);
        EXPECT_FLOAT_EQ(s->getTangentialAccel(), -3);
        EXPECT_FLOAT_EQ(s->getTangentialAccelVar(), 0.25f);
        EXPECT_TRUE(s->getRotationIsDir()) << name;
        EXPECT_FLOAT_EQ(s->getLife(), 2);
        // 40 / 2 s = 20 a second: the rate is worked out from the two other values.
        EXPECT_FLOAT_EQ(s->getEmissionRate(), 20) << "max particles / life";
        EXPECT_EQ(s->getYCoordFlipped(), -1);
        EXPECT_EQ(s->getTexture(), textureAt("spot.png"));
    }
}

TEST_F(ParticlePlistTest, TextureNamesArePlacedInTheListsFolder)
{
    const std::string sub = fixture("sub") + "/";
    struct Case
    {
        std::string list;
        std::string texture;
    };
    const Case cases[] = {
        {sub + "local.plist", "sub/spot.png"},   // bare name: folder + name
        {sub + "foreign.plist", "sub/spot.png"}, // other folder: folder + last component
        {sub + "same.plist", "sub/spot.png"},    // same folder: unchanged
    };
    for (const Case& c : cases) {
        ParticleSystemQuad* s = ParticleSystemQuad::create(c.list);
        ASSERT_NE(s, nullptr) << c.list;
        ASSERT_NE(s->getTexture(), nullptr) << c.list;
        EXPECT_EQ(s->getTexture(), textureAt(c.texture)) << c.list;
        // The folders hold images of the same name, so a wrong folder would still load something;
        // only the pointer tells them apart.
        EXPECT_NE(s->getTexture(), textureAt("other/spot.png")) << c.list;
    }

    // A list found by a bare name uses its texture name unchanged, through the search paths.
    FileUtils* files = FileUtils::getInstance();
    const std::vector<std::string> saved = files->getSearchPaths();
    files->addSearchPath(particleFixtureDir(), true);
    ParticleSystemQuad* bare = ParticleSystemQuad::create("bare.plist");
    // FileUtils is shared by all tests, so the paths go back before the first assertion, which
    // could leave the function early.
    files->setSearchPaths(saved);
    ASSERT_NE(bare, nullptr);
    // Holds only if the cache treats the name found through a search path and the full path as one
    // image.
    EXPECT_EQ(bare->getTexture(), textureAt("other/spot.png"));
}

TEST_F(ParticlePlistTest, RadiusKeysAndTheirReadingRules)
{
    ParticleSystemQuad* s = ParticleSystemQuad::create(fixture("radius.plist"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getEmitterMode(), ParticleSystem::Mode::RADIUS);
    EXPECT_FLOAT_EQ(s->getStartRadius(), 12.7f);
    EXPECT_FLOAT_EQ(s->getEndRadius(), -1);
    EXPECT_FLOAT_EQ(s->getEndRadiusVar(), 0);
    EXPECT_FLOAT_EQ(s->getRotatePerSecond(), 45.5f);
    EXPECT_EQ(s->getYCoordFlipped(), 1) << "absent means not flipped";

    ValueMap named = FileUtils::getInstance()->getValueMapFromFile(fixture("radius.plist"));
    // This key alone switches the radius values to whole numbers: 12.7 becomes 12 and 45.5 becomes
    // 45, cut off and not rounded.
    named["configName"] = Value("tool");
    named["blendFuncSource"] = Value(770.9);
    ParticleSystemQuad* n = ParticleSystemQuad::create(named);
    ASSERT_NE(n, nullptr);
    EXPECT_FLOAT_EQ(n->getStartRadius(), 12.0f) << "a configuration name reads radii as integers";
    EXPECT_FLOAT_EQ(n->getRotatePerSecond(), 45.0f);
    EXPECT_EQ(n->getBlendFunc().src, 770u);
    // create takes the caller's map and adds absent keys to it, but optional keys like this one
    // are only looked up. The variance of 0 above comes from its absence.
    EXPECT_EQ(named.count("minRadiusVariance"), 0u) << "tested, never added";
    EXPECT_EQ(named.count("yCoordFlipped"), 0u);
}

TEST_F(ParticlePlistTest, AbsentKeysReadAsEmptyAndAreAdded)
{
    ValueMap empty;
    ParticleSystemQuad* s = ParticleSystemQuad::create(empty);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getTotalParticles(), 0);
    EXPECT_EQ(s->getTexture(), nullptr);
    // Reading an absent key leaves a null entry in the caller's map, so a map passed to create may
    // come back larger.
    EXPECT_EQ(empty.count("angle"), 1u);
    EXPECT_TRUE(empty.at("angle").isNull());
    EXPECT_EQ(empty.count("speed"), 1u);
    // With no emitter type given the list loads in gravity mode, which is why speed was added and
    // the radius keys were not.
    EXPECT_EQ(empty.count("maxRadius"), 0u) << "radius keys are read only in radius mode";
    EXPECT_EQ(empty.count("textureImageData"), 0u);
    EXPECT_EQ(empty.count("minRadiusVariance"), 0u);

    EXPECT_EQ(ParticleSystemQuad::create(fixture("no-such-file.plist")), nullptr)
        << "an unreadable list makes no system";
    EXPECT_EQ(ParticleSystem::create(fixture("no-such-file.plist")), nullptr);
}

TEST_F(ParticlePlistTest, AnUnknownEmitterTypeFails)
{
    EXPECT_EQ(ParticleSystemQuad::create(fixture("type2.plist")), nullptr);
    EXPECT_EQ(ParticleSystem::create(fixture("type2.plist")), nullptr);
}

TEST_F(ParticlePlistTest, ParticleCountsFromAListAreCapped)
{
    // Bounded: 16.5 million particles uncapped would take gigabytes.
    talp::test::MemoryBound bound("particle counts", size_t(512) << 20);
    // From fuzzing: a tiny list asked for 16.5 million particles, all added in the first update.
    ValueMap huge;
    // A count above the limit makes loading fail outright; it is not cut down to the limit.
    huge["maxParticles"] = Value(16500000);
    // The rate is count / life, so a life of a microsecond asks for about 1.65e13 particles a
    // second and would fill any pool in one update.
    huge["particleLifespan"] = Value(1e-6);
    EXPECT_EQ(ParticleSystemQuad::create(huge), nullptr);

    ValueMap most;
    most["maxParticles"] = Value(ParticleSystem::kMaxParticles);
    most["particleLifespan"] = Value(1e-6);
    ParticleSystemQuad* s = ParticleSystemQuad::create(most);
    ASSERT_NE(s, nullptr);
    s->update(10.0f);
    EXPECT_LE(s->getParticleCount(), ParticleSystem::kMaxParticles);
    // Unlike loading, the setter clamps: one above the limit gives the limit.
    s->setTotalParticles(ParticleSystem::kMaxParticles + 1);
    EXPECT_EQ(s->getTotalParticles(), ParticleSystem::kMaxParticles);
}

TEST_F(ParticlePlistTest, EmbeddedImagesAreDecodedAndCachedByName)
{
    for (const char* name : {"embedded_gzip.plist", "embedded_zlib.plist"}) {
        ParticleSystemQuad* s = ParticleSystemQuad::create(fixture(name));
        ASSERT_NE(s, nullptr) << name;
        ASSERT_NE(s->getTexture(), nullptr) << name;
        EXPECT_EQ(s->getTexture()->getPixelsWide(), 4);
        EXPECT_EQ(s->getTexture()->getPixelsHigh(), 4);
        // Same list again: its image must be found in the cache by texture name, not decoded into
        // a second texture.
        ParticleSystemQuad* again = ParticleSystemQuad::create(fixture(name));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->getTexture(), s->getTexture()) << "the second list finds the first one's texture";
    }
}

TEST_F(ParticlePlistTest, NamelessEmbeddedImagesDoNotShareATexture)
{
    ValueMap gz = FileUtils::getInstance()->getValueMapFromFile(fixture("embedded_gzip.plist"));
    // Both lists now give the same texture name. If it served as cache key, the second system
    // would be handed the first one's picture.
    gz["textureFileName"] = Value("");
    ValueMap other = FileUtils::getInstance()->getValueMapFromFile(fixture("embedded_zlib.plist"));
    other["textureFileName"] = Value("");
    ParticleSystemQuad* a = ParticleSystemQuad::create(gz);
    ParticleSystemQuad* b = ParticleSystemQuad::create(other);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(a->getTexture(), nullptr);
    EXPECT_NE(a->getTexture(), b->getTexture());
    EXPECT_EQ(Director::getInstance()->getTextureCache()->getTextureForKey(""), nullptr);
}

TEST_F(ParticlePlistTest, BrokenEmbeddedImagesFailCleanly)
{
    for (const char* name : {"embedded_bad_base64.plist", "embedded_not_gzip.plist", "embedded_not_image.plist"}) {
        // A bad image fails the whole system, not just its texture.
        EXPECT_EQ(ParticleSystemQuad::create(fixture(name)), nullptr) << name;
        EXPECT_EQ(ParticleSystem::create(fixture(name)), nullptr) << name;
    }
    ParticleSystemQuad* empty = ParticleSystemQuad::create(fixture("embedded_empty.plist"));
    ASSERT_NE(empty, nullptr) << "an empty image string is no error";
    EXPECT_EQ(empty->getTexture(), nullptr);
    EXPECT_EQ(empty->getYCoordFlipped(), -1);
}

TEST_F(ParticlePlistTest, AListLoadedByPlainSystemsToo)
{
    ParticleSystem* s = ParticleSystem::create(fixture("full.plist"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getTotalParticles(), 40);
    // Fixes the random spread of the particles, so each run is the same.
    std::srand(3);
    // 20 x 0.19 = 3.8, so three whole particles. A time of 0.2 s would sit right on the fourth and
    // depend on rounding.
    s->update(0.19f);
    EXPECT_EQ(s->getParticleCount(), 3) << "20 a second for 0.19 s";
}
