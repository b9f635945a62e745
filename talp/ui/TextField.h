// An editable text box drawn by the engine: it attaches to the input method when
// touched, and reports attach, detach, insert and delete once each on the next
// frame, never from inside the keyboard's own callbacks.
#pragma once

#include <functional>
#include <string>

#include "talp/foundation/Macros.h"
#include "talp/ui/Widget.h"

namespace talp {
namespace ui {

// Keeps the widget side of a text box: font, touch area, mask text and listener are stored here,
// while the typed text, length limit and input flags belong to the UITPTextField it points to.
// That class is only forward-declared, so its members cannot be used inline in this header, and
// the inline getters answer from the widget's own fields. A listener receives the widget together
// with an EventType that tells which input happened.
class UITPTextField;

class TextField : public Widget
{
public:
    // The numbers are written out, so reordering or inserting names does not change the value a
    // listener receives for an existing event.
    enum class EventType : int32_t
    {
        ATTACH_WITH_IME = 0,
        DETACH_WITH_IME = 1,
        INSERT_TEXT = 2,
        DELETE_BACKWARD = 3,
    };
    typedef std::function<void(Ref*, EventType)> ccTextFieldCallback;

    TP_CREATE_FUNC(TextField);
    static TextField* create(const std::string& placeholder, const std::string& fontName, int fontSize);
    static Ref* createInstance();

    void setPlaceHolder(const std::string& value);
    const std::string& getPlaceHolder() const;
    void setPlaceHolderColor(const Color3B& color);
    void setPlaceHolderColor(const Color4B& color);
    const Color4B& getPlaceHolderColor() const;
    void setTextColor(const Color4B& textColor);
    void setFontName(const std::string& name);
    const std::string& getFontName() const { return _fontName; }
    void setFontSize(int size);
    int getFontSize() const { return _fontSize; }
    void setString(const std::string& text);
    const std::string& getString() const;
    int getStringLength() const;
    void setMaxLengthEnabled(bool enable);
    bool isMaxLengthEnabled() const;
    void setMaxLength(int length);
    int getMaxLength() const;
    void setPasswordEnabled(bool enable);
    bool isPasswordEnabled() const;
    void setPasswordStyleText(const char* styleText);
    // Points into _passwordStyleText, so the result is valid only until that string changes or the
    // widget is destroyed. Copy the text to keep it longer.
    const char* getPasswordStyleText() const { return _passwordStyleText.c_str(); }
    void setTouchSize(const Size& size);
    Size getTouchSize() const { return Size(_touchWidth, _touchHeight); }
    // Switches the flag alone. _touchWidth and _touchHeight keep their values, so turning the area
    // off and on again does not lose its size.
    void setTouchAreaEnabled(bool enable) { _useTouchArea = enable; }
    void setTextAreaSize(const Size& size);
    void setTextHorizontalAlignment(TextHAlignment alignment);
    void setTextVerticalAlignment(TextVAlignment alignment);
    void attachWithIME();
    void setAttachWithIME(bool attach);
    bool getAttachWithIME() const;
    void setDetachWithIME(bool detach);
    bool getDetachWithIME() const;
    void setInsertText(bool insertText);
    bool getInsertText() const;
    void setDeleteBackward(bool deleteBackward);
    bool getDeleteBackward() const;
    // Holds one listener: a second call replaces the first, and an empty function removes it.
    void addEventListener(const ccTextFieldCallback& callback) { _eventCallback = callback; }
    // Changes made directly on this object do not update the widget's own copies, such as
    // _fontSize and _passwordStyleText.
    UITPTextField* getTextFieldRenderer() const { return _textFieldRenderer; }

    std::string getDescription() const override;
    void onEnter() override;
    void update(float dt) override;
    bool init() override;
    bool hitTest(const Vec2& pt) override;
    bool onTouchBegan(Touch* touch, Event* unusedEvent) override;
    Node* getVirtualRenderer() override;
    Size getVirtualRendererSize() const override;

    virtual void didNotSelectSelf();

protected:
    TextField();
    ~TextField() override;

    void onSizeChanged() override;
    void initRenderer() override;
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    void textfieldRendererScaleChangedWithSize();
    void resizeToRenderer();
    void dispatchEvent(EventType type);

    UITPTextField* _textFieldRenderer = nullptr;
    float _touchWidth = 0.0f;
    float _touchHeight = 0.0f;
    bool _useTouchArea = false;
    ccTextFieldCallback _eventCallback;
    std::string _passwordStyleText;
    // Starts true, so the renderer counts as not yet fitted before any size change.
    bool _textFieldRendererAdaptDirty = true;
    std::string _fontName = "Thonburi";
    int32_t _fontSize = 10;
    int32_t _fontType = 0;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(TextField);
};

} // namespace ui
} // namespace talp
