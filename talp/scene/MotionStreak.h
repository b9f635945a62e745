// A fading textured ribbon behind a moving point. The node stays at its parent's
// origin; the position operations move the streak's head instead. Each frame the
// points age, faded ones drop out, the head is appended once it has moved far
// enough, and the polyline becomes a triangle strip of constant width.
#pragma once

#include <string>

#include "talp/foundation/Types.h"
#include "talp/foundation/Vec2.h"
#include "talp/render/CustomCommand.h"
#include "talp/scene/Node.h"
// TextureProtocol is declared with the sprite.
#include "talp/scene/Sprite.h"

namespace talp {

class Texture2D;

// The two ribbon vertices (at 2i and 2i + 1) of points offset ... offset + count - 1,
// stroke wide, with crossed pairs untangled.
void vertexLineToPolygon(Vec2* points, float stroke, Vec2* vertices, unsigned int offset, unsigned int nuPoints);

// Whether lines A-B and C-D meet; *T is the hit's parameter along A-B.
bool vertexLineIntersect(float Ax, float Ay, float Bx, float By, float Cx, float Cy, float Dx, float Dy, float* T);

class MotionStreak : public Node, public TextureProtocol
{
public:
    // fade in seconds (positive); minSeg -1 takes stroke / 5.
    static MotionStreak* create(float fade, float minSeg, float stroke, const Color3B& color, const std::string& path);
    static MotionStreak* create(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture);

    bool initWithFade(float fade, float minSeg, float stroke, const Color3B& color, const std::string& path);
    bool initWithFade(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture);

    // Recolours the existing points too, keeping their fading alpha.
    void tintWithColor(const Color3B& colors);
    // Drops every point at once.
    void reset();

    bool isFastMode() const { return _fastMode; }
    void setFastMode(bool bFastMode) { _fastMode = bFastMode; }
    bool isStartingPositionInitialized() const { return _startingPositionInitialized; }
    void setStartingPositionInitialized(bool bStartingPositionInitialized)
    {
        _startingPositionInitialized = bStartingPositionInitialized;
    }

    // These move the head; the node itself stays where it is.
    void setPosition(const Vec2& position) override;
    void setPosition(float x, float y) override;
    const Vec2& getPosition() const override;
    void getPosition(float* x, float* y) const override;
    void setPositionX(float x) override;
    void setPositionY(float y) override;
    float getPositionX() const override;
    float getPositionY() const override;

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void update(float delta) override;

    uint8_t getOpacity() const override;
    void setOpacity(uint8_t opacity) override;
    void setOpacityModifyRGB(bool value) override;
    bool isOpacityModifyRGB() const override;

    Texture2D* getTexture() const override;
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override;

protected:
    MotionStreak() = default;
    ~MotionStreak() override;

    void onDraw(const Mat4& transform, uint32_t flags);

    bool _fastMode = false;
    bool _startingPositionInitialized = false;
    Texture2D* _texture = nullptr;
    BlendFunc _blendFunc{0x0302, 0x0303}; // GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA
    Vec2 _positionR;
    float _stroke = 0.0f;
    float _fadeDelta = 0.0f;
    float _minSeg = 0.0f;
    unsigned int _maxPoints = 0;
    unsigned int _nuPoints = 0;
    unsigned int _previousNuPoints = 0;
    Vec2* _pointVertexes = nullptr;
    float* _pointState = nullptr;
    Vec2* _vertices = nullptr;
    uint8_t* _colorPointer = nullptr;
    Tex2F* _texCoords = nullptr;
    CustomCommand _customCommand;
};

} // namespace talp
