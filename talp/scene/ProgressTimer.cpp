/*
 * Turns a percentage into a small vertex array over a sprite's quad and draws it with that
 * sprite's texture and blend function. setPercentage() leads to updateProgress(), where
 * updateRadial() or updateBar() works out points in the unit square and maps them to texture
 * coordinates and positions. The array's length depends on type, direction and percentage, so the
 * setters for sprite, type and direction free it and the next percentage change builds it anew.
 * draw() queues a command, and onDraw() reads the array later, when that command runs.
 */
#include "talp/scene/ProgressTimer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Director.h"
#include "talp/scene/Sprite.h"

namespace talp {

namespace {

constexpr int kProgressTextureCoordsCount = 4;
// Corners (1,1), (1,0), (0,0), (0,1) as bit pairs: x = bit 2i+1, y = bit 2i.
constexpr unsigned char kProgressTextureCoords = 0x4b;

float clamp01(float v)
{
    return std::min(std::max(v, 0.0f), 1.0f);
}

} // namespace

ProgressTimer* ProgressTimer::create(Sprite* sp)
{
    auto* timer = new (std::nothrow) ProgressTimer();
    if (!timer) return nullptr;
    timer->initWithSprite(sp);
    timer->autorelease();
    return timer;
}

bool ProgressTimer::initWithSprite(Sprite* sp)
{
    // The percentage is 0 already and setSprite() leaves no vertices behind, so a new timer draws
    // nothing until setPercentage() gets a value other than 0.
    setPercentage(0.0f);
    freeVertexData();
    setAnchorPoint(Vec2(0.5f, 0.5f));
    _type = Type::RADIAL;
    _reverseDirection = false;
    setMidpoint(Vec2(0.5f, 0.5f));
    setBarChangeRate(Vec2(1, 1));
    setSprite(sp);
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    return true;
}

ProgressTimer::~ProgressTimer()
{
    freeVertexData();
    if (_sprite) _sprite->release();
}

void ProgressTimer::freeVertexData()
{
    free(_vertexData);
    _vertexData = nullptr;
    _vertexDataCount = 0;
}

void ProgressTimer::setPercentage(float percentage)
{
    if (_percentage == percentage) return;
    _percentage = std::min(std::max(percentage, 0.0f), 100.0f);
    updateProgress();
}

void ProgressTimer::setSprite(Sprite* sprite)
{
    if (_sprite == sprite) return;
    if (sprite) sprite->retain();
    if (_sprite) _sprite->release();
    _sprite = sprite;
    setContentSize(_sprite ? _sprite->getContentSize() : Size::ZERO);
    freeVertexData();
}

void ProgressTimer::setType(Type type)
{
    if (type == _type) return;
    // updateBar() writes four or eight records into whatever array exists, while a radial sweep
    // may have left just three, so the array must not survive a change of type.
    freeVertexData();
    _type = type;
}

void ProgressTimer::setReverseProgress(bool reverse)
{
    setReverseDirection(reverse);
}

void ProgressTimer::setReverseDirection(bool value)
{
    if (_reverseDirection == value) return;
    _reverseDirection = value;
    // A forward bar has 4 records and a reversed one 8; an array kept across the change would have
    // the wrong length.
    freeVertexData();
}

void ProgressTimer::setMidpoint(const Vec2& point)
{
    _midpoint = Vec2(clamp01(point.x), clamp01(point.y));
}

void ProgressTimer::setAnchorPoint(const Vec2& anchorPoint)
{
    Node::setAnchorPoint(anchorPoint);
}

void ProgressTimer::setColor(const Color3B& color)
{
    if (_sprite) _sprite->setColor(color);
    updateColor();
}

const Color3B& ProgressTimer::getColor() const
{
    return _sprite ? _sprite->getColor() : Node::getColor();
}

void ProgressTimer::setOpacity(uint8_t opacity)
{
    if (_sprite) _sprite->setOpacity(opacity);
    updateColor();
}

uint8_t ProgressTimer::getOpacity() const
{
    return _sprite ? _sprite->getOpacity() : Node::getOpacity();
}

// Copies the colour of the sprite's top left vertex, which is why setColor() and setOpacity()
// change the sprite first. The put() helpers write positions and texture coordinates alone, so
// freshly allocated records get their colour here.
void ProgressTimer::updateColor()
{
    if (!_sprite || !_vertexData) return;
    const Color4B color = _sprite->getQuad().tl.colors;
    for (int i = 0; i < _vertexDataCount; ++i)
        _vertexData[i].colors = color;
}

// Reversing mirrors the bit positions, so the corners come in the opposite order: index 0 then
// reads bits 7 and 6 and gives (0, 1), the top left, where the forward order reads bits 1 and 0
// and gives (1, 1).
Vec2 ProgressTimer::boundaryTexCoord(int index) const
{
    if (index >= kProgressTextureCoordsCount) return Vec2::ZERO;
    const int xBit = _reverseDirection ? 7 - 2 * index : 2 * index + 1;
    const int yBit = _reverseDirection ? 6 - 2 * index : 2 * index;
    return Vec2(float((kProgressTextureCoords >> xBit) & 1), float((kProgressTextureCoords >> yBit) & 1));
}

Tex2F ProgressTimer::textureCoordFromAlphaPoint(Vec2 alpha) const
{
    if (!_sprite) return Tex2F(0, 0);
    const V3F_C4B_T2F_Quad& quad = _sprite->getQuad();
    const Vec2 min(quad.bl.texCoords.u, quad.bl.texCoords.v);
    const Vec2 max(quad.tr.texCoords.u, quad.tr.texCoords.v);
    // A rotated frame lies on its side in the texture.
    if (_sprite->isTextureRectRotated()) std::swap(alpha.x, alpha.y);
    return Tex2F(min.x * (1.f - alpha.x) + max.x * alpha.x, min.y * (1.f - alpha.y) + max.y * alpha.y);
}

Vec2 ProgressTimer::vertexFromAlphaPoint(Vec2 alpha) const
{
    if (!_sprite) return Vec2::ZERO;
    const V3F_C4B_T2F_Quad& quad = _sprite->getQuad();
    const Vec2 min(quad.bl.vertices.x, quad.bl.vertices.y);
    const Vec2 max(quad.tr.vertices.x, quad.tr.vertices.y);
    return Vec2(min.x * (1.f - alpha.x) + max.x * alpha.x, min.y * (1.f - alpha.y) + max.y * alpha.y);
}

void ProgressTimer::updateProgress()
{
    if (!_sprite) return;
    if (_type == Type::RADIAL)
        updateRadial();
    else
        updateBar();
}

// Builds a fan around the midpoint that starts at the top middle and fills clockwise unless
// reversed. Forward at 25 % with the midpoint at (0.5, 0.5), the angle is 270 degrees
// counterclockwise and percentagePt is (1, 0.5). The ray meets the right edge, index 1, so the fan
// is midpoint, (0.5, 1), corner (1, 1) and (1, 0.5): the top right quarter.
void ProgressTimer::updateRadial()
{
    const float alpha = _percentage / 100.f;
    const float angle = 2.f * float(M_PI) * (_reverseDirection ? alpha : 1.0f - alpha);
    const Vec2 topMid(_midpoint.x, 1.f);
    const Vec2 percentagePt = topMid.rotateByAngle(_midpoint, angle);

    int index = 0;
    Vec2 hit;
    // At 0 and 1 the ray points at the top middle, where both halves of the split edge end, so the
    // edge is set by hand: index 0 collapses the fan to nothing, index 4 takes in the four
    // corners.
    if (alpha == 0.f) {
        hit = topMid;
        index = 0;
    } else if (alpha == 1.f) {
        hit = topMid;
        index = 4;
    } else {
        float minT = FLT_MAX;
        for (int i = 0; i <= kProgressTextureCoordsCount; ++i) {
            const int pIndex = (i + (kProgressTextureCoordsCount - 1)) % kProgressTextureCoordsCount;
            Vec2 edgeA = boundaryTexCoord(i % kProgressTextureCoordsCount);
            Vec2 edgeB = boundaryTexCoord(pIndex);
            // The top edge is split at the top middle: the sweep starts and ends there.
            if (i == 0)
                edgeB = edgeA.lerp(edgeB, 1 - _midpoint.x);
            else if (i == 4)
                edgeA = edgeA.lerp(edgeB, 1 - _midpoint.x);
            float s = 0, t = 0;
            if (!Vec2::intersectLines(edgeA, edgeB, _midpoint, percentagePt, &s, &t)) continue;
            // Edges 0 and 4 lie on the same line, so t cannot tell them apart; s says whether the
            // hit falls on that half. For the other edges the smallest t not below 0 is enough.
            if ((i == 0 || i == 4) && !(0.f <= s && s <= 1.f)) continue;
            if (t >= 0.f && t < minT) {
                minT = t;
                index = i;
            }
        }
        hit = _midpoint + (percentagePt - _midpoint) * minT;
    }

    // Midpoint, top middle and hit, plus the corners already passed: 3 records at 0 %, 7 at 100 %.
    const int count = index + 3;
    if (_vertexDataCount != count) freeVertexData();
    if (!_vertexData) {
        _vertexData = static_cast<V2F_C4B_T2F*>(malloc(count * sizeof(V2F_C4B_T2F)));
        if (!_vertexData) return;
        _vertexDataCount = count;
    }
    updateColor();

    // Every record is rewritten: the midpoint may have moved since the last sweep
    // that had this many corners.
    auto put = [this](int i, const Vec2& a) {
        _vertexData[i].texCoords = textureCoordFromAlphaPoint(a);
        _vertexData[i].vertices = vertexFromAlphaPoint(a);
    };
    put(0, _midpoint);
    put(1, topMid);
    for (int i = 0; i < index; ++i)
        put(i + 2, boundaryTexCoord(i));
    put(_vertexDataCount - 1, hit);
}

void ProgressTimer::updateBar()
{
    const float alpha = _percentage / 100.f;
    // Half the band's size per axis: full at rate 0, proportional to the percentage at rate 1. At
    // 50 % with rate (1, 0) and midpoint (0, 0.5) it is (0.25, 0.5), so x spans -0.25 to 0.25; the
    // slide below moves that to 0 ... 0.5 and keeps the width.
    const Vec2 alphaOffset =
        Vec2((1.f - _barChangeRate.x) + alpha * _barChangeRate.x, (1.f - _barChangeRate.y) + alpha * _barChangeRate.y) *
        0.5f;
    Vec2 min = _midpoint - alphaOffset;
    Vec2 max = _midpoint + alphaOffset;

    // Slide the band back inside the unit square.
    if (min.x < 0.f) {
        max.x += -min.x;
        min.x = 0.f;
    }
    if (max.x > 1.f) {
        min.x -= max.x - 1.f;
        max.x = 1.f;
    }
    if (min.y < 0.f) {
        max.y += -min.y;
        min.y = 0.f;
    }
    if (max.y > 1.f) {
        min.y -= max.y - 1.f;
        max.y = 1.f;
    }

    auto put = [this](int i, const Vec2& a) {
        _vertexData[i].texCoords = textureCoordFromAlphaPoint(a);
        _vertexData[i].vertices = vertexFromAlphaPoint(a);
    };
    if (!_reverseDirection) {
        if (!_vertexData) {
            _vertexData = static_cast<V2F_C4B_T2F*>(malloc(4 * sizeof(V2F_C4B_T2F)));
            if (!_vertexData) return;
            _vertexDataCount = 4;
        }
        put(0, Vec2(min.x, max.y));
        put(1, Vec2(min.x, min.y));
        put(2, Vec2(max.x, max.y));
        put(3, Vec2(max.x, min.y));
    } else {
        // Reversed, two strips show what lies left and right of the band: with rate (1, 0) and a
        // band from 0.25 to 0.75 they cover 0 ... 0.25 and 0.75 ... 1. Records 0, 1, 6 and 7 sit
        // on the square's corners and are written once per array.
        if (!_vertexData) {
            _vertexData = static_cast<V2F_C4B_T2F*>(malloc(8 * sizeof(V2F_C4B_T2F)));
            if (!_vertexData) return;
            _vertexDataCount = 8;
            put(0, Vec2(0, 1));
            put(1, Vec2(0, 0));
            put(6, Vec2(1, 1));
            put(7, Vec2(1, 0));
        }
        put(2, Vec2(min.x, max.y));
        put(3, Vec2(min.x, min.y));
        put(4, Vec2(max.x, max.y));
        put(5, Vec2(max.x, min.y));
    }
    updateColor();
}

void ProgressTimer::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (!_vertexData || !_sprite) return;
    _customCommand.init(_globalZOrder);
    _customCommand.callback = [this, transform, flags] { onDraw(transform, flags); };
    renderer->addCommand(&_customCommand);
}

