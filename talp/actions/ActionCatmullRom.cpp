/*
 * Moves a node along a smooth curve through a list of control points. At the start the run from 0
 * to 1 is split into equal steps, one per pair of neighbouring points; update finds the segment
 * for the current time, blends four neighbouring points with cardinalSplineAt and hands the result
 * to the virtual updatePosition. The relative actions override that last step to add the start
 * position, and reverse their points as offsets instead of just turning the list round. The
 * actions hold a reference to their PointArray, while clone and reverse give the new action an
 * array of its own.
 */
#include "talp/actions/ActionCatmullRom.h"

#include <cmath>
#include <new>

#include "talp/actions/ActionSupport.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/Macros.h"
#include "talp/scene/Node.h"

namespace talp {

// PointArray

PointArray* PointArray::create(ssize_t capacity)
{
    auto* points = new (std::nothrow) PointArray();
    if (points && points->initWithCapacity(capacity)) {
        points->autorelease();
        return points;
    }
    delete points;
    return nullptr;
}

PointArray::~PointArray() = default;

bool PointArray::initWithCapacity(ssize_t /*capacity*/)
{
    // No memory is reserved, and since this cannot fail, create returns null only when the
    // allocation does.
    _controlPoints.clear();
    return true;
}

void PointArray::appendPoint(const Vec2& point)
{
    _controlPoints.push_back(point);
}

void PointArray::insertPointAt(const Vec2& point, ssize_t index)
{
    if (index < 0 || index > count()) {
        logError("PointArray::insertPointAt: index %zd is outside 0 … %zd", index, count());
        return;
    }
    _controlPoints.insert(_controlPoints.begin() + index, point);
}

Vec2 PointArray::pointAt(ssize_t index) const
{
    // This test must come before the clamping, which would turn the index into -1 for an empty
    // array.
    if (_controlPoints.empty()) {
        logError("PointArray::pointAt: the array is empty");
        return Vec2();
    }
    // With three points, index -1 gives point 0 and index 4 gives point 2.
    if (index < 0) index = 0;
    if (index > count() - 1) index = count() - 1;
    return _controlPoints[static_cast<size_t>(index)];
}

void PointArray::replacePointAt(const Vec2& point, ssize_t index)
{
    if (index < 0 || index >= count()) {
        logError("PointArray::replacePointAt: index %zd is out of range (count %zd)", index, count());
        return;
    }
    _controlPoints[static_cast<size_t>(index)] = point;
}

void PointArray::removePointAt(ssize_t index)
{
    if (index < 0 || index >= count()) {
        logError("PointArray::removePointAt: index %zd is out of range (count %zd)", index, count());
        return;
    }
    _controlPoints.erase(_controlPoints.begin() + index);
}

PointArray* PointArray::reversed() const
{
    PointArray* result = PointArray::create(0);
    if (!result) return nullptr;
    result->_controlPoints.assign(_controlPoints.rbegin(), _controlPoints.rend());
    return result;
}

PointArray* PointArray::clone() const
{
    PointArray* result = PointArray::create(0);
    if (!result) return nullptr;
    result->_controlPoints = _controlPoints;
    return result;
}

void PointArray::replacePoints(std::vector<Vec2*>* controlPoints)
{
    _controlPoints.clear();
    if (!controlPoints) return;
    // The sequence and its points must come from plain new, and a pointer may appear only once, or
    // it would be deleted twice. Null entries are skipped.
    for (Vec2* point : *controlPoints) {
        if (point) _controlPoints.push_back(*point);
        delete point;
    }
    delete controlPoints;
}

// The spline

Vec2 cardinalSplineAt(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, float tension, float u)
{
    const float u2 = u * u;
    const float u3 = u2 * u;
    // Scales the tangents: s * (p2 - p0) at p1 and s * (p3 - p1) at p2. A tension of 1 gives s = 0
    // and straight segments; 0.5 gives s = 0.25.
    const float s = (1 - tension) / 2;

    // The four weights add up to 1. At u = 0 only b2 is left and at u = 1 only b3, so the curve
    // passes through p1 and p2 and neighbouring segments meet. At u = 0.5 with tension 0.5 they
    // are -0.03125, 0.53125, 0.53125 and -0.03125.
    const float b1 = s * ((-u3 + (2 * u2)) - u);
    const float b2 = s * (-u3 + u2) + (2 * u3 - 3 * u2 + 1);
    const float b3 = s * (u3 - 2 * u2 + u) + (-2 * u3 + 3 * u2);
    const float b4 = s * (u3 - u2);

    const float x = p0.x * b1 + p1.x * b2 + p2.x * b3 + p3.x * b4;
    const float y = p0.y * b1 + p1.y * b2 + p2.y * b3 + p3.y * b4;
    return Vec2(x, y);
}

namespace {

// Relative points that, run from the end position, bring the target back to its start.
PointArray* reversedRelative(const PointArray* points)
{
    PointArray* copy = points->clone();
    if (!copy || copy->count() == 0) return copy;
    const ssize_t n = copy->count();

    // First the points become steps from one to the next: x values 0, 10, 30 turn into 0, 10, 20.
    // The value is read before it is replaced, so each difference is taken between original
    // points.
    Vec2 last = copy->pointAt(0);
    for (ssize_t i = 1; i < n; ++i) {
        const Vec2 current = copy->pointAt(i);
        copy->replacePointAt(current - last, i);
        last = current;
    }

    // Turned round, the steps are 20, 10, 0. The last entry, which is the original first point,
    // moves to the front with its sign changed, giving 0, 20, 10.
    PointArray* result = copy->reversed();
    if (!result) return nullptr;
    last = result->pointAt(n - 1);
    result->removePointAt(n - 1);
    last = -last;
    result->insertPointAt(last, 0);

    // Negates the steps and sums them up again: 0, 20, 10 becomes 0, -20, -30. Run from 30, this
    // visits 30, 10 and 0, the first path backwards.
    for (ssize_t i = 1; i < n; ++i) {
        const Vec2 current = -result->pointAt(i);
        const Vec2 abs = current + last;
        result->replacePointAt(abs, i);
        last = abs;
    }
    return result;
}

} // namespace

// CardinalSplineTo

CardinalSplineTo* CardinalSplineTo::create(float duration, PointArray* points, float tension)
{
    auto* action = new (std::nothrow) CardinalSplineTo();
    if (action && action->initWithDuration(duration, points, tension)) {
        action->autorelease();
        return action;
    }
    delete action;
    return nullptr;
}

CardinalSplineTo::~CardinalSplineTo()
{
    TP_SAFE_RELEASE(_points);
}

bool CardinalSplineTo::initWithDuration(float duration, PointArray* points, float tension)
{
    if (!ActionInterval::initWithDuration(duration)) return false;
    setPoints(points);
    _tension = tension;
    return true;
}

void CardinalSplineTo::setPoints(PointArray* points)
{
    // Retaining first keeps the array alive when the same one is set again. Null is accepted and
    // leaves the action without points.
    TP_SAFE_RETAIN(points);
    TP_SAFE_RELEASE(_points);
    _points = points;
}

void CardinalSplineTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    const ssize_t n = _points ? _points->count() : 0;
    // With fewer than two points there is no segment to follow; the target stays put.
    if (n < 2) {
        logError("CardinalSplineTo: %zd control points, at least 2 are needed", n);
        _deltaT = 0;
    } else {
        // Five points make four segments, so each takes 0.25 of the run. The value is computed
        // only here, so a changed number of points counts from the next start.
        _deltaT = 1.0f / static_cast<float>(n - 1);
    }
    // Clears the shift of an earlier run and takes the current position as the base for spotting
    // outside moves.
    _previousPosition = target ? target->getPosition() : Vec2();
    _accumulatedDiff = Vec2();
}

