// The eleven ready-made particle effects: quad particle systems that differ only in the
// parameters their initialisation writes, sharing one built-in soft round texture.
#pragma once

#include "talp/effects/ParticleSystemQuad.h"

namespace talp {

// Cache key of the built-in particle texture.
extern const char* const kDefaultParticleTextureKey;

// The built-in texture from the director's texture cache, decoded on first use; null when
// it cannot be decoded.
Texture2D* getDefaultParticleTexture();

// The four creation and initialisation members are repeated in each effect class of this header,
// with a separate pool default for each. The parameters are written inside initWithTotalParticles,
// so whatever a caller wants to change has to be set after creation, or it is overwritten.
class ParticleFire : public ParticleSystemQuad
{
public:
    // Caps the particles alive at one moment, not the number emitted over time: a slot freed by a
    // death is used again. It has to stay within ParticleSystem::kMaxParticles, 16384.
    static constexpr int DEFAULT_TOTAL_PARTICLES = 250;
    // Hides the inherited create that takes a property list path, because a name declared in a
    // derived class hides the base overloads.
    static ParticleFire* create();
    // Gives the effect another pool size. It also hides the base function of the same name, which
    // would build a plain ParticleSystem without this effect's parameters.
    static ParticleFire* createWithTotalParticles(int numberOfParticles);
    // Replaces the base default of 150 slots with 250. The call is virtual, so a class derived
    // from this one gets its own initWithTotalParticles run from here.
    bool init() override { return initWithTotalParticles(DEFAULT_TOTAL_PARTICLES); }
    bool initWithTotalParticles(int numberOfParticles) override;

protected:
    // Protected, so outside code cannot put an effect on the stack or build one that skips
    // initialisation.
    ParticleFire() = default;
    // Protected as well: outside code cannot delete an effect through this type and has to leave
    // its lifetime to the reference count.
    ~ParticleFire() override = default;
};

class ParticleFireworks : public ParticleSystemQuad
{
public:
    // The largest default in this header: with four vertices to a quad, a full pool comes to 6000
    // vertices.
    static constexpr int DEFAULT_TOTAL_PARTICLES = 1500;
    static ParticleFireworks* create();
    static ParticleFireworks* createWithTotalParticles(int numberOfParticles);
    bool init() override { return initWithTotalParticles(DEFAULT_TOTAL_PARTICLES); }
    bool initWithTotalParticles(int numberOfParticles) override;

protected:
    ParticleFireworks() = default;
    ~ParticleFireworks() override = default;
};

class ParticleSun : public ParticleSystemQuad
{
public:
    static constexpr int DEFAULT_TOTAL_PARTICLES = 350;
    static ParticleSun* create();
    static ParticleSun* createWithTotalParticles(int numberOfParticles);
    // Passes 350 through the virtual call, so the default start and an explicit count share one
    // initialisation path.
    bool init() override { return initWithTotalParticles(DEFAULT_TOTAL_PARTICLES); }
    bool initWithTotalParticles(int numberOfParticles) override;

protected:
    ParticleSun() = default;
    ~ParticleSun() override = default;
};

class ParticleGalaxy : public ParticleSystemQuad
{
public:
    static constexpr int DEFAULT_TOTAL_PARTICLES = 200;
    static ParticleGalaxy* create();
    static ParticleGalaxy* createWithTotalParticles(int numberOfParticles);
    bool init() override { return initWithTotalParticles(DEFAULT_TOTAL_PARTICLES); }
    bool initWithTotalParticles(int numberOfParticles) override;

protected:
    ParticleGalaxy() = default;
    ~ParticleGalaxy() override = default;
};

class ParticleFlower : public ParticleSystemQuad
{
public:
    static constexpr int DEFAULT_TOTAL_PARTICLES = 250;
    static ParticleFlower* create();
    static ParticleFlower* createWithTotalParticles(int numberOfParticles);
    bool init() override { return initWithTotalParticles(DEFAULT_TOTAL_PARTICLES); }
    bool initWithTotalParticles(int numberOfParticles) override;

protected:
    ParticleFlower() = default;
    ~ParticleFlower() override = default;
};

class ParticleMeteor : public ParticleSystemQuad
{
public:
    // The smallest default here, equal to the 150 that ParticleSystem::init uses.
    static constexpr int DEFAULT_TOTAL_PARTICLES = 150;
    static ParticleMeteor* create();
    static ParticleMeteor* createWithTotalParticles(int numberOfParticles);
    bool init() override { return initWithTotalParticles(DEFAULT_TOTAL_PARTICLES); }
    bool initWithTotalParticles(int numberOfParticles) override;

protected:
    ParticleMeteor() = default;
    ~ParticleMeteor() override = default;
};

class ParticleSpiral : public ParticleSystemQuad
{
public:
    static constexpr int DEFAULT_TOTAL_PARTICLES = 500;
    static ParticleSpiral* create();
    // A smaller count than 500 thins the effect once the pool is full, since births then wait for
    // deaths.
    static ParticleSpiral* createWithTotalParticles(int numberOfParticles);
    bool init() override { return initWithTotalParticles(DEFAULT_TOTAL_PARTICLES); }
    bool initWithTotalParticles(int numberOfParticles) override;

protected:
    ParticleSpiral() = default;
    ~ParticleSpiral() override = default;
};

class ParticleExplosion : public ParticleSystemQuad
{
public:
    static constexpr int DEFAULT_TOTAL_PARTICLES = 700;
    static ParticleExplosion* create();
    static ParticleExplosion* createWithTotalParticles(int numberOfParticles);
    bool init() override { return initWithTotalParticles(DEFAULT_TOTAL_PARTICLES); }
    // Has to run before the first update, because until then the pool pointer is null and the
    // total is 0.
    bool initWithTotalParticles(int numberOfParticles) override;

protected:
    ParticleExplosion() = default;
    ~ParticleExplosion() override = default;
};

class ParticleSmoke : public ParticleSystemQuad
{
public:
    static constexpr int DEFAULT_TOTAL_PARTICLES = 200;
    static ParticleSmoke* create();
    static ParticleSmoke* createWithTotalParticles(int numberOfParticles);
    bool init() override { return initWithTotalParticles(DEFAULT_TOTAL_PARTICLES); }
    bool initWithTotalParticles(int numberOfParticles) override;

protected:
    ParticleSmoke() = default;
    ~ParticleSmoke() override = default;
};

class ParticleSnow : public ParticleSystemQuad
{
public:
    static constexpr int DEFAULT_TOTAL_PARTICLES = 700;
    static ParticleSnow* create();
    static ParticleSnow* createWithTotalParticles(int numberOfParticles);
    bool init() override { return initWithTotalParticles(DEFAULT_TOTAL_PARTICLES); }
    bool initWithTotalParticles(int numberOfParticles) override;

protected:
    ParticleSnow() = default;
    ~ParticleSnow() override = default;
};

class ParticleRain : public ParticleSystemQuad
{
public:
    // A full pool means 1000 particles moved and written as quads in each update, which is the
    // cost to weigh before raising it.
    static constexpr int DEFAULT_TOTAL_PARTICLES = 1000;
    static ParticleRain* create();
    static ParticleRain* createWithTotalParticles(int numberOfParticles);
    bool init() override { return initWithTotalParticles(DEFAULT_TOTAL_PARTICLES); }
    bool initWithTotalParticles(int numberOfParticles) override;

protected:
    ParticleRain() = default;
    ~ParticleRain() override = default;
};

} // namespace talp
