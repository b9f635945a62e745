// Layers that fill their content rectangle: LayerColor with one colour,
// LayerGradient with two colours blended along a direction.
#pragma once

#include "talp/foundation/Vec3.h"
#include "talp/render/CustomCommand.h"
#include "talp/scene/Layer.h"
#include "talp/scene/Sprite.h"

namespace talp {

// Holds the corners, corner colours, blend mode and draw command of a rectangle that is sized and
// tinted through the ordinary node interface. LayerColor overrides the hooks for size, colour and
// drawing. LayerGradient inherits that storage and the drawing code, and overrides just the
// description, init and updateColor. The gradient's start colour is the node's own colour, while
// its end colour, both opacities and the direction are fields of its own.
class LayerColor : public Layer, public BlendProtocol
{
public:
    static LayerColor* create();
    static LayerColor* create(const Color4B& color);
    static LayerColor* create(const Color4B& color, float width, float height);

    virtual bool initWithColor(const Color4B& color, float width, float height);
    bool initWithColor(const Color4B& color);

    void changeWidthAndHeight(float w, float h);
    void changeWidth(float w);
    void changeHeight(float h);

    const BlendFunc& getBlendFunc() const override { return _blendFunc; }
    // Stores the value and nothing else: no colour or corner is recomputed here.
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }

    std::string getDescription() const override;
    void setContentSize(const Size& size) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    bool init() override;
    void updateColor() override;
    void restoreOwnGLProgramState() override;

    // Points at the first of four entries inside the layer itself, so the pointer must not outlive
    // the layer.
    const Vec2* getSquareVertices() const { return _squareVertices; }
    const Color4F* getSquareColors() const { return _squareColors; }

protected:
    LayerColor() = default;
    ~LayerColor() override = default;
    void onDraw(const Mat4& transform, uint32_t flags);
    // Drawn as it is now, the layer fills the camera's viewport with one opaque colour.
    bool fillsViewport() const;

    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    Vec2 _squareVertices[4];
    Color4F _squareColors[4];
    CustomCommand _customCommand;
    Vec3 _noMVPVertices[4];
};

class LayerGradient : public LayerColor
{
public:
    static LayerGradient* create();
    static LayerGradient* create(const Color4B& start, const Color4B& end);
    static LayerGradient* create(const Color4B& start, const Color4B& end, const Vec2& v);

    // Declaring these two overloads hides the base class's initWithColor, which is why the
    // using-declaration below brings the one-colour forms back.
    virtual bool initWithColor(const Color4B& start, const Color4B& end);
    virtual bool initWithColor(const Color4B& start, const Color4B& end, const Vec2& v);
    using LayerColor::initWithColor;

    // There is no start colour field: setColor changes the node's colour, and getStartColor reads
    // it back from _realColor.
    void setStartColor(const Color3B& color) { setColor(color); }
    const Color3B& getStartColor() const { return _realColor; }
    void setEndColor(const Color3B& color);
    const Color3B& getEndColor() const { return _endColor; }
    void setStartOpacity(uint8_t o);
    uint8_t getStartOpacity() const { return _startOpacity; }
    void setEndOpacity(uint8_t o);
    uint8_t getEndOpacity() const { return _endOpacity; }
    void setVector(const Vec2& v);
    const Vec2& getVector() const { return _alongVector; }
    void setCompressedInterpolation(bool compress);
    bool isCompressedInterpolation() const { return _compressedInterpolation; }

    std::string getDescription() const override;
    bool init() override;
    void updateColor() override;

protected:
    LayerGradient() = default;

    Color3B _endColor{0, 0, 0};
    // Color3B has three components, so the alpha of each end needs a field of its own.
    uint8_t _startOpacity = 255;
    uint8_t _endOpacity = 255;
    Vec2 _alongVector{0.0f, -1.0f};
    bool _compressedInterpolation = true;
};

} // namespace talp
