// The effects that bend a grid of shared points: waves, flips, lens, ripple,
// shake, liquid, twirl.
#pragma once

#include "talp/actions/ActionGrid.h"

namespace talp {

// Declares grid effects that each take their settings through initWithDuration and do their work
// in an overridden update, called with the progress of the action. Constructors are protected, so
// outside code obtains objects from the static create or from clone, which returns the concrete
// type. Both flips do without a grid size; the other effects take one at creation. Effects with an
// amplitude also override the amplitude rate accessors, so a caller holding only a base pointer
// can still change the rate. Settings with a setter may be changed while the action exists; the
// others are fixed once initialised.
class Waves3D : public Grid3DAction
{
public:
    static Waves3D* create(float duration, const Size& gridSize, unsigned int waves, float amplitude);

    float getAmplitude() const { return _amplitude; }
    void setAmplitude(float amplitude) { _amplitude = amplitude; }
    // The rate pair overrides virtual functions of the base, while the amplitude pair above is
    // plain and needs the concrete type.
    float getAmplitudeRate() override { return _amplitudeRate; }
    void setAmplitudeRate(float amplitudeRate) override { _amplitudeRate = amplitudeRate; }

    Waves3D* clone() const override;
    void update(float time) override;

    bool initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude);

protected:
    Waves3D() = default;

    unsigned int _waves = 0;
    float _amplitude = 0.0f;
    // No create or init parameter carries the rate: it stays at 1 until setAmplitudeRate is
    // called.
    float _amplitudeRate = 1.0f;
};

// Turns the picture over about its vertical axis; always a 1 x 1 grid.
class FlipX3D : public Grid3DAction
{
public:
    static FlipX3D* create(float duration);

    // Only a 1 x 1 grid is accepted.
    virtual bool initWithSize(const Size& gridSize, float duration);

    FlipX3D* clone() const override;
    void update(float time) override;

    // Takes no grid size, unlike the other effects, because a flip accepts only the 1 x 1 grid.
    bool initWithDuration(float duration);

protected:
    FlipX3D() = default;
};

// Turns the picture over about its horizontal axis.
class FlipY3D : public FlipX3D
{
public:
    // Hides the inherited create, which would return a FlipX3D. There is no init of its own here:
    // the one from FlipX3D serves both flips.
    static FlipY3D* create(float duration);

    FlipY3D* clone() const override;
    void update(float time) override;

protected:
    FlipY3D() = default;
};

// A bulge (or, when concave, a dent) of the given radius around a position.
class Lens3D : public Grid3DAction
{
public:
    static Lens3D* create(float duration, const Size& gridSize, const Vec2& position, float radius);

    float getLensEffect() const { return _lensEffect; }
    // Shows only after the next change of position.
    void setLensEffect(float lensEffect) { _lensEffect = lensEffect; }
    // Stores the flag and nothing else; _dirty is not touched here.
    void setConcave(bool concave) { _concave = concave; }
    // Returns a reference to the member, so the value seen through it follows later calls of
    // setPosition and lasts no longer than the action. Copy it to keep an old position.
    const Vec2& getPosition() const { return _position; }
    void setPosition(const Vec2& position);

    Lens3D* clone() const override;
    void update(float time) override;

    bool initWithDuration(float duration, const Size& gridSize, const Vec2& position, float radius);

protected:
    Lens3D() = default;

    Vec2 _position;
    // Has no setter: a different radius needs a new action or another init.
    float _radius = 0.0f;
    // Not a parameter of create or init; every lens begins at 0.7 and changes only through
    // setLensEffect.
    float _lensEffect = 0.7f;
    bool _concave = false;
    // Starts true, so a new lens counts as changed before any setter is called.
    bool _dirty = true;
};

class Ripple3D : public Grid3DAction
{
public:
    static Ripple3D* create(float duration, const Size& gridSize, const Vec2& position, float radius,
                            unsigned int waves, float amplitude);

