// A node that emits, moves, ages and kills a fixed pool of particles in gravity or
// radius mode; turning particles into vertices is left to updateQuadWithParticle.
#pragma once

#include <cstdint>
#include <string>

#include "talp/foundation/Types.h"
#include "talp/foundation/Value.h"
#include "talp/foundation/Vec2.h"
#include "talp/scene/Node.h"
// TextureProtocol is declared with the sprite.
#include "talp/scene/Sprite.h"

namespace talp {

class ParticleBatchNode;
class Texture2D;

// One pool slot; the pool is a zero-filled array of these.
struct Particle
{
    // Offset in the emitter's own space, before the correction for emitter movement. That
    // correction goes into a separate value and is not stored here.
    Vec2 pos;
    // Emitter position at birth, in world space for FREE and in the parent's space for RELATIVE;
    // not written for GROUPED.
    Vec2 startPos;
    Color4F color;
    // Change per second, fixed at birth from the two end colours and the lifetime.
    Color4F deltaColor;
    float size;
    float deltaSize;
    // In degrees, while the radius mode angle below is in radians.
    float rotation;
    float deltaRotation;
    // Seconds left; the particle is removed by the first update that finds this at 0 or less.
    float timeToLive;
    // Belongs to the slot, not to the particle born in it.
    uint32_t atlasIndex;
    // Gravity mode.
    Vec2 dir;
    // Acceleration along the line from the node's origin, not from the source position; positive
    // values push outwards.
    float radialAccel;
    // Acceleration at right angles to the radial one, turned counter-clockwise when y points up.
    float tangentialAccel;
    // Radius mode.
    float angle;
    // Radians per second, converted at birth from the degrees held by the emitter.
    float angularSpeed;
    float radius;
    float deltaRadius;
};

// Most parameters are templates read when a particle is born, so changing them leaves live
// particles as they are. Gravity, the emitter mode, the position type and the y flip are read
// again for live particles in each update. The node owns its pool and holds a reference to its
// texture, but not to its batch node.
class ParticleSystem : public Node, public TextureProtocol
{
public:
    // The most particles a system holds: quads are drawn through 16-bit vertex indices.
    static constexpr int kMaxParticles = 16384;

    enum class Mode
    {
        // Particles carry a velocity that gravity, radial and tangential acceleration change step
        // by step.
        GRAVITY = 0,
        // Particles circle the node's origin, placed directly from an angle and a radius that
        // change at constant rates.
        RADIUS = 1,
    };
    enum class PositionType
    {
        // Particles stay where they were in the world when the emitter or its ancestors move.
        FREE = 0,
        // Particles ignore movement of the emitter itself but follow that of its parent.
        RELATIVE = 1,
        // Particles move along with the emitter, as no correction is applied.
        GROUPED = 2,
    };
    // Duration of a system that never stops.
    static constexpr float DURATION_INFINITY = -1.0f;
    // End size or end radius meaning "same as at the start".
    static constexpr float START_SIZE_EQUAL_TO_END_SIZE = -1.0f;
    // Matched against the end radius alone, so the end variance has no effect when it is set.
    static constexpr float START_RADIUS_EQUAL_TO_END_RADIUS = -1.0f;

    static ParticleSystem* create(const std::string& plistFile);
    static ParticleSystem* createWithTotalParticles(int numberOfParticles);

    // Hooks for the drawable subclass.
    virtual void updateQuadWithParticle(Particle* particle, const Vec2& newPosition);
    // Runs once after all quads of a pass are written, and is skipped for invisible systems and
    // for those in a batch node.
    virtual void postStep();
    virtual void updateWithNoTime();

    virtual bool isAutoRemoveOnFinish() const { return _isAutoRemoveOnFinish; }
    // Removal happens in update, at the death that empties the pool, so a system that has never
    // had a particle is not removed by it.
    virtual void setAutoRemoveOnFinish(bool var) { _isAutoRemoveOnFinish = var; }

