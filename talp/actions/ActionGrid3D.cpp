/*
 * Effects that move the shared points of a Grid3D. On an update an effect fetches the grid through
 * grid3D(), does nothing if there is none that fits, and otherwise computes points from their rest
 * positions and writes them back with setVertexAt. Starting from rest keeps one step's offset from
 * piling up on the last. Each create runs the matching init, which checks the grid size before it
 * stores the settings, and clone makes a new action from the stored ones.
 */
#include "talp/actions/ActionGrid3D.h"

#include <cmath>
#include <new>

#include "talp/actions/ActionSupport.h"
#include "talp/foundation/MathBase.h"
#include "talp/scene/Grid3D.h"

namespace talp {

namespace {

// Calls fn(column, row) for every grid point, columns outside.
template <typename Fn> void forEachPoint(const Size& gridSize, Fn fn)
{
    // Both loops include the upper bound, because a row of n tiles has n + 1 points: a 10x5 grid
    // gives 11 * 6 = 66 calls.
    const int columns = static_cast<int>(gridSize.width);
    const int rows = static_cast<int>(gridSize.height);
    for (int i = 0; i <= columns; ++i)
        for (int j = 0; j <= rows; ++j)
            fn(i, j);
}

} // namespace

using detail::autoreleased;
using detail::randomShake;

// Waves3D

Waves3D* Waves3D::create(float duration, const Size& gridSize, unsigned int waves, float amplitude)
{
    auto* action = new (std::nothrow) Waves3D();
    return autoreleased(action, action && action->initWithDuration(duration, gridSize, waves, amplitude));
}

bool Waves3D::initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude)
{
    if (!GridAction::initWithDuration(duration, gridSize)) return false;
    _waves = waves;
    _amplitude = amplitude;
    // A factor on top of the amplitude. Since clone goes through this init, a copy starts at 1
    // whatever the rate of the source is.
    _amplitudeRate = 1.0f;
    return true;
}

Waves3D* Waves3D::clone() const
{
    return Waves3D::create(_duration, _gridSize, _waves, _amplitude);
}

void Waves3D::update(float time)
{
    Grid3D* grid = grid3D();
    if (!grid) return;
    forEachPoint(_gridSize, [&](int i, int j) {
        const Vec2 pos{float(i), float(j)};
        Vec3 v = grid->restVertexAt(pos);
        // Time 0 to 1 runs through _waves full cycles, and the position shifts the phase, so the
        // wave runs across the grid diagonally. With 2 waves at time 0.125 the time part is pi /
        // 2, and a point with x + y = 0 rises by the full amplitude. Points whose x + y differ by
        // about 628 (2 * pi / 0.01) move together.
        v.z += std::sin(MATH_PI * time * _waves * 2 + (v.y + v.x) * 0.01f) * _amplitude * _amplitudeRate;
        grid->setVertexAt(pos, v);
    });
}

// FlipX3D

FlipX3D* FlipX3D::create(float duration)
{
    auto* action = new (std::nothrow) FlipX3D();
    return autoreleased(action, action && action->initWithDuration(duration));
}

bool FlipX3D::initWithDuration(float duration)
{
    return initWithSize(Size(1, 1), duration);
}

bool FlipX3D::initWithSize(const Size& gridSize, float duration)
{
    // Only a single tile is accepted, since update moves just the four corners (0,0) to (1,1).
    if (gridSize.width != 1 || gridSize.height != 1) return false;
    return GridAction::initWithDuration(duration, gridSize);
}

FlipX3D* FlipX3D::clone() const
{
    auto* action = new (std::nothrow) FlipX3D();
    return autoreleased(action, action && action->initWithSize(_gridSize, _duration));
}