    const Vec2& getPosition() const { return _position; }
    // Only stores the point. No dirty flag is kept in this class, unlike Lens3D.
    void setPosition(const Vec2& position) { _position = position; }
    float getAmplitude() const { return _amplitude; }
    void setAmplitude(float amplitude) { _amplitude = amplitude; }
    float getAmplitudeRate() override { return _amplitudeRate; }
    void setAmplitudeRate(float amplitudeRate) override { _amplitudeRate = amplitudeRate; }

    Ripple3D* clone() const override;
    void update(float time) override;

    bool initWithDuration(float duration, const Size& gridSize, const Vec2& position, float radius, unsigned int waves,
                          float amplitude);

protected:
    Ripple3D() = default;

    Vec2 _position;
    float _radius = 0.0f;
    unsigned int _waves = 0;
    float _amplitude = 0.0f;
    float _amplitudeRate = 1.0f;
};

// Moves every grid point by a fresh random amount each step.
class Shaky3D : public Grid3DAction
{
public:
    static Shaky3D* create(float duration, const Size& gridSize, int range, bool shakeZ);

    Shaky3D* clone() const override;
    void update(float time) override;

    bool initWithDuration(float duration, const Size& gridSize, int range, bool shakeZ);

protected:
    Shaky3D() = default;

    // Signed, and like _shakeZ without a setter, so both are chosen at creation.
    int _randrange = 0;
    bool _shakeZ = false;
};

// Waves the inner grid points; the border stays in place.
class Liquid : public Grid3DAction
{
public:
    static Liquid* create(float duration, const Size& gridSize, unsigned int waves, float amplitude);

    float getAmplitude() const { return _amplitude; }
    void setAmplitude(float amplitude) { _amplitude = amplitude; }
    float getAmplitudeRate() override { return _amplitudeRate; }
    void setAmplitudeRate(float amplitudeRate) override { _amplitudeRate = amplitudeRate; }

    Liquid* clone() const override;
    void update(float time) override;

    bool initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude);

protected:
    Liquid() = default;

    unsigned int _waves = 0;
    float _amplitude = 0.0f;
    float _amplitudeRate = 1.0f;
};

// Waves in the picture's plane, across (vertical) and/or along (horizontal).
class Waves : public Grid3DAction
{
public:
    // The two flags are passed horizontal first, though the fields below are declared vertical
    // first. Both are bool, so swapped arguments compile without a warning.
    static Waves* create(float duration, const Size& gridSize, unsigned int waves, float amplitude, bool horizontal,
                         bool vertical);

    float getAmplitude() const { return _amplitude; }
    void setAmplitude(float amplitude) { _amplitude = amplitude; }
    float getAmplitudeRate() override { return _amplitudeRate; }
    void setAmplitudeRate(float amplitudeRate) override { _amplitudeRate = amplitudeRate; }

    Waves* clone() const override;
    void update(float time) override;

    bool initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude, bool horizontal,
                          bool vertical);

protected:
    Waves() = default;

    unsigned int _waves = 0;
    float _amplitude = 0.0f;
    float _amplitudeRate = 1.0f;
    bool _vertical = false;
    bool _horizontal = false;
};

// Turns the picture about a position, more the further a point is from the grid's middle.
class Twirl : public Grid3DAction
{
public:
    static Twirl* create(float duration, const Size& gridSize, const Vec2& position, unsigned int twirls,
                         float amplitude);

    const Vec2& getPosition() const { return _position; }
    void setPosition(const Vec2& position) { _position = position; }
    float getAmplitude() const { return _amplitude; }
    void setAmplitude(float amplitude) { _amplitude = amplitude; }
    float getAmplitudeRate() override { return _amplitudeRate; }
    void setAmplitudeRate(float amplitudeRate) override { _amplitudeRate = amplitudeRate; }

    Twirl* clone() const override;
    void update(float time) override;

    bool initWithDuration(float duration, const Size& gridSize, const Vec2& position, unsigned int twirls,
                          float amplitude);

protected:
    Twirl() = default;

    Vec2 _position;
    unsigned int _twirls = 0;
    float _amplitude = 0.0f;
    float _amplitudeRate = 1.0f;
};

} // namespace talp
