// Shows part of a sprite's texture by a percentage: a pie slice swept around a
// midpoint (radial) or a band growing from a midpoint (bar), drawn from a small
// vertex array of its own with one custom command.
#pragma once

#include "talp/foundation/Types.h"
#include "talp/foundation/Vec2.h"
#include "talp/render/CustomCommand.h"
#include "talp/scene/Node.h"

namespace talp {

class Sprite;

class ProgressTimer : public Node
{
public:
    enum class Type
    {
        RADIAL = 0,
        BAR = 1,
    };

    // A timer without a sprite is allowed and draws nothing.
    static ProgressTimer* create(Sprite* sp);

    Type getType() const { return _type; }
    float getPercentage() const { return _percentage; }
    Sprite* getSprite() const { return _sprite; }

    // Clamped to 0 ... 100; a change recomputes the vertices.
    void setPercentage(float percentage);
    void setSprite(Sprite* sprite);
    void setType(Type type);
    void setReverseProgress(bool reverse);
    void setReverseDirection(bool value);
    bool isReverseDirection() const { return _reverseDirection; }

    // In the sprite's unit square, clamped to it; takes effect at the next percentage change.
    void setMidpoint(const Vec2& point);
    Vec2 getMidpoint() const { return _midpoint; }
    // Per axis: 1 lets the bar grow along it, 0 keeps it full.
    void setBarChangeRate(const Vec2& barChangeRate) { _barChangeRate = barChangeRate; }
    Vec2 getBarChangeRate() const { return _barChangeRate; }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void setAnchorPoint(const Vec2& anchorPoint) override;
    void setColor(const Color3B& color) override;
    const Color3B& getColor() const override;
    uint8_t getOpacity() const override;
    void setOpacity(uint8_t opacity) override;
    void updateColor() override;

protected:
    ProgressTimer() = default;
    ~ProgressTimer() override;

    bool initWithSprite(Sprite* sp);

    Tex2F textureCoordFromAlphaPoint(Vec2 alpha) const;
    Vec2 vertexFromAlphaPoint(Vec2 alpha) const;
    void updateProgress();
    void updateBar();
    void updateRadial();
    void freeVertexData();
    void onDraw(const Mat4& transform, uint32_t flags);
    // Corner of the unit square, in sweep order (reversed when the direction is).
    Vec2 boundaryTexCoord(int index) const;

    Type _type = Type::RADIAL;
    Vec2 _midpoint;
    Vec2 _barChangeRate;
    float _percentage = 0.0f;
    Sprite* _sprite = nullptr;
    int _vertexDataCount = 0;
    V2F_C4B_T2F* _vertexData = nullptr;
    CustomCommand _customCommand;
    bool _reverseDirection = false;
};

} // namespace talp