void FlipX3D::update(float time)
{
    Grid3D* grid = grid3D();
    if (!grid) return;
    // The sine rises from 0 to 1 at half time and falls back, which drives the depth. The cosine
    // of the half angle falls from 1 to 0 over the whole run, which drives the sideways movement.
    const float angle = MATH_PI * time;
    const float mz = std::sin(angle);
    const float mx = std::cos(angle / 2);

    const Vec3 v0 = grid->restVertexAt(Vec2(1, 1));
    const Vec3 v1 = grid->restVertexAt(Vec2(0, 0));
    float x0 = v0.x;
    float x1 = v1.x;
    Vec2 a, b, c, d;
    float x;
    // Sorts the corners by where they rest: a and b become the edge with the smaller x, c and d
    // the one with the larger, and x is that larger value. The else branch covers a grid whose
    // column 1 lies left of column 0, or at the same x.
    if (x0 > x1) {
        a = Vec2(0, 0);
        b = Vec2(0, 1);
        c = Vec2(1, 0);
        d = Vec2(1, 1);
        x = x0;
    } else {
        c = Vec2(0, 0);
        d = Vec2(0, 1);
        a = Vec2(1, 0);
        b = Vec2(1, 1);
        x = x1;
    }
    // With x = 480 at half time, mx is about 0.707, so diffX is about 140.6 and diffZ is 480 / 4 =
    // 120. The left edge goes to 140.6 and the right one to 339.4. At the end mx is about 0, and
    // the edges have changed places.
    const float diffX = x - x * mx;
    const float diffZ = std::fabs(std::floor((x * mz) / 4.0f));

    Vec3 v = grid->restVertexAt(a);
    // Set outright, not added, which equals a shift by diffX only while this edge rests at x = 0.
    v.x = diffX;
    v.z += diffZ;
    grid->setVertexAt(a, v);

    v = grid->restVertexAt(b);
    v.x = diffX;
    v.z += diffZ;
    grid->setVertexAt(b, v);

    v = grid->restVertexAt(c);
    // The far edge moves the opposite way in both x and z, so the tile seems to turn about its
    // middle.
    v.x -= diffX;
    v.z -= diffZ;
    grid->setVertexAt(c, v);

    v = grid->restVertexAt(d);
    v.x -= diffX;
    v.z -= diffZ;
    grid->setVertexAt(d, v);
}

// FlipY3D

FlipY3D* FlipY3D::create(float duration)
{
    auto* action = new (std::nothrow) FlipY3D();
    return autoreleased(action, action && action->initWithDuration(duration));
}

FlipY3D* FlipY3D::clone() const
{
    auto* action = new (std::nothrow) FlipY3D();
    return autoreleased(action, action && action->initWithSize(_gridSize, _duration));
}

void FlipY3D::update(float time)
{
    Grid3D* grid = grid3D();
    if (!grid) return;
    const float angle = MATH_PI * time;
    const float mz = std::sin(angle);
    const float my = std::cos(angle / 2);

    const Vec3 v0 = grid->restVertexAt(Vec2(1, 1));
    const Vec3 v1 = grid->restVertexAt(Vec2(0, 0));
    Vec2 a, b, c, d;
    float y;
    // Same sorting as in FlipX3D but by y: a and c are the edge with the smaller y, b and d the
    // one with the larger. The pairs differ from FlipX3D, where a goes with b.
    if (v0.y > v1.y) {
        a = Vec2(0, 0);
        b = Vec2(0, 1);
        c = Vec2(1, 0);
        d = Vec2(1, 1);
        y = v0.y;
    } else {
        b = Vec2(0, 0);
        a = Vec2(0, 1);
        d = Vec2(1, 0);
        c = Vec2(1, 1);
        y = v1.y;
    }
    // With y = 320 at a third of the time, my is about 0.866, so diffY is about 42.9. The depth is
    // 320 * 0.866 / 4 = 69.3, rounded down to 69.
    const float diffY = y - y * my;
    const float diffZ = std::fabs(std::floor((y * mz) / 4.0f));

    Vec3 v = grid->restVertexAt(a);
    v.y = diffY;
    v.z += diffZ;
    grid->setVertexAt(a, v);

    v = grid->restVertexAt(b);
    v.y -= diffY;
    v.z -= diffZ;
    grid->setVertexAt(b, v);

    v = grid->restVertexAt(c);
    v.y = diffY;
    v.z += diffZ;
    grid->setVertexAt(c, v);

    v = grid->restVertexAt(d);
    v.y -= diffY;
    v.z -= diffZ;
    grid->setVertexAt(d, v);
}

