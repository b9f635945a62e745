/*
 * Stores outlines as polylines, flattening curves and arcs as they arrive, and turns them into
 * triangles on request. Drawing calls extend the open contour or start one at _last, the current
 * point. Both tessellators run a contour through cleaned() and directions(), then band() lays
 * quads along the segments and wedges at sharp corners; a fill uses band() just for its fringe,
 * beside a stencil fan and one covering quad. Results are appended to the caller's vectors.
 */
#include "talp/vector/VectorPath.h"

#include <algorithm>
#include <cmath>

#include "talp/foundation/NumberCast.h"

namespace talp {
namespace vector {

namespace {

const float kPi = 3.14159265358979323846f;
// Flattening error in pixels: below what an 8-bit coverage can show.
const float kTolerance = 0.1f;
// cleaned() merges points closer than this, which keeps directions() from dividing by a zero
// length.
const float kDistEpsilon = 0.01f;
// Interior vertices take no cap, so their along-distances only need to be large.
const float kFar = 1.0e4f;

float len(float x, float y)
{
    return std::sqrt(x * x + y * y);
}

Vertex vtx(const Point& p, float d, float s = kFar, float e = kFar)
{
    return Vertex{p.x, p.y, d, s, e, 0};
}

Point add(const Point& p, float dx, float dy)
{
    return Point{p.x + dx, p.y + dy};
}

} // namespace

void Path::clear()
{
    _contours.clear();
    _open = false;
}

// With no contour open, starts one at _last, so a lineTo() after closePath() continues from the
// closed contour's first point. The reference holds until another contour is added.
Contour& Path::current()
{
    if (!_open) {
        _contours.emplace_back();
        _contours.back().points.push_back(_last);
        _open = true;
    }
    return _contours.back();
}

void Path::addPoint(float x, float y)
{
    current().points.push_back(Point{x, y});
    _last = Point{x, y};
}

void Path::moveTo(float x, float y)
{
    _open = false;
    _contours.emplace_back();
    _contours.back().points.push_back(Point{x, y});
    _open = true;
    _last = Point{x, y};
}

void Path::lineTo(float x, float y)
{
    addPoint(x, y);
}

void Path::quadTo(float cx, float cy, float x, float y)
{
    // Raises the quadratic to a cubic whose control points lie two thirds of the way from the ends
    // to (cx, cy): from (0, 0) by (3, 3) to (6, 0) they are (2, 2) and (4, 2).
    const Point p0 = _last;
    bezierTo(p0.x + 2.0f / 3.0f * (cx - p0.x), p0.y + 2.0f / 3.0f * (cy - p0.y), x + 2.0f / 3.0f * (cx - x),
             y + 2.0f / 3.0f * (cy - y), x, y);
}

void Path::bezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y)
{
    current();
    bezierSegment(_last.x, _last.y, c1x, c1y, c2x, c2y, x, y, 0);
}

// Splits until the control points lie within the tolerance of the chord.
void Path::bezierSegment(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int level)
{
    // The test below passes when the two distances sum to less than twice the tolerance. If the
    // ends coincide, both sides are zero and the strict comparison fails, so a loop is split
    // instead of collapsing. The level check stops at 2048 pieces.
    const float dx = x4 - x1, dy = y4 - y1;
    const float d2 = std::fabs((x2 - x4) * dy - (y2 - y4) * dx);
    const float d3 = std::fabs((x3 - x4) * dy - (y3 - y4) * dx);
    // d2 and d3 are the control points' distances from the chord times its length.
    if (level > 10 || (d2 + d3) * (d2 + d3) < kTolerance * kTolerance * (dx * dx + dy * dy) * 4.0f) {
        addPoint(x4, y4);
        return;
    }
    const float x12 = (x1 + x2) * 0.5f, y12 = (y1 + y2) * 0.5f;
    const float x23 = (x2 + x3) * 0.5f, y23 = (y2 + y3) * 0.5f;
    const float x34 = (x3 + x4) * 0.5f, y34 = (y3 + y4) * 0.5f;
    const float x123 = (x12 + x23) * 0.5f, y123 = (y12 + y23) * 0.5f;
    const float x234 = (x23 + x34) * 0.5f, y234 = (y23 + y34) * 0.5f;
    const float x1234 = (x123 + x234) * 0.5f, y1234 = (y123 + y234) * 0.5f;
    bezierSegment(x1, y1, x12, y12, x123, y123, x1234, y1234, level + 1);
    bezierSegment(x1234, y1234, x234, y234, x34, y34, x4, y4, level + 1);
}

void Path::ellipseArc(float cx, float cy, float rx, float ry, float a0, float da, bool join)
{
    // A chord over one step strays from the circle by r * (1 - cos(step / 2)), set here to the
    // tolerance. With r = 10 the step is about 0.283 and a full turn takes 23 segments.
    const float r = std::max(rx, ry);
    float step = r > kTolerance ? 2.0f * std::acos(1.0f - kTolerance / r) : kPi / 2;
    // For a huge radius the acos() rounds to 0; this floor avoids dividing by it and holds a full
    // turn to 6284 segments.
    step = std::max(step, 0.001f);
    // A NaN angle or radius gives no count of segments: such an arc adds nothing.
    int n = 0;
    if (!toIntegerChecked(std::ceil(std::fabs(da) / step), n)) return;
    n = std::max(1, n);
    for (int i = 0; i <= n; ++i) {
        const float a = a0 + da * float(i) / float(n);
        const float x = cx + std::cos(a) * rx, y = cy + std::sin(a) * ry;
        if (i == 0 && !join)
            moveTo(x, y);
        else
            addPoint(x, y);
    }
}

void Path::arc(float cx, float cy, float r, float a0, float a1, int dir)
{
    // Fits the sweep to the direction: not negative for dir 2, not positive otherwise, and a whole
    // circle once the difference reaches a full turn either way. From 0 to -pi/2 with dir 2 gives
    // 3*pi/2. The first check leaves the loops at most one pass.
    float da = a1 - a0;
    if (dir == 2) {
        if (std::fabs(da) >= kPi * 2)
            da = kPi * 2;
        else
            while (da < 0)
                da += kPi * 2;
    } else {
        if (std::fabs(da) >= kPi * 2)
            da = -kPi * 2;
        else
            while (da > 0)
                da -= kPi * 2;
    }
    ellipseArc(cx, cy, r, r, a0, da, _open);
}

void Path::closePath()
{
    // The closed flag matters to strokes alone; fills join the last point to the first regardless.
    if (!_contours.empty() && _open) {
        _contours.back().closed = true;
        _last = _contours.back().points.front();
    }
    _open = false;
}

void Path::rect(float x, float y, float w, float h)
{
    // With positive sizes this runs counter-clockwise on screen, opposite to circle(), so a rect
    // inside a circle of the same path cancels its winding and leaves a hole.
    moveTo(x, y);
    lineTo(x, y + h);
    lineTo(x + w, y + h);
    lineTo(x + w, y);
    closePath();
}

void Path::roundedRect(float x, float y, float w, float h, float r)
{
    // Holds the radius to half the shorter side so that corners cannot overlap: 100 x 20 with r =
    // 50 is drawn with 10.
    r = std::min(std::max(r, 0.0f), std::min(std::fabs(w), std::fabs(h)) * 0.5f);
    if (r < 0.1f) {
        rect(x, y, w, h);
        return;
    }
    const float sx = w < 0 ? -1.0f : 1.0f, sy = h < 0 ? -1.0f : 1.0f;
    const float rx = r * sx, ry = r * sy;
    moveTo(x + rx, y);
    ellipseArc(x + w - rx, y + ry, r, r, -kPi / 2, kPi / 2, true);
    ellipseArc(x + w - rx, y + h - ry, r, r, 0, kPi / 2, true);
    ellipseArc(x + rx, y + h - ry, r, r, kPi / 2, kPi / 2, true);
    ellipseArc(x + rx, y + ry, r, r, kPi, kPi / 2, true);
    closePath();
}

void Path::circle(float cx, float cy, float r)
{
    ellipse(cx, cy, r, r);
}

void Path::ellipse(float cx, float cy, float rx, float ry)
{
    ellipseArc(cx, cy, rx, ry, 0, kPi * 2, false);
    closePath();
}

std::vector<Point> Path::cleaned(const Contour& c)
{
    std::vector<Point> pts;
    pts.reserve(c.points.size());
    for (const Point& p : c.points) {
        // Compares with the last point kept, not the last one read, so a run of tiny steps still
        // yields points.
        if (!pts.empty() && len(p.x - pts.back().x, p.y - pts.back().y) < kDistEpsilon) continue;
        pts.push_back(p);
    }
    while (pts.size() > 1 && len(pts.back().x - pts.front().x, pts.back().y - pts.front().y) < kDistEpsilon)
        pts.pop_back();
    return pts;
}

namespace {

float dotp(const Point& a, const Point& b)
{
    return a.x * b.x + a.y * b.y;
}

// The unit miter offset at a corner: X with X . n0 = 1 and X . n1 = 1, where the
// two edges' offset lines meet. Kept within limit at needle-sharp corners.
Point miter(const Point& n0, const Point& n1, float limit)
{
    // Cramer's rule: normals (1, 0) and (0, 1) give X = (1, 1). The determinant is the sine of the
    // angle between the normals; near zero the edges are almost parallel and n0 serves.
    const float det = n0.x * n1.y - n0.y * n1.x;
    Point x;
    if (std::fabs(det) < 1e-4f)
        x = n0;
    else
        x = Point{(n1.y - n0.y) / det, (n0.x - n1.x) / det};
    const float l = len(x.x, x.y);
    if (l > limit) x = Point{x.x * limit / l, x.y * limit / l};
    return x;
}

// Turns gentler than this (flattened curves) are mitered on both sides, so their
// pieces never overlap; sharper ones end their pieces square and fill the corner
// with a wedge whose coverage is the product of both edges'.
const float kSharpTurnCos = 0.5f;

struct BandShape
{
    bool closed = true;
    float lo = 0, hi = 0; // offsets of the band's sides along its normals
    float h = 0;          // what the shader's stroke test measures from (half width)
    float cap = 0;        // extension of open ends, with distances along for the caps
    float miterLimit = 10;
    bool strokeJoins = true; // false for fills: only outer wedges take the product
};

// Quads along every segment of the polyline plus corner wedges, all with signed
// distances across (d) measured along the segment's band normal.
void band(const std::vector<Point>& pts, const std::vector<Point>& dirs, const std::vector<Point>& normals,
          const BandShape& shape, std::vector<Vertex>& out)
{
    const size_t n = pts.size();
    const size_t segs = dirs.size();
    std::vector<float> cum(segs + 1, 0.0f);
    for (size_t i = 0; i < segs; ++i) {
        const Point& a = pts[i];
        const Point& b = pts[(i + 1) % n];
        cum[i + 1] = cum[i] + len(b.x - a.x, b.y - a.y);
    }
    const float total = cum[segs];
    auto alongS = [&](float at) { return shape.closed ? kFar : at; };
    auto alongE = [&](float at) { return shape.closed ? kFar : total - at; };
    // Join k lies between segment k-1 and segment k.
    auto hasJoin = [&](size_t k) { return shape.closed || (k > 0 && k < n - 1); };
    // The dot product is the cosine of the turn, so turns over 60 degrees are sharp: a right angle
    // (0) is, a 30 degree bend (0.87) is not.
    auto isSharp = [&](size_t k) { return dotp(dirs[(k + segs - 1) % segs], dirs[k % segs]) < kSharpTurnCos; };
    auto unitMiter = [&](size_t k) {
        return miter(normals[(k + segs - 1) % segs], normals[k % segs], shape.miterLimit + 1.0f);
    };

    for (size_t i = 0; i < segs; ++i) {
        const size_t ka = i, kb = (i + 1) % n;
        const Point t = dirs[i], nn = normals[i];
        Point aLo, aHi, bLo, bHi;
        float sa = cum[i], sb = cum[i + 1];
        const Point& a = pts[ka];
        const Point& b = pts[kb];
        if (!hasJoin(ka)) {
            // Distances count from the true ends: one segment of length 10 with cap 0.5 has s from
            // -0.5 to 10.5 and e from 10.5 to -0.5.
            const Point ae = add(a, -t.x * shape.cap, -t.y * shape.cap);
            sa -= shape.cap;
            aLo = add(ae, nn.x * shape.lo, nn.y * shape.lo);
            aHi = add(ae, nn.x * shape.hi, nn.y * shape.hi);
        } else if (!isSharp(ka)) {
            // Both segments at the join compute the same two points, so their quads meet without
            // gap or overlap.
            const Point x = unitMiter(ka);
            aLo = add(a, x.x * shape.lo, x.y * shape.lo);
            aHi = add(a, x.x * shape.hi, x.y * shape.hi);
        } else {
            aLo = add(a, nn.x * shape.lo, nn.y * shape.lo);
            aHi = add(a, nn.x * shape.hi, nn.y * shape.hi);
        }
        const size_t kbJoin = shape.closed ? kb : i + 1;
        if (!hasJoin(kbJoin)) {
            const Point be = add(b, t.x * shape.cap, t.y * shape.cap);
            sb += shape.cap;
            bLo = add(be, nn.x * shape.lo, nn.y * shape.lo);
            bHi = add(be, nn.x * shape.hi, nn.y * shape.hi);
        } else if (!isSharp(kbJoin)) {
            const Point x = unitMiter(kbJoin);
            bLo = add(b, x.x * shape.lo, x.y * shape.lo);
            bHi = add(b, x.x * shape.hi, x.y * shape.hi);
        } else {
            bLo = add(b, nn.x * shape.lo, nn.y * shape.lo);
            bHi = add(b, nn.x * shape.hi, nn.y * shape.hi);
        }
        const Vertex v0{aLo.x, aLo.y, shape.lo, alongS(sa), alongE(sa), shape.h};
        const Vertex v1{aHi.x, aHi.y, shape.hi, alongS(sa), alongE(sa), shape.h};
        const Vertex v2{bLo.x, bLo.y, shape.lo, alongS(sb), alongE(sb), shape.h};
        const Vertex v3{bHi.x, bHi.y, shape.hi, alongS(sb), alongE(sb), shape.h};
        out.insert(out.end(), {v0, v1, v2, v2, v1, v3});
    }

    for (size_t k = 0; k < n; ++k) {
        if (!hasJoin(k) || !isSharp(k)) continue;
        const size_t i0 = (k + segs - 1) % segs, i1 = k % segs;
        const Point t0 = dirs[i0], t1 = dirs[i1];
        const Point n0 = normals[i0], n1 = normals[i1];
        // cross tells which way the path turns, and sign is 1 when the gap lies along the normals,
        // -1 when against them. For a stroke going (1, 0) then (0, 1), cross is 1, n0 is (0, 1)
        // and sign is -1, so the wedge reaches to lo.
        const float cross = t0.x * t1.y - t0.y * t1.x;
        // The pieces part on the side away from the turn.
        const Point left0{-t0.y, t0.x};
        const float leftSide = cross < 0 ? 1.0f : -1.0f;
        const float sign = dotp(left0, n0) > 0 ? leftSide : -leftSide;
        const float o = sign > 0 ? shape.hi : shape.lo;
        const bool product = shape.strokeJoins || sign > 0;
        const Point& p = pts[k];
        const Point A = add(p, n0.x * o, n0.y * o);
        const Point B = add(p, n1.x * o, n1.y * o);
        // d is measured across one edge and s inward from the other edge's side. At a right angle
        // with h = 2 and sides at 2.5, s is 2 at p and -0.5 at the miter tip M.
        auto wedge = [&](const Point& q, const Point& nd, const Point& ns) {
            const Point r{q.x - p.x, q.y - p.y};
            const float s = product ? shape.h - dotp(r, ns) * sign : kFar;
            return Vertex{q.x, q.y, dotp(r, nd), s, kFar, shape.h};
        };
        // Cosine of half the turn; its inverse is the miter's length relative to the offset. A
        // right angle gives 1.41, mitered at limit 10 and bevelled at limit 1. The 1e-3 check
        // keeps a path that doubles back from dividing by zero.
        const float cosHalf = std::sqrt(std::max(0.0f, (1.0f + dotp(n0, n1)) * 0.5f));
        if (cosHalf > 1e-3f && 1.0f / cosHalf <= shape.miterLimit) {
            const Point x = unitMiter(k);
            const Point M = add(p, x.x * o, x.y * o);
            out.insert(out.end(), {wedge(p, n0, n1), wedge(A, n0, n1), wedge(M, n0, n1), wedge(p, n1, n0),
                                   wedge(M, n1, n0), wedge(B, n1, n0)});
        } else {
            out.insert(out.end(), {wedge(p, n0, n1), wedge(A, n0, n1), wedge(B, n0, n1)});
        }
    }
}

void directions(const std::vector<Point>& pts, bool closed, std::vector<Point>& dirs)
{
    const size_t n = pts.size();
    const size_t segs = closed ? n : n - 1;
    dirs.resize(segs);
    for (size_t i = 0; i < segs; ++i) {
        const Point& a = pts[i];
        const Point& b = pts[(i + 1) % n];
        const float l = len(b.x - a.x, b.y - a.y);
        dirs[i] = Point{(b.x - a.x) / l, (b.y - a.y) / l};
    }
}

} // namespace

void Path::tessellateFill(bool fringe, std::vector<Vertex>& stencil, std::vector<Vertex>& fringeTris,
                          std::vector<Vertex>& cover) const
{
    // Reversed bounds stand for an empty box: if no contour keeps three points, minX stays above
    // maxX and no cover is made.
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    auto grow = [&](float x, float y) {
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    };
    for (const Contour& c : _contours) {
        const std::vector<Point> pts = cleaned(c);
        const size_t n = pts.size();
        if (n < 3) continue;
        // Shoelace sum, twice the signed area, whose sign tells which side is outward. The square
        // (0, 0), (0, 1), (1, 1), (1, 0) sums to -2, and its first edge gets the normal (-1, 0).
        float area = 0;
        for (size_t i = 0; i < n; ++i) {
            const Point& a = pts[i];
            const Point& b = pts[(i + 1) % n];
            area += a.x * b.y - b.x * a.y;
        }
        const float outward = area > 0 ? 1.0f : -1.0f;
        std::vector<Point> dirs, normals(n);
        directions(pts, true, dirs);
        for (size_t i = 0; i < n; ++i)
            normals[i] = Point{dirs[i].y * outward, -dirs[i].x * outward};
        // The stencil polygon lies half a pixel inside, where the fringe takes over.
        const float inset = fringe ? 0.5f : 0.0f;
        std::vector<Point> inner(n);
        for (size_t k = 0; k < n; ++k) {
            const Point x = miter(normals[(k + n - 1) % n], normals[k], 4.0f);
            inner[k] = add(pts[k], -x.x * inset, -x.y * inset);
            grow(pts[k].x, pts[k].y);
        }
        // In a concave contour some fan triangles overlap or fall outside; their opposite windings
        // cancel in the stencil.
        for (size_t i = 1; i + 1 < n; ++i) {
            stencil.push_back(vtx(inner[0], 0));
            stencil.push_back(vtx(inner[i], 0));
            stencil.push_back(vtx(inner[i + 1], 0));
        }
        if (!fringe) continue;
        BandShape shape;
        shape.lo = -0.5f;
        shape.hi = 0.5f;
        // High enough that just a near reversal, with cosHalf at or below 1e-3, is bevelled.
        shape.miterLimit = 1e4f;
        shape.strokeJoins = false;
        const size_t first = fringeTris.size();
        band(pts, dirs, normals, shape, fringeTris);
        for (size_t i = first; i < fringeTris.size(); ++i)
            grow(fringeTris[i].x, fringeTris[i].y);
    }
    if (minX > maxX) return;
    const Point p0{minX - 1, minY - 1}, p1{maxX + 1, minY - 1}, p2{maxX + 1, maxY + 1}, p3{minX - 1, maxY + 1};
    cover.insert(cover.end(), {vtx(p0, 0), vtx(p1, 0), vtx(p2, 0), vtx(p0, 0), vtx(p2, 0), vtx(p3, 0)});
}

void Path::tessellateStroke(float halfWidth, float fringe, float miterLimit, std::vector<Vertex>& out) const
{
    for (const Contour& c : _contours) {
        const std::vector<Point> pts = cleaned(c);
        const size_t n = pts.size();
        if (n < 2) continue;
        // Closing two points would lay a second strip back over the first, so they are stroked as
        // an open line.
        const bool closed = c.closed && n > 2;
        std::vector<Point> dirs;
        directions(pts, closed, dirs);
        std::vector<Point> normals(dirs.size());
        for (size_t i = 0; i < dirs.size(); ++i)
            normals[i] = Point{-dirs[i].y, dirs[i].x};
        BandShape shape;
        shape.closed = closed;
        // The geometry passes the true edge by half the fringe, at the ends too: half width 2 and
        // fringe 1 give sides at -2.5 and 2.5 and a cap of 0.5.
        const float reach = halfWidth + fringe * 0.5f;
        shape.lo = -reach;
        shape.hi = reach;
        shape.h = halfWidth;
        shape.cap = fringe * 0.5f;
        shape.miterLimit = miterLimit;
        band(pts, dirs, normals, shape, out);
    }
}

} // namespace vector
} // namespace talp