    // Gravity mode.
    virtual const Vec2& getGravity() { return _gravity; }
    // Takes effect on live particles at the next update, unlike the speed and acceleration
    // settings, which are copied at birth.
    virtual void setGravity(const Vec2& g) { _gravity = g; }
    virtual float getSpeed() const { return _speed; }
    virtual void setSpeed(float speed) { _speed = speed; }
    virtual float getSpeedVar() const { return _speedVar; }
    // Variances are half-widths: a speed of 60 with a variance of 20 gives 40 to 80.
    virtual void setSpeedVar(float speed) { _speedVar = speed; }
    virtual float getTangentialAccel() const { return _tangentialAccel; }
    virtual void setTangentialAccel(float t) { _tangentialAccel = t; }
    virtual float getTangentialAccelVar() const { return _tangentialAccelVar; }
    virtual void setTangentialAccelVar(float t) { _tangentialAccelVar = t; }
    virtual float getRadialAccel() const { return _radialAccel; }
    virtual void setRadialAccel(float t) { _radialAccel = t; }
    virtual float getRadialAccelVar() const { return _radialAccelVar; }
    virtual void setRadialAccelVar(float t) { _radialAccelVar = t; }
    virtual bool getRotationIsDir() const { return _rotationIsDir; }
    // Affects births in gravity mode only and overrides the start spin there.
    virtual void setRotationIsDir(bool t) { _rotationIsDir = t; }
    // Radius mode.
    virtual float getStartRadius() const { return _startRadius; }
    virtual void setStartRadius(float startRadius) { _startRadius = startRadius; }
    virtual float getStartRadiusVar() const { return _startRadiusVar; }
    virtual void setStartRadiusVar(float v) { _startRadiusVar = v; }
    virtual float getEndRadius() const { return _endRadius; }
    virtual void setEndRadius(float endRadius) { _endRadius = endRadius; }
    virtual float getEndRadiusVar() const { return _endRadiusVar; }
    virtual void setEndRadiusVar(float v) { _endRadiusVar = v; }
    virtual float getRotatePerSecond() const { return _rotatePerSecond; }
    // In degrees per second; a value of 90 is stored in the particle as about 1.57 radians per
    // second.
    virtual void setRotatePerSecond(float degrees) { _rotatePerSecond = degrees; }
    virtual float getRotatePerSecondVar() const { return _rotatePerSecondVar; }
    virtual void setRotatePerSecondVar(float degrees) { _rotatePerSecondVar = degrees; }

    virtual bool isActive() const { return _isActive; }
    virtual bool isBlendAdditive() const;
    virtual void setBlendAdditive(bool value);
    virtual ParticleBatchNode* getBatchNode() const { return _batchNode; }
    // The pointer is stored without a reference, so the batch node has to outlive its use here or
    // be cleared with null.
    virtual void setBatchNode(ParticleBatchNode* batchNode);
    virtual int getTotalParticles() const { return _totalParticles; }
    // Changes the cap only; the base version does not resize the pool, so the total has to stay
    // within the allocated slots.
    virtual void setTotalParticles(int totalParticles);

    Texture2D* getTexture() const override { return _texture; }
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    // Accepts 0 to kMaxParticles. On failure it returns false, and the object should not be used
    // as an emitter.
    virtual bool initWithTotalParticles(int numberOfParticles);
    // Chooses the blend function and the colour premultiplication from the texture.
    virtual void updateBlendFunc();

    // Loading from a particle property list.
    bool initWithFile(const std::string& plistFile);
    bool initWithDictionary(ValueMap& dictionary);
    bool initWithDictionary(ValueMap& dictionary, const std::string& dirname);

    // Returns false when the pool is full. It does not look at the active flag, so a stopped
    // system can still be given particles by hand.
    bool addParticle();
    // Writes birth values into the given slot but leaves its atlas index alone, since that ties
    // the slot to a quad.
    void initParticle(Particle* particle);
    void stopSystem();
    // Active again; every live particle dies at the next update.
    void resetSystem();
    bool isFull() const { return _particleCount == _totalParticles; }

    int getParticleCount() const { return _particleCount; }
    float getDuration() const { return _duration; }
    // Seconds of emission, not of visibility: live particles outlast it. With 0, emission stops in
    // the first update that has a positive step and a non-zero rate.
    void setDuration(float duration) { _duration = duration; }
    const Vec2& getSourcePosition() const { return _sourcePosition; }
    void setSourcePosition(const Vec2& pos) { _sourcePosition = pos; }
    const Vec2& getPosVar() const { return _posVar; }
    void setPosVar(const Vec2& pos) { _posVar = pos; }
    float getLife() const { return _life; }
    void setLife(float life) { _life = life; }
    float getLifeVar() const { return _lifeVar; }
    void setLifeVar(float lifeVar) { _lifeVar = lifeVar; }
    float getAngle() const { return _angle; }
    void setAngle(float angle) { _angle = angle; }
    float getAngleVar() const { return _angleVar; }
    void setAngleVar(float angleVar) { _angleVar = angleVar; }
    Mode getEmitterMode() const { return _emitterMode; }
    void setEmitterMode(Mode mode) { _emitterMode = mode; }
    float getStartSize() const { return _startSize; }
    void setStartSize(float startSize) { _startSize = startSize; }
    // Bounds the random part of the start size; a result below 0 is raised to 0.
    float getStartSizeVar() const { return _startSizeVar; }
    void setStartSizeVar(float sizeVar) { _startSizeVar = sizeVar; }
    float getEndSize() const { return _endSize; }
    void setEndSize(float endSize) { _endSize = endSize; }
    float getEndSizeVar() const { return _endSizeVar; }
    void setEndSizeVar(float sizeVar) { _endSizeVar = sizeVar; }
    const Color4F& getStartColor() const { return _startColor; }
    void setStartColor(const Color4F& color) { _startColor = color; }
    const Color4F& getStartColorVar() const { return _startColorVar; }
    void setStartColorVar(const Color4F& color) { _startColorVar = color; }
    const Color4F& getEndColor() const { return _endColor; }
    void setEndColor(const Color4F& color) { _endColor = color; }
    const Color4F& getEndColorVar() const { return _endColorVar; }
    void setEndColorVar(const Color4F& color) { _endColorVar = color; }
    float getStartSpin() const { return _startSpin; }
    void setStartSpin(float spin) { _startSpin = spin; }
    float getStartSpinVar() const { return _startSpinVar; }
    void setStartSpinVar(float pinVar) { _startSpinVar = pinVar; }
    float getEndSpin() const { return _endSpin; }
    void setEndSpin(float endSpin) { _endSpin = endSpin; }
    float getEndSpinVar() const { return _endSpinVar; }
    void setEndSpinVar(float endSpinVar) { _endSpinVar = endSpinVar; }
    float getEmissionRate() const { return _emissionRate; }
    // Particles per second. For a steady flow keep rate times life within the total: 100 per
    // second living 3 seconds needs 300 slots.
    void setEmissionRate(float rate) { _emissionRate = rate; }
    PositionType getPositionType() const { return _positionType; }
    void setPositionType(PositionType type) { _positionType = type; }
    int getAtlasIndex() const { return _atlasIndex; }
    // First quad of this system within the batch node's atlas. A particle's own index is added to
    // it, so base 100 and index 2 address quad 102.
    void setAtlasIndex(int index) { _atlasIndex = index; }
    // Number of quads written by the last update.
    int getParticleIndex() const { return _particleIdx; }
    // Slots actually allocated; at least the total.
    int getAllocatedParticles() const { return _allocatedParticles; }
    float getElapsed() const { return _elapsed; }
    int getYCoordFlipped() const { return _yCoordFlipped; }
    // Multiplies vertical movement: 1 keeps it and -1 mirrors it. In radius mode it multiplies the
    // y position itself.
    void setYCoordFlipped(int flipped) { _yCoordFlipped = flipped; }
    const std::string& getConfigName() const { return _configName; }
    // The pool; live particles occupy slots 0 .. count-1.
    Particle* getParticles() const { return _particles; }