// Lens3D

Lens3D* Lens3D::create(float duration, const Size& gridSize, const Vec2& position, float radius)
{
    auto* action = new (std::nothrow) Lens3D();
    return autoreleased(action, action && action->initWithDuration(duration, gridSize, position, radius));
}

bool Lens3D::initWithDuration(float duration, const Size& gridSize, const Vec2& position, float radius)
{
    if (!GridAction::initWithDuration(duration, gridSize)) return false;
    _position = Vec2(-1, -1);
    setPosition(position);
    _radius = radius;
    _lensEffect = 0.7f;
    _concave = false;
    // Set here as well, because setPosition() leaves the flag alone when the position given equals
    // the (-1, -1) stored just before.
    _dirty = true;
    return true;
}

void Lens3D::setPosition(const Vec2& position)
{
    // An unchanged position does not cause the whole grid to be computed again.
    if (position != _position) {
        _position = position;
        _dirty = true;
    }
}

Lens3D* Lens3D::clone() const
{
    return Lens3D::create(_duration, _gridSize, _position, _radius);
}

void Lens3D::update(float /*time*/)
{
    // The lens does not depend on time, so the points are written once and again only after the
    // centre has moved. The flag is still set if the grid is missing, and a later step can then do
    // the work.
    if (!_dirty) return;
    Grid3D* grid = grid3D();
    if (!grid) return;
    forEachPoint(_gridSize, [&](int i, int j) {
        const Vec2 pos{float(i), float(j)};
        Vec3 v = grid->restVertexAt(pos);
        const Vec2 toCentre(_position.x - v.x, _position.y - v.y);
        const float d = toCentre.length();
        // The strict test also shuts out a radius of 0, by which the next line would divide: d is
        // never below 0.
        if (d < _radius) {
            float p = (_radius - d) / _radius;
            // The logarithm of 0 is minus infinity, so p is kept above it.
            if (p == 0.0f) p = 0.001f;
            // The same as p to the power _lensEffect, times the radius. With radius 100, distance
            // 50 and effect 0.7, p is 0.5, l is about 61.6 and z changes by about 43.1.
            const float l = std::exp(std::log(p) * _lensEffect) * _radius;
            if (d > 0) {
                if (_concave)
                    v.z -= l * _lensEffect;
                else
                    v.z += l * _lensEffect;
            }
        }
        // Points outside the circle are written too, which puts them back at rest once the lens
        // has moved away from them.
        grid->setVertexAt(pos, v);
    });
    _dirty = false;
}

// Ripple3D

Ripple3D* Ripple3D::create(float duration, const Size& gridSize, const Vec2& position, float radius, unsigned int waves,
                           float amplitude)
{
    auto* action = new (std::nothrow) Ripple3D();
    return autoreleased(action,
                        action && action->initWithDuration(duration, gridSize, position, radius, waves, amplitude));
}

bool Ripple3D::initWithDuration(float duration, const Size& gridSize, const Vec2& position, float radius,
                                unsigned int waves, float amplitude)
{
    if (!GridAction::initWithDuration(duration, gridSize)) return false;
    _position = position;
    _radius = radius;
    _waves = waves;
    _amplitude = amplitude;
    _amplitudeRate = 1.0f;
    return true;
}

Ripple3D* Ripple3D::clone() const
{
    return Ripple3D::create(_duration, _gridSize, _position, _radius, _waves, _amplitude);
}

