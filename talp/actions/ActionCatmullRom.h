// Spline movement: a list of control points and the actions that move their
// target along a cardinal spline through them (absolute or relative to where
// the target starts; Catmull-Rom is the spline of tension 0.5).
#pragma once

#include <vector>

#include "talp/foundation/Clonable.h"
#include "talp/foundation/Ref.h"
#include "talp/foundation/Vec2.h"
#include "talp/scene/Action.h"

namespace talp {

// Control points of a spline. Also what the draw node's spline drawing takes.
class PointArray : public Ref, public Clonable
{
public:
    // The capacity is a hint only.
    static PointArray* create(ssize_t capacity);

    PointArray() = default;
    ~PointArray() override;

    bool initWithCapacity(ssize_t capacity);

    void appendPoint(const Vec2& point);
    // Inserts before the index (count appends); logs and changes nothing for other indices.
    void insertPointAt(const Vec2& point, ssize_t index);
    // The index is clamped to the array, so the ends repeat for spline neighbours.
    Vec2 pointAt(ssize_t index) const;
    // Logs and changes nothing for an index outside the array.
    void replacePointAt(const Vec2& point, ssize_t index);
    // Logs and changes nothing for an index outside the array.
    void removePointAt(ssize_t index);
    ssize_t count() const { return static_cast<ssize_t>(_controlPoints.size()); }

    // New autoreleased arrays.
    PointArray* reversed() const;
    PointArray* clone() const override;

    // Takes the points and frees them and the sequence (they are owned from here on).
    void replacePoints(std::vector<Vec2*>* controlPoints);
    void replacePoints(const std::vector<Vec2>& controlPoints) { _controlPoints = controlPoints; }
    const std::vector<Vec2>& getControlPoints() const { return _controlPoints; }

private:
    std::vector<Vec2> _controlPoints;
};

// The point at u (0 … 1) of the cardinal spline segment from p1 to p2.
Vec2 cardinalSplineAt(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, float tension, float u);

// Moves the target along the spline through absolute points; moves made by other
// actions during the run shift the path.
class CardinalSplineTo : public ActionInterval
{
public:
    static CardinalSplineTo* create(float duration, PointArray* points, float tension);

    ~CardinalSplineTo() override;

    bool initWithDuration(float duration, PointArray* points, float tension);

    PointArray* getPoints() { return _points; }
    void setPoints(PointArray* points);

    void startWithTarget(Node* target) override;
    void update(float time) override;
    CardinalSplineTo* clone() const override;
    CardinalSplineTo* reverse() const override;

    virtual void updatePosition(const Vec2& newPos);

    CardinalSplineTo() = default;

protected:
    PointArray* _points = nullptr;
    float _deltaT = 0.0f;
    float _tension = 0.0f;
    Vec2 _previousPosition;
    Vec2 _accumulatedDiff;
};

// The points are offsets from where the target stands when the action starts.
class CardinalSplineBy : public CardinalSplineTo
{
public:
    static CardinalSplineBy* create(float duration, PointArray* points, float tension);

    void startWithTarget(Node* target) override;
    void updatePosition(const Vec2& newPos) override;
    CardinalSplineBy* clone() const override;
    CardinalSplineBy* reverse() const override;

    CardinalSplineBy() = default;

protected:
    Vec2 _startPosition;
};

class CatmullRomTo : public CardinalSplineTo
{
public:
    static CatmullRomTo* create(float duration, PointArray* points);

    bool initWithDuration(float duration, PointArray* points);

    CatmullRomTo* clone() const override;
    CatmullRomTo* reverse() const override;
};

class CatmullRomBy : public CardinalSplineBy
{
public:
    static CatmullRomBy* create(float duration, PointArray* points);

    bool initWithDuration(float duration, PointArray* points);

    CatmullRomBy* clone() const override;
    CatmullRomBy* reverse() const override;
};

} // namespace talp
