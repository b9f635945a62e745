/*
 * Bends a grid of vertices round an imaginary cone whose angle and apex change with time, so the
 * picture curls over. The update maps rest positions rather than the last frame's result, so a
 * frame depends on the time alone. Its inputs are the duration and grid size, which is why clone
 * needs nothing more.
 */
#include "talp/actions/ActionPageTurn3D.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "talp/foundation/MathBase.h"
#include "talp/scene/Grid3D.h"

namespace talp {

PageTurn3D* PageTurn3D::create(float duration, const Size& gridSize)
{
    auto* action = new (std::nothrow) PageTurn3D();
    if (action && action->initWithDuration(duration, gridSize)) {
        action->autorelease();
        return action;
    }
    delete action;
    return nullptr;
}

GridBase* PageTurn3D::getGrid()
{
    Grid3D* grid = Grid3D::create(_gridSize);
    if (grid) grid->setNeedDepthTestForBlit(true);
    return grid;
}

PageTurn3D* PageTurn3D::clone() const
{
    return PageTurn3D::create(_duration, _gridSize);
}

void PageTurn3D::update(float time)
{
    Grid3D* grid = grid3D();
    if (!grid) return;
    constexpr float MATH_PIOVER2 = 1.5707964f;
    const float tt = std::max(0.0f, time - 0.25f);
    const float deltaAy = tt * tt * 500;
    // The apex stays at -100 up to time 0.25, then sinks: at 0.5 it is -100 - 0.0625 * 500 =
    // -131.25.
    const float ay = -100 - deltaAy;
    const float deltaTheta = std::sqrt(time);
    // At time 0 this is a quarter turn: sinTheta is 1, beta equals alpha, and x and y come out at
    // their rest values.
    const float theta = MATH_PIOVER2 - MATH_PIOVER2 * deltaTheta;
    const float sinTheta = std::sin(theta);
    const float cosTheta = std::cos(theta);

    const int columns = static_cast<int>(_gridSize.width);
    const int rows = static_cast<int>(_gridSize.height);
    // Bounds are inclusive because 10 columns of cells have 11 columns of vertices.
    for (int i = 0; i <= columns; ++i) {
        for (int j = 0; j <= rows; ++j) {
            const Vec2 pos{float(i), float(j)};
            Vec3 p = grid->restVertexAt(pos);
            const float R = std::sqrt(p.x * p.x + (p.y - ay) * (p.y - ay));
            const float r = R * sinTheta;
            const float alpha = std::asin(p.x / R);
            const float beta = alpha / sinTheta;
            const float cosBeta = std::cos(beta);

            // Past half a turn the point would wrap round; it is folded onto the spine.
            if (beta <= 3.141592653589793)
                p.x = r * std::sin(beta);
            else
                p.x = 0;
            p.y = R + ay - (r * (1 - cosBeta) * sinTheta);
            p.z = (r * (1 - cosBeta) * cosTheta) / 7;
            if (p.z < 0.5f) p.z = 0.5f;
            grid->setVertexAt(pos, p);
        }
    }
}

} // namespace talp