    void setScaleX(float newScaleX) override;
    void setScaleY(float newScaleY) override;
    using Node::setScale;
    void setScale(float s) override;
    void setRotation(float newRotation) override;
    void onEnter() override;
    void onExit() override;
    void update(float dt) override;
    void setOpacityModifyRGB(bool opacityModifyRGB) override { _opacityModifyRGB = opacityModifyRGB; }
    bool isOpacityModifyRGB() const override { return _opacityModifyRGB; }
    bool init() override;

protected:
    // Leaves the pool null with a total of 0, so an initialiser has to succeed before particles
    // can be born.
    ParticleSystem() = default;
    ~ParticleSystem() override;

    Vec2 _gravity;
    float _speed = 0.0f;
    float _speedVar = 0.0f;
    float _tangentialAccel = 0.0f;
    float _tangentialAccelVar = 0.0f;
    float _radialAccel = 0.0f;
    float _radialAccelVar = 0.0f;
    bool _rotationIsDir = false;
    float _startRadius = 0.0f;
    float _startRadiusVar = 0.0f;
    float _endRadius = 0.0f;
    float _endRadiusVar = 0.0f;
    float _rotatePerSecond = 0.0f;
    float _rotatePerSecondVar = 0.0f;

    float _elapsed = 0.0f;
    // Owned by this object and allocated with the C allocator, so it must be released with free,
    // not delete.
    Particle* _particles = nullptr;
    std::string _configName;
    // Seconds saved up towards the next birth; the remainder carries over between updates.
    float _emitCounter = 0.0f;
    // Slot being processed during update, and the number of survivors once the pass is complete.
    int _particleIdx = 0;
    ParticleBatchNode* _batchNode = nullptr;
    int _atlasIndex = 0;
    int _allocatedParticles = 0;
    bool _isActive = true;
    // Also the index of the first free slot. Births fill that slot and deaths pull the last live
    // particle into the gap.
    int _particleCount = 0;
    float _duration = 0.0f;
    Vec2 _sourcePosition;
    Vec2 _posVar;
    float _life = 0.0f;
    float _lifeVar = 0.0f;
    float _angle = 0.0f;
    float _angleVar = 0.0f;
    Mode _emitterMode = Mode::GRAVITY;
    float _startSize = 0.0f;
    float _startSizeVar = 0.0f;
    float _endSize = 0.0f;
    float _endSizeVar = 0.0f;
    Color4F _startColor;
    Color4F _startColorVar;
    Color4F _endColor;
    Color4F _endColorVar;
    float _startSpin = 0.0f;
    float _startSpinVar = 0.0f;
    float _endSpin = 0.0f;
    float _endSpinVar = 0.0f;
    float _emissionRate = 0.0f;
    int _totalParticles = 0;
    Texture2D* _texture = nullptr;
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    // Recomputed whenever the blend function is chosen from a texture, so a value set by hand
    // lasts until then.
    bool _opacityModifyRGB = false;
    int _yCoordFlipped = 1;
    PositionType _positionType = PositionType::FREE;
    bool _isAutoRemoveOnFinish = false;

private:
    // A copy would share the raw pool pointer, and both destructors would free it.
    TP_DISALLOW_COPY_AND_ASSIGN(ParticleSystem);
};

} // namespace talp
