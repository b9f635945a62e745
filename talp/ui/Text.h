// Text in a system font or a TrueType file, with a text area, alignments, colour,
// shadow, outline and glow, and an optional zoom while pressed.
#pragma once

#include <string>

#include "talp/foundation/Macros.h"
#include "talp/ui/Widget.h"

namespace talp {

class Label;

namespace ui {

// Two delays work together here: _fitPending for the widget's content size and
// _labelRendererAdaptDirty for the label's scale and position. A setter that changes how much room
// the text takes must raise both, which fitLater does.
class Text : public Widget
{
public:
    Text();
    // Decides which label calls a font change uses: TTF goes through a TTFConfig, SYSTEM through
    // the system font setters.
    enum class Type : int32_t
    {
        SYSTEM = 0,
        TTF = 1,
    };

    TP_CREATE_FUNC(Text);
    static Text* create(const std::string& textContent, const std::string& fontName, int fontSize);
    static Ref* createInstance();

    // A separate overload next to the plain init: it runs the base init and then applies text,
    // font and size. It returns false if the base init fails.
    virtual bool init(const std::string& textContent, const std::string& fontName, int fontSize);

    std::string getDescription() const override;
    bool init() override;
    Node* getVirtualRenderer() override;
    Size getVirtualRendererSize() const override;

    void setString(const std::string& text);
    const std::string& getString() const;
    ssize_t getStringLength() const;
    void setFontSize(int size);
    int getFontSize() const { return _fontSize; }
    void setFontName(const std::string& name);
    // setFontName for a caller that has already asked whether name is a font file: readers
    // building many labels in the same font test its file once.
    void setTestedFontName(const std::string& name, bool isFontFile);
    const std::string& getFontName() const { return _fontName; }
    Type getType() const { return _type; }
    // Only stores the switch. It is read when the press state changes, so the label's current
    // scale stays as it is until then.
    void setTouchScaleChangeEnabled(bool enabled) { _touchScaleChangeEnabled = enabled; }
    bool isTouchScaleChangeEnabled() const { return _touchScaleChangeEnabled; }
    void setTextAreaSize(const Size& size);
    const Size& getTextAreaSize() const;
    void setTextHorizontalAlignment(TextHAlignment alignment);
    TextHAlignment getTextHorizontalAlignment() const;
    void setTextVerticalAlignment(TextVAlignment alignment);
    TextVAlignment getTextVerticalAlignment() const;
    void setTextColor(const Color4B color);
    const Color4B& getTextColor() const;
    void enableShadow(const Color4B& shadowColor = Color4B::BLACK, const Size& offset = Size(2, -2),
                      int blurRadius = 0);
    void enableOutline(const Color4B& outlineColor, int outlineSize = 1);
    void enableGlow(const Color4B& glowColor);
    void disableEffect();

    // Changes made directly on the label bypass fitLater, so the content size will not follow them
    // until one of the text's own setters requests a fit.
    Label* getLabelRenderer() const { return _labelRenderer; }

    // The overrides from here to visit settle a pending fit and then call their Widget version.
    // The reference returned may show another size after the next setter, so copy it if the old
    // one is needed.
    const Size& getContentSize() const override;
    void setContentSize(const Size& contentSize) override;
    void ignoreContentAdaptWithSize(bool ignore) override;
    const Size& getLayoutSize() override;
    bool hitTest(const Vec2& pt) override;
    const Vec2& getAnchorPointInPoints() const override;
    Rect getBoundingBox() const override;
    const Mat4& getNodeToParentTransform() const override;
    void onEnter() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Widget::visit;

protected:
    ~Text() override;

    void initRenderer() override;
    void onSizeChanged() override;
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToPressed() override;
    void onPressStateChangedToDisabled() override;
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    void labelScaleChangedWithSize();
    // The content size waits for the label until it is read or drawn.
    void fitLater();
    // Const so that the const getters can call it, although it updates the size and the flag
    // behind a const_cast.
    void fitNow() const;

    bool _touchScaleChangeEnabled = false;
    // The label's scale when not pressed, written by labelScaleChangedWithSize and used as the
    // base for the zoom.
    float _normalScaleValueX = 1.0f;
    float _normalScaleValueY = 1.0f;
    std::string _fontName = "Thonburi";
    int32_t _fontSize = 10;
    // Added to both normal scales while pressed, so 1.0 becomes 1.5.
    float _onSelectedScaleOffset = 0.5f;
    Label* _labelRenderer = nullptr;
    // Starts true, so the first adaptation places the label even if no setter has run.
    bool _labelRendererAdaptDirty = true;
    bool _fitPending = false;
    // Must match what the label is using, since setFontSize picks its path by this value.
    Type _type = Type::SYSTEM;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(Text);
};

} // namespace ui
} // namespace talp