void CardinalSplineTo::update(float time)
{
    // An ease's output may be infinite or NaN: no place on the path.
    if (!_target || !_points || _points->count() < 2 || _deltaT <= 0 || !std::isfinite(time)) return;

    ssize_t p;
    float lt;
    // At the end all neighbours from p on clamp to the last point, and lt = 1 lands on it exactly,
    // with no rounding from the division below.
    if (time == 1) {
        p = _points->count() - 1;
        lt = 1;
    } else {
        // With five points and time 0.6, 0.6 / 0.25 = 2.4 gives p = 2 and lt = (0.6 - 0.5) / 0.25
        // = 0.4. A plain cast would be undefined for a quotient outside the range of int.
        p = detail::saturated<int>(time / _deltaT);
        lt = (time - _deltaT * static_cast<float>(p)) / _deltaT;
    }

    // On the first and last segments one neighbour lies outside the list, and pointAt repeats the
    // end point for it.
    const Vec2 pp0 = _points->pointAt(p - 1);
    const Vec2 pp1 = _points->pointAt(p + 0);
    const Vec2 pp2 = _points->pointAt(p + 1);
    const Vec2 pp3 = _points->pointAt(p + 2);
    Vec2 newPos = cardinalSplineAt(pp0, pp1, pp2, pp3, _tension, lt);

    // Moves made by other actions shift the rest of the path. The shift is kept in
    // steps without a new outside move too, or the target would snap back to the
    // unshifted path once the other action stops.
    const Vec2 diff = _target->getPosition() - _previousPosition;
    if (diff.x != 0 || diff.y != 0) _accumulatedDiff = _accumulatedDiff + diff;
    newPos = newPos + _accumulatedDiff;
    updatePosition(newPos);
}

