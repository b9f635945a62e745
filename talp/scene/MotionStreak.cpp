/*
 * Trails a ribbon behind a moving head and draws it as a triangle strip from client memory. The
 * position setters just record the head; the scheduled update ages the points, drops faded ones,
 * appends the head and has vertexLineToPolygon widen the line into vertex pairs. The arrays run in
 * parallel: point i owns state i and the vertices, colours and texture coordinates at 2i and 2i +
 * 1, so code that moves a point must move its vertices and colours with it. draw queues a command
 * whose callback, onDraw, hands the arrays to GL.
 */
#include "talp/scene/MotionStreak.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "talp/foundation/Log.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"

namespace talp {

namespace {

// Both limits are angles between the directions from a point to its two neighbours, so 180 degrees
// is straight on and 0 is a full reversal.
constexpr float kSharpTurn = 1.2217305f;  // 70 degrees
constexpr float kGentleTurn = 2.9670596f; // 170 degrees

} // namespace

// Serves a whole line or just its newest points: offset 4 with nuPoints 1 computes point 4 alone,
// reading point 3 for the direction. Points before offset must therefore be valid.
void vertexLineToPolygon(Vec2* points, float stroke, Vec2* vertices, unsigned int offset, unsigned int nuPoints)
{
    // From here on nuPoints is an end index, not a count. A lone point has no direction, so
    // nothing is written for it.
    nuPoints += offset;
    if (nuPoints <= 1) return;

    // The vertices lie half the stroke from the centre line: a stroke of 10 puts them 5 to either
    // side.
    stroke *= 0.5f;
    const unsigned int nuPointsMinus = nuPoints - 1;

    for (unsigned int i = offset; i < nuPoints; i++) {
        const unsigned int idx = i * 2;
        const Vec2 p1 = points[i];
        Vec2 perpVector;

        // An end point has one neighbour, so the ribbon stands square to that single segment.
        if (i == 0) {
            perpVector = (p1 - points[i + 1]).getNormalized().getPerp();
        } else if (i == nuPointsMinus) {
            perpVector = (points[i - 1] - p1).getNormalized().getPerp();
        } else {
            const Vec2 p2 = points[i + 1];
            const Vec2 p0 = points[i - 1];
            const Vec2 p2p1 = (p2 - p1).getNormalized();
            const Vec2 p0p1 = (p0 - p1).getNormalized();
            // Rounding can push the dot product just past +-1, where acos has no value.
            const float angle = std::acos(std::min(1.0f, std::max(-1.0f, p2p1.dot(p0p1))));
            // At a sharp turn the bisector of the two directions runs along the ribbon, so its
            // perpendicular is taken; at a gentler one the bisector itself points across. Close to
            // straight, the two unit vectors nearly cancel and their midpoint gives no reliable
            // direction, so the line from p0 to p2 is used.
            if (angle < kSharpTurn)
                perpVector = p2p1.getMidpoint(p0p1).getNormalized().getPerp();
            else if (angle < kGentleTurn)
                perpVector = p2p1.getMidpoint(p0p1).getNormalized();
            else
                perpVector = (p2 - p0).getNormalized().getPerp();
        }
        perpVector = perpVector * stroke;

        vertices[idx] = p1 + perpVector;
        vertices[idx + 1] = p1 - perpVector;
    }

    // Pairs whose sides cross make a bow tie in the strip: swap them.
    offset = (offset == 0) ? 0 : offset - 1;
    // Starting one pair before the given offset checks the join between the last old point and the
    // first new one. The later pair is the one swapped, so pairs already settled keep their sides.
    for (unsigned int i = offset; i < nuPointsMinus; i++) {
        const unsigned int idx = i * 2;
        const unsigned int idx1 = idx + 2;
        const Vec2 p1 = vertices[idx];
        const Vec2 p2 = vertices[idx + 1];
        const Vec2 p3 = vertices[idx1];
        const Vec2 p4 = vertices[idx1 + 1];

        float s = 0;
        // Tests the quad's diagonals, p1-p4 and p2-p3, which cross when its sides do not. Pairs
        // (0,1), (0,-1) and (10,1), (10,-1) meet at s = 0.5 and stay; with the second pair
        // reversed the diagonals are parallel and it is swapped.
        bool fixVertex = !vertexLineIntersect(p1.x, p1.y, p4.x, p4.y, p2.x, p2.y, p3.x, p3.y, &s);
        if (!fixVertex && (s < 0.0f || s > 1.0f)) fixVertex = true;
        if (fixVertex) {
            vertices[idx1] = p4;
            vertices[idx1 + 1] = p3;
        }
    }
}

// The lines are taken as endless, so T can fall outside 0 to 1 and the caller checks the range. T
// may be null and is written only on true; a segment without length or parallel lines give false.
bool vertexLineIntersect(float Ax, float Ay, float Bx, float By, float Cx, float Cy, float Dx, float Dy, float* T)
{
    if ((Ax == Bx && Ay == By) || (Cx == Dx && Cy == Dy)) return false;

    // Move A to the origin and turn B onto the positive x axis.
    Bx -= Ax;
    By -= Ay;
    Cx -= Ax;
    Cy -= Ay;
    Dx -= Ax;
    Dy -= Ay;

    const float distAB = std::sqrt(Bx * Bx + By * By);
    const float theCos = Bx / distAB;
    const float theSin = By / distAB;
    // newX holds the turned x because the y formula below still needs the old one.
    float newX = Cx * theCos + Cy * theSin;
    Cy = Cy * theCos - Cx * theSin;
    Cx = newX;
    newX = Dx * theCos + Dy * theSin;
    Dy = Dy * theCos - Dx * theSin;
    Dx = newX;

    // With A-B on the x axis, equal y values mean C-D is parallel to it, and the division below
    // would be by zero.
    if (Cy == Dy) return false;

    // Finds where C-D crosses y = 0 and divides by the length of A-B. For A (0,0), B (4,0), C
    // (1,-1), D (1,1) the crossing is at x = 1, so t = 0.25.
    const float t = (Dx + (Cx - Dx) * Dy / (Dy - Cy)) / distAB;
    if (T) *T = t;
    return true;
}

MotionStreak::~MotionStreak()
{
    if (_texture) _texture->release();
    // free accepts null, so this also serves an object whose init failed before or during the
    // allocations.
    free(_pointState);
    free(_pointVertexes);
    free(_vertices);
    free(_colorPointer);
    free(_texCoords);
}

MotionStreak* MotionStreak::create(float fade, float minSeg, float stroke, const Color3B& color,
                                   const std::string& path)
{
    auto* ret = new (std::nothrow) MotionStreak();
    if (ret && ret->initWithFade(fade, minSeg, stroke, color, path)) {
        ret->autorelease();
        return ret;
    }
    // Init fails before it schedules the update, so no callback is left for the deleted object.
    // Deleting null is harmless when the allocation itself failed.
    delete ret;
    return nullptr;
}

MotionStreak* MotionStreak::create(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture)
{
    auto* ret = new (std::nothrow) MotionStreak();
    if (ret && ret->initWithFade(fade, minSeg, stroke, color, texture)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

bool MotionStreak::initWithFade(float fade, float minSeg, float stroke, const Color3B& color, const std::string& path)
{
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(path);
    return initWithFade(fade, minSeg, stroke, color, texture);
}

bool MotionStreak::initWithFade(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture)
{
    // The point arrays are sized by the fade time; a fade that is not positive
    // (or not a number) would size them from a division by zero.
    if (!(fade > 0.0f) || fade > 1.0e6f) {
        logError("MotionStreak: invalid fade time %f", double(fade));
        return false;
    }

    Node::setPosition(Vec2::ZERO);
    setAnchorPoint(Vec2::ZERO);
    ignoreAnchorPointForPosition(true);
    // Must follow the Node::setPosition call above: that overload forwards to the virtual
    // two-float one, which lands in this class and sets the flag.
    _startingPositionInitialized = false;

    _positionR = Vec2::ZERO;
    _fastMode = true;
    // Kept squared, to compare with squared distances: a stroke of 20 with minSeg -1 gives 4,
    // stored as 16.
    _minSeg = (minSeg == -1.0f) ? stroke / 5.0f : minSeg;
    _minSeg *= _minSeg;

    _stroke = stroke;
    _fadeDelta = 1.0f / fade;

    // Room for one point per frame at 60 frames a second over the whole fade, plus two: a fade of
    // 0.5 gives 32.
    _maxPoints = (unsigned int)(fade * 60.0f) + 2;
    _nuPoints = 0;
    _previousNuPoints = 0;
    _pointState = static_cast<float*>(malloc(sizeof(float) * _maxPoints));
    _pointVertexes = static_cast<Vec2*>(malloc(sizeof(Vec2) * _maxPoints));
    _vertices = static_cast<Vec2*>(malloc(sizeof(Vec2) * _maxPoints * 2));
    _texCoords = static_cast<Tex2F*>(malloc(sizeof(Tex2F) * _maxPoints * 2));
    _colorPointer = static_cast<uint8_t*>(malloc(sizeof(uint8_t) * _maxPoints * 2 * 4));
    if (!_pointState || !_pointVertexes || !_vertices || !_texCoords || !_colorPointer) {
        return refuse("MotionStreak: no memory for %u points", _maxPoints);
    }

    _blendFunc = BlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));

    // A null texture is accepted; onDraw then binds texture 0.
    setTexture(texture);
    setColor(color);
    scheduleUpdate();
    return true;
}

void MotionStreak::setPosition(const Vec2& position)
{
    // The first position given lets update start; until then it returns at once, so no trail
    // begins at the origin.
    _startingPositionInitialized = true;
    _positionR = position;
}

void MotionStreak::setPosition(float x, float y)
{
    _startingPositionInitialized = true;
    _positionR.x = x;
    _positionR.y = y;
}

const Vec2& MotionStreak::getPosition() const
{
    return _positionR;
}

void MotionStreak::getPosition(float* x, float* y) const
{
    if (x) *x = _positionR.x;
    if (y) *y = _positionR.y;
}

void MotionStreak::setPositionX(float x)
{
    _startingPositionInitialized = true;
    _positionR.x = x;
}

void MotionStreak::setPositionY(float y)
{
    _startingPositionInitialized = true;
    _positionR.y = y;
}

float MotionStreak::getPositionX() const
{
    return _positionR.x;
}

float MotionStreak::getPositionY() const
{
    return _positionR.y;
}

void MotionStreak::tintWithColor(const Color3B& colors)
{
    setColor(colors);
    for (unsigned int i = 0; i < _nuPoints * 2; i++) {
        _colorPointer[i * 4] = colors.r;
        _colorPointer[i * 4 + 1] = colors.g;
        _colorPointer[i * 4 + 2] = colors.b;
    }
}

Texture2D* MotionStreak::getTexture() const
{
    return _texture;
}

void MotionStreak::setTexture(Texture2D* texture)
{
    if (_texture == texture) return;
    if (texture) texture->retain();
    if (_texture) _texture->release();
    _texture = texture;
}

void MotionStreak::setBlendFunc(const BlendFunc& blendFunc)
{
    _blendFunc = blendFunc;
}

const BlendFunc& MotionStreak::getBlendFunc() const
{
    return _blendFunc;
}

// Opacity calls are ignored and read back as 0 and false: the ribbon's alpha comes from the age of
// its points.
void MotionStreak::setOpacity(uint8_t /*opacity*/) {}

uint8_t MotionStreak::getOpacity() const
{
    return 0;
}

void MotionStreak::setOpacityModifyRGB(bool /*value*/) {}

bool MotionStreak::isOpacityModifyRGB() const
{
    return false;
}

void MotionStreak::reset()
{
    // The arrays and the head position stay, so the next update begins a new trail at the head.
    _nuPoints = 0;
}

void MotionStreak::update(float delta)
{
    if (!_startingPositionInitialized) return;

    // Turns seconds into a share of a point's life: with a fade of 2, a frame of 0.5 seconds takes
    // 0.25 off states that began at 1.
    delta *= _fadeDelta;

    unsigned int mov = 0;
    // Compacts in place while ageing. mov counts the points dropped so far; if point 0 fades,
    // point 1 moves to slot 0 and point 2 to slot 1. Copying towards the front never overwrites a
    // point still to be read.
    for (unsigned int i = 0; i < _nuPoints; i++) {
        _pointState[i] -= delta;
        if (_pointState[i] <= 0) {
            mov++;
        } else {
            const unsigned int newIdx = i - mov;
            if (mov > 0) {
                _pointState[newIdx] = _pointState[i];
                _pointVertexes[newIdx] = _pointVertexes[i];
                _vertices[newIdx * 2] = _vertices[i * 2];
                _vertices[newIdx * 2 + 1] = _vertices[i * 2 + 1];
                // Colours: r, g, b of both vertices; alpha is rewritten below.
                const unsigned int from = i * 8;
                const unsigned int to = newIdx * 8;
                for (unsigned int c : {0u, 1u, 2u, 4u, 5u, 6u})
                    _colorPointer[to + c] = _colorPointer[from + c];
            }
            const uint8_t alpha = uint8_t(_pointState[newIdx] * 255.0f);
            _colorPointer[newIdx * 8 + 3] = alpha;
            _colorPointer[newIdx * 8 + 7] = alpha;
        }
    }
    _nuPoints -= mov;

    bool appendNewPoint = true;
    // With the arrays full the head is not recorded; a slot comes free once an old point fades.
    if (_nuPoints >= _maxPoints) {
        appendNewPoint = false;
    } else if (_nuPoints > 0) {
        // The head must be at least the minimum distance from the last point and about 1.41 times
        // that from the one before, as the squared limit is doubled. With _minSeg at 16 these are
        // 4 and roughly 5.66.
        const bool a1 = _pointVertexes[_nuPoints - 1].getDistanceSq(_positionR) < _minSeg;
        const bool a2 =
            _nuPoints == 1 ? false : _pointVertexes[_nuPoints - 2].getDistanceSq(_positionR) < (_minSeg * 2.0f);
        if (a1 || a2) appendNewPoint = false;
    }

    if (appendNewPoint) {
        _pointVertexes[_nuPoints] = _positionR;
        _pointState[_nuPoints] = 1.0f;

        const unsigned int offset = _nuPoints * 8;
        const Color3B& color = _displayedColor;
        for (unsigned int v = 0; v < 2; ++v) {
            _colorPointer[offset + v * 4] = color.r;
            _colorPointer[offset + v * 4 + 1] = color.g;
            _colorPointer[offset + v * 4 + 2] = color.b;
            _colorPointer[offset + v * 4 + 3] = 255;
        }

        // Fast mode computes only the new point's side of the ribbon.
        if (_fastMode) {
            // The new point is stored but not yet counted here. The second point computes both
            // pairs, because the first had no direction when it came alone.
            if (_nuPoints > 1)
                vertexLineToPolygon(_pointVertexes, _stroke, _vertices, _nuPoints, 1);
            else if (_nuPoints == 1)
                vertexLineToPolygon(_pointVertexes, _stroke, _vertices, 0, 2);
        }
        _nuPoints++;
    }

    // Recomputed whole, since the angle at an inner point also depends on the neighbour that came
    // after it.
    if (!_fastMode) vertexLineToPolygon(_pointVertexes, _stroke, _vertices, 0, _nuPoints);

    // The coordinates depend on index and count alone, so an unchanged count needs no work even if
    // points were replaced. Four points get 0, 0.25, 0.5 and 0.75 along the texture.
    if (_nuPoints && _previousNuPoints != _nuPoints) {
        const float texDelta = 1.0f / _nuPoints;
        for (unsigned int i = 0; i < _nuPoints; i++) {
            _texCoords[i * 2] = Tex2F(0, texDelta * i);
            _texCoords[i * 2 + 1] = Tex2F(1, texDelta * i);
        }
        _previousNuPoints = _nuPoints;
    }
}

void MotionStreak::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (_nuPoints <= 1) return;
    _customCommand.init(_globalZOrder);
    // The transform is captured by value, as the callback can run after the caller's matrix is
    // gone.
    _customCommand.callback = [this, transform, flags] { onDraw(transform, flags); };
    renderer->addCommand(&_customCommand);
}

void MotionStreak::onDraw(const Mat4& transform, uint32_t /*flags*/)
{
    // Checked again, since points may have been dropped after the command was queued.
    if (_nuPoints <= 1) return;
    GLProgram* program = getGLProgram();
    if (!program) return;
    program->use();
    program->setUniformsForBuiltins(transform);

    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
    GL::blendFunc(_blendFunc.src, _blendFunc.dst);
    GL::bindTexture2D(_texture ? _texture->getName() : 0);

    // The arrays live in client memory, not in a buffer object.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, _vertices);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, 0, _texCoords);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, _colorPointer);

    // Two vertices per point: five points give 10 vertices and 8 triangles.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, GLsizei(_nuPoints * 2));

    Renderer* renderer = Director::getInstance()->getRenderer();
    renderer->addBatchCount(1);
    renderer->addVertexCount(_nuPoints * 2);
}

} // namespace talp
