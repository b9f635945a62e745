// The push button: normal, pressed and disabled images (each a nine-slice sprite
// that may slice or not) and a centred title, zoomed while pressed.
#pragma once

#include <memory>
#include <string>

#include "talp/foundation/Macros.h"
#include "talp/ui/Widget.h"

namespace talp {

class Label;

namespace ui {

class Scale9Sprite;

class Button : public Widget
{
public:
    Button();
    TP_CREATE_FUNC(Button);
    static Button* create(const std::string& normalImage, const std::string& selectedImage = "",
                          const std::string& disableImage = "", int texType = 0);
    static Ref* createInstance();

    // Virtual operations of the button, in slot order.
    virtual void setScale9Enabled(bool enable);
    virtual bool init(const std::string& normalImage, const std::string& selectedImage, const std::string& disableImage,
                      int texType = 0);
    virtual Size getNormalSize() const;

    std::string getDescription() const override;
    bool init() override;
    void ignoreContentAdaptWithSize(bool ignore) override;
    Node* getVirtualRenderer() override;
    Size getVirtualRendererSize() const override;

    void loadTextures(const std::string& normal, const std::string& selected, const std::string& disabled,
                      int texType = 0);
    void loadTextureNormal(const std::string& normal, int texType = 0);
    void loadTexturePressed(const std::string& selected, int texType = 0);
    void loadTextureDisabled(const std::string& disabled, int texType = 0);
    void setCapInsets(const Rect& capInsets);
    void setCapInsetsNormalRenderer(const Rect& capInsets);
    const Rect& getCapInsetsNormalRenderer() const { return _capInsetsNormal; }
    void setCapInsetsPressedRenderer(const Rect& capInsets);
    const Rect& getCapInsetsPressedRenderer() const { return _capInsetsPressed; }
    void setCapInsetsDisabledRenderer(const Rect& capInsets);
    const Rect& getCapInsetsDisabledRenderer() const { return _capInsetsDisabled; }
    bool isScale9Enabled() const { return _scale9Enabled; }
    void setPressedActionEnabled(bool enabled) { _pressedActionEnabled = enabled; }
    void setZoomScale(float scale) { _zoomScale = scale; }
    float getZoomScale() const { return _zoomScale; }

    void setTitleText(const std::string& text);
    const std::string getTitleText() const;
    void setTitleColor(const Color3B& color);
    const Color3B& getTitleColor() const;
    void setTitleFontSize(float size);
    float getTitleFontSize() const;
    void setTitleFontName(const std::string& fontName);
    const std::string& getTitleFontName() const { return _titleFontName; }
    // The title label is made when a title text is set or the label is asked for: a button that
    // shows images only keeps no empty label.
    Label* getTitleRenderer() const;

    // The image renderers are made on first use: the normal one with the first image loaded,
    // the pressed and disabled ones when first shown or asked for (see makeStateRenderer).
    Scale9Sprite* getRendererNormal() const;
    Scale9Sprite* getRendererClicked() const;
    Scale9Sprite* getRendererDisabled() const;

protected:
    ~Button() override;

    void initRenderer() override;
    void onSizeChanged() override;
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToPressed() override;
    void onPressStateChangedToDisabled() override;
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    void refreshContentSize();
    void normalTextureScaleChangedWithSize();
    void pressedTextureScaleChangedWithSize();
    void disabledTextureScaleChangedWithSize();
    Rect restrictCapInsets(const Rect& capInsets, const Size& textureSize) const;
    // What a pressed or disabled image not made yet would hold by now: the last file that
    // loaded (empty: none), the size the renderer would have and the cap insets given to it
    // since that file; the image is made from it when first shown, its sizes feed the fitting
    // meanwhile.
    struct PendingImage
    {
        std::string file;
        int32_t texType = 0;
        Size textureSize;
        Size size;
        Rect insets;
        bool insetsSet = false;
    };
    // Adds an image renderer before the title, in the widget's colour and opacity.
    void addImageRenderer(Scale9Sprite* renderer);
    // Makes the normal image renderer and brings it to the button's state.
    void makeImageRenderers();
    // Makes the pressed (or disabled) image renderer, after the normal one, from what it would
    // hold by now.
    Scale9Sprite* makeStateRenderer(bool pressed);
    PendingImage& pendingImage(bool pressed);
    void loadStateTexture(bool pressed, const std::string& file, int texType);
    void setStateCapInsets(bool pressed, const Rect& capInsets);
    void applyPressStateToImages();
    Label* makeTitleRenderer();
    // The title's scale as the press states set it, kept while there is no title label.
    void setTitleScale(float scaleX, float scaleY);
    void stopTitleActions();
    // Zooms the title there, or sets where a title made later starts.
    void zoomTitleTo(float scaleX, float scaleY);

    Scale9Sprite* _buttonNormalRenderer = nullptr;
    Scale9Sprite* _buttonClickedRenderer = nullptr;
    Scale9Sprite* _buttonDisableRenderer = nullptr;
    Label* _titleRenderer = nullptr;
    // Made with the first image loaded: a button of a title only keeps none.
    struct PendingImages
    {
        PendingImage pressed, disabled;
    };
    std::unique_ptr<PendingImages> _pendingImages;
    float _zoomScale = 0.1f;
    std::string _normalFileName;
    std::string _clickedFileName;
    std::string _disabledFileName;
    bool _prevIgnoreSize = true;
    bool _scale9Enabled = false;
    Rect _capInsetsNormal;
    Rect _capInsetsPressed;
    Rect _capInsetsDisabled;
    int32_t _normalTexType = 0;
    int32_t _pressedTexType = 0;
    int32_t _disabledTexType = 0;
    Size _normalTextureSize;
    Size _pressedTextureSize;
    Size _disabledTextureSize;
    bool _pressedActionEnabled = false;
    float _normalTextureScaleXInSize = 1.0f;
    float _normalTextureScaleYInSize = 1.0f;
    float _pressedTextureScaleXInSize = 1.0f;
    float _pressedTextureScaleYInSize = 1.0f;
    bool _normalTextureLoaded = false;
    bool _pressedTextureLoaded = false;
    bool _disabledTextureLoaded = false;
    bool _normalTextureAdaptDirty = true;
    bool _pressedTextureAdaptDirty = true;
    bool _disabledTextureAdaptDirty = true;
    // What the title setters gave while there was no title label; it takes them when made.
    struct PendingTitle;
    PendingTitle& pendingTitle();
    std::unique_ptr<PendingTitle> _pendingTitle;
    float _titleScaleX = 1.0f;
    float _titleScaleY = 1.0f;
    std::string _titleFontName = "Thonburi";
    int32_t _titleFontSize = 10;
    int32_t _fontType = 0;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(Button);
};

} // namespace ui
} // namespace talp
