/*
 * Fits an oriented box to points and tests it against points and other boxes. The point
 * constructor builds a covariance matrix, takes its eigenvectors from jacobi() as axes, and
 * projects the points on them to find centre and extents. intersects() looks for a separating
 * axis, using directions that the edge and face helpers derive from the corners, so those helpers
 * depend on the order in which getCorners() writes them.
 */
#include "talp/3d/OBB.h"

#include <algorithm>
#include <cmath>

namespace talp {

namespace {

// Eigenvectors of a symmetric 3x3 matrix by cyclic Jacobi rotations; the
// columns of v are the eigenvectors in index order.
void jacobi(float a[3][3], float v[3][3])
{
    // d holds the current diagonal, b its value at the start of the sweep, and z the changes
    // summed during the sweep. Rebuilding d from b + z after each sweep limits the build-up of
    // rounding error.
    float d[3], b[3], z[3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            v[i][j] = i == j ? 1.0f : 0.0f;
        b[i] = d[i] = a[i][i];
        z[i] = 0.0f;
    }
    static const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (int sweep = 1; sweep <= 50; ++sweep) {
        const float offSum = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
        if (offSum < 1.1920929e-7f) return;
        // The first three sweeps rotate only the larger off-diagonal entries away; later ones take
        // any that is not zero.
        const float threshold = sweep < 4 ? 0.2f * offSum / 9.0f : 0.0f;
        for (const auto& pq : pairs) {
            const int p = pq[0], q = pq[1];
            const float g = 100.0f * std::fabs(a[p][q]);
            // Once even 100 times the entry no longer changes either diagonal value in float
            // precision, it is dropped without a rotation.
            if (sweep > 4 && std::fabs(d[p]) + g == std::fabs(d[p]) && std::fabs(d[q]) + g == std::fabs(d[q])) {
                a[p][q] = 0.0f;
                continue;
            }
            // Zero entries stop here too, which keeps the division by a[p][q] below from dividing
            // by zero.
            if (!(std::fabs(a[p][q]) > threshold)) continue;
            const float h = d[q] - d[p];
            float t;
            // When h dwarfs the entry, theta would be huge, and the formula below tends to 1 / (2
            // * theta), which is a[p][q] / h.
            if (std::fabs(h) + g == std::fabs(h)) {
                t = a[p][q] / h;
            } else {
                const float theta = 0.5f * h / a[p][q];
                // This picks the smaller root, so the rotation is at most 45 degrees. Equal
                // diagonal values give theta 0 and t 1, exactly 45 degrees.
                t = 1.0f / (std::fabs(theta) + std::sqrt(1.0f + theta * theta));
                if (theta < 0.0f) t = -t;
            }
            const float c = 1.0f / std::sqrt(1.0f + t * t);
            const float s = t * c;
            const float tau = s / (1.0f + c);
            const float hh = t * a[p][q];
            z[p] -= hh;
            z[q] += hh;
            d[p] -= hh;
            d[q] += hh;
            a[p][q] = 0.0f;
            auto rotate = [s, tau](float& x, float& y) {
                const float gx = x, hy = y;
                x = gx - s * (hy + gx * tau);
                y = hy + s * (gx - hy * tau);
            };
            // Only entries above the diagonal are kept up to date, so the three loops index them
            // by where j lies relative to p and q. In a 3x3 matrix one loop runs per pair: the
            // third for (0,1), the second for (0,2), the first for (1,2).
            for (int j = 0; j < p; ++j)
                rotate(a[j][p], a[j][q]);
            for (int j = p + 1; j < q; ++j)
                rotate(a[p][j], a[j][q]);
            for (int j = q + 1; j < 3; ++j)
                rotate(a[p][j], a[q][j]);
            for (int j = 0; j < 3; ++j)
                rotate(v[j][p], v[j][q]);
        }
        for (int i = 0; i < 3; ++i) {
            b[i] += z[i];
            d[i] = b[i];
            z[i] = 0.0f;
        }
    }
}

} // namespace

OBB::OBB()
{
    reset();
}

OBB::OBB(const AABB& aabb)
{
    _center = (aabb._min + aabb._max) * 0.5f;
    _xAxis.set(1, 0, 0);
    _yAxis.set(0, 1, 0);
    _zAxis.set(0, 0, 1);
    _extents = (aabb._max - aabb._min) * 0.5f;
}

OBB::OBB(const Vec3* verts, int num)
{
    reset();
    if (!verts || num < 1) return;

    // Doubles, because the covariance below subtracts two large, nearly equal numbers when the
    // points lie far from the origin.
    double sum[3] = {0, 0, 0};
    double prod[3][3] = {};
    for (int i = 0; i < num; ++i) {
        const float* p = &verts[i].x;
        for (int a = 0; a < 3; ++a) {
            sum[a] += p[a];
            for (int b = 0; b < 3; ++b)
                prod[a][b] += double(p[a]) * double(p[b]);
        }
    }
    float cov[3][3];
    // Mean of the products minus product of the means: values 0 and 2 on one axis give (4 - 2 * 2
    // / 2) / 2 = 1. A single point gives all zeros, so the axes stay x, y and z.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            cov[a][b] = float((prod[a][b] - sum[a] * sum[b] / num) / num);

    float v[3][3];
    jacobi(cov, v);
    Vec3 axes[3];
    for (int c = 0; c < 3; ++c)
        axes[c].set(v[0][c], v[1][c], v[2][c]);

    Vec3 mn(axes[0].dot(verts[0]), axes[1].dot(verts[0]), axes[2].dot(verts[0]));
    Vec3 mx = mn;
    for (int i = 1; i < num; ++i) {
        const float px = axes[0].dot(verts[i]), py = axes[1].dot(verts[i]), pz = axes[2].dot(verts[i]);
        mn.set(std::min(mn.x, px), std::min(mn.y, py), std::min(mn.z, pz));
        mx.set(std::max(mx.x, px), std::max(mx.y, py), std::max(mx.z, pz));
    }
    _xAxis = axes[0].getNormalized();
    _yAxis = axes[1].getNormalized();
    _zAxis = axes[2].getNormalized();
    const Vec3 mid = (mx + mn) * 0.5f;
    // mid is measured along the box axes, so it is turned back into the points' own space by
    // summing the scaled axes.
    _center = axes[0] * mid.x + axes[1] * mid.y + axes[2] * mid.z;
    _extents = (mx - mn) * 0.5f;
}

bool OBB::containPoint(const Vec3& point) const
{
    const Vec3 d = point - _center;
    const float px = d.dot(_xAxis);
    if (px > _extents.x || px < -_extents.x) return false;
    const float py = d.dot(_yAxis);
    if (py > _extents.y || py < -_extents.y) return false;
    const float pz = d.dot(_zAxis);
    return !(pz > _extents.z || pz < -_extents.z);
}

void OBB::set(const Vec3& center, const Vec3& xAxis, const Vec3& yAxis, const Vec3& zAxis, const Vec3& extents)
{
    _center = center;
    _xAxis = xAxis;
    _yAxis = yAxis;
    _zAxis = zAxis;
    _extents = extents;
}

void OBB::reset()
{
    _center.setZero();
    _xAxis.setZero();
    _yAxis.setZero();
    _zAxis.setZero();
    _extents.setZero();
}

void OBB::getCorners(Vec3* verts) const
{
    const Vec3 ex = _xAxis * _extents.x;
    const Vec3 ey = _yAxis * _extents.y;
    const Vec3 ez = _zAxis * _extents.z;
    // Corners 0 to 3 lie on the positive z side and 4 to 7 on the negative one. getEdgeDirection()
    // and getFaceDirection() pick corners by number, so a new order here means changing both.
    verts[0] = _center - ex + ey + ez;
    verts[1] = _center - ex - ey + ez;
    verts[2] = _center + ex - ey + ez;
    verts[3] = _center + ex + ey + ez;
    verts[4] = _center + ex + ey - ez;
    verts[5] = _center + ex - ey - ez;
    verts[6] = _center - ex - ey - ez;
    verts[7] = _center - ex + ey - ez;
}

float OBB::projectPoint(const Vec3& point, const Vec3& axis) const
{
    // The axis length is a common factor for both boxes along one axis, so it does not alter which
    // interval comes first.
    return point.dot(axis) * axis.length();
}

void OBB::getInterval(const OBB& box, const Vec3& axis, float& min, float& max) const
{
    Vec3 corners[8];
    box.getCorners(corners);
    min = max = projectPoint(corners[0], axis);
    for (int i = 1; i < 8; ++i) {
        const float v = projectPoint(corners[i], axis);
        min = std::min(min, v);
        max = std::max(max, v);
    }
}

Vec3 OBB::getEdgeDirection(int index) const
{
    Vec3 c[8];
    getCorners(c);
    Vec3 r;
    switch (index) {
    case 0:
        // Corners 5 and 6 differ only in the sign of ex, so this is the x axis; the next two cases
        // give y and z.
        r = c[5] - c[6];
        break;
    case 1:
        r = c[7] - c[6];
        break;
    case 2:
        r = c[1] - c[6];
        break;
    default:
        return Vec3();
    }
    r.normalize();
    return r;
}

Vec3 OBB::getFaceDirection(int index) const
{
    Vec3 c[8];
    getCorners(c);
    Vec3 r;
    switch (index) {
    case 0:
        // Case 0 is the normal along z, case 1 along x and case 2 along y. The sign may come out
        // either way, which an interval test does not notice.
        Vec3::cross(c[2] - c[1], c[0] - c[1], &r);
        break;
    case 1:
        Vec3::cross(c[5] - c[2], c[3] - c[2], &r);
        break;
    case 2:
        Vec3::cross(c[1] - c[2], c[5] - c[2], &r);
        break;
    default:
        return Vec3();
    }
    r.normalize();
    return r;
}

bool OBB::intersects(const OBB& box) const
{
    auto apart = [&](const Vec3& axis) {
        float min1, max1, min2, max2;
        getInterval(*this, axis, min1, max1);
        getInterval(box, axis, min2, max2);
        // Strict comparisons: boxes that merely touch count as intersecting.
        return max1 < min2 || max2 < min1;
    };
    for (int i = 0; i < 3; ++i)
        if (apart(getFaceDirection(i))) return false;
    for (int i = 0; i < 3; ++i)
        if (apart(box.getFaceDirection(i))) return false;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            Vec3 axis;
            // Parallel edges give a zero axis, on which both intervals are 0 to 0, so such a pair
            // never reports a gap.
            Vec3::cross(getEdgeDirection(i), box.getEdgeDirection(j), &axis);
            if (apart(axis)) return false;
        }
    }
    return true;
}

void OBB::transform(const Mat4& mat)
{
    mat.transformPoint(&_center);
    mat.transformVector(&_xAxis);
    mat.transformVector(&_yAxis);
    mat.transformVector(&_zAxis);
    // Normalizing takes the change of length out of the axes; the extents are multiplied by the
    // matrix's scale factors instead.
    _xAxis.normalize();
    _yAxis.normalize();
    _zAxis.normalize();
    Vec3 scale;
    mat.decompose(&scale, nullptr, nullptr);
    _extents.x *= scale.x;
    _extents.y *= scale.y;
    _extents.z *= scale.z;
}

} // namespace talp
