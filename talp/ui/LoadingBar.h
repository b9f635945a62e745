// A progress bar: an image cut to a percentage of its length, growing from the
// left or from the right.
#pragma once

#include <string>

#include "talp/foundation/Macros.h"
#include "talp/ui/Widget.h"

namespace talp {
namespace ui {

class Scale9Sprite;

// The renderer belongs to the widget as a protected child, and the mode flag decides whether
// progress is a texture cut or a renderer width.
class LoadingBar : public Widget
{
public:
    LoadingBar();
    enum class Direction : int32_t
    {
        LEFT = 0,
        RIGHT = 1,
    };

    TP_CREATE_FUNC(LoadingBar);
    static LoadingBar* create(const std::string& textureName, float percentage = 0);
    static Ref* createInstance();

    std::string getDescription() const override;
    void ignoreContentAdaptWithSize(bool ignore) override;
    Node* getVirtualRenderer() override;
    Size getVirtualRendererSize() const override;

    void setDirection(Direction direction);
    Direction getDirection() const { return _direction; }
    // Loading recomputes the length and the renderer's anchor, flip and scale for the current
    // direction.
    void loadTexture(const std::string& texture, int texType = 0);
    // Values outside 0 to 100 are clamped, so 130 is stored as 100.
    void setPercent(float percent);
    float getPercent() const { return _percent; }
    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _scale9Enabled; }
    void setCapInsets(const Rect& capInsets);
    const Rect& getCapInsets() const { return _capInsets; }

    Scale9Sprite* getRenderer() const { return _barRenderer; }
    float getTotalLength() const { return _totalLength; }

protected:
    ~LoadingBar() override;

    void initRenderer() override;
    void onSizeChanged() override;
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    void handleSpriteFlipX();
    void barRendererScaleChangedWithSize();
    void setScale9Scale();

    Direction _direction = Direction::LEFT;
    float _percent = 100.0f;
    // Length of a full bar in the widget's units; zero until the renderer has been fitted.
    float _totalLength = 0.0f;
    Scale9Sprite* _barRenderer = nullptr;
    int32_t _renderBarTexType = 0;
    // Size of the whole texture, unaffected by the current cut.
    Size _barRendererTextureSize;
    bool _scale9Enabled = false;
    // The ignore-size setting to return to when scale-9 mode is switched off.
    bool _prevIgnoreSize = true;
    Rect _capInsets;
    std::string _textureFile;
    // Set when the renderer must be fitted again; adaptRenderers clears it.
    bool _barRendererAdaptDirty = true;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(LoadingBar);
};

} // namespace ui
} // namespace talp
