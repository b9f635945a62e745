// The platform side of an edit box: whatever control does the editing behind
// the widget. Texts cross this interface as UTF-8.
#pragma once

#include <string>

#include "talp/foundation/Geometry.h"
#include "talp/foundation/Types.h"

namespace talp {
namespace ui {

class EditBox;

class EditBoxImpl
{
public:
    explicit EditBoxImpl(EditBox* editBox) : _editBox(editBox) {}
    virtual ~EditBoxImpl() = default;

    virtual bool initWithSize(const Size& size) = 0;
    virtual void setFont(const char* fontName, int fontSize) = 0;
    virtual void setFontColor(const Color3B& color) = 0;
    virtual void setPlaceholderFont(const char* fontName, int fontSize) = 0;
    virtual void setPlaceholderFontColor(const Color3B& color) = 0;
    virtual void setInputMode(int inputMode) = 0;
    virtual void setInputFlag(int inputFlag) = 0;
    virtual void setMaxLength(int maxLength) = 0;
    virtual int getMaxLength() = 0;
    virtual void setReturnType(int returnType) = 0;
    virtual bool isEditState() = 0;
    virtual void setText(const char* text) = 0;
    virtual const char* getText() = 0;
    virtual void setPlaceHolder(const char* text) = 0;
    virtual void doAnimationWhenKeyboardMove(float duration, float distance) = 0;
    virtual void openKeyboard() = 0;
    virtual void closeKeyboard() = 0;
    virtual void setPosition(const Vec2& pos) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void setContentSize(const Size& size) = 0;
    virtual void setAnchorPoint(const Vec2& anchorPoint) = 0;
    virtual void updatePosition(float dt) = 0;
    virtual void visit() = 0;
    virtual void onEnter() = 0;

    EditBox* getEditBox() const { return _editBox; }

protected:
    EditBox* _editBox;
};

// Makes the platform's implementation for a box; the platform installs it at start-up.
using EditBoxImplFactory = EditBoxImpl* (*)(EditBox* editBox);
void setEditBoxImplFactory(EditBoxImplFactory factory);
// The installed factory's implementation; null, logged once, when no factory is installed.
EditBoxImpl* createEditBoxImpl(EditBox* editBox);

} // namespace ui
} // namespace talp