void Ripple3D::update(float time)
{
    Grid3D* grid = grid3D();
    if (!grid) return;
    forEachPoint(_gridSize, [&](int i, int j) {
        const Vec2 pos{float(i), float(j)};
        Vec3 v = grid->restVertexAt(pos);
        const float d = _position.distance(Vec2(v.x, v.y));
        // Points on or beyond the radius stay at rest, and with a radius of 0 no point gets to the
        // division below.
        if (d < _radius) {
            const float r = _radius - d;
            // Fades the wave with the square of the distance to the rim: 1 at the centre, 0.25
            // halfway, towards 0 at the edge, so the ripple joins the flat part without a step.
            const float rate = std::pow(r / _radius, 2.0f);
            // The phase grows with r, that is towards the centre, so as time passes the rings
            // travel outwards. They lie about 63 apart (2 * pi / 0.1).
            v.z += std::sin(time * MATH_PI * _waves * 2 + r * 0.1f) * _amplitude * _amplitudeRate * rate;
        }
        grid->setVertexAt(pos, v);
    });
}

// Shaky3D

Shaky3D* Shaky3D::create(float duration, const Size& gridSize, int range, bool shakeZ)
{
    auto* action = new (std::nothrow) Shaky3D();
    return autoreleased(action, action && action->initWithDuration(duration, gridSize, range, shakeZ));
}

bool Shaky3D::initWithDuration(float duration, const Size& gridSize, int range, bool shakeZ)
{
    if (!GridAction::initWithDuration(duration, gridSize)) return false;
    _randrange = range;
    _shakeZ = shakeZ;
    return true;
}

Shaky3D* Shaky3D::clone() const
{
    return Shaky3D::create(_duration, _gridSize, _randrange, _shakeZ);
}

void Shaky3D::update(float /*time*/)
{
    Grid3D* grid = grid3D();
    if (!grid) return;
    forEachPoint(_gridSize, [&](int i, int j) {
        const Vec2 pos{float(i), float(j)};
        Vec3 v = grid->restVertexAt(pos);
        // Each axis draws its own random value on each step. Time plays no part, so the shaking
        // does not fade out, and the last offsets stay on the grid when the updates end.
        v.x += randomShake(_randrange);
        v.y += randomShake(_randrange);
        if (_shakeZ) v.z += randomShake(_randrange);
        grid->setVertexAt(pos, v);
    });
}

// Liquid

Liquid* Liquid::create(float duration, const Size& gridSize, unsigned int waves, float amplitude)
{
    auto* action = new (std::nothrow) Liquid();
    return autoreleased(action, action && action->initWithDuration(duration, gridSize, waves, amplitude));
}

bool Liquid::initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude)
{
    if (!GridAction::initWithDuration(duration, gridSize)) return false;
    _waves = waves;
    _amplitude = amplitude;
    _amplitudeRate = 1.0f;
    return true;
}

Liquid* Liquid::clone() const
{
    return Liquid::create(_duration, _gridSize, _waves, _amplitude);
}

void Liquid::update(float time)
{
    Grid3D* grid = grid3D();
    if (!grid) return;
    const int columns = static_cast<int>(_gridSize.width);
    const int rows = static_cast<int>(_gridSize.height);
    // Leaves out the outermost points, unlike forEachPoint, so the border of the picture stays
    // put. A 10x5 grid moves 9 * 4 = 36 points, and one with a single row or column moves none.
    for (int i = 1; i < columns; ++i) {
        for (int j = 1; j < rows; ++j) {
            const Vec2 pos{float(i), float(j)};
            Vec3 v = grid->restVertexAt(pos);
            // Each axis takes its phase from its own coordinate, so the order of these two lines
            // does not matter.
            v.x = v.x + std::sin(time * MATH_PI * _waves * 2 + v.x * 0.01f) * _amplitude * _amplitudeRate;
            v.y = v.y + std::sin(time * MATH_PI * _waves * 2 + v.y * 0.01f) * _amplitude * _amplitudeRate;
            grid->setVertexAt(pos, v);
        }
    }
}

// Waves

