/*
 * Prepares the view and fixture files for the particle tests and provides a system that records
 * drawing positions instead of building quads. A test updates the system and then reads the
 * positions gathered during that one update.
 */
#include "ParticleTestSupport.h"

#include "talp/foundation/ReleasePool.h"
#include "tests/support/HeadlessScene.h"

namespace talp {
namespace test {

const std::string& particleFixtureDir()
{
    static const std::string dir = writeFixtures("particles");
    return dir;
}

void ParticleTest::SetUp()
{
    particleFixtureDir();
    ASSERT_TRUE(attachHeadlessView("particles", kViewWidth, kViewHeight)) << "no headless GL surface";
}

void ParticleTest::TearDown()
{
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
}

RecordingSystem* RecordingSystem::create(int total)
{
    // Follows the two-step creation of nodes: a failed init is deleted at once, a good system is
    // handed to the release pool, so callers do not release it.
    auto* system = new RecordingSystem();
    if (!system->initWithTotalParticles(total)) {
        delete system;
        return nullptr;
    }
    system->autorelease();
    return system;
}

void RecordingSystem::updateQuadWithParticle(Particle* /*particle*/, const Vec2& newPosition)
{
    positions.push_back(newPosition);
}

void RecordingSystem::update(float dt)
{
    // Cleared before the base update, which may report positions while it runs; clearing
    // afterwards would throw them away.
    positions.clear();
    ParticleSystem::update(dt);
}

} // namespace test
} // namespace talp
