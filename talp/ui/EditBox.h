// A text-input widget whose editing is done by the platform's implementation:
// a nine-slice background, properties forwarded to the implementation, the
// keyboard opened on a tap, and the view moved up when the keyboard covers it.
#pragma once

#include <string>

#include "talp/platform/IMEDelegate.h"
#include "talp/ui/Widget.h"

namespace talp {
namespace ui {

class EditBoxImpl;
class Scale9Sprite;

// Boxes are made through create, since the constructor is protected. Copying is disabled because
// the box owns its implementation through a raw pointer, and two copies would delete it twice.
class EditBox : public Widget, public IMEDelegate
{
public:
    // Passed to the implementation as plain integers, so the numbers are part of the contract with
    // it and with scripts. ANY is applied when the box is first initialised.
    enum class InputMode : int32_t
    {
        ANY = 0,
        EMAIL_ADDRESS = 1,
        NUMERIC = 2,
        PHONE_NUMBER = 3,
        URL = 4,
        DECIMAL = 5,
        SINGLE_LINE = 6,
    };
    // The box sends no flag by itself; the implementation's own default holds until setInputFlag
    // is called.
    enum class InputFlag : int32_t
    {
        PASSWORD = 0,
        SENSITIVE = 1,
        INITIAL_CAPS_WORD = 2,
        INITIAL_CAPS_SENTENCE = 3,
        INTIAL_CAPS_ALL_CHARACTERS = 4,
    };
    enum class KeyboardReturnType : int32_t
    {
        DEFAULT = 0,
        DONE = 1,
        SEND = 2,
        SEARCH = 3,
        GO = 4,
    };

    static EditBox* create(const Size& size, const std::string& normalSprite, TextureResType texType = LOCAL);
    static EditBox* create(const Size& size, Scale9Sprite* normalSprite);
    // The box has one background for every state: the pressed and disabled ones that
    // callers of the state-per-background form pass are accepted and not used.
    static EditBox* create(const Size& size, Scale9Sprite* normalSprite, Scale9Sprite* pressedSprite,
                           Scale9Sprite* disabledSprite = nullptr);

    // Returns false only when the base widget fails to initialise. A null sprite or an absent
    // implementation does not make it fail.
    bool initWithSizeAndBackgroundSprite(const Size& size, Scale9Sprite* normalSprite);
    bool initWithSizeAndBackgroundSprite(const Size& size, const std::string& normalSprite,
                                         TextureResType texType = LOCAL);

    void setText(const char* text);
    const char* getText() const;
    void setFont(const char* fontName, int fontSize);
    void setFontName(const char* fontName);
    void setFontSize(int fontSize);
    void setFontColor(const Color3B& color);
    void setPlaceholderFont(const char* fontName, int fontSize);
    void setPlaceholderFontName(const char* fontName);
    void setPlaceholderFontSize(int fontSize);
    void setPlaceholderFontColor(const Color3B& color);
    void setPlaceHolder(const char* text);
    // The pointer stays valid until the placeholder is changed or the box is destroyed.
    const char* getPlaceHolder() const { return _placeHolder.c_str(); }
    void setInputMode(int inputMode);
    void setInputFlag(int inputFlag);
    void setReturnType(int returnType);
    void setMaxLength(int maxLength);
    // Returns the widget's own copy, which is 0 until setMaxLength is called; the implementation
    // is not asked.
    int getMaxLength() const { return _maxLength; }
    void touchDownAction(Ref* sender, TouchEventType controlEvent);
    void registerScriptEditBoxHandler(int handler);
    void unregisterScriptEditBoxHandler();
    int getScriptEditBoxHandler() const { return _editBoxHandler; }
    void updatePosition(float dt);
    // The distance from the last time the keyboard covered the box; it is not reset when the
    // keyboard hides.
    float getAdjustHeight() const { return _adjustHeight; }
    // Null when no factory was installed at initialisation. The box keeps ownership, so callers
    // must not delete it.
    EditBoxImpl* getImpl() const { return _editBoxImpl; }
    Scale9Sprite* getBackgroundSprite() const { return _backgroundSprite; }

    // Declaring this override hides the base class's other setPosition overloads; the
    // using-declaration brings them back.
    void setPosition(const Vec2& pos) override;
    using Widget::setPosition;
    void setAnchorPoint(const Vec2& anchorPoint) override;
    void setContentSize(const Size& size) override;
    void setVisible(bool visible) override;
    void onEnter() override;
    void onExit() override;
    // The using-declaration keeps the base's other visit overloads callable next to this override.
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Widget::visit;
    void keyboardWillShow(KeyboardNotificationInfo& info) override;
    void keyboardDidShow(KeyboardNotificationInfo& info) override;
    void keyboardWillHide(KeyboardNotificationInfo& info) override;
    void keyboardDidHide(KeyboardNotificationInfo& info) override;

protected:
    EditBox();
    ~EditBox() override;

    void adaptRenderers() override;

    // Owned by the box and deleted in its destructor; null is a normal state that each forwarding
    // method checks for.
    EditBoxImpl* _editBoxImpl = nullptr;
    // Belongs to the node tree as a protected child. Being non-null also marks the box as
    // initialised, which decides what a second initialisation does.
    Scale9Sprite* _backgroundSprite = nullptr;
    std::string _placeHolder;
    std::string _fontName;
    std::string _placeholderFontName;
    // -1 means not set, which keeps setFontName from forwarding a font without a size.
    int32_t _fontSize = -1;
    int32_t _placeholderFontSize = -1;
    int32_t _maxLength = 0;
    float _adjustHeight = 0.0f;
    int32_t _editBoxHandler = 0;
    // Content size that the background was last fitted to.
    Size _fittedSize;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(EditBox);
};

} // namespace ui
} // namespace talp
