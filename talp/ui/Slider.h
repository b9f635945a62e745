// A horizontal slider: a bar, a progress image filling it from the left up to the
// percent, and a ball of three sprites that is grabbed to change the percent.
#pragma once

#include <functional>
#include <string>

#include "talp/foundation/Macros.h"
#include "talp/ui/Widget.h"

namespace talp {

// Sprite and Scale9Sprite are only named here because the header uses pointers to them. Code that
// calls methods on what the renderer getters return must include their full headers.
class Sprite;

namespace ui {

class Scale9Sprite;

// The slider keeps an integer percent next to the nodes that show it, together with the file name,
// texture type and cap insets of its images, so the look can be described again from plain values
// when a widget is cloned. Touch overrides and renderer fitting plug into Widget through the
// virtual methods below.
class Slider : public Widget
{
public:
    Slider();
    enum class EventType : int32_t
    {
        ON_PERCENTAGE_CHANGED = 0,
    };
    // The listener gets a plain Ref pointer and the event type, so it has to cast the pointer
    // before using slider methods.
    typedef std::function<void(Ref*, EventType)> ccSliderCallback;

    TP_CREATE_FUNC(Slider);
    // Returns the base Ref type rather than Slider, which lets one function signature serve for
    // different classes.
    static Ref* createInstance();

    std::string getDescription() const override;
    bool init() override;
    bool hitTest(const Vec2& pt) override;
    bool onTouchBegan(Touch* touch, Event* unusedEvent) override;
    void onTouchMoved(Touch* touch, Event* unusedEvent) override;
    void onTouchEnded(Touch* touch, Event* unusedEvent) override;
    void onTouchCancelled(Touch* touch, Event* unusedEvent) override;
    void ignoreContentAdaptWithSize(bool ignore) override;
    Node* getVirtualRenderer() override;
    Size getVirtualRendererSize() const override;

    void loadBarTexture(const std::string& fileName, int texType = 0);
    void loadProgressBarTexture(const std::string& fileName, int texType = 0);
    void loadSlidBallTextures(const std::string& normal, const std::string& pressed, const std::string& disabled,
                              int texType = 0);
    void loadSlidBallTextureNormal(const std::string& normal, int texType = 0);
    void loadSlidBallTexturePressed(const std::string& pressed, int texType = 0);
    void loadSlidBallTextureDisabled(const std::string& disabled, int texType = 0);
    void setScale9Enabled(bool able);
    bool isScale9Enabled() const { return _scale9Enabled; }
    void setCapInsets(const Rect& capInsets);
    void setCapInsetsBarRenderer(const Rect& capInsets);
    // Returns a reference to the member, so it is valid for the life of the slider and shows later
    // changes. Copy it to keep an old value.
    const Rect& getCapInsetsBarRenderer() const { return _capInsetsBarRenderer; }
    void setCapInsetProgressBarRebderer(const Rect& capInsets);
    const Rect& getCapInsetsProgressBarRebderer() const { return _capInsetsProgressBarRenderer; }
    void setPercent(int percent);
    int getPercent() const { return _percent; }
    // Holds a single listener: a second call replaces the first, and an empty function removes it.
    void addEventListener(const ccSliderCallback& callback) { _eventCallback = callback; }

    // This getter and the ones after it hand out the slider's own pointers without passing on
    // ownership. The members start as null.
    Scale9Sprite* getBarRenderer() const { return _barRenderer; }
    Scale9Sprite* getProgressBarRenderer() const { return _progressBarRenderer; }
    Node* getSlidBallRenderer() const { return _slidBallRenderer; }
    Sprite* getSlidBallNormalRenderer() const { return _slidBallNormalRenderer; }
    Sprite* getSlidBallPressedRenderer() const { return _slidBallPressedRenderer; }
    Sprite* getSlidBallDisabledRenderer() const { return _slidBallDisabledRenderer; }

protected:
    // Being protected, the destructor rules out sliders on the stack and a delete from unrelated
    // code; lifetime goes through reference counting.
    ~Slider() override;

    void initRenderer() override;
    void onSizeChanged() override;
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToPressed() override;
    void onPressStateChangedToDisabled() override;
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    void percentChangedEvent();
    // Takes a world point, so a position already converted to the slider's own space would be
    // wrong here.
    int percentAt(const Vec2& worldPoint);
    void barRendererScaleChangedWithSize();
    void progressBarRendererScaleChangedWithSize();

    Scale9Sprite* _barRenderer = nullptr;
    Scale9Sprite* _progressBarRenderer = nullptr;
    Size _progressBarTextureSize;
    Sprite* _slidBallNormalRenderer = nullptr;
    Sprite* _slidBallPressedRenderer = nullptr;
    Sprite* _slidBallDisabledRenderer = nullptr;
    Node* _slidBallRenderer = nullptr;
    float _barLength = 0.0f;
    int32_t _percent = 0;
    bool _scale9Enabled = false;
    bool _prevIgnoreSize = true;
    std::string _textureFile;
    std::string _progressBarTextureFile;
    std::string _slidBallNormalTextureFile;
    std::string _slidBallPressedTextureFile;
    std::string _slidBallDisabledTextureFile;
    Rect _capInsetsBarRenderer;
    Rect _capInsetsProgressBarRenderer;
    ccSliderCallback _eventCallback;
    int32_t _barTexType = 0;
    int32_t _progressBarTexType = 0;
    int32_t _ballNTexType = 0;
    int32_t _ballPTexType = 0;
    int32_t _ballDTexType = 0;
    // Both flags start true, so the bar and the progress image count as out of date from
    // construction on.
    bool _barRendererAdaptDirty = true;
    bool _progressBarRendererDirty = true;

private:
    // A member-wise copy would leave two sliders pointing to the same renderers. Duplicates are
    // meant to go through createCloneInstance and copySpecialProperties.
    TP_DISALLOW_COPY_AND_ASSIGN(Slider);
};

} // namespace ui
} // namespace talp
