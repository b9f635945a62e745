/*
 * Runs the life of pooled particles: allocation, birth with randomised parameters, motion, ageing
 * and removal. Initialisation must come first, since it allocates the pool that the rest works on;
 * entering the scene then schedules update. Each update emits what is due, advances the live
 * particles and hands each survivor to the quad hook, with postStep closing the pass for a visible
 * system outside a batch node. Live particles stay packed at the front of the pool, because a dead
 * one is overwritten by the last. Texture, blend function and batch node are kept consistent by
 * their setters, apart from that loop.
 */
#include "talp/effects/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "talp/effects/ParticleBatchNode.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/render/Texture2D.h"

namespace talp {

// The pool comes from calloc, which runs no constructors, and is given back with free, which runs
// no destructors. A member that owns something, such as a std::string, would break both.
static_assert(std::is_trivially_copyable<Particle>::value, "the pool is copied and reallocated as bytes");

namespace {

// A fresh value in [-1, 1] from the process-wide C generator, in single precision.
inline float randomMinus1To1()
{
    // With a generator maximum of 2147483647, a draw of 1073741824 scales to 0.5 and gives 0. The
    // largest draws round up to 2147483648 as floats, which is why 1 itself can occur.
    return 2.0f * (static_cast<float>(std::rand()) * (1.0f / 2147483648.0f)) - 1.0f;
}

// Keeps both ends of a colour fade within 0 to 1, so the straight line between them stays there
// too. A NaN fails both comparisons and passes through.
inline float clampf01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Kept in double: an angle of 90 degrees must land just below pi / 2, so that its
// cosine stays positive and a resting particle faces 0 degrees.
constexpr double kDegreesToRadians = 0.017453292;
// Minus 180 / pi: turns a counter-clockwise angle in radians into degrees of the opposite sign, so
// pi / 2 becomes about -90.
constexpr float kRadiansToDegreesNegated = -57.29578f;

} // namespace

ParticleSystem* ParticleSystem::create(const std::string& plistFile)
{
    auto* ret = new (std::nothrow) ParticleSystem();
    if (ret && ret->initWithFile(plistFile)) {
        ret->autorelease();
        return ret;
    }
    // Reached with a null pointer when the allocation failed, which delete accepts, or with an
    // object whose initialisation failed and which was never autoreleased.
    delete ret;
    return nullptr;
}

ParticleSystem* ParticleSystem::createWithTotalParticles(int numberOfParticles)
{
    auto* ret = new (std::nothrow) ParticleSystem();
    if (ret && ret->initWithTotalParticles(numberOfParticles)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

bool ParticleSystem::init()
{
    return initWithTotalParticles(150);
}

bool ParticleSystem::initWithTotalParticles(int numberOfParticles)
{
    // Tested before anything is changed, so a refused count leaves an existing pool in place. The
    // limit of 16384 quads with four vertices each gives 65536 vertices, exactly the indices 0 to
    // 65535.
    if (numberOfParticles < 0 || numberOfParticles > kMaxParticles) {
        logError("ParticleSystem: invalid number of particles %d (at most %d)", numberOfParticles, kMaxParticles);
        return false;
    }
    _totalParticles = numberOfParticles;
    std::free(_particles);
    // One record at least, so that an empty system still owns a pool.
    _particles =
        static_cast<Particle*>(std::calloc(static_cast<size_t>(std::max(numberOfParticles, 1)), sizeof(Particle)));
    if (!_particles) {
        refuse("ParticleSystem: not enough memory for %d particles", numberOfParticles);
        // A total of 0 makes an empty system count as full, so nothing is born into the null pool.
        _totalParticles = 0;
        _allocatedParticles = 0;
        return false;
    }
    _allocatedParticles = numberOfParticles;
    if (_batchNode) {
        for (int i = 0; i < _totalParticles; ++i)
            _particles[i].atlasIndex = static_cast<uint32_t>(i);
    }
    // These defaults are written on each initialisation, so mode, position type, blend function
    // and auto-removal have to be chosen after this call.
    _isActive = true;
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    _positionType = PositionType::FREE;
    _emitterMode = Mode::GRAVITY;
    _isAutoRemoveOnFinish = false;
    return true;
}

ParticleSystem::~ParticleSystem()
{
    std::free(_particles);
    _particles = nullptr;
    // Balances the retain taken in setTexture. The batch node is not released, because
    // setBatchNode takes no reference.
    if (_texture) _texture->release();
}

bool ParticleSystem::addParticle()
{
    if (isFull()) return false;
    // The first slot past the live ones is filled before the count grows, which keeps live
    // particles in slots 0 to count - 1.
    initParticle(&_particles[_particleCount]);
    ++_particleCount;
    return true;
}

void ParticleSystem::initParticle(Particle* p)
{
    // Drawn first because the rates below divide by it. A life of 3 with a variance of 0.5 gives
    // 2.5 to 3.5 seconds. A life of 0 makes those rates infinite or NaN, but the next update
    // removes such a particle before using them.
    p->timeToLive = std::max(0.0f, _life + _lifeVar * randomMinus1To1());

    p->pos.x = _sourcePosition.x + _posVar.x * randomMinus1To1();
    p->pos.y = _sourcePosition.y + _posVar.y * randomMinus1To1();

    Color4F start;
    start.r = clampf01(_startColor.r + _startColorVar.r * randomMinus1To1());
    start.g = clampf01(_startColor.g + _startColorVar.g * randomMinus1To1());
    start.b = clampf01(_startColor.b + _startColorVar.b * randomMinus1To1());
    start.a = clampf01(_startColor.a + _startColorVar.a * randomMinus1To1());
    Color4F end;
    end.r = clampf01(_endColor.r + _endColorVar.r * randomMinus1To1());
    end.g = clampf01(_endColor.g + _endColorVar.g * randomMinus1To1());
    end.b = clampf01(_endColor.b + _endColorVar.b * randomMinus1To1());
    end.a = clampf01(_endColor.a + _endColorVar.a * randomMinus1To1());
    p->color = start;
    // Change per second: a red fading from 1 to 0 over 2 seconds gets -0.5. Both ends are clamped
    // beforehand, so the fade aims at a reachable colour.
    p->deltaColor.r = (end.r - start.r) / p->timeToLive;
    p->deltaColor.g = (end.g - start.g) / p->timeToLive;
    p->deltaColor.b = (end.b - start.b) / p->timeToLive;
    p->deltaColor.a = (end.a - start.a) / p->timeToLive;

    const float startSize = std::max(0.0f, _startSize + _startSizeVar * randomMinus1To1());
    p->size = startSize;
    // The marker is compared exactly and before any variance is applied, so _endSizeVar has no
    // effect when the size is to stay constant.
    if (_endSize == START_SIZE_EQUAL_TO_END_SIZE) {
        p->deltaSize = 0.0f;
    } else {
        const float endSize = std::max(0.0f, _endSize + _endSizeVar * randomMinus1To1());
        p->deltaSize = (endSize - startSize) / p->timeToLive;
    }

    const float startSpin = _startSpin + _startSpinVar * randomMinus1To1();
    const float endSpin = _endSpin + _endSpinVar * randomMinus1To1();
    p->rotation = startSpin;
    p->deltaRotation = (endSpin - startSpin) / p->timeToLive;

    // Remembers where the emitter stood at birth, so update can undo its later movement: in world
    // space for FREE, in the parent's space for RELATIVE. GROUPED particles travel with the node
    // and need no record.
    if (_positionType == PositionType::FREE) {
        p->startPos = convertToWorldSpace(Vec2::ZERO);
    } else if (_positionType == PositionType::RELATIVE) {
        p->startPos = _position;
    }

    const float a = static_cast<float>((_angle + _angleVar * randomMinus1To1()) * kDegreesToRadians);

    if (_emitterMode == Mode::GRAVITY) {
        const float s = _speed + _speedVar * randomMinus1To1();
        p->dir = Vec2(std::cos(a), std::sin(a)) * s;
        p->radialAccel = _radialAccel + _radialAccelVar * randomMinus1To1();
        p->tangentialAccel = _tangentialAccel + _tangentialAccelVar * randomMinus1To1();
        // Replaces the start spin chosen above. A direction of (0, 1) gives about -90 degrees. It
        // is worked out at birth only; later turning comes from deltaRotation, not from changes of
        // direction.
        if (_rotationIsDir) p->rotation = std::atan2(p->dir.y, p->dir.x) * kRadiansToDegreesNegated;
    } else {
        const float startRadius = _startRadius + _startRadiusVar * randomMinus1To1();
        const float endRadius = _endRadius + _endRadiusVar * randomMinus1To1();
        p->radius = startRadius;
        p->deltaRadius =
            _endRadius == START_RADIUS_EQUAL_TO_END_RADIUS ? 0.0f : (endRadius - startRadius) / p->timeToLive;
        p->angle = a;
        p->angularSpeed =
            static_cast<float>((_rotatePerSecond + _rotatePerSecondVar * randomMinus1To1()) * kDegreesToRadians);
    }
}

void ParticleSystem::stopSystem()
{
    _isActive = false;
    // Emission ends but the live particles are left to age out in later updates. The partial
    // interval is dropped, so a restart does not begin with a leftover birth.
    _elapsed = _duration;
    _emitCounter = 0.0f;
}

void ParticleSystem::resetSystem()
{
    _isActive = true;
    _elapsed = 0.0f;
    // Zero life sends the particles through the normal removal path in update, which also blanks
    // their quads in a batch node. Clearing the count here would skip that.
    for (int i = 0; i < _particleCount; ++i)
        _particles[i].timeToLive = 0.0f;
    _particleIdx = _particleCount > 0 ? _particleCount : 0;
}

void ParticleSystem::onEnter()
{
    if (_scriptType == kScriptTypeOther) {
        // When the script side reports the event as handled, both the base call and the scheduling
        // below are skipped.
        if (ScriptEngineManager::sendNodeEventUnlessFromScript(this, kNodeOnEnter)) return;
    }
    Node::onEnter();
    scheduleUpdateWithPriority(1);
}

void ParticleSystem::onExit()
{
    // Off the scene no time passes for the system; the pool keeps its contents and carries on
    // after the next onEnter.
    unscheduleUpdate();
    Node::onExit();
}

void ParticleSystem::update(float dt)
{
    // An emission rate of 0 also halts the elapsed time, so such a system does not run out its
    // duration.
    if (_isActive && _emissionRate != 0.0f) {
        if (_particleCount < _totalParticles) {
            // Seconds between births. At 10 particles per second this is 0.1: a step of 0.25 from
            // an empty counter emits two and carries 0.05 over. While the pool is full no time is
            // added, so no backlog builds up.
            const float rate = 1.0f / _emissionRate;
            _emitCounter += dt;
            while (_particleCount < _totalParticles && _emitCounter > rate) {
                addParticle();
                _emitCounter -= rate;
            }
        }
        _elapsed += dt;
        // The infinite duration is -1, which is below any elapsed time reached here, so it has to
        // be excluded by name.
        if (_duration != DURATION_INFINITY && _duration < _elapsed) stopSystem();
    }

    _particleIdx = 0;
    Vec2 currentPosition;
    if (_positionType == PositionType::FREE) {
        currentPosition = convertToWorldSpace(Vec2::ZERO);
    } else if (_positionType == PositionType::RELATIVE) {
        currentPosition = _position;
    }

    // Fetched once for the whole pass, so all particles are placed against the same emitter
    // transform.
    const Mat4 worldToNode = getWorldToNodeTransform();
    Vec3 currentInNode;
    if (_positionType == PositionType::FREE) {
        worldToNode.transformVector(currentPosition.x, currentPosition.y, 0.0f, 1.0f, &currentInNode);
    }

    while (_particleIdx < _particleCount) {
        Particle* p = &_particles[_particleIdx];
        // Particles born earlier in this same call are aged by the full step as well.
        p->timeToLive -= dt;
        if (p->timeToLive > 0.0f) {
            if (_emitterMode == Mode::GRAVITY) {
                Vec2 radial;
                // The origin has no outward direction and cannot be normalised, so the radial and
                // tangential pulls are zero there. At (3, 4) the radial vector is (0.6, 0.8) and
                // the tangential one (-0.8, 0.6).
                if (p->pos.x != 0.0f || p->pos.y != 0.0f) radial = p->pos.getNormalized();
                Vec2 tangential(-radial.y, radial.x);
                tangential = tangential * p->tangentialAccel;
                radial = radial * p->radialAccel;
                const Vec2 accel = radial + tangential + _gravity;
                // Velocity changes before the position does, so the step already contains this
                // frame's acceleration.
                p->dir = p->dir + accel * dt;
                const Vec2 step = p->dir * dt;
                p->pos.x += step.x;
                p->pos.y += step.y * static_cast<float>(_yCoordFlipped);
            } else {
                p->angle += p->angularSpeed * dt;
                p->radius += p->deltaRadius * dt;
                // Position is rebuilt from angle and radius, so the birth position has no effect
                // in this mode. Angle 0 with radius 10 lies at x = -10.
                p->pos.x = -std::cos(p->angle) * p->radius;
                p->pos.y = -std::sin(p->angle) * p->radius * static_cast<float>(_yCoordFlipped);
            }

            p->color.r += p->deltaColor.r * dt;
            p->color.g += p->deltaColor.g * dt;
            p->color.b += p->deltaColor.b * dt;
            p->color.a += p->deltaColor.a * dt;
            p->size = std::max(0.0f, p->size + p->deltaSize * dt);
            p->rotation += p->deltaRotation * dt;

            Vec2 newPos;
            if (_positionType == PositionType::FREE) {
                Vec3 startInNode;
                worldToNode.transformVector(p->startPos.x, p->startPos.y, 0.0f, 1.0f, &startInNode);
                // Shifts the particle back by the emitter's movement since birth. If an unscaled,
                // unrotated emitter went from x 100 to 130, the birth point is now at -30 in node
                // space and the particle is drawn 30 further left, staying put in the world.
                newPos =
                    Vec2(p->pos.x - (currentInNode.x - startInNode.x), p->pos.y - (currentInNode.y - startInNode.y));
            } else if (_positionType == PositionType::RELATIVE) {
                newPos = p->pos - (currentPosition - p->startPos);
            } else {
                newPos = p->pos;
            }
            // A batch node draws every system in its own space.
            if (_batchNode) newPos = newPos + _position;

            // Called before the index advances, so the hook can read _particleIdx as the slot
            // being written.
            updateQuadWithParticle(p, newPos);
            ++_particleIdx;
        } else {
            // Saved first, because the copy below overwrites this slot's atlas index with that of
            // the last particle.
            const uint32_t currentIndex = p->atlasIndex;
            // The index is not advanced after this, so the particle moved in is processed next.
            // With atlas indices 0, 1, 2 and slot 0 dying, slot 0 takes index 2 and slot 2 gets 0,
            // so no index is lost or doubled.
            if (_particleIdx != _particleCount - 1) _particles[_particleIdx] = _particles[_particleCount - 1];
            if (_batchNode) {
                _batchNode->disableParticle(_atlasIndex + static_cast<int>(currentIndex));
                // The vacated slot takes over the blanked quad.
                _particles[_particleCount - 1].atlasIndex = currentIndex;
            }
            --_particleCount;
            if (_particleCount == 0 && _isAutoRemoveOnFinish) {
                unscheduleUpdate();
                if (_parent) _parent->removeChild(this, true);
                // Removal may drop the last reference to this object, so no member may be touched
                // afterwards.
                return;
            }
        }
    }

    if (_visible && !_batchNode) postStep();
}

void ParticleSystem::updateWithNoTime()
{
    // Rewrites the quads without ageing anything, though particles whose life is already 0 are
    // still removed.
    update(0.0f);
}

void ParticleSystem::updateQuadWithParticle(Particle* /*particle*/, const Vec2& /*newPosition*/) {}

void ParticleSystem::postStep() {}

void ParticleSystem::setTexture(Texture2D* texture)
{
    if (_texture == texture) return;
    // The new texture is retained before the old one is released, and an unchanged pointer returns
    // earlier, so the count cannot reach zero in between.
    if (texture) texture->retain();
    if (_texture) _texture->release();
    _texture = texture;
    updateBlendFunc();
}

void ParticleSystem::updateBlendFunc()
{
    if (!_texture) return;
    _opacityModifyRGB = false;
    // Premultiplied blending suits only a premultiplied texture. With one, opacity must scale the
    // colour channels too; otherwise the blend function is switched. Other blend functions are
    // left as chosen.
    if (_blendFunc == BlendFunc::ALPHA_PREMULTIPLIED) {
        if (_texture->hasPremultipliedAlpha()) {
            _opacityModifyRGB = true;
        } else {
            _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
        }
    }
}

void ParticleSystem::setBlendFunc(const BlendFunc& blendFunc)
{
    if (_blendFunc == blendFunc) return;
    _blendFunc = blendFunc;
    updateBlendFunc();
}

bool ParticleSystem::isBlendAdditive() const
{
    return _blendFunc == BlendFunc::ADDITIVE;
}

void ParticleSystem::setBlendAdditive(bool additive)
{
    if (additive) {
        _blendFunc = BlendFunc::ADDITIVE;
    } else if (_texture && !_texture->hasPremultipliedAlpha()) {
        _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    } else {
        _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    }
}

void ParticleSystem::setBatchNode(ParticleBatchNode* batchNode)
{
    if (_batchNode == batchNode) return;
    _batchNode = batchNode;
    if (batchNode) {
        // Removals outside a batch node copy atlas indices around without repairing them, so they
        // are numbered afresh, one for each slot, on joining.
        for (int i = 0; i < _totalParticles; ++i)
            _particles[i].atlasIndex = static_cast<uint32_t>(i);
    }
}

void ParticleSystem::setTotalParticles(int totalParticles)
{
    _totalParticles = totalParticles;
}

void ParticleSystem::setScaleX(float newScaleX)
{
    // Leaves the pool alone: the next update fetches the node transform again and places FREE
    // particles under the new scale.
    Node::setScaleX(newScaleX);
}

void ParticleSystem::setScaleY(float newScaleY)
{
    Node::setScaleY(newScaleY);
}

void ParticleSystem::setScale(float s)
{
    Node::setScale(s);
}

void ParticleSystem::setRotation(float newRotation)
{
    Node::setRotation(newRotation);
}

} // namespace talp
