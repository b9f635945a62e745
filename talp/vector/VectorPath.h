// A path of the vector layer: curves flattened into contours as they are added,
// and the triangles that fill or stroke it, with the coordinates the fragment
// shader turns into edge coverage.
#pragma once

#include <vector>

namespace talp {
namespace vector {

struct Point
{
    float x = 0, y = 0;
};

// One vertex: position, then the coverage inputs, all in units of the pixel's
// footprint across the edge: d the distance across an edge or stroke, s and e the
// distances along an open stroke from its start and its end (or, at a sharp corner,
// the distance inside the other edge), h the stroke's half width.
struct Vertex
{
    float x, y;
    float d, s, e, h;
};

struct Contour
{
    std::vector<Point> points;
    bool closed = false;
};

class Path
{
public:
    void clear();
    void moveTo(float x, float y);
    void lineTo(float x, float y);
    void quadTo(float cx, float cy, float x, float y);
    void bezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
    // dir: 1 counter-clockwise, 2 clockwise (on screen, y down). Joins the current
    // contour with a line when one is open.
    void arc(float cx, float cy, float r, float a0, float a1, int dir);
    void closePath();
    void rect(float x, float y, float w, float h);
    void roundedRect(float x, float y, float w, float h, float r);
    void circle(float cx, float cy, float r);
    void ellipse(float cx, float cy, float rx, float ry);

    const std::vector<Contour>& contours() const { return _contours; }

    // Nonzero fill: the fan triangles that mark the stencil, the fringe around every
    // contour (d from -0.5 inside to 0.5 outside, with wedges at convex corners) and the
    // covering quad. With fringe the stencil polygon lies half a footprint inside the edge.
    void tessellateFill(bool fringe, std::vector<Vertex>& stencil, std::vector<Vertex>& fringeTris,
                        std::vector<Vertex>& cover) const;
    // Miter joins (bevel past the limit) and butt caps; the geometry reaches half the
    // width plus the fringe on each side.
    void tessellateStroke(float halfWidth, float fringe, float miterLimit, std::vector<Vertex>& out) const;

private:
    Contour& current();
    void addPoint(float x, float y);
    void bezierSegment(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int level);
    void ellipseArc(float cx, float cy, float rx, float ry, float a0, float da, bool join);
    // Points without repeats, and without a closing point equal to the first.
    static std::vector<Point> cleaned(const Contour& c);

    std::vector<Contour> _contours;
    bool _open = false;
    Point _last;
};

} // namespace vector
} // namespace talp