void ProgressTimer::onDraw(const Mat4& transform, uint32_t /*flags*/)
{
    // Checked again because a setter may have freed the array between draw() and this call.
    if (!_vertexData || !_sprite) return;
    GLProgram* program = getGLProgram();
    if (!program) return;
    program->use();
    program->setUniformsForBuiltins(transform);

    const BlendFunc& blend = _sprite->getBlendFunc();
    GL::blendFunc(blend.src, blend.dst);
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
    GL::bindTexture2D(_sprite->getTexture() ? _sprite->getTexture()->getName() : 0);

    // The array lives in client memory, not in a buffer object.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    const GLsizei stride = sizeof(V2F_C4B_T2F);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, stride, &_vertexData[0].vertices);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, stride, &_vertexData[0].texCoords);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, &_vertexData[0].colors);

    Renderer* renderer = Director::getInstance()->getRenderer();
    if (_type == Type::RADIAL) {
        glDrawArrays(GL_TRIANGLE_FAN, 0, _vertexDataCount);
        renderer->addBatchCount(1);
    } else if (!_reverseDirection) {
        glDrawArrays(GL_TRIANGLE_STRIP, 0, _vertexDataCount);
        renderer->addBatchCount(1);
    } else {
        // Two strips of four; a single strip over the eight records would fill the gap between
        // them as well.
        glDrawArrays(GL_TRIANGLE_STRIP, 0, _vertexDataCount / 2);
        glDrawArrays(GL_TRIANGLE_STRIP, 4, _vertexDataCount / 2);
        renderer->addBatchCount(2);
    }
    renderer->addVertexCount(_vertexDataCount);
}

} // namespace talp
