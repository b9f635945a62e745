// The drawable system: quad corners and colours, texture coordinates, growing and
// shrinking the pool, draw submission and one picture on the headless surface.
#include <gtest/gtest.h>

#include "ParticleTestSupport.h"
#include "talp/effects/ParticleSystemQuad.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"
#include "talp/scene/SpriteFrame.h"
#include "tests/support/HeadlessScene.h"

using namespace talp;
using talp::test::particleFixtureDir;

namespace {

// Value-initialising p leaves every field not set below at zero. The quad's centre is not taken
// from the particle here: the tests pass it to updateQuadWithParticle as a separate argument.
Particle particleAt(float size, float rotation, const Color4F& color)
{
    Particle p{};
    p.size = size;
    p.rotation = rotation;
    p.color = color;
    return p;
}

Texture2D* fixtureTexture(const char* name)
{
    return Director::getInstance()->getTextureCache()->addImage(particleFixtureDir() + "/" + name);
}

} // namespace

class ParticleQuadTest : public talp::test::ParticleTest
{
};

TEST_F(ParticleQuadTest, CornersAreAxisAlignedOrTurnedClockwise)
{
    ParticleSystemQuad* s = ParticleSystemQuad::createWithTotalParticles(4);
    ASSERT_NE(s, nullptr);
    Particle p = particleAt(10, 0, Color4F(1, 1, 1, 1));
    s->updateQuadWithParticle(&p, Vec2(100, 50));
    // The reference points into the system's own quad array, so the second update below shows
    // through it without fetching it again. Half of size 10 is 5, which puts the corners at 100 ±
    // 5 and 50 ± 5.
    const V3F_C4B_T2F_Quad& q = s->getQuads()[0];
    EXPECT_EQ(q.tl.vertices, Vec3(95, 55, 0));
    EXPECT_EQ(q.bl.vertices, Vec3(95, 45, 0));
    EXPECT_EQ(q.tr.vertices, Vec3(105, 55, 0));
    EXPECT_EQ(q.br.vertices, Vec3(105, 45, 0));

    // A clockwise quarter turn maps an offset (x, y) to (y, -x): the top left offset (-5, 5)
    // becomes (5, 5), so that corner lands on (105, 55). The sine and cosine of 90 degrees are
    // rounded, hence the tolerance.
    p.rotation = 90;
    s->updateQuadWithParticle(&p, Vec2(100, 50));
    EXPECT_NEAR(q.tl.vertices.x, 105, 1e-4);
    EXPECT_NEAR(q.tl.vertices.y, 55, 1e-4);
    EXPECT_NEAR(q.bl.vertices.x, 95, 1e-4);
    EXPECT_NEAR(q.bl.vertices.y, 55, 1e-4);
    EXPECT_NEAR(q.tr.vertices.x, 105, 1e-4);
    EXPECT_NEAR(q.tr.vertices.y, 45, 1e-4);
    EXPECT_NEAR(q.br.vertices.x, 95, 1e-4);
    EXPECT_NEAR(q.br.vertices.y, 45, 1e-4);
}

TEST_F(ParticleQuadTest, ColoursArePremultipliedOnlyWhenOpacityModifiesRGB)
{
    ParticleSystemQuad* s = ParticleSystemQuad::createWithTotalParticles(1);
    Particle p = particleAt(2, 0, Color4F(1, 0.5f, 0, 0.5f));
    s->setOpacityModifyRGB(true);
    s->updateQuadWithParticle(&p, Vec2::ZERO);
    // Red is 1 × 0.5 × 255 = 127.5 and green 0.5 × 0.5 × 255 = 63.75; both are cut off, not
    // rounded. Alpha itself is not multiplied.
    EXPECT_EQ(s->getQuads()[0].br.colors, Color4B(127, 63, 0, 127));
    s->setOpacityModifyRGB(false);
    s->updateQuadWithParticle(&p, Vec2::ZERO);
    EXPECT_EQ(s->getQuads()[0].tl.colors, Color4B(255, 127, 0, 127));
}

TEST_F(ParticleQuadTest, TextureCoordinatesMapTheRectWithTheFirstRowAtTheTop)
{
    Texture2D* wide = fixtureTexture("wide.png");
    ASSERT_NE(wide, nullptr);
    // The expected fractions below hold only when one point equals one texture pixel.
    ASSERT_EQ(Director::getInstance()->getContentScaleFactor(), 1.0f);
    ParticleSystemQuad* s = ParticleSystemQuad::createWithTotalParticles(3);
    // The rect spans x 16 to 48 and y 8 to 24; on a 64 by 32 texture that is 0.25 to 0.75 both
    // ways.
    s->setTextureWithRect(wide, Rect(16, 8, 32, 16));
    // No particle has been emitted, yet each quad of the pool must already carry the mapping.
    for (int i = 0; i < 3; ++i) {
        const V3F_C4B_T2F_Quad& q = s->getQuads()[i];
        EXPECT_EQ(q.tl.texCoords, Tex2F(0.25f, 0.25f));
        EXPECT_EQ(q.bl.texCoords, Tex2F(0.25f, 0.75f));
        EXPECT_EQ(q.tr.texCoords, Tex2F(0.75f, 0.25f));
        EXPECT_EQ(q.br.texCoords, Tex2F(0.75f, 0.75f));
    }
    // A frame of the current texture changes nothing, even a sub-rectangle.
    s->setDisplayFrame(SpriteFrame::createWithTexture(wide, Rect(0, 0, 8, 8)));
    // Had the frame's 8 by 8 rect been applied, this corner would be (0.125, 0.25).
    EXPECT_EQ(s->getQuads()[2].br.texCoords, Tex2F(0.75f, 0.75f));
    // Another texture is mapped whole.
    s->setDisplayFrame(SpriteFrame::createWithTexture(fixtureTexture("spot.png"), Rect(0, 0, 4, 4)));
    EXPECT_EQ(s->getQuads()[2].br.texCoords, Tex2F(1, 1));
    EXPECT_EQ(s->getQuads()[2].tl.texCoords, Tex2F(0, 0));
}

