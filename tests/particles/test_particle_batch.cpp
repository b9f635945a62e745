// The particle batch node: the atlas layout kept through adding, reordering and
// removing systems, blanking of dead particles, and drawing everything in one command.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ParticleTestSupport.h"
#include "talp/effects/ParticleBatchNode.h"
#include "talp/effects/ParticleSystemQuad.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureAtlas.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"
#include "tests/support/HeadlessScene.h"

using namespace talp;
using talp::test::particleFixtureDir;

namespace {

// Checks that a batch node gives its child systems consecutive blocks of one shared atlas, in z
// order, and keeps blocks, marks and particle data in step as children come, move or go. SetUp
// fills the atlas with three systems; the tests rearrange them and read indices and quads back.
// Where particles are to be seen, update has to run first, since it emits them and writes their
// quads. Textures are compared by pointer, which relies on the cache returning one object per
// path.
Texture2D* spot()
{
    return Director::getInstance()->getTextureCache()->addImage(particleFixtureDir() + "/spot.png");
}

// A life of 10 s outlasts the few milliseconds the tests simulate, so a particle dies only when a
// test shortens its time. An end size of -1 keeps the start size, so a quad reaches 3 units to
// each side of its centre.
ParticleSystemQuad* system(int total)
{
    ParticleSystemQuad* s = ParticleSystemQuad::createWithTotalParticles(total);
    s->setTexture(spot());
    s->setLife(10);
    s->setStartSize(6);
    s->setEndSize(-1);
    s->setStartColor(Color4F(1, 1, 1, 1));
    s->setEndColor(Color4F(1, 1, 1, 1));
    return s;
}

// Marks atlas quads by their z, which no particle update touches.
void mark(TextureAtlas* atlas, int from, int count, float base)
{
    for (int i = 0; i < count; ++i) {
        V3F_C4B_T2F_Quad& q = atlas->getQuads()[from + i];
        q.tl.vertices.z = base + i;
    }
}

float markOf(TextureAtlas* atlas, int index)
{
    return atlas->getQuads()[index].tl.vertices.z;
}

// Only x and y of the four corners count, so a quad that still carries a z mark can be blank. With
// all corners in one point it has no area and can stay in the drawn range.
bool blank(const V3F_C4B_T2F_Quad& q)
{
    return q.tl.vertices.x == 0 && q.tl.vertices.y == 0 && q.bl.vertices.x == 0 && q.bl.vertices.y == 0 &&
           q.tr.vertices.x == 0 && q.tr.vertices.y == 0 && q.br.vertices.x == 0 && q.br.vertices.y == 0;
}

} // namespace

// The atlas has room for exactly 10 + 5 + 3 = 18 quads, so SetUp fills it without growth and the
// atlas pointer can be taken before the last child is added. A test that uses a child after
// removing it must retain it first.
class ParticleBatchTest : public talp::test::ParticleTest
{
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        batch = ParticleBatchNode::createWithTexture(spot(), 18);
        a = system(10);
        b = system(5);
        c = system(3);
        batch->addChild(a, 0);
        batch->addChild(b, 2);
        atlas = batch->getTextureAtlas();
        mark(atlas, 10, 5, 100); // b's quads
        // Adding c at z 1 pushes b from 10-14 to 13-17 and leaves 10-12 to c. b has to be marked
        // before this for the move to show.
        batch->addChild(c, 1);
        mark(atlas, 10, 3, 200); // c's quads
    }

    ParticleBatchNode* batch = nullptr;
    ParticleSystemQuad* a = nullptr;
    ParticleSystemQuad* b = nullptr;
    ParticleSystemQuad* c = nullptr;
    TextureAtlas* atlas = nullptr;
};

TEST_F(ParticleBatchTest, ChildrenTakeConsecutiveRangesInZOrder)
{
    ASSERT_EQ(batch->getChildrenCount(), 3);
    EXPECT_EQ(batch->getChildren().at(0), a);
    EXPECT_EQ(batch->getChildren().at(1), c);
    EXPECT_EQ(batch->getChildren().at(2), b);
    EXPECT_EQ(a->getAtlasIndex(), 0);
    EXPECT_EQ(c->getAtlasIndex(), 10);
    EXPECT_EQ(b->getAtlasIndex(), 13);
    EXPECT_EQ(atlas->getTotalQuads(), 18);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(markOf(atlas, 13 + i), 100 + i) << "b's quads moved up by three";
    EXPECT_EQ(a->getBatchNode(), batch);
    EXPECT_EQ(a->getQuads(), nullptr) << "a batched system owns no quads";
    EXPECT_EQ(a->getVertexBuffer(), 0u);
}

