// The edit box implementation on Linux: drawn by the engine with two labels in
// the box, taking typing from the input method (keys typed in the window, or a
// test driver, through the soft keyboard's text input view).
#pragma once

#include <string>

#include "talp/platform/IMEDelegate.h"
#include "talp/ui/EditBoxImpl.h"

namespace talp {

class Label;
class SoftKeyboard;

namespace ui {

class EditBoxImplLinux : public EditBoxImpl, public IMEDelegate
{
public:
    explicit EditBoxImplLinux(EditBox* editBox);
    ~EditBoxImplLinux() override;

    bool initWithSize(const Size& size) override;
    void setFont(const char* fontName, int fontSize) override;
    void setFontColor(const Color3B& color) override;
    void setPlaceholderFont(const char* fontName, int fontSize) override;
    void setPlaceholderFontColor(const Color3B& color) override;
    void setInputMode(int inputMode) override;
    void setInputFlag(int inputFlag) override;
    void setMaxLength(int maxLength) override;
    int getMaxLength() override { return _maxTextLength; }
    void setReturnType(int returnType) override;
    bool isEditState() override { return _editState; }
    void setText(const char* text) override;
    const char* getText() override;
    void setPlaceHolder(const char* text) override;
    void doAnimationWhenKeyboardMove(float duration, float distance) override;
    void openKeyboard() override;
    void closeKeyboard() override;
    void setPosition(const Vec2& pos) override;
    void setVisible(bool visible) override;
    void setContentSize(const Size& size) override;
    void setAnchorPoint(const Vec2& anchorPoint) override;
    void updatePosition(float dt) override;
    void visit() override;
    void onEnter() override;

    virtual void refreshRestingLabels();
    virtual void finishEditing();

    // What a native keyboard would be configured with, by the platform's numbers.
    int getKeyboardType() const { return _keyboardType; }
    int getReturnKeyType() const { return _returnKeyType; }
    int getAutocapitalizationType() const { return _autocapitalization; }
    bool isSecureTextEntry() const { return _secureTextEntry; }
    bool isAutocorrectionEnabled() const { return _autocorrection; }
    // True while the box is being edited (the editing text is on screen).
    bool isFieldShown() const { return _fieldShown; }
    // The box's top-left corner in view points, origin top left.
    const Vec2& getFieldOrigin() const { return _fieldOrigin; }
    Label* getTextLabel() const { return _label; }
    Label* getPlaceholderLabel() const { return _labelPlaceHolder; }

protected:
    bool canAttachWithIME() override { return true; }
    void didAttachWithIME() override;
    bool canDetachWithIME() override { return true; }
    void didDetachWithIME() override;
    void insertText(const char* text, size_t length) override;
    void deleteBackward() override;

    bool shouldChangeCharacters(size_t rangeLength16, size_t replacementLength16) const;
    void showRestingText(const std::string& text);
    void showEditingText();
    void placeField();
    void textChanged();
    void sendScriptEvent(const char* name);
    static SoftKeyboard* softKeyboard();

    Label* _label = nullptr;
    Label* _labelPlaceHolder = nullptr;
    Size _contentSize;
    Vec2 _position;
    Vec2 _anchorPoint{0.5f, 0.5f};
    int32_t _maxTextLength = -1;

    std::string _fieldText;
    std::string _placeholder;
    std::string _textOut;
    std::string _fontName;
    bool _editState = false;
    bool _fieldShown = false;
    bool _secureTextEntry = false;
    bool _autocorrection = true;
    int32_t _autocapitalization = 0;
    int32_t _keyboardType = 0;
    int32_t _returnKeyType = 0;
    Vec2 _fieldOrigin;
};

} // namespace ui
} // namespace talp