void CardinalSplineTo::updatePosition(const Vec2& newPos)
{
    _target->setPosition(newPos);
    // Must hold exactly the position set on the target; otherwise the next update would take this
    // action's own move for an outside one.
    _previousPosition = newPos;
}

CardinalSplineTo* CardinalSplineTo::clone() const
{
    return CardinalSplineTo::create(_duration, _points ? _points->clone() : nullptr, _tension);
}

CardinalSplineTo* CardinalSplineTo::reverse() const
{
    return CardinalSplineTo::create(_duration, _points ? _points->reversed() : nullptr, _tension);
}

// CardinalSplineBy

CardinalSplineBy* CardinalSplineBy::create(float duration, PointArray* points, float tension)
{
    auto* action = new (std::nothrow) CardinalSplineBy();
    if (action && action->initWithDuration(duration, points, tension)) {
        action->autorelease();
        return action;
    }
    delete action;
    return nullptr;
}

void CardinalSplineBy::startWithTarget(Node* target)
{
    CardinalSplineTo::startWithTarget(target);
    // Kept apart from _previousPosition, which changes with every step, while this stays the
    // origin of the offsets for the whole run.
    _startPosition = target ? target->getPosition() : Vec2();
}

void CardinalSplineBy::updatePosition(const Vec2& newPos)
{
    const Vec2 p = newPos + _startPosition;
    _target->setPosition(p);
    // The position with the start added is stored, because update compares it with the target's
    // real position.
    _previousPosition = p;
}

CardinalSplineBy* CardinalSplineBy::clone() const
{
    return CardinalSplineBy::create(_duration, _points ? _points->clone() : nullptr, _tension);
}

CardinalSplineBy* CardinalSplineBy::reverse() const
{
    // The offsets count from where the reversed action starts, normally the end of this one, so
    // turning the list round would not be enough.
    return CardinalSplineBy::create(_duration, _points ? reversedRelative(_points) : nullptr, _tension);
}

// CatmullRomTo

CatmullRomTo* CatmullRomTo::create(float duration, PointArray* points)
{
    auto* action = new (std::nothrow) CatmullRomTo();
    if (action && action->initWithDuration(duration, points)) {
        action->autorelease();
        return action;
    }
    delete action;
    return nullptr;
}

bool CatmullRomTo::initWithDuration(float duration, PointArray* points)
{
    // The tension is fixed here, which is why clone and reverse pass only the duration and the
    // points.
    return CardinalSplineTo::initWithDuration(duration, points, 0.5f);
}

CatmullRomTo* CatmullRomTo::clone() const
{
    return CatmullRomTo::create(_duration, _points ? _points->clone() : nullptr);
}

CatmullRomTo* CatmullRomTo::reverse() const
{
    return CatmullRomTo::create(_duration, _points ? _points->reversed() : nullptr);
}

// CatmullRomBy

CatmullRomBy* CatmullRomBy::create(float duration, PointArray* points)
{
    auto* action = new (std::nothrow) CatmullRomBy();
    if (action && action->initWithDuration(duration, points)) {
        action->autorelease();
        return action;
    }
    delete action;
    return nullptr;
}

bool CatmullRomBy::initWithDuration(float duration, PointArray* points)
{
    // Skips a level in the call only: the start position is not needed until startWithTarget, so
    // the shared set-up is enough.
    return CardinalSplineTo::initWithDuration(duration, points, 0.5f);
}

CatmullRomBy* CatmullRomBy::clone() const
{
    return CatmullRomBy::create(_duration, _points ? _points->clone() : nullptr);
}

CatmullRomBy* CatmullRomBy::reverse() const
{
    return CatmullRomBy::create(_duration, _points ? reversedRelative(_points) : nullptr);
}

} // namespace talp