Waves* Waves::create(float duration, const Size& gridSize, unsigned int waves, float amplitude, bool horizontal,
                     bool vertical)
{
    auto* action = new (std::nothrow) Waves();
    return autoreleased(action,
                        action && action->initWithDuration(duration, gridSize, waves, amplitude, horizontal, vertical));
}

bool Waves::initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude, bool horizontal,
                             bool vertical)
{
    if (!GridAction::initWithDuration(duration, gridSize)) return false;
    _waves = waves;
    _amplitude = amplitude;
    _amplitudeRate = 1.0f;
    _horizontal = horizontal;
    _vertical = vertical;
    return true;
}

Waves* Waves::clone() const
{
    return Waves::create(_duration, _gridSize, _waves, _amplitude, _horizontal, _vertical);
}

void Waves::update(float time)
{
    Grid3D* grid = grid3D();
    if (!grid) return;
    forEachPoint(_gridSize, [&](int i, int j) {
        const Vec2 pos{float(i), float(j)};
        Vec3 v = grid->restVertexAt(pos);
        // The flags name the wave, not the shift: _vertical moves x by a phase from y, _horizontal
        // moves y by a phase from x. With both set the order counts, as the second line reads the
        // x already shifted by the first.
        if (_vertical) v.x = v.x + std::sin(time * MATH_PI * _waves * 2 + v.y * 0.01f) * _amplitude * _amplitudeRate;
        if (_horizontal) v.y = v.y + std::sin(time * MATH_PI * _waves * 2 + v.x * 0.01f) * _amplitude * _amplitudeRate;
        grid->setVertexAt(pos, v);
    });
}

// Twirl

Twirl* Twirl::create(float duration, const Size& gridSize, const Vec2& position, unsigned int twirls, float amplitude)
{
    auto* action = new (std::nothrow) Twirl();
    return autoreleased(action, action && action->initWithDuration(duration, gridSize, position, twirls, amplitude));
}

bool Twirl::initWithDuration(float duration, const Size& gridSize, const Vec2& position, unsigned int twirls,
                             float amplitude)
{
    if (!GridAction::initWithDuration(duration, gridSize)) return false;
    _position = position;
    _twirls = twirls;
    _amplitude = amplitude;
    _amplitudeRate = 1.0f;
    return true;
}

Twirl* Twirl::clone() const
{
    return Twirl::create(_duration, _gridSize, _position, _twirls, _amplitude);
}

void Twirl::update(float time)
{
    Grid3D* grid = grid3D();
    if (!grid) return;
    const Vec2 c = _position;
    forEachPoint(_gridSize, [&](int i, int j) {
        const Vec2 pos{float(i), float(j)};
        Vec3 v = grid->restVertexAt(pos);
        // Measured in tiles from the middle of the grid, not from _position: point (8, 9) of a
        // 10x10 grid gives (3, 4) and r = 5. The turn below is still about _position.
        const Vec2 avg(i - (_gridSize.width / 2.0f), j - (_gridSize.height / 2.0f));
        const float r = avg.length();
        const float amp = 0.1f * _amplitude * _amplitudeRate;
        // The quarter turn added makes the cosine 0 at time 0, so the twirl starts from rest. With
        // r = 5, amplitude 2 and 1 twirl, a at time 0.25 is 5 * -1 * 0.2 = -1 radian. The angle
        // grows with r, which bends the picture into a spiral.
        const float a = r * std::cos(MATH_PIOVER2 + time * MATH_PI * _twirls * 2) * amp;
        // A rotation of the point about c by the angle a. Both offsets are computed before v is
        // changed, because dy needs the old v.x.
        const float dx = std::sin(a) * (v.y - c.y) + std::cos(a) * (v.x - c.x);
        const float dy = std::cos(a) * (v.y - c.y) - std::sin(a) * (v.x - c.x);
        v.x = c.x + dx;
        v.y = c.y + dy;
        grid->setVertexAt(pos, v);
    });
}

} // namespace talp
