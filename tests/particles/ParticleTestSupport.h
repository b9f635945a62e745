// Shared set-up of the particle tests: a headless 960 x 640 view for the director,
// the fixture folder, and a system that records the drawing positions it is handed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "talp/effects/ParticleSystem.h"

namespace talp {
namespace test {

constexpr int kViewWidth = 960;
constexpr int kViewHeight = 640;

const std::string& particleFixtureDir();

class ParticleTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
};

// A plain system that keeps the drawing position of every particle of the last update.
class RecordingSystem : public ParticleSystem
{
public:
    static RecordingSystem* create(int total);
    void updateQuadWithParticle(Particle* particle, const Vec2& newPosition) override;
    void update(float dt) override;
    std::vector<Vec2> positions;
};

} // namespace test
} // namespace talp
