// Shows one image from a file or a sprite frame, stretched to the widget's size
// or nine-sliced with cap insets.
#pragma once

#include <string>

#include "talp/foundation/Macros.h"
#include "talp/ui/Widget.h"

namespace talp {
namespace ui {

class Scale9Sprite;

class ImageView : public Widget
{
public:
    ImageView();
    TP_CREATE_FUNC(ImageView);
    static ImageView* create(const std::string& imageFileName, int texType = 0);
    static Ref* createInstance();

    virtual bool init(const std::string& imageFileName, int texType = 0);

    std::string getDescription() const override;
    bool init() override;
    void ignoreContentAdaptWithSize(bool ignore) override;
    Node* getVirtualRenderer() override;
    Size getVirtualRendererSize() const override;

    void loadTexture(const std::string& fileName, int texType = 0);
    void setTextureRect(const Rect& rect);
    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _scale9Enabled; }
    void setCapInsets(const Rect& capInsets);
    const Rect& getCapInsets() const { return _capInsets; }

    // Made on first use (see imageRenderer).
    Scale9Sprite* getRenderer() const;

protected:
    ~ImageView() override;

    void initRenderer() override;
    void onSizeChanged() override;
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    void imageTextureScaleChangedWithSize();
    // The image renderer, made and brought to the view's state on first use.
    Scale9Sprite* imageRenderer();

    bool _scale9Enabled = false;
    bool _prevIgnoreSize = true;
    Rect _capInsets;
    Scale9Sprite* _imageRenderer = nullptr;
    std::string _textureFile;
    int32_t _imageTexType = 0;
    Size _imageTextureSize;
    bool _imageRendererAdaptDirty = true;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(ImageView);
};

} // namespace ui
} // namespace talp