TEST_F(ParticleQuadTest, GrowingReallocatesAndShrinkingKeepsTheArrays)
{
    ParticleSystemQuad* s = ParticleSystemQuad::createWithTotalParticles(100);
    s->setTexture(fixtureTexture("spot.png"));
    // The initial duration of 0 would stop the system at its first emitting step.
    s->setDuration(ParticleSystem::DURATION_INFINITY);
    s->setLife(2);
    s->setStartSize(4);
    s->setEmissionRate(1000);
    s->update(0.05f);
    ASSERT_GT(s->getParticleCount(), 0);

    s->setTotalParticles(200);
    EXPECT_EQ(s->getTotalParticles(), 200);
    EXPECT_EQ(s->getAllocatedParticles(), 200);
    // Resizing sets the rate to total / life, 200 / 2 = 100, and so discards the 1000 set above.
    EXPECT_FLOAT_EQ(s->getEmissionRate(), 100.0f);
    EXPECT_EQ(s->getQuads()[199].br.texCoords, Tex2F(1, 1)) << "new quads are mapped";
    // Each quad takes six indices and four vertices; the fourth index of the last quad must name
    // vertex 799.
    EXPECT_EQ(s->getIndices()[199 * 6 + 3], 199 * 4 + 3);
    // With no rate, nothing new can hide the removal of the old particles.
    s->setEmissionRate(0);
    s->update(0.0f);
    EXPECT_EQ(s->getParticleCount(), 0) << "growing resets the system";

    s->setEmissionRate(1000);
    // About 80 particles are emitted, deliberately more than the total of 50 that follows.
    s->update(0.08f);
    ASSERT_GE(s->getParticleCount(), 60);
    s->setTotalParticles(50);
    EXPECT_EQ(s->getAllocatedParticles(), 200);
    EXPECT_FLOAT_EQ(s->getEmissionRate(), 25.0f);
    // Only 0.58 s of the 2 s life have passed, so the particles vanish because shrinking resets
    // the system too, not because of age.
    s->update(0.5f);
    EXPECT_EQ(s->getParticleCount(), 0) << "none emitted while the live count is not below the total";
    // At 25 per second this step owes about 12 particles.
    s->update(0.5f);
    EXPECT_GT(s->getParticleCount(), 0);
    EXPECT_LE(s->getParticleCount(), 50);
}

TEST_F(ParticleQuadTest, OneQuadCommandCarriesTheLiveParticles)
{
    ParticleSystemQuad* s = ParticleSystemQuad::createWithTotalParticles(10);
    s->setTexture(fixtureTexture("spot.png"));
    s->setLife(5);
    s->setStartSize(4);
    s->setStartColor(Color4F(1, 1, 1, 1));
    s->setEndColor(Color4F(1, 1, 1, 1));
    s->setPosVar(Vec2(100, 100));
    s->setPosition(200, 200);
    Renderer* renderer = Director::getInstance()->getRenderer();

    talp::test::renderNode(s);
    EXPECT_EQ(renderer->getBatchCount(), 0) << "no live particles, no command";

    s->setEmissionRate(1000);
    // Seven and a half intervals of 0.001 s give seven particles, with half an interval of margin
    // against rounding. The duration of 0 ends emission in this step, but the particles stay to be
    // drawn.
    s->update(0.0075f);
    ASSERT_EQ(s->getParticleIndex(), 7);
    talp::test::renderNode(s);
    EXPECT_EQ(renderer->getBatchCount(), 1);
    EXPECT_EQ(renderer->getVertexCount(), 7 * 6) << "six indices a quad";
    EXPECT_EQ(s->getDescription(), "<ParticleSystemQuad | Tag = -1, Total Particles = 10>");
}

TEST_F(ParticleQuadTest, AParticleIsDrawnWhereItLives)
{
    ParticleSystemQuad* s = ParticleSystemQuad::createWithTotalParticles(1);
    s->setTexture(fixtureTexture("spot.png"));
    s->setBlendFunc(BlendFunc::ALPHA_PREMULTIPLIED);
    s->setLife(5);
    s->setStartSize(20);
    // An end size of -1 keeps the start size, so the square is still 20 wide after the update.
    s->setEndSize(-1);
    s->setStartColor(Color4F(1, 0, 0, 1));
    s->setEndColor(Color4F(1, 0, 0, 1));
    s->setPosition(300, 200);
    s->setEmissionRate(100);
    // Two intervals pass, but the pool of one admits a single particle.
    s->update(0.02f);
    ASSERT_EQ(s->getParticleCount(), 1);

    talp::test::renderNode(s);
    EXPECT_EQ(talp::test::readPixel(300, 200).rgba(), 0xff0000ffu);
    // The square covers x 290 to 310 and y 190 to 210: this pixel lies just inside a corner, the
    // next one just outside the right edge.
    EXPECT_EQ(talp::test::readPixel(291, 191).rgba(), 0xff0000ffu);
    EXPECT_EQ(talp::test::readPixel(312, 200).rgba(), 0u);
    // The window leaves 10 pixels around the square, so a quad that is too large changes the count
    // as well as one that is too small.
    const int lit = talp::test::countPixels(280, 180, 320, 220,
                                            [](const talp::test::Pixel& px) { return px.r > 200 && px.g == 0; });
    EXPECT_EQ(lit, 20 * 20);
}
