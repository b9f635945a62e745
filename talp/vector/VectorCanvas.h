// The vector drawing layer's context: frames of paths filled and stroked with
// solid colours on OpenGL ES 2. Calls are recorded during a frame and drawn at
// its end, fills through the stencil buffer (nonzero winding) and edges with a
// one-pixel antialias fringe.
#pragma once

#include "talp/vector/VectorPath.h"

#include <cstddef>
#include <vector>

namespace talp {
namespace vector {

struct Color
{
    float r = 0, g = 0, b = 0, a = 1;
};

class Canvas
{
public:
    enum Flags
    {
        Antialias = 1,
        // Strokes go through the stencil so that overlapping parts blend once.
        StencilStrokes = 2,
    };
    enum Winding
    {
        CounterClockwise = 1,
        Clockwise = 2,
    };

    // Null (with a log line) when the shaders cannot be built; needs a current GL context.
    static Canvas* create(int flags);
    ~Canvas();

    // Starts a frame of width x height units with the state reset: white fill, black
    // stroke of width 1, miter joins with limit 10, butt caps.
    void beginFrame(int width, int height, float devicePixelRatio);
    // Draws what the frame recorded and puts back the GL state it changed.
    void endFrame();

    void beginPath();
    void moveTo(float x, float y);
    void lineTo(float x, float y);
    void quadTo(float cx, float cy, float x, float y);
    void bezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
    void arc(float cx, float cy, float r, float a0, float a1, int dir);
    void closePath();
    void rect(float x, float y, float w, float h);
    void roundedRect(float x, float y, float w, float h, float r);
    void circle(float cx, float cy, float r);
    void ellipse(float cx, float cy, float rx, float ry);

    void fillColor(const Color& c) { _fill = c; }
    void strokeColor(const Color& c) { _stroke = c; }
    void strokeWidth(float w) { _strokeWidth = w; }
    void miterLimit(float limit) { _miterLimit = limit; }
    float strokeWidth() const { return _strokeWidth; }

    void fill();
    void stroke();

    int flags() const { return _flags; }
    // Draw calls recorded since the frame began.
    size_t pendingCalls() const { return _calls.size(); }

private:
    Canvas() = default;
    bool initGL();

    struct Range
    {
        int first = 0, count = 0;
    };
    struct Call
    {
        bool isFill = false;
        float color[4] = {0, 0, 0, 0};
        Range stencil, fringe, cover, strokes;
    };
    Range append(const std::vector<Vertex>& v);
    static void premultiplied(const Color& c, float alphaScale, float out[4]);
    void drawFill(const Call& call);
    void drawStroke(const Call& call);
    void setUniforms(const Call& call, float mode, float threshold);

    int _flags = 0;
    float _width = 0, _height = 0;
    float _fringe = 1;
    Path _path;
    Color _fill{1, 1, 1, 1};
    Color _stroke{0, 0, 0, 1};
    float _strokeWidth = 1;
    float _miterLimit = 10;
    std::vector<Vertex> _verts;
    std::vector<Call> _calls;

    unsigned _program = 0;
    unsigned _vbo = 0;
    int _uView = -1, _uColor = -1, _uMode = -1, _uThreshold = -1;
};

} // namespace vector
} // namespace talp