TEST_F(ParticleBatchTest, ReorderingMovesTheRangeAndRewritesItsQuads)
{
    c->setEmissionRate(1000);
    // At 1000 a second, 0.0025 s is worth 2.5 particles; the spare half keeps the count at 2
    // despite rounding.
    c->update(0.0025f);
    ASSERT_EQ(c->getParticleCount(), 2);
    // c goes from z 1 to 3, past b at 2: b slides from 13 down to 10, and c's three quads land at
    // 10 + 5 = 15.
    batch->reorderChild(c, 3);
    EXPECT_EQ(batch->getChildren().at(1), b);
    EXPECT_EQ(batch->getChildren().at(2), c);
    EXPECT_EQ(b->getAtlasIndex(), 10);
    EXPECT_EQ(c->getAtlasIndex(), 15);
    EXPECT_EQ(c->getLocalZOrder(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(markOf(atlas, 15 + i), 200 + i);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(markOf(atlas, 10 + i), 100 + i);
    // Rewritten in the new place: half of six around the system's position.
    EXPECT_FLOAT_EQ(atlas->getQuads()[15].tr.vertices.x, 3.0f);

    batch->reorderChild(c, 3);
    EXPECT_EQ(batch->getChildren().at(2), c);
    batch->reorderChild(b, 1); // keeps its place between a and c
    EXPECT_EQ(batch->getChildren().at(1), b);
    EXPECT_EQ(b->getLocalZOrder(), 1);
    EXPECT_EQ(b->getAtlasIndex(), 10);
}

TEST_F(ParticleBatchTest, RemovingAChildClosesItsRangeAndBlanksTheTail)
{
    batch->reorderChild(c, 3);
    // A nonzero x in every quad makes the blanking visible: b and c end up in 0 to 7, and the ten
    // quads that fall out of use must be cleared.
    for (int i = 0; i < 18; ++i)
        atlas->getQuads()[i].tl.vertices.x = 1.0f;
    a->retain();
    batch->removeChild(a, true);
    EXPECT_EQ(b->getAtlasIndex(), 0);
    EXPECT_EQ(c->getAtlasIndex(), 5);
    EXPECT_EQ(atlas->getTotalQuads(), 8);
    EXPECT_EQ(markOf(atlas, 0), 100);
    EXPECT_EQ(markOf(atlas, 5), 200);
    for (int i = 8; i < 18; ++i)
        EXPECT_TRUE(blank(atlas->getQuads()[i])) << i;
    EXPECT_EQ(a->getBatchNode(), nullptr);
    EXPECT_NE(a->getQuads(), nullptr) << "draws by itself again";
    EXPECT_NE(a->getVertexBuffer(), 0u);
    EXPECT_EQ(a->getTexture(), spot());
    a->release();

    batch->removeChild(nullptr, true);
    batch->removeChild(Node::create(), true);
    EXPECT_EQ(atlas->getTotalQuads(), 8) << "strangers change nothing";
}

TEST_F(ParticleBatchTest, RemovingAllChildrenEmptiesTheAtlas)
{
    b->retain();
    batch->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(atlas->getTotalQuads(), 0);
    EXPECT_EQ(batch->getChildrenCount(), 0);
    Node* plain = Node::create();
    plain->addChild(b);
    b->setEmissionRate(1000);
    b->update(0.0025f);
    ASSERT_EQ(b->getParticleIndex(), 2);
    talp::test::renderNode(plain);
    EXPECT_EQ(Director::getInstance()->getRenderer()->getBatchCount(), 1);
    b->release();

    talp::test::renderNode(batch);
    EXPECT_EQ(Director::getInstance()->getRenderer()->getBatchCount(), 0) << "an empty batch submits nothing";
}

TEST_F(ParticleBatchTest, GrowingTheAtlasToExactlyTheNeededSize)
{
    ParticleBatchNode* small = ParticleBatchNode::createWithTexture(spot(), 16);
    small->addChild(system(15), 0);
    ASSERT_EQ(small->getTextureAtlas()->getCapacity(), 16);
    // Quad 15 is spare capacity behind the 15 in use. The stale value must be gone once the late
    // system owns quads 15 to 24, or it would show before any particle is born there.
    small->getTextureAtlas()->getQuads()[15].tl.vertices.x = 9.0f;
    ParticleSystemQuad* late = system(10);
    small->addChild(late, 1);
    EXPECT_EQ(small->getTextureAtlas()->getCapacity(), 25);
    EXPECT_EQ(small->getTextureAtlas()->getTotalQuads(), 25);
    EXPECT_EQ(late->getAtlasIndex(), 15);
    for (int i = 15; i < 25; ++i)
        EXPECT_TRUE(blank(small->getTextureAtlas()->getQuads()[i])) << i;
    EXPECT_EQ(small->getBlendFunc(), system(1)->getBlendFunc()) << "the first child's blend function";
}

TEST_F(ParticleBatchTest, OnlyParticleSystemsAreAccepted)
{
    batch->addChild(Node::create(), 0);
    EXPECT_EQ(batch->getChildrenCount(), 3);
    EXPECT_EQ(atlas->getTotalQuads(), 18);
}

TEST_F(ParticleBatchTest, ADeadParticleBlanksExactlyItsQuad)
{
    a->setEmissionRate(1000);
    a->update(0.0035f);
    ASSERT_EQ(a->getParticleCount(), 3);
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE(blank(atlas->getQuads()[i]));
    // With emission off nothing refills the gap. Particle 0 dies, the last live one moves from
    // slot 2 into slot 0 and keeps quad 2, and slot 2 receives quad 0.
    a->getParticles()[0].timeToLive = 0.0001f;
    a->setEmissionRate(0);
    a->update(0.001f);
    EXPECT_EQ(a->getParticleCount(), 2);
    EXPECT_TRUE(blank(atlas->getQuads()[0]));
    EXPECT_FALSE(blank(atlas->getQuads()[1]));
    EXPECT_FALSE(blank(atlas->getQuads()[2]));
    // The pool's atlas indices stay a permutation of the range.
    std::vector<bool> seen(10, false);
    for (int i = 0; i < 10; ++i)
        seen.at(a->getParticles()[i].atlasIndex) = true;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 10);
    EXPECT_EQ(a->getParticles()[2].atlasIndex, 0u) << "the vacated slot takes the blanked quad";
}

TEST_F(ParticleBatchTest, AllSystemsAreDrawnWithOneCommandInTheBatchSpace)
{
    a->setPosition(200, 300);
    b->setPosition(600, 300);
    b->setRotation(45); // ignored: a batched system is only offset
    // Positions are set before update because the offset is written into the quads, as b's right
    // edge at 600 + 3 shows. At 100 a second, 0.015 s gives one particle.
    for (ParticleSystemQuad* s : {a, b}) {
        s->setStartColor(Color4F(0, 1, 0, 1));
        s->setEndColor(Color4F(0, 1, 0, 1));
        s->setPositionType(ParticleSystem::PositionType::GROUPED);
        s->setEmissionRate(100);
        s->update(0.015f);
        ASSERT_EQ(s->getParticleCount(), 1);
    }
    b->setVisible(false); // still drawn: its quads stay in the atlas
    EXPECT_FLOAT_EQ(atlas->getQuads()[b->getAtlasIndex()].tr.vertices.x, 603.0f);

    talp::test::renderNode(batch);
    EXPECT_EQ(Director::getInstance()->getRenderer()->getBatchCount(), 1);
    EXPECT_EQ(talp::test::readPixel(200, 300).rgba(), 0x00ff00ffu);
    EXPECT_EQ(talp::test::readPixel(600, 300).rgba(), 0x00ff00ffu);
    // This pixel lies near a corner of b's square. Turned by 45 degrees, the square would be a
    // diamond that leaves its old corners empty.
    EXPECT_EQ(talp::test::readPixel(602, 302).rgba(), 0x00ff00ffu) << "not rotated";
    EXPECT_EQ(talp::test::readPixel(400, 300).rgba(), 0u);
    EXPECT_EQ(talp::test::readPixel(0, 0).rgba(), 0u) << "blank quads draw nothing";
}
